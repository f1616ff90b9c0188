// The removal flow with real git and real programs running in the worktree: the confirmation
// lists them, they are stopped with those started since (a pid now taken by another program lives
// on; one the user started outside Bramblet is never touched), services stop and start again, a
// refused git removal puts the services back in the worktree, and a process table that cannot be
// read keeps the worktree.

#include "worktrees/WorktreeRemovalFlow.h"
#include "worktrees/WorktreeStore.h"

#include "GitFixture.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <qcoro/qcorotask.h>

#include <memory>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

namespace bramblet::test {
namespace {

// Runs WorktreeRemovalFlow on a real worktree with real sleep processes, while this host stands in
// for the application and records what the flow asks of it. A removal starts with begin(), which
// ends in either presentConfirmation or an alert; the confirmed value then goes to removeWorktree,
// which reports a failure as an alert, or to performWorktreeRemoval, which throws it. The host
// appends its stop, close, forget and start calls to one list, so the tests can check their order.
// The last tests need no git: they build removals by hand and compare the confirmation's wording.
struct RecordingHost : WorktreeRemovalHost {
    FolderUse use;
    QSet<std::int32_t> services;
    QStringList events;
    std::optional<WorktreeRemoval> confirmation;
    QList<std::pair<QString, QString>> alerts;
    // One service counts as running from the start. Its id is handed out by
    // stopServicesRunningFrom and should come back in startServices, which shows in the events as
    // "start 1 services".
    QList<QUuid> running{QUuid::createUuid()};

    FolderUse folderUse(const QString &) const override { return use; }
    QSet<std::int32_t> servicePids() const override { return services; }
    bool isAgentTerminalProcess(std::int32_t) const override { return false; }
    QCoro::Task<QList<QUuid>> stopServicesRunningFrom(QString) override
    {
        events.append("stop services");
        co_return running;
    }
    void closeAgentSessions(const QString &) override { events.append("close agents"); }
    // Logs the number of ids and not the ids themselves, which are random and could not be written
    // into an expected list.
    QCoro::Task<> startServices(QList<QUuid> ids) override
    {
        events.append(QStringLiteral("start %1 services").arg(ids.size()));
        co_return;
    }
    void closeChangesReview(const QString &) override { events.append("close review"); }
    void closeViews(const QString &) override { events.append("close views"); }
    void forgetRunFolders(const QString &) override { events.append("forget run folders"); }
    void presentConfirmation(const WorktreeRemoval &removal) override { confirmation = removal; }
    void presentAlert(const QString &title, const QString &message) override { alerts.append({title, message}); }
};

// The member order matters: flow is built from store and host, so both must be declared before it,
// and they are destroyed after it.
class WorktreeRemovalFlowTest : public GitFixture {
protected:
    WorktreeStore store;
    RecordingHost host;
    WorktreeRemovalFlow flow{store, host};
    QString repo;
    Project shop;
    GitWorktree login;
    std::vector<std::unique_ptr<QProcess>> programs;

