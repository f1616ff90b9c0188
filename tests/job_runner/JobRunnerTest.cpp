// The job runner end to end on a fixture profile: a fake agent program on the login PATH replays a
// recorded event stream, files rows and prints what it was given; real processes under the keeper,
// real files. Covers the triggers, the slots (one run per job and per folder), a job deleted while
// it runs, the adoption of an agent after a restart (also past its time limit), starts of jobs that
// are not confirmed, the commands before the agent, the idle inhibitor and the quit.

#include "job_runner/JobRunner.h"
#include "job_runner/JobIdleInhibitor.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobRun.h"

#include "job_runner/JobRunnerTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace bramblet {
namespace {

using test::TempDir;
using test::waitUntil;

// What the fake agent does is chosen by a word in the job's prompt.
const char kRunnerFakeClaude[] = R"SH(#!/bin/sh
log="$HOME/runner-agents/log"
mkdir -p "$log"
{ echo "pid=$$"; echo "pgid=$(cut -d' ' -f5 /proc/$$/stat)"; echo "cwd=$(pwd)"; env; } > "$log/$BRAMBLET_JOB_RUN_ID.env"
printf '%s\n' "$@" > "$log/$BRAMBLET_JOB_RUN_ID.argv"
echo '{"type":"system","subtype":"init","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","mcp_servers":[]}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Looking around"}]}}'
case "$*" in
*mode=sleep*)
    # A helper that leaves the agent's group and session, like a server started in the background.
    setsid sleep 300 > /dev/null 2>&1 &
    echo "$!" > "$log/$BRAMBLET_JOB_RUN_ID.child"
    sleep 300 &
    echo "$!" >> "$log/$BRAMBLET_JOB_RUN_ID.child"
    wait
    ;;
*mode=mcpdown*)
    # The job's server failed to start; the agent would go on without it.
    echo '{"type":"system","subtype":"init","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","mcp_servers":[{"name":"docs","status":"failed"}]}'
    echo "$$" > "$log/$BRAMBLET_JOB_RUN_ID.child"
    while :; do sleep 1; done
    ;;
*mode=stubborn*)
    # An agent that ignores the polite stop.
    trap '' TERM
    echo "$$" > "$log/$BRAMBLET_JOB_RUN_ID.child"
    while :; do sleep 1; done
    ;;
*mode=fail*)
    echo "first line" >&2
    echo "the agent gave up" >&2
    exit 2
    ;;
*mode=commands*)
    printf '%s\n' "$@" | grep -q 'from-the-command' && echo '{"type":"result","subtype":"success","session_id":"S","structured_output":{"status":"ok","title":"Saw the command","items":[]}}'
    ;;
*)
    echo '{"type":"result","subtype":"success","session_id":"S-'"$BRAMBLET_JOB_RUN_ID"'","structured_output":{"status":"ok","title":"Found one","items":[{"title":"Row one","state":"todo","key":"k1"}]},"result":"done"}'
    ;;
esac
)SH";

// Stands in for the system's idle inhibition. The fixture shares one instance with the runner, and
// a second makeRunner() passes the same one on, so the recorded calls span a simulated restart.
// The event list shows the exact sequence of calls, while the flag shows whether the computer is
// being kept awake at this moment.
class RecordingInhibitor : public JobIdleInhibitor {
public:
    // Reports success in every case, so the tests see a runner whose request to stay awake was
    // granted.
    bool take(const QString &why) override
    {
        // The reason is kept in the entry, so a test that compares the whole list checks the text
        // as well as the number and order of calls.
        events.append(QStringLiteral("take:") + why);
        held = true;
        return true;
    }
    void release() override
    {
        events.append(QStringLiteral("release"));
        held = false;
    }
    QStringList events;
    bool held = false;
};

