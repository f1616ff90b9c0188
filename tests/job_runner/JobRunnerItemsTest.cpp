// The runner's item operations on a fixture profile with real git and a fake agent on the login
// PATH: the refusals before an action run starts, an action run that changes a worktree and gives it
// to a diff item, Mark Reviewed and Reject, decisions counted over repeated rounds until automatic
// runs go off, answers to questions, and leftover worktrees refreshed and removed.

#include "job_runner/JobClosingCalls.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobSandbox.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeError.h"

#include "job_runner/JobRunnerTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace bramblet {
namespace {

using test::TempDir;
using test::waitUntil;

// The fake agent: what it does is chosen by a word in the action's prompt.
const char kItemsFakeClaude[] = R"SH(#!/bin/sh
log="$HOME/item-agents/log"
mkdir -p "$log"
printf '%s\n' "$@" > "$log/$BRAMBLET_JOB_RUN_ID.argv"
pwd > "$log/$BRAMBLET_JOB_RUN_ID.cwd"
echo '{"type":"system","subtype":"init","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","mcp_servers":[]}'
case "$*" in
*go=edit*)
    echo "answered" >> README
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Answered","items":[{"title":"After the answer","state":"todo","type":"diff","key":"after-'"$BRAMBLET_JOB_RUN_ID"'"}]}}'
    ;;
*mode=askfirst*)
    echo "half done" >> README
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Asked","items":[{"title":"Which version?","state":"todo","type":"question","key":"askfirst","text":"4 or 5?"},{"title":"Half","state":"todo","type":"diff","key":"half"}]}}'
    ;;
*mode=codeedit*)
    echo '{"name":"shop"}' > package.json
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Build","items":[{"title":"package.json","state":"todo","type":"diff","key":"make-'"$BRAMBLET_JOB_RUN_ID"'"}]}}'
    ;;
*mode=seven*)
    rows=""
    for n in 1 2 3 4 5 6 7; do
        rows="$rows"'{"title":"Row '"$n"'","state":"todo","key":"row-'"$n"'","actions":["Note"]}'
        [ "$n" = 7 ] || rows="$rows,"
    done
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Seven","items":['"$rows"']}}'
    ;;
*mode=edit*)
    echo "changed by the agent" >> README
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Edited","items":[{"title":"Bumped","state":"todo","type":"diff","key":"bump-'"$BRAMBLET_JOB_RUN_ID"'"}]}}'
    ;;
*mode=handoff*)
    # Hands a worker to a server outside this agent's tree, then waits until it runs.
    pwd > "$HOME/item-agents/handoff.tmp" && mv "$HOME/item-agents/handoff.tmp" "$HOME/item-agents/handoff"
    while [ ! -s "$HOME/item-agents/worker.pid" ]; do sleep 0.05; done
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Handed","items":[]}}'
    ;;
*mode=ask*)
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Asked","items":[{"title":"Which version?","state":"todo","type":"question","key":"ask","text":"4 or 5?"}]}}'
    ;;
*)
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Nothing","items":[]}}'
    ;;
esac
)SH";

// The identity and the default branch are given on the command line, so the call doesn't depend on
// the git settings of the machine. A non-zero exit is recorded as a test failure and the output is
// still returned, so commands that are meant to fail go through runProgram instead.
QString itemsGit(const QString &folder, const QStringList &arguments)
{
    QStringList all{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                    QStringLiteral("-c"), QStringLiteral("user.email=test@example.com"),
                    QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"),
                    QStringLiteral("-C"), folder};
    all += arguments;
    const test::ProgramResult result = test::runProgram(QStringLiteral("git"), all);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << result.err.toStdString();
    return QString::fromUtf8(result.out).trimmed();
}

