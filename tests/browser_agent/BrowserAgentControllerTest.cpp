// The controller's rules against a fake world and a fake page: results and notes, the activity
// window, blocked openings, tab numbers in the caller's own list, agent addresses, approval
// details, page text made safe for a terminal, the page agent's one injection, and uploads.

#include "browser_agent/BrowserAgentController.h"
#include "browser/BrowserAgentApprovals.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

class FakePage : public BrowserAgentPage {
public:
    std::optional<QUrl> address = QUrl(QStringLiteral("http://127.0.0.1:8000/"));
    bool injected = false;
    int agentCalls = 0;
    int injections = 0;
    bool injectionWorks = true;
    std::function<QJsonObject(const QString &, const QJsonObject &)> answer;

    std::optional<QUrl> url() const override { return address; }
    QString title() const override { return QStringLiteral("Fixture"); }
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
            ++agentCalls;
            if (!injected) {
                co_return ScriptResult::of(QStringLiteral("__bramblet_missing__"));
            }
            const QJsonObject reply = answer ? answer(arguments.value(QLatin1String("action")).toString(),
                                                      arguments.value(QLatin1String("params")).toObject())
                                             : QJsonObject{{QStringLiteral("ok"), true}};
            co_return ScriptResult::of(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        }
        co_return ScriptResult::of(QJsonValue(0));
    }
    QCoro::Task<ScriptResult> evaluateJS(QString, World, int) override
    {
        ++injections;
        injected = injectionWorks;
        co_return ScriptResult::of(QJsonValue());
    }
    QImage grabViewport() override { return {}; }
    QSize viewportSize() const override { return {800, 600}; }
};

// A recorder without a movie: it stops after a turn of the event loop with a fixed length and
// writes its timeline as the real one does.
class FakeRecorder : public BrowserRecorder {
public:
    FakeRecorder(const QUuid &sessionId, const QString &folder)
        : BrowserRecorder(sessionId, folder, RecordingTimeline())
    {}
    std::optional<QDateTime> startedAt() const override { return started; }
    QDateTime started = QDateTime::currentDateTimeUtc();
    double length = 12.34;

protected:
    void finishMovie(std::function<void(std::optional<double>, QString)> done) override
    {
        QTimer::singleShot(0, [done = std::move(done), length = length] { done(length, QString()); });
    }
};

class FakeWorld : public BrowserAgentWorld {
public:
    BrowserAgentSettings agentSettings;
    QList<Layout> views;
    std::optional<QUuid> selected;
    QMap<QUuid, BrowserSession> tabs;
    QMap<QUuid, AgentSession> agents;
    QHash<QUuid, FakePage *> pages;
    std::unique_ptr<BrowserAgentApprovals> gate;

    FakeWorld()
    {
        agentSettings.navigatePolicy = BrowserAgentSettings::Policy::allow;
        agentSettings.interactPolicy = BrowserAgentSettings::Policy::allow;
        agentSettings.scriptPolicy = BrowserAgentSettings::Policy::allow;
        BrowserAgentApprovals::Environment environment;
        environment.settings = [this] { return agentSettings; };
        environment.updateSettings = [this](const BrowserAgentSettings &s) { agentSettings = s; };
        environment.service = [](const QUuid &) { return std::optional<Service>(); };
        environment.agentSessionTitle = [](const QUuid &) { return std::optional<QString>(); };
        environment.isApplicationActive = [] { return true; };
        environment.notify = [](const BrowserAgentApprovals::Request &) {};
        gate = std::make_unique<BrowserAgentApprovals>(std::move(environment));
    }

    BrowserAgentSettings settings() const override { return agentSettings; }
    QList<Layout> layouts() const override { return views; }
    QList<Workspace> workspaces() const override { return {}; }
    std::optional<QUuid> selectedLayoutId() const override { return selected; }
    std::optional<QUuid> activeBrowserSessionId() const override { return std::nullopt; }
    QMap<QUuid, BrowserSession> browserSessions() const override { return tabs; }
    QMap<QUuid, AgentSession> agentSessions() const override { return agents; }
    QString agentProgramName(const AgentSession &) const override { return QStringLiteral("Claude Code"); }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return std::nullopt; }
    std::optional<QUuid> serviceWithLinkFor(const QUrl &, const QUuid &) const override { return std::nullopt; }
    BrowserAgentPage *page(const QUuid &id) override { return pages.value(id); }
    void startBrowserSession(const QUuid &) override {}
    QList<QUuid> activated;
    void activateBrowserTab(const QUuid &, const QUuid &, const QUuid &id) override { activated.append(id); }
    void closeBrowserTab(const QUuid &layoutId, const QUuid &, const QUuid &id) override
    {
        tabs.remove(id);
        for (Layout &view : views) {
            if (view.id == layoutId) {
                view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane());
            }
        }
    }
    QUuid openTab(const QUrl &, const std::optional<QUuid> &, const QUuid &, const std::optional<QUuid> &) override
    {
        return {};
    }
    void setActiveBrowserSessionId(const QUuid &) override {}
    void completeGuideTask(GuideTask::Value task) override { guideTasks.append(task); }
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

    std::optional<QString> recordRefusal;
    std::optional<QString> startFailure;
    QTemporaryDir recordingsFolder;
    QList<GuideTask::Value> guideTasks;
    std::optional<QString> checkCanRecord(const QUuid &) override { return recordRefusal; }
    std::variant<std::shared_ptr<BrowserRecorder>, QString> startRecording(const QUuid &id) override
    {
        if (startFailure) {
            return *startFailure;
        }
        const QString folder = recordingsFolder.filePath(id.toString(QUuid::WithoutBraces));
        QDir().mkpath(folder);
        return std::make_shared<FakeRecorder>(id, folder);
    }

    // A view with one browser pane holding the tabs.
    Layout &addView(const QString &name, const QList<QUuid> &tabIds)
    {
        Layout view = Layout::makeNew(QUuid::createUuid());
        view.name = name;
        BrowserTabsState state;
        state.tabs = tabIds;
        state.activeTabId = tabIds.value(0);
        view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent(state));
        for (const QUuid &id : tabIds) {
            BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://127.0.0.1:8000/") + name);
            session.id = id;
            tabs.insert(id, session);
        }
        views.append(view);
        return views.last();
    }
};

