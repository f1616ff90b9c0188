// The application state's start-up: from construction to hasCompletedInitialLoad on a generated
// profile of 50 workspaces, 500 services and 200 views; the resume of 100 services, each a real
// `sleep`, until every one runs; and the GUI-thread time of a switch between two views of 20 panes
// and of a workspace switch among 50, from the call to the published selection.

#include "config/FolderStorageManager.h"
#include "model/Log.h"
#include "state/AppState.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

using namespace bramblet;

namespace {

// Measures start-up, resuming and switching on a real AppState that loads a profile written to a
// temporary folder. Each benchmark writes its files once, opens ini-backed defaults beside them
// and passes both to AppState through optionsFor; the folder and the settings are declared before
// the state, so they outlive it. Inside the loop a QElapsedTimer spans just the wanted work and
// SetIterationTime reports it, which keeps set-up and clean-up out of the result. Asynchronous
// steps are driven by pumping the Qt event loop, through QCoro::waitFor or processEvents, so main
// creates the QCoreApplication first.
struct Profile {
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("root")); }
    // writeProfile saves here while AppState is given only root(), so this suffix has to match
    // where the configuration code looks below its root; otherwise the benchmarks would not load
    // the generated data.
    QString folder() const { return root() + QStringLiteral("/profiles/default"); }
};

// Services of each workspace shown two or three to a view.
void writeProfile(const Profile &profile, int workspaces, int servicesPerWorkspace, int viewsPerWorkspace,
                  const QString &command, Configuration::SessionResumePreference preference, bool allRunning)
{
    Configuration c;
    c.settings = Configuration::Settings::makeDefault();
    c.settings.guide.didCreateStartView = true;
    c.settings.sessionResumePreference = preference;
    c.settings.configFolderPath = profile.folder();
    TransientState transient;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int w = 0; w < workspaces; ++w) {
        Workspace ws;
        ws.id = QUuid::createUuid();
        ws.name = QStringLiteral("Workspace %1").arg(w);
        ws.color = QStringLiteral("667EEA");
        ws.sortOrder = w;
        ws.createdAt = now;
        ws.updatedAt = now;
        for (int s = 0; s < servicesPerWorkspace; ++s) {
            Service svc;
            svc.id = QUuid::createUuid();
            svc.name = QStringLiteral("service-%1-%2").arg(w).arg(s);
            svc.command = command;
            svc.workingDirectory = QDir::tempPath();
            svc.createdAt = now;
            svc.updatedAt = now;
            ws.projects.append(svc);
            if (allRunning) {
                // Running marks live in the transient state, apart from the configuration. They
                // give the resume benchmark its services to resume; with allRunning false the map
                // stays empty.
                transient.projectRunningState.insert(svc.id, true);
            }
        }
        // The list takes a copy, so the services must all be in ws by now; the local ws still
        // supplies the ids for the views below.
        c.workspaces.append(ws);
        for (int v = 0; v < viewsPerWorkspace; ++v) {
            Layout layout = Layout::makeNew(ws.id);
            layout.name = QStringLiteral("View %1").arg(v);
            layout.order = v;
            // Integer division spreads the starting services evenly: 10 services and 4 views give
            // 0, 2, 5 and 7. Neighbouring views may overlap, as views 0 and 1 both show service 2.
            // A workspace with views needs at least one service, or the index below has nothing to
            // refer to.
            const int first = (v * servicesPerWorkspace) / std::max(1, viewsPerWorkspace);
            LayoutNode root = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(ws.projects[first].id));
            // Adds up to two more services and stops at the end of the list. The tree grows on its
            // first side: a view starting at 7 becomes split(split(7, 8), 9).
            for (int extra = 1; extra < 3 && first + extra < servicesPerWorkspace; ++extra) {
                root = LayoutNode::split(
                    QUuid::createUuid(), SplitAxis::horizontal, 0.5, root,
                    LayoutNode::panel(QUuid::createUuid(), PanelContent::project(ws.projects[first + extra].id)));
            }
            layout.root = root;
            c.layouts.append(layout);
        }
    }
    FolderStorageManager storage(profile.folder());
    storage.saveConfiguration(c);
    storage.saveTransientState(transient);
}