// Tells whether a process still does anything. Signal 0 delivers nothing and only asks whether the
// pid exists; an ended process that its parent has not waited for still answers that, so the state
// letter in /proc is read as well and a zombie counts as gone.
bool runnerTestProcessAlive(pid_t pid)
{
    if (::kill(pid, 0) != 0) {
        return false;
    }
    // The process can end between the signal and this open; a missing stat file then means it is
    // gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "123 (a) b) S 1" the last ')' is at index 9 and the state
    // letter S at 9 + 2 = 11.
    const qsizetype close = text.lastIndexOf(')');
    // Text that is empty or cut off before the state letter counts as not alive, which also keeps
    // the index within the array.
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// The process's /proc line, to say what is left when a test fails.
std::string runnerTestStat(pid_t pid)
{
    // The result goes into failure messages only, so a process that ended in the meantime gives a
    // readable text instead of an error.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) ? stat.readAll().toStdString() : std::to_string(pid) + " gone";
}

// Plays the application around the runner. The lists below are what the runner's callbacks read,
// so a test confirms, edits or deletes a job by changing a list, and the runner sees it at its
// next question. Programs and their logs live under the test home; jobs, runs and project folders
// live in the profile, which survives a call of makeRunner() within one test.
class JobRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = test::testHome();
        // The home folder is not part of the temporary profile, so programs and logs left by an
        // earlier test are cleared here before new ones are written.
        QDir(m_home + QStringLiteral("/runner-agents")).removeRecursively();
        QDir().mkpath(m_home + QStringLiteral("/runner-agents/bin"));
        const QString fake = m_home + QStringLiteral("/runner-agents/bin/claude");
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kRunnerFakeClaude);
        // Closing writes the buffered script to disk; it has to be complete before a shell runs
        // it.
        file.close();
        // Without the execute bit the shell would pass over the script when it searches PATH.
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The login shell finds the agent the way a user's profile would put it on PATH.
        QFile profile(m_home + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // The dollar names are written as they are and expanded by the login shell later. The
        // fake's folder comes first, so it wins over a real claude elsewhere on PATH.
        profile.write("export PATH=\"$HOME/runner-agents/bin:$PATH\"\n");
        profile.close();
        // Must exist before makeRunner(), which hands it to the runner in its options.
        m_inhibitor = std::make_shared<RecordingInhibitor>();
        makeRunner();
    }

    // The runner goes first, while the lists its callbacks use still exist: members are destroyed
    // in reverse order, so m_jobs, m_folders and the others declared after m_runner would
    // otherwise be gone before it.
    void TearDown() override
    {
        // The quit test has already dropped the runner by itself, so there may be none left.
        if (m_runner) {
            m_runner->stopAllRuns();
        }
        m_runner.reset();
        // Processes from leaveAgent() were started by the test, not by the runner. They would
        // sleep on for minutes after a test that failed early, so they are killed here; for a pid
        // that has already ended the call does nothing.
        for (pid_t pid : std::as_const(m_pidsToReap)) {
            ::kill(pid, SIGKILL);
        }
    }

    // Builds a runner on the same profile and the same lists. SetUp() calls it once; a test calls
    // it again either to apply a changed m_secondsPerTimeoutMinute, which is read only here, or to
    // act as a new launch that finds the records of the one before. A new launch still has to call
    // loadRuns() itself.
    void makeRunner()
    {
        JobRunner::Options options;
        options.jobsFolder = m_profile.filePath(QStringLiteral("jobs"));
        // The runner gets a bare pointer, so the registry has to outlive it: m_harnesses is
        // declared before m_runner and is therefore destroyed after it.
        options.harnesses = &m_harnesses.registry();
        options.inhibitor = m_inhibitor;
        // A fixed environment keeps the result independent of the shell and the language of
        // whoever runs the tests.
        options.environment = JobEnvironment{{QStringLiteral("SHELL"), m_shell},
                                             {QStringLiteral("USER"), QStringLiteral("tester")},
                                             {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        // The two graces differ on purpose: the test of the stubborn agent tells by the elapsed
        // time which of them was applied.
        options.interruptGraceSeconds = 1;
        options.stopGraceSeconds = 2;
        // Shrinks time limits to test size. With 1.5 seconds per minute a limit of one minute ends
        // after 1.5 seconds; with the default of 60 the 30 minutes of addJob() last 1800 seconds,
        // longer than the 300 seconds the sleeping agent stays.
        options.secondsPerTimeoutMinute = m_secondsPerTimeoutMinute;
        m_runner = std::make_unique<JobRunner>(options);
        JobRunner::Application app;
        // Returns a copy of the job as it is in the list now. A job removed from the list gives
        // nullopt, which the runner reports as a job that is gone.
        app.jobWithId = [this](const QUuid &id) -> std::optional<Job> {
            for (const Job &job : std::as_const(m_jobs)) {
                if (job.id == id) {
                    return job;
                }
            }
            return std::nullopt;
        };
        app.allJobs = [this] { return m_jobs; };
        // Folders are kept apart from the jobs, so a job's folder is still known after a test
        // removed the job from m_jobs.
        app.jobFolder = [this](const Job &job) -> std::optional<QString> {
            return m_folders.contains(job.id) ? std::optional(m_folders.value(job.id)) : std::nullopt;
        };
        // A change wins over a confirmation. addJob() confirms by default, so putting the id into
        // m_changed is enough to make the job count as edited, and taking it out restores the
        // confirmation.
        app.approvalStatus = [this](const Job &job) {
            if (m_changed.contains(job.id)) {
                return JobApprovalStatus::changed(JobDefinition());
            }
            return m_confirmed.contains(job.id) ? JobApprovalStatus::approved() : JobApprovalStatus::notApproved();
        };
        // Writes the runner's own edits back into the list, where the schedule test looks for
        // them. The actor and the text are ignored, and a job that is not in the list is not
        // added.
        app.updateJob = [this](const Job &job, JobActor, const QString &) {
            for (Job &stored : m_jobs) {
                if (stored.id == job.id) {
                    stored = job;
                }
            }
        };
        app.apiTokenPath = [this] { return m_profile.filePath(QStringLiteral("api-token")); };
        // Kept in the order of arrival, since the trigger test looks at the first and the last
        // event.
        app.track = [this](const QString &event, const QMap<QString, QString> &properties) {
            m_events.append({event, properties});
        };
        // Has to come before loadRuns() or a start, because both depend on these callbacks to look
        // up jobs, folders and confirmations.
        m_runner->setApplication(app);
    }

    // Creates a job with its project folder and, unless told otherwise, its confirmation. The
    // returned job is a copy: a test that edits it must also store it in m_jobs again, or the
    // runner's lookups would still give the old definition.
    Job addJob(const QString &name, const QString &mode, const QString &folderName = {}, bool confirmed = true)
    {
        Job job;
        job.id = QUuid::createUuid();
        job.name = name;
        job.harness = AgentType(QStringLiteral("claude"));
        // The fake agent searches its whole argument list for this word, so "sleep" becomes
        // "mode=sleep" and picks that branch. A mode without a branch of its own, such as "ok",
        // falls through to the default, which reports one row.
        job.prompt = QStringLiteral("Do the work. mode=") + mode;
        job.limits.timeoutMinutes = 30;
        // Without a folder name the job gets a folder of its own, named after it. A job "Sharing"
        // with the folder name "First" lands in projects/First, the same folder as the job
        // "First".
        const QString folder =
            m_profile.filePath(QStringLiteral("projects/") + (folderName.isEmpty() ? name : folderName));
        QDir().mkpath(folder);
        m_jobs.append(job);
        m_folders.insert(job.id, folder);
        if (confirmed) {
            m_confirmed.insert(job.id);
        }
        return job;
    }

    // Fetches a fresh copy at each call, because a run returned by startRun() does not follow
    // later changes. An unknown run gives a default one; tests that care about absence ask
    // runWithId() directly.
    JobRun runNow(const QUuid &runId) const { return m_runner->runWithId(runId).value_or(JobRun()); }

    // Looks for exactly this state, so a state that passes quickly can be missed. Tests therefore
    // wait for running only where the agent sleeps, and for the final state otherwise.
    bool waitForState(const QUuid &runId, JobRunState state, int timeoutMs = test::kProgramDeadlineMs) const
    {
        return waitUntil([&] { return runNow(runId).state == state; }, timeoutMs);
    }

    // Reads what the fake agent wrote about itself at its start: its pid, its process group and
    // its working folder, followed by its environment. The map is empty as long as the agent has
    // not run.
    QMap<QString, QString> agentEnvironment(const QUuid &runId) const
    {
        QMap<QString, QString> values;
        QFile file(m_home + QStringLiteral("/runner-agents/log/") + jobIdText(runId) + QStringLiteral(".env"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                // Only the first equals sign separates, so a value may contain more of them:
                // "A=b=c" gives A with "b=c". Lines without a name before the sign, such as the
                // empty one at the end, are skipped.
                const qsizetype equals = line.indexOf('=');
                if (equals > 0) {
                    values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
                }
            }
        }
        return values;
    }

    // Gives the pids the fake agent wrote down. In sleep mode these are two helpers, first the one
    // in a session of its own and then the one in the agent's group; in the stubborn and mcpdown
    // modes it is the agent itself.
    QList<pid_t> childrenOf(const QUuid &runId) const
    {
        QList<pid_t> pids;
        QFile file(m_home + QStringLiteral("/runner-agents/log/") + jobIdText(runId) + QStringLiteral(".child"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                // The file ends with a line feed, so the split leaves an empty last piece that
                // would otherwise become pid 0.
                if (!line.trimmed().isEmpty()) {
                    pids.append(pid_t(line.trimmed().toInt()));
                }
            }
        }
        return pids;
    }

    // The sleep mode writes its two pids one after the other, so waiting for the file alone could
    // catch it with only the first. Waiting for the count also shows that the agent is really up
    // before a test stops it.
    bool waitForChildren(const QUuid &runId, int count) const
    {
        return waitUntil([&] { return childrenOf(runId).size() >= count; }, test::kProgramDeadlineMs);
    }

    int runningCount() const
    {
        int count = 0;
        for (const JobRun &run : m_runner->unfinishedRuns()) {
            count += run.state == JobRunState::running ? 1 : 0;
        }
        return count;
    }

    TempDir m_profile;
    test::TestHarnesses m_harnesses;
    QString m_home;
    QString m_shell = QStringLiteral("/bin/bash");
    // Read by makeRunner() only; a new value has no effect on a runner that already exists.
    double m_secondsPerTimeoutMinute = 60;
    std::shared_ptr<RecordingInhibitor> m_inhibitor;
    std::unique_ptr<JobRunner> m_runner;
    // The application's jobs as the runner sees them. Tests with one job reach it as first().
    QList<Job> m_jobs;
    QHash<QUuid, QString> m_folders;
    QSet<QUuid> m_confirmed;
    // Jobs edited since their confirmation; an entry here outweighs one in m_confirmed.
    QSet<QUuid> m_changed;
    QList<std::pair<QString, QMap<QString, QString>>> m_events;
    // Filled by leaveAgent() as soon as a process runs, so that TearDown() can end it even if the
    // test stops at a failed assertion.
    QList<pid_t> m_pidsToReap;
};

struct RunnerTriggerCase {
    // Also the text expected in the trigger property of the job_run_started event, so it has to
    // match the runner's own word for the trigger.
    std::string name;
    JobRunTrigger trigger;
    std::optional<QString> input;
};

class JobRunnerTriggerTest : public JobRunnerTest, public ::testing::WithParamInterface<RunnerTriggerCase> {};

// Follows one run from the start to the released inhibitor and checks each place it leaves a
// trace: the run itself, its rows, the files on disk, the agent's surroundings and the tracked
// events.
TEST_P(JobRunnerTriggerTest, ARunOfEveryTriggerRunsTheAgentAndFilesItsRows)
{
    const RunnerTriggerCase &given = GetParam();
    const Job job = addJob(QStringLiteral("Nightly"), QStringLiteral("ok"));
    // Only a start made by the schedule, on time or late, belongs to a point in the schedule; the
    // other triggers have none.
    const std::optional<QDateTime> slot =
        given.trigger == JobRunTrigger::scheduled || given.trigger == JobRunTrigger::late
        ? std::optional(QDateTime::currentDateTimeUtc())
        : std::nullopt;
    const std::optional<JobRun> started =
        m_runner->startRun(job, given.trigger, slot, given.input, given.trigger == JobRunTrigger::api);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForState(started->id, JobRunState::finished))
        << runNow(started->id).errorMessage.value_or(QString()).toStdString();

    const JobRun run = runNow(started->id);
    EXPECT_EQ(run.trigger, given.trigger);
    EXPECT_EQ(run.exitCode, 0);
    // The id comes from the agent's first event, where the fake builds it from the run id in its
    // environment. A match shows that the event stream was read and that it belongs to this very
    // run.
    EXPECT_EQ(run.sessionId, QStringLiteral("S-") + jobIdText(run.id));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->title, QStringLiteral("Found one"));
    ASSERT_EQ(run.result->items.size(), 1);
    // The fake's row carries a key but no id, so the id found here was given to it while the row
    // was filed.
    EXPECT_TRUE(run.result->items.first().itemId);
    const QList<JobItem> items = m_runner->itemsForJob(job.id);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().title, QStringLiteral("Row one"));

    // On disk: the run, its item, the event file and the schema.
    const QString folder = m_runner->runFolder(job.id, run.id);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/run.json")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/schema.json")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/events.jsonl")));
    // Here the stores are asked instead of the runner's own lists, to show that the row and the
    // final state were saved and not just kept in memory.
    EXPECT_EQ(m_runner->itemStore().loadItems(job.id).size(), 1);
    EXPECT_EQ(m_runner->store().readRuns(job.id).first().state, JobRunState::finished);

    // The agent ran in the job's folder with the job environment, nothing more.
    const QMap<QString, QString> environment = agentEnvironment(run.id);
    // Together with the two ids and the token path this shows that the run's own values reached
    // the agent through the login shell.
    EXPECT_EQ(environment.value(QStringLiteral("cwd")), m_folders.value(job.id));
    EXPECT_EQ(environment.value(QStringLiteral("BRAMBLET_JOB_ID")), jobIdText(job.id));
    EXPECT_EQ(environment.value(QStringLiteral("BRAMBLET_JOB_RUN_ID")), jobIdText(run.id));
    EXPECT_EQ(environment.value(QStringLiteral("BRAMBLET_API_TOKEN_FILE")),
              m_profile.filePath(QStringLiteral("api-token")));
    EXPECT_FALSE(environment.contains(QStringLiteral("BRAMBLET_TEST_RUN")));
    // The agent leads no group of its own: its keeper does, and the run records the keeper.
    EXPECT_NE(environment.value(QStringLiteral("pgid")), environment.value(QStringLiteral("pid")));

    ASSERT_FALSE(m_events.isEmpty());
    EXPECT_EQ(m_events.first().first, QStringLiteral("job_run_started"));
    EXPECT_EQ(m_events.first().second.value(QStringLiteral("trigger")), QString::fromStdString(given.name));
    EXPECT_EQ(m_events.last().first, QStringLiteral("job_run_finished"));
    // One filed row gives the text "1"; the event carries a bucket, not a number type.
    EXPECT_EQ(m_events.last().second.value(QStringLiteral("items_filed_bucket")), QStringLiteral("1"));
    // The finished state alone does not say that the runner has let go of the run and stopped
    // following its output, so the calls to the inhibitor are compared only after both. The list
    // must then hold exactly one take and one release.
    EXPECT_TRUE(waitUntil([&] { return m_runner->activeRuns().isEmpty() && !m_runner->isTailing(); }));
    EXPECT_EQ(m_inhibitor->events,
              (QStringList{QStringLiteral("take:Bramblet is running a scheduled job"), QStringLiteral("release")}));
}