ToolResult run(BrowserAgentController &controller, const QString &tool, const QJsonObject &arguments,
               const ToolCaller &caller = {})
{
    return QCoro::waitFor(controller.handleTool(tool, arguments, caller));
}

BrowserAgentController::Options fastOptions(qint64 *clock = nullptr)
{
    BrowserAgentController::Options options;
    if (clock != nullptr) {
        options.clock = [clock] { return *clock; };
    }
    options.agentScript = [] { return std::optional<QString>(QStringLiteral("/* agent */")); };
    options.settleMs = 0;
    options.settleLimitMs = 0;
    return options;
}

} // namespace

TEST(BrowserAgentResultTest, NotesGoToTheFirstTextItemOrInFront)
{
    ToolResult result = makeToolTextResult(QStringLiteral("Done."));
    result.appendNote(QString());
    EXPECT_EQ(result.text(), QStringLiteral("Done."));
    result.appendNote(QStringLiteral("The page changed."));
    EXPECT_EQ(result.text(), QStringLiteral("Done.\n\nThe page changed."));

    ToolResult image;
    image.appendImage("AAAA", QStringLiteral("image/jpeg"));
    image.appendNote(QStringLiteral("note"));
    ASSERT_EQ(image.content.size(), 2);
    EXPECT_EQ(image.content.at(0).toObject().value(QLatin1String("text")).toString(), QStringLiteral("note"));

    ToolResult both;
    both.appendImage("AAAA", QStringLiteral("image/jpeg"));
    both.content.append(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QString()}});
    both.appendNote(QStringLiteral("first"));
    EXPECT_EQ(both.content.size(), 2);
    EXPECT_EQ(both.content.at(1).toObject().value(QLatin1String("text")).toString(), QStringLiteral("first"));

    const QByteArray bytes = makeToolErrorResult(QStringLiteral("x")).toJsonBytes();
    EXPECT_LT(bytes.indexOf("\"content\""), bytes.indexOf("\"isError\""));
    EXPECT_LT(bytes.indexOf("\"text\""), bytes.indexOf("\"type\""));
}

TEST(BrowserAgentActivityTest, WindowAndBlockedOpenings)
{
    FakeWorld world;
    qint64 now = 1000000;
    BrowserAgentController controller(world, fastOptions(&now));
    const QUuid tab = QUuid::createUuid();
    EXPECT_FALSE(controller.isAgentActive(tab));
    controller.endActivity(tab);
    EXPECT_FALSE(controller.isAgentActive(tab)) << "ending without a start makes no activity";
    controller.beginActivity(tab);
    controller.beginActivity(tab);
    controller.endActivity(tab);
    controller.endActivity(tab);
    controller.endActivity(tab);
    EXPECT_EQ(controller.activity(tab).inFlight, 0);
    now += 9900;
    EXPECT_TRUE(controller.isAgentActive(tab));
    now += 100;
    EXPECT_FALSE(controller.isAgentActive(tab));

    for (int i = 1; i <= 21; ++i) {
        controller.noteBlockedNavigation(tab, QUrl(QStringLiteral("https://example.test/%1").arg(i)));
    }
    const auto blocked = controller.activity(tab).blockedNavigations;
    ASSERT_EQ(blocked.size(), 20);
    EXPECT_EQ(blocked.first().first, QStringLiteral("https://example.test/2"));
}

TEST(BrowserAgentAddressTest, AgentTextsBecomeAddresses)
{
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("localhost:5173/dashboard"), QStringLiteral("http://localhost:5173/dashboard")},
        {QStringLiteral("localhost"), QStringLiteral("http://localhost")},
        {QStringLiteral("127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080")},
        {QStringLiteral("192.168.1.20/status"), QStringLiteral("http://192.168.1.20/status")},
        {QStringLiteral("myapp.test/login"), QStringLiteral("http://myapp.test/login")},
        {QStringLiteral("printer.local"), QStringLiteral("http://printer.local")},
        {QStringLiteral("shop.example/cart?id=3"), QStringLiteral("https://shop.example/cart?id=3")},
        {QStringLiteral("about:blank"), QStringLiteral("about:blank")},
        {QStringLiteral("file:///tmp/report.html"), QStringLiteral("file:///tmp/report.html")},
        {QStringLiteral("dashboard"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("ftp://shop.example/a"), QString()},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<QUrl> url = BrowserAgentController::parseAgentURL(text);
        EXPECT_EQ(url ? url->toString() : QString(), expected) << text.toStdString();
    }
}