// A file that can't be opened reads as empty. Callers that poll for a file written by another
// process can therefore treat "not there yet" and "nothing in it yet" alike.
QByteArray itemsRead(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QCoro's blocking wait loses an exception thrown inside the task: it is carried out here and
// thrown again on the caller's side.
template<typename T>
struct ItemsOutcome {
    // One of the two members is set once the task has ended: the value on a normal return, the
    // exception on a throw. itemsAwait checks the exception first and may then dereference the
    // value.
    std::optional<T> value;
    std::exception_ptr exception;
};

template<typename T>
QCoro::Task<ItemsOutcome<T>> itemsCatching(QCoro::Task<T> task)
{
    ItemsOutcome<T> outcome;
    try {
        // The await has to stand inside the try block, because an exception of the inner task
        // comes out at this point.
        outcome.value = co_await std::move(task);
    } catch (...) {
        // The exception is kept as a pointer, so its type survives the way through waitFor and the
        // tests can catch AnswerError or ItemChangeError as thrown.
        outcome.exception = std::current_exception();
    }
    co_return outcome;
}

template<typename T>
T itemsAwait(QCoro::Task<T> task)
{
    // waitFor blocks here while the event loop goes on, so the runner's own timers and processes
    // make progress during the wait.
    ItemsOutcome<T> outcome = QCoro::waitFor(itemsCatching(std::move(task)));
    if (outcome.exception) {
        std::rethrow_exception(outcome.exception);
    }
    return *outcome.value;
}

// A task without a value can't fill std::optional<T>, so it is wrapped into one that returns true.
// An exception passes through the await unchanged.
QCoro::Task<bool> itemsVoidTask(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

void itemsAwait(QCoro::Task<> task)
{
    // The wrapped task is a Task<bool>, so this call picks the template above and doesn't call
    // itself again.
    itemsAwait(itemsVoidTask(std::move(task)));
}

void itemsAwaitFuture(QFuture<void> future)
{
    // The future is passed by value and the lambda captures nothing, so the coroutine owns all
    // that it uses while it is suspended.
    auto wait = [](QFuture<void> f) -> QCoro::Task<> {
        // With a finished future there is nothing left to wait for, and the coroutine returns
        // without suspending.
        if (!f.isFinished()) {
            co_await f;
        }
    };
    QCoro::waitFor(wait(std::move(future)));
}

// The fixture builds a home folder with the fake agent, a git repository as the project, and a
// runner whose callbacks read the members below. Tests change m_job, m_hasProject or m_confirmed
// to steer what the runner sees, even while a run is going on.
class JobRunnerItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The known worktrees are kept in static state that outlives a fixture, so each test has
        // to clear what the one before it registered.
        JobWorktree::resetKnownWorktrees();
        const QString home = test::testHome();
        // The log folder goes too. Several tests read a run's argv file as proof that the agent
        // ran, and one reads its absence as proof that it didn't.
        QDir(home + QStringLiteral("/item-agents")).removeRecursively();
        QDir().mkpath(home + QStringLiteral("/item-agents/bin"));
        const QString fake = home + QStringLiteral("/item-agents/bin/claude");
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kItemsFakeClaude);
        file.close();
        // The file has to be executable, or the shell would pass over it when it looks for claude
        // on the PATH.
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile profile(home + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // A login shell reads this file. Putting the folder first makes the fake win over a claude
        // installed on the machine.
        profile.write("export PATH=\"$HOME/item-agents/bin:$PATH\"\n");
        profile.close();

        // The project: a real repository.
        m_repo = QFileInfo(m_profile.path()).canonicalFilePath() + QStringLiteral("/projects/shop");
        // m_repo starts from the canonical path of the temporary folder. Tests compare paths with
        // what git and pwd print, and a symbolic link in the temporary path would make equal
        // folders look different.
        QDir().mkpath(m_repo);
        itemsGit(m_repo, {QStringLiteral("init"), QStringLiteral("-q")});
        // itemsGit passes an identity of its own, but git started by other code in this repository
        // doesn't get it. Storing one in the repository's configuration lets those commits work as
        // well.
        itemsGit(m_repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        itemsGit(m_repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.com")});
        QFile readme(m_repo + QStringLiteral("/README"));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("hello\n");
        readme.close();
        itemsGit(m_repo, {QStringLiteral("add"), QStringLiteral("-A")});
        // A worktree is branched from an existing commit, so the repository needs one before the
        // first run can start.
        itemsGit(m_repo,
                 {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});

        // The job is filled in after this call. That works because the callbacks capture the
        // fixture and read m_job when they are called, not when they are set.
        makeRunner();

        m_job.id = QUuid::createUuid();
        m_job.name = QStringLiteral("Deps");
        m_job.harness = AgentType(QStringLiteral("claude"));
        m_job.prompt = QStringLiteral("Look.");
        // Fix is the action with a worktree. The word after mode= in its prompt chooses what the
        // fake agent does, here a changed README and one diff row.
        JobAction fix;
        fix.id = QUuid::createUuid();
        fix.name = QStringLiteral("Fix");
        fix.prompt = QStringLiteral("Fix it. mode=edit");
        fix.usesWorktree = true;
        // The copy takes over every field of Fix, so the worktree has to be switched off again
        // below. The new id matters too: the runner keeps its counters by action id.
        JobAction ask = fix;
        ask.id = QUuid::createUuid();
        ask.name = QStringLiteral("Ask");
        ask.prompt = QStringLiteral("Ask first. mode=ask");
        ask.usesWorktree = false;
        JobAction plain = ask;
        plain.id = QUuid::createUuid();
        plain.name = QStringLiteral("Note");
        plain.prompt = QStringLiteral("Just look.");
        // Note is the single action that starts by itself. Its prompt has no mode word, so the
        // fake agent answers with an empty list of items.
        plain.runsAutomatically = true;
        JobAction call;
        call.id = QUuid::createUuid();
        call.name = QStringLiteral("Send");
        // Send isn't an agent's run but a closing call, so startActionRun refuses it.
        call.kind = JobActionKind::call;
        m_job.actions = {fix, ask, plain, call};
    }

    // The runner is stopped and destroyed here, before the members go. m_log and m_jobUpdates are
    // declared after m_runner and would otherwise be destroyed first, while its callbacks still
    // refer to them. The check covers a SetUp that ended before the runner was made.
    void TearDown() override
    {
        if (m_runner) {
            m_runner->stopAllRuns();
        }
        m_runner.reset();
    }

    // A runner over the fixture's profile, as the program makes it at each start.
    void makeRunner()
    {
        JobRunner::Options options;
        // The folder belongs to the fixture and not to the runner, so a second runner made by this
        // method finds what the first one saved.
        options.jobsFolder = m_profile.filePath(QStringLiteral("jobs"));
        options.harnesses = &m_harnesses.registry();
        // No PATH is given here. The agent is found through the login shell, which gets its PATH
        // from the profile written in SetUp.
        options.environment = JobEnvironment{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                                             {QStringLiteral("USER"), QStringLiteral("tester")},
                                             {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        options.interruptGraceSeconds = 1;
        options.stopGraceSeconds = 2;
        m_runner = std::make_unique<JobRunner>(options);
        // The first argument turns worktrees on; the order test passes false to meet the refusal.
        // The patterns decide which changed files count as code that runs.
        m_runner->configure(true, JobRunner::builtInCodeFilePatterns(), 50);
        // The start checks get a fixed answer, so runs with a worktree can start on machines
        // without a sandbox too. Whether the tests of an item can really run is asked of
        // JobWorktree in the flow test.
        m_runner->sandboxIsAvailable = [] { return true; };
        // No real conversation exists behind the fake agent's session ids, so the runner is told
        // that each can be continued. Answers to questions depend on it.
        m_runner->isConversationAvailable = [](const QString &, const QString &) { return true; };
        JobRunner::Application app;
        // The job is returned as a copy of its present state, so a change a test makes to m_job is
        // seen at the next lookup.
        app.jobWithId = [this](const QUuid &id) -> std::optional<Job> {
            if (m_job.id == id) {
                return m_job;
            }
            return std::nullopt;
        };
        app.allJobs = [this] { return QList<Job>{m_job}; };
        app.jobFolder = [this](const Job &) -> std::optional<QString> {
            return m_hasProject ? std::optional(m_repo) : std::nullopt;
        };
        // The approval is worked out at each call. A test can thus let a run start and withdraw
        // the confirmation while the agent works.
        app.approvalStatus = [this](const Job &) {
            return m_confirmed ? JobApprovalStatus::approved() : JobApprovalStatus::notApproved();
        };
        app.updateJob = [this](const Job &job, JobActor actor, const QString &detail) {
            // The whole job is replaced, as the program would save it. References into
            // m_job.actions taken earlier shouldn't be used after the runner has updated the job.
            m_job = job;
            // The actor and the detail are kept, so a test can count the updates and check the
            // reason given with them.
            m_jobUpdates.append({actor, detail});
        };
        app.apiTokenPath = [this] { return m_profile.filePath(QStringLiteral("api-token")); };
        m_runner->setApplication(app);
        JobRunner::ItemApplication items;
        items.jobsArePaused = [] { return false; };
        items.appendJobLog = [this](const JobLogEntry &entry) { m_log.append(entry); };
        m_runner->setItemApplication(items);
    }

    // The optional is dereferenced unchecked, so the name has to be one from SetUp. The result is
    // a copy: edits to it don't reach the job.
    JobAction action(const QString &name) const { return *m_job.actionNamed(name); }

    // The returned value is a snapshot. The runner changes its own copy as runs go on, which tests
    // read through itemNow.
    JobItem storedItem(const QString &key, JobItemStatus status = JobItemStatus::new_)
    {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = m_job.id;
        item.key = key;
        item.title = key;
        item.status = status;
        // Send is left out: the item offers the three actions that an agent can run.
        item.actions = {QStringLiteral("Fix"), QStringLiteral("Ask"), QStringLiteral("Note")};
        item.createdAt = QDateTime::currentDateTimeUtc();
        item.updatedAt = item.createdAt;
        m_runner->storeItem(item);
        return item;
    }

    JobActionInput inputOf(const JobItem &item) const
    {
        JobActionInput input;
        input.key = item.key;
        input.title = item.title;
        return input;
    }

    // The item of the job whose type and creating run match, once it holds a worktree.
    std::optional<JobItem> itemWithWorktree(JobItemType type, const QUuid &runId) const
    {
        for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
            // A null runId accepts an item of any run. An item without a worktree is passed over
            // even if the rest fits, since the worktree may be attached later than the item is
            // filed.
            if (candidate.type == type && (runId.isNull() || candidate.createdByRunId == runId) && candidate.worktree) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    // A missing item or run gives a default value, so a check on it fails with a message instead
    // of reading an empty optional.
    JobItem itemNow(const JobItem &item) const { return m_runner->itemWithId(m_job.id, item.id).value_or(JobItem()); }
    JobRun runNow(const QUuid &id) const { return m_runner->runWithId(id).value_or(JobRun()); }

    // Both conditions are needed: the state is written and the run leaves the active ones. What
    // follows a worktree run, such as the commit and the handing over to an item, can still be
    // going on, so tests wait for that separately.
    bool waitEnded(const QUuid &runId) const
    {
        return waitUntil([&] { return hasEnded(runNow(runId).state) && !m_runner->activeRuns().contains(runId); },
                         60000);
    }

    // The outcome is turned into text so a whole series of starts can be compared in one line
    // each. The prefix tells the general refusals of a job's start from those of the action, which
    // shows how far the checks got.
    QString actionStartRefusal(const std::function<void()> &start) const
    {
        try {
            start();
        } catch (const JobRunner::ActionStartError &error) {
            return error.description();
        } catch (const JobStartRefusal &error) {
            return QStringLiteral("refusal: ") + error.description();
        }
        return QStringLiteral("started");
    }

    TempDir m_profile;
    test::TestHarnesses m_harnesses;
    QString m_repo;
    // With false, jobFolder finds no project; with false in the next member, the job counts as not
    // approved. Both are read at each call.
    bool m_hasProject = true;
    bool m_confirmed = true;
    Job m_job;
    std::unique_ptr<JobRunner> m_runner;
    QList<JobLogEntry> m_log;
    QList<std::pair<JobActor, QString>> m_jobUpdates;
};

// Each call below would fail more than one check or sits just behind the one before it, so the
// sentence that comes back shows which check goes first. None of the refused starts may leave a
// run behind.
TEST_F(JobRunnerItems, StartChecksComeInTheirOrderAndWriteNothing)
{
    const JobItem item = storedItem(QStringLiteral("lodash"));
    // The item handed over is the one from the start of the test unless another is given, so it
    // goes on saying "new" while the runner's copy moves through other states.
    const auto start = [&](const JobAction &act, const std::optional<QString> &note = std::nullopt,
                           std::optional<JobItem> on = std::nullopt) {
        return actionStartRefusal([&] {
            m_runner->startActionRun(act, m_job, on.value_or(item), inputOf(item), note, false, JobRunTrigger::item);
        });
    };
    // The note of 9000 characters is too long as well, but the kind of the action is looked at
    // first.
    EXPECT_EQ(start(action(QStringLiteral("Send")), QString(9000, u'x')),
              QStringLiteral("Send is a closing call; the user approves it in Bramblet."));
    // The limit counts bytes in UTF-8. The euro sign takes three, so 2731 of them make 8193 bytes,
    // one more than 8 KB, although there are far fewer than 8192 characters.
    EXPECT_EQ(start(action(QStringLiteral("Ask")), QString(2731, QChar(0x20AC))),
              QStringLiteral("The note is longer than 8 KB"));

    // The runner's copy decides: a stale value handed in as new.
    JobItem running = itemNow(item);
    running.status = JobItemStatus::running;
    m_runner->storeItem(running);
    EXPECT_EQ(start(action(QStringLiteral("Ask"))), QStringLiteral("An action is already running on this item"));
    running.status = JobItemStatus::dismissed;
    m_runner->storeItem(running);
    EXPECT_EQ(start(action(QStringLiteral("Ask"))), QStringLiteral("The item is dismissed, so no action runs on it"));
    running.status = JobItemStatus::waiting;
    // A waiting item may run actions, so the status no longer stands in the way. The unreviewed
    // file that runs code is what stops it now.
    running.codeFilesChanged = {QStringLiteral("package.json")};
    m_runner->storeItem(running);
    EXPECT_EQ(start(action(QStringLiteral("Ask"))),
              QStringLiteral("This worktree changes files that run code. Review them first."));
    // Clearing the files lets the later starts get past this check. The item stays waiting, which
    // the last line of the test expects to find unchanged.
    running.codeFilesChanged.clear();
    m_runner->storeItem(running);

    // The settings come before the sandbox: worktrees are switched off first, then on again with
    // the sandbox missing, and each gives its own sentence.
    m_runner->configure(false, JobRunner::builtInCodeFilePatterns(), 50);
    EXPECT_EQ(start(action(QStringLiteral("Fix"))),
              QStringLiteral("Run in a Worktree needs Worktrees on in Settings → Experimental"));
    m_runner->configure(true, JobRunner::builtInCodeFilePatterns(), 50);
    m_runner->sandboxIsAvailable = [] { return false; };
    EXPECT_TRUE(start(action(QStringLiteral("Fix"))).startsWith(QStringLiteral("Bramblet can't fence the agent")));
    m_runner->sandboxIsAvailable = [] { return true; };
    // Just the copy handed to the start names the other harness; m_job stays a Claude job for the
    // checks that follow.
    Job codex = m_job;
    codex.harness = AgentType(QStringLiteral("codex"));
    EXPECT_EQ(actionStartRefusal([&] {
                  m_runner->startActionRun(action(QStringLiteral("Fix")), codex, item, inputOf(item), std::nullopt,
                                           false, JobRunTrigger::item);
              }),
              QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop the "
                             "agent's commands from reading files outside the worktree"));

    // Ten worktrees waiting: open items' and active runs' together, one path counted once.
    for (int i = 0; i < 10; ++i) {
        JobItem holder = storedItem(QStringLiteral("held-%1").arg(i), JobItemStatus::waiting);
        JobItemWorktree worktree;
        // The last two of the ten items share a path: i = 8 and i = 9 both give /worktrees/8. Ten
        // holders therefore stand for nine worktrees.
        worktree.path = QStringLiteral("/worktrees/%1").arg(i == 9 ? 8 : i);
        holder.worktree = worktree;
        m_runner->storeItem(holder);
    }
    EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 9);
    m_confirmed = false;
    // Nine worktrees are below the limit, so the start gets as far as the approval and is refused
    // there. That places the approval after the check of the worktrees.
    EXPECT_TRUE(start(action(QStringLiteral("Fix"))).startsWith(QStringLiteral("refusal: ")));
    JobItem tenth = storedItem(QStringLiteral("held-10"), JobItemStatus::new_);
    tenth.worktree = JobItemWorktree{};
    tenth.worktree->path = QStringLiteral("/worktrees/10");
    // The eleventh holder brings a tenth distinct path. Its status is new and not waiting, and it
    // counts all the same, since the item is open.
    m_runner->storeItem(tenth);
    EXPECT_EQ(start(action(QStringLiteral("Fix"))), QStringLiteral("10 worktrees of this job wait for review"));
    // An action without a worktree needs none of it.
    EXPECT_TRUE(start(action(QStringLiteral("Ask"))).startsWith(QStringLiteral("refusal: ")));

    EXPECT_TRUE(m_runner->runsForJob(m_job.id).isEmpty());
    // The item has the status stored last by the test itself; no refused start has set it to
    // running.
    EXPECT_EQ(itemNow(item).status, JobItemStatus::waiting);
}

// A missing project folder isn't thrown as a refusal. The start returns a run that has already
// failed, so the user finds the reason in the job's history.
TEST_F(JobRunnerItems, AJobWithoutItsProjectGivesAFailedRunAndSettlesTheItem)
{
    const JobItem item = storedItem(QStringLiteral("gone"));
    m_hasProject = false;
    const JobRun run = m_runner->startActionRun(action(QStringLiteral("Ask")), m_job, item, inputOf(item), std::nullopt,
                                                false, JobRunTrigger::item);
    EXPECT_EQ(run.state, JobRunState::failed);
    EXPECT_EQ(run.errorMessage, QStringLiteral("The folder of the action Ask isn't in any workspace anymore"));
    EXPECT_FALSE(m_runner->activeRuns().contains(run.id));
    // The item must not stay on running, since no agent will ever end this run, and a running item
    // takes no further action.
    EXPECT_NE(itemNow(item).status, JobItemStatus::running);
    // The failed run is listed on the item as well, so the attempt can be found from there.
    EXPECT_EQ(itemNow(item).actionRunIds, QList<QUuid>{run.id});
}

// The first round ends with Mark Reviewed, which keeps the worktree, and the second with Reject,
// which removes it. Running both on one runner shows that the first round leaves nothing that
// disturbs the second.
TEST_F(JobRunnerItems, AWorktreeRunGivesItsChangesToTheDiffItemThenMarkReviewedAndReject)
{
    for (int round = 0; round < 2; ++round) {
        const JobItem item = storedItem(QStringLiteral("lodash-%1").arg(round));
        const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                        QStringLiteral("be careful"), false, JobRunTrigger::item);
        // The worktree's path and branch are settled when the start returns, although the worktree
        // itself is still being made.
        ASSERT_TRUE(started.worktree);
        // The branch name is made of the job's name in lower case and the item's key, followed by
        // a part of its own. For the first round it starts with job/deps/lodash-0-.
        EXPECT_TRUE(started.worktree->branch.startsWith(QStringLiteral("job/deps/lodash-%1-").arg(round)));
        EXPECT_EQ(itemNow(item).status, JobItemStatus::running);
        // The end of the agent isn't the end of the work on the worktree. The wait below looks for
        // headCommit, which is there once the agent's changes have been committed.
        ASSERT_TRUE(waitEnded(started.id)) << "round " << round;
        ASSERT_TRUE(
            waitUntil([&] { return runNow(started.id).worktree && runNow(started.id).worktree->headCommit; }, 60000))
            << enumText(runNow(started.id).state).toStdString() << ": "
            << runNow(started.id).errorMessage.value_or(QString()).toStdString() << " / "
            << (runNow(started.id).worktree ? runNow(started.id).worktree->problem.value_or(QString()).toStdString()
                                            : std::string("no worktree"));
        const JobRun ended = runNow(started.id);
        EXPECT_EQ(ended.state, JobRunState::finished) << ended.errorMessage.value_or(QString()).toStdString();
        ASSERT_TRUE(ended.worktree);
        // The fake agent appended one line to README, so exactly one file is recorded. Fix has no
        // test command here, which is why the tests count as not run.
        EXPECT_EQ(ended.worktree->files.size(), 1);
        EXPECT_EQ(ended.worktree->tests, JobWorktreeTests::notRun);

        // The diff row's item holds the worktree.
        JobItem diff;
        ASSERT_TRUE(waitUntil([&] {
            for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
                if (candidate.type == JobItemType::diff && candidate.createdByRunId == started.id &&
                    candidate.worktree) {
                    diff = candidate;
                    return true;
                }
            }
            return false;
        }));
        // The run and the item each keep a record of the worktree, and both have to name the same
        // folder.
        EXPECT_EQ(diff.worktree->path, ended.worktree->path);
        EXPECT_TRUE(QFileInfo(diff.worktree->path + QStringLiteral("/README")).exists());

        if (round == 0) {
            // The user's own commit in the worktree: not what was reviewed.
            itemsGit(diff.worktree->path,
                     {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                      QStringLiteral("-m"), QStringLiteral("mine")});
            // The empty commit changes no file, but HEAD has moved from the commit that the run
            // recorded. That alone is enough to refuse, because the branch now holds something the
            // user didn't see in the review.
            try {
                itemsAwait(m_runner->markWorktreeReviewed(m_job.id, diff.id, QDateTime::currentDateTimeUtc()));
                ADD_FAILURE() << "a moved head was marked reviewed";
            } catch (const JobRunner::ItemChangeError &error) {
                EXPECT_EQ(error.kind(), JobRunner::ItemChangeError::Kind::changedSinceRun);
            }
            itemsGit(
                diff.worktree->path,
                {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("HEAD~1")});
            const std::optional<QString> branch =
                itemsAwait(m_runner->markWorktreeReviewed(m_job.id, diff.id, QDateTime::currentDateTimeUtc()));
            // After the reset HEAD is the recorded commit again, so the same call goes through. It
            // returns the branch, which the user needs in order to merge the work.
            EXPECT_EQ(branch, diff.worktree->branch);
            EXPECT_EQ(itemNow(diff).status, JobItemStatus::done);
            // Mark Reviewed closes the item and leaves the folder in place.
            EXPECT_TRUE(QFileInfo(diff.worktree->path).isDir());
        } else {
            const std::optional<QString> note = itemsAwait(m_runner->rejectWorktreeItem(
                m_job.id, diff.id, true, QStringLiteral("  wrong\nversion "), QDateTime::currentDateTimeUtc()));
            // The returned note tells what couldn't be removed. No note means that the worktree
            // went as asked.
            EXPECT_EQ(note, std::nullopt);
            EXPECT_EQ(itemNow(diff).status, JobItemStatus::dismissed);
            // The reason goes through the same tidying as other reasons: trimmed at the ends, with
            // the line break turned into a space.
            EXPECT_EQ(itemNow(diff).reason, QStringLiteral("wrong version"));
            EXPECT_FALSE(QFileInfo::exists(diff.worktree->path));
            // The branch lies under job/ and goes along with the rejected worktree. The empty
            // output of git means that no such branch is listed any more.
            EXPECT_TRUE(itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), diff.worktree->branch})
                            .isEmpty());
        }
    }
}