// Only the api and input cases bring a text along; the others start without one.
INSTANTIATE_TEST_SUITE_P(Triggers, JobRunnerTriggerTest,
                         ::testing::Values(RunnerTriggerCase{"scheduled", JobRunTrigger::scheduled, std::nullopt},
                                           RunnerTriggerCase{"late", JobRunTrigger::late, std::nullopt},
                                           RunnerTriggerCase{"manual", JobRunTrigger::manual, std::nullopt},
                                           RunnerTriggerCase{"test", JobRunTrigger::test, std::nullopt},
                                           RunnerTriggerCase{"api", JobRunTrigger::api, QStringLiteral("from api")},
                                           RunnerTriggerCase{"input", JobRunTrigger::input,
                                                             QStringLiteral("typed by the user")}),
                         test::caseName);

// Plays through the queue with two slots. Three rules are at work together: at most two runs at a
// time, one per job and one per folder. A waiting run that may not start yet must not hold up a
// later one that may.
TEST_F(JobRunnerTest, TwoSlotsOneRunPerJobAndPerFolder)
{
    m_runner->setMaxConcurrentRuns(2);
    const Job first = addJob(QStringLiteral("First"), QStringLiteral("sleep"));
    const Job second = addJob(QStringLiteral("Second"), QStringLiteral("sleep"));
    // A different job in the folder of the first one, so only the folder rule can hold it back.
    const Job sharing = addJob(QStringLiteral("Sharing"), QStringLiteral("sleep"), QStringLiteral("First"));
    const Job third = addJob(QStringLiteral("Third"), QStringLiteral("sleep"));

    // The order of the starts matters: the second run of First and the run of Sharing are asked
    // for while one slot is still free, so it is their job and their folder that keep them
    // waiting. Second then takes the free slot, and Third finds none.
    const JobRun a = *m_runner->startRun(first, JobRunTrigger::manual);
    const JobRun again = *m_runner->startRun(first, JobRunTrigger::manual);
    const JobRun shared = *m_runner->startRun(sharing, JobRunTrigger::manual);
    const JobRun b = *m_runner->startRun(second, JobRunTrigger::manual);
    const JobRun c = *m_runner->startRun(third, JobRunTrigger::manual);

    // The first run of each of two jobs takes the slots; a second run of the same job and a job in
    // the same folder wait even before the slots are full, and a later job waits for a slot.
    ASSERT_TRUE(waitForState(a.id, JobRunState::running));
    ASSERT_TRUE(waitForState(b.id, JobRunState::running));
    EXPECT_EQ(runNow(again.id).state, JobRunState::queued);
    EXPECT_EQ(runNow(shared.id).state, JobRunState::queued);
    EXPECT_EQ(runNow(c.id).state, JobRunState::queued);
    // The queue keeps the order of the starts. Second's run is not in it, although it was asked
    // for after two runs that still wait.
    EXPECT_EQ(m_runner->queue(), (QList<QUuid>{again.id, shared.id, c.id}));

    // A freed slot goes to the first waiting run that may work: the run of another job and folder.
    m_runner->stopRun(b.id);
    ASSERT_TRUE(waitForState(b.id, JobRunState::stopped));
    // Third is the last in the queue, but the two before it are blocked by First's run, which
    // still works in their folder.
    ASSERT_TRUE(waitForState(c.id, JobRunState::running));
    EXPECT_EQ(runNow(again.id).state, JobRunState::queued);
    EXPECT_EQ(runNow(shared.id).state, JobRunState::queued);

    // Once the first job's run ends, its next run and the job of its folder go one after the other.
    m_runner->stopRun(a.id);
    // Now the queue's order decides: both waiting runs want the same folder, the older one gets
    // it, and the other has to wait although a run has just ended.
    ASSERT_TRUE(waitForState(again.id, JobRunState::running));
    EXPECT_EQ(runNow(shared.id).state, JobRunState::queued);
    m_runner->stopRun(again.id);
    ASSERT_TRUE(waitForState(shared.id, JobRunState::running));
    // Third's run began before Sharing's and still comes second, so the names are not given in the
    // order of the starts.
    EXPECT_EQ(m_runner->jobsWithActiveRuns(), (QStringList{QStringLiteral("Sharing"), QStringLiteral("Third")}));
}

// Deleting a job while its agent works must end the agent, free the slot and remove the folder,
// even though no job is left to book the end on.
TEST_F(JobRunnerTest, ADeletedJobsRunGivesBackItsSlot)
{
    m_runner->setMaxConcurrentRuns(2);
    const Job doomed = addJob(QStringLiteral("Doomed"), QStringLiteral("sleep"));
    const Job other = addJob(QStringLiteral("Other"), QStringLiteral("sleep"));
    const JobRun running = *m_runner->startRun(doomed, JobRunTrigger::manual);
    const JobRun queued = *m_runner->startRun(doomed, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(running.id, JobRunState::running));
    // Both helpers have to exist before the job is deleted; otherwise the check at the end would
    // not cover the whole tree.
    ASSERT_TRUE(waitForChildren(running.id, 2));
    const QList<pid_t> children = childrenOf(running.id);

    // The job leaves the application's list first, so from here on the runner can't look it up any
    // more, as after a real deletion.
    m_jobs.removeIf([&](const Job &job) { return job.id == doomed.id; });
    m_runner->forgetJob(doomed.id);
    // Both runs are unknown at once, the queued one as well as the one whose agent is still being
    // stopped.
    EXPECT_FALSE(m_runner->runWithId(running.id));
    EXPECT_FALSE(m_runner->runWithId(queued.id));

    // The stopped agent's end drops its record: both slots are free for the next two runs.
    const Job third = addJob(QStringLiteral("Third"), QStringLiteral("sleep"));
    // With two slots these two can run together only if the deleted run no longer holds one.
    const JobRun b = *m_runner->startRun(other, JobRunTrigger::manual);
    const JobRun c = *m_runner->startRun(third, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(b.id, JobRunState::running));
    ASSERT_TRUE(waitForState(c.id, JobRunState::running));
    EXPECT_FALSE(m_runner->activeRuns().contains(running.id));
    // Nothing the stopped agent wrote in its last moments keeps the deleted job's folder.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(m_runner->store().jobFolder(doomed.id)); },
                          test::kProgramDeadlineMs));
    // One of these helpers has left the agent's process group and session, so a signal to the
    // group alone would not reach it.
    for (pid_t child : children) {
        EXPECT_TRUE(waitUntil([&] { return !runnerTestProcessAlive(child); }, test::kProgramDeadlineMs))
            << runnerTestStat(child);
    }

    m_runner->stopRun(b.id);
    m_runner->stopRun(c.id);
    ASSERT_TRUE(waitUntil([&] { return m_runner->activeRuns().isEmpty(); }, test::kProgramDeadlineMs));
    // The inhibitor covers all the runs together, so it is checked only after the last of them has
    // left the active list.
    EXPECT_FALSE(m_inhibitor->held);
    EXPECT_FALSE(m_runner->isTailing());
}