TEST(BrowserAgentDetailTest, ApprovalDetails)
{
    using C = BrowserAgentController;
    EXPECT_EQ(C::describePageAction(QStringLiteral("click"),
                                    QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 20}}),
              QStringLiteral("Click point (10, 20)"));
    EXPECT_EQ(
        C::describePageAction(QStringLiteral("click"), QJsonObject{{QStringLiteral("ref"), QStringLiteral("e3")}}),
        QStringLiteral("Click element e3"));
    EXPECT_EQ(C::describePageAction(QStringLiteral("press_key"), QJsonObject{}),
              QStringLiteral("Press keys on the focused element"));
    EXPECT_EQ(C::describePageAction(QStringLiteral("press_key"),
                                    QJsonObject{{QStringLiteral("keys"),
                                                 QJsonArray{QStringLiteral("Control+a"), QStringLiteral("Delete")}}}),
              QStringLiteral("Press Control+a Delete on the focused element"));
    const QString typed = C::describePageAction(
        QStringLiteral("type"),
        QJsonObject{{QStringLiteral("text"), QString(200, QLatin1Char('a')) + QStringLiteral("\nb")},
                    {QStringLiteral("selector"), QStringLiteral("#q")}});
    EXPECT_EQ(typed,
              QStringLiteral("Type \"") + QString(120, QLatin1Char('a')) + QChar(0x2026) +
                  QStringLiteral("\" into \"#q\""));
}

TEST(BrowserAgentTextTest, PageTextLosesWhatATerminalActsOn)
{
    const QString hostile =
        QStringLiteral("Title\x1b]52;c;aGk=\x07 and \x1b[2J\x9b") + QChar(0x7f) + QStringLiteral("\tok\nnext\r");
    EXPECT_EQ(BrowserAgentController::pageText(hostile), QStringLiteral("Title]52;c;aGk= and [2J\tok\nnext"));
    // Letters beyond the first plane stay whole, beside a control or not; a clean text is kept.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\x8E");
    EXPECT_EQ(BrowserAgentController::pageText(emoji + QStringLiteral("\x1b[1m") + emoji),
              emoji + QStringLiteral("[1m") + emoji);
    EXPECT_EQ(BrowserAgentController::pageText(QStringLiteral("plain ") + emoji), QStringLiteral("plain ") + emoji);
}

TEST(BrowserAgentTabTest, NumbersCountInTheCallersOwnList)
{
    FakeWorld world;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const Layout selected = world.addView(QStringLiteral("selected"), {a});
    world.selected = selected.id;
    Layout &home = world.addView(QStringLiteral("home"), {b});
    // The agent's terminal is in the second view, which the user is not looking at.
    AgentSession agent;
    agent.id = QUuid::createUuid();
    agent.workingDirectory = QStringLiteral("/tmp");
    world.agents.insert(agent.id, agent);
    home.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::horizontal, 0.5, home.root,
        LayoutNode::panel(QUuid::createUuid(),
                          PanelContent(PanelContent::Agent{agent.id, std::nullopt, AgentType::claude()})));
    BrowserAgentController controller(world, fastOptions());
    ToolCaller caller;
    caller.agentSessionId = agent.id;
    EXPECT_EQ(controller.matchTabReference(QStringLiteral("1"), caller), b) << "the agent's own view is listed first";
    EXPECT_EQ(controller.matchTabReference(QStringLiteral("1"), ToolCaller{}), a);
    EXPECT_EQ(controller.matchTabReference(QStringLiteral("0"), caller), std::nullopt);
    EXPECT_EQ(controller.matchTabReference(QStringLiteral("3"), caller), std::nullopt);
    EXPECT_EQ(controller.matchTabReference(a.toString(QUuid::WithoutBraces).toUpper(), caller), a);
    EXPECT_EQ(controller.matchTabReference(b.toString(QUuid::WithoutBraces).left(8), caller), b);
    EXPECT_EQ(controller.matchTabReference(b.toString(QUuid::WithoutBraces).left(3), caller), std::nullopt);
}

TEST(BrowserAgentDispatchTest, SwitchUnknownToolsAndTheAgentScript)
{
    FakeWorld world;
    const QUuid tab = QUuid::createUuid();
    world.selected = world.addView(QStringLiteral("web"), {tab}).id;
    FakePage page;
    world.pages.insert(tab, &page);
    page.answer = [](const QString &action, const QJsonObject &params) {
        EXPECT_FALSE(params.contains(QLatin1String("tab")));
        if (action == QLatin1String("get_text")) {
            return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("text"), QStringLiteral("hi\x1b[31m")}};
        }
        return QJsonObject{{QStringLiteral("ok"), false}};
    };
    BrowserAgentController controller(world, fastOptions());

    world.agentSettings.enabled = false;
    for (const char *tool : {"tabs", "navigate", "nonsense"}) {
        const ToolResult off = run(controller, QString::fromLatin1(tool), {});
        EXPECT_TRUE(off.isError);
        EXPECT_EQ(off.text(), QStringLiteral("Browser tools are turned off in Bramblet Settings → Browser Agents."));
    }
    world.agentSettings.enabled = true;

    EXPECT_EQ(run(controller, QStringLiteral("nonsense"), {}).text(), QStringLiteral("Unknown browser tool: nonsense"));
    const ToolResult text =
        run(controller, QStringLiteral("get_text"), QJsonObject{{QStringLiteral("tab"), QStringLiteral("1")}});
    EXPECT_FALSE(text.isError);
    EXPECT_EQ(text.text(), QStringLiteral("hi[31m"));
    EXPECT_EQ(page.injections, 1);
    const ToolResult failed = run(controller, QStringLiteral("find"), {});
    EXPECT_EQ(failed.text(), QStringLiteral("The action failed."));
    EXPECT_EQ(page.injections, 1) << "a page that has the agent is not injected again";
    EXPECT_FALSE(controller.isAgentActive(QUuid::createUuid()));
    EXPECT_TRUE(controller.isAgentActive(tab));

    FakePage broken;
    broken.injectionWorks = false;
    world.pages.insert(tab, &broken);
    EXPECT_EQ(run(controller, QStringLiteral("read_page"), {}).text(),
              QStringLiteral("The agent script did not load in this page."));
    EXPECT_EQ(broken.agentCalls, 2);
    EXPECT_EQ(broken.injections, 1);
}