TEST_F(JobRunnerItems, RejectAfterTheUserMovedTheWorktreeDismissesWithANote)
{
    const JobItem item = storedItem(QStringLiteral("moved"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(started.id));
    JobItem diff;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
                if (candidate.type == JobItemType::diff && candidate.worktree) {
                    diff = candidate;
                    return true;
                }
            }
            return false;
        },
        60000));
    const QString moved = diff.worktree->path + QStringLiteral("-moved");
    // The move goes through git, so git lists the worktree at its new place while the item still
    // has the old path.
    itemsGit(m_repo, {QStringLiteral("worktree"), QStringLiteral("move"), diff.worktree->path, moved});
    const std::optional<QString> note = itemsAwait(
        m_runner->rejectWorktreeItem(m_job.id, diff.id, true, std::nullopt, QDateTime::currentDateTimeUtc()));
    // The rejection itself is still carried out: the item is dismissed and the sentence says why
    // its worktree was left alone. The same text is stored on the item, where it can be read
    // later.
    EXPECT_EQ(note, QStringLiteral("The worktree isn't where this item left it"));
    EXPECT_EQ(itemNow(diff).status, JobItemStatus::dismissed);
    EXPECT_EQ(itemNow(diff).note, note);
    // The folder at the new place survives, because it is no longer where the item's record says
    // it is.
    EXPECT_TRUE(QFileInfo(moved).isDir());
}

TEST_F(JobRunnerItems, DecisionsCountUntilTheThirdRejectionInARowTurnsAutomaticRunsOff)
{
    // The run is saved by hand to stand for one that the Note action made. Decisions reach the
    // action's record through it: the item names the run that created it, and the run names the
    // action.
    JobRun filer;
    filer.id = QUuid::createUuid();
    filer.jobId = m_job.id;
    filer.state = JobRunState::finished;
    filer.actionId = action(QStringLiteral("Note")).id;
    filer.startedAt = QDateTime::currentDateTimeUtc();
    m_runner->saveRun(filer);
    // Each item made here is a waiting draft filed by an action's run. These links are what make a
    // decision on it count for the action.
    const auto filed = [&](const QString &key) {
        JobItem item = storedItem(key, JobItemStatus::waiting);
        item.type = JobItemType::draft;
        item.text = QStringLiteral("agent text");
        item.filedByActionRun = true;
        item.createdByRunId = filer.id;
        m_runner->storeItem(item);
        return item;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Approve: the edit equal to the agent's text is no edit.
    JobItem first = filed(QStringLiteral("a"));
    // An edited text that equals the agent's is stored as no edit, so the approval later isn't
    // counted as an edited one.
    m_runner->setEditedText(QStringLiteral("agent text"), m_job.id, first.id);
    EXPECT_EQ(itemNow(first).editedText, std::nullopt);
    m_runner->setEditedText(QStringLiteral("mine"), m_job.id, first.id);
    // approveItem returns the text that was approved, which is the user's edit where there is one.
    // Further down an item without an edit gives the agent's text.
    EXPECT_EQ(m_runner->approveItem(m_job.id, first.id, now), QStringLiteral("mine"));
    EXPECT_EQ(itemNow(first).decision->kind, JobItemDecision::Kind::approvedEdited);
    EXPECT_EQ(m_runner->store().state(m_job.id).actionRecord(filer.actionId.value()).approvedEdited, 1);

    // Rejections over rounds; an approval in between resets the count.
    const auto reject = [&](const QString &key) {
        JobItem item = filed(key);
        item.status = JobItemStatus::dismissed;
        // The decision is a plain dismissal, and the action's record still counts it as a
        // rejection. The total of five below comes from these calls.
        item.decision = JobItemDecision{JobItemDecision::Kind::dismissed, now};
        m_runner->storeItem(item);
        m_runner->recordDecisionForAction(item);
    };
    // The count in a row goes 1, 2, then back to 0 with the approval, then 1, 2, and the third
    // rejection after it switches the automatic runs off. Without the approval, r3 would already
    // have done so.
    reject(QStringLiteral("r1"));
    reject(QStringLiteral("r2"));
    EXPECT_EQ(m_runner->approveItem(m_job.id, filed(QStringLiteral("ok")).id, now), QStringLiteral("agent text"));
    reject(QStringLiteral("r3"));
    reject(QStringLiteral("r4"));
    // Four rejections in total aren't enough, since just two of them follow each other without an
    // approval in between.
    EXPECT_TRUE(m_job.actionNamed(QStringLiteral("Note"))->runsAutomatically);
    reject(QStringLiteral("r5"));
    EXPECT_FALSE(m_job.actionNamed(QStringLiteral("Note"))->runsAutomatically);
    const JobActionRecord record = m_runner->store().state(m_job.id).actionRecord(filer.actionId.value());
    EXPECT_EQ(record.rejected, 5);
    // The total stays at 5, but the row starts again at 0 when the runs go off. If the user turns
    // them on again, it takes three new rejections and not one.
    EXPECT_EQ(record.rejectionsInARow, 0);

    // Reopen, seen twice, snooze.
    const JobItem reopened = *m_runner->reopenItem(m_job.id, first.id, now);
    EXPECT_EQ(reopened.status, JobItemStatus::waiting);
    // Reopening takes the decision away along with the closed status, so the item can be decided
    // afresh.
    EXPECT_EQ(reopened.decision, std::nullopt);
    try {
        m_runner->reopenItem(m_job.id, first.id, now);
        ADD_FAILURE() << "an open item was reopened";
    } catch (const JobItemReopenRefusal &refusal) {
        EXPECT_EQ(refusal.description(), QStringLiteral("This item is already open."));
    }
    m_runner->markItemsSeen({first.id}, now);
    m_runner->markItemsSeen({first.id}, now.addSecs(60));
    // The second call, a minute later, doesn't move the time: the first sight of the item is what
    // is kept.
    EXPECT_EQ(itemNow(first).seenAt, now);
    m_runner->snoozeItem(m_job.id, first.id, now.addDays(1));
    EXPECT_EQ(itemNow(first).snoozedUntil, now.addDays(1));
    m_runner->snoozeItem(m_job.id, first.id, std::nullopt);
    EXPECT_EQ(itemNow(first).snoozedUntil, std::nullopt);

    // A running item can't be approved.
    JobItem busy = itemNow(first);
    // The status is written straight into the runner's copy, which stands for an action that is at
    // work on the item.
    busy.status = JobItemStatus::running;
    m_runner->storeItem(busy);
    EXPECT_THROW(m_runner->approveItem(m_job.id, first.id, now), JobRunner::ItemChangeError);
}

// The answer starts a run of its own that continues the session of the run that asked. The test
// follows the answer into the run, the item and the command line of the agent, and then checks
// that a second one isn't taken meanwhile.
TEST_F(JobRunnerItems, AnAnswerContinuesTheAskingConversationOnce)
{
    const JobItem item = storedItem(QStringLiteral("asked"));
    const JobRun asking = m_runner->startActionRun(action(QStringLiteral("Ask")), m_job, item, inputOf(item),
                                                   std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(asking.id));
    EXPECT_EQ(runNow(asking.id).state, JobRunState::finished);
    JobItem question;
    ASSERT_TRUE(waitUntil([&] {
        for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
            if (candidate.type == JobItemType::question) {
                question = candidate;
                return true;
            }
        }
        return false;
    }));
    // The question points to the run whose conversation the answer has to continue, so the rest of
    // the test has no meaning if this is another run.
    ASSERT_EQ(question.lastRunId, asking.id);

    try {
        // A space, a line break and a tab are nothing once trimmed. The refusal leaves the
        // question open, so the real answer below still goes.
        itemsAwait(m_runner->answerQuestion(question, QStringLiteral(" \n\t"), m_job));
        ADD_FAILURE() << "an empty answer went";
    } catch (const JobRunner::AnswerError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The answer is empty."));
    }
    const JobRun answer = itemsAwait(m_runner->answerQuestion(question, QStringLiteral("  version 5\n"), m_job));
    EXPECT_EQ(answer.trigger, JobRunTrigger::answer);
    EXPECT_EQ(answer.answersRunId, asking.id);
    // The session is the one of the asking run, so the agent still knows what it asked.
    EXPECT_EQ(answer.sessionId, runNow(asking.id).sessionId);
    ASSERT_TRUE(answer.answer);
    // The text is stored without the blanks and the line break around it, on the run and on the
    // item alike.
    EXPECT_EQ(answer.answer->answer, QStringLiteral("version 5"));
    const JobItem answered = m_runner->itemWithId(m_job.id, question.id).value_or(JobItem());
    ASSERT_TRUE(answered.answer);
    EXPECT_EQ(answered.answer->text, QStringLiteral("version 5"));
    EXPECT_TRUE(answered.actionRunIds.contains(answer.id));

    // A second send while the first answer works is refused.
    try {
        itemsAwait(m_runner->answerQuestion(question, QStringLiteral("again"), m_job));
        ADD_FAILURE() << "a second answer went";
    } catch (const JobRunner::AnswerError &error) {
        // The first answer has made the item busy and its conversation as well. Either check may
        // be the one that speaks, so both kinds are accepted.
        EXPECT_TRUE(error.kind() == JobRunner::AnswerError::Kind::itemRunning ||
                    error.kind() == JobRunner::AnswerError::Kind::conversationInUse);
    }
    ASSERT_TRUE(waitEnded(answer.id));
    // The fake agent writes its arguments to a file named after the run. Finding the session id
    // and the answer there proves that both reached the command line.
    const QString argv = QString::fromUtf8(itemsRead(test::testHome() + QStringLiteral("/item-agents/log/") +
                                                     jobIdText(answer.id) + QStringLiteral(".argv")));
    EXPECT_TRUE(argv.contains(runNow(asking.id).sessionId.value_or(QStringLiteral("?"))));
    EXPECT_TRUE(argv.contains(QStringLiteral("version 5")));
}