// A refused start has to stop before anything is saved: no run, no folder, no call to the
// inhibitor. The kind tells a job that was not confirmed from one that was edited after its
// confirmation, and the text names the job for the user.
TEST_F(JobRunnerTest, StartsOfAJobNotConfirmedHereAreRefusedAndWriteNothing)
{
    const Job unconfirmed = addJob(QStringLiteral("Synced"), QStringLiteral("ok"), {}, false);
    const Job changed = addJob(QStringLiteral("Edited"), QStringLiteral("ok"));
    // The job stays in the confirmed set; the change alone is enough for the refusal.
    m_changed.insert(changed.id);
    const struct {
        Job job;
        JobStartRefusal::Kind kind;
        QString text;
    } cases[] = {
        {unconfirmed, JobStartRefusal::Kind::notConfirmed,
         QStringLiteral("Bramblet doesn't run Synced until you confirm the job on this computer.")},
        {changed, JobStartRefusal::Kind::changed,
         QStringLiteral("Bramblet doesn't run Edited until you confirm its change on this computer.")},
    };
    for (const auto &given : cases) {
        for (JobRunTrigger trigger : {JobRunTrigger::scheduled, JobRunTrigger::manual, JobRunTrigger::test,
                                      JobRunTrigger::api, JobRunTrigger::input}) {
            // The failure after the call is reached only if no exception came, so a start that
            // goes through is reported along with the job's name.
            try {
                m_runner->startRun(given.job, trigger);
                ADD_FAILURE() << "started " << given.job.name.toStdString();
            } catch (const JobStartRefusal &refusal) {
                EXPECT_EQ(refusal.kind(), given.kind);
                EXPECT_EQ(refusal.description(), given.text);
            }
        }
        EXPECT_TRUE(m_runner->runsForJob(given.job.id).isEmpty());
        // The folder would be created with the first saved record, so its absence shows that
        // nothing was written for any of the triggers.
        EXPECT_FALSE(QFileInfo::exists(m_runner->store().jobFolder(given.job.id)));
    }
    // The check reads the job again: one confirmed under an older definition is refused once edited.
    const Job later = addJob(QStringLiteral("Later"), QStringLiteral("ok"));
    m_changed.insert(later.id);
    EXPECT_THROW(m_runner->confirmedJobForStart(later.id), JobStartRefusal);
    // Once the job is out of the list the same call gives another kind of refusal: the missing job
    // is noticed, not its earlier change.
    m_jobs.removeIf([&](const Job &job) { return job.id == later.id; });
    try {
        m_runner->confirmedJobForStart(later.id);
        ADD_FAILURE();
    } catch (const JobStartRefusal &refusal) {
        EXPECT_EQ(refusal.kind(), JobStartRefusal::Kind::jobGone);
    }
    // The computer is not even kept awake for a moment by the refused starts.
    EXPECT_TRUE(m_inhibitor->events.isEmpty());
}

// An agent that ends with an error code and no result event fails the run, and what it wrote to
// its error output becomes the message the user sees.
TEST_F(JobRunnerTest, AFailingAgentEndsWithTheEndOfItsErrorOutput)
{
    const Job job = addJob(QStringLiteral("Broken"), QStringLiteral("fail"));
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(started.id, JobRunState::failed));
    const JobRun run = runNow(started.id);
    // The code of the agent itself, passed through the login shell and the keeper unchanged.
    EXPECT_EQ(run.exitCode, 2);
    // The agent starts in bash -ilc without a terminal: bash's job-control warnings are not the error.
    EXPECT_EQ(run.errorMessage.value_or(QString()), QStringLiteral("first line\nthe agent gave up"));
    EXPECT_FALSE(run.result);
}

// The time limit must end more than the agent's own process: the helper that moved into a session
// of its own has to go too.
TEST_F(JobRunnerTest, TheTimeLimitAndTheStopEndTheAgentsWholeTree)
{
    // Gives the job a limit of 1 × 1.5 = 1.5 seconds. The runner made in SetUp() took its options
    // already, so a new one is needed for the value to count.
    m_secondsPerTimeoutMinute = 1.5;
    makeRunner();
    const Job job = addJob(QStringLiteral("Slow"), QStringLiteral("sleep"));
    Job limited = job;
    limited.limits.timeoutMinutes = 1;
    // The list and the argument of startRun() must agree, since the runner can look the job up
    // again by its id while the run goes on.
    m_jobs.first() = limited;
    const JobRun started = *m_runner->startRun(limited, JobRunTrigger::manual);
    ASSERT_TRUE(waitForChildren(started.id, 2));
    const QList<pid_t> children = childrenOf(started.id);
    ASSERT_TRUE(waitForState(started.id, JobRunState::timedOut, test::kProgramDeadlineMs));
    EXPECT_FALSE(runNow(started.id).result);
    for (pid_t child : children) {
        EXPECT_TRUE(waitUntil([&] { return !runnerTestProcessAlive(child); }, test::kProgramDeadlineMs))
            << runnerTestStat(child);
    }
}

// The agent ignores SIGTERM, and so does the sleep it starts, because an ignored signal stays
// ignored across exec. The run can therefore end only by a kill after the grace, and the elapsed
// time shows how long that grace was.
TEST_F(JobRunnerTest, AStoppedAgentThatIgnoresTheStopIsKilledAfterTheStopsGrace)
{
    const Job job = addJob(QStringLiteral("Stubborn"), QStringLiteral("stubborn"));
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitForChildren(started.id, 1));
    const pid_t agent = childrenOf(started.id).first();
    QElapsedTimer sinceStop;
    // Started before the stop, so the measured time can't come out shorter than the grace really
    // was.
    sinceStop.start();
    m_runner->stopRun(started.id);
    // A second stop of the same run must not cut the grace short; if it did, the elapsed time
    // would fall below the bound checked at the end.
    m_runner->stopRun(started.id);
    ASSERT_TRUE(waitForState(started.id, JobRunState::stopped, test::kProgramDeadlineMs));
    const qint64 elapsed = sinceStop.elapsed();
    EXPECT_TRUE(waitUntil([&] { return !runnerTestProcessAlive(agent); }, test::kProgramDeadlineMs))
        << runnerTestStat(agent);
    // The keeper waits the stop's grace (two seconds here) as the runner does, not the quit's one.
    EXPECT_GE(elapsed, 1900);
    EXPECT_FALSE(runNow(started.id).result);
}

// The fake agent reports the server as failed in its init event and then loops without end, so the
// failed state can come only from the runner reading that event and stopping the agent itself.
TEST_F(JobRunnerTest, ARequiredMCPServerThatDidNotStartStopsTheRunAsFailed)
{
    Job job = addJob(QStringLiteral("Docs"), QStringLiteral("mcpdown"));
    JobMCPServer docs;
    docs.name = QStringLiteral("docs");
    docs.command = QStringLiteral("/bin/true");
    // Naming the server in the job is what makes it required for the run.
    job.mcpServers = QList<JobMCPServer>{docs};
    m_jobs.first() = job;
    // The user's own definition of the server, which the job's saved one must match.
    QFile userServers(UserMCPServers::claudeConfigPath());
    ASSERT_TRUE(userServers.open(QIODevice::WriteOnly));
    // Has to agree with the name and the command of the job's server above, or the run would not
    // be about a server that failed to start.
    userServers.write(R"({"mcpServers":{"docs":{"type":"stdio","command":"/bin/true","args":[]}}})");
    userServers.close();
    // Removes the file on every way out from here, including a failed assertion, so that later
    // tests don't find a server they never defined.
    const auto removeUserServers = qScopeGuard([] { QFile::remove(UserMCPServers::claudeConfigPath()); });
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(started.id, JobRunState::failed, test::kProgramDeadlineMs))
        << enumText(runNow(started.id).state).toStdString() << " "
        << runNow(started.id).errorMessage.value_or(QString()).toStdString();
    const JobRun run = runNow(started.id);
    EXPECT_EQ(run.errorMessage, QStringLiteral("The docs MCP server didn't start"));
    EXPECT_FALSE(run.result);
    const QList<pid_t> agent = childrenOf(run.id);
    // Checked before first() is used, because the list is empty if the agent never wrote its pid.
    ASSERT_FALSE(agent.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !runnerTestProcessAlive(agent.first()); }, test::kProgramDeadlineMs));
    EXPECT_TRUE(waitUntil([&] { return m_runner->activeRuns().isEmpty(); }));
    // The run's MCP configuration, which may name credentials, is gone with it.
    EXPECT_FALSE(QFileInfo::exists(
        QDir(UserMCPServers::runConfigFolder()).filePath(jobIdText(run.id) + QStringLiteral(".json"))));
}

