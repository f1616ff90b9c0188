// Export and import of the whole configuration with real files and two real profiles: the import
// asks first, checks the file as a whole, leaves the profile as it was when a write fails halfway,
// and reloads the state without an edit made meanwhile winning over the imported settings.

#include "SettingsTestSupport.h"

#include "config/ConfigurationManager.h"
#include "model/ConfirmationRequest.h"
#include "model/Log.h"
#include "settings/ConfigurationTransfer.h"

#include <QDir>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Runs export and import between separate harness profiles, comparing what is in memory with what
// is on disk. exportAlphaProfile writes the source file, and a second SettingsHarness takes it in,
// either through the advanced page's button, with TransferPorts answering the dialogs, or through
// a direct call to importConfigurationFrom. The import changes files first, and the state follows
// only when it is loaded again. Edits and saves are held back in between, so the tests wait for
// the hold to end, or run the load themselves, before they compare.
struct ScriptedFiles : FileChooser {
    std::optional<QString> path;
    std::optional<QString> chooseSaveFile(QWidget *, const QString &, const QString &) override { return path; }
    std::optional<QString> chooseOpenFile(QWidget *, const QString &) override { return path; }
};

// Ports whose file dialogs and questions answer from the test.
struct TransferPorts {
    ScriptedFiles *files = nullptr;
    QStringList asked;
    // The index of the chosen button: 0 goes ahead with the import and 1 cancels it.
    std::optional<int> answer = 0;
    void install(SettingsPorts &ports)
    {
        auto chooser = std::make_unique<ScriptedFiles>();
        // The raw pointer is taken before ownership moves to the ports, so a test can still change
        // the path afterwards. It is valid only while those ports keep this chooser.
        files = chooser.get();
        ports.files = std::move(chooser);
        // The lambda captures this, so the object must stay where it is and be alive whenever a
        // question comes. Failure messages arrive here as well as questions, so asked holds both
        // in order.
        ports.ask = [this](const ConfirmationRequest &request, const Theme &) {
            asked.append(request.title);
            return answer;
        };
    }
};

// A file that cannot be opened reads as empty, just like a file without content. Tests that depend
// on the content have to check for that themselves.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSet<QUuid> workspaceIdsOf(const AppState &state)
{
    QSet<QUuid> ids;
    for (const Workspace &w : state.workspaces()) {
        ids.insert(w.id);
    }
    return ids;
}

// Sorted, so two lists compare equal whatever order the state keeps. Unlike the id set, it also
// shows a name that occurs twice.
QStringList workspaceNamesOf(const AppState &state)
{
    QStringList names;
    for (const Workspace &w : state.workspaces()) {
        names.append(w.name);
    }
    names.sort();
    return names;
}

// A profile with a workspace named "Alpha" and the paper theme, exported to `file`; its
// workspaces' ids.
QSet<QUuid> exportAlphaProfile(const QString &file, QUuid *alpha = nullptr)
{
    // The source profile lives only in this function. After the return, the exported file and the
    // ids are all that is left of it.
    SettingsHarness source;
    Workspace added = makeWorkspace(QStringLiteral("Alpha"));
    if (alpha) {
        *alpha = added.id;
    }
    source.state->addWorkspace(added);
    source.model->edit([](Configuration::Settings &s) { s.theme = QStringLiteral("paper"); });
    // Export writes the stored configuration, so the new workspace and theme have to settle before
    // it runs.
    StateHarness::settle();
    exportConfigurationTo(*source.state, file);
    return workspaceIdsOf(*source.state);
}