// A worktree counts as left over when no open item holds it. Each round makes one, lets it become
// left over and removes it, so the second round also shows that the list doesn't keep old entries.
TEST_F(JobRunnerItems, LeftoverWorktreesAreRefreshedAndRemovedOverRounds)
{
    for (int round = 0; round < 2; ++round) {
        const JobItem item = storedItem(QStringLiteral("left-%1").arg(round));
        const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                        std::nullopt, false, JobRunTrigger::item);
        ASSERT_TRUE(waitEnded(started.id));
        JobItem diff;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
                    if (candidate.type == JobItemType::diff && candidate.createdByRunId == started.id &&
                        candidate.worktree) {
                        diff = candidate;
                        return true;
                    }
                }
                return false;
            },
            60000));
        // The diff item is still open and holds the worktree, so the search must not list it.
        itemsAwaitFuture(m_runner->refreshLeftoverWorktrees());
        EXPECT_TRUE(m_runner->leftoverWorktrees().isEmpty()) << "round " << round;
        // One in both rounds: the worktree of the first round has been removed by the time the
        // second gets here.
        EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 1);

        // Dismissed without Reject: the worktree stays and shows as left over.
        diff.status = JobItemStatus::dismissed;
        // Storing the changed status directly goes round Reject, so nothing removes the worktree
        // from the disk.
        m_runner->storeItem(diff);
        itemsAwaitFuture(m_runner->refreshLeftoverWorktrees());
        ASSERT_EQ(m_runner->leftoverWorktrees().size(), 1) << "round " << round;
        const JobItemWorktree leftover = m_runner->leftoverWorktrees().first();
        EXPECT_EQ(leftover.files.size(), 1); // the run's record, with its changed file
        // A left over worktree still counts towards the limit on waiting ones, although its item
        // is closed.
        EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 1);

        // A stale entry is refused; the listed one goes, its branch stays.
        JobItemWorktree stale = leftover;
        // A different head commit stands for a list that was read before the worktree changed.
        // Removal has to refuse it, or it could delete work that the user never saw listed.
        stale.headCommit = QStringLiteral("0000");
        EXPECT_THROW(itemsAwait(m_runner->removeLeftoverWorktree(stale)), JobWorktreeError);
        itemsAwait(m_runner->removeLeftoverWorktree(leftover));
        EXPECT_TRUE(m_runner->leftoverWorktrees().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(leftover.path));
        // Removing a left over worktree takes the folder and not the branch, so the agent's commit
        // can still be reached.
        EXPECT_FALSE(itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), leftover.branch}).isEmpty());
    }
}

// Item tests through the whole flow: the agent's change, its worktree on the diff item, the tests in
// the sandbox; a change to a file that runs code waits for the user's review before the tests start.
struct ItemFlowTestCase {
    // The name becomes part of the test's name in GoogleTest, so it has to be unique and made of
    // letters, digits and underscores.
    std::string name;
    // The mode is the word that the fake agent's script looks for in the prompt: edit appends to
    // README, codeedit writes a package.json.
    QString mode;
    QString testCommand;
    // True for a change that the built-in patterns count as code that runs. The tests then wait
    // until the user has reviewed the files.
    bool touchesCodeFiles;
    JobWorktreeTests outcome; // where the sandbox works
    // The job's definition changes while its agent works, so it is no longer the confirmed one.
    bool changedDuringRun = false;
};

class JobRunnerItemTestsFlow : public JobRunnerItems, public ::testing::WithParamInterface<ItemFlowTestCase> {};