// Quitting has two halves: the records must be right as soon as stopAllRuns() returns, and the
// processes must still end afterwards without a runner to look after them.
TEST_F(JobRunnerTest, QuitLeavesNoProcessAndSavesTheRunsStopped)
{
    const Job first = addJob(QStringLiteral("First"), QStringLiteral("sleep"));
    const Job second = addJob(QStringLiteral("Second"), QStringLiteral("sleep"));
    const JobRun a = *m_runner->startRun(first, JobRunTrigger::manual);
    const JobRun b = *m_runner->startRun(second, JobRunTrigger::manual);
    const Job third = addJob(QStringLiteral("Third"), QStringLiteral("sleep"));
    const JobRun waiting = *m_runner->startRun(third, JobRunTrigger::manual);
    ASSERT_TRUE(waitForChildren(a.id, 2));
    ASSERT_TRUE(waitForChildren(b.id, 2));
    // All pids are collected before the stop, because the stop clears the pid in the records. The
    // list covers the helpers of both agents, both keepers and the first agent itself.
    QList<pid_t> pids = childrenOf(a.id) + childrenOf(b.id);
    pids.append(pid_t(runNow(a.id).pid.value_or(0)));
    pids.append(pid_t(runNow(b.id).pid.value_or(0)));
    pids.append(pid_t(agentEnvironment(a.id).value(QStringLiteral("pid")).toInt()));

    // The checks that follow don't wait for anything: when this call returns, the runs are stopped
    // and saved, the queue is empty and the inhibitor is released.
    m_runner->stopAllRuns();
    for (const QUuid &id : {a.id, b.id, waiting.id}) {
        EXPECT_EQ(runNow(id).state, JobRunState::stopped);
        EXPECT_FALSE(runNow(id).pid);
    }
    EXPECT_TRUE(m_runner->activeRuns().isEmpty());
    EXPECT_TRUE(m_runner->queue().isEmpty());
    EXPECT_FALSE(m_inhibitor->held);
    // The runner is gone as the program would be; the keepers still end every tree.
    m_runner.reset();
    for (pid_t pid : std::as_const(pids)) {
        // A pid that was missing or unreadable would be 0 here, and the check below would take it
        // for an ended process, since there is no /proc/0. The assertion keeps such a gap from
        // passing unnoticed.
        ASSERT_GT(pid, 1);
        EXPECT_TRUE(waitUntil([&] { return !runnerTestProcessAlive(pid); }, test::kProgramDeadlineMs))
            << runnerTestStat(pid);
    }
}

// The fake agent prints its result in this mode only if it finds the text from the command among
// its arguments; without it there would be no title to compare.
TEST_F(JobRunnerTest, CommandsRunBeforeTheAgentAndTheirOutputReachesIt)
{
    Job job = addJob(QStringLiteral("With commands"), QStringLiteral("commands"));
    JobShellCommand command;
    command.label = QStringLiteral("  Greeting  ");
    command.command = QStringLiteral("echo from-the-command");
    job.commands = {command};
    m_jobs.first() = job;
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(started.id, JobRunState::finished))
        << runNow(started.id).errorMessage.value_or(QString()).toStdString();
    const JobRun run = runNow(started.id);
    ASSERT_TRUE(run.commandResults);
    // Checked before first() is used, and it also shows that the one command was booked once.
    ASSERT_EQ(run.commandResults->size(), 1);
    EXPECT_EQ(run.commandResults->first().exitCode, 0);
    EXPECT_EQ(run.commandOutcome, JobCommandOutcome::agentRan);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->title, QStringLiteral("Saw the command"));
    // The progress belongs to commands that are still at work, so nothing of it may stay behind
    // once the run has ended.
    EXPECT_TRUE(m_runner->commandProgress().isEmpty());
}

// With a manual agent start a run ends after its commands, gives up its slot and waits for the
// user. runAgent() later continues the same run instead of creating a new one.
TEST_F(JobRunnerTest, AnAgentThatWaitsForRunAgentStartsWithTheJobAsItIsThen)
{
    Job job = addJob(QStringLiteral("Manual agent"), QStringLiteral("ok"));
    JobShellCommand command;
    // Blank lines and indentation around the command must not keep it from running.
    command.command = QStringLiteral("\n\n   echo hello  \n");
    job.commands = {command};
    job.agentStart = JobAgentStart::manually;
    m_jobs.first() = job;
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(started.id, JobRunState::finished));
    EXPECT_EQ(runNow(started.id).commandOutcome, JobCommandOutcome::waitingForAgent);
    EXPECT_TRUE(m_runner->activeRuns().isEmpty());
    // An unknown run gives the error about the run, in contrast to the refusal below, which is
    // about the job.
    EXPECT_THROW(m_runner->runAgent(QUuid::createUuid()), JobRunner::RunAgentError);

    // Run Agent is a start like any other: the job must be confirmed as it is now.
    m_changed.insert(job.id);
    // The refusal leaves the run as it was: once the change is taken back, the same run can still
    // be continued.
    EXPECT_THROW(m_runner->runAgent(started.id), JobStartRefusal);
    m_changed.remove(job.id);
    m_runner->runAgent(started.id);
    // The state was finished before the agent started, so waiting for it could succeed too early.
    // The result is the first thing that only the agent can have brought.
    ASSERT_TRUE(waitUntil([&] { return runNow(started.id).result.has_value(); }, test::kProgramDeadlineMs));
    EXPECT_EQ(runNow(started.id).state, JobRunState::finished);
    EXPECT_EQ(runNow(started.id).commandOutcome, JobCommandOutcome::agentRan);
    try {
        // The run no longer waits once its agent has run, so a second request is an error and does
        // not start the agent twice.
        m_runner->runAgent(started.id);
        ADD_FAILURE();
    } catch (const JobRunner::RunAgentError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The run doesn't wait for Run Agent"));
    }
}

// Dismissing closes a run that waits for its agent, marks it as seen and saves it, and takes back
// the chance to start the agent. For other runs the call has no effect.
TEST_F(JobRunnerTest, DismissingTheAgentStepClosesOnlyARunWaitingForIt)
{
    Job job = addJob(QStringLiteral("Commands only"), QStringLiteral("ok"));
    JobShellCommand command;
    command.command = QStringLiteral("echo hello");
    job.commands = {command};
    job.agentStart = JobAgentStart::manually;
    m_jobs.first() = job;
    const JobRun waiting = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(waiting.id, JobRunState::finished));
    ASSERT_EQ(runNow(waiting.id).commandOutcome, JobCommandOutcome::waitingForAgent);
    // Taken before the dismissal, because the run may or may not have been seen by then; both
    // cases are covered below.
    const std::optional<QDateTime> seen = runNow(waiting.id).seenAt;

    m_runner->dismissAgentStep(waiting.id);
    const JobRun dismissed = runNow(waiting.id);
    EXPECT_EQ(dismissed.commandOutcome, JobCommandOutcome::dismissed);
    EXPECT_TRUE(dismissed.seenAt);
    if (seen) {
        EXPECT_EQ(dismissed.seenAt, seen) << "a run already seen keeps its date";
    }
    // Read through the store to show that the dismissal was saved. value(0) gives a default run
    // for an empty list, so a missing record fails the comparison instead of crashing.
    EXPECT_EQ(m_runner->store().readRuns(job.id).value(0).commandOutcome, JobCommandOutcome::dismissed) << "saved";
    EXPECT_THROW(m_runner->runAgent(waiting.id), JobRunner::RunAgentError) << "nothing waits any more";

    // A run whose agent ran, and an unknown run, are left as they are.
    job.agentStart = JobAgentStart::always;
    m_jobs.first() = job;
    const JobRun ran = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitUntil([&] { return runNow(ran.id).result.has_value(); }, test::kProgramDeadlineMs));
    const JobRun before = runNow(ran.id);
    m_runner->dismissAgentStep(ran.id);
    m_runner->dismissAgentStep(QUuid::createUuid());
    // The whole record is compared, so a changed seen date would be noticed as well as a changed
    // outcome.
    EXPECT_EQ(runNow(ran.id), before);
}

// What follows a job's commands, by the job's agent start and failure rule: real commands in the
// login shell, the fake agent on PATH.
struct CommandPhaseCase {
    // Names the case in the test's output and in the printed parameter.
    const char *name;
    JobAgentStart agentStart;
    JobCommandFailure failure;
    QStringList commands;
    JobRunState state;
    JobCommandOutcome outcome;
    // How many commands have a result, which can be fewer than were given when a failure ends the
    // row.
    qsizetype results;
    bool agentRan;
    // Without a value the run must have no error message at all; an empty text would not be equal.
    std::optional<QString> error;
};