// One QSettings object serves both the configuration and the state. Only its pointer goes into the
// options, so the caller must keep it alive as long as the AppState.
AppState::Options optionsFor(const Profile &profile, QSettings *defaults)
{
    AppState::Options options;
    options.configuration.profileRoot = profile.root();
    options.configuration.userDefaults = defaults;
    options.configuration.commitSink = [](const QString &) {};
    options.userDefaults = defaults;
    options.shellPath = QStringLiteral("/bin/sh");
    return options;
}

void BM_StartupLoad(benchmark::State &state)
{
    Profile profile;
    writeProfile(profile, 50, 10, 4, QStringLiteral("npm run dev"),
                 Configuration::SessionResumePreference::alwaysResume, false);
    QSettings defaults(profile.dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    LogCapture quiet;
    qsizetype views = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A new state each round makes every load start from construction; its destruction at the
        // end of the round comes after the time was taken.
        AppState app(optionsFor(profile, &defaults));
        qint64 completedAt = -1;
        QObject::connect(&app.workspaceStore(), &WorkspaceStore::loadFlagsChanged, [&] {
            // Latches the first signal at which the initial load is complete; the check for a
            // negative value keeps later signals from moving the time.
            if (completedAt < 0 && app.hasCompletedInitialLoad()) {
                completedAt = clock.nsecsElapsed();
            }
        });
        QCoro::waitFor(app.loadInitialState());
        // Uses the latched time, not the moment waitFor returned, so work that loadInitialState
        // does after the flag is set is not counted.
        state.SetIterationTime(double(completedAt) / 1e9);
        views = app.layouts().size();
    }
    state.counters["services"] = 500;
    // Counted from the loaded state, not from the arguments, so it can be compared with the 50 × 4
    // = 200 views written.
    state.counters["views"] = double(views);
}