    void SetUp() override
    {
        repo = makeRepository();
        shop = project(repo);
        // The worktree is added before tracking starts, so it is already in the list when the
        // store first settles.
        git(repo, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
        store.setEnabled(true);
        store.startTracking({repo});
        ASSERT_TRUE(waitUntil([this] { return store.isSettled(); }));
        // value(0) gives an empty worktree when the list is empty, so the path check below fails
        // cleanly instead of the list being read out of range.
        login = store.worktreesOfProject(shop).value(0);
        ASSERT_EQ(login.path, at("shop-login"));
        flow.graceSeconds = 1;
    }

    // Ends whatever a test left running. Killing a program that has already ended does nothing,
    // and the wait lets each QProcess see its child's end before it is destroyed.
    void TearDown() override
    {
        for (auto &program : programs) {
            program->kill();
            program->waitForFinished(2000);
        }
    }

    // A program this process started (as a terminal of Bramblet would), working in `folder`.
    QProcess *startSleep(const QString &folder)
    {
        auto program = std::make_unique<QProcess>();
        program->setWorkingDirectory(folder);
        program->start("sleep", {"60"});
        // The process id is valid only once the program has started, and the searches by folder
        // need it to be running.
        EXPECT_TRUE(program->waitForStarted());
        // The vector owns the process. Growing it moves only the owning pointers, so the raw
        // pointer returned here stays valid until the fixture goes.
        programs.push_back(std::move(program));
        return programs.back().get();
    }

    // Clears the last confirmation first, or an older one would satisfy the wait at once. If none
    // arrives, the failure is recorded and the caller gets an empty removal.
    WorktreeRemoval confirm()
    {
        host.confirmation.reset();
        flow.begin(login, shop);
        EXPECT_TRUE(waitUntil([this] { return host.confirmation.has_value(); }));
        return host.confirmation.value_or(WorktreeRemoval{});
    }

    // QProcess learns of its child's end while events are handled, so tests that expect an end ask
    // this inside waitUntil.
    static bool isRunning(QProcess *program) { return program->state() == QProcess::Running; }
};

TEST_F(WorktreeRemovalFlowTest, StopsTheConfirmedProgramsAndRestartsTheServicesInTheirOwnFolders)
{
    QProcess *sleeper = startSleep(at("shop-login"));
    const WorktreeRemoval removal = confirm();
    EXPECT_EQ(removal.processNames, QStringList{"sleep"});
    EXPECT_TRUE(removal.confirmationMessage().contains(
        "Bramblet stops the other programs it started that run from that folder: sleep."));

    // The second argument asks for the branch to be deleted too, which the empty branch list below
    // confirms. The other tests pass false.
    QCoro::waitFor(flow.removeWorktree(removal, true));
    EXPECT_TRUE(host.alerts.isEmpty()) << host.alerts.value(0).second.toStdString();
    // Services and agents stop before git removes the folder. The review, the views and the run
    // folders follow only after that, as the refused removal further down shows by lacking them.
    // The services start last, when their run folders have been forgotten.
    EXPECT_EQ(host.events,
              (QStringList{"stop services", "close agents", "close review", "close views", "forget run folders",
                           "start 1 services"}));
    EXPECT_TRUE(waitUntil([&] { return !isRunning(sleeper); }));
    EXPECT_FALSE(QFileInfo::exists(at("shop-login")));
    EXPECT_EQ(git(repo, {"branch", "--list", "login"}), QString());
    // The mark that the folder is being removed must be gone at the end, or later removals of the
    // same path would be refused.
    EXPECT_TRUE(store.removingPaths().isEmpty());
}

TEST_F(WorktreeRemovalFlowTest, AProgramStartedAfterTheConfirmationIsStoppedWithTheOthers)
{
    QProcess *confirmed = startSleep(at("shop-login"));
    const WorktreeRemoval removal = confirm();
    // The confirmed value holds one process and is passed on unchanged, so the second program can
    // only be stopped if the flow searches the folder again.
    EXPECT_EQ(removal.processes.size(), 1);
    // Started between the confirmation and the removal: the folder is going, so it stops as well.
    QProcess *later = startSleep(at("shop-login"));

    QCoro::waitFor(flow.removeWorktree(removal, false));
    EXPECT_TRUE(host.alerts.isEmpty()) << host.alerts.value(0).second.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !isRunning(confirmed) && !isRunning(later); }, kProgramDeadlineMs));
    EXPECT_FALSE(QFileInfo::exists(at("shop-login")));
    EXPECT_TRUE(store.removingPaths().isEmpty());
}

TEST_F(WorktreeRemovalFlowTest, AProgramElsewhereOrAPidNowTakenByAnotherProgramIsNeverSignalled)
{
    QProcess *outside = startSleep(repo);
    QProcess *inside = startSleep(at("shop-login"));
    FolderProcess::Context fresh;
    // An age of 0 accepts no earlier reading of the process table, which might lack the programs
    // started just above.
    fresh.maxAgeSeconds = 0;
    const FolderProcess::Search found = FolderProcess::find(at("shop-login"), {}, fresh);
    ASSERT_FALSE(found.error);
    // Only the program inside the folder is found. The other works in the repository, which lies
    // beside shop-login and not within it.
    ASSERT_EQ(found.processes.size(), 1);
    EXPECT_EQ(found.processes.first().pid, inside->processId());

    // The same pid with another start time is another program.
    FolderProcess reused = found.processes.first();
    // A process is recognised by its pid together with its start time. One tick more is enough for
    // the record to match nothing, so no signal goes out.
    reused.startTicks += 1;
    FolderProcess::terminateBlocking({reused}, at("shop-login"), 0.2);
    EXPECT_TRUE(isRunning(inside));
    // A process left out as a service's is not listed, nor its children.
    EXPECT_TRUE(FolderProcess::find(at("shop-login"), {std::int32_t(inside->processId())}, fresh).processes.isEmpty());
    // The unchanged record does match, and the same call now ends the program. That shows the
    // start time alone protected it before.
    FolderProcess::terminateBlocking(found.processes, at("shop-login"), 0.2);
    EXPECT_TRUE(waitUntil([&] { return !isRunning(inside); }));
    EXPECT_TRUE(isRunning(outside));
}

