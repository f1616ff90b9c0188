// The agents' browser tools at work (run it on a display: xvfb-run -a bench_browser_agent): a
// tool call's own cost without a page, the tab list over 50 views of 20 tabs, 10,000 network
// records a second, the change summary beyond its settle pause; and with the real engine,
// read_page of a 5,000-element page and a full-page screenshot of a 1,600 x 7,900 page, with the
// longest stall of the GUI thread meanwhile.
//
// Pages come from files in a temporary folder: nothing goes to the network.

#include "browser/BrowserAgentApprovals.h"
#include "browser/BrowserManager.h"
#include "browser/WebEngineSetup.h"
#include "browser_agent/BrowserAgentController.h"
#include "browser_agent/WebEngineAgentPage.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

using namespace bramblet;

// Polls on the calling thread: `done` is checked before each turn of the loop, so a condition that
// already holds returns true without handling an event. The limit is looked at only between turns,
// so one long event handler can carry the wait past `ms`.
bool spinUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        // With a time limit, processEvents returns as soon as nothing is pending, or after about
        // 10 ms, so `done` is asked again often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// CPU time spent by the calling thread alone, in nanoseconds: waiting, and work on other threads,
// do not count. Only the difference between two readings taken on the same thread means anything.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits: 2
    // s and 5 ns give 2000000005.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A page that answers at once: what is measured is the controller's own work.
class QuietPage : public BrowserAgentPage {
public:
    std::optional<QUrl> url() const override { return QUrl(QStringLiteral("http://127.0.0.1:5173/")); }
    QString title() const override { return QStringLiteral("Bench"); }
    bool isLoading() const override { return false; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void load(const QUrl &) override {}
    void goBack() override {}
    void goForward() override {}
    void reload(bool) override {}
    QCoro::Task<ScriptResult> callJS(QString, QJsonObject, World, int) override
    {
        // Nothing is awaited, so the task is already finished when the call returns and no time
        // goes into waiting for a page.
        co_return ScriptResult::of(QStringLiteral("{}"));
    }
    QCoro::Task<ScriptResult> evaluateJS(QString, World, int) override { co_return ScriptResult::of(QJsonValue()); }
    QImage grabViewport() override { return {}; }
    QSize viewportSize() const override { return {1280, 800}; }
};

// The controller's surroundings, held in plain containers. Views and sessions are whatever a
// benchmark or EngineRig puts in; the calls that would change the application do nothing or return
// an empty value, so a measured call leaves this state alone.
class BenchWorld : public BrowserAgentWorld {
public:
    BrowserAgentSettings agentSettings;
    QList<Layout> views;
    QMap<QUuid, BrowserSession> tabs;
    QHash<QUuid, BrowserAgentPage *> pages;
    // Its hooks reach `agentSettings` through `this`; being declared later, the gate is destroyed
    // before the settings.
    std::unique_ptr<BrowserAgentApprovals> gate;
    // Null in the benchmarks that run without the engine; EngineRig points it at the manager it
    // owns.
    BrowserManager *manager = nullptr;
    // Owned wrappers, one for each tab, made by page() on first request.
    QHash<QUuid, WebEngineAgentPage *> enginePages;

    BenchWorld()
    {
        // Nobody is there to answer an approval request, so all three policies are set to allow
        // before the gate is built.
        for (auto *policy :
             {&agentSettings.navigatePolicy, &agentSettings.interactPolicy, &agentSettings.scriptPolicy}) {
            *policy = BrowserAgentSettings::Policy::allow;
        }
        BrowserAgentApprovals::Environment environment;
        environment.settings = [this] { return agentSettings; };
        environment.updateSettings = [this](const BrowserAgentSettings &s) { agentSettings = s; };
        environment.service = [](const QUuid &) { return std::optional<Service>(); };
        environment.agentSessionTitle = [](const QUuid &) { return std::optional<QString>(); };
        environment.isApplicationActive = [] { return true; };
        environment.notify = [](const BrowserAgentApprovals::Request &) {};
        gate = std::make_unique<BrowserAgentApprovals>(std::move(environment));
    }
    // Deletes the wrappers still listed. EngineRig empties the hash after deleting them itself, so
    // none is deleted twice.
    ~BenchWorld() override { qDeleteAll(enginePages); }

