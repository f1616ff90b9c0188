/*
 * Exercises GitSyncManager against real git in temporary folders, so its expectations are read
 * back from actual repositories. A typical test writes profile files, lets a manager prepare,
 * commit or sync the folder, then compares git's log, tracked files and status with what the
 * manager reports about itself. Results of managers built by the fixture's helper arrive through
 * one callback in a shared list, which tests clear before a step whose reports they count. The
 * shared remote must be created before a sync that should reach it, and a folder needs a commit
 * before its branch name can be read. The last two tests need no fixture and check only how errors
 * are worded.
 */
#include "config/GitSyncManager.h"
#include "telemetry/CrashReporter.h"

#include "GitSyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using namespace std::chrono_literals;
using test::git;
using test::ProgramResult;
using test::runProgram;
using test::runTask;
using test::TempDir;

// Keeps captured events in memory so a test can look at the error domain and the underlying exit
// status. Breadcrumbs are dropped because no test reads them.
struct GitCommitCrashRecorder : CrashReportClient {
    QList<CapturedEvent> events;
    void addBreadcrumb(const Breadcrumb &) override {}
    void captureEvent(const CapturedEvent &event) override { events.append(event); }
};

// The arguments of one sync-result callback. The tests expect exactly one side to be set: a date
// after a successful sync, an error text after a failed one.
struct SyncReport {
    std::optional<QDateTime> date;
    std::optional<QString> error;
};

