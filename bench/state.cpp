// The application state's start-up: from construction to hasCompletedInitialLoad on a generated
// profile of 50 workspaces, 500 services and 200 views; and the resume of 100 services, each a
// real `sleep`, until every one runs.

#include "config/FolderStorageManager.h"
#include "model/Log.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

using namespace bramblet;

namespace {

struct Profile {
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("root")); }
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
                transient.projectRunningState.insert(svc.id, true);
            }
        }
        c.workspaces.append(ws);
        for (int v = 0; v < viewsPerWorkspace; ++v) {
            Layout layout = Layout::makeNew(ws.id);
            layout.name = QStringLiteral("View %1").arg(v);
            layout.order = v;
            const int first = (v * servicesPerWorkspace) / std::max(1, viewsPerWorkspace);
            LayoutNode root = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(ws.projects[first].id));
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
        AppState app(optionsFor(profile, &defaults));
        qint64 completedAt = -1;
        QObject::connect(&app, &AppState::loadFlagsChanged, [&] {
            if (completedAt < 0 && app.hasCompletedInitialLoad()) {
                completedAt = clock.nsecsElapsed();
            }
        });
        QCoro::waitFor(app.loadInitialState());
        state.SetIterationTime(double(completedAt) / 1e9);
        views = app.layouts().size();
    }
    state.counters["services"] = 500;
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
    const QList<AppState::ResumeGroup> groups = *app.pendingResumeData();
    const QList<QUuid> ids = app.viewModelIds();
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
        while (!allRunning()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        for (const QUuid &id : ids) {
            QCoro::waitFor(app.stopService(id));
        }
        state.ResumeTiming();
    }
    state.counters["services"] = double(ids.size());
    app.processManager().stopAll();
}

} // namespace

BENCHMARK(BM_StartupLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ResumeHundredSleeps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("BRAMBLET_TEST_RUN", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