    // `count` views with one browser pane of `perView` tabs each.
    void addViews(int count, int perView)
    {
        for (int v = 0; v < count; ++v) {
            Layout view = Layout::makeNew(QUuid::createUuid());
            view.name = QStringLiteral("view %1").arg(v);
            BrowserTabsState state;
            for (int t = 0; t < perView; ++t) {
                // Ports start again at 3000 in each view, so with 20 tabs the addresses run from
                // 3000 to 3019 and repeat across views. Sessions are keyed by id, so equal
                // addresses do not collide.
                BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://127.0.0.1:%1/").arg(3000 + t));
                tabs.insert(session.id, session);
                state.tabs.append(session.id);
            }
            // The first tab is the active one; with `perView` at 0 this is a null id.
            state.activeTabId = state.tabs.value(0);
            view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent(state));
            views.append(view);
        }
    }

    BrowserAgentSettings settings() const override { return agentSettings; }
    QList<Layout> layouts() const override { return views; }
    QList<Workspace> workspaces() const override { return {}; }
    std::optional<QUuid> selectedLayoutId() const override
    {
        // The first view counts as the selected one, and there is none while the list is empty.
        return views.isEmpty() ? std::nullopt : std::optional<QUuid>(views.first().id);
    }
    std::optional<QUuid> activeBrowserSessionId() const override { return std::nullopt; }
    // QMap is implicitly shared, so returning it by value does not copy the sessions, even with
    // 1,000 tabs.
    QMap<QUuid, BrowserSession> browserSessions() const override { return tabs; }
    QMap<QUuid, AgentSession> agentSessions() const override { return {}; }
    QString agentProgramName(const AgentSession &) const override { return {}; }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return std::nullopt; }
    std::optional<QUuid> serviceWithLinkFor(const QUrl &, const QUuid &) const override { return std::nullopt; }
    BrowserAgentPage *page(const QUuid &id) override
    {
        if (BrowserAgentPage *fake = pages.value(id)) {
            return fake;
        }
        QWebEnginePage *live = manager ? manager->page(id) : nullptr;
        if (live == nullptr) {
            return nullptr;
        }
        // The wrapper is kept, so repeated calls on a tab meet the same object. It holds
        // references to the manager and the live page, which is why it has to be deleted before
        // the manager.
        if (!enginePages.contains(id)) {
            enginePages.insert(id, new WebEngineAgentPage(*manager, id, live));
        }
        return enginePages.value(id);
    }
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
    std::optional<BrowserDeviceEmulationState> deviceEmulation(const QUuid &) const override { return std::nullopt; }
    void setDeviceEmulation(const QUuid &, const std::optional<BrowserDeviceEmulationState> &) override {}
};

// Options for the benchmarks without an engine: a script that is just a comment, and no settle
// pause, so that the figures show work and not waiting.
BrowserAgentController::Options quickOptions()
{
    BrowserAgentController::Options options;
    options.agentScript = [] { return std::optional<QString>(QStringLiteral("/* agent */")); };
    options.settleMs = 0;
    options.settleLimitMs = 0;
    return options;
}

QJsonObject tabArgument(const QUuid &tab)
{
    return {{QStringLiteral("tab"), tab.toString(QUuid::WithoutBraces)}};
}