TEST_P(JobRunnerItemTestsFlow, TheChangeReachesTheDiffItemAndItsTestsRun)
{
    const ItemFlowTestCase &given = GetParam();
    // This is a reference into the job, so the new prompt and test command are there when action()
    // makes its copy for the start below. They have to be set before that.
    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    fix.prompt = QStringLiteral("Change it. mode=") + given.mode;
    fix.testCommand = given.testCommand;
    const JobItem item = storedItem(QStringLiteral("flow"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    // The start has already passed the approval check, and nothing has waited on the agent yet.
    // Withdrawing the approval here makes sure that the job is unconfirmed when its tests would
    // begin.
    m_confirmed = !given.changedDuringRun;
    ASSERT_TRUE(waitEnded(started.id)) << runNow(started.id).errorMessage.value_or(QString()).toStdString();
    std::optional<JobItem> diff;
    // The assignment inside the condition leaves the item found last in diff, so the test can go
    // on with it once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (diff = itemWithWorktree(JobItemType::diff, started.id)).has_value(); }, 60000));

    if (given.touchesCodeFiles) {
        EXPECT_EQ(diff->worktree->tests, JobWorktreeTests::waitingForReview);
        EXPECT_EQ(diff->codeFilesChanged, QStringList{QStringLiteral("package.json")});
        // The tests haven't begun by themselves. Otherwise the test command could run the very
        // file that the user hasn't looked at yet.
        EXPECT_FALSE(m_runner->itemTestsAreRunning(diff->id));
        ASSERT_TRUE(m_runner->markCodeFilesReviewed(m_job.id, diff->id, m_job, QDateTime::currentDateTimeUtc()));
        // The tests were entered before the call returned: Mark Reviewed waits for them.
        ASSERT_TRUE(m_runner->itemTestsAreRunning(diff->id));
        try {
            itemsAwait(m_runner->markWorktreeReviewed(m_job.id, diff->id, QDateTime::currentDateTimeUtc()));
            ADD_FAILURE() << "marked reviewed while its tests ran";
        } catch (const JobRunner::ItemChangeError &error) {
            // While the tests run, their outcome is still open and they use the worktree, so the
            // item can't be closed. The kind tells this refusal from one about a changed worktree.
            EXPECT_EQ(error.kind(), JobRunner::ItemChangeError::Kind::testsRunning);
        }
        // A second review finds nothing left to review.
        EXPECT_FALSE(m_runner->markCodeFilesReviewed(m_job.id, diff->id, m_job, QDateTime::currentDateTimeUtc()));
    }
    // This is the real state of the machine and not the fixed answer that the fixture gives to the
    // start checks.
    const JobWorktree::SandboxAvailability &sandbox = JobWorktree::sandboxAvailability();
    // The changed job comes first, since its command isn't run with or without a sandbox. After
    // that a missing sandbox decides, and the outcome of the case applies just where one works.
    const JobWorktreeTests expected = given.changedDuringRun ? JobWorktreeTests::couldNotRun
        : sandbox.available                                  ? given.outcome
                                                             : JobWorktreeTests::noSandbox;
    ASSERT_TRUE(waitUntil([&] { return itemNow(*diff).worktree && itemNow(*diff).worktree->tests == expected; }, 60000))
        << enumText(itemNow(*diff).worktree ? itemNow(*diff).worktree->tests : JobWorktreeTests::notRun).toStdString();
    // The item has its outcome, and by then the tests must no longer be listed as running, or Mark
    // Reviewed at the end would be refused.
    EXPECT_FALSE(m_runner->itemTestsAreRunning(diff->id));
    // The run keeps the same outcome; its output is in the run folder.
    EXPECT_TRUE(
        waitUntil([&] { return runNow(started.id).worktree && runNow(started.id).worktree->tests == expected; }));
    const QString output = m_runner->runFolder(m_job.id, started.id) + QStringLiteral("/tests.txt");
    if (given.changedDuringRun) {
        // Nothing of the test command ran, and the item asks to be looked at.
        EXPECT_FALSE(QFileInfo::exists(output));
        // With no time of being seen, the item shows as unread again, which is how the user learns
        // that its tests were held back.
        EXPECT_FALSE(itemNow(*diff).seenAt);
        return;
    }
    if (sandbox.available) {
        // Each command prints this word before the part that decides its outcome, so it is in the
        // output of the failing case as well.
        EXPECT_TRUE(itemsRead(output).contains("tests-ran")) << itemsRead(output).toStdString();
    }
    // With the tests over, Mark Reviewed keeps the worktree and names its branch.
    const std::optional<QString> kept =
        itemsAwait(m_runner->markWorktreeReviewed(m_job.id, diff->id, QDateTime::currentDateTimeUtc()));
    // The outcome of the tests doesn't stand in the way: an item with failed tests can be marked
    // reviewed too.
    EXPECT_EQ(kept, diff->worktree->branch);
    EXPECT_EQ(itemNow(*diff).status, JobItemStatus::done);
}

// The first command passes just when it finds the line that the agent added, so it also proves
// that the tests run on the changed files. The second ends with 3, and any code but zero counts as
// failed. The last case sets changedDuringRun, the one field with a default.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, JobRunnerItemTestsFlow,
    ::testing::Values(ItemFlowTestCase{"passing", QStringLiteral("edit"),
                                       QStringLiteral("echo tests-ran; grep -q 'changed by the agent' README"), false,
                                       JobWorktreeTests::passed},
                      ItemFlowTestCase{"failing", QStringLiteral("edit"), QStringLiteral("echo tests-ran; exit 3"),
                                       false, JobWorktreeTests::failed},
                      ItemFlowTestCase{"afterReview", QStringLiteral("codeedit"),
                                       QStringLiteral("echo tests-ran; test -f package.json"), true,
                                       JobWorktreeTests::passed},
                      ItemFlowTestCase{"jobChangedDuringTheRun", QStringLiteral("edit"),
                                       QStringLiteral("echo tests-ran"), false, JobWorktreeTests::couldNotRun, true}),
    test::caseName);

TEST_F(JobRunnerItems, AutomaticStartsStopAtFivePerRunAndAreLogged)
{
    // The job's own prompt picks the mode here, since this is a run of the job and not of an
    // action. The agent files seven rows, each offering Note, which runs automatically.
    m_job.prompt = QStringLiteral("Look. mode=seven");
    const std::optional<JobRun> started = m_runner->startRun(m_job, JobRunTrigger::manual);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitEnded(started->id));
    // The record of the automatic starts is waited for on its own, because it is written for what
    // follows after the run has ended.
    ASSERT_TRUE(waitUntil([&] { return runNow(started->id).automaticStarts.has_value(); }));
    const JobAutomaticStarts starts = *runNow(started->id).automaticStarts;
    // Seven items offer the action and five starts are allowed for one run, so two are left. The
    // limit is named once, however many items it held back.
    EXPECT_EQ(starts.started, 5);
    EXPECT_EQ(starts.leftForYou, 2);
    EXPECT_EQ(starts.limits, QList<JobAutomaticStartLimit>{JobAutomaticStartLimit::perRun});

    // One log entry per start, naming the item and the run it started.
    ASSERT_EQ(m_log.size(), 5);
    QSet<QUuid> startedRuns;
    for (const JobLogEntry &entry : std::as_const(m_log)) {
        EXPECT_EQ(entry.event, JobLogEvent::actionAutomaticStart);
        EXPECT_EQ(entry.actor, JobActor::bramblet);
        EXPECT_EQ(entry.action, QStringLiteral("Note"));
        ASSERT_TRUE(entry.runId);
        const JobRun run = runNow(*entry.runId);
        EXPECT_EQ(run.trigger, JobRunTrigger::automatic);
        // The log entry and the run have to agree on the item, so the entry can be followed in
        // both directions.
        EXPECT_EQ(run.itemId, entry.itemId);
        startedRuns.insert(*entry.runId);
    }
    // Five entries could name the same run twice. The set shows that they are five separate runs.
    EXPECT_EQ(startedRuns.size(), 5);
    for (const QUuid &runId : std::as_const(startedRuns)) {
        EXPECT_TRUE(waitEnded(runId));
    }
    // The two held back wait untouched for the user.
    int untouched = 0;
    for (const JobItem &item : m_runner->itemsForJob(m_job.id)) {
        // An item without any run id has not been started on. The two found this way match the two
        // reported as left.
        untouched += item.actionRunIds.isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(untouched, 2);
    // The starts are also counted for the day in the action's record, which goes beyond this one
    // run.
    EXPECT_EQ(m_runner->store().state(m_job.id).actionRecord(action(QStringLiteral("Note")).id).automaticRunsToday, 5);
}

TEST_F(JobRunnerItems, AnActionRunNeverRunsTheJobsCommands)
{
    JobShellCommand command;
    // The command would create a file in the folder it runs in, which makes a run of it visible on
    // the disk.
    command.command = QStringLiteral("touch commands-ran");
    m_job.commands = {command};
    const JobItem item = storedItem(QStringLiteral("plain"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Note")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(started.id));
    const JobRun ended = runNow(started.id);
    EXPECT_EQ(ended.state, JobRunState::finished) << ended.errorMessage.value_or(QString()).toStdString();
    // The results are unset and not empty: the step for the commands was left out, not carried out
    // with nothing to do.
    EXPECT_FALSE(ended.commandResults);
    EXPECT_FALSE(QFileInfo::exists(m_repo + QStringLiteral("/commands-ran")));
    // The agent's own file shows that the run got as far as the agent. Without it, the missing
    // file above could also mean that nothing ran.
    EXPECT_TRUE(QFileInfo::exists(test::testHome() + QStringLiteral("/item-agents/log/") + jobIdText(started.id) +
                                  QStringLiteral(".argv")));
}

// A stop can come before there is an agent to stop. The run then has to end by itself, clean up
// what git has made so far and give its slot back.
TEST_F(JobRunnerItems, AStopWhileTheWorktreeIsMadeEndsTheRunWithoutTheAgent)
{
    const JobItem item = storedItem(QStringLiteral("stopped"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(started.worktree);
    // No wait lies between the start and this line, so the worktree is still in the making and the
    // stop below falls into that stretch.
    ASSERT_TRUE(m_runner->activeRuns().value(started.id).isPreparing);
    m_runner->stopRun(started.id);
    // The second call comes while the first is still being carried out. It must neither end the
    // run twice nor disturb the clean-up.
    m_runner->stopRun(started.id);
    ASSERT_TRUE(waitEnded(started.id));
    const JobRun ended = runNow(started.id);
    EXPECT_EQ(ended.state, JobRunState::stopped);
    EXPECT_TRUE(ended.finishedAt);
    // The record of the worktree is taken off the run, since there is no worktree to show. The
    // folder stays as plain text.
    EXPECT_FALSE(ended.worktree);
    EXPECT_EQ(ended.folder, started.worktree->path) << "the run still names where it was to work";
    EXPECT_NE(itemNow(item).status, JobItemStatus::running);
    // The agent never ran; the worktree and its branch are gone.
    EXPECT_FALSE(QFileInfo::exists(test::testHome() + QStringLiteral("/item-agents/log/") + jobIdText(started.id) +
                                   QStringLiteral(".argv")));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(started.worktree->path); }));
    // git ends with an error here once the branch is gone, which is what the test hopes for.
    // itemsGit would report that as a failure, so the program is run directly.
    EXPECT_TRUE(waitUntil([&] {
        return test::runProgram(QStringLiteral("git"),
                                {QStringLiteral("-C"), m_repo, QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                 QStringLiteral("-q"), started.worktree->branch})
                   .exitCode != 0;
    }));
    EXPECT_TRUE(m_runner->activeRuns().isEmpty());
    // The slot is free again: the next run starts and ends.
    const JobItem next = storedItem(QStringLiteral("after"));
    const JobRun after = m_runner->startActionRun(action(QStringLiteral("Ask")), m_job, next, inputOf(next),
                                                  std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(after.id));
    EXPECT_EQ(runNow(after.id).state, JobRunState::finished);
}

TEST_F(JobRunnerItems, AnIgnoredPathThatCannotBeCopiedIsLeftOutAndTheRunGoesOn)
{
    QFile ignore(m_repo + QStringLiteral("/.gitignore"));
    ASSERT_TRUE(ignore.open(QIODevice::WriteOnly));
    // Both folders are ignored by git, so a new worktree doesn't contain them. Getting them there
    // is the task of copyIgnoredPaths below.
    ignore.write("node_modules/\ncache/\n");
    ignore.close();
    itemsGit(m_repo, {QStringLiteral("add"), QStringLiteral(".gitignore")});
    itemsGit(m_repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("ignore")});
    QDir().mkpath(m_repo + QStringLiteral("/node_modules/left-pad"));
    QFile module(m_repo + QStringLiteral("/node_modules/left-pad/index.js"));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write("module.exports = 1;\n");
    module.close();
    // A repository of its own inside the cache: its copy is refused and taken out again.
    QDir().mkpath(m_repo + QStringLiteral("/cache/vendored"));
    // The inner repository makes the copy of the cache fail, while node_modules beside it holds
    // nothing but a plain file.
    itemsGit(m_repo + QStringLiteral("/cache/vendored"), {QStringLiteral("init"), QStringLiteral("-q")});

    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    // The path that fails comes first on purpose: the one behind it must still be copied.
    fix.copyIgnoredPaths = {QStringLiteral("cache"), QStringLiteral("node_modules")};
    const JobItem item = storedItem(QStringLiteral("copy"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(started.id));
    std::optional<JobItem> diff;
    ASSERT_TRUE(waitUntil([&] { return (diff = itemWithWorktree(JobItemType::diff, started.id)).has_value(); }, 60000))
        << runNow(started.id).errorMessage.value_or(QString()).toStdString();
    const JobRun ended = runNow(started.id);
    EXPECT_EQ(ended.state, JobRunState::finished);
    ASSERT_TRUE(ended.worktree);
    EXPECT_EQ(ended.worktree->copiedIgnoredPaths, QStringList{QStringLiteral("node_modules")});
    ASSERT_TRUE(ended.worktree->skippedIgnoredPaths);
    ASSERT_EQ(ended.worktree->skippedIgnoredPaths->size(), 1);
    // The entry begins with the path and goes on with more text, so just the beginning is
    // compared.
    EXPECT_TRUE(ended.worktree->skippedIgnoredPaths->first().startsWith(QStringLiteral("cache")))
        << ended.worktree->skippedIgnoredPaths->first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(diff->worktree->path + QStringLiteral("/node_modules/left-pad/index.js")));
    // The part of the cache that was copied before the refusal has to be gone as well. Half a copy
    // could look to the agent like a complete one.
    EXPECT_FALSE(QFileInfo::exists(diff->worktree->path + QStringLiteral("/cache")));
    // The agent ran in the worktree all the same.
    EXPECT_EQ(QString::fromUtf8(itemsRead(test::testHome() + QStringLiteral("/item-agents/log/") +
                                          jobIdText(started.id) + QStringLiteral(".cwd")))
                  .trimmed(),
              diff->worktree->path);
}

// The agent changes a file and then asks, filing a question and a diff together. The worktree can
// have one holder, and the question gets it, because the answer has to continue in the same
// folder.
TEST_F(JobRunnerItems, AQuestionHoldsItsWorktreeUntilTheAnswerRunHandsItOn)
{
    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    fix.prompt = QStringLiteral("Start, then ask. mode=askfirst");
    const JobItem item = storedItem(QStringLiteral("held"));
    const JobRun asking = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                   std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(asking.id));
    std::optional<JobItem> question;
    ASSERT_TRUE(
        waitUntil([&] { return (question = itemWithWorktree(JobItemType::question, asking.id)).has_value(); }, 60000))
        << runNow(asking.id).errorMessage.value_or(QString()).toStdString();
    const QString path = question->worktree->path;
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The diff row waits with the changes until the answer; no diff item holds the worktree.
    EXPECT_FALSE(itemWithWorktree(JobItemType::diff, asking.id));
    // The withheld diff row is reported among the run's item problems, so it doesn't vanish
    // without a word.
    EXPECT_TRUE(runNow(asking.id).itemProblems.value_or(QStringList()).join(u' ').contains(QStringLiteral("question")));
    m_runner->refreshLeftoverWorktrees();
    EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 1);

    // The fake agent reads all of its arguments, and its script looks for go=edit before the
    // modes. The word in the answer therefore makes it append "answered" to README.
    const JobRun answer = itemsAwait(m_runner->answerQuestion(*question, QStringLiteral("five, go=edit"), m_job));
    ASSERT_TRUE(answer.worktree);
    EXPECT_EQ(answer.worktree->path, path);
    ASSERT_TRUE(waitEnded(answer.id));
    EXPECT_EQ(runNow(answer.id).state, JobRunState::finished)
        << runNow(answer.id).errorMessage.value_or(QString()).toStdString();
    // The answer run worked in the same worktree and handed it to its own diff item.
    EXPECT_EQ(QString::fromUtf8(itemsRead(test::testHome() + QStringLiteral("/item-agents/log/") +
                                          jobIdText(answer.id) + QStringLiteral(".cwd")))
                  .trimmed(),
              path);
    std::optional<JobItem> diff;
    ASSERT_TRUE(waitUntil([&] { return (diff = itemWithWorktree(JobItemType::diff, answer.id)).has_value(); }, 60000));
    EXPECT_EQ(diff->worktree->path, path);
    // Both lines are in the file, one from each run: the answer run built on the earlier work and
    // didn't start from a fresh checkout.
    EXPECT_TRUE(itemsRead(path + QStringLiteral("/README")).contains("half done\nanswered"));
    // The question lets go of the worktree when the diff item takes it. With two holders, closing
    // one would remove the folder from under the other.
    EXPECT_FALSE(itemNow(*question).worktree);
    itemsAwaitFuture(m_runner->refreshLeftoverWorktrees());
    EXPECT_TRUE(m_runner->leftoverWorktrees().isEmpty());
    // The folder has changed hands but is still one worktree, so it is counted once.
    EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 1);
}

// A question asked in a worktree and then closed: its worktree goes, and the job branch with it unless
// Bramblet committed the agent's work there.
struct QuestionReleaseCase {
    std::string name;
    QString prompt;
    // Whether the asking run left a commit. This decides what happens to the branch when the
    // question is closed.
    bool committed;
};

class JobRunnerQuestionRelease : public JobRunnerItems, public ::testing::WithParamInterface<QuestionReleaseCase> {};

