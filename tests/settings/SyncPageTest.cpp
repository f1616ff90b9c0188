// The Git Sync page over a real profile repository and a real bare remote: the remote is stored
// when committed, never one git would read as an option, and Sync Now pushes and shows the result.

#include "SettingsTestSupport.h"

#include "config/ConfigurationManager.h"
#include "config/GitSyncManager.h"
#include "settings/SettingsDecisions.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Drives the Git Sync page with clicks and key presses and checks the outcome in three places: the
// state, settings.json and the labels on the page. Remotes are paths inside the harness's own
// folder or made-up ones, so no network is needed. The sync manager appears some time after the
// setting is switched on and a sync runs in the background, so the tests wait for the manager
// first and then for the Sync Now button to be enabled again. The last test needs no window: it
// calls the status text functions with a fixed time.
QWidget *syncPageOf(SettingsHarness &f)
{
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::sync)->click();
    view.show();
    return view.currentPage();
}

// Leaves the text uncommitted; callers press Return themselves so they can check the state before
// and after. The old text is deleted separately because an empty new text sends no keys and would
// otherwise leave the old one standing.
void typeRemote(SettingsTextField *field, const QString &text)
{
    field->lineEdit()->setFocus(Qt::TabFocusReason);
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), text);
}

} // namespace

TEST(SyncPage, TheRemoteIsStoredWhenCommittedAndAnOptionIsRefused)
{
    SettingsHarness f;
    QWidget *page = syncPageOf(f);
    // Switched on before the counter is connected, so this change is not part of the counts below.
    controlOf<SettingsSwitch>(page, QStringLiteral("Version configuration with Git"))->click();
    auto *remote = page->findChild<SettingsTextField *>(QStringLiteral("gitRemote"));
    auto *problem = page->findChild<ThemedLabel *>(QStringLiteral("gitRemoteProblem"));
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(problem, nullptr);
    int published = 0;
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });

    typeRemote(remote, QStringLiteral("/srv/git/profile.git"));
    // The keys typed so far must not be published, or a half-written path would become the remote.
    EXPECT_EQ(published, 0);
    QTest::keyClick(remote->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("gitSync.remoteUrl")).toString(),
              QStringLiteral("/srv/git/profile.git"));

    typeRemote(remote, QStringLiteral("--upload-pack=touch /tmp/owned"));
    QTest::keyClick(remote->lineEdit(), Qt::Key_Return);
    // Still 1: the refused text is reported on the page but never reaches the state, which keeps
    // the path committed before it.
    EXPECT_EQ(published, 1);
    // isVisibleTo() asks whether the label is hidden within the page, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(problem->isVisibleTo(page));
    EXPECT_EQ(problem->text(), QStringLiteral("A remote can't start with \"-\"."));
    EXPECT_EQ(f.state->settings().gitSync.remoteUrl, QStringLiteral("/srv/git/profile.git"));

    // Emptied, the remote is none and Sync Now cannot run.
    typeRemote(remote, QString());
    QTest::keyClick(remote->lineEdit(), Qt::Key_Return);
    // An emptied field is stored as no value, not as an empty string.
    EXPECT_FALSE(f.state->settings().gitSync.remoteUrl.has_value());
    EXPECT_FALSE(problem->isVisibleTo(page));
    EXPECT_FALSE(page->findChild<QPushButton *>(QStringLiteral("syncNow"))->isEnabled());
}