// The upload's arguments and files, each case against a fresh page: what the page script is given
// and what the agent reads; a refusal never reaches the page.
TEST(BrowserAgentUploadTest, ArgumentsFilesAndLimits)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto makeFile = [&folder](const QString &name, qint64 size) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    };
    const QString hello = folder.filePath(QStringLiteral("hello.txt"));
    {
        QFile file(hello);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    const QString picture = makeFile(QStringLiteral("shot.png"), 8);
    const QString bare = makeFile(QStringLiteral("blob"), 3);
    const QString odd = makeFile(QStringLiteral("data.zzqq"), 3);
    const QString twenty = makeFile(QStringLiteral("first.bin"), 20 * 1024 * 1024);
    const QString twentyMore = makeFile(QStringLiteral("second.bin"), 20 * 1024 * 1024);
    const QString exactly = makeFile(QStringLiteral("exact.bin"), 26214400);
    const QString homeFile = QDir::home().filePath(QStringLiteral("upload-from-home.txt"));
    {
        QFile file(homeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("home");
    }

    struct Case {
        const char *name;
        QJsonObject arguments;
        std::optional<QString> workingDirectory;
        QString error;                // empty: the upload reaches the page
        QStringList names, mimeTypes; // what the page is given
    };
    const QJsonObject none;
    const QList<Case> cases = {
        {"an empty list", {{"paths", QJsonArray{}}}, {}, "Pass at least one file path.", {}, {}},
        {"paths as one text", {{"paths", hello}}, {}, "Pass paths: absolute paths of the files to upload.", {}, {}},
        {"nothing at all", none, {}, "Pass paths: absolute paths of the files to upload.", {}, {}},
        {"a list with a number falls back to path",
         {{"paths", QJsonArray{hello, 3}}, {"path", hello}},
         {},
         {},
         {"hello.txt"},
         {"text/plain"}},
        {"a missing file quotes the path given",
         {{"paths", QJsonArray{"~/no-such-file.txt"}}},
         {},
         "Could not read ~/no-such-file.txt.",
         {},
         {}},
        {"a folder cannot be read",
         {{"paths", QJsonArray{folder.path()}}},
         {},
         "Could not read " + folder.path() + ".",
         {},
         {}},
        {"two files over the limit together",
         {{"paths", QJsonArray{twenty, twentyMore}}},
         {},
         "The files are larger than 25 MB in total.",
         {},
         {}},
        {"exactly the limit", {{"paths", QJsonArray{exactly}}}, {}, {}, {"exact.bin"}, {"application/octet-stream"}},
        {"types by extension",
         {{"paths", QJsonArray{picture, bare, odd}}},
         {},
         {},
         {"shot.png", "blob", "data.zzqq"},
         {"image/png", "application/octet-stream", "application/octet-stream"}},
        {"a leading tilde is the home folder",
         {{"paths", QJsonArray{"~/upload-from-home.txt"}}},
         {},
         {},
         {"upload-from-home.txt"},
         {"text/plain"}},
        {"a relative path in the agent's folder",
         {{"paths", QJsonArray{"hello.txt"}}},
         folder.path(),
         {},
         {"hello.txt"},
         {"text/plain"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        const QUuid tab = QUuid::createUuid();
        world.selected = world.addView(QStringLiteral("web"), {tab}).id;
        FakePage page;
        world.pages.insert(tab, &page);
        QJsonObject sent;
        page.answer = [&sent](const QString &action, const QJsonObject &params) {
            if (action == QLatin1String("upload")) {
                sent = params;
            }
            return QJsonObject{{QStringLiteral("ok"), true}};
        };
        BrowserAgentController controller(world, fastOptions());
        ToolCaller caller;
        caller.workingDirectory = c.workingDirectory;
        QJsonObject arguments = c.arguments;
        arguments.insert(QStringLiteral("selector"), QStringLiteral("#f"));
        const ToolResult result = run(controller, QStringLiteral("upload"), arguments, caller);
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(result.isError);
            EXPECT_EQ(result.text(), c.error);
            EXPECT_EQ(page.agentCalls, 0);
            continue;
        }
        EXPECT_FALSE(result.isError) << result.text().toStdString();
        EXPECT_TRUE(result.text().startsWith(QLatin1String("Done."))) << result.text().toStdString();
        EXPECT_EQ(sent.value(QLatin1String("selector")).toString(), QStringLiteral("#f"));
        EXPECT_FALSE(sent.contains(QLatin1String("paths")));
        EXPECT_FALSE(sent.contains(QLatin1String("path")));
        const QJsonArray files = sent.value(QLatin1String("files")).toArray();
        ASSERT_EQ(files.size(), c.names.size());
        for (int i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files.at(i).toObject().value(QLatin1String("name")).toString(), c.names.at(i));
            EXPECT_EQ(files.at(i).toObject().value(QLatin1String("mimeType")).toString(), c.mimeTypes.at(i));
        }
        if (c.names == QStringList{QStringLiteral("hello.txt")}) {
            EXPECT_EQ(files.at(0).toObject().value(QLatin1String("base64")).toString(), QStringLiteral("aGVsbG8="));
        }
    }
}

TEST(BrowserAgentNetworkTest, LogLimitAndLines)
{
    FakeWorld world;
    BrowserAgentController controller(world, fastOptions());
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    for (int i = 0; i < 301; ++i) {
        controller.recordNetworkMessage(first,
                                        QJsonObject{{QStringLiteral("url"), QStringLiteral("http://a/%1").arg(i)}});
    }
    const auto log = controller.networkLog(first);
    ASSERT_EQ(log.size(), 300);
    EXPECT_EQ(log.first().id, 2);
    EXPECT_EQ(log.first().method, QStringLiteral("GET"));
    EXPECT_EQ(log.first().type, QStringLiteral("fetch"));
    controller.recordNetworkMessage(second, QJsonObject{{QStringLiteral("method"), QStringLiteral("post")}});
    EXPECT_EQ(controller.networkLog(second).first().id, 302) << "ids count across tabs";

    struct Case {
        QJsonObject message;
        const char *line;
    };
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("url"), QStringLiteral("http://a/x")},
                     {QStringLiteral("status"), 200},
                     {QStringLiteral("duration"), 12},
                     {QStringLiteral("contentType"), QStringLiteral("application/json; charset=utf-8")},
                     {QStringLiteral("responseSize"), 1536}},
         "GET 200 http://a/x (fetch, 12ms, application/json, 1.5 KB)"},
        {QJsonObject{{QStringLiteral("url"), QStringLiteral("http://a/y")},
                     {QStringLiteral("status"), 500},
                     {QStringLiteral("error"), QStringLiteral("reset")}},
         "GET FAILED (reset) http://a/y (fetch)"},
        {QJsonObject{{QStringLiteral("url"), QStringLiteral("http://a/z")},
                     {QStringLiteral("type"), QStringLiteral("xhr")}},
         "GET ? http://a/z (xhr)"},
    };
    for (const Case &c : cases) {
        controller.recordNetworkMessage(second, c.message);
        const QString line = BrowserAgentController::networkEntryLine(controller.networkLog(second).last());
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(c.line))) << line.toStdString();
    }
    EXPECT_EQ(BrowserAgentController::formatByteCount(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(BrowserAgentController::formatByteCount(1048576), QStringLiteral("1.0 MB"));
}

TEST(BrowserAgentDialogTest, AutomaticAnswersAndArmedOnes)
{
    FakeWorld world;
    qint64 now = 5000000;
    BrowserAgentController controller(world, fastOptions(&now));
    const QUuid tab = QUuid::createUuid();
    using Answer = BrowserAgentController::DialogAnswer;
    const auto arm = [&](const QJsonObject &arguments) {
        controller.beginActivity(tab);
        const QString text = controller.dialogTool(tab, arguments).text();
        controller.endActivity(tab);
        return text;
    };
    EXPECT_EQ(arm(QJsonObject{}),
              QStringLiteral("No JavaScript dialogs have appeared in this tab during agent actions.\n"
                             "While an agent is acting, alerts are closed with OK and confirm/prompt "
                             "dialogs are dismissed unless a response is armed here."));
    // The replies say how long an armed answer holds, since a later dialog goes to the person.
    const QString window = QStringLiteral(
        " The answer holds while an agent is acting in this tab and for 10 seconds after; a dialog that opens "
        "later goes to the person and the armed answer is dropped.");
    EXPECT_TRUE(arm(QJsonObject{{QStringLiteral("action"), QStringLiteral("dismiss")}})
                    .startsWith(QStringLiteral("The next JavaScript dialog in this tab will be dismissed.") + window +
                                QLatin1Char('\n')));
    EXPECT_TRUE(arm(QJsonObject{{QStringLiteral("action"), QStringLiteral("Accept")},
                                {QStringLiteral("text"), QStringLiteral("yes")}})
                    .startsWith(QStringLiteral("The next JavaScript dialog in this tab will be accepted with \"yes\". "
                                               "Now perform the action that opens it.") +
                                window + QLatin1Char('\n')));
    EXPECT_EQ(controller.autoAnswerDialog(tab, QStringLiteral("confirm"), QStringLiteral("Delete?"), std::nullopt),
              (Answer{true, QStringLiteral("yes")}));
    EXPECT_EQ(controller.activity(tab).dialogs.last().outcome, QStringLiteral("accepted (armed by browser_dialog)"));
    EXPECT_EQ(controller.autoAnswerDialog(tab, QStringLiteral("confirm"), QStringLiteral("Again?"), std::nullopt),
              (Answer{false, std::nullopt}))
        << "an armed answer serves one dialog";
    EXPECT_EQ(controller.autoAnswerDialog(tab, QStringLiteral("alert"), QStringLiteral("Hi"), std::nullopt),
              (Answer{true, std::nullopt}));

    arm(QJsonObject{{QStringLiteral("action"), QStringLiteral("accept")}});
    EXPECT_EQ(controller.autoAnswerDialog(tab, QStringLiteral("prompt"), QStringLiteral("Name?"), QStringLiteral("x")),
              (Answer{true, QStringLiteral("x")}));
    EXPECT_EQ(controller.activity(tab).dialogs.last().outcome,
              QStringLiteral("accepted with \"x\" (armed by browser_dialog)"));

    // The agent's window ends: the user's own dialog later goes to the user, even with an answer armed.
    arm(QJsonObject{{QStringLiteral("action"), QStringLiteral("accept")}});
    now += 10000;
    const qsizetype recorded = controller.activity(tab).dialogs.size();
    EXPECT_EQ(controller.autoAnswerDialog(tab, QStringLiteral("confirm"), QStringLiteral("Delete all?"), std::nullopt),
              std::nullopt);
    EXPECT_EQ(controller.activity(tab).dialogs.size(), recorded);
    EXPECT_FALSE(controller.activity(tab).armedDialog.has_value()) << "the armed answer was dropped";

    EXPECT_TRUE(controller.dialogTool(tab, QJsonObject{{QStringLiteral("action"), QStringLiteral("maybe")}}).isError);
    controller.beginActivity(tab);
    for (int i = 0; i < 60; ++i) {
        controller.autoAnswerDialog(tab, QStringLiteral("alert"), QStringLiteral("n%1").arg(i), std::nullopt);
    }
    EXPECT_EQ(controller.activity(tab).dialogs.size(), 50);
    const QString listed = controller.dialogTool(tab, QJsonObject{}).text();
    EXPECT_EQ(listed.count(QLatin1String("] alert: ")), 10);
    EXPECT_TRUE(listed.contains(QStringLiteral("\"n59\" → closed with OK automatically")));
}

TEST(BrowserAgentTabsToolTest, OverviewSwitchAndClose)
{
    FakeWorld world;
    const QUuid a = QUuid(QStringLiteral("3f2a9c1b-0000-4000-8000-000000000001"));
    const QUuid b = QUuid(QStringLiteral("77d0e412-0000-4000-8000-000000000002"));
    const QUuid c = QUuid(QStringLiteral("0b94aa51-0000-4000-8000-000000000003"));
    world.selected = world.addView(QStringLiteral("Web"), {a, b}).id;
    world.addView(QStringLiteral("Docs"), {c});
    world.tabs[a].title = QStringLiteral("Sign in\nnow");
    world.tabs[c].title = QString(90, QLatin1Char('t'));
    BrowserAgentController controller(world, fastOptions());

    const ToolResult overview = run(controller, QStringLiteral("tabs"), QJsonObject{{QStringLiteral("action"), 3}});
    EXPECT_EQ(overview.text(),
              QStringLiteral("Browser tabs (→ marks the tab browser_* tools use when tab is omitted):\n"
                             "View \"Web\" (on screen):\n"
                             "→ 1. [3f2a9c1b] \"Sign in now\" http://127.0.0.1:8000/Web (front tab)\n"
                             "  2. [77d0e412] (untitled) http://127.0.0.1:8000/Web (background tab)\n"
                             "View \"Docs\":\n"
                             "  3. [0b94aa51] \"") +
                  QString(80, QLatin1Char('t')) + QChar(0x2026) +
                  QStringLiteral("\" http://127.0.0.1:8000/Docs (front tab)"));

    EXPECT_TRUE(
        run(controller, QStringLiteral("tabs"), QJsonObject{{QStringLiteral("action"), QStringLiteral(" list")}})
            .isError);
    EXPECT_EQ(run(controller, QStringLiteral("tabs"), QJsonObject{{QStringLiteral("action"), QStringLiteral("Switch")}})
                  .text(),
              QStringLiteral("Pass tab: the id shown by browser_tabs."));
    const ToolResult switched =
        run(controller, QStringLiteral("tabs"),
            QJsonObject{{QStringLiteral("action"), QStringLiteral("SWITCH")}, {QStringLiteral("tab"), 3}});
    EXPECT_TRUE(switched.text().startsWith(QStringLiteral(
        "Switched to tab [0b94aa51]. Later browser_* calls use this tab.\n\nThe tab is in the view \"Docs\", which the "
        "user is not looking at.\n\nBrowser tabs")))
        << switched.text().toStdString();
    EXPECT_TRUE(switched.text().contains(QStringLiteral("→ 3. [0b94aa51]")));
    EXPECT_EQ(world.activated, QList<QUuid>{c});
    EXPECT_EQ(controller.currentTab(ToolCaller{}), c);

    const ToolResult closed = run(controller, QStringLiteral("tabs"),
                                  QJsonObject{{QStringLiteral("action"), QStringLiteral("close")},
                                              {QStringLiteral("tab"), QStringLiteral("0b94")}});
    EXPECT_EQ(closed.text(), QStringLiteral("Closed tab [0b94aa51] http://127.0.0.1:8000/Docs."));
    EXPECT_EQ(controller.currentTab(ToolCaller{}), a) << "a closed target falls back to the other rules";
    EXPECT_TRUE(run(controller, QStringLiteral("tabs"),
                    QJsonObject{{QStringLiteral("action"), QStringLiteral("close")},
                                {QStringLiteral("tab"), QStringLiteral("0b94")}})
                    .isError);
}

TEST(BrowserAgentNavigateTest, NewTabWordsAndEmptyAddresses)
{
    FakeWorld world;
    Layout view = Layout::makeNew(QUuid::createUuid());
    view.name = QStringLiteral("Empty");
    AgentSession agent;
    agent.id = QUuid::createUuid();
    view.root = LayoutNode::panel(QUuid::createUuid(),
                                  PanelContent(PanelContent::Agent{agent.id, std::nullopt, AgentType::claude()}));
    world.views.append(view);
    world.agents.insert(agent.id, agent);
    BrowserAgentController controller(world, fastOptions());
    ToolCaller caller;
    caller.agentSessionId = agent.id;
    EXPECT_EQ(run(controller, QStringLiteral("navigate"),
                  QJsonObject{{QStringLiteral("url"), QStringLiteral("Reload")}}, caller)
                  .text(),
              QStringLiteral("No browser tab is open in the view \"Empty\". Pass url with an address to open one."));
    EXPECT_EQ(
        run(controller, QStringLiteral("navigate"), QJsonObject{{QStringLiteral("url"), QStringLiteral("   ")}}, caller)
            .text(),
        QStringLiteral("Pass url: an address, or \"back\", \"forward\", or \"reload\"."));
    EXPECT_EQ(run(controller, QStringLiteral("navigate"),
                  QJsonObject{{QStringLiteral("url"), QStringLiteral("intranet")}}, caller)
                  .text(),
              QStringLiteral("\"intranet\" is not a valid URL."));
    EXPECT_TRUE(
        run(controller, QStringLiteral("navigate"), QJsonObject{{QStringLiteral("url"), QStringLiteral("x.test")}})
            .text()
            .startsWith(QLatin1String("Pass working_directory:")));
    caller.workingDirectory = QStringLiteral("relative/dir");
    EXPECT_EQ(
        run(controller, QStringLiteral("tabs"), QJsonObject{{QStringLiteral("action"), QStringLiteral("new")}}, caller)
            .text(),
        QStringLiteral(
            "working_directory must be an absolute path, such as /home/name/code/app. \"relative/dir\" is not one."));
}

TEST(BrowserAgentRecordTest, OneRecordingAtATimeWithItsAnswers)
{
    FakeWorld world;
    const QUuid tabA = QUuid::createUuid();
    const QUuid tabB = QUuid::createUuid();
    world.selected = world.addView(QStringLiteral("web"), {tabA, tabB}).id;
    FakePage pageA;
    FakePage pageB;
    world.pages.insert(tabA, &pageA);
    world.pages.insert(tabB, &pageB);
    QList<QJsonObject> sent;
    pageA.answer = [&sent](const QString &action, const QJsonObject &params) {
        sent.append(params);
        if (action == QLatin1String("click")) {
            const double at = double(QDateTime::currentMSecsSinceEpoch());
            return QJsonObject{{QStringLiteral("ok"), true},
                               {QStringLiteral("text"), QStringLiteral("Clicked.")},
                               {QStringLiteral("trace"),
                                QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("move")},
                                                       {QStringLiteral("at"), at},
                                                       {QStringLiteral("points"),
                                                        QJsonArray{QJsonArray{0, 5, 5}, QJsonArray{200, 120, 48}}}},
                                           QJsonObject{{QStringLiteral("type"), QStringLiteral("click")},
                                                       {QStringLiteral("at"), at + 300},
                                                       {QStringLiteral("x"), 120},
                                                       {QStringLiteral("y"), 48}}}}};
        }
        return QJsonObject{{QStringLiteral("ok"), true}};
    };
    BrowserAgentController controller(world, fastOptions());
    const auto in = [](const QUuid &tab, QJsonObject arguments) {
        arguments.insert(QStringLiteral("tab"), tab.toString(QUuid::WithoutBraces));
        return arguments;
    };
    const QString a = BrowserAgentController::shortId(tabA);

    // Nothing running: status is a plain answer, stop an error in the same words.
    const ToolResult status = run(controller, QStringLiteral("record"), in(tabA, {}));
    EXPECT_FALSE(status.isError);
    EXPECT_EQ(status.text(), QStringLiteral("No recording is running."));
    const ToolResult idleStop = run(controller, QStringLiteral("record"), in(tabA, {{"action", "stop"}}));
    EXPECT_TRUE(idleStop.isError);
    EXPECT_EQ(idleStop.text(), QStringLiteral("No recording is running."));
    EXPECT_EQ(run(controller, QStringLiteral("record"), in(tabA, {{"action", "pause"}})).text(),
              QStringLiteral("action must be start, stop or status."));

    // Not on screen: the recorder's own words, and nothing registered.
    world.recordRefusal = BrowserRecorder::notOnScreenText;
    EXPECT_EQ(run(controller, QStringLiteral("record"), in(tabA, {{"action", "start"}})).text(),
              BrowserRecorder::notOnScreenText);
    world.recordRefusal.reset();
    world.startFailure = QStringLiteral("The video writer did not start.");
    EXPECT_EQ(run(controller, QStringLiteral("record"), in(tabA, {{"action", "start"}})).text(),
              QStringLiteral("The video writer did not start."));
    world.startFailure.reset();
    EXPECT_FALSE(controller.hasRecordings());

    const ToolResult started =
        run(controller, QStringLiteral("record"), in(tabA, {{"action", "Start"}, {"cursor", false}}));
    ASSERT_FALSE(started.isError) << started.text().toStdString();
    EXPECT_TRUE(started.text().startsWith(QStringLiteral("Recording tab [") + a + QStringLiteral("] to ")));
    EXPECT_TRUE(started.text().contains(QStringLiteral(
        ".\nThe cursor is not drawn on the page, so the video has none. Moves, clicks and page loads are logged")));
    EXPECT_TRUE(started.text().endsWith(QStringLiteral("the recording stops by itself after 15 minutes.")));
    EXPECT_TRUE(controller.isRecording(tabA));

    // A second start, here or in the other tab, names the running recording.
    for (const QUuid &tab : {tabA, tabB}) {
        const ToolResult again = run(controller, QStringLiteral("record"), in(tab, {{"action", "start"}}));
        EXPECT_TRUE(again.isError);
        EXPECT_EQ(again.text(),
                  QStringLiteral("A recording is already running (0 s so far, in tab [") + a +
                      QStringLiteral("]). Stop it with action=stop first."));
    }
    EXPECT_TRUE(run(controller, QStringLiteral("record"), in(tabB, {{"action", "status"}}))
                    .text()
                    .startsWith(QStringLiteral("Recording tab [") + a + QStringLiteral("] for 0 s, to ")));

    // The page agent hears of the recording; the pointer's way goes into it.
    run(controller, QStringLiteral("click"), in(tabA, {{"selector", "#go"}}));
    run(controller, QStringLiteral("hover"), in(tabA, {{"selector", "#go"}}));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value(QLatin1String("recording")), QJsonValue(true));
    EXPECT_EQ(sent[0].value(QLatin1String("recording_cursor")), QJsonValue(false));
    EXPECT_FALSE(sent[0].contains(QLatin1String("cursor_from")));
    EXPECT_EQ(sent[1].value(QLatin1String("cursor_from")).toObject(),
              (QJsonObject{{QStringLiteral("x"), 120}, {QStringLiteral("y"), 48}}));
    EXPECT_EQ(controller.recording(tabA)->lastCursor(), QPointF(120, 48));
    pageB.injected = true;
    QList<QJsonObject> sentB;
    pageB.answer = [&sentB](const QString &, const QJsonObject &params) {
        sentB.append(params);
        return QJsonObject{{QStringLiteral("ok"), true}};
    };
    run(controller, QStringLiteral("hover"), in(tabB, {{"selector", "#go"}}));
    ASSERT_EQ(sentB.size(), 1);
    EXPECT_FALSE(sentB[0].contains(QLatin1String("recording")));

    // The recorded tab keeps its size.
    EXPECT_EQ(run(controller, QStringLiteral("resize"), in(tabA, {{"device", "iphone-15"}})).text(),
              QStringLiteral("This tab is being recorded, and the recording's layout is fixed when it starts. Stop "
                             "the recording with browser_record before resizing."));
    EXPECT_FALSE(run(controller, QStringLiteral("resize"), in(tabA, {{"device", "LIST"}})).isError);

    // Stopped from the other tab: the only recording is the one meant.
    const ToolResult stopped = run(controller, QStringLiteral("record"), in(tabB, {{"action", "STOP"}}));
    ASSERT_FALSE(stopped.isError) << stopped.text().toStdString();
    EXPECT_TRUE(stopped.text().startsWith(QStringLiteral("Saved a 12.3 s recording with 1 moves and 1 clicks to ")));
    EXPECT_TRUE(stopped.text().endsWith(QStringLiteral(": recording.mov and timeline.json.")));
    EXPECT_FALSE(controller.hasRecordings());
    EXPECT_TRUE(world.guideTasks.contains(GuideTask::agentRecord));
    EXPECT_TRUE(QFile::exists(world.recordingsFolder.filePath(tabA.toString(QUuid::WithoutBraces)) +
                              QStringLiteral("/timeline.json")));
}