// Two machines' profile folders and the bare repository they share, all in a temporary folder.
class GitSyncManagerTest : public ::testing::Test {
protected:
    // The clock stands still until a test advances it, which is why sync dates can be compared for
    // exact equality. The remote is only a path at this point; nothing exists there until
    // makeBareRemote runs.
    void SetUp() override
    {
        clock = std::make_shared<test::ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(11, 0)));
        remote = temp.filePath(QStringLiteral("remote.git"));
    }

    // The folder is created first because git is run inside it. The branch is named explicitly so
    // that HEAD of the bare repository, which decides what a clone checks out, does not depend on
    // this machine's git configuration.
    void makeBareRemote(const QString &defaultBranch = QStringLiteral("main"))
    {
        QDir().mkpath(remote);
        git(remote, {QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-b"), defaultBranch});
    }

    QString folder(const QString &name)
    {
        const QString path = temp.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Builds a manager on the fixture's clock. The debounce is short because tests wait for it to
    // pass without advancing that clock. The callback captures the fixture, so a manager must not
    // report after its test has ended. With two managers their results land in the same list, with
    // nothing to tell which one sent them.
    std::shared_ptr<GitSyncManager> engine(const QString &path)
    {
        GitSyncManager::Options options;
        options.clock = clock;
        options.commitDebounce = 150ms;
        auto made = GitSyncManager::create(path, options);
        made->setOnSyncResult([this](std::optional<QDateTime> date, std::optional<QString> error) {
            reports.push_back(SyncReport{std::move(date), std::move(error)});
        });
        return made;
    }

    // Creates missing parent folders and replaces earlier contents. The QFile closes when the
    // function returns, so git sees the full contents on its next run. A failed ASSERT leaves only
    // this helper, not the calling test.
    static void write(const QString &folder, const QString &relative, const QByteArray &contents)
    {
        const QString path = QDir(folder).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    // A file that is missing or cannot be opened reads as empty, so a test that cares about the
    // difference has to check existence separately.
    static QByteArray read(const QString &folder, const QString &relative)
    {
        QFile file(QDir(folder).filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Git logs the newest commit first, so first() is the latest subject and size() is the number
    // of commits reachable from HEAD.
    static QStringList subjects(const QString &folder)
    {
        return git(folder, {QStringLiteral("log"), QStringLiteral("--format=%s")}).split(u'\n', Qt::SkipEmptyParts);
    }

    // Git answers "HEAD" when no branch is checked out, as during a rebase, so comparing this with
    // a real branch name also shows that HEAD is attached again. It needs at least one commit,
    // hence the calls to ensureRepository before it.
    static QString currentBranch(const QString &folder)
    {
        return git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")})
            .trimmed();
    }

    // Git keeps the state of an unfinished rebase in one of these two folders, depending on which
    // rebase backend runs, so both are checked.
    static bool rebaseInProgress(const QString &folder)
    {
        return QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git/rebase-merge"))) ||
            QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git/rebase-apply")));
    }

    // A machine that already has the shared history: a clone of the remote.
    QString cloneMachine(const QString &name)
    {
        // The folder is not created beforehand, since git clone makes it. The failure check below
        // is an EXPECT because ASSERT cannot be used in a function that returns a value.
        const QString path = temp.filePath(name);
        const test::ProgramResult cloned =
            test::runProgram(QStringLiteral("git"), {QStringLiteral("clone"), remote, path});
        EXPECT_EQ(cloned.exitCode, 0) << cloned.err.toStdString();
        return path;
    }

    test::TempDir temp;
    QString remote;
    std::shared_ptr<test::ManualClock> clock;
    // Filled in the order the callbacks arrive, by every manager that engine() made in the current
    // test.
    std::vector<SyncReport> reports;
};

// Mixes shared configuration with machine-local files. Only the shared ones and the ignore file
// itself may end up tracked, and the first commit carries no "[n]" number although it counts as 1.
TEST_F(GitSyncManagerTest, NewFolderGetsARepositoryWithTheManagedIgnoreFile)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    write(a, QStringLiteral("state.json"), "{\"local\":true}");
    write(a, QStringLiteral("metrics/today.json"), "{}");
    write(a, QStringLiteral("api-port"), "9847");
    write(a, QStringLiteral("process-groups.json"), "{}");
    write(a, QStringLiteral("workspaces/w/workspace.json"), "{}");
    auto sync = engine(a);

    runTask(sync->ensureRepository());

    EXPECT_TRUE(sync->isInitialized());
    EXPECT_EQ(sync->commitCount(), 1);
    EXPECT_EQ(subjects(a), QStringList{QStringLiteral("Initial configuration")});
    const QString ignore = QString::fromUtf8(read(a, QStringLiteral(".gitignore")));
    EXPECT_EQ(ignore, GitSyncManager::managedGitignore());
    EXPECT_TRUE(ignore.startsWith(QStringLiteral("# Bramblet profile gitignore (v7)\n")));
    // Splitting gives one piece more than there are newlines: 39 lines joined by 38 newlines, with
    // none after the last entry, as the endsWith check confirms.
    EXPECT_EQ(ignore.split(u'\n').size(), 39);
    EXPECT_TRUE(ignore.endsWith(QStringLiteral("\n.DS_Store")));
    const QStringList tracked = git(a, {QStringLiteral("ls-files")}).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(tracked,
              (QStringList{QStringLiteral(".gitignore"), QStringLiteral("settings.json"),
                           QStringLiteral("workspaces/w/workspace.json")}));
}

// The commit made by hand bypasses the first manager, so a second manager can only arrive at 2 by
// counting the history. Two subjects and an empty status show that an up-to-date ignore file
// causes no extra commit.
TEST_F(GitSyncManagerTest, ExistingRepositoryKeepsACurrentIgnoreFile)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    runTask(engine(a)->ensureRepository());
    write(a, QStringLiteral("settings.json"), "{\"x\":1}");
    git(a, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("by hand")});

    auto again = engine(a);
    runTask(again->ensureRepository());

    EXPECT_TRUE(again->isInitialized());
    EXPECT_EQ(again->commitCount(), 2); // read from git
    EXPECT_EQ(subjects(a).size(), 2);
    EXPECT_EQ(git(a, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

TEST_F(GitSyncManagerTest, OlderIgnoreFileIsReplacedAndItsPathsUntracked)
{
    const QString a = folder(QStringLiteral("a"));
    git(a, {QStringLiteral("init"), QStringLiteral("-q")});
    // Machine-local files that an older ignore file let through and that were committed.
    write(a, QStringLiteral(".gitignore"), "# Bramblet profile gitignore (v6)\n");
    write(a, QStringLiteral("settings.json"), "{}");
    write(a, QStringLiteral("state.json"), "{}");
    write(a, QStringLiteral("metrics/m.json"), "{}");
    write(a, QStringLiteral("jobs/run.json"), "{}");
    write(a, QStringLiteral("api-token"), "secret");
    write(a, QStringLiteral("api-port"), "9847");
    write(a, QStringLiteral("process-groups.json"), "{}");
    git(a, {QStringLiteral("add"), QStringLiteral("-A")});
    git(a, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("old layout")});

    auto sync = engine(a);
    // Git goes on tracking a committed file even after an ignore rule covers it, so replacing the
    // v6 file is not enough: the covered paths must also leave the index. That commit is numbered
    // 2 because the history already holds one.
    runTask(sync->ensureRepository());

    EXPECT_EQ(QString::fromUtf8(read(a, QStringLiteral(".gitignore"))), GitSyncManager::managedGitignore());
    EXPECT_EQ(subjects(a).first(), QStringLiteral("[2] Untrack files now covered by gitignore"));
    const QStringList tracked = git(a, {QStringLiteral("ls-files")}).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(tracked, (QStringList{QStringLiteral(".gitignore"), QStringLiteral("settings.json")}));
    // The files themselves stay on this machine.
    for (const char *kept : {"metrics/m.json", "api-port", "process-groups.json", "state.json", "api-token"})
        EXPECT_TRUE(QFileInfo::exists(QDir(a).filePath(QLatin1String(kept)))) << kept;
}

// Three requests arrive within one debounce window and must give a single commit with the last
// message. The count goes from 1 to 2, not to 4.
TEST_F(GitSyncManagerTest, DebouncedCommitTakesTheLastMessageOfABurst)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    auto sync = engine(a);
    runTask(sync->ensureRepository());

    write(a, QStringLiteral("settings.json"), "{\"a\":1}");
    sync->scheduleCommit(QStringLiteral("Update settings"));
    // The flag is raised by scheduleCommit itself, before any git command has finished, which is
    // what makes waiting for it to clear meaningful below.
    EXPECT_TRUE(sync->pendingCommit());
    write(a, QStringLiteral("workspaces/w.json"), "{}");
    sync->scheduleCommit(QStringLiteral("Add workspace"));
    sync->scheduleCommit(QStringLiteral("Rename workspace"));

    ASSERT_TRUE(test::waitUntil([&] { return !sync->pendingCommit(); }, test::kProgramDeadlineMs));
    EXPECT_EQ(subjects(a),
              (QStringList{QStringLiteral("[2] Rename workspace"), QStringLiteral("Initial configuration")}));
    EXPECT_EQ(sync->commitCount(), 2);
    EXPECT_FALSE(sync->lastError().has_value());

    // Nothing changed: the request clears the flag without a commit or a number.
    sync->scheduleCommit(QStringLiteral("No change"));
    ASSERT_TRUE(test::waitUntil([&] { return !sync->pendingCommit(); }, test::kProgramDeadlineMs));
    EXPECT_EQ(subjects(a).size(), 2);
    EXPECT_EQ(sync->commitCount(), 2);
}

// The number is raised before git commit runs and is not taken back on failure. Here the count
// goes from 1 to 2, the hook refuses, and the retry becomes "[3] Second try", so the log has no
// commit numbered 2.
TEST_F(GitSyncManagerTest, FailedCommitKeepsTheRaisedNumberAndThePendingFlag)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    auto sync = engine(a);
    runTask(sync->ensureRepository());
    // Installed only after ensureRepository, because the initial commit has to succeed. Git skips
    // a hook that is not executable, so the permissions set next are essential.
    write(a, QStringLiteral(".git/hooks/pre-commit"), "#!/bin/sh\necho refused by hook >&2\nexit 1\n");
    QFile::setPermissions(QDir(a).filePath(QStringLiteral(".git/hooks/pre-commit")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The crash report names how git ended under the sync's own error.
    auto reports = std::make_shared<GitCommitCrashRecorder>();
    CrashReporter::shared().setClient(reports);
    CrashReporter::shared().setEnabled(true);
    // The crash reporter is shared by the whole process. The guard also runs when an ASSERT leaves
    // the test early, so the recorder never stays connected for later tests.
    const auto reporterOff = qScopeGuard([] {
        CrashReporter::shared().setEnabled(false);
        CrashReporter::shared().setClient(nullptr);
        CrashReporter::shared().resetLimitsForTesting();
    });

    write(a, QStringLiteral("settings.json"), "{\"a\":1}");
    sync->scheduleCommit(QStringLiteral("First try"));
    // The wait is on the error because the pending flag stays set after a failure and would never
    // signal the end.
    ASSERT_TRUE(test::waitUntil([&] { return sync->lastError().has_value(); }, test::kProgramDeadlineMs));
    EXPECT_EQ(*sync->lastError(), QStringLiteral("Git command failed: git commit -m [2] First try\nrefused by hook"));
    ASSERT_EQ(reports->events.size(), 1);
    ASSERT_TRUE(reports->events[0].error);
    EXPECT_EQ(reports->events[0].error->domain, QStringLiteral("GitSyncError"));
    // The hook ends with 1 and git commit passes on a failing status of 1, which is the value
    // expected beneath the sync's own error.
    EXPECT_EQ(reports->events[0].error->underlying, UnderlyingError::fromExitStatus(1));
    EXPECT_TRUE(sync->pendingCommit());
    EXPECT_EQ(sync->commitCount(), 2);

    QFile::remove(QDir(a).filePath(QStringLiteral(".git/hooks/pre-commit")));
    sync->scheduleCommit(QStringLiteral("Second try"));
    ASSERT_TRUE(test::waitUntil([&] { return !sync->pendingCommit(); }, test::kProgramDeadlineMs));
    EXPECT_EQ(subjects(a).first(), QStringLiteral("[3] Second try"));
}

TEST_F(GitSyncManagerTest, LocalOnlySyncCommitsAndReportsTheDate)
{
    // No URL, an empty one and one of blanks only must all mean a sync without a remote. Each
    // round uses a new folder, so the repository is set up from nothing each time.
    for (const std::optional<QString> &url : {std::optional<QString>(), std::optional<QString>(QString()),
                                              std::optional<QString>(QStringLiteral("  \n"))}) {
        test::TempDir dir;
        write(dir.path(), QStringLiteral("settings.json"), "{}");
        auto sync = engine(dir.path()); // the sync prepares the repository itself
        reports.clear();

        runTask(sync->sync(url));

        EXPECT_TRUE(sync->isInitialized());
        EXPECT_FALSE(sync->isSyncing());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].date, clock->now());
        EXPECT_FALSE(reports[0].error.has_value());
        EXPECT_EQ(sync->lastSyncDate(), clock->now());
        EXPECT_EQ(git(dir.path(), {QStringLiteral("remote")}), QString());
    }
}

// Follows one file from each machine to the other. The first machine publishes its history, the
// second clones it and pushes an addition, the first pulls that and pushes its own, and the second
// pulls again.
TEST_F(GitSyncManagerTest, SyncCarriesChangesBothWays)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{\"from\":\"a\"}");
    auto syncA = engine(a);
    runTask(syncA->ensureRepository());
    // Git's default branch name depends on the machine, so the remote is created with whatever
    // name the first repository got. A clone then checks out the branch that is pushed.
    makeBareRemote(currentBranch(a));
    runTask(syncA->sync(remote)); // empty remote: the first push

    const QString b = cloneMachine(QStringLiteral("b"));
    auto syncB = engine(b);
    runTask(syncB->ensureRepository());
    write(b, QStringLiteral("workspaces/b.json"), "{\"from\":\"b\"}");
    runTask(syncB->sync(remote));
    // A sync commits outstanding changes under its own message. The clone already holds one
    // commit, so this one is numbered 2.
    EXPECT_EQ(subjects(b).first(), QStringLiteral("[2] Pending changes"));

    write(a, QStringLiteral("workspaces/a.json"), "{\"from\":\"a\"}");
    // The blanks and the newline around the path must be stripped, or git would look for a
    // different folder.
    runTask(syncA->sync(QStringLiteral("  ") + remote + QStringLiteral("\n")));
    EXPECT_EQ(read(a, QStringLiteral("workspaces/b.json")), QByteArray("{\"from\":\"b\"}"));

    runTask(syncB->sync(remote));
    EXPECT_EQ(read(b, QStringLiteral("workspaces/a.json")), QByteArray("{\"from\":\"a\"}"));
    // Equal commit ids prove that both machines share the same history, which equal file contents
    // alone would not.
    EXPECT_EQ(git(a, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}),
              git(b, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    EXPECT_EQ(git(remote, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}).trimmed(),
              currentBranch(a));
    for (const SyncReport &report : reports) {
        EXPECT_FALSE(report.error.has_value()) << report.error->toStdString();
    }
    EXPECT_FALSE(syncA->lastError().has_value());
}

// Both machines change the same line of settings.json from a common base, so the second one to
// sync cannot rebase cleanly.
TEST_F(GitSyncManagerTest, ConflictingPullIsUndoneAndReported)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{\n  \"theme\": \"base\"\n}\n");
    auto syncA = engine(a);
    runTask(syncA->ensureRepository());
    makeBareRemote(currentBranch(a));
    runTask(syncA->sync(remote));
    const QString b = cloneMachine(QStringLiteral("b"));
    auto syncB = engine(b);
    runTask(syncB->ensureRepository());

    write(a, QStringLiteral("settings.json"), "{\n  \"theme\": \"dark\"\n}\n");
    runTask(syncA->sync(remote));
    const QByteArray mine = "{\n  \"theme\": \"light\"\n}\n";
    write(b, QStringLiteral("settings.json"), mine);
    // Gives the manager an earlier sync date, so the later check shows that a failed sync keeps
    // the old value rather than merely leaving it empty.
    syncB->restoreStatus(clock->now().addDays(-1));
    const std::optional<QDateTime> before = syncB->lastSyncDate();
    // The other machine's successful syncs are in the list as well, so it is emptied before the
    // single failure report is counted.
    reports.clear();

    try {
        runTask(syncB->sync(remote));
        FAIL() << "the sync should fail";
    } catch (const GitSyncError &error) {
        EXPECT_EQ(error.kind(), GitSyncError::Kind::pullConflict);
        EXPECT_EQ(error.conflictingFiles(), QStringList{QStringLiteral("settings.json")});
        // The compared text stops after "origin " because the branch name that follows depends on
        // git's default.
        EXPECT_TRUE(error.description().startsWith(
            QStringLiteral("Git command failed: git pull --rebase --autostash origin ")));
        EXPECT_TRUE(error.description().contains(QStringLiteral("settings.json")));
    }

    EXPECT_FALSE(rebaseInProgress(b));
    EXPECT_EQ(currentBranch(b), currentBranch(a));
    EXPECT_EQ(read(b, QStringLiteral("settings.json")), mine); // this machine's own version, no markers
    // An empty status means the local edit is held in a commit, not left as a modified file, after
    // the pull is undone.
    EXPECT_EQ(git(b, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    EXPECT_FALSE(syncB->isSyncing());
    EXPECT_EQ(syncB->lastSyncDate(), before);
    ASSERT_TRUE(syncB->lastError().has_value());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].date.has_value());
    EXPECT_EQ(reports[0].error, syncB->lastError());

    // Later commits go on normally, and nothing with conflict markers was ever committed.
    write(b, QStringLiteral("workspaces/w.json"), "{}");
    syncB->scheduleCommit(QStringLiteral("Add workspace"));
    ASSERT_TRUE(test::waitUntil([&] { return !syncB->pendingCommit(); }, test::kProgramDeadlineMs));
    // With -G, git log lists only commits whose patch adds or removes a line matching the pattern,
    // so empty output means no conflict marker entered the history. On the remote, --all extends
    // the search to every ref.
    EXPECT_EQ(git(b, {QStringLiteral("log"), QStringLiteral("-p"), QStringLiteral("-G<<<<<<<")}), QString());
    EXPECT_EQ(git(remote,
                  {QStringLiteral("log"), QStringLiteral("--all"), QStringLiteral("-p"), QStringLiteral("-G<<<<<<<")}),
              QString());
}

