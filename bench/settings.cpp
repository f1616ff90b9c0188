// The settings window: opening it with every page built, switching pages, one edit handed to the
// state and saved, the conflict check of a recorded shortcut over every command, and the
// harnesses page with 50 harnesses. GUI-thread wall time, offscreen, on a real profile folder in a
// temporary HOME.

#include "agents/HarnessRegistry.h"
#include "model/KeyBindingsSettings.h"
#include "model/ShortcutAction.h"
#include "settings/HarnessesPage.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPorts.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace bramblet;

namespace {

// dir stands first because the initialiser of defaults already asks it for a path. Destruction
// runs the other way: the model goes before the state it refers to, and the state before the
// settings object whose address it was given.
struct BenchProfile {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::unique_ptr<AppState> state;
    Theme theme;
    SettingsPorts ports;
    std::unique_ptr<SettingsModel> model;

    BenchProfile()
    {
        AppState::Options options;
        options.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
        options.configuration.userDefaults = &defaults;
        options.configuration.commitSink = [](const QString &) {};
        options.userDefaults = &defaults;
        options.shellPath = QStringLiteral("/bin/sh");
        state = std::make_unique<AppState>(options);
        // Runs the loading coroutine to its end, so that the model is made over a loaded state.
        QCoro::waitFor(state->loadInitialState());
        // Leaves the ports without a login item, so the pages have none to act on.
        ports.loginItem.reset();
        model = std::make_unique<SettingsModel>(*state);
        model->windowShown();
    }
};

void BM_OpenWithEveryPageBuilt(benchmark::State &bench)
{
    BenchProfile profile;
    for (auto _ : bench) {
        // The view is made and destroyed within the pass, so its teardown is part of the time.
        // grab lays out and paints the view without showing it.
        SettingsView view(*profile.model, profile.theme, profile.ports);
        view.buildAllPages();
        view.resize(SettingsView::contentWidth, SettingsView::minimumContentHeight);
        view.grab();
    }
}
BENCHMARK(BM_OpenWithEveryPageBuilt)->Unit(benchmark::kMillisecond);

void BM_SwitchPages(benchmark::State &bench)
{
    BenchProfile profile;
    SettingsView view(*profile.model, profile.theme, profile.ports);
    // Built before the loop, so a click below does not have to build the page it switches to.
    view.buildAllPages();
    view.resize(SettingsView::contentWidth, SettingsView::minimumContentHeight);
    const QList<SettingsSection> sections = allSettingsSections();
    qsizetype next = 0;
    for (auto _ : bench) {
        view.sidebarRow(sections[next])->click();
        view.grab();
        // Wraps round after the last section; the list must not be empty.
        next = (next + 1) % sections.size();
    }
}
BENCHMARK(BM_SwitchPages)->Unit(benchmark::kMillisecond);

void BM_OneEditSaved(benchmark::State &bench)
{
    BenchProfile profile;
    bool on = false;
    for (auto _ : bench) {
        // Flipped on each pass so that an edit differs from the one before it and is a real change
        // to save.
        on = !on;
        profile.model->edit([on](Configuration::Settings &s) { s.confirmBeforeStopAll = on; });
    }
}
BENCHMARK(BM_OneEditSaved)->Unit(benchmark::kMillisecond);

void BM_ConflictCheckOverEveryCommand(benchmark::State &bench)
{
    KeyBindingsSettings bindings;
    const KeyBinding recorded{"y", 16, true, false, true, true};
    for (auto _ : bench) {
        benchmark::DoNotOptimize(bindings.conflictingAction(recorded, ShortcutAction::newView));
    }
}
BENCHMARK(BM_ConflictCheckOverEveryCommand)->Unit(benchmark::kMicrosecond);

void BM_HarnessesPageWith50Harnesses(benchmark::State &bench)
{
    BenchProfile profile;
    // The registry is shared by the whole process and its folder lies in the home folder, so main
    // must have redirected HOME before this runs. The folder is deleted whole at the end.
    const QString folder = HarnessRegistry::shared().folders().user;
    QDir().mkpath(folder);
    for (int i = 0; i < 50; ++i) {
        QFile file(QStringLiteral("%1/agent-%2.json").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        // One arg call replaces every %1, so for 7 the id is agent-7, the name Agent 7 and the
        // binary agent7. {id} has no percent sign and stays as it is. The file is closed at the
        // end of the pass, before the registry reads it.
        file.write(QStringLiteral(R"({"id": "agent-%1", "name": "Agent %1", "binary": "agent%1",
            "session": {"resume": ["--resume", "{id}"], "continueLatest": ["--continue"]}})")
                       .arg(i)
                       .toUtf8());
    }
    // Reads the folder again so that the registry knows the 50 new files.
    HarnessRegistry::shared().load();
    SettingsPageContext context{*profile.model, profile.theme, profile.ports};
    for (auto _ : bench) {
        HarnessSettingsView page(context);
        page.resize(SettingsView::contentWidth - SettingsView::sidebarWidth, SettingsView::minimumContentHeight);
        page.grab();
    }
    // Removes the files and loads once more, so that a benchmark run after this one does not find
    // the 50 harnesses in the shared registry.
    QDir(folder).removeRecursively();
    HarnessRegistry::shared().load();
}
BENCHMARK(BM_HarnessesPageWith50Harnesses)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Nothing of the benchmark reaches the real home folder (the harness folder lies there).
    QTemporaryDir home;
    // Set before QApplication and before the first use of the registry, so that both see the
    // temporary home. As home is declared before app, the folder is removed after the application
    // is gone.
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