void BM_ResumeHundredSleeps(benchmark::State &state)
{
    Profile profile;
    writeProfile(profile, 10, 10, 2, QStringLiteral("sleep 30"), Configuration::SessionResumePreference::alwaysAsk,
                 true);
    QSettings defaults(profile.dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    LogCapture quiet;
    AppState app(optionsFor(profile, &defaults));
    QCoro::waitFor(app.loadInitialState());
    // Copied before the loop so that every round resumes the same groups, whatever the store does
    // with its pending data. The profile's alwaysAsk and running marks are what leave data pending
    // here.
    const QList<AppState::ResumeGroup> groups = *app.resumeStore().pendingResumeData();
    const QList<QUuid> ids = app.serviceRunStore().viewModelIds();
    auto allRunning = [&] {
        for (const QUuid &id : ids) {
            if (app.viewModel(id)->project().state != ProcessState::running) {
                return false;
            }
        }
        return true;
    };
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(app.resumeServices(groups));
        // All services must be running at the same moment, so each `sleep 30` has to outlast the
        // start of the whole hundred. Pumping events lets their state changes arrive.
        while (!allRunning()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        // Stopping every service gives the next round the same start. The manual time is already
        // set; the pause keeps this work out of the measured CPU time too.
        for (const QUuid &id : ids) {
            QCoro::waitFor(app.stopService(id));
        }
        state.ResumeTiming();
    }
    state.counters["services"] = double(ids.size());
    app.processManager().stopAll();
}

// Twenty panes: services, agents and browser tabs side by side and stacked.
LayoutNode twentyPanes(const Workspace &workspace)
{
    QList<LayoutNode> panes;
    for (int i = 0; i < 20; ++i) {
        const QUuid id = QUuid::createUuid();
        // Odd positions alternate between agents and browser tabs, five of each, and the ten even
        // ones are services. With 10 services the even indexes reach only 0, 2, 4, 6 and 8, so
        // each of those appears twice.
        if (i % 4 == 1) {
            panes.append(
                LayoutNode::panel(id, PanelContent::Agent{QUuid::createUuid(), std::nullopt, AgentType::claude()}));
        } else if (i % 4 == 3) {
            BrowserTabsState tabs;
            tabs.tabs = {QUuid::createUuid(), QUuid::createUuid()};
            tabs.activeTabId = tabs.tabs.first();
            panes.append(LayoutNode::panel(id, tabs));
        } else {
            panes.append(
                LayoutNode::panel(id, PanelContent::project(workspace.projects[i % workspace.projects.size()].id)));
        }
    }
    // Joins neighbours in pairs until one tree is left: 20, 10, 5, 3, 2, 1. Within a round the
    // axis alternates, starting with horizontal.
    while (panes.size() > 1) {
        QList<LayoutNode> next;
        for (qsizetype i = 0; i + 1 < panes.size(); i += 2) {
            next.append(LayoutNode::split(QUuid::createUuid(),
                                          next.size() % 2 ? SplitAxis::vertical : SplitAxis::horizontal, 0.5, panes[i],
                                          panes[i + 1]));
        }
        // An odd pane out moves up unpaired, as when 5 become 3; without this it would be lost
        // from the tree.
        if (panes.size() % 2) {
            next.append(panes.last());
        }
        panes = next;
    }
    return panes.first();
}

void BM_ViewSwitchTwentyPanes(benchmark::State &state)
{
    Profile profile;
    writeProfile(profile, 1, 10, 0, QStringLiteral("sleep 30"), Configuration::SessionResumePreference::neverResume,
                 false);
    QSettings defaults(profile.dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    LogCapture quiet;
    AppState app(optionsFor(profile, &defaults));
    QCoro::waitFor(app.loadInitialState());
    const Workspace workspace = app.workspaces().first();
    QList<QUuid> views;
    for (int v = 0; v < 2; ++v) {
        Layout layout = Layout::makeNew(workspace.id);
        layout.root = twentyPanes(workspace);
        app.addLayout(layout);
        views.append(layout.id);
    }
    app.selectWorkspace(workspace.id);
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        // Alternating targets means that from the second round on each call really changes the
        // view.
        const QUuid target = views[n++ % 2];
        QElapsedTimer clock;
        clock.start();
        app.selectLayout(target, LayoutSwitchSource::click);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        QCoreApplication::processEvents(); // what the switch posted for later turns
        state.ResumeTiming();
    }
    state.counters["panes"] = 20;
}

void BM_WorkspaceSwitchFifty(benchmark::State &state)
{
    Profile profile;
    writeProfile(profile, 50, 10, 4, QStringLiteral("sleep 30"), Configuration::SessionResumePreference::neverResume,
                 false);
    QSettings defaults(profile.dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    LogCapture quiet;
    AppState app(optionsFor(profile, &defaults));
    QCoro::waitFor(app.loadInitialState());
    // A copy, so the order of targets stays fixed while the selection changes; 200 rounds visit
    // each of the 50 workspaces four times.
    const QList<Workspace> workspaces = app.workspaces();
    int n = 0;
    for (auto _ : state) {
        const QUuid target = workspaces[n++ % workspaces.size()].id;
        QElapsedTimer clock;
        clock.start();
        // Both halves: the change itself and the queued restore that lands on the view.
        app.selectionStore().setSelectedWorkspaceId(target);
        while (app.selectionStore().pendingWorkspaceSelection()) {
            QCoreApplication::processEvents();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["workspaces"] = double(workspaces.size());
}

} // namespace

// UseManualTime makes the library report the values given to SetIterationTime. The fixed counts
// bound the untimed work as well, such as stopping a hundred processes after each resume round.
BENCHMARK(BM_StartupLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ResumeHundredSleeps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewSwitchTwentyPanes)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_WorkspaceSwitchFifty)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

int main(int argc, char **argv)
{
    // Set before the application object and any AppState exist, so code that reads it during their
    // construction already sees it.
    qputenv("BRAMBLET_TEST_RUN", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