// Staging a conflicted file tells git that it is resolved, so an automatic commit here would
// record the markers. Both the debounced commit and a local-only sync must refuse and leave HEAD
// where it was.
TEST_F(GitSyncManagerTest, NoCommitWhileAMergeIsInProgress)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "one\n");
    auto sync = engine(a);
    runTask(sync->ensureRepository());
    // Remembered because the default branch name varies, and the test has to return to this branch
    // after committing on the other one.
    const QString base = currentBranch(a);
    git(a, {QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("other")});
    write(a, QStringLiteral("settings.json"), "two\n");
    git(a, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("other side")});
    git(a, {QStringLiteral("checkout"), QStringLiteral("-q"), base});
    write(a, QStringLiteral("settings.json"), "three\n");
    git(a, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("this side")});
    // Left half-done, as a hand-made merge would be.
    test::runProgram(QStringLiteral("git"),
                     {QStringLiteral("-C"), a, QStringLiteral("merge"), QStringLiteral("other")});
    // Confirms that the merge really stopped on a conflict; without that the refusals below would
    // have nothing to react to.
    ASSERT_TRUE(read(a, QStringLiteral("settings.json")).contains("<<<<<<<"));
    const QString head = git(a, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});

    sync->scheduleCommit(QStringLiteral("Save settings"));
    ASSERT_TRUE(test::waitUntil([&] { return sync->lastError().has_value(); }, test::kProgramDeadlineMs));
    EXPECT_EQ(*sync->lastError(), QStringLiteral("Cannot commit while a merge is in progress in the profile folder"));
    EXPECT_THROW(runTask(sync->sync(std::nullopt)), GitSyncError);
    EXPECT_EQ(git(a, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), head);
    // The refused request is not dropped but remains pending.
    EXPECT_TRUE(sync->pendingCommit());
}