QPushButton *advancedButton(SettingsHarness &f, const char *name)
{
    // Makes the view on first use, which is why the tests install their ports before the first
    // call. The button is looked up on each call instead of being kept.
    SettingsView &view = f.view ? *f.view : f.makeView();
    return view.page(SettingsSection::advanced)->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

TEST(ConfigurationTransfer, AnExportImportedIntoAnotherProfileReloadsTheState)
{
    TempDir files;
    const QString file = files.filePath(QStringLiteral("bramblet-config.json"));
    const QSet<QUuid> exported = exportAlphaProfile(file);
    ASSERT_FALSE(fileBytes(file).isEmpty());

    SettingsHarness target;
    TransferPorts ports;
    ports.install(target.ports);
    ports.files->path = file;
    advancedButton(target, "importConfiguration")->click();
    EXPECT_EQ(ports.asked, QStringList{QStringLiteral("Import Configuration?")});
    // The click returns before the reload is done. The model stays held until then, and comparing
    // earlier could still see the old state.
    ASSERT_TRUE(waitUntil([&] { return !target.model->isHeld(); }));

    // Equal sets, not just a contained one: the import replaces the target's workspaces and does
    // not merge the two profiles.
    EXPECT_EQ(workspaceIdsOf(*target.state), exported);
    EXPECT_TRUE(workspaceNamesOf(*target.state).contains(QStringLiteral("Alpha")));
    // The theme is checked in the state, in the settings model and in the stored file, since each
    // could lag behind the others.
    EXPECT_EQ(target.state->settings().theme, QStringLiteral("paper"));
    EXPECT_EQ(target.model->settings().theme, QStringLiteral("paper"));
    EXPECT_EQ(target.storedSettings().value("theme").toString(), QStringLiteral("paper"));
    EXPECT_TRUE(target.h.telemetry->events.contains(QStringLiteral("config_imported")));
    // The configuration it replaced is kept.
    EXPECT_FALSE(
        QDir(target.h.profile() + QStringLiteral("/backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ConfigurationTransfer, ADeclinedQuestionOrABadFileChangesNothing)
{
    TempDir files;
    const QString file = files.filePath(QStringLiteral("bramblet-config.json"));
    exportAlphaProfile(file);
    SettingsHarness target;
    TransferPorts ports;
    ports.install(target.ports);
    const QByteArray before = fileBytes(target.h.profile() + QStringLiteral("/settings.json"));
    const QSet<QUuid> workspacesBefore = workspaceIdsOf(*target.state);

    ports.files->path = file;
    ports.answer = 1; // Cancel
    advancedButton(target, "importConfiguration")->click();
    // No waiting here: a declined question must not start a hold at all.
    EXPECT_FALSE(target.model->isHeld());
    EXPECT_EQ(workspaceIdsOf(*target.state), workspacesBefore);

    // Settings alone are not a configuration.
    const QString partial = files.filePath(QStringLiteral("settings-only.json"));
    QFile out(partial);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"settings": {"theme": "paper"}})");
    // Closed before the import reads the path, so the buffered bytes are on disk.
    out.close();
    ports.files->path = partial;
    ports.answer = 0;
    ports.asked.clear();
    advancedButton(target, "importConfiguration")->click();
    // The question comes first and the failure message second. The size is asserted because
    // first() needs a list that is not empty.
    ASSERT_EQ(ports.asked.size(), 2);
    EXPECT_EQ(ports.asked.first(), QStringLiteral("Import Configuration?"));
    EXPECT_FALSE(target.model->isHeld());
    // The snapshot was taken before both attempts, so this covers the declined import and the bad
    // file together.
    EXPECT_EQ(fileBytes(target.h.profile() + QStringLiteral("/settings.json")), before);
    EXPECT_FALSE(target.h.telemetry->events.contains(QStringLiteral("config_imported")));
}

TEST(ConfigurationTransfer, AWriteFailingHalfwayPutsTheProfileBack)
{
    TempDir files;
    const QString file = files.filePath(QStringLiteral("bramblet-config.json"));
    QUuid alpha;
    exportAlphaProfile(file, &alpha);
    SettingsHarness target;
    target.state->addWorkspace(makeWorkspace(QStringLiteral("Kept")));
    StateHarness::settle();
    const QString settingsFile = target.h.profile() + QStringLiteral("/settings.json");
    const QByteArray settingsBefore = fileBytes(settingsFile);
    // A file where the imported workspace's folder must go: settings.json is written first, then
    // the workspace fails (tests run as root, so permissions would not stop it).
    const QString blocker =
        target.h.profile() + QStringLiteral("/workspaces/") + alpha.toString(QUuid::WithoutBraces).toUpper();
    // The blocker is named like the folder the import would make: the id without braces, in upper
    // case. With another spelling, a case-sensitive file system would let the import through and
    // nothing would throw.
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    // Listed after the blocker is in place, so the blocker belongs to what must be found again.
    // Only names are compared, not what the folders contain.
    const QStringList workspacesBefore = QDir(target.h.profile() + QStringLiteral("/workspaces")).entryList();

    EXPECT_THROW(importConfigurationFrom(*target.state, file), Error);
    // settings.json had already been replaced when the workspace failed, so equal bytes show that
    // it was put back.
    EXPECT_EQ(fileBytes(settingsFile), settingsBefore);
    EXPECT_EQ(QDir(target.h.profile() + QStringLiteral("/workspaces")).entryList(), workspacesBefore);
    // What the profile holds still loads as it was.
    const QStringList namesBefore = workspaceNamesOf(*target.state);
    // The names above come from memory. Loading again reads the profile from disk, so this
    // compares the restored files with what the state held.
    QCoro::waitFor(target.state->loadInitialState());
    EXPECT_EQ(workspaceNamesOf(*target.state), namesBefore);
    EXPECT_TRUE(namesBefore.contains(QStringLiteral("Kept")));
    EXPECT_FALSE(namesBefore.contains(QStringLiteral("Alpha")));
    EXPECT_NE(target.state->settings().theme, QStringLiteral("paper"));
}

TEST(ConfigurationTransfer, AnEditDuringTheReloadDoesNotWin)
{
    TempDir files;
    const QString file = files.filePath(QStringLiteral("bramblet-config.json"));
    exportAlphaProfile(file);
    SettingsHarness target;
    TransferPorts ports;
    ports.install(target.ports);
    ports.files->path = file;
    // An edit made while the state reloads is refused, not saved over the imported file.
    bool editedDuringReload = false;
    bool buttonWasDisabled = false;
    // Connected before the click, because the reload sets it off. The signal reports both the
    // start and the end of loading, so the handler checks isLoading, and isHeld ties it to the
    // import.
    QObject::connect(&target.state->configManager(), &ConfigurationManager::isLoadingChanged, [&] {
        if (target.state->configManager().isLoading() && target.model->isHeld()) {
            buttonWasDisabled = !advancedButton(target, "importConfiguration")->isEnabled();
            target.model->edit([](Configuration::Settings &s) { s.theme = QStringLiteral("midnight"); });
            editedDuringReload = true;
        }
    });
    advancedButton(target, "importConfiguration")->click();
    ASSERT_TRUE(waitUntil([&] { return !target.model->isHeld(); }));
    // Without this check the test could pass with no edit made at all, as the theme would be
    // "paper" anyway.
    EXPECT_TRUE(editedDuringReload);
    EXPECT_TRUE(buttonWasDisabled);
    EXPECT_EQ(target.state->settings().theme, QStringLiteral("paper"));
    EXPECT_EQ(target.storedSettings().value("theme").toString(), QStringLiteral("paper"));
    EXPECT_TRUE(advancedButton(target, "importConfiguration")->isEnabled());
}

TEST(ConfigurationTransfer, SavesFromTheOldStateBeforeTheReloadReachNoFile)
{
    TempDir files;
    const QString file = files.filePath(QStringLiteral("bramblet-config.json"));
    exportAlphaProfile(file);
    SettingsHarness target;
    const Workspace kept = makeWorkspace(QStringLiteral("Kept"));
    target.state->addWorkspace(kept);
    StateHarness::settle();
    // The direct call returns with the files written and the state not yet reloaded. That keeps
    // the window open in which the saves below are tried.
    importConfigurationFrom(*target.state, file);
    ASSERT_TRUE(target.state->configManager().areWritesHeld());

    // What the state still holds is saved by other parts meanwhile: settings, a workspace, a
    // view order, a deletion. None of it reaches the imported files.
    LogCapture log;
    Configuration::Settings old = target.state->configManager().configuration().settings;
    old.theme = QStringLiteral("midnight");
    // These saves go straight to the configuration manager, past the settings model, so it is the
    // manager's own hold on writes that has to stop them.
    target.state->configManager().updateSettings(old);
    Workspace renamed = kept;
    renamed.name = QStringLiteral("Renamed meanwhile");
    target.state->configManager().updateWorkspace(renamed);
    // "Kept" belongs only to the old state, so the deletion names a workspace that the imported
    // files do not have.
    target.state->configManager().deleteWorkspace(kept);
    StateHarness::settle();
    EXPECT_EQ(target.storedSettings().value("theme").toString(), QStringLiteral("paper"));
    EXPECT_TRUE(log.lines().join(u'\n').contains(
        QStringLiteral("An imported configuration is being loaded, so nothing is saved over it")));

    // Loading the imported files is what ends the hold on writes.
    QCoro::waitFor(target.state->loadInitialState());
    EXPECT_FALSE(target.state->configManager().areWritesHeld());
    EXPECT_EQ(target.state->settings().theme, QStringLiteral("paper"));
    EXPECT_TRUE(workspaceNamesOf(*target.state).contains(QStringLiteral("Alpha")));
    EXPECT_FALSE(workspaceNamesOf(*target.state).contains(QStringLiteral("Renamed meanwhile")));
    // Saving works again once the imported files are loaded.
    target.model->edit([](Configuration::Settings &s) { s.theme = QStringLiteral("sand"); });
    StateHarness::settle();
    EXPECT_EQ(target.storedSettings().value("theme").toString(), QStringLiteral("sand"));
}

TEST(ConfigurationTransfer, ExportWritesTheStoredConfigurationAndReportsAFailure)
{
    SettingsHarness f;
    TransferPorts ports;
    ports.install(f.ports);
    TempDir files;
    ports.files->path = files.filePath(QStringLiteral("out.json"));
    advancedButton(f, "exportConfiguration")->click();
    EXPECT_TRUE(ports.asked.isEmpty());
    // A missing file or invalid JSON gives an empty object here, so both checks below would fail.
    const QJsonObject written = QJsonDocument::fromJson(fileBytes(*ports.files->path)).object();
    EXPECT_TRUE(written.contains("workspaces"));
    EXPECT_TRUE(written.contains("settings"));
    EXPECT_TRUE(f.h.telemetry->events.contains(QStringLiteral("config_exported")));

    // A folder cannot be written as a file.
    ports.files->path = files.path();
    advancedButton(f, "exportConfiguration")->click();
    // Export asks nothing beforehand, so the one entry is the failure message.
    ASSERT_EQ(ports.asked.size(), 1);
    EXPECT_TRUE(ports.asked.first().startsWith(QStringLiteral("Could not write")));
}