// Lets the test library print a case by its name instead of its raw bytes. It is found through the
// namespace of the type, so it has to stay in the same one.
void PrintTo(const CommandPhaseCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobRunnerCommandPhase : public JobRunnerTest, public ::testing::WithParamInterface<CommandPhaseCase> {};

// Runs the same job with different rules and checks what the commands led to: the state, the
// outcome, the number of results and whether the agent was started.
TEST_P(JobRunnerCommandPhase, TheCommandsDecideWhetherTheAgentRuns)
{
    const CommandPhaseCase &c = GetParam();
    Job job = addJob(QStringLiteral("Phase"), QStringLiteral("ok"));
    job.agentStart = c.agentStart;
    job.commandFailure = c.failure;
    for (qsizetype i = 0; i < c.commands.size(); ++i) {
        JobShellCommand command;
        // The labels count from one, and the expected messages name the failed command by them,
        // such as "Step 2".
        command.label = QStringLiteral("Step %1").arg(i + 1);
        command.command = c.commands.at(i);
        job.commands.append(command);
    }
    m_jobs.first() = job;
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    // The run must have ended and also have left the active list, because the progress and the
    // inhibitor are checked below without any further waiting.
    ASSERT_TRUE(waitUntil([&] { return hasEnded(runNow(started.id).state) && m_runner->activeRuns().isEmpty(); },
                          test::kProgramDeadlineMs))
        << enumText(runNow(started.id).state).toStdString();
    const JobRun run = runNow(started.id);
    EXPECT_EQ(run.state, c.state) << run.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(run.commandOutcome, c.outcome);
    ASSERT_TRUE(run.commandResults);
    EXPECT_EQ(run.commandResults->size(), c.results);
    // The fake agent writes this file right at its start, so it exists exactly when the agent was
    // run, whatever the run's record says.
    EXPECT_EQ(
        QFileInfo::exists(m_home + QStringLiteral("/runner-agents/log/") + jobIdText(run.id) + QStringLiteral(".argv")),
        c.agentRan);
    EXPECT_EQ(run.errorMessage, c.error);
    // Only the last case has a command that would create this file, the one after the failing
    // command. The path is relative to the job's folder, where the commands run.
    EXPECT_FALSE(QFileInfo::exists(m_folders.value(job.id) + QStringLiteral("/after-the-failure")));
    EXPECT_TRUE(m_runner->commandProgress().isEmpty());
    EXPECT_FALSE(m_inhibitor->held);
}

// "true" succeeds without output, so an agent that waits for output stays out and the run still
// counts as finished. With passToAgent "exit 3" prints nothing either but starts the agent after
// both commands; with no agent to pass it to, the same failure fails the run. With stop, the
// second of three commands fails, so there are two results.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, JobRunnerCommandPhase,
    ::testing::Values(CommandPhaseCase{"silentCommandsLeaveTheAgentOut",
                                       JobAgentStart::whenOutput,
                                       JobCommandFailure::stop,
                                       {QStringLiteral("true")},
                                       JobRunState::finished,
                                       JobCommandOutcome::noOutput,
                                       1,
                                       false,
                                       std::nullopt},
                      CommandPhaseCase{"aFailurePassedOnRunsTheAgent",
                                       JobAgentStart::whenOutput,
                                       JobCommandFailure::passToAgent,
                                       {QStringLiteral("exit 3"), QStringLiteral("true")},
                                       JobRunState::finished,
                                       JobCommandOutcome::agentRan,
                                       2,
                                       true,
                                       std::nullopt},
                      CommandPhaseCase{"commandsOnly",
                                       JobAgentStart::never,
                                       JobCommandFailure::stop,
                                       {QStringLiteral("echo hi")},
                                       JobRunState::finished,
                                       JobCommandOutcome::commandsOnly,
                                       1,
                                       false,
                                       std::nullopt},
                      CommandPhaseCase{"commandsOnlyWithAFailurePassedOn",
                                       JobAgentStart::never,
                                       JobCommandFailure::passToAgent,
                                       {QStringLiteral("exit 3")},
                                       JobRunState::failed,
                                       JobCommandOutcome::commandFailed,
                                       1,
                                       false,
                                       QStringLiteral("Step 1 exited with code 3. The agent did not run.")},
                      CommandPhaseCase{"aFailureStopsTheCommandsAndTheRun",
                                       JobAgentStart::always,
                                       JobCommandFailure::stop,
                                       {QStringLiteral("echo first"), QStringLiteral("exit 2"),
                                        QStringLiteral("touch after-the-failure")},
                                       JobRunState::failed,
                                       JobCommandOutcome::commandFailed,
                                       2,
                                       false,
                                       QStringLiteral("Step 2 exited with code 2. The agent did not run.")}),
    test::caseName);

// A stop in the middle of the commands has to end the command at work, leave out the ones after it
// and never reach the agent.
TEST_F(JobRunnerTest, AStopDuringTheSecondCommandEndsTheRunOnceThatCommandHasEnded)
{
    Job job = addJob(QStringLiteral("Long commands"), QStringLiteral("ok"));
    // The second command first creates a file and then sleeps, so the file tells the test that
    // exactly this command is at work. The third would leave a file too if it were started.
    for (const QString &text : {QStringLiteral("echo first"), QStringLiteral("touch second-started; sleep 300"),
                                QStringLiteral("touch third-started")}) {
        JobShellCommand command;
        command.command = text;
        job.commands.append(command);
    }
    m_jobs.first() = job;
    const QString folder = m_folders.value(job.id);
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(folder + QStringLiteral("/second-started")); },
                          test::kProgramDeadlineMs));
    // The commands count as work of the run: it holds its slot before there is any agent.
    EXPECT_TRUE(m_runner->activeRuns().value(started.id).occupiesSlot());
    EXPECT_TRUE(m_inhibitor->held) << "a command keeps the computer awake";
    m_runner->stopRun(started.id);
    ASSERT_TRUE(waitForState(started.id, JobRunState::stopped));
    const JobRun run = runNow(started.id);
    ASSERT_TRUE(run.commandResults);
    // The first command ended by itself, the second was stopped and is still listed as such, and
    // the third has no entry because it never began.
    ASSERT_EQ(run.commandResults->size(), 2);
    EXPECT_EQ(run.commandResults->at(0).exitCode, 0);
    EXPECT_TRUE(run.commandResults->at(1).stopped.value_or(false));
    // The outcome says what the commands led to; a run that was stopped during them has none.
    EXPECT_FALSE(run.commandOutcome);
    EXPECT_TRUE(run.finishedAt);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/third-started")));
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/runner-agents/log/") + jobIdText(run.id) +
                                   QStringLiteral(".argv")));
    EXPECT_TRUE(waitUntil([&] { return m_runner->activeRuns().isEmpty(); }));
    EXPECT_FALSE(m_inhibitor->held);
}

// What a run needs is put together when it leaves the queue, not when it was asked for. The memory
// is changed and old output is placed in the run's folder while the run waits, and the agent must
// get the new value and start with fresh files.
TEST_F(JobRunnerTest, AQueuedRunStartsWithTheMemoryOfItsStartInFreshOutputFiles)
{
    // One slot, so the blocker's run is enough to keep the second one waiting until the test has
    // made its changes.
    m_runner->setMaxConcurrentRuns(1);
    const Job blocker = addJob(QStringLiteral("Blocker"), QStringLiteral("sleep"));
    Job remembering = addJob(QStringLiteral("Remembering"), QStringLiteral("ok"));
    remembering.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("lastVersion"), JobMemoryKind::text}};
    // Remembering was added after Blocker, so it is the last in the list. Its declared key has to
    // be known there before the run is started.
    m_jobs.last() = remembering;
    // False means here that the value was accepted; the later value, set the same way, is found in
    // the agent's arguments.
    ASSERT_FALSE(m_runner->setMemoryValue(QStringLiteral("lastVersion"), QStringLiteral("4.17.20"), remembering));
    const JobRun first = *m_runner->startRun(blocker, JobRunTrigger::manual);
    ASSERT_TRUE(waitForState(first.id, JobRunState::running));
    const JobRun queued = *m_runner->startRun(remembering, JobRunTrigger::manual);
    ASSERT_EQ(runNow(queued.id).state, JobRunState::queued);

    // The run folder already holds output files, and the memory changes while the run waits.
    const QString folder = m_runner->runFolder(remembering.id, queued.id);
    // Succeeds as well if the queued run already has its folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &name : {QStringLiteral("events.jsonl"), QStringLiteral("stderr.txt")}) {
        QFile stale(folder + u'/' + name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale output from before\n");
    }
    ASSERT_FALSE(m_runner->setMemoryValue(QStringLiteral("lastVersion"), QStringLiteral("4.17.21"), remembering));

    m_runner->stopRun(first.id);
    ASSERT_TRUE(waitForState(queued.id, JobRunState::finished))
        << runNow(queued.id).errorMessage.value_or(QString()).toStdString();
    // One argument per line as the fake agent received them, the prompt among them.
    QFile argv(m_home + QStringLiteral("/runner-agents/log/") + jobIdText(queued.id) + QStringLiteral(".argv"));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    const QByteArray given = argv.readAll();
    EXPECT_TRUE(given.contains("4.17.21")) << "the prompt carries the memory as it is at the agent's start";
    EXPECT_FALSE(given.contains("4.17.20"));
    for (const QString &name : {QStringLiteral("events.jsonl"), QStringLiteral("stderr.txt")}) {
        QFile output(folder + u'/' + name);
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        // The agent's output must replace the old text and not follow it: old lines at the top of
        // the event file would otherwise be read as part of this run.
        EXPECT_FALSE(output.readAll().contains("stale output")) << name.toStdString();
    }
    ASSERT_TRUE(runNow(queued.id).result);
    EXPECT_EQ(runNow(queued.id).result->title, QStringLiteral("Found one"));
}