// The two histories have no common ancestor: the remote holds only the seed commit and this
// machine its own initial one. The sync must move the local work onto trunk and bring in the seed
// file.
TEST_F(GitSyncManagerTest, FirstConnectionAdoptsTheRemoteDefaultBranch)
{
    // The remote's branch is "trunk"; this machine's fresh repository starts on git's default.
    makeBareRemote(QStringLiteral("trunk"));
    const QString seed = cloneMachine(QStringLiteral("seed"));
    write(seed, QStringLiteral("workspaces/seed.json"), "{}");
    git(seed, {QStringLiteral("add"), QStringLiteral("-A")});
    git(seed, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("seed")});
    git(seed, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("trunk")});

    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    auto sync = engine(a);
    runTask(sync->ensureRepository());
    // If git's default were already trunk, the switch checked below would prove nothing, so the
    // test stops here.
    ASSERT_NE(currentBranch(a), QStringLiteral("trunk"));

    runTask(sync->sync(remote));
    EXPECT_EQ(currentBranch(a), QStringLiteral("trunk"));
    EXPECT_TRUE(QFileInfo::exists(QDir(a).filePath(QStringLiteral("workspaces/seed.json"))));
    // A single branch in the list shows that the machine's original branch was not pushed next to
    // trunk.
    EXPECT_EQ(git(remote, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}).trimmed(),
              QStringLiteral("trunk"));

    // Later syncs stay on it, both ways.
    write(a, QStringLiteral("settings.json"), "{\"a\":1}");
    runTask(sync->sync(remote));
    git(seed, {QStringLiteral("pull"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("trunk")});
    EXPECT_EQ(read(seed, QStringLiteral("settings.json")), QByteArray("{\"a\":1}"));
    EXPECT_EQ(git(remote, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}).trimmed(),
              QStringLiteral("trunk"));
}