TEST_P(JobRunnerQuestionRelease, ClosingTheQuestionRemovesItsWorktree)
{
    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    fix.prompt = GetParam().prompt;
    const JobItem item = storedItem(QStringLiteral("asking"));
    const JobRun asking = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                   std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(asking.id));
    std::optional<JobItem> question;
    ASSERT_TRUE(
        waitUntil([&] { return (question = itemWithWorktree(JobItemType::question, asking.id)).has_value(); }, 60000))
        << runNow(asking.id).errorMessage.value_or(QString()).toStdString();
    // The copy is needed because the item loses its record when the worktree is released, and the
    // path and the branch are checked after that.
    const JobItemWorktree worktree = *question->worktree;
    // An agent that asked without changing a file leaves nothing to commit, so headCommit is
    // unset. The two cases differ in exactly this.
    ASSERT_EQ(worktree.headCommit.has_value(), GetParam().committed);

    ASSERT_TRUE(m_runner->dismissItem(m_job.id, question->id, JobItemDecision::Kind::dismissed, std::nullopt,
                                      QDateTime::currentDateTimeUtc()));
    // The dismissal returns before the worktree is gone. The wait covers the record on the item
    // and the folder on the disk, since one may go before the other.
    ASSERT_TRUE(waitUntil([&] { return !itemNow(*question).worktree && !QFileInfo::exists(worktree.path); },
                          test::kProgramDeadlineMs));
    // A note would say that something couldn't be removed, so its absence means that the release
    // went through.
    EXPECT_FALSE(itemNow(*question).note) << itemNow(*question).note.value_or(QString()).toStdString();
    // The negation reads as "the branch is still listed". It has to be so exactly where the
    // agent's work was committed, because the branch is then the last thing that leads to it.
    EXPECT_EQ(!itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), worktree.branch}).isEmpty(),
              GetParam().committed);
    itemsAwaitFuture(m_runner->refreshLeftoverWorktrees());
    EXPECT_TRUE(m_runner->leftoverWorktrees().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Questions, JobRunnerQuestionRelease,
                         ::testing::Values(QuestionReleaseCase{"askedBeforeAnyChange",
                                                               QStringLiteral("Ask first. mode=ask"), false},
                                           QuestionReleaseCase{"askedAfterSomeWork",
                                                               QStringLiteral("Start, then ask. mode=askfirst"), true}),
                         test::caseName);

TEST_F(JobRunnerItems, ARestartSettlesCutOffCallsAndFindsLeftoverWorktrees)
{
    // A closing call cut off by a quit, and a worktree nothing holds any more.
    JobItem called = storedItem(QStringLiteral("called"), JobItemStatus::running);
    JobCallRecord record;
    record.actionId = action(QStringLiteral("Send")).id;
    record.actionName = QStringLiteral("Send");
    record.program = QStringLiteral("/usr/bin/true");
    // This is the state a call has while its program runs, with the process number beside it.
    // Stored in this form, it looks like a program that quit in the middle.
    record.state = JobCallRecord::State::calling;
    record.pid = 4242;
    record.startedAt = QDateTime::currentDateTimeUtc();
    called.closingCall = record;
    // The item has been seen before the restart, so the check below can tell that settling the
    // call makes it unread again.
    called.seenAt = QDateTime::currentDateTimeUtc();
    m_runner->storeItem(called);
    const JobItem item = storedItem(QStringLiteral("left"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(waitEnded(started.id));
    std::optional<JobItem> diff;
    ASSERT_TRUE(waitUntil([&] { return (diff = itemWithWorktree(JobItemType::diff, started.id)).has_value(); }, 60000));
    diff->status = JobItemStatus::dismissed;
    // Storing the dismissal directly leaves the worktree on the disk with no open item to hold it.
    m_runner->storeItem(*diff);

    // The next start.
    m_runner.reset();
    // The old runner is gone before the new one is made, so both never work on the folder at once.
    // What the new one knows has to come from the disk.
    makeRunner();
    JobClosingCalls::Host host;
    JobRunner *runner = m_runner.get();
    // The items are kept by job and then by key, so they are put into one list for the closing
    // calls to go through.
    host.allItems = [runner] {
        QList<JobItem> items;
        for (const JobItemFiling::ItemsByKey &byKey : runner->itemsByJob()) {
            items.append(byKey.values());
        }
        return items;
    };
    host.storeItem = [runner](const JobItem &stored) { return runner->storeItem(stored); };
    JobClosingCalls calls(host);
    // The closing calls have to be in place before loadRuns, since loading is when the calls cut
    // off by the quit are settled through them.
    m_runner->setClosingCalls(&calls);
    m_runner->loadRuns();

    const JobItem settled = itemNow(called);
    ASSERT_TRUE(settled.closingCall);
    // The program may or may not have done its work before the quit. The state says so and claims
    // neither success nor failure, so the user can look before sending again.
    EXPECT_EQ(settled.closingCall->state, JobCallRecord::State::unknown);
    EXPECT_EQ(settled.closingCall->error, QStringLiteral("Unknown whether the call went through"));
    // The process number is dropped. After a restart it could belong to a different process.
    EXPECT_FALSE(settled.closingCall->pid);
    EXPECT_EQ(settled.status, JobItemStatus::waiting);
    EXPECT_FALSE(settled.seenAt);
    // Each item in memory has its file and the other way round, so settling has neither lost nor
    // doubled one.
    EXPECT_EQ(m_runner->itemStore().loadItems(m_job.id).size(), m_runner->itemsForJob(m_job.id).size());
    for (const JobItem &onDisk : m_runner->itemStore().loadItems(m_job.id)) {
        if (onDisk.id == called.id) {
            EXPECT_EQ(onDisk.closingCall->state, JobCallRecord::State::unknown);
        }
    }
    // The leftover search started by itself.
    ASSERT_TRUE(waitUntil([&] { return m_runner->leftoverWorktrees().size() == 1; }));
    // No refresh was asked for in this test, so the entry was found by the search that loading the
    // runs set off.
    EXPECT_EQ(m_runner->leftoverWorktrees().first().path, diff->worktree->path);
    // The closing calls are a local of this test and end with it, while the runner lives on until
    // TearDown. The pointer has to be taken back before that.
    m_runner->setClosingCalls(nullptr);
}

// An agent that changed nothing leaves nothing behind: its worktree and branch go before the outcome.
TEST_F(JobRunnerItems, AnUnchangedWorktreeGoesWithItsBranch)
{
    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    // Without a mode word the fake agent changes nothing and returns an empty list of items.
    fix.prompt = QStringLiteral("Look, change nothing.");
    // A test command is set so that the checks below mean something: it must not run when there
    // are no changes to test.
    fix.testCommand = QStringLiteral("echo tests-ran");
    const JobItem item = storedItem(QStringLiteral("quiet"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(started.worktree);
    ASSERT_TRUE(waitEnded(started.id));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(started.worktree->path); }));
    EXPECT_TRUE(waitUntil([&] {
        return itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), started.worktree->branch})
            .isEmpty();
    }));
    const JobRun ended = runNow(started.id);
    EXPECT_EQ(ended.state, JobRunState::finished);
    // The run keeps its record of the worktree even though the folder is gone. No problem and no
    // files say that it was removed because there was nothing in it.
    ASSERT_TRUE(ended.worktree);
    EXPECT_EQ(ended.worktree->problem, std::nullopt);
    EXPECT_TRUE(ended.worktree->files.isEmpty());
    EXPECT_EQ(ended.worktree->tests, JobWorktreeTests::notRun);
    EXPECT_FALSE(QFileInfo::exists(m_runner->runFolder(m_job.id, started.id) + QStringLiteral("/tests.txt")));
    for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
        EXPECT_FALSE(candidate.worktree) << candidate.key.toStdString();
    }
}

// A process the agent left outside its keeper's tree (here: a worker a server started for it) that
// works in the worktree is swept once the agent has ended; the server itself, older and working
// elsewhere, lives on.
TEST_F(JobRunnerItems, AWorkerLeftOutsideTheAgentsTreeIsSweptFromTheWorktree)
{
    const QString agents = test::testHome() + QStringLiteral("/item-agents");
    const QString server = agents + QStringLiteral("/server.sh");
    QFile script(server);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The server writes its own number, waits for the agent to name the worktree, starts a long
    // sleep there and then moves to the root folder. The worker's number is written to a temporary
    // file and renamed, so a reader never finds it half written.
    script.write(("#!/bin/sh\n"
                  "echo $$ > '" +
                  agents +
                  "/server.pid'\n"
                  "while [ ! -s '" +
                  agents +
                  "/handoff' ]; do sleep 0.05; done\n"
                  "cd \"$(cat '" +
                  agents +
                  "/handoff')\" || exit 1\n"
                  "sleep 300 &\n"
                  "echo $! > '" +
                  agents + "/worker.tmp' && mv '" + agents + "/worker.tmp' '" + agents +
                  "/worker.pid'\n"
                  "cd / && sleep 300\n")
                     .toUtf8());
    script.close();
    // Started through a shell that exits at once, so the server belongs to no one here.
    const test::ProgramResult launched = test::runProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("setsid /bin/sh '") + server + QStringLiteral("' >/dev/null 2>&1 &")});
    // setsid gives the server a session of its own, and the shell that started it ends at once.
    // The server is therefore outside the tree of any agent started later.
    ASSERT_EQ(launched.exitCode, 0);
    const auto pidIn = [&](const QString &name) {
        pid_t pid = 0;
        waitUntil([&] {
            pid = QString::fromUtf8(itemsRead(agents + u'/' + name)).trimmed().toInt();
            // An absent or empty file reads as 0, so the wait goes on until a real process number
            // is there.
            return pid > 1;
        });
        return pid;
    };
    const pid_t serverPid = pidIn(QStringLiteral("server.pid"));
    // The guard also runs when an ASSERT leaves the test early. Without it, the server and its
    // worker could go on sleeping for minutes after a failure.
    const auto cleanUp = qScopeGuard([&] {
        ::kill(serverPid, SIGKILL);
        // The file is read again here, because the test may have ended before the worker was
        // started. The check skips the kill in that case.
        if (const pid_t worker = QString::fromUtf8(itemsRead(agents + QStringLiteral("/worker.pid"))).toInt();
            worker > 1)
            ::kill(worker, SIGKILL);
    });
    // Alive and not a zombie waiting for its parent.
    const auto alive = [](pid_t pid) {
        const QByteArray stat = itemsRead(QStringLiteral("/proc/%1/stat").arg(pid));
        // In /proc the state letter follows the command name in brackets. The name may contain
        // brackets itself, so the search is for the last one; the letter comes after it and a
        // space. A process that is gone gives an empty text and no bracket.
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z';
    };

    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    // In this mode the agent names its folder to the server and ends just when the worker's number
    // is there, so the worker is surely running in the worktree by then.
    fix.prompt = QStringLiteral("mode=handoff");
    const JobItem item = storedItem(QStringLiteral("handed"));
    const JobRun started = m_runner->startActionRun(action(QStringLiteral("Fix")), m_job, item, inputOf(item),
                                                    std::nullopt, false, JobRunTrigger::item);
    ASSERT_TRUE(started.worktree);
    ASSERT_TRUE(waitEnded(started.id));
    const pid_t worker = pidIn(QStringLiteral("worker.pid"));
    ASSERT_TRUE(waitUntil([&] { return !alive(worker); })) << "the worker in the worktree is swept";
    // The server shows that the sweep goes by where a process works and when it began, and doesn't
    // reach everything the agent has talked to.
    EXPECT_TRUE(alive(serverPid)) << "the older server working elsewhere lives";
    const JobRun ended = runNow(started.id);
    EXPECT_EQ(ended.state, JobRunState::finished);
    ASSERT_TRUE(ended.worktree);
    EXPECT_EQ(ended.worktree->problem, std::nullopt);
}