// A plain-text agent whose output the test releases in steps: 250 lines, one that is not UTF-8 and
// half a line, then the rest of that line, then its end.
const char kRunnerTailAgent[] = R"SH(#!/bin/sh
log="$HOME/runner-agents/log"
mkdir -p "$log"
go="$log/$BRAMBLET_JOB_RUN_ID.go"
i=1
while [ $i -le 250 ]; do echo "line $i"; i=$((i + 1)); done
printf '\377ok\n'
printf 'half'
n=0; while [ ! -e "$go.1" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done
printf 'rest\n'
n=0; while [ ! -e "$go.2" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done
)SH";

// Checks how the runner follows a growing output file. The agent waits for marker files between
// its steps, so the test decides when the next piece appears and can look at the activity in
// between.
TEST_F(JobRunnerTest, TheTailParsesWholeLinesOnceAndKeepsTheNewestTwoHundred)
{
    const QString program = m_home + QStringLiteral("/runner-agents/bin/plain");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kRunnerTailAgent);
    file.close();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Job job = addJob(QStringLiteral("Chatty"), QStringLiteral("ok"));
    // Another agent type, which runs the script written above instead of the fake claude and takes
    // its output as plain lines.
    job.harness = AgentType(QStringLiteral("plain"));
    m_jobs.first() = job;
    const JobRun started = *m_runner->startRun(job, JobRunTrigger::manual);
    const QString go = m_home + QStringLiteral("/runner-agents/log/") + jobIdText(started.id) + QStringLiteral(".go");
    // Creates the empty marker file the script looks for every 0.05 seconds. The script gives up
    // after 1200 rounds, about 60 seconds, so it does not stay behind when a test fails before the
    // release.
    const auto release = [&](int step) {
        QFile marker(go + QStringLiteral(".%1").arg(step));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    };
    const auto activity = [&] { return m_runner->activity().value(started.id); };
    // The single byte 0xFF is not valid UTF-8 and becomes the replacement character; the rest of
    // the line must survive.
    const QString replaced = QString(QChar::ReplacementCharacter) + QStringLiteral("ok");

    ASSERT_TRUE(
        waitUntil([&] { return !activity().isEmpty() && activity().last() == replaced; }, test::kProgramDeadlineMs))
        << runNow(started.id).errorMessage.value_or(QString()).toStdString();
    QStringList lines = activity();
    EXPECT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), QStringLiteral("line 52"));
    EXPECT_FALSE(lines.contains(QStringLiteral("half"))) << "a line without its line feed waits";

    release(1);
    // The second piece completes the line whose first half was written before, and the two must
    // come out as one.
    ASSERT_TRUE(waitUntil([&] { return activity().last() == QStringLiteral("halfrest"); }, test::kProgramDeadlineMs));
    lines = activity();
    EXPECT_EQ(lines.size(), 200);
    // One more whole line makes 252, so one more has been dropped from the front.
    EXPECT_EQ(lines.first(), QStringLiteral("line 53"));
    // Counts of one show that the output already read was not read again when more arrived.
    EXPECT_EQ(lines.count(QStringLiteral("halfrest")), 1);
    EXPECT_EQ(lines.count(replaced), 1);

    release(2);
    // Any final state will do: the test is about the output, and this agent reports no result of
    // its own.
    ASSERT_TRUE(waitUntil([&] { return hasEnded(runNow(started.id).state); }, test::kProgramDeadlineMs));
    EXPECT_TRUE(waitUntil([&] { return m_runner->activeRuns().isEmpty() && !m_runner->isTailing(); }));
}

// A keeper with a sleeping program, as an earlier launch of the program would have left it.
struct LeftAgent {
    // The test keeps its own handle on the process, so it can signal it and ask for its end while
    // the new runner follows the same process by its pid.
    std::unique_ptr<JobProcess> process;
    QDateTime startedAt;
};

// Builds what an earlier launch leaves behind, a live process and saved records, so that a new
// runner can be started on them.
class JobRunnerAdoptionTest : public JobRunnerTest {
protected:
    // Starts a real process under a keeper, with its output in the run's folder under the name the
    // runner reads. The record is not written here: the caller saves one with the same run id, or
    // the new runner would not connect the two. The process is null if the start failed, which the
    // tests check.
    LeftAgent leaveAgent(const QString &runFolder)
    {
        QDir().mkpath(runFolder);
        JobProcessSpec spec;
        spec.program = QStringLiteral("/bin/sh");
        // One init event gives the adopting runner something to read, and exec lets the sleep take
        // the shell's place, so no shell is left between it and a signal.
        spec.arguments = {QStringLiteral("-c"),
                          QStringLiteral("echo '{\"type\":\"system\",\"subtype\":\"init\","
                                         "\"session_id\":\"adopted\"}'; exec sleep 300")};
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
        spec.workingFolder = runFolder;
        spec.statusFile = runFolder + QStringLiteral("/agent-status");
        // The adopting runner reads this file; the session id "adopted" in the test's run can come
        // only from here.
        spec.outputFile = runFolder + QStringLiteral("/events.jsonl");
        spec.hold = true;
        LeftAgent left;
        left.process = JobProcess::start(spec);
        if (left.process) {
            m_pidsToReap.append(left.process->pid());
        }
        return left;
    }

    // Saves a record straight through the store, without a start. The pid and the process's start
    // time are what the new runner compares with the live process, so each caller chooses them to
    // fit or not. An id has to be passed when the run's folder is already in use by leaveAgent().
    JobRun leftRun(const Job &job, JobRunState state, std::optional<qint32> pid, std::optional<QDateTime> start,
                   const QUuid &id = QUuid::createUuid())
    {
        JobRun run;
        run.id = id;
        run.jobId = job.id;
        run.trigger = JobRunTrigger::scheduled;
        run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-5);
        run.state = state;
        run.harness = job.harness;
        run.folder = m_folders.value(job.id);
        run.pid = pid;
        run.processStartTime = start;
        EXPECT_TRUE(m_runner->store().saveRun(run));
        return run;
    }
};

// Works out when a process began, from the kernel's own figures, as a point in time that can be
// saved with a run. Gives nothing if the process is gone.
std::optional<QDateTime> runnerTestStartTime(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray stat = file.readAll();
    // The cut drops the pid and the program name, so the state, third field in the file, has index
    // 0 here. The start time is field 22 and thus has index 19.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    QFile procStat(QStringLiteral("/proc/stat"));
    procStat.open(QIODevice::ReadOnly);
    for (const QByteArray &line : procStat.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            // The boot time is in seconds, the start in clock ticks since the boot. With a boot at
            // 1000 s, a start at tick 250 and 100 ticks per second this gives 1000000 + 2500 =
            // 1002500 ms.
            const qint64 ms =
                line.mid(6).trimmed().toLongLong() * 1000 + fields.at(19).toLongLong() * 1000 / ::sysconf(_SC_CLK_TCK);
            return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        }
    }
    return std::nullopt;
}

