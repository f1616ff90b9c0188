// The approval frame with the real gate asking the user (the test answers its cards): a page that
// moves to another site while the user decides is asked for again and never acted on unasked;
// reading storage asks unless the page is trusted and local; and the addresses agents open reach
// the click log without their secrets.

#include "browser/BrowserAgentApprovals.h"
#include "browser/ClickLog.h"
#include "browser_agent/BrowserAgentController.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::waitUntil;

namespace {

class ScriptedPage : public BrowserAgentPage {
public:
    std::optional<QUrl> address = QUrl(QStringLiteral("http://127.0.0.1:8000/"));
    QStringList actions;
    QJsonObject lastParams;

    std::optional<QUrl> url() const override { return address; }
    QString title() const override { return {}; }
    bool isLoading() const override { return false; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void load(const QUrl &url) override { address = url; }
    void goBack() override {}
    void goForward() override {}
    void reload(bool) override {}
    QCoro::Task<ScriptResult> callJS(QString body, QJsonObject arguments, World world, int) override
    {
        if (world == World::agent && body.contains(QLatin1String("__brambletAgent.run"))) {
            actions.append(arguments.value(QLatin1String("action")).toString());
            lastParams = arguments.value(QLatin1String("params")).toObject();
            co_return ScriptResult::of(QStringLiteral("{\"ok\":true}"));
        }
        co_return ScriptResult::of(QJsonValue(0));
    }
    QCoro::Task<ScriptResult> evaluateJS(QString, World, int) override { co_return ScriptResult::of(QJsonValue()); }
    QImage grabViewport() override { return {}; }
    QSize viewportSize() const override { return {800, 600}; }
};

class GateWorld : public BrowserAgentWorld {
public:
    BrowserAgentSettings agentSettings;
    QList<Layout> views;
    QMap<QUuid, BrowserSession> tabs;
    ScriptedPage tabPage;
    QUuid tab = QUuid::createUuid();
    std::unique_ptr<BrowserAgentApprovals> gate;

    GateWorld()
    {
        BrowserAgentApprovals::Environment environment;
        environment.settings = [this] { return agentSettings; };
        environment.updateSettings = [this](const BrowserAgentSettings &s) { agentSettings = s; };
        environment.service = [](const QUuid &) { return std::optional<Service>(); };
        environment.agentSessionTitle = [](const QUuid &) { return std::optional<QString>(); };
        environment.isApplicationActive = [] { return true; };
        environment.notify = [](const BrowserAgentApprovals::Request &) {};
        gate = std::make_unique<BrowserAgentApprovals>(std::move(environment));
        Layout view = Layout::makeNew(QUuid::createUuid());
        BrowserTabsState state;
        state.tabs = {tab};
        state.activeTabId = tab;
        view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent(state));
        views.append(view);
        BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://127.0.0.1:8000/"));
        session.id = tab;
        tabs.insert(tab, session);
    }

    BrowserAgentSettings settings() const override { return agentSettings; }
    QList<Layout> layouts() const override { return views; }
    QList<Workspace> workspaces() const override { return {}; }
    std::optional<QUuid> selectedLayoutId() const override { return views.first().id; }
    std::optional<QUuid> activeBrowserSessionId() const override { return std::nullopt; }
    QMap<QUuid, BrowserSession> browserSessions() const override { return tabs; }
    QMap<QUuid, AgentSession> agentSessions() const override { return {}; }
    QString agentProgramName(const AgentSession &) const override { return {}; }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return std::nullopt; }
    std::optional<QUuid> serviceWithLinkFor(const QUrl &, const QUuid &) const override { return std::nullopt; }
    BrowserAgentPage *page(const QUuid &id) override { return id == tab ? &tabPage : nullptr; }
    void startBrowserSession(const QUuid &) override {}
    void activateBrowserTab(const QUuid &, const QUuid &, const QUuid &) override {}
    void closeBrowserTab(const QUuid &, const QUuid &, const QUuid &) override {}
    QUuid openTab(const QUrl &, const std::optional<QUuid> &, const QUuid &, const std::optional<QUuid> &) override
    {
        return {};
    }
    void setActiveBrowserSessionId(const QUuid &) override {}
    void completeGuideTask(GuideTask::Value) override {}
    BrowserAgentApprovals *approvals() override { return gate.get(); }
    std::optional<BrowserDeviceEmulationState> deviceEmulation(const QUuid &id) const override
    {
        return emulations.contains(id) ? std::optional<BrowserDeviceEmulationState>(emulations.value(id))
                                       : std::nullopt;
    }
    void setDeviceEmulation(const QUuid &id, const std::optional<BrowserDeviceEmulationState> &state) override
    {
        if (state) {
            emulations.insert(id, *state);
        } else {
            emulations.remove(id);
        }
    }
    QHash<QUuid, BrowserDeviceEmulationState> emulations;
};

QCoro::Task<> collect(BrowserAgentController &controller, QString tool, QJsonObject arguments,
                      std::optional<ToolResult> *out)
{
    const ToolCaller caller;
    *out = co_await controller.handleTool(tool, arguments, caller);
}