void BM_DispatchWithoutThePage(benchmark::State &state)
{
    BenchWorld world;
    world.addViews(1, 1);
    // addViews(1, 1) made one view with one tab, so the first id is that tab.
    const QUuid tab = world.views.first().root.activeBrowserSessionIds().first();
    QuietPage page;
    world.pages.insert(tab, &page);
    // Declared after `world` and `page`, so it is destroyed before both of the objects it works
    // with.
    BrowserAgentController controller(world, quickOptions());
    const QJsonObject arguments = tabArgument(tab);
    for (auto _ : state) {
        const ToolResult result =
            QCoro::waitFor(controller.handleTool(QStringLiteral("dialog"), arguments, ToolCaller{}));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DispatchWithoutThePage)->Unit(benchmark::kMicrosecond);

void BM_TabEntriesFiftyViewsOfTwenty(benchmark::State &state)
{
    BenchWorld world;
    // 50 views of 20 tabs make 1,000 entries to list in each pass.
    world.addViews(50, 20);
    BrowserAgentController controller(world, quickOptions());
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.tabEntries(ToolCaller{}));
    }
}
BENCHMARK(BM_TabEntriesFiftyViewsOfTwenty)->Unit(benchmark::kMicrosecond);

// One second's worth of the page monitor's records: the GUI thread's share of that second.
void BM_NetworkTenThousandASecond(benchmark::State &state)
{
    BenchWorld world;
    BrowserAgentController controller(world, quickOptions());
    const QUuid tab = QUuid::createUuid();
    QList<QJsonObject> messages;
    // The records are built before the timed loop, so the cost of making the JSON stays out of the
    // result.
    for (int i = 0; i < 10000; ++i) {
        messages.append({{QStringLiteral("type"), QStringLiteral("fetch")},
                         {QStringLiteral("method"), QStringLiteral("GET")},
                         {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:5173/api/items?page=%1").arg(i)},
                         {QStringLiteral("status"), 200},
                         {QStringLiteral("statusText"), QStringLiteral("OK")},
                         {QStringLiteral("contentType"), QStringLiteral("application/json")},
                         {QStringLiteral("startedAt"), 1.7e12 + i},
                         {QStringLiteral("duration"), 12},
                         {QStringLiteral("responseBody"), QStringLiteral("{\"items\":[1,2,3]}")}});
    }
    for (auto _ : state) {
        const qint64 before = threadCpuNs();
        for (const QJsonObject &message : messages) {
            controller.recordNetworkMessage(tab, message);
        }
        // The records go in back to back, so their CPU time is set against a nominal second of 1e9
        // ns: 50 ms of work reads as 5 %. Each pass overwrites the counter, so the last one is
        // reported.
        state.counters["guiShare%"] = 100.0 * double(threadCpuNs() - before) / 1e9;
    }
}
BENCHMARK(BM_NetworkTenThousandASecond)->Unit(benchmark::kMillisecond);

// The summary's own work after the settle pause, over full console and network logs.
void BM_ChangeSummaryBeyondTheSettle(benchmark::State &state)
{
    BenchWorld world;
    world.addViews(5, 20);
    const QUuid tab = world.views.first().root.activeBrowserSessionIds().first();
    QuietPage page;
    world.pages.insert(tab, &page);
    BrowserAgentController controller(world, quickOptions());
    // Filled up to the controller's own limit, so the summary meets the largest log it has to
    // handle. Every seventh record, from i = 0, has status 500, which mixes failures with
    // successes.
    for (int i = 0; i < BrowserAgentController::maxNetworkEntries; ++i) {
        controller.recordNetworkMessage(tab,
                                        {{QStringLiteral("method"), QStringLiteral("GET")},
                                         {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:5173/a%1").arg(i)},
                                         {QStringLiteral("status"), i % 7 == 0 ? 500 : 200}});
    }
    for (int i = 0; i < BrowserAgentController::maxConsoleEntries; ++i) {
        controller.recordConsoleMessage(tab,
                                        {{QStringLiteral("level"), QStringLiteral("warn")},
                                         {QStringLiteral("message"), QStringLiteral("slow render %1").arg(i)},
                                         {QStringLiteral("timestamp"), 1.7e12}});
    }
    for (auto _ : state) {
        // The baseline is taken anew in each pass, after the logs are full, and nothing is
        // recorded before the summary. What is timed is therefore going through full logs that
        // hold nothing new, together with making the baseline.
        const BrowserAgentController::ActionBaseline baseline = controller.makeActionBaseline(tab);
        benchmark::DoNotOptimize(QCoro::waitFor(controller.summarizeChanges(baseline, tab)));
    }
}
BENCHMARK(BM_ChangeSummaryBeyondTheSettle)->Unit(benchmark::kMillisecond);

// The engine's pages.
struct EngineRig {
    // Declared first and so destroyed last: the page files stay on disk until the engine's objects
    // are gone.
    QTemporaryDir folder;
    BenchWorld world;
    std::unique_ptr<BrowserManager> manager;
    std::unique_ptr<BrowserAgentController> controller;

    EngineRig()
    {
        BrowserManager::Hooks hooks;
        // The manager keeps no sessions for this rig; it asks `world.tabs`, and gets nullopt for
        // an unknown id.
        hooks.session = [this](const QUuid &id) {
            return world.tabs.contains(id) ? std::optional<BrowserSession>(world.tabs.value(id)) : std::nullopt;
        };
        // The change is applied to the entry in the map itself. This is how the loaded state
        // reaches loadedTab, which watches that entry; a change for an unknown id is dropped.
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (world.tabs.contains(id)) {
                change(world.tabs[id]);
            }
        };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
        // Done on the profile before loadedTab creates the first tab.
        WebEngineAgentPage::installPageMonitor(*manager->profile());
        world.manager = manager.get();
        BrowserAgentController::Options options;
        // Unlike quickOptions, this keeps a real pause of 300 ms and leaves the script and the
        // settle limit at the controller's defaults.
        options.settleMs = 300;
        controller = std::make_unique<BrowserAgentController>(world, options);
    }
    // The order matters: the controller goes first because it works through `world`, then the
    // wrappers, which refer to the manager and its pages, and the manager last. Plain member
    // destruction would take the manager before `world`, and the wrappers would outlive it.
    ~EngineRig()
    {
        controller.reset();
        qDeleteAll(world.enginePages);
        world.enginePages.clear();
        manager.reset();
    }

    QUuid loadedTab(const QString &name, const QByteArray &html, const QSize &viewSize)
    {
        QFile page(QDir(folder.path()).filePath(name));
        page.open(QIODevice::WriteOnly);
        page.write(html);
        page.close();
        const BrowserSession session = BrowserSession::makeNew(QUrl::fromLocalFile(page.fileName()).toString());
        // The session has to be listed before createBrowser, because the manager's hooks find it
        // only here. Otherwise its state changes would be dropped and the wait below would run to
        // its time-out.
        world.tabs.insert(session.id, session);
        Layout view = Layout::makeNew(QUuid::createUuid());
        BrowserTabsState tabs;
        tabs.tabs = {session.id};
        tabs.activeTabId = session.id;
        view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent(tabs));
        // Replaces the earlier views, so the new tab sits in the first view, the one
        // selectedLayoutId() names.
        world.views = {view};
        manager->createBrowser(session.id);
        // The tab is never lent to a pane in this rig, so the parking view's size is the viewport
        // the page is laid out in.
        manager->parkingView(session.id)->resize(viewSize);
        spinUntil(
            [&] { return world.tabs.value(session.id).lifecycleState == BrowserSession::LifecycleState::loaded; });
        return session.id;
    }

    // The call, and the longest time the GUI thread did not come back to its event loop.
    ToolResult callWatched(const QString &tool, const QJsonObject &arguments, double *longestMs)
    {
        // Measures stalls by a heartbeat: a 1 ms timer notes how long ago it last fired. If
        // something holds the thread for 40 ms, the next beat comes that late and `longest`
        // becomes about 40 ms. The clock starts before the call, so the part of the tool that runs
        // straight away counts too.
        QElapsedTimer gap;
        gap.start();
        qint64 longest = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed());
            gap.restart();
        });
        beat.start();
        std::optional<ToolResult> result;
        // The task is not awaited with waitFor here: spinUntil turns the loop, the beats fire in
        // between, and the callback stores the result that ends the wait.
        QCoro::connect(controller->handleTool(tool, arguments, ToolCaller{}), controller.get(),
                       [&](const ToolResult &done) { result = done; });
        spinUntil([&] { return result.has_value(); }, 60000);
        beat.stop();
        *longestMs = double(longest) / 1e6;
        // A time-out comes back as an error result, which the benchmarks turn into a skipped run.
        return result.value_or(makeToolErrorResult(QStringLiteral("timed out")));
    }
};