TEST(BrowserAgentRecordTest, TwoAgentsWaitingForTheUserAndTheAutomaticStop)
{
    FakeWorld world;
    world.agentSettings.interactPolicy = BrowserAgentSettings::Policy::ask;
    const QUuid tabA = QUuid::createUuid();
    const QUuid tabB = QUuid::createUuid();
    world.selected = world.addView(QStringLiteral("web"), {tabA, tabB}).id;
    FakePage pageA;
    FakePage pageB;
    // Not on this machine, so the user is asked.
    pageA.address = QUrl(QStringLiteral("https://shop.example/"));
    pageB.address = QUrl(QStringLiteral("https://docs.example/"));
    world.pages.insert(tabA, &pageA);
    world.pages.insert(tabB, &pageB);
    BrowserAgentController::Options options = fastOptions();
    options.recordingLimitMs = 2000;
    BrowserAgentController controller(world, options);
    const auto start = [&](const QUuid &tab) {
        ToolCaller caller;
        caller.agentSessionId = QUuid::createUuid();
        return controller.handleTool(QStringLiteral("record"),
                                     {{"action", "start"}, {"tab", tab.toString(QUuid::WithoutBraces)}}, caller);
    };
    std::optional<ToolResult> first;
    std::optional<ToolResult> second;
    QCoro::connect(start(tabA), &controller, [&](const ToolResult &result) { first = result; });
    QCoro::connect(start(tabB), &controller, [&](const ToolResult &result) { second = result; });
    ASSERT_TRUE(test::waitUntil([&] { return world.gate->pending().size() == 2 || (first && second); }))
        << world.gate->pending().size();
    ASSERT_EQ(world.gate->pending().size(), 2) << (first ? first->text().toStdString() : std::string());
    EXPECT_TRUE(world.gate->pending()[0].isRecording);
    const QList<BrowserAgentApprovals::Request> cards = world.gate->pending();
    world.gate->decide(cards[0], BrowserAgentApprovals::Decision::allowOnce);
    world.gate->decide(cards[1], BrowserAgentApprovals::Decision::allowOnce);
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_FALSE(first->isError) << first->text().toStdString();
    EXPECT_EQ(second->text(),
              QStringLiteral("Another tab started recording while this one waited for approval. "
                             "Stop that recording first."));

    // Stopped by hand and started again: the first recording's automatic stop leaves the new one.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(
        run(controller, QStringLiteral("record"), {{"action", "stop"}, {"tab", tabA.toString(QUuid::WithoutBraces)}})
            .isError);
    test::waitUntil([&] { return clock.elapsed() >= 1000; }, 5000);
    ToolCaller again;
    again.agentSessionId = QUuid::createUuid();
    std::optional<ToolResult> restarted;
    QCoro::connect(controller.handleTool(QStringLiteral("record"),
                                         {{"action", "start"}, {"tab", tabA.toString(QUuid::WithoutBraces)}}, again),
                   &controller, [&](const ToolResult &result) { restarted = result; });
    ASSERT_TRUE(test::waitUntil([&] { return restarted || !world.gate->pending().isEmpty(); }));
    if (!restarted) {
        world.gate->decide(world.gate->pending()[0], BrowserAgentApprovals::Decision::allowOnce);
        ASSERT_TRUE(test::waitUntil([&] { return restarted.has_value(); }));
    }
    ASSERT_FALSE(restarted->isError) << restarted->text().toStdString();
    const std::shared_ptr<BrowserRecorder> secondRecording = controller.recording(tabA);
    test::waitUntil([&] { return clock.elapsed() >= 2400; }, 6000);
    EXPECT_EQ(controller.recording(tabA), secondRecording) << "the old automatic stop touched the new recording";
    ASSERT_TRUE(test::waitUntil([&] { return !controller.hasRecordings(); }));
    EXPECT_TRUE(secondRecording->isStopped());
}