// The outcome of a worktree run, given what its follow-up found: which item holds the worktree,
// what the run's result says about it and whether the tests start. The worktree records stand for
// what the commit step reports; only the tests' run needs a real folder.
struct WorktreeOutcomeCase {
    const char *name;
    JobRunState state;
    JobRunTrigger trigger;
    bool withResult;   // a result with a note row and a diff row
    int changedFiles;  // in the inspection; -1: no inspection, the worktree is gone
    bool removed;      // the follow-up removed the unchanged worktree
    bool testCommand;  // the action has one
    const char *title; // the run's result title afterwards; nullptr: no result
    // Counted in the result after the outcome is recorded. The row may be the agent's own, one
    // made up for the changes, or none if the worktree was unchanged.
    int diffRows;
    const char *problem; // the run's worktree problem; nullptr: none
    JobWorktreeTests tests;
    const char *holder; // "diff": the filed diff item; "answered": the item the run answered; "none"
};

class JobRunnerWorktreeOutcome : public JobRunnerItems, public ::testing::WithParamInterface<WorktreeOutcomeCase> {};

// No agent runs here. The run and its worktree are written by hand and given to
// recordWorktreeOutcome, so states that are hard to bring about with a real agent can be checked
// one by one.
TEST_P(JobRunnerWorktreeOutcome, TheWorktreeGoesToItsHolder)
{
    const WorktreeOutcomeCase &given = GetParam();
    JobAction &fix = *std::find_if(m_job.actions.begin(), m_job.actions.end(),
                                   [](const JobAction &a) { return a.name == QLatin1String("Fix"); });
    // The command ends at once with success where a case has one. An empty command means that the
    // action has no tests.
    fix.testCommand = given.testCommand ? QStringLiteral("true") : QString();
    JobItem target = storedItem(QStringLiteral("target"));
    // The folder stands for the worktree. It has to exist because the tests of one case are really
    // started in it.
    const TempDir folder;

    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = m_job.id;
    run.state = given.state;
    run.trigger = given.trigger;
    run.actionId = fix.id;
    run.itemId = target.id;
    run.startedAt = QDateTime::currentDateTimeUtc();
    // The folder is made by hand because no run has been started that would have made it; the
    // output of the tests belongs there.
    QDir().mkpath(m_runner->runFolder(m_job.id, run.id));
    JobItemWorktree worktree;
    worktree.path = QFileInfo(folder.path()).canonicalFilePath();
    worktree.checkout = m_repo;
    worktree.branch = QStringLiteral("job/deps/target-0a0b0c");
    worktree.baseCommit = itemsGit(m_repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    worktree.gitDirectory = m_repo + QStringLiteral("/.git/worktrees/target");
    worktree.commonDirectory = m_repo + QStringLiteral("/.git");
    worktree.runFolder = m_runner->runFolder(m_job.id, run.id);
    // The run knows its worktree at this point but no files and no commit. These come with the
    // inspection below.
    run.worktree = worktree;
    if (given.trigger == JobRunTrigger::answer) {
        // The question it answers held the worktree.
        target.type = JobItemType::question;
        // The answered item has to hold the worktree beforehand, as it would after a question. In
        // the case "answered" it has to be the holder afterwards too.
        target.worktree = worktree;
        m_runner->storeItem(target);
    }
    if (given.withResult) {
        JobResult result;
        result.title = QStringLiteral("Done");
        JobResultItem note;
        note.title = QStringLiteral("Looked");
        note.key = QStringLiteral("looked");
        JobResultItem diff;
        diff.title = QStringLiteral("Bumped");
        diff.key = QStringLiteral("bumped");
        diff.type = JobItemType::diff;
        diff.state = JobResultItemState::todo;
        result.items = {note, diff};
        run.result = result;
    }
    m_runner->saveRun(run);

    // The value stays unset for -1, which stands for a worktree that could not be inspected
    // because it is gone. Zero files is a different thing: a worktree that is there and unchanged.
    std::optional<JobItemWorktree> inspected;
    if (given.changedFiles >= 0) {
        inspected = worktree;
        for (int i = 0; i < given.changedFiles; ++i) {
            inspected->files.append(
                JobWorktreeFile{QStringLiteral("file%1.txt").arg(i), QStringLiteral("M"), 2, 1, false, false});
        }
        // Each file stands for two added lines and one removed, so two files give 4 and 2. The
        // totals have to fit the files, since the summary text is compared below.
        inspected->addedLines = 2 * given.changedFiles;
        inspected->removedLines = given.changedFiles;
        // Without changes there is nothing to commit, so the head commit is set just for cases
        // with files.
        if (given.changedFiles > 0) {
            inspected->headCommit = QStringLiteral("1234567890abcdef");
        }
    }
    const auto earlier = m_runner->recordWorktreeOutcome(run, inspected, given.removed, m_job);
    // The return value is an earlier worktree that had to give way. No diff item held one before,
    // so there is none.
    EXPECT_FALSE(earlier);

    const JobRun ended = runNow(run.id);
    ASSERT_TRUE(ended.worktree);
    // A null pointer in the table means that no problem is expected. It has to become an unset
    // optional here, not an empty text.
    EXPECT_EQ(ended.worktree->problem, given.problem ? std::optional(QString::fromUtf8(given.problem)) : std::nullopt);
    EXPECT_EQ(ended.worktree->tests, given.tests);
    if (given.title) {
        ASSERT_TRUE(ended.result);
        EXPECT_EQ(ended.result->title, QString::fromUtf8(given.title));
        const qsizetype diffRows =
            std::count_if(ended.result->items.cbegin(), ended.result->items.cend(),
                          [](const JobResultItem &row) { return row.type == JobItemType::diff; });
        EXPECT_EQ(diffRows, given.diffRows);
        if (!given.withResult) {
            // The changes are never lost from view: a failed result with one row for them.
            EXPECT_EQ(ended.result->status, JobResultStatus::failed);
            ASSERT_EQ(ended.result->items.size(), 1);
            const JobResultItem &row = ended.result->items.first();
            EXPECT_EQ(row.title, QStringLiteral("Changes without a result row"));
            EXPECT_EQ(row.state, JobResultItemState::todo);
            // The summary needs an inspection with files. For a worktree that is gone, the row is
            // still made but has no detail.
            EXPECT_EQ(row.detail,
                      given.changedFiles > 0 ? std::optional(inspected->changeSummaryText()) : std::nullopt);
        }
    } else {
        EXPECT_FALSE(ended.result);
    }

    // Exactly the named holder has the worktree.
    std::optional<JobItem> holder;
    for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
        if (candidate.worktree && candidate.worktree->path == worktree.path) {
            // The loop goes on after a match instead of stopping, so a second holder is noticed.
            EXPECT_FALSE(holder) << "two items hold the worktree";
            holder = candidate;
        }
    }
    const std::string expected = given.holder;
    if (expected == "none") {
        EXPECT_FALSE(holder);
    } else if (expected == "answered") {
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->id, target.id);
        // The item goes on waiting for an answer, so it must not ask for a review of files that
        // run code as well.
        EXPECT_TRUE(holder->codeFilesChanged.isEmpty());
    } else {
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->type, JobItemType::diff);
        EXPECT_EQ(holder->createdByRunId, run.id);
        EXPECT_FALSE(holder->seenAt);
        if (given.tests == JobWorktreeTests::running) {
            EXPECT_EQ(holder->worktree->tests, JobWorktreeTests::running);
            // The tests are already entered when the call returns, so Mark Reviewed can't slip in
            // between the outcome and their start.
            EXPECT_TRUE(m_runner->itemTestsAreRunning(holder->id));
            // They end by themselves, with the item's record and the run's one alike.
            EXPECT_TRUE(waitUntil([&] { return !m_runner->itemTestsAreRunning(holder->id); }));
            // The outcome itself isn't fixed, since it depends on the sandbox of the machine. What
            // counts is that it is a final one and the same in both records.
            EXPECT_TRUE(waitUntil([&] {
                const JobWorktreeTests now = runNow(run.id).worktree->tests;
                return now != JobWorktreeTests::running && itemNow(*holder).worktree->tests == now;
            }));
        } else {
            EXPECT_FALSE(m_runner->itemTestsAreRunning(holder->id));
        }
    }
}

// Some cases show which rule goes first. An unchanged worktree loses the diff row the agent filed
// but keeps the title, so it ends with 0 diff rows. A stopped run with a test command doesn't
// start the tests. A failed answer gets no made-up row, as the question it answered still holds
// the worktree.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobRunnerWorktreeOutcome,
    ::testing::Values(
        WorktreeOutcomeCase{"changesWithoutAResult", JobRunState::finished, JobRunTrigger::item, false, 2, false, false,
                            "Changes without a result row", 1, nullptr, JobWorktreeTests::notRun, "diff"},
        WorktreeOutcomeCase{"changesWithoutAResultStartTheTests", JobRunState::finished, JobRunTrigger::item, false, 2,
                            false, true, "Changes without a result row", 1, nullptr, JobWorktreeTests::running, "diff"},
        WorktreeOutcomeCase{"unchangedAndRemoved", JobRunState::finished, JobRunTrigger::item, true, 0, true, true,
                            "Done", 0, nullptr, JobWorktreeTests::notRun, "none"},
        WorktreeOutcomeCase{"unchangedButNotRemoved", JobRunState::finished, JobRunTrigger::item, true, 0, false, true,
                            "Done", 0, "Bramblet couldn't remove the worktree, which has no changes",
                            JobWorktreeTests::notRun, "none"},
        WorktreeOutcomeCase{"worktreeGone", JobRunState::finished, JobRunTrigger::item, false, -1, false, true,
                            "Changes without a result row", 1, "The worktree is gone",
                            JobWorktreeTests::worktreeProblem, "diff"},
        WorktreeOutcomeCase{"stoppedWithChanges", JobRunState::stopped, JobRunTrigger::item, false, 1, false, true,
                            "Changes without a result row", 1, nullptr, JobWorktreeTests::runDidNotFinish, "diff"},
        WorktreeOutcomeCase{"resultWithItsOwnDiffRow", JobRunState::finished, JobRunTrigger::item, true, 1, false,
                            false, "Done", 1, nullptr, JobWorktreeTests::notRun, "diff"},
        WorktreeOutcomeCase{"failedAnswerWithoutRows", JobRunState::failed, JobRunTrigger::answer, false, 1, false,
                            true, nullptr, 0, nullptr, JobWorktreeTests::notRun, "answered"}),
    test::caseName);