void BM_ReadPageOfFiveThousandElements(benchmark::State &state)
{
    EngineRig rig;
    QByteArray html = "<html><head><title>Big</title></head><body>";
    for (int i = 0; i < 5000; ++i) {
        html += "<button>Item " + QByteArray::number(i) + "</button>";
    }
    const QUuid tab = rig.loadedTab(QStringLiteral("big.html"), html + "</body></html>", QSize(1280, 800));
    // The first call injects the page agent.
    double longest = 0;
    rig.callWatched(QStringLiteral("read_page"), tabArgument(tab), &longest);
    for (auto _ : state) {
        const ToolResult result = rig.callWatched(QStringLiteral("read_page"), tabArgument(tab), &longest);
        // SkipWithError only marks the run as failed and does not leave the loop, hence the break.
        if (result.isError) {
            state.SkipWithError(result.text().toUtf8().constData());
            break;
        }
        state.counters["longestStallMs"] = longest;
    }
}
BENCHMARK(BM_ReadPageOfFiveThousandElements)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FullPageScreenshot1600x7900(benchmark::State &state)
{
    EngineRig rig;
    QByteArray html = "<html><body style='margin:0'>";
    // 79 bands of 100 px make the 7,900 px of height, and the zero body margin keeps the browser's
    // default from adding to it. In a viewport 1,000 px high, most of the page lies outside the
    // view.
    for (int i = 0; i < 79; ++i) {
        // The hue moves on by 13 degrees for each band and wraps at 360, so neighbours differ:
        // band 27 gets 351, band 28 gets 4.
        html += "<div style='height:100px;background:hsl(" + QByteArray::number(i * 13 % 360) + ",60%,60%)'>Band " +
            QByteArray::number(i) + "</div>";
    }
    const QUuid tab = rig.loadedTab(QStringLiteral("tall.html"), html + "</body></html>", QSize(1600, 1000));
    QJsonObject arguments = tabArgument(tab);
    arguments.insert(QStringLiteral("full_page"), true);
    double longest = 0;
    for (auto _ : state) {
        const ToolResult result = rig.callWatched(QStringLiteral("screenshot"), arguments, &longest);
        if (result.isError) {
            state.SkipWithError(result.text().toUtf8().constData());
            break;
        }
        state.counters["longestStallMs"] = longest;
        // The image is read from the last content item as Base64 text, in which four characters
        // carry three bytes: 4,096 characters count as 3 kB. The size is made a double first, so
        // no division is cut to a whole number.
        state.counters["kB"] =
            double(result.content.last().toObject().value(QStringLiteral("data")).toString().size()) * 3 / 4 / 1024;
    }
}
BENCHMARK(BM_FullPageScreenshot1600x7900)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt WebEngine needs some process-wide settings in place before the application object exists,
    // so this call stays ahead of QApplication.
    webengine::prepareProcess();
    // QApplication takes its own options out of `argc` and `argv` first; the benchmark library
    // then reads what is left.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