// A new launch may take over a left run only if its process lives, its start time fits and its job
// still exists. Each of the other records misses one of these and must be closed as interrupted.
TEST_F(JobRunnerAdoptionTest, ALeftRunIsAdoptedOrClosedAsInterrupted)
{
    const Job job = addJob(QStringLiteral("Left"), QStringLiteral("ok"));
    const Job gone = addJob(QStringLiteral("Gone"), QStringLiteral("ok"));
    const JobRun queued = leftRun(job, JobRunState::queued, std::nullopt, std::nullopt);
    // Saved as running, but without a pid there is no process to look for.
    const JobRun neverStarted = leftRun(job, JobRunState::running, std::nullopt, std::nullopt);

    const QUuid adoptedId = QUuid::createUuid();
    LeftAgent agent = leaveAgent(m_runner->runFolder(job.id, adoptedId));
    ASSERT_TRUE(agent.process);
    const std::optional<QDateTime> start = runnerTestStartTime(agent.process->pid());
    ASSERT_TRUE(start);
    const JobRun adopted = leftRun(job, JobRunState::running, agent.process->pid(), start, adoptedId);
    // The right pid with a start 30 seconds earlier looks like a pid that the system has given to
    // another process since.
    const JobRun otherStart = leftRun(job, JobRunState::running, agent.process->pid(), start->addSecs(-30));
    // Pid and start time fit here; only the job is missing once it is removed below.
    const JobRun ofGoneJob = leftRun(gone, JobRunState::running, agent.process->pid(), start);
    m_jobs.removeIf([&](const Job &candidate) { return candidate.id == gone.id; });

    // The second runner uses the same profile and therefore reads the records saved above.
    makeRunner();
    m_runner->loadRuns();
    for (const JobRun &closed : {queued, neverStarted, otherStart, ofGoneJob}) {
        const JobRun now = runNow(closed.id);
        EXPECT_EQ(now.state, JobRunState::interrupted);
        EXPECT_TRUE(now.finishedAt);
        // A closed run must not keep its pid, as the number says nothing about the run any more.
        EXPECT_FALSE(now.pid);
    }
    ASSERT_TRUE(m_runner->activeRuns().contains(adopted.id));
    EXPECT_TRUE(m_runner->activeRuns().value(adopted.id).isAdopted);
    EXPECT_EQ(runNow(adopted.id).state, JobRunState::running);
    EXPECT_TRUE(m_runner->isTailing());
    // An adopted run keeps the computer awake just as one started by this runner does.
    EXPECT_TRUE(m_inhibitor->held);
    // The event was written before this runner existed, so the output is read from the beginning
    // of the file and not just from where it now ends.
    ASSERT_TRUE(waitUntil([&] { return runNow(adopted.id).sessionId == QStringLiteral("adopted"); }));

    // Its end is booked as usual once the program ends.
    ::kill(agent.process->pid(), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return runNow(adopted.id).state != JobRunState::running; }, test::kProgramDeadlineMs));
    EXPECT_EQ(runNow(adopted.id).state, JobRunState::failed);
    // A program ended by SIGTERM is booked as 128 + 15 = 143, and with no result to show, the run
    // has failed.
    EXPECT_EQ(runNow(adopted.id).exitCode, 143);
    EXPECT_EQ(runNow(adopted.id).errorMessage, QStringLiteral("The agent exited with code 143"));
    EXPECT_TRUE(m_runner->activeRuns().isEmpty());
    EXPECT_FALSE(m_inhibitor->held);
}

// The slots count agents, wherever they came from: an adopted one has to keep a new run waiting,
// and its end has to let that run start.
TEST_F(JobRunnerAdoptionTest, AnAdoptedAgentHoldsASlotUntilItsProcessEnds)
{
    const Job left = addJob(QStringLiteral("Left"), QStringLiteral("ok"));
    const Job waiting = addJob(QStringLiteral("Waiting"), QStringLiteral("ok"));
    const QUuid adoptedId = QUuid::createUuid();
    LeftAgent agent = leaveAgent(m_runner->runFolder(left.id, adoptedId));
    ASSERT_TRUE(agent.process);
    const std::optional<QDateTime> start = runnerTestStartTime(agent.process->pid());
    ASSERT_TRUE(start);
    leftRun(left, JobRunState::running, agent.process->pid(), start, adoptedId);

    makeRunner();
    // Set before the runs are loaded, so the adopted agent takes the only slot from the beginning.
    m_runner->setMaxConcurrentRuns(1);
    m_runner->loadRuns();
    ASSERT_TRUE(m_runner->activeRuns().value(adoptedId).isAdopted);
    const JobRun queued = *m_runner->startRun(waiting, JobRunTrigger::manual);
    EXPECT_EQ(runNow(queued.id).state, JobRunState::queued) << "the adopted agent holds the only slot";
    EXPECT_EQ(m_runner->queue(), QList<QUuid>{queued.id});

    ::kill(agent.process->pid(), SIGTERM);
    // The waiting run can get this far only after the adopted one has given up the slot; no other
    // event in the test would start it.
    ASSERT_TRUE(waitForState(queued.id, JobRunState::finished))
        << runNow(queued.id).errorMessage.value_or(QString()).toStdString();
    EXPECT_NE(runNow(adoptedId).state, JobRunState::running);
}

// The time a process spent while the program was closed counts against its limit, so an overdue
// agent is stopped when it is adopted and does not get a new full limit.
TEST_F(JobRunnerAdoptionTest, AnAgentAdoptedPastItsTimeLimitIsStoppedAtOnce)
{
    // Read by the makeRunner() further down; it turns the limit of one minute into 0.2 seconds.
    m_secondsPerTimeoutMinute = 0.2;
    const Job job = addJob(QStringLiteral("Overdue"), QStringLiteral("ok"));
    Job limited = job;
    limited.limits.timeoutMinutes = 1;
    m_jobs.first() = limited;
    const QUuid runId = QUuid::createUuid();
    JobRun run;
    LeftAgent agent = leaveAgent(m_runner->runFolder(job.id, runId));
    ASSERT_TRUE(agent.process);
    const std::optional<QDateTime> start = runnerTestStartTime(agent.process->pid());
    ASSERT_TRUE(start);
    run.id = runId;
    run.jobId = job.id;
    run.trigger = JobRunTrigger::manual;
    // The process's own start, so the limit is measured from when the agent really began.
    run.startedAt = *start;
    run.state = JobRunState::running;
    run.harness = job.harness;
    run.folder = m_folders.value(job.id);
    run.pid = agent.process->pid();
    run.processStartTime = start;
    ASSERT_TRUE(m_runner->store().saveRun(run));
    // The limit (0.2 s) passed while the program was closed.
    ASSERT_TRUE(waitUntil([&] { return start->msecsTo(QDateTime::currentDateTimeUtc()) > 400; }));

    makeRunner();
    m_runner->loadRuns();
    ASSERT_TRUE(waitUntil([&] { return runNow(runId).state == JobRunState::timedOut; }, test::kProgramDeadlineMs));
    const qint32 pid = agent.process->pid();
    // The run can be booked as timed out while the processes are still ending, so the keeper's end
    // is waited for before the pid is checked.
    EXPECT_TRUE(
        waitUntil([&] { return agent.process->poll() == JobProcess::State::keeperEnded; }, test::kProgramDeadlineMs));
    EXPECT_FALSE(runnerTestProcessAlive(pid));
}

// Feeds finished runs to the runner without any process, to check the counting alone: three
// scheduled failures turn the schedule off, and runs that don't count neither add to the number
// nor reset it.
TEST_F(JobRunnerTest, ThreeFailedScheduledRunsTurnTheScheduleOff)
{
    Job job = addJob(QStringLiteral("Flaky"), QStringLiteral("fail"));
    job.isScheduleOn = true;
    m_jobs.first() = job;
    QList<QUuid> turnedOff;
    m_runner->onScheduleTurnedOff = [&](const Job &off) { turnedOff.append(off.id); };
    // Books a run the way its end would be booked: the record is saved first, then the runner is
    // told of the change.
    const auto book = [&](JobRunTrigger trigger, JobRunState state) {
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = job.id;
        run.trigger = trigger;
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.finishedAt = run.startedAt;
        run.state = state;
        m_runner->saveRun(run);
        m_runner->runChanged(run, job.id);
    };
    book(JobRunTrigger::scheduled, JobRunState::failed);
    // A late run belongs to the schedule and a run over its time limit is a failure, so this one
    // raises the count from 1 to 2.
    book(JobRunTrigger::late, JobRunState::timedOut);
    book(JobRunTrigger::manual, JobRunState::failed);     // not counted
    book(JobRunTrigger::scheduled, JobRunState::stopped); // not counted
    // Four runs are booked but only two count; the manual failure and the stopped run leave the
    // number at 2, one short of the limit.
    EXPECT_EQ(m_runner->store().state(job.id).consecutiveFailures, 2);
    EXPECT_TRUE(turnedOff.isEmpty());
    book(JobRunTrigger::scheduled, JobRunState::failed);
    // The third counted failure reports the job exactly once.
    EXPECT_EQ(turnedOff, QList<QUuid>{job.id});
    // The change arrives through updateJob, so the application's own list shows the schedule as
    // off.
    EXPECT_FALSE(m_jobs.first().isScheduleOn);
    // The count starts over, so a schedule that is turned on again has its full three attempts.
    EXPECT_EQ(m_runner->store().state(job.id).consecutiveFailures, 0);
}

} // namespace
} // namespace bramblet