// A second run files its diff into an item that already holds a worktree: the earlier one comes
// back for release, flagged open only while that item was open.
TEST_F(JobRunnerItems, ADiffFiledIntoAHoldingItemHandsBackTheEarlierWorktree)
{
    const JobAction fix = action(QStringLiteral("Fix"));
    const JobItem target = storedItem(QStringLiteral("again"));
    // Each call records another finished run on the same item and returns what
    // recordWorktreeOutcome hands back. Only the path differs, and the branch takes its last
    // character, so /w/2 gives job/deps/again-2.
    const auto outcomeOf = [&](const QString &path) {
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = m_job.id;
        run.state = JobRunState::finished;
        run.trigger = JobRunTrigger::item;
        run.actionId = fix.id;
        run.itemId = target.id;
        run.startedAt = QDateTime::currentDateTimeUtc();
        JobResultItem diff;
        diff.title = QStringLiteral("Bumped");
        // The key stays the same in all three runs, which is why their rows are filed into one
        // item and not into three.
        diff.key = QStringLiteral("bumped");
        diff.type = JobItemType::diff;
        diff.state = JobResultItemState::todo;
        run.result =
            JobResult{JobResultStatus::ok, QStringLiteral("Done"), std::nullopt, {diff}, std::nullopt, std::nullopt};
        JobItemWorktree worktree;
        worktree.path = path;
        worktree.checkout = m_repo;
        worktree.branch = QStringLiteral("job/deps/again-") + path.right(1);
        worktree.gitDirectory = path + QStringLiteral("/git");
        worktree.files = {JobWorktreeFile{QStringLiteral("README"), QStringLiteral("M"), 1, 0, false, false}};
        run.worktree = worktree;
        m_runner->saveRun(run);
        return m_runner->recordWorktreeOutcome(run, worktree, false, m_job);
    };
    const auto holderOf = [&](const QString &path) -> std::optional<JobItem> {
        for (const JobItem &candidate : m_runner->itemsForJob(m_job.id)) {
            if (candidate.type == JobItemType::diff && candidate.worktree && candidate.worktree->path == path) {
                return candidate;
            }
        }
        return std::nullopt;
    };

    // The first filing finds no worktree on the item, so nothing is handed back.
    EXPECT_FALSE(outcomeOf(QStringLiteral("/w/1")));
    const std::optional<JobItem> first = holderOf(QStringLiteral("/w/1"));
    ASSERT_TRUE(first);
    const auto open = outcomeOf(QStringLiteral("/w/2"));
    ASSERT_TRUE(open);
    // The pair holds the displaced worktree and whether its item was open. Here the item was still
    // waiting, so the first worktree comes back with true.
    EXPECT_EQ(open->first.path, QStringLiteral("/w/1"));
    EXPECT_TRUE(open->second);
    ASSERT_TRUE(holderOf(QStringLiteral("/w/2")));
    // The second worktree has replaced the first on the same item. A new item would have left the
    // old one holding its folder.
    EXPECT_EQ(holderOf(QStringLiteral("/w/2"))->id, first->id);

    // Once the item is done, its earlier worktree is the user's to merge: the flag says so.
    JobItem done = itemNow(*first);
    done.status = JobItemStatus::done;
    m_runner->storeItem(done);
    const auto closed = outcomeOf(QStringLiteral("/w/3"));
    const std::optional<JobItem> third = holderOf(QStringLiteral("/w/3"));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->id, first->id);
    ASSERT_TRUE(closed);
    // The item still held the second worktree when the third run filed into it, so that one is
    // handed back, though the item was closed.
    EXPECT_EQ(closed->first.path, QStringLiteral("/w/2"));
    EXPECT_FALSE(closed->second);
}

// Reject on items whose worktree git lists where they left it, made here with real git.
struct RejectCase {
    const char *name;
    JobItemType type;
    // The item's status before Reject. A closed item may still have a worktree to remove, but its
    // decision has been made.
    JobItemStatus status;
    // A name under job/ marks a branch that goes with the worktree; one outside it stays.
    const char *branch;
    bool removed;     // the worktree is gone afterwards
    bool branchKept;  // the branch is still there afterwards
    bool newDecision; // the item now carries a rejection
};

class JobRunnerReject : public JobRunnerItems, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(JobRunnerReject, RemovesOnlyWhatItShould)
{
    const RejectCase &given = GetParam();
    const QString branch = QString::fromUtf8(given.branch);
    // The folder lies beside the repository, for example shop-jobBranch next to shop, so the
    // worktree isn't nested in the checkout it belongs to.
    const QString path = m_repo + QStringLiteral("-") + QString::fromUtf8(given.name);
    itemsGit(
        m_repo,
        {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch, path});
    JobItemWorktree worktree;
    // The path is stored in its resolved form, the form in which git lists it. A difference here
    // would make Reject take the worktree for one that has moved.
    worktree.path = QFileInfo(path).canonicalFilePath();
    worktree.checkout = m_repo;
    worktree.branch = branch;
    worktree.baseCommit = itemsGit(m_repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    // Asked from inside the worktree, git names the worktree's own folder below .git/worktrees and
    // not the repository's. The record needs this one to recognise the worktree.
    worktree.gitDirectory = itemsGit(path, {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    worktree.commonDirectory = m_repo + QStringLiteral("/.git");
    JobItem item = storedItem(QString::fromUtf8(given.name), given.status);
    item.type = given.type;
    item.worktree = worktree;
    // The earlier decision is dated a day back, so one made by the call under test couldn't be
    // mistaken for it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-1);
    if (given.status == JobItemStatus::dismissed) {
        item.decision = JobItemDecision{JobItemDecision::Kind::dismissed, before};
    }
    m_runner->storeItem(item);

    const std::optional<QString> note = itemsAwait(m_runner->rejectWorktreeItem(
        m_job.id, item.id, true, QStringLiteral("not now"), QDateTime::currentDateTimeUtc()));
    // None of the cases has anything to report, not even the one where nothing is removed.
    EXPECT_EQ(note, std::nullopt);
    EXPECT_EQ(QFileInfo::exists(path), !given.removed);
    // The check asks whether the branch is missing, so the expected value is turned round as well.
    EXPECT_EQ(itemsGit(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), branch}).isEmpty(),
              !given.branchKept);
    const JobItem after = itemNow(item);
    // The record still describes the worktree, removed or not.
    EXPECT_EQ(after.worktree, item.worktree);
    if (given.newDecision) {
        EXPECT_EQ(after.status, JobItemStatus::dismissed);
        ASSERT_TRUE(after.decision);
        EXPECT_EQ(after.decision->kind, JobItemDecision::Kind::rejected);
        EXPECT_EQ(after.reason, QStringLiteral("not now"));
    } else {
        // An item that gets no new decision must come out with the status, decision and reason it
        // had; "not now" must not appear on it.
        EXPECT_EQ(after.status, item.status);
        EXPECT_EQ(after.decision, item.decision);
        EXPECT_EQ(after.reason, item.reason);
    }
    if (!given.removed) {
        // Reject has left this worktree alone, so the test removes it. It lies outside the
        // repository's folder and is still registered with git.
        itemsGit(m_repo, {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), path});
    }
}

// The dismissed item shows that cleaning up and deciding are separate: its worktree and branch go,
// but the old decision stays. The note item isn't a diff, so Reject touches neither its worktree
// nor its branch.
INSTANTIATE_TEST_SUITE_P(Cases, JobRunnerReject,
                         ::testing::Values(RejectCase{"branchOutsideJob", JobItemType::diff, JobItemStatus::waiting,
                                                      "feature/kept", true, true, true},
                                           RejectCase{"jobBranch", JobItemType::diff, JobItemStatus::waiting,
                                                      "job/deps/gone-1a2b3c", true, false, true},
                                           RejectCase{"alreadyDismissed", JobItemType::diff, JobItemStatus::dismissed,
                                                      "job/deps/again-1a2b3c", true, false, false},
                                           RejectCase{"noteItem", JobItemType::note, JobItemStatus::waiting,
                                                      "job/deps/note-1a2b3c", false, true, false}),
                         test::caseName);

// The job changes once when an action's automatic runs go off, and not again while they stay off.
TEST_F(JobRunnerItems, AutomaticRunsGoOffOnceWithTheReason)
{
    const JobAction note = action(QStringLiteral("Note"));
    QList<std::tuple<QString, JobRunAutomaticallyTurnOff, std::optional<QUuid>>> reported;
    m_runner->onRunAutomaticallyTurnedOff = [&](const Job &job, const JobAction &changed,
                                                JobRunAutomaticallyTurnOff reason, const std::optional<QUuid> &cause) {
        // The callback gets the job after the change, so a listener can show or store it as it
        // stands.
        EXPECT_FALSE(job.actionNamed(QStringLiteral("Note"))->runsAutomatically);
        reported.append({changed.name, reason, cause});
    };
    const auto setCounters = [&](qint64 rejections, qint64 failures) {
        // The state is read, changed in one record and saved again. Writing a fresh state would
        // wipe the other things stored for the job.
        JobState state = m_runner->store().state(m_job.id);
        JobActionRecord record = state.actionRecord(note.id);
        record.rejectionsInARow = rejections;
        record.automaticFailuresInARow = failures;
        state.actions.insert(note.id, record);
        m_runner->store().saveState(state, m_job.id);
    };
    const QUuid cause = QUuid::createUuid();
    // Both counters are above zero, so the checks can tell which of them was set back.
    setCounters(3, 1);
    m_runner->turnOffAutomaticRuns(m_job.id, note.id, JobRunAutomaticallyTurnOff::rejections, cause);
    EXPECT_FALSE(m_job.actionNamed(QStringLiteral("Note"))->runsAutomatically);
    // The job is updated once, in the name of Bramblet and with a sentence that contains the
    // number of rejections. That is what the user finds as the explanation.
    ASSERT_EQ(m_jobUpdates.size(), 1);
    EXPECT_EQ(m_jobUpdates.first().first, JobActor::bramblet);
    EXPECT_EQ(m_jobUpdates.first().second, QStringLiteral("After 3 rejections in a row"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(
        reported.first(),
        std::make_tuple(QStringLiteral("Note"), JobRunAutomaticallyTurnOff::rejections, std::optional<QUuid>(cause)));
    // Only the counter behind the reason starts again.
    EXPECT_EQ(m_runner->store().state(m_job.id).actionRecord(note.id).rejectionsInARow, 0);
    // The failures belong to the other reason and go on counting from 1.
    EXPECT_EQ(m_runner->store().state(m_job.id).actionRecord(note.id).automaticFailuresInARow, 1);

    // Already off: the counter is reset, nothing else happens.
    setCounters(0, 3);
    // The action is off already, but its counter stands at 3 and is still cleared. Otherwise it
    // would be at the limit as soon as the user turned the automatic runs on again.
    m_runner->turnOffAutomaticRuns(m_job.id, note.id, JobRunAutomaticallyTurnOff::failedRuns, std::nullopt);
    EXPECT_EQ(m_runner->store().state(m_job.id).actionRecord(note.id).automaticFailuresInARow, 0);
    EXPECT_EQ(m_jobUpdates.size(), 1);
    EXPECT_EQ(reported.size(), 1);
}

// A run counts here when it started automatically and either its own item or one that it filed
// waits for the user. Runs that the user began or the schedule started are left out even if their
// items wait.
TEST_F(JobRunnerItems, OnlyAnAutomaticActionRunLeavesAWaitingItem)
{
    const JobItem waiting = storedItem(QStringLiteral("waits"), JobItemStatus::waiting);
    const JobItem fresh = storedItem(QStringLiteral("fresh"));
    // The runs are built and not saved, so the answer has to come from the run handed over and the
    // items that the runner knows.
    const auto runOf = [&](JobRunTrigger trigger, const JobItem &on, std::optional<QUuid> filed) {
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = m_job.id;
        run.trigger = trigger;
        run.state = JobRunState::finished;
        // A scheduled run belongs to the job as a whole, so it gets no action and no item of its
        // own.
        if (trigger != JobRunTrigger::scheduled) {
            run.actionId = action(QStringLiteral("Note")).id;
            run.itemId = on.id;
        }
        if (filed) {
            JobResultItem row;
            row.title = QStringLiteral("Row");
            // The row names the item it was filed into. An automatic run on an item that isn't
            // waiting can still count through this link.
            row.itemId = filed;
            run.result =
                JobResult{JobResultStatus::ok, QStringLiteral("Done"), std::nullopt, {row}, std::nullopt, std::nullopt};
        }
        return run;
    };
    // The fourth case names an item that doesn't exist, as after a deletion. That must read as
    // nothing waiting and not as an error.
    const struct {
        const char *name;
        JobRun run;
        bool waits;
    } cases[] = {
        {"automaticOnAWaitingItem", runOf(JobRunTrigger::automatic, waiting, std::nullopt), true},
        {"automaticThatFiledAWaitingItem", runOf(JobRunTrigger::automatic, fresh, waiting.id), true},
        {"automaticWithNothingWaiting", runOf(JobRunTrigger::automatic, fresh, fresh.id), false},
        {"automaticNamingAGoneItem", runOf(JobRunTrigger::automatic, fresh, QUuid::createUuid()), false},
        {"manualActionRun", runOf(JobRunTrigger::item, waiting, waiting.id), false},
        {"scheduledRun", runOf(JobRunTrigger::scheduled, waiting, waiting.id), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_runner->runHasWaitingItem(c.run), c.waits);
    }
}

} // namespace
} // namespace bramblet