TEST_F(WorktreeRemovalFlowTest, AProgramTheUserStartedOutsideBrambletIsNotListedAndLivesOn)
{
    // Started detached, so it is not among this program's processes.
    qint64 pid = 0;
    ASSERT_TRUE(QProcess::startDetached("sleep", {"60"}, at("shop-login"), &pid));
    // No QProcess owns a detached program, so TearDown would not end it. The guard does, even if
    // an assertion leaves the test early.
    const auto endOutsider = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

    const WorktreeRemoval removal = confirm();
    EXPECT_TRUE(removal.processes.isEmpty());
    QCoro::waitFor(flow.removeWorktree(removal, false));
    EXPECT_TRUE(host.alerts.isEmpty()) << host.alerts.value(0).second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("shop-login")));
    // Signal 0 is not delivered. It only asks whether the process exists, and a result of 0 means
    // that it is still there.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
}

// A process table that cannot be read.
class UnreadableRemovalTable : public ProcessTable {
public:
    Listeners listeners(std::uint16_t) override { return {}; }
    std::optional<Process> process(std::int32_t) override { return std::nullopt; }
    int sendSignal(std::int32_t, int) override { return EPERM; }
    // A reading with an error text and no rows. The text must reach the user at the end of the
    // message, so that an empty table is not taken to mean that no programs run there.
    Reading readRows() override { return Reading{QStringLiteral("ps failed"), {}}; }
};