// Shows the order of steps: local changes are committed before the remote is contacted, so a
// failing fetch still leaves commit 2 in place. No sync date is recorded.
TEST_F(GitSyncManagerTest, UnreachableRemoteFailsTheSyncAfterItsCommit)
{
    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    auto sync = engine(a);
    runTask(sync->ensureRepository());
    write(a, QStringLiteral("settings.json"), "{\"a\":1}");

    EXPECT_THROW(runTask(sync->sync(temp.filePath(QStringLiteral("missing.git")))), GitSyncError);
    EXPECT_EQ(subjects(a).first(), QStringLiteral("[2] Pending changes"));
    ASSERT_TRUE(sync->lastError().has_value());
    EXPECT_TRUE(sync->lastError()->startsWith(QStringLiteral("Git command failed: git fetch origin\n")));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error, sync->lastError());
    EXPECT_FALSE(sync->lastSyncDate().has_value());
}

// A git that records when two of its runs overlap.
TEST_F(GitSyncManagerTest, GitCommandsRunOneAtATime)
{
    makeBareRemote();
    const QString lock = temp.filePath(QStringLiteral("running"));
    const QString overlaps = temp.filePath(QStringLiteral("overlaps"));
    const QString realGit = GitSyncManager::gitProgramOnPath();
    // The wrapper uses mkdir as a lock, since it succeeds for only one process while the folder is
    // absent. A run that finds the folder there appends its arguments to the overlaps file. The
    // short sleep holds each run open longer, which makes an overlap easier to catch. Git's exit
    // status is saved before rmdir, whose own status would otherwise replace it.
    const QString wrapper =
        temp.write(QStringLiteral("git-wrapper"),
                   QStringLiteral("#!/bin/sh\nif ! mkdir '%1' 2>/dev/null; then echo \"$*\" >> '%2'; fi\n"
                                  "sleep 0.02\n'%3' \"$@\"\nstatus=$?\nrmdir '%1' 2>/dev/null\nexit $status\n")
                       .arg(lock, overlaps, realGit)
                       .toUtf8());
    QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString a = folder(QStringLiteral("a"));
    write(a, QStringLiteral("settings.json"), "{}");
    GitSyncManager::Options options;
    options.clock = clock;
    options.gitProgram = wrapper;
    options.commitDebounce = 10ms;
    // Measured on the manual clock, so this check comes due only when the test advances the clock
    // by the same minute.
    options.safetyNetPeriod = 1min;
    auto sync = GitSyncManager::create(a, options);
    runTask(sync->ensureRepository());

    int finished = 0;
    std::vector<QCoro::Task<void>> running;
    // The lambda captures nothing on purpose: coroutine parameters are copied into its frame,
    // while captures would stay in the lambda object. The copied shared_ptr keeps the manager
    // alive until the sync ends. Exceptions are swallowed so the counter always rises; failures
    // are checked through lastError later.
    auto syncOnce = [](std::shared_ptr<GitSyncManager> engine, QString url, int *finished) -> QCoro::Task<void> {
        try {
            co_await engine->sync(url);
        } catch (...) {}
        ++*finished;
    };
    write(a, QStringLiteral("workspaces/1.json"), "{}");
    // The task starts at the call and runs to its first suspension, so the commit request that
    // follows arrives while this sync is still under way.
    running.push_back(syncOnce(sync, remote, &finished));
    sync->scheduleCommit(QStringLiteral("One"));
    write(a, QStringLiteral("workspaces/2.json"), "{}");
    clock->advance(1min); // the safety net's check joins in
    // The empty URL makes this a local-only sync, competing with the first one, the debounced
    // commit and the safety net.
    running.push_back(syncOnce(sync, QString(), &finished));
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return !sync->pendingCommit(); }, test::kProgramDeadlineMs));

    // The file exists only if two runs overlapped, and the failure message then prints the
    // arguments of the run that came second.
    EXPECT_FALSE(QFileInfo::exists(overlaps)) << read(temp.path(), QStringLiteral("overlaps")).toStdString();
    EXPECT_FALSE(sync->lastError().has_value());
    EXPECT_EQ(git(a, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

TEST(GitSyncErrorTest, ACommitWithoutAGitIdentitySaysHowToSetOne)
{
    // Real git's own refusal: no name and email, and none guessed from the machine.
    TempDir repo;
    git(repo.path(), {QStringLiteral("init"), QStringLiteral("-q")});
    QFile file(repo.filePath(QStringLiteral("settings.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    // Flushes the contents to disk before git add reads the file.
    file.close();
    git(repo.path(), {QStringLiteral("add"), QStringLiteral("settings.json")});
    // Empty name and email override the machine's own settings, and user.useConfigOnly stops git
    // from guessing an identity from the user and host names. The refusal is therefore the same on
    // a configured machine.
    const ProgramResult refused = runProgram(
        QStringLiteral("git"),
        {QStringLiteral("-C"), repo.path(), QStringLiteral("-c"), QStringLiteral("user.useConfigOnly=true"),
         QStringLiteral("-c"), QStringLiteral("user.name="), QStringLiteral("-c"), QStringLiteral("user.email="),
         QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("sync")});
    ASSERT_NE(refused.exitCode, 0);
    const QString output = QString::fromUtf8(refused.out + refused.err);
    ASSERT_TRUE(output.contains(QLatin1String("Please tell me who you are"))) << output.toStdString();

    // The error is built from git's real output, so the test also notices if the phrase used to
    // recognise this case is no longer what git prints.
    const GitSyncError error = GitSyncError::commandFailed(QStringLiteral("git commit -m sync"), output);
    EXPECT_EQ(error.description(),
              QStringLiteral("Git command failed: git commit -m sync\nGit needs your name and email to save changes. "
                             "Set them in a terminal with git config --global user.name \"Your Name\" and git config "
                             "--global user.email you@example.com, then sync again."));
    // The log keeps what git said.
    EXPECT_EQ(error.output(), output);
    EXPECT_TRUE(error.logText().contains(QLatin1String("Please tell me who you are")));
}

// Pins the exact wording for each kind of error. A failed command shows its output on a second
// line, while a pull conflict lists the files joined by commas and leaves out the raw "CONFLICT"
// output.
TEST(GitSyncErrorTest, Descriptions)
{
    EXPECT_EQ(GitSyncError::commandFailed(QStringLiteral("git push -u origin main"), QStringLiteral("rejected"))
                  .description(),
              QStringLiteral("Git command failed: git push -u origin main\nrejected"));
    EXPECT_EQ(GitSyncError::notInitialized().description(), QStringLiteral("Git repository not initialized"));
    EXPECT_EQ(GitSyncError::remoteNotConfigured().description(), QStringLiteral("Remote repository not configured"));
    EXPECT_EQ(GitSyncError::pullConflict(QStringLiteral("git pull"),
                                         {QStringLiteral("a.json"), QStringLiteral("b.json")},
                                         QStringLiteral("CONFLICT"))
                  .description(),
              QStringLiteral("Git command failed: git pull\nConflicting files: a.json, b.json (the pull was undone)\n"
                             "Keep this computer's version or take the other one; the version not kept is saved in "
                             "the profile's backups."));
}

} // namespace
} // namespace bramblet
