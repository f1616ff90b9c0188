// The empty pane's chooser at size: the service step's rows (cards per project folder, sections
// per other workspace) for 20 workspaces of 30 services in 3 folders each, and the same rows laid
// out and drawn at 1280 x 900.

#include "model/Log.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "state/AppState.h"
#include "state/SelectionStore.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace bramblet;

namespace {

// Measures the service step of a LayoutEmptyStateView over an AppState filled with generated
// workspaces. Each benchmark builds its own Chooser before the timed loop, so the set-up is not
// counted. serviceRows then times only the making of the choice list, while
// serviceStepLaidOutAndDrawn moves the view to the service step once and times a resize and a
// render in each pass.
struct Chooser {
    // The view is declared last and so destroyed first, while the state and theme it was given
    // still exist; the settings and the folder outlive the state.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::unique_ptr<AppState> state;
    Theme theme;
    std::unique_ptr<LayoutEmptyStateView> view;

    Chooser()
    {
        AppState::Options options;
        options.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
        options.configuration.userDefaults = &defaults;
        options.configuration.commitSink = [](const QString &) {};
        options.userDefaults = &defaults;
        options.shellPath = QStringLiteral("/bin/sh");
        state = std::make_unique<AppState>(options);
        QList<Workspace> workspaces;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int w = 0; w < 20; ++w) {
            Workspace workspace;
            workspace.id = QUuid::createUuid();
            workspace.name = QStringLiteral("Workspace %1").arg(w);
            workspace.color = QStringLiteral("667EEA");
            workspace.createdAt = workspace.updatedAt = now;
            for (int f = 0; f < 3; ++f) {
                // Project is the type of a folder here, while workspace.projects below holds the
                // services.
                Project folder{};
                folder.id = QUuid::createUuid();
                folder.name = QStringLiteral("repo-%1-%2").arg(w).arg(f);
                folder.rootPath = QStringLiteral("/home/dev/code/repo-%1-%2").arg(w).arg(f);
                workspace.folders.append(folder);
            }
            for (int s = 0; s < 30; ++s) {
                Service service;
                service.id = QUuid::createUuid();
                service.name = QStringLiteral("service-%1-%2").arg(w).arg(s);
                service.command = QStringLiteral("npm run dev");
                // s % 3 deals the services out in turn: 0, 3, 6 up to 27 go to the first folder,
                // which makes ten per folder. The id and the working directory come from the same
                // folder so that they agree.
                service.projectId = workspace.folders.at(s % 3).id;
                service.workingDirectory = workspace.folders.at(s % 3).rootPath;
                service.createdAt = service.updatedAt = now;
                workspace.projects.append(service);
            }
            workspaces.append(workspace);
        }
        // The list goes straight into the state, with no configuration written or loaded. It is
        // set before the selection, which names one of its workspaces.
        state->setWorkspaces(workspaces);
        state->selectionStore().setSelectedWorkspaceId(workspaces.first().id);
        view = std::make_unique<LayoutEmptyStateView>(*state, theme, std::nullopt, std::nullopt, workspaces.first().id,
                                                      nullptr);
        view->resize(1280, 900);
    }
};

void serviceRows(benchmark::State &run)
{
    LogCapture quiet;
    Chooser chooser;
    qsizetype rows = 0;
    for (auto _ : run) {
        const QList<EmptyPanelChoice> choices = chooser.view->serviceChoices();
        rows = choices.size();
        benchmark::DoNotOptimize(rows);
    }
    run.counters["rows"] = double(rows);
}
BENCHMARK(serviceRows)->Unit(benchmark::kMillisecond);

void serviceStepLaidOutAndDrawn(benchmark::State &run)
{
    LogCapture quiet;
    Chooser chooser;
    // Done before the loop, so the change of step is not timed.
    chooser.view->go(LayoutEmptyStateView::Step{LayoutEmptyStateView::Step::Kind::service, {}});
    QImage image(chooser.view->size(), QImage::Format_ARGB32_Premultiplied);
    // Starts at the width the constructor gave the view, so the first pass already changes it, to
    // 1279; the next goes back to 1280. A resize to the same size would do nothing.
    int width = 1280;
    for (auto _ : run) {
        // A new width lays the cards out again.
        width = width == 1280 ? 1279 : 1280;
        chooser.view->resize(width, 900);
        QPainter painter(&image);
        // The view is never shown. render() delivers the resize held back for a hidden widget and
        // activates its layouts before it paints, so layout and drawing are timed together.
        chooser.view->render(&painter);
    }
}
BENCHMARK(serviceStepLaidOutAndDrawn)->Unit(benchmark::kMillisecond);

} // namespace

// Widgets need a QApplication, and it must exist before the benchmarks build their views.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