TEST_F(WorktreeRemovalFlowTest, AnUnreadableProcessTableKeepsTheWorktree)
{
    // Shares the store and the host with the fixture's flow and differs only in its process table,
    // so a removal confirmed by one can be carried out by the other.
    WorktreeRemovalFlow blind{store, host, FolderProcess::Context{std::make_shared<UnreadableRemovalTable>(), 0, {}}};
    const QString expected =
        QStringLiteral("Bramblet kept login, because it could not tell which programs run from that folder: ps failed");
    blind.begin(login, shop);
    ASSERT_TRUE(waitUntil([this] { return !host.alerts.isEmpty(); }));
    EXPECT_FALSE(host.confirmation.has_value());
    EXPECT_EQ(host.alerts.first(), std::make_pair(QStringLiteral("Could Not Remove Worktree"), expected));

    // Confirmed while the table was readable, then it could not be read: nothing is stopped.
    const WorktreeRemoval removal = confirm();
    const std::optional<QString> failure = QCoro::waitFor(failureOf(blind.performWorktreeRemoval(removal)));
    EXPECT_EQ(failure, expected);
    // Not even "stop services" was logged, so the table is read before anything is stopped or
    // closed. A failure at that point leaves nothing to restore.
    EXPECT_TRUE(host.events.isEmpty()) << host.events.join(", ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(at("shop-login")));
    EXPECT_TRUE(store.removingPaths().isEmpty());
}

TEST_F(WorktreeRemovalFlowTest, WhenGitRefusesTheStoppedServicesStartAgainInTheWorktree)
{
    const WorktreeRemoval removal = confirm();
    ::chmod(QFile::encodeName(at("shop-login")).constData(), 0700);
    // A git that refuses every removal, in front of the real one on PATH.
    const QString realGit = QStandardPaths::findExecutable("git");
    // The arguments are padded with spaces so that "remove" matches only as a whole word.
    // "worktree remove" then fails with code 128, and every other command goes to the real git.
    // That one is called by its full path, since the bare name would find this script again.
    write(at("bin/git"),
          "#!/bin/sh\ncase \" $* \" in *\" remove \"*) echo 'fatal: busy' >&2; exit 128;; esac\n"
          "exec " +
              QFile::encodeName(realGit) + " \"$@\"\n");
    QFile::setPermissions(at("bin/git"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Changed only after the confirmation and put back straight after the removal, so just the
    // removal itself meets the refusing git.
    qputenv("PATH", QFile::encodeName(at("bin")) + ':' + path);
    QCoro::waitFor(flow.removeWorktree(removal, false));
    qputenv("PATH", path);

    ASSERT_EQ(host.alerts.size(), 1);
    // Git's "fatal: busy" is shown without its prefix.
    EXPECT_EQ(host.alerts.first().second, QStringLiteral("busy"));
    // The views and the review stay open because the folder still exists. Since the run folders
    // were not forgotten either, the service starts again in the worktree.
    EXPECT_EQ(host.events, (QStringList{"stop services", "close agents", "start 1 services"}));
    EXPECT_TRUE(QFileInfo::exists(at("shop-login")));
    EXPECT_TRUE(store.removingPaths().isEmpty());
}

TEST_F(WorktreeRemovalFlowTest, ASecondRemovalOfTheSameFolderIsRefusedWhileTheFirstRuns)
{
    const WorktreeRemoval removal = confirm();
    // Marks the path by hand, as a running removal would, so the test needs no second removal in
    // progress. The insertion must succeed, which also shows that the path was not marked before.
    ASSERT_TRUE(store.insertRemovingPath(login.path));
    const std::optional<QString> second = QCoro::waitFor(failureOf(flow.performWorktreeRemoval(removal)));
    EXPECT_EQ(second, QStringLiteral("Bramblet is already removing login."));
    // Nor does a new request gather anything.
    host.confirmation.reset();
    flow.begin(login, shop);
    EXPECT_FALSE(host.confirmation);
    // The test set the mark itself, so no flow will clear it.
    store.removeRemovingPath(login.path);
    EXPECT_TRUE(QFileInfo::exists(at("shop-login")));
}

struct MessageCase {
    const char *name;
    WorktreeRemoval removal;
    QString expected;
};

// Covers the three branch situations: no branch for a detached worktree, a branch whose status is
// unknown, and a branch compared with its base.
WorktreeRemoval removalOf(std::optional<QString> branch, std::optional<WorktreeBranchStatus> status)
{
    WorktreeRemoval removal;
    removal.worktree.path = "/src/shop-login";
    removal.worktree.head = "0123456789abcdef";
    removal.worktree.branch = std::move(branch);
    removal.branchStatus = std::move(status);
    return removal;
}

// Shared by all the expected messages. The sentence appears even when nothing else is lost,
// because the check does not list ignored files.
const QString ignoredFiles =
    "Bramblet also deletes the files git ignores in that folder, such as build output and .env files.";

// Fills every part of the message at once to fix the order of the sentences. The counts mix one
// and several, so both "1 commit" and "the 2 terminals" are covered.
WorktreeRemoval busyRemoval()
{
    WorktreeRemoval removal = removalOf(std::nullopt, std::nullopt);
    removal.check.commitsOnNoBranch = 1;
    removal.check.uncommittedFiles = {"a", "b"};
    removal.check.hasSubmodules = true;
    removal.check.isLocked = true;
    removal.agentCount = 1;
    removal.terminalCount = 2;
    removal.viewNames = {"login"};
    removal.serviceNames = {"web", "api"};
    removal.processNames = {"node"};
    return removal;
}

// Two views bring out the plural wording. The lock reason follows a colon as it was given, without
// a full stop, whereas a lock without a reason ends as a normal sentence.
WorktreeRemoval lockedWithReason()
{
    WorktreeRemoval removal = removalOf(std::nullopt, std::nullopt);
    removal.check.isLocked = true;
    removal.check.lockReason = "on a stick";
    removal.viewNames = {"a", "b"};
    return removal;
}

class WorktreeRemovalMessageTest : public ::testing::TestWithParam<MessageCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, WorktreeRemovalMessageTest,
    ::testing::Values(
        MessageCase{"Merged", removalOf("login", WorktreeBranchStatus{"login", "main", 0}),
                    "Bramblet deletes the folder /src/shop-login. Every commit on login is also on main, so Remove and "
                    "Delete Branch deletes the branch as well, and Remove keeps it. " +
                        ignoredFiles},
        MessageCase{"Ahead", removalOf("login", WorktreeBranchStatus{"login", "main", 2}),
                    "Bramblet deletes the folder /src/shop-login and keeps the branch login, which has 2 commits that "
                    "main doesn't have. " +
                        ignoredFiles},
        MessageCase{"BranchWithoutStatus", removalOf("login", std::nullopt),
                    "Bramblet deletes the folder /src/shop-login and keeps the branch login. " + ignoredFiles},
        MessageCase{"EverythingDetached", busyRemoval(),
                    "Bramblet deletes the folder /src/shop-login. The worktree has 1 commit on no branch, and once "
                    "the folder is gone, git deletes those commits in a later cleanup. Bramblet closes the agent and "
                    "the 2 terminals in that folder first. Bramblet closes the view login, whose folder is in this "
                    "worktree, and every pane in that view. Bramblet stops the other programs it started that run "
                    "from that folder: node. Bramblet moves web and api back to the project folder and restarts "
                    "whichever of those "
                    "services are running. The folder has 2 files with uncommitted changes, and deleting the folder "
                    "loses those changes. A submodule is checked out in this worktree, and Bramblet deletes the "
                    "submodule's checkout and git data with the folder, including any submodule commits that aren't "
                    "pushed. " +
                        ignoredFiles + " Git has this worktree locked."},
        MessageCase{"LockedWithReasonAndTwoViews", lockedWithReason(),
                    "Bramblet deletes the folder /src/shop-login. Bramblet closes the views a and b, whose folders are "
                    "in this worktree, and every pane in those views. " +
                        ignoredFiles + " Git has this worktree locked: on a stick"}),
    caseName);

// The message depends only on the fields of the removal, so these cases use paths that need not
// exist.
TEST_P(WorktreeRemovalMessageTest, SaysWhatTheRemovalTouches)
{
    EXPECT_EQ(GetParam().removal.confirmationMessage(), GetParam().expected);
}

} // namespace
} // namespace bramblet::test