TEST(SyncPage, SyncNowPushesToARealBareRepository)
{
    SettingsHarness f;
    const QString bare = f.h.dir.filePath(QStringLiteral("remote.git"));
    // Asserted, because without the repository the push below would fail for a reason that has
    // nothing to do with the page.
    ASSERT_EQ(runProgram(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("--bare"), bare}).exitCode, 0);
    QWidget *page = syncPageOf(f);
    SettingsRow *syncRow = rowTitled(page, QStringLiteral("Sync"));
    ASSERT_NE(syncRow, nullptr);
    f.model->edit([&](Configuration::Settings &s) {
        s.gitSync.enabled = true;
        s.gitSync.remoteUrl = bare;
    });
    EXPECT_EQ(syncRow->detailLabel()->text(), QStringLiteral("Syncs automatically at midnight and noon."));
    ASSERT_TRUE(waitUntil([&] { return f.state->configManager().gitSyncManager() != nullptr; }));

    auto *syncNow = page->findChild<QPushButton *>(QStringLiteral("syncNow"));
    ASSERT_TRUE(syncNow->isEnabled());
    syncNow->click();
    // Checked straight after the click. The wait below takes an enabled button as the end of the
    // sync, so if the button were disabled any later, that wait could end before the sync had
    // begun.
    EXPECT_FALSE(syncNow->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return syncNow->isEnabled(); }));

    // A new bare repository has no commits and its log prints nothing, so output here means that a
    // commit arrived.
    EXPECT_FALSE(runProgram(QStringLiteral("git"),
                            {QStringLiteral("--git-dir"), bare, QStringLiteral("log"), QStringLiteral("--all"),
                             QStringLiteral("--oneline")})
                     .out.isEmpty());
    EXPECT_TRUE(f.model->settings().gitSync.lastSyncDate.has_value());
    EXPECT_EQ(syncRow->detailLabel()->text(),
              QStringLiteral("Syncs automatically at midnight and noon. Last synced just now."));
    EXPECT_FALSE(page->findChild<ThemedLabel *>(QStringLiteral("gitSyncError"))->isVisibleTo(page));
    f.state->configManager().prepareForTermination();
    // Holding a shared pointer keeps the manager alive while the test waits for a running sync to
    // end, before the harness and its folder go away. It may be null, in which case there is
    // nothing to wait for.
    std::shared_ptr<GitSyncManager> engine = f.state->configManager().gitSyncManager();
    if (engine) {
        waitUntil([&] { return !engine->isSyncing(); });
    }
}

TEST(SyncPage, AFailedSyncShowsItsError)
{
    SettingsHarness f;
    QWidget *page = syncPageOf(f);
    f.model->edit([&](Configuration::Settings &s) {
        s.gitSync.enabled = true;
        // Nothing creates this path, so the sync has no repository to reach and has to fail.
        s.gitSync.remoteUrl = f.h.dir.filePath(QStringLiteral("no-such-remote.git"));
    });
    ASSERT_TRUE(waitUntil([&] { return f.state->configManager().gitSyncManager() != nullptr; }));
    auto *syncNow = page->findChild<QPushButton *>(QStringLiteral("syncNow"));
    syncNow->click();
    ASSERT_TRUE(waitUntil([&] { return syncNow->isEnabled(); }));
    auto *error = page->findChild<ThemedLabel *>(QStringLiteral("gitSyncError"));
    EXPECT_TRUE(error->isVisibleTo(page));
    // Only asks for some text, so the test does not depend on how the error is worded.
    EXPECT_FALSE(error->text().isEmpty());
    f.state->configManager().prepareForTermination();
}

TEST(SyncPageStatus, SaysWhatItKnows)
{
    // A fixed noon in UTC, so "yesterday" and the minute counts do not depend on when the test
    // runs.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    GitSyncSettings sync;
    EXPECT_EQ(gitSyncStatusText(sync, now), QStringLiteral("Add a remote to sync."));
    // Still no remote, but a known last sync now takes the place of the hint to add one.
    sync.lastSyncDate = now.addDays(-1);
    EXPECT_EQ(gitSyncStatusText(sync, now), QStringLiteral("Last synced yesterday."));
    // The optional now holds a value, though an empty one. The text stays the same, so an empty
    // remote counts as none and promises no automatic sync.
    sync.remoteUrl = QString();
    EXPECT_EQ(gitSyncStatusText(sync, now), QStringLiteral("Last synced yesterday."));
    sync.remoteUrl = QStringLiteral("/r.git");
    // 300 seconds are 5 minutes, and with a remote set both sentences appear.
    sync.lastSyncDate = now.addSecs(-300);
    EXPECT_EQ(gitSyncStatusText(sync, now),
              QStringLiteral("Syncs automatically at midnight and noon. Last synced 5 minutes ago."));
    // 3600 seconds give "1 hour" in the singular; three days below give the plural.
    EXPECT_EQ(relativeTimeText(now.addSecs(-3600), now), QStringLiteral("1 hour ago"));
    EXPECT_EQ(relativeTimeText(now.addDays(-3), now), QStringLiteral("3 days ago"));
}