BrowserAgentController::Options quick()
{
    BrowserAgentController::Options options;
    options.agentScript = [] { return std::optional<QString>(QStringLiteral("/* agent */")); };
    options.settleMs = 0;
    options.settleLimitMs = 0;
    return options;
}

} // namespace

TEST(BrowserAgentApprovalTest, APageThatMovesDuringTheWaitIsAskedForAgain)
{
    GateWorld world;
    world.tabPage.address = QUrl(QStringLiteral("https://shop.example/cart"));
    BrowserAgentController controller(world, quick());
    std::optional<ToolResult> result;
    QJsonObject arguments{{QStringLiteral("selector"), QStringLiteral("#delete")}};
    auto task = collect(controller, QStringLiteral("click"), arguments, &result);
    ASSERT_TRUE(waitUntil([&] { return world.gate->pending().size() == 1; }));
    EXPECT_EQ(world.gate->pending().first().origin, QStringLiteral("https://shop.example"));
    EXPECT_EQ(world.gate->pending().first().detail, QStringLiteral("Click \"#delete\""));

    // The user approves the shop, but the tab has gone to another site meanwhile.
    world.tabPage.address = QUrl(QStringLiteral("https://bank.example/account"));
    world.gate->decide(world.gate->pending().first(), BrowserAgentApprovals::Decision::allowOnce);
    ASSERT_TRUE(waitUntil([&] { return world.gate->pending().size() == 1 || result.has_value(); }));
    ASSERT_FALSE(result.has_value()) << "the new site is asked for, not acted on";
    EXPECT_EQ(world.gate->pending().first().origin, QStringLiteral("https://bank.example"));
    world.gate->decide(world.gate->pending().first(), BrowserAgentApprovals::Decision::deny);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->isError);
    EXPECT_TRUE(result->text().startsWith(QLatin1String("The user denied"))) << result->text().toStdString();
    EXPECT_FALSE(world.tabPage.actions.contains(QStringLiteral("click")));
}

TEST(BrowserAgentApprovalTest, ApprovedActionsCarryTheOriginToThePage)
{
    GateWorld world;
    world.agentSettings.interactPolicy = BrowserAgentSettings::Policy::allow;
    BrowserAgentController controller(world, quick());
    std::optional<ToolResult> result;
    auto task = collect(controller, QStringLiteral("click"), QJsonObject{{QStringLiteral("ref"), QStringLiteral("e1")}},
                        &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->isError) << result->text().toStdString();
    EXPECT_EQ(world.tabPage.actions, QStringList{QStringLiteral("click")});
    // The page agent refuses to act when the page is no longer on this origin.
    EXPECT_EQ(world.tabPage.lastParams.value(QLatin1String("expected_origin")).toString(),
              QStringLiteral("http://127.0.0.1:8000"));
    EXPECT_FALSE(world.tabPage.lastParams.contains(QLatin1String("tab")));
}

TEST(BrowserAgentApprovalTest, ReadingStorageAsksUnlessThePageIsTrustedAndLocal)
{
    struct Case {
        const char *address;
        bool asks;
    };
    for (const Case &c : {Case{"https://shop.example/", true}, Case{"http://127.0.0.1:8000/", false}}) {
        GateWorld world;
        world.tabPage.address = QUrl(QString::fromLatin1(c.address));
        BrowserAgentController controller(world, quick());
        std::optional<ToolResult> result;
        auto task = collect(controller, QStringLiteral("storage"),
                            QJsonObject{{QStringLiteral("action"), QStringLiteral("get")}}, &result);
        ASSERT_TRUE(waitUntil([&] { return !world.gate->pending().isEmpty() || result.has_value(); })) << c.address;
        EXPECT_EQ(!world.gate->pending().isEmpty(), c.asks) << c.address;
        if (c.asks) {
            EXPECT_EQ(world.gate->pending().first().groups, QList{BrowserAgentSettings::ActionGroup::script});
            world.gate->decide(world.gate->pending().first(), BrowserAgentApprovals::Decision::deny);
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
            EXPECT_TRUE(world.tabPage.actions.isEmpty());
        } else {
            EXPECT_EQ(world.tabPage.actions, QStringList{QStringLiteral("storage")});
        }
    }
}

TEST(BrowserAgentApprovalTest, OpenedAddressesReachTheClickLogWithoutSecrets)
{
    // The click log writes under XDG_STATE_HOME, read once when it first writes.
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    GateWorld world;
    world.agentSettings.navigatePolicy = BrowserAgentSettings::Policy::allow;
    BrowserAgentController controller(world, quick());
    std::optional<ToolResult> result;
    const QString secret = QStringLiteral("https://u:p4ss@127.0.0.1:9/private?token=s3cret#frag");
    auto task =
        collect(controller, QStringLiteral("navigate"),
                QJsonObject{{QStringLiteral("url"), secret}, {QStringLiteral("tab"), QStringLiteral("1")}}, &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    clicklog::flush();
    QFile log(clicklog::defaultPath());
    if (!log.fileName().startsWith(state.path())) {
        GTEST_SKIP() << "the click log was opened by an earlier test of this program";
    }
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("agent navigate https://127.0.0.1:9/private")) << text.toStdString();
    EXPECT_FALSE(text.contains("p4ss"));
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_FALSE(text.contains("frag"));
}
