// The job routes over the real server on 127.0.0.1: a fixture of two workspaces with jobs, runs and
// items held by a port over plain lists, driven with raw requests. Tables of requests with the status
// and the error text each must get; the job record read back by python3 against a golden file; the
// confirmation gate; the switches only the user turns on; the tool calls of a run read off the GUI
// thread.

#include "ApiTestSupport.h"
#include "support/Python3.h"
#include "support/TestSupport.h"

#include "api/JobRoutes.h"
#include "api/JsonText.h"
#include "jobs/JobDefinition.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Writes n in decimal, padded to twelve digits, as the last group of a fixed id, so
// fixedJobUuid(10) is the id that ends in 000000000010. The request tables spell the ids out as
// text, so the numbers given here and the text there must stay in step. The decimal digits land in
// the id as they are: 10 shows as 10, not as 0a.
QUuid fixedJobUuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A time of day within one fixed hour, 09:00 to 09:59 UTC, so minute has to be 0 to 59 for QTime
// to be valid. The fixture's records differ by minutes alone, which settles their order: an item
// changed at minute 9 is newer than one changed at minute 8.
QDateTime fixedJobDate(int minute)
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, minute), Qt::UTC);
}

// Jobs, runs and items in plain lists; confirmations as the confirmed definitions.
class FakeJobPort : public JobAPIPort {
public:
    // Borrowed, not owned: the fixture points it at the harness's workspace list before a request
    // is sent, and the methods here dereference it without a check. A job added or changed through
    // the port therefore shows up in the harness state at once, and the reverse.
    QList<Workspace> *workspaces = nullptr;
    // Newest first, because both start methods prepend. Tests rely on it when they take
    // runs.first() as the run just started. Runs refer to their job by id alone, so they stay when
    // the job is deleted.
    QList<JobRun> runs;
    QList<JobItem> items;
    // The definition as it stood when the test called confirm, by job id. It is a snapshot: a
    // later change of the job leaves it as it was, and the difference is what approvalStatus
    // reports as changed.
    QHash<QUuid, JobDefinition> confirmed;
    bool paused = false;
    bool folderGone = false; // the runner finds no folder for the job
    // What the routes logged, in the order it was appended. Tests compare its size to show that a
    // refusal left no entry.
    QList<JobLogEntry> log;
    // One entry for each call of stopRun, with the state asked for, whether or not a run with that
    // id was found.
    QList<std::pair<QUuid, JobRunState>> stops;
    QString jobsFolderPath;
    // The path that stands in for the user's ~/.claude.json. The fixture sets the path without
    // writing a file, so a test that wants servers to be found has to write one there.
    QString claudeConfig;
    // While this is set, each startActionRun answers with it and makes no run. It isn't cleared
    // after use, so a test that wants a later start to succeed has to reset it.
    std::optional<ActionStartFailure> nextActionFailure;
    QHash<QUuid, QStringList> activityLines;
    QHash<QUuid, JobCommandProgress> progress;

    // Builds the definition that a confirmation is compared with. The callback turns a folder id
    // into a root path: no id means the job's own folder, and an id without a folder gives an
    // empty path. Since confirm and approvalStatus both come through here, the two sides of the
    // comparison are made in the same way.
    JobDefinition definitionOf(const Job &job) const
    {
        return JobDefinition::of(job, [this, &job](const std::optional<QUuid> &projectId) {
            const std::optional<Project> folder = projectInJobWorkspace(projectId.value_or(job.projectId), job);
            return folder ? folder->rootPath : QString();
        });
    }
    // Plays the user's confirmation. It records the definition of the job passed in, so a test
    // that first changes the job has to store the change and pass the stored job; otherwise
    // approvalStatus finds a difference and the start is refused.
    void confirm(const Job &job) { confirmed.insert(job.id, definitionOf(job)); }

    // Collects copies in workspace order and, within a workspace, in the order the jobs were
    // added. A job just added to the last workspace is thus the last of the list, which the test
    // of the MCP tools uses to find the job it made.
    QList<Job> allJobs() const override
    {
        QList<Job> jobs;
        for (const Workspace &workspace : *workspaces) {
            jobs.append(workspace.jobs);
        }
        return jobs;
    }
    // Gives a copy, found across the workspaces. Changing the copy changes nothing in the lists;
    // it has to go back through updateJob.
    std::optional<Job> jobWithId(const QUuid &jobId) const override
    {
        for (const Job &job : allJobs()) {
            if (job.id == jobId) {
                return job;
            }
        }
        return std::nullopt;
    }
    // Needs both ids to match: the folder is looked for in the job's own workspace, so a job whose
    // folder was taken out of that workspace gets no folder even if the id turns up elsewhere.
    std::optional<Project> jobProject(const Job &job) const override
    {
        for (const Workspace &workspace : *workspaces) {
            if (workspace.id == job.workspaceId) {
                for (const Project &folder : workspace.folders) {
                    if (folder.id == job.projectId) {
                        return folder;
                    }
                }
            }
        }
        return std::nullopt;
    }
    std::optional<Project> projectInJobWorkspace(const QUuid &projectId, const Job &) const override
    {
        for (const Workspace &workspace : *workspaces) {
            for (const Project &folder : workspace.folders) {
                if (folder.id == projectId) {
                    return folder;
                }
            }
        }
        return std::nullopt;
    }
    // Stores the job as given, at the end of its workspace's list, and fails with no value when
    // the workspace id is unknown. It doesn't look for an existing job with the same id or name.
    std::optional<Job> addJob(const Job &job) override
    {
        for (Workspace &workspace : *workspaces) {
            if (workspace.id == job.workspaceId) {
                workspace.jobs.append(job);
                return job;
            }
        }
        return std::nullopt;
    }
    // Replaces the stored job with the same id and does nothing for an unknown id. Tests call it
    // directly to reach states the API refuses to set, such as a schedule that is on.
    void updateJob(const Job &job) override
    {
        for (Workspace &workspace : *workspaces) {
            for (Job &stored : workspace.jobs) {
                if (stored.id == job.id) {
                    stored = job;
                    // Stamped after the copy, because the assignment above also brings the
                    // caller's old updatedAt. JobCreateAndChange checks that a saved job's stamp
                    // is no older than the request.
                    stored.updatedAt = QDateTime::currentDateTimeUtc();
                }
            }
        }
    }
    // Takes out the job alone. Its runs and items stay in their lists, so the tests can check what
    // the routes answer about a run or an item whose job is gone.
    void deleteJob(const Job &job) override
    {
        for (Workspace &workspace : *workspaces) {
            workspace.jobs.removeIf([&job](const Job &each) { return each.id == job.id; });
        }
    }
    bool runsOnThisComputer(const Job &) const override { return true; }
    // A manual job can't have a schedule turned on, and any other job is treated as one that still
    // lacks a test run. The two answers lead to the two sentences that follow "Before that:" in
    // the refusals JobUserSwitches expects.
    ScheduleGate scheduleGate(const Job &job) const override
    {
        if (job.schedule.kind() == JobSchedule::Kind::manual) {
            return {ScheduleGate::State::manual};
        }
        return {ScheduleGate::State::needsTest, ScheduleGate::Reason::noTest};
    }
    AutomaticGate automaticGate(const JobAction &, const Job &) const override { return {}; }
    // Three answers: no snapshot means not approved, a snapshot equal to the current definition
    // means approved, and a different one means changed, handed back with the confirmed
    // definition. The current definition is built anew on each call, so a change made through the
    // API counts from the next request on.
    JobApprovalStatus approvalStatus(const Job &job) override
    {
        const auto found = confirmed.constFind(job.id);
        if (found == confirmed.constEnd()) {
            return JobApprovalStatus::notApproved();
        }
        return *found == definitionOf(job) ? JobApprovalStatus::approved() : JobApprovalStatus::changed(*found);
    }
    bool isPaused() const override { return paused; }
    void appendLog(const JobLogEntry &entry) override { log.append(entry); }
    JobActionRecord actionRecord(const QUuid &, const QUuid &) const override { return {}; }
    QList<JobMemoryEntry> memoryForJob(const QUuid &) const override { return {}; }
    QString jobsFolder() const override { return jobsFolderPath; }
    // A fixed search path, so the answer doesn't vary with the login shell of the computer the
    // tests run on.
    std::optional<QString> loginPath() override { return QStringLiteral("/usr/bin:/bin"); }
    QString claudeConfigPath() const override { return claudeConfig; }

    // Keeps the order of the run list, so the first entry is the job's newest run. It works for a
    // job that has been deleted too, since it compares ids and never looks the job up.
    QList<JobRun> runsForJob(const QUuid &jobId) const override
    {
        QList<JobRun> list;
        for (const JobRun &run : runs) {
            if (run.jobId == jobId) {
                list.append(run);
            }
        }
        return list;
    }
    std::optional<JobRun> runWithId(const QUuid &runId) const override
    {
        for (const JobRun &run : runs) {
            if (run.id == runId) {
                return run;
            }
        }
        return std::nullopt;
    }
    // Leaves it to the run's own isActive to say what counts as active. The tests show that a
    // queued run does: a second start of Triage is refused until the first run is stopped.
    bool hasActiveRun(const QUuid &jobId) const override
    {
        return std::any_of(runs.begin(), runs.end(),
                           [&jobId](const JobRun &run) { return run.jobId == jobId && run.isActive(); });
    }
    // A run without an entry gives an empty list, so a freshly queued run shows an empty activity
    // array and not a missing one.
    QStringList activity(const QUuid &runId) const override { return activityLines.value(runId); }
    // No value when the test set no progress for the run; the run detail then carries no
    // runningCommand.
    std::optional<JobCommandProgress> commandProgress(const QUuid &runId) const override
    {
        const auto found = progress.constFind(runId);
        return found == progress.constEnd() ? std::nullopt : std::optional(*found);
    }
    // Notes the call first, then sets the state at once on the matching run, with no process to
    // wait for. The finish time isn't set here, so a stopped run has none unless it had one
    // before.
    void stopRun(const QUuid &runId, JobRunState finalState) override
    {
        stops.append({runId, finalState});
        for (JobRun &run : runs) {
            if (run.id == runId) {
                run.state = finalState;
            }
        }
    }
    // Makes a run with the trigger and input it was handed and leaves the state at its default,
    // which the API reports as queued. With folderGone set it returns no value and the run list
    // stays as it was, which the route answers with 409.
    std::optional<JobRun> startRun(const Job &job, JobRunTrigger trigger, const std::optional<QString> &input,
                                   bool inputFromAPI) override
    {
        if (folderGone) {
            return std::nullopt;
        }
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = job.id;
        run.trigger = trigger;
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.input = input;
        run.inputFromAPI = inputFromAPI;
        // At the front, to keep the newest run first, as the tests that take the first run expect.
        runs.prepend(run);
        return run;
    }
    // Answers with the prepared failure if there is one; otherwise it records a run that names the
    // action, the item and the note. The resolved action input and the flag before the trigger are
    // not looked at, and the item itself isn't changed.
    std::variant<JobRun, ActionStartFailure> startActionRun(const JobAction &action, const Job &job,
                                                            const JobItem &item, const JobActionInput &,
                                                            const std::optional<QString> &note, bool,
                                                            JobRunTrigger trigger) override
    {
        if (nextActionFailure) {
            return *nextActionFailure;
        }
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = job.id;
        run.trigger = trigger;
        run.actionId = action.id;
        run.itemId = item.id;
        run.note = note;
        run.startedAt = QDateTime::currentDateTimeUtc();
        runs.prepend(run);
        return run;
    }
    // Returns the items in the order they were stored, not by date. The newest-first order that
    // ListsFilterAndCount expects has to come from the route: the fixture stores the items changed
    // at minutes 8, 9 and 6 in that order.
    QList<JobItem> itemsOfJob(const QUuid &jobId) const override
    {
        QList<JobItem> list;
        for (const JobItem &item : items) {
            if (item.jobId == jobId) {
                list.append(item);
            }
        }
        return list;
    }
    std::optional<JobItem> findItem(const QUuid &itemId) const override
    {
        for (const JobItem &item : items) {
            if (item.id == itemId) {
                return item;
            }
        }
        return std::nullopt;
    }
    // Overwrites the item with the same id; an unknown item is dropped, not added. Unlike
    // updateJob it leaves updatedAt as the caller set it.
    void storeItem(const JobItem &item) override
    {
        for (JobItem &stored : items) {
            if (stored.id == item.id) {
                stored = item;
            }
        }
    }
    // Does nothing, like the method below it: the tests read a decision from the stored item
    // instead.
    void trackItemDecision(const JobItem &, JobItemDecision::Kind, const QDateTime &) override {}
    void recordDecisionForAction(const JobItem &) override {}
};

// Two workspaces: "Work" with the folders app and lib and the jobs Triage (commands), Daily and a
// job named Runs; "Home" with the folder notes and a second job named daily.
struct JobRouteFixture {
    // Builds the whole world of a test. The workspaces are put together as local values and copied
    // into the harness state after their jobs are in place, because a later change of the local
    // work or home would not reach the copy. The routes are installed last, when the port has its
    // lists and paths.
    JobRouteFixture()
    {
        // The list is assigned further down, but in place, so the address taken here stays good.
        port.workspaces = &harness.state.workspaceList;
        port.jobsFolderPath = temp.filePath(QStringLiteral("jobs"));
        port.claudeConfig = temp.filePath(QStringLiteral("claude.json"));
        Workspace work;
        work.id = fixedJobUuid(1);
        work.name = QStringLiteral("Work");
        work.folders = {folder(2, QStringLiteral("app"), temp.filePath(QStringLiteral("app"))),
                        folder(3, QStringLiteral("lib"), temp.filePath(QStringLiteral("lib")))};
        Workspace home;
        home.id = fixedJobUuid(4);
        home.name = QStringLiteral("Home");
        home.folders = {folder(5, QStringLiteral("notes"), temp.filePath(QStringLiteral("notes")))};

        // Triage is the job with everything on it: a shell command, three actions, a run and three
        // items. The command is what makes a refused start say that the job runs commands before
        // its agent.
        Job triage = job(10, QStringLiteral("Triage"), work, work.folders[0]);
        triage.commands = {JobShellCommand{QStringLiteral("Fetch"), QStringLiteral("echo hi"), std::nullopt, 10}};
        JobAction fix;
        fix.id = fixedJobUuid(20);
        fix.name = QStringLiteral("Fix");
        fix.prompt = QStringLiteral("Fix it");
        // Marks Fix as the action that runs in a worktree, which gives it a refusal sentence of
        // its own at the confirmation gate. Reply has no such flag and stands for the plain
        // action.
        fix.usesWorktree = true;
        JobAction reply;
        reply.id = fixedJobUuid(21);
        reply.name = QStringLiteral("Reply");
        reply.prompt = QStringLiteral("Reply to it");
        JobAction close;
        close.id = fixedJobUuid(22);
        close.name = QStringLiteral("Close");
        // A call action runs no agent. Through the API it answers 403, since the user approves a
        // closing call in the app.
        close.kind = JobActionKind::call;
        close.call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, std::nullopt});
        triage.actions = {fix, reply, close};
        // Daily here and daily in Home differ in case alone. Names are matched without regard to
        // case, so asking for either is ambiguous and answers 409 with both ids. The job named
        // Runs collides with the route word in /jobs/runs, so the tests address it by its id.
        work.jobs = {triage, job(11, QStringLiteral("Daily"), work, work.folders[1]),
                     job(12, QStringLiteral("Runs"), work, work.folders[1])};
        home.jobs = {job(13, QStringLiteral("daily"), home, home.folders[0])};
        harness.state.workspaceList = {work, home};

        // The one run the fixture starts with, a test run from 09:05 to 09:07 that ended well. Its
        // denial holds the tool's input as JSON text; the run detail is expected to show just the
        // command inside it.
        JobRun finished;
        finished.id = fixedJobUuid(30);
        finished.jobId = triage.id;
        finished.trigger = JobRunTrigger::test;
        finished.state = JobRunState::finished;
        finished.startedAt = fixedJobDate(5);
        finished.finishedAt = fixedJobDate(7);
        finished.exitCode = 0;
        finished.denials = {JobDenial{QStringLiteral("Bash"), QStringLiteral("{\"command\":\"rm -rf /\"}")}};
        port.runs = {finished};

        JobItem item;
        item.id = fixedJobUuid(40);
        item.jobId = triage.id;
        item.key = QStringLiteral("issue-1");
        item.title = QStringLiteral("Crash on start");
        // Gone matches no action of Triage. Lists and error texts must leave it out, and asking
        // for it by name must be answered as an unknown action.
        item.actions = {QStringLiteral("Fix"), QStringLiteral("Reply"), QStringLiteral("Close"),
                        QStringLiteral("Gone")};
        // The same run is named as creator and as last run on purpose for ListsFilterAndCount: the
        // item's detail has to list it once, not twice.
        item.createdByRunId = finished.id;
        item.lastRunId = finished.id;
        item.createdAt = fixedJobDate(7);
        item.updatedAt = fixedJobDate(8);
        // Copied from the first item, so it shares the key, the actions and the run ids, and
        // differs in type, title, status and date. With minute 9 it is the newest of the three.
        // Being a diff, it can be closed by the user alone.
        JobItem diff = item;
        diff.id = fixedJobUuid(41);
        diff.type = JobItemType::diff;
        diff.title = QStringLiteral("A change");
        diff.status = JobItemStatus::waiting;
        diff.updatedAt = fixedJobDate(9);
        // The closed one of the three and a child of the first item. At minute 6 it is the oldest;
        // a filter on open items skips it, and the first item's detail lists it under children.
        JobItem done = item;
        done.id = fixedJobUuid(42);
        done.status = JobItemStatus::done;
        done.parentId = item.id;
        done.updatedAt = fixedJobDate(6);
        port.items = {item, diff, done};

        jobroutes::installJobRoutes(*harness.router, port);
    }

    // Fills in the path as text and creates nothing on disk. The tests that compare error texts
    // build the same paths from the temporary folder.
    static Project folder(int n, const QString &name, const QString &path)
    {
        Project project;
        project.id = fixedJobUuid(n);
        project.name = name;
        project.rootPath = path;
        return project;
    }
    // What the four jobs have in common: a prompt, a daily schedule at 09:00, and equal creation
    // and change times. Whether the schedule is on stays at the default of Job, so a test that
    // needs it on sets it and stores the job.
    static Job job(int n, const QString &name, const Workspace &workspace, const Project &project)
    {
        Job job;
        job.id = fixedJobUuid(n);
        job.name = name;
        job.workspaceId = workspace.id;
        job.projectId = project.id;
        job.prompt = QStringLiteral("Look at the open issues");
        job.schedule =
            JobSchedule::fromJson(QJsonObject{{QStringLiteral("kind"), QStringLiteral("daily")},
                                              {QStringLiteral("times"), QJsonArray{QStringLiteral("09:00")}}});
        job.createdAt = job.updatedAt = fixedJobDate(0);
        return job;
    }
    // Dereferences the lookup without a check, so the job with this number has to exist; after a
    // delete, ask jobWithId instead. The result is a copy of the state at the time of the call.
    Job stored(int n) const { return *port.jobWithId(fixedJobUuid(n)); }

    // One full request over the socket, answered before it returns, so a test can look at the
    // port's lists on the next line.
    RawResponse send(const QByteArray &method, const QByteArray &target, const QByteArray &body = {})
    {
        return harness.exchange(harness.request(method, target, body));
    }
    // Gives an empty text when the body is not JSON, not an object, or has no error. That lets the
    // tables use it both to compare a refusal and to check that a good answer carries none.
    static QString errorOf(const RawResponse &response)
    {
        return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString();
    }
    // An empty object when the body is an array or not JSON, so a wrong answer shows up as missing
    // values in the checks that follow rather than as a crash.
    static QJsonObject objectOf(const RawResponse &response) { return QJsonDocument::fromJson(response.body).object(); }

    TempDir temp;
    ServerHarness harness;
    FakeJobPort port;
};

// One request with the answer it must get. A null body sends no body at all, which is not the same
// as sending an empty object: creating without a body is refused with its own text.
struct JobRouteCase {
    const char *name;
    const char *method;
    const char *target;
    const char *body;
    int status;
    const char *error; // the exact error text; null when the answer is no error
};

// GoogleTest finds this function through the type's namespace and uses it to describe a failing
// case. Without it the case would be printed as raw bytes, pointers included. It has to stay in
// the same namespace as JobRouteCase.
void PrintTo(const JobRouteCase &c, std::ostream *os)
{
    *os << c.method << ' ' << c.target;
}

class JobRouteTable : public ::testing::TestWithParam<JobRouteCase> {};

// Each case gets a fixture of its own, so a request that changes jobs or items can't affect the
// next one. A row with a status of 300 or more and no error text has its status checked and its
// text left alone, as for the refusal that contains temporary paths.
TEST_P(JobRouteTable, AnswersWithTheStatusAndText)
{
    JobRouteFixture fixture;
    const JobRouteCase &c = GetParam();
    const RawResponse response = fixture.send(c.method, c.target, c.body ? QByteArray(c.body) : QByteArray());
    EXPECT_EQ(response.status, c.status) << response.body.toStdString();
    if (c.error) {
        EXPECT_EQ(JobRouteFixture::errorOf(response), QString::fromUtf8(c.error));
    } else if (c.status < 300) {
        EXPECT_TRUE(JobRouteFixture::errorOf(response).isEmpty()) << response.body.toStdString();
    }
}

// The less obvious rows: r%75ns is runs with an escaped u, recognised as the route word yet
// repeated in the text as it was sent. A trailing line break in a status is refused, though blanks
// around a status are accepted elsewhere. Starting Triage with the number 42 as input answers 403
// and not 400, because the confirmation is checked before the input. An empty workspace name
// counts as given, so it is not found rather than missing.
const JobRouteCase kJobRouteCases[] = {
    // Addressing and route words.
    {"jobByName", "GET", "/jobs/triage", nullptr, 200, nullptr},
    {"jobByLowerCaseId", "GET", "/jobs/00000000-0000-4000-8000-000000000010", nullptr, 200, nullptr},
    {"unknownIdIsNeverAName", "GET", "/jobs/00000000-0000-4000-8000-000000000099", nullptr, 404,
     "Job not found: 00000000-0000-4000-8000-000000000099"},
    {"unknownName", "GET", "/jobs/Nightly", nullptr, 404, "Job not found: Nightly"},
    {"badEscapeLookedUpAsSent", "GET", "/jobs/50%", nullptr, 404, "Job not found: 50%"},
    {"twoJobsOfOneName", "GET", "/jobs/DAILY", nullptr, 409,
     "2 jobs are named \"DAILY\". Use an id: 00000000-0000-4000-8000-000000000011, "
     "00000000-0000-4000-8000-000000000013"},
    {"routeWordInCapitals", "GET", "/jobs/Items", nullptr, 404,
     "No endpoint GET /jobs/Items. /jobs/items is a route, not a job name; address a job named \"Items\" by its id "
     "(GET /jobs lists ids)."},
    {"runsAlone", "GET", "/jobs/runs", nullptr, 404,
     "No endpoint GET /jobs/runs. /jobs/runs is a route, not a job name; address a job named \"runs\" by its id (GET "
     "/jobs lists ids)."},
    {"escapedRouteWord", "PATCH", "/jobs/r%75ns", "{}", 404,
     "No endpoint PATCH /jobs/r%75ns. /jobs/r%75ns is a route, not a job name; address a job named \"r%75ns\" by its "
     "id (GET /jobs lists ids)."},
    {"postItems", "POST", "/jobs/items", nullptr, 404,
     "No endpoint POST /jobs/items. /jobs/items is a route, not a job name; address a job named \"items\" by its id "
     "(GET /jobs lists ids)."},
    {"reportFormatBelow", "GET", "/jobs/report-format/x", nullptr, 404,
     "No endpoint GET /jobs/report-format/x. /jobs/report-format is a route, not a job name; address a job named "
     "\"report-format\" by its id (GET /jobs lists ids)."},
    {"itemActionsAskedWithGet", "GET", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", nullptr, 404,
     "No endpoint GET /jobs/items/00000000-0000-4000-8000-000000000040/actions. /jobs/items is a route, not a job "
     "name; address a job named \"items\" by its id (GET /jobs lists ids)."},
    {"deleteAllJobs", "DELETE", "/jobs", nullptr, 404, "Endpoint not found: DELETE /jobs"},
    {"postToAJob", "POST", "/jobs/Triage", nullptr, 404, "Endpoint not found: POST /jobs/Triage"},
    {"belowAJobsRuns", "GET", "/jobs/Triage/runs/x", nullptr, 404, "Endpoint not found: GET /jobs/Triage/runs/x"},
    // Lists.
    {"workspaceFilterMissing", "GET", "/jobs?workspace=Nowhere", nullptr, 404, "Workspace not found: Nowhere"},
    {"itemStatusOpenInAList", "GET", "/jobs/items?status=open,done", nullptr, 400,
     "status must be one of: open, new, running, waiting, done, dismissed, or several separated by commas"},
    {"itemStatusCapital", "GET", "/jobs/items?status=Done", nullptr, 400,
     "status must be one of: open, new, running, waiting, done, dismissed, or several separated by commas"},
    {"itemStatusBlankPiece", "GET", "/jobs/items?status=done,%20,dismissed", nullptr, 400,
     "status must be one of: open, new, running, waiting, done, dismissed, or several separated by commas"},
    {"itemStatusLineBreak", "GET", "/jobs/items?status=done%0A", nullptr, 400,
     "status must be one of: open, new, running, waiting, done, dismissed, or several separated by commas"},
    {"itemJobFilterAmbiguous", "GET", "/jobs/items?job=daily", nullptr, 409,
     "2 jobs are named \"daily\". Use an id: 00000000-0000-4000-8000-000000000011, "
     "00000000-0000-4000-8000-000000000013"},
    {"itemNotAnId", "GET", "/jobs/items/abc", nullptr, 404,
     "Job item not found: abc. List items with GET /jobs/items."},
    // Runs.
    {"runNotAnId", "GET", "/jobs/runs/abc", nullptr, 404, "Job run not found: abc"},
    {"stopUnknownRun", "POST", "/jobs/runs/00000000-0000-4000-8000-000000000099/stop", nullptr, 404,
     "Job run not found: 00000000-0000-4000-8000-000000000099"},
    {"stopFinishedRun", "POST", "/jobs/runs/00000000-0000-4000-8000-000000000030/stop", nullptr, 409,
     "The run is not active: Finished"},
    {"startWithBadInputUnconfirmed", "POST", "/jobs/Triage/runs", R"({"input":42})", 403,
     "Triage runs commands before its agent, so it starts only after the user confirms Triage. The user opens "
     "Bramblet → Jobs → the job → Review to confirm Triage."},
    // Creating and changing.
    {"createWithoutBody", "POST", "/jobs", nullptr, 400, "Body must be a JSON object"},
    {"createWithoutWorkspace", "POST", "/jobs", R"({"name":"x"})", 400,
     "workspace is required: the workspace's id or name"},
    {"createInUnknownWorkspace", "POST", "/jobs", R"({"workspace":""})", 404, "Workspace not found: "},
    {"createWithoutFolder", "POST", "/jobs", R"({"workspace":"Home"})", 400, nullptr /* checked by FolderListTexts */},
    {"changeMovesWorkspace", "PATCH", "/jobs/00000000-0000-4000-8000-000000000012",
     R"({"workspaceId":"00000000-0000-4000-8000-000000000001"})", 400,
     "A job can't move to another workspace. Create a new job there instead."},
    {"changeWithArrayBody", "PUT", "/jobs/00000000-0000-4000-8000-000000000012", "[]", 400,
     "Body must be a JSON object"},
    // Items.
    {"actionBodyNotObject", "POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", "\"Fix\"", 400,
     "Body must be a JSON object"},
    {"actionMissing", "POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", R"({"action":""})", 400,
     "action is required: one of the item's actions (Fix, Reply, Close)"},
    {"actionNoteNotText", "POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions",
     R"({"action":"Reply","note":3})", 400, "note must be a string"},
    {"actionUnknown", "POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", R"({"action":"Gone"})", 400,
     "The job has no action named Gone. The item's actions: Fix, Reply, Close"},
    {"actionIsAClosingCall", "POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions",
     R"({"action":"Close"})", 403, "Close is a closing call; the user approves it in Bramblet."},
    {"dismissDiff", "POST", "/jobs/items/00000000-0000-4000-8000-000000000041/dismiss", nullptr, 403,
     "Only the user closes a diff item, with Mark Reviewed or Reject: Bramblet → Jobs → the job → the item."},
    {"doneDiffWithoutNote", "POST", "/jobs/items/00000000-0000-4000-8000-000000000041/done", nullptr, 400,
     "note is required: one line on what was done, such as \"Fixed in a3f9c21 and resolved in Sentry\". The Done row "
     "shows it."},
    {"doneDiffWithNote", "POST", "/jobs/items/00000000-0000-4000-8000-000000000041/done", R"({"note":"ok"})", 403,
     "Only the user closes a diff item, with Mark Reviewed or Reject: Bramblet → Jobs → the job → the item."},
};

// caseName supplies the test's name for each row. GoogleTest wants those names unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, JobRouteTable, ::testing::ValuesIn(kJobRouteCases), caseName);

// Fractions of a second are dropped, not rounded: 11:05:07.999 at two hours ahead of UTC becomes
// 09:05:07Z. The date before 1970 guards the sign: half a second before the epoch must read
// 23:59:59 of the day before, where a division that cuts toward zero would give midnight of 1970.
// Years 1 and 9999 check the padding to four digits, and an invalid date gives an empty text.
TEST(JobRoutes, DatesAreWrittenInUtcToTheSecond)
{
    // The offset is in seconds, so this is two hours ahead of UTC.
    const QTimeZone plusTwo(2 * 3600);
    const struct {
        QDateTime date;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC), "2026-03-01T09:05:00Z"},
        {QDateTime(QDate(2026, 3, 1), QTime(11, 5, 7, 999), plusTwo), "2026-03-01T09:05:07Z"},
        {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC), "2024-02-29T23:59:59Z"},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC), "1969-12-31T23:59:59Z"},
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), "0001-01-01T00:00:00Z"},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), "9999-12-31T23:59:59Z"},
        {QDateTime(), ""},
    };
    for (const auto &each : cases) {
        EXPECT_EQ(jobroutes::dateText(each.date), QString::fromLatin1(each.text)) << each.text;
        // The second check ties dateText to Qt's own ISO format, so the expected texts in the
        // table can't drift away from it unnoticed.
        EXPECT_EQ(jobroutes::dateText(each.date), each.date.toUTC().toString(Qt::ISODate)) << each.text;
    }
}

// These two refusals list the folders with their paths, which change with each temporary folder,
// so the texts are put together here and not in a table. The first request has no folder at all,
// the second names one that doesn't exist; both list app before lib, the order in the workspace.
TEST(JobRoutes, FolderListTextsEndEveryFolderRefusal)
{
    JobRouteFixture fixture;
    const QString lib = fixture.temp.filePath(QStringLiteral("lib"));
    const QString app = fixture.temp.filePath(QStringLiteral("app"));
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("POST", "/jobs", R"({"workspace":"Work","name":"x"})")),
              QStringLiteral("folder is required: the id, name or path of one of the workspace's folders (app (") +
                  app + QStringLiteral("), lib (") + lib + QStringLiteral("))"));
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("POST", "/jobs", R"({"workspace":"Work","folder":"docs"})")),
              QStringLiteral("Folder not found in workspace \"Work\": docs. Folders: app (") + app +
                  QStringLiteral("), lib (") + lib + QStringLiteral(")"));
}

// Compares the full record of Triage with a stored document. What differs from run to run has to
// be replaced first, and what a comparison of parsed values can't see, such as the order of keys,
// is checked separately in the script.
TEST(JobRoutes, JobRecordReadsBackAsTheGoldenAnswer)
{
    JobRouteFixture fixture;
    const RawResponse response = fixture.send("GET", "/jobs/00000000-0000-4000-8000-000000000010");
    ASSERT_EQ(response.status, 200) << response.body.toStdString();
    // Paths of the temporary folder stand as "TMP" in the golden file.
    QByteArray body = response.body;
    // The body writes each slash as a backslash and a slash, so the path has to be escaped in the
    // same way before it is searched for. With the plain path nothing would be replaced, and the
    // comparison would fail on the temporary folder's name.
    body.replace(fixture.temp.path().toUtf8().replace("/", "\\/"), "TMP");
    // The hook collects the keys of each object in the order they were written, since a dict
    // compares equal whatever the order. Keys must be sorted without regard to case. The text is
    // then searched for ids, which must be in capitals, and for strings that look like dates,
    // which must end at whole seconds with a Z. The last line prints the record if it differs from
    // the stored one.
    const ProgramResult checked =
        runProgram(python3Program(),
                   {QStringLiteral("-c"),
                    QStringLiteral("import json,re,sys\n"
                                   "pairs = []\n"
                                   "def keep(items):\n"
                                   "    pairs.append([k for k, _ in items])\n"
                                   "    return dict(items)\n"
                                   "text = sys.stdin.read()\n"
                                   "d = json.loads(text, object_pairs_hook=keep)\n"
                                   "assert all(k == sorted(k, key=str.lower) for k in pairs), 'keys not sorted'\n"
                                   "for u in re.findall(r'[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                                   "[0-9a-fA-F]{12}', text):\n"
                                   "    assert u == u.upper(), u\n"
                                   "for t in re.findall(r'\"(20[0-9][0-9]-[^\"]*)\"', text):\n"
                                   "    assert re.fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ', t), t\n"
                                   "golden = json.load(open(sys.argv[1]))\n"
                                   "assert d == golden, json.dumps(d, indent=1, sort_keys=True)\n"),
                    QStringLiteral(BRAMBLET_FIXTURES_DIR "/api/job-record.json")},
                   body);
    // A failed assertion in the script ends it with a code other than 0, and its message arrives
    // here through the error output.
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
}

// Walks through the list routes and how their filters combine. The expected numbers follow from
// the fixture: Triage has one run and three items, of which one is done.
TEST(JobRoutes, ListsFilterAndCount)
{
    JobRouteFixture fixture;
    // Both ways to name a workspace are given and disagree: the id is Home's, the name is Work.
    // The one job that comes back, daily, shows that the id wins.
    const QJsonObject jobs = JobRouteFixture::objectOf(
        fixture.send("GET", "/jobs?workspaceId=00000000-0000-4000-8000-000000000004&workspace=Work"));
    ASSERT_EQ(jobs.value(QStringLiteral("jobs")).toArray().size(), 1);
    EXPECT_EQ(jobs.value(QStringLiteral("jobs")).toArray()[0].toObject().value(QStringLiteral("name")),
              QStringLiteral("daily"));
    // The memory belongs to the record of a single job. The list leaves it out, and the next line
    // checks that asking for one job includes it.
    EXPECT_FALSE(jobs.value(QStringLiteral("jobs")).toArray()[0].toObject().contains(QStringLiteral("memory")));
    EXPECT_TRUE(JobRouteFixture::objectOf(fixture.send("GET", "/jobs/Triage")).contains(QStringLiteral("memory")));

    // Open covers the new and the waiting item, so the count is 2. The limit of 0 still returns
    // one item, so it is raised to 1, and the count tells how many items match before the limit is
    // applied.
    const QJsonObject open = JobRouteFixture::objectOf(fixture.send("GET", "/jobs/items?status=open&limit=0"));
    EXPECT_EQ(open.value(QStringLiteral("count")).toInt(), 2);
    ASSERT_EQ(open.value(QStringLiteral("items")).toArray().size(), 1);
    // Newest change first; actions the job no longer has are left out.
    const QJsonObject newest = open.value(QStringLiteral("items")).toArray()[0].toObject();
    EXPECT_EQ(newest.value(QStringLiteral("title")), QStringLiteral("A change"));
    EXPECT_EQ(newest.value(QStringLiteral("actions")).toArray(), (QJsonArray{"Fix", "Reply", "Close"}));
    // A lone comma holds no status, which is a filter that matches nothing and not an error.
    // Compare itemStatusBlankPiece in the table above, where a piece made of a blank between two
    // commas answers 400.
    EXPECT_EQ(JobRouteFixture::objectOf(fixture.send("GET", "/jobs/items?status=,")).value(QStringLiteral("count")), 0);
    // Blanks around the names are trimmed here; the one match is the item marked done.
    EXPECT_EQ(JobRouteFixture::objectOf(fixture.send("GET", "/jobs/items?status=done%20,%20dismissed"))
                  .value(QStringLiteral("count")),
              1);
    // The filters must all hold at once: Triage is in Work, so together with Home nothing is left.
    EXPECT_EQ(JobRouteFixture::objectOf(
                  fixture.send("GET", "/jobs/items?workspace=Home&jobId=00000000-0000-4000-8000-000000000010"))
                  .value(QStringLiteral("count")),
              0);

    // The detail: the child, and the run named twice listed once.
    const QJsonObject detail =
        JobRouteFixture::objectOf(fixture.send("GET", "/jobs/items/00000000-0000-4000-8000-000000000040"));
    EXPECT_EQ(detail.value(QStringLiteral("jobName")), QStringLiteral("Triage"));
    EXPECT_EQ(detail.value(QStringLiteral("children")).toArray().size(), 1);
    EXPECT_EQ(detail.value(QStringLiteral("runs")).toArray().size(), 1);

    // The limit is sent as +3, with the plus escaped because a bare plus in a query can be read as
    // a blank. The list still answers with Triage's one run.
    const QJsonObject runs = JobRouteFixture::objectOf(fixture.send("GET", "/jobs/Triage/runs?limit=%2B3"));
    EXPECT_EQ(runs.value(QStringLiteral("runs")).toArray().size(), 1);
    EXPECT_EQ(runs.value(QStringLiteral("runs")).toArray()[0].toObject().value(QStringLiteral("triggerLabel")),
              QStringLiteral("Test Run"));
}

// The confirmation gate: nothing starts through the API before the user has confirmed the job's
// current definition, whether or not the job runs commands or the action uses a worktree.
struct ConfirmationCase {
    const char *name;
    bool withCommands;
    // With changedAfter the job is confirmed first and its prompt is changed through the API
    // afterwards, so a confirmation exists but no longer fits.
    enum { never, confirmed, changedAfter } confirmation;
    enum { plainRun, testRun, worktreeAction, plainAction } start;
    int status;
};

class JobConfirmationGate : public ::testing::TestWithParam<ConfirmationCase> {};

// Prepares the job in three steps whose order matters: take out the commands if the case wants
// none, confirm, then change. Confirming before the commands are cleared would leave an outdated
// confirmation and turn the confirmed cases into changed ones.
TEST_P(JobConfirmationGate, StartsOnlyConfirmedJobs)
{
    JobRouteFixture fixture;
    const ConfirmationCase &c = GetParam();
    // A copy, so the cleared commands have to be stored again before confirm reads the job anew.
    Job triage = fixture.stored(10);
    if (!c.withCommands) {
        triage.commands.clear();
        fixture.port.updateJob(triage);
    }
    if (c.confirmation != ConfirmationCase::never) {
        fixture.port.confirm(fixture.stored(10));
    }
    if (c.confirmation == ConfirmationCase::changedAfter) {
        // Goes through the API so the change is a real one. It succeeds although the job was
        // confirmed: changing is free, starting isn't.
        ASSERT_EQ(fixture.send("PATCH", "/jobs/Triage", R"({"prompt":"Look at every issue"})").status, 200);
    }
    RawResponse response;
    switch (c.start) {
    case ConfirmationCase::plainRun:
        response = fixture.send("POST", "/jobs/Triage/runs");
        break;
    case ConfirmationCase::testRun:
        response = fixture.send("POST", "/jobs/Triage/runs", R"({"test":true})");
        break;
    case ConfirmationCase::worktreeAction:
        response =
            fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", R"({"action":"Fix"})");
        break;
    case ConfirmationCase::plainAction:
        response =
            fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", R"({"action":"Reply"})");
        break;
    }
    EXPECT_EQ(response.status, c.status) << response.body.toStdString();
    const QString review = QStringLiteral("The user opens Bramblet → Jobs → the job → Review to confirm Triage.");
    if (c.status == 403) {
        // The expected sentence depends on what is started. A worktree action gets its own wording
        // whether or not the job has commands. The sentence about commands is for runs of the job;
        // a plain action on a job with commands gets the general one, because the action doesn't
        // run those commands.
        QString expected;
        if (c.start == ConfirmationCase::worktreeAction) {
            expected = QStringLiteral("Fix runs in a worktree, so it starts only after the user confirms Triage. ");
        } else if (c.withCommands && c.start != ConfirmationCase::plainAction) {
            expected = QStringLiteral(
                "Triage runs commands before its agent, so it starts only after the user confirms Triage. ");
        } else {
            expected = QStringLiteral("Triage starts only after the user confirms Triage. ");
        }
        EXPECT_EQ(JobRouteFixture::errorOf(response), expected + review);
        // Also holds for the cases that sent a PATCH before, so neither the change nor the refused
        // start writes to the log.
        EXPECT_TRUE(fixture.port.log.isEmpty());
    } else {
        EXPECT_EQ(fixture.port.log.size(), 1);
    }
}

// Every combination of commands or none, three states of confirmation and four ways to start, 24
// rows in all. The eight rows with a confirmation that still fits answer 201; the other sixteen
// answer 403. A new way to start needs six rows.
const ConfirmationCase kConfirmationCases[] = {
    {"bareJobNeverConfirmedRun", false, ConfirmationCase::never, ConfirmationCase::plainRun, 403},
    {"bareJobNeverConfirmedTest", false, ConfirmationCase::never, ConfirmationCase::testRun, 403},
    {"bareJobNeverConfirmedWorktreeAction", false, ConfirmationCase::never, ConfirmationCase::worktreeAction, 403},
    {"bareJobNeverConfirmedPlainAction", false, ConfirmationCase::never, ConfirmationCase::plainAction, 403},
    {"bareJobConfirmedRun", false, ConfirmationCase::confirmed, ConfirmationCase::plainRun, 201},
    {"bareJobConfirmedTest", false, ConfirmationCase::confirmed, ConfirmationCase::testRun, 201},
    {"bareJobConfirmedWorktreeAction", false, ConfirmationCase::confirmed, ConfirmationCase::worktreeAction, 201},
    {"bareJobConfirmedPlainAction", false, ConfirmationCase::confirmed, ConfirmationCase::plainAction, 201},
    {"bareJobChangedRun", false, ConfirmationCase::changedAfter, ConfirmationCase::plainRun, 403},
    {"bareJobChangedTest", false, ConfirmationCase::changedAfter, ConfirmationCase::testRun, 403},
    {"bareJobChangedWorktreeAction", false, ConfirmationCase::changedAfter, ConfirmationCase::worktreeAction, 403},
    {"bareJobChangedPlainAction", false, ConfirmationCase::changedAfter, ConfirmationCase::plainAction, 403},
    {"commandsNeverConfirmedRun", true, ConfirmationCase::never, ConfirmationCase::plainRun, 403},
    {"commandsNeverConfirmedTest", true, ConfirmationCase::never, ConfirmationCase::testRun, 403},
    {"commandsNeverConfirmedWorktreeAction", true, ConfirmationCase::never, ConfirmationCase::worktreeAction, 403},
    {"commandsNeverConfirmedPlainAction", true, ConfirmationCase::never, ConfirmationCase::plainAction, 403},
    {"commandsConfirmedRun", true, ConfirmationCase::confirmed, ConfirmationCase::plainRun, 201},
    {"commandsConfirmedTest", true, ConfirmationCase::confirmed, ConfirmationCase::testRun, 201},
    {"commandsConfirmedWorktreeAction", true, ConfirmationCase::confirmed, ConfirmationCase::worktreeAction, 201},
    {"commandsConfirmedPlainAction", true, ConfirmationCase::confirmed, ConfirmationCase::plainAction, 201},
    {"commandsChangedRun", true, ConfirmationCase::changedAfter, ConfirmationCase::plainRun, 403},
    {"commandsChangedTest", true, ConfirmationCase::changedAfter, ConfirmationCase::testRun, 403},
    {"commandsChangedWorktreeAction", true, ConfirmationCase::changedAfter, ConfirmationCase::worktreeAction, 403},
    {"commandsChangedPlainAction", true, ConfirmationCase::changedAfter, ConfirmationCase::plainAction, 403},
};

INSTANTIATE_TEST_SUITE_P(Starts, JobConfirmationGate, ::testing::ValuesIn(kConfirmationCases), caseName);

// What only the user turns on is refused with a sentence that says where; off and lower pass.
struct UserSwitchCase {
    const char *name;
    const char *method;
    const char *target;
    const char *body;
    int status;
    // Null for the rows that pass; for those the test checks the status and nothing else.
    const char *error;
};

class JobUserSwitches : public ::testing::TestWithParam<UserSwitchCase> {};

// The starting state is set straight through the port, because the API would refuse it: job 12
// becomes manual and job 11 has its schedule on. A refusal must then leave the number of jobs and
// job 11's schedule as they were.
TEST_P(JobUserSwitches, RefuseWhatOnlyTheUserTurnsOn)
{
    JobRouteFixture fixture;
    Job manual = fixture.stored(12);
    manual.schedule = JobSchedule::fromJson(QJsonObject{{QStringLiteral("kind"), QStringLiteral("manual")}});
    fixture.port.updateJob(manual);
    // Already on, and the request still asks for on: it is refused all the same, so the route goes
    // by what the body asks for and not by whether it would change something.
    Job on = fixture.stored(11);
    on.isScheduleOn = true;
    fixture.port.updateJob(on);
    const UserSwitchCase &c = GetParam();
    const qsizetype jobsBefore = fixture.port.allJobs().size();
    const RawResponse response = fixture.send(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status) << response.body.toStdString();
    if (c.error) {
        EXPECT_EQ(JobRouteFixture::errorOf(response), QString::fromUtf8(c.error));
        EXPECT_EQ(fixture.port.allJobs().size(), jobsBefore);
        EXPECT_EQ(fixture.stored(11).isScheduleOn, true);
    }
}

// The limit rows mark the border at 20: asking for 20 passes, on a new job and on Triage, and 21
// is refused. 20.0e0 is the same number in another spelling and must not count as higher, and the
// unknown key beside it is ignored. A refused change of the schedule adds what scheduleGate says
// is still needed; a refused create has no such addition.
const UserSwitchCase kUserSwitchCases[] = {
    {"createScheduleOn", "POST", "/jobs",
     R"({"workspace":"Home","folder":"notes","name":"N","prompt":"p","isScheduleOn":true})", 403,
     "Only the user turns the schedule on: Bramblet → Jobs → the job → Turn Schedule On in the job's menu."},
    {"changeScheduleOnNeedsTest", "PATCH", "/jobs/00000000-0000-4000-8000-000000000011", R"({"isScheduleOn":true})",
     403,
     "Only the user turns the schedule on: Bramblet → Jobs → the job → Turn Schedule On in the job's menu. Before "
     "that: Run a test first. The schedule turns on after a test run with no denied tools."},
    {"changeScheduleOnManual", "PATCH", "/jobs/00000000-0000-4000-8000-000000000012", R"({"isScheduleOn":true})", 403,
     "Only the user turns the schedule on: Bramblet → Jobs → the job → Turn Schedule On in the job's menu. Before "
     "that: This job runs only when you start it. Pick a schedule in Edit to run it on its own."},
    {"createRunsAutomatically", "POST", "/jobs",
     R"({"workspace":"Home","folder":"notes","name":"N","prompt":"p","actions":[{"name":"A","runsAutomatically":true}]})",
     403,
     "Only the user turns on Run automatically: Bramblet → Jobs → the job → Edit → the action → Run automatically."},
    {"changeRunsAutomatically", "PUT", "/jobs/Triage", R"({"actions":[{"name":"Fix","runsAutomatically":true}]})", 403,
     "Only the user turns on Run automatically: Bramblet → Jobs → the job → Edit → the action → Run automatically."},
    {"createRaisesLimit", "POST", "/jobs",
     R"({"workspace":"Home","folder":"notes","name":"N","prompt":"p","dailyAutomaticLimit":21})", 403,
     "Only the user raises the daily limit for automatic runs: Bramblet → Jobs → the job → Edit → Automatic runs per "
     "day. The API may lower the limit."},
    {"changeRaisesLimit", "PATCH", "/jobs/Triage", R"({"dailyAutomaticLimit":20.0e0, "x":0})", 200, nullptr},
    {"changeRaisesLimitByOne", "PATCH", "/jobs/Triage", R"({"dailyAutomaticLimit":21})", 403,
     "Only the user raises the daily limit for automatic runs: Bramblet → Jobs → the job → Edit → Automatic runs per "
     "day. The API may lower the limit."},
    {"createAtTheLimit", "POST", "/jobs",
     R"({"workspace":"Home","folder":"notes","name":"N","prompt":"p","dailyAutomaticLimit":20,"isScheduleOn":false})",
     201, nullptr},
    {"changeLowersLimit", "PATCH", "/jobs/Triage", R"({"dailyAutomaticLimit":3})", 200, nullptr},
    {"changeTurnsAutomaticOff", "PATCH", "/jobs/Triage", R"({"actions":[{"name":"Fix","runsAutomatically":false}]})",
     200, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Switches, JobUserSwitches, ::testing::ValuesIn(kUserSwitchCases), caseName);

// An unrelated change must not touch a schedule that is on, while a change to a manual schedule
// turns it off, since there is nothing left to run on its own. Both requests go to the same job,
// so the first check also proves the state the second one starts from.
TEST(JobRoutes, TurningTheScheduleOffSticks)
{
    JobRouteFixture fixture;
    Job daily = fixture.stored(11);
    daily.isScheduleOn = true;
    fixture.port.updateJob(daily);
    ASSERT_EQ(fixture.send("PATCH", "/jobs/00000000-0000-4000-8000-000000000011", R"({"prompt":"Again"})").status, 200);
    EXPECT_TRUE(fixture.stored(11).isScheduleOn);
    ASSERT_EQ(
        fixture.send("PATCH", "/jobs/00000000-0000-4000-8000-000000000011", R"({"schedule":{"kind":"manual"}})").status,
        200);
    EXPECT_FALSE(fixture.stored(11).isScheduleOn);
}

// Creating and changing: which workspace and folder a new job gets, and where its schedule stands.
// "Empty" is a third workspace without folders; Daily (11) has its schedule on.
struct CreateChangeCase {
    const char *name;
    const char *method;
    const char *target;
    const char *body;
    int status;
    const char *error;       // the exact refusal, or null
    // The expected values of a saved job are needed in each row that succeeds. The rows that
    // expect a refusal leave them null, as the test returns before it reads them.
    const char *workspaceId; // of the saved job, or null
    const char *folderName;  // of the saved job, or null
    // Must have a value in each row that succeeds: the test calls value(), which throws when there
    // is none.
    std::optional<bool> isScheduleOn;
};

class JobCreateAndChange : public ::testing::TestWithParam<CreateChangeCase> {};

// Sends the body, then checks the answer and the stored job against each other. On a refusal the
// number of jobs and Daily's schedule must be unchanged.
TEST_P(JobCreateAndChange, SavesWhatTheBodySays)
{
    JobRouteFixture fixture;
    Workspace empty;
    empty.id = fixedJobUuid(6);
    empty.name = QStringLiteral("Empty");
    // Appended to the harness's own list, which the port points at, so the routes see the third
    // workspace without further setup.
    fixture.harness.state.workspaceList.append(empty);
    Job daily = fixture.stored(11);
    daily.isScheduleOn = true;
    fixture.port.updateJob(daily);
    const qsizetype jobsBefore = fixture.port.allJobs().size();
    // One second early, so a stamp that was cut to whole seconds still counts as no older than the
    // request.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    const CreateChangeCase &c = GetParam();
    const RawResponse response = fixture.send(c.method, c.target, c.body);
    ASSERT_EQ(response.status, c.status) << response.body.toStdString();
    if (c.error) {
        EXPECT_EQ(JobRouteFixture::errorOf(response), QString::fromUtf8(c.error));
        EXPECT_EQ(fixture.port.allJobs().size(), jobsBefore);
        EXPECT_TRUE(fixture.stored(11).isScheduleOn);
        return;
    }
    const QJsonObject record = JobRouteFixture::objectOf(response);
    // Finds the stored job by the id in the answer, which works for a new job and a changed one
    // alike. The id is dereferenced unchecked, so an answer without a valid id would break here.
    const std::optional<Job> saved =
        fixture.port.jobWithId(*json::parseUuid(record.value(QStringLiteral("id")).toString()));
    ASSERT_TRUE(saved);
    // Like the lists, the answer to a create or a change leaves the memory out.
    EXPECT_FALSE(record.contains(QStringLiteral("memory")));
    EXPECT_EQ(record.value(QStringLiteral("workspaceId")), QString::fromUtf8(c.workspaceId));
    EXPECT_EQ(record.value(QStringLiteral("folder")).toObject().value(QStringLiteral("name")),
              QString::fromUtf8(c.folderName));
    EXPECT_EQ(saved->isScheduleOn, c.isScheduleOn.value());
    EXPECT_GE(saved->updatedAt, before);
}

// A folder given as null takes the workspace's first folder, whereas a missing folder key is
// refused. A workspace of the wrong type is passed over in favour of workspaceId, and folderId
// accepts a name in any case. The blank name together with the schedule turned on answers 403, so
// the user's switches are checked before the definition. An isScheduleOn that is no boolean is
// ignored, and naming a workspace in a change is refused even when it is the job's own.
const CreateChangeCase kCreateChangeCases[] = {
    {"createWithNullFolderTakesTheFirst", "POST", "/jobs",
     R"({"workspace":"Work","folder":null,"name":"N","prompt":"p"})", 201, nullptr,
     "00000000-0000-4000-8000-000000000001", "app", false},
    {"createWithAWorkspaceNumberUsesTheId", "POST", "/jobs",
     R"({"workspace":7,"workspaceId":"00000000-0000-4000-8000-000000000004","folderId":"NOTES","name":"N","prompt":"p"})",
     201, nullptr, "00000000-0000-4000-8000-000000000004", "notes", false},
    {"createWithTheScheduleOff", "POST", "/jobs",
     R"({"workspace":"Home","folder":"notes","name":"N","prompt":"p","isScheduleOn":false})", 201, nullptr,
     "00000000-0000-4000-8000-000000000004", "notes", false},
    {"createWithoutFoldersListsNone", "POST", "/jobs", R"({"workspace":"Empty","name":"N","prompt":"p"})", 400,
     "folder is required: the id, name or path of one of the workspace's folders ()", nullptr, nullptr, std::nullopt},
    {"createInAWorkspaceWithoutFolders", "POST", "/jobs",
     R"({"workspace":"Empty","folder":"x","name":"N","prompt":"p"})", 400,
     "Workspace \"Empty\" has no folders. Add a folder first.", nullptr, nullptr, std::nullopt},
    {"createRefusesTheUserSwitchBeforeTheDefinition", "POST", "/jobs",
     R"({"workspace":"Home","folder":"notes","name":" ","isScheduleOn":true})", 403,
     "Only the user turns the schedule on: Bramblet → Jobs → the job → Turn Schedule On in the job's menu.", nullptr,
     nullptr, std::nullopt},
    {"changeTurnsTheScheduleOff", "PATCH", "/jobs/00000000-0000-4000-8000-000000000011", R"({"isScheduleOn":false})",
     200, nullptr, "00000000-0000-4000-8000-000000000001", "lib", false},
    {"changeKeepsTheScheduleOn", "PUT", "/jobs/00000000-0000-4000-8000-000000000011", R"({"folder":"APP"})", 200,
     nullptr, "00000000-0000-4000-8000-000000000001", "app", true},
    {"changeToManualTurnsItOff", "PATCH", "/jobs/00000000-0000-4000-8000-000000000011",
     R"({"schedule":{"kind":"manual"},"isScheduleOn":"yes"})", 200, nullptr, "00000000-0000-4000-8000-000000000001",
     "lib", false},
    {"changeNamingItsOwnWorkspace", "PATCH", "/jobs/00000000-0000-4000-8000-000000000011", R"({"workspace":"Work"})",
     400, "A job can't move to another workspace. Create a new job there instead.", nullptr, nullptr, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Bodies, JobCreateAndChange, ::testing::ValuesIn(kCreateChangeCases), caseName);

// Definitions in requests: each wrong value answers 400 with its sentence and saves nothing.
struct DefinitionCase {
    const char *name;
    const char *body;
    // Null when just the status is compared and the wording is left open.
    const char *error;
};

class JobDefinitions : public ::testing::TestWithParam<DefinitionCase> {};

// The job is compared as a whole before and after. Several bodies hold a valid change next to the
// wrong value, so a route that stored key by key as it read would be caught here.
TEST_P(JobDefinitions, RefuseWrongValuesAndSaveNothing)
{
    JobRouteFixture fixture;
    const Job before = fixture.stored(10);
    const RawResponse response = fixture.send("PATCH", "/jobs/Triage", GetParam().body);
    EXPECT_EQ(response.status, 400) << response.body.toStdString();
    if (GetParam().error) {
        EXPECT_EQ(JobRouteFixture::errorOf(response), QString::fromUtf8(GetParam().error));
    }
    EXPECT_EQ(fixture.stored(10), before);
}

// commandFailureLast renames the job validly and then fails on the last key, and
// secondActionSpoilsFirst does the same with two actions: nothing of either may be saved. The huge
// numbers, 1e20 and 1e300, don't fit an integer and must still be answered as out of range.
// Commands are counted from 1 in the texts. Values are matched with their case, so Always, URL and
// Run are refused.
const DefinitionCase kDefinitionCases[] = {
    {"blankName", R"({"name":"  "})", "name is required"},
    {"blankPrompt", R"({"prompt":" \n"})", "prompt is required"},
    {"unknownAgent", R"({"agent":"nobody"})", nullptr},
    {"scheduleText", R"({"schedule":"daily"})",
     "schedule is not valid: it must be an object. Use {\"kind\": \"manual\"}, {\"kind\": \"everyHours\", \"hours\": "
     "6, \"minute\": 0}, {\"kind\": \"daily\", \"times\": [\"09:00\"]} or {\"kind\": \"weekly\", \"weekdays\": [2, "
     "4], \"time\": \"09:00\"} (weekdays 1 = Sunday to 7 = Saturday)."},
    {"scheduleWithoutKind", R"({"schedule":{}})",
     "schedule is not valid: kind is missing. Use {\"kind\": \"manual\"}, {\"kind\": \"everyHours\", \"hours\": 6, "
     "\"minute\": 0}, {\"kind\": \"daily\", \"times\": [\"09:00\"]} or {\"kind\": \"weekly\", \"weekdays\": [2, 4], "
     "\"time\": \"09:00\"} (weekdays 1 = Sunday to 7 = Saturday)."},
    {"badMinute", R"({"schedule":{"kind":"everyHours","hours":6,"minute":60}})",
     "schedule is not valid: minute must be 0 to 59. Use {\"kind\": \"manual\"}, {\"kind\": \"everyHours\", "
     "\"hours\": 6, \"minute\": 0}, {\"kind\": \"daily\", \"times\": [\"09:00\"]} or {\"kind\": \"weekly\", "
     "\"weekdays\": [2, 4], \"time\": \"09:00\"} (weekdays 1 = Sunday to 7 = Saturday)."},
    {"settingsNotObject", R"({"settings":[]})", "settings must be an object"},
    {"settingOfCodex", R"({"settings":{"reasoningEffort":"low"}})", nullptr},
    {"permissionModeUnknown", R"({"settings":{"permissionMode":"yolo"}})", nullptr},
    {"modelNotText", R"({"settings":{"model":5}})", "model must be a string"},
    {"rulesNotArray", R"({"settings":{"allowedTools":"Bash"}})", "allowedTools must be an array of rules"},
    {"dataSchemaNumber", R"({"dataSchema":5})", "dataSchema must be a JSON schema object, its text, or null"},
    {"dataSchemaNotAnObject", R"({"dataSchema":"[1]"})",
     "The result data schema is not valid JSON: the schema must be a JSON object"},
    {"dailyLimitNull", R"({"dailyAutomaticLimit":null})", "dailyAutomaticLimit must be 1 to 200"},
    {"dailyLimitZero", R"({"dailyAutomaticLimit":0})", "dailyAutomaticLimit must be 1 to 200"},
    {"timeoutZero", R"({"timeoutMinutes":0})", "timeoutMinutes must be 1 to 240"},
    {"timeoutTooLong", R"({"timeoutMinutes":241})", "timeoutMinutes must be 1 to 240"},
    {"timeoutHuge", R"({"timeoutMinutes":1e20})", "timeoutMinutes must be 1 to 240"},
    {"commandTimeoutHuge", R"({"commands":[{"command":"a","timeoutMinutes":1e300}]})",
     "Command 1: timeoutMinutes must be 1 to 240"},
    {"budgetText", R"({"maxBudgetUSD":"5"})", "maxBudgetUSD must be a number or null"},
    {"notifyCapital", R"({"notify":"Always"})", "notify must be one of: attentionOrFailure, always, never"},
    {"extraArgumentsNull", R"({"extraArguments":null})", "extraArguments must be an array of strings"},
    {"fieldsNull", R"({"fields":null})", "fields must be an array of {\"name\", \"kind\", \"pattern\"} objects"},
    {"fieldKindCapital", R"({"fields":[{"name":"id","kind":"URL"}]})",
     "The field id needs a kind: number, identifier, url, text"},
    {"memoryKeyWithoutKey", R"({"memoryKeys":[{"kind":"text"}]})", "Every memory key needs a key"},
    {"mcpServersText", R"({"mcpServers":"a"})",
     "mcpServers must be null or an array of server names from ~/.claude.json"},
    {"commandsNotArray", R"({"commands":{}})",
     "commands must be an array of {\"label\", \"command\", \"workingDirectory\", \"timeoutMinutes\"} objects"},
    {"secondCommandMissing", R"({"commands":[{"command":"a"},{"label":"b"}]})",
     "Command 2 needs a command: the shell line to run"},
    {"commandTimeout", R"({"commands":[{"command":"a","timeoutMinutes":241}]})",
     "Command 1: timeoutMinutes must be 1 to 240"},
    {"commandLabelNull", R"({"commands":[{"command":"a","label":null}]})", "Command 1: label must be a string"},
    {"agentStartNull", R"({"agentStart":null})", "agentStart must be one of: always, whenOutput, manually, never"},
    {"commandFailureLast", R"({"name":"Renamed","commandFailure":"retry"})",
     "commandFailure must be one of: stop, passToAgent"},
    {"actionsNull", R"({"actions":null})",
     "actions must be an array of {\"name\", \"description\", \"prompt\", \"folder\", \"settings\"} objects"},
    {"actionIdUnknown", R"({"actions":[{"id":"x"}]})",
     "The job has no action with id x. Leave id out to add an action."},
    {"actionKindCapital", R"({"actions":[{"name":"Fix","kind":"Run"}]})", "Action Fix: kind must be run or call"},
    {"actionFolderNumber", R"({"actions":[{"name":"Fix","folder":3}]})",
     "An action's folder must be the id, name or path of a folder, or null for the job's folder"},
    {"actionTestFirst", R"({"actions":[{"name":"Triage2","testFirst":"yes"}]})",
     "Action Triage2: testFirst must be true or false"},
    {"actionBranchWithoutName", R"({"actions":[{"name":"Fix","worktreeBase":"branch:"}]})",
     "Action Fix: worktreeBase must be default, current or branch:<name>"},
    {"callProgramBare", R"({"actions":[{"name":"Close","kind":"call","call":{"form":"command","program":"git"}}]})",
     "Action Close: program must be a full path, such as /opt/homebrew/bin/sentry-cli. The API doesn't look names up."},
    {"callWithoutForm", R"({"actions":[{"name":"Close","kind":"call","call":{"program":"/bin/true"}}]})",
     "Action Close: call must be {\"form\": \"command\", \"program\", \"arguments\", \"textInput\"}, {\"form\": "
     "\"mcp\", \"server\", \"tool\", \"arguments\"} or null"},
    {"mcpCallArgumentsArray",
     R"({"actions":[{"name":"Close","kind":"call","call":{"form":"mcp","server":"s","tool":"t","arguments":[1,2]}}]})",
     "Action Close: arguments must be an object"},
    {"secondActionSpoilsFirst", R"({"actions":[{"name":"Fix","prompt":"new"},{"name":"X","usesWorktree":1}]})",
     "Action X: usesWorktree must be true or false"},
};

INSTANTIATE_TEST_SUITE_P(Bodies, JobDefinitions, ::testing::ValuesIn(kDefinitionCases), caseName);

// The MCP servers a job names are looked up in the user's ~/.claude.json, read for every request.
struct McpServersCase {
    const char *name;
    const char *claudeJson; // null: no file
    const char *body;
    int status;
    const char *error;
    // Three results are told apart: no list at all, an empty list, and a list of names. The first
    // two aren't the same setting, as the test checks has_value before it compares names.
    std::optional<QStringList> names; // the saved list; none when absent
};

class JobMcpServers : public ::testing::TestWithParam<McpServersCase> {};

// The file is written after the fixture and its routes are set up, just before the request, which
// works because the routes read it when the request comes in.
TEST_P(JobMcpServers, ResolveFromTheUsersFile)
{
    JobRouteFixture fixture;
    const McpServersCase &c = GetParam();
    if (c.claudeJson) {
        fixture.temp.write(QStringLiteral("claude.json"), QByteArray(c.claudeJson));
    }
    const Job before = fixture.stored(10);
    const RawResponse response = fixture.send("PATCH", "/jobs/Triage", c.body);
    ASSERT_EQ(response.status, c.status) << response.body.toStdString();
    if (c.error) {
        EXPECT_EQ(JobRouteFixture::errorOf(response), QString::fromUtf8(c.error));
        EXPECT_EQ(fixture.stored(10), before);
        return;
    }
    const std::optional<QList<JobMCPServer>> saved = fixture.stored(10).mcpServers;
    ASSERT_EQ(saved.has_value(), c.names.has_value());
    if (saved) {
        QStringList names;
        for (const JobMCPServer &server : *saved) {
            names.append(server.name);
        }
        // Compared in order: the saved list follows the request, not the order of the servers in
        // the file.
        EXPECT_EQ(names, *c.names);
    }
}

// One server of each form, a program to start and an address to call, so looking up a name is
// tested for both.
const char kClaudeJson[] =
    R"({"mcpServers":{"docs":{"command":"/bin/true","args":["--x"]},"web":{"type":"http","url":"http://127.0.0.1:9/mcp"}}})";

// A missing file and a broken one are different cases. Without a file an empty list is fine and a
// named server isn't configured; a file that can't be parsed is refused even when the list names
// no server. Names are trimmed and blank ones skipped, so the second list below comes out as web,
// docs.
const McpServersCase kMcpServersCases[] = {
    {"noFileEmptyList", nullptr, R"({"mcpServers":[]})", 200, nullptr, QStringList()},
    {"nullRemovesTheList", kClaudeJson, R"({"mcpServers":null})", 200, nullptr, std::nullopt},
    {"namesTrimmedBlanksSkipped", kClaudeJson, R"({"mcpServers":[" web ","","docs"]})", 200, nullptr,
     QStringList{QStringLiteral("web"), QStringLiteral("docs")}},
    {"nameTheFileLacks", kClaudeJson, R"({"mcpServers":["docs","nope"]})", 400, "nope isn't configured", std::nullopt},
    {"noFileNamedServer", nullptr, R"({"mcpServers":["docs"]})", 400, "docs isn't configured", std::nullopt},
    {"unreadableFileEvenForNone", "{\"mcpServers\":", R"({"mcpServers":[]})", 400,
     "Bramblet couldn't read the MCP servers in ~/.claude.json", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Files, JobMcpServers, ::testing::ValuesIn(kMcpServersCases), caseName);

// Creates one job whose body bends many rules at once and checks what each value was turned into,
// then changes that job twice. The checks after the create describe what the API accepts and
// tidies up rather than refuses.
TEST(JobRoutes, DefinitionsAreReadKeyByKey)
{
    JobRouteFixture fixture;
    const QString notes = fixture.temp.filePath(QStringLiteral("notes"));
    // The raw string needs the delimiter j, because the rule Bash(git:*) puts a closing
    // parenthesis right before a quote, which would end a plain raw string. The folder is given as
    // a path with a slash at the end and must still match.
    const RawResponse created =
        fixture.send("POST", "/jobs",
                     QString::fromUtf8(R"j({"workspace":"home","folder":"%1/","name":"  Notes  ","prompt":"Sum up",
            "agent":"CLAUDE","timeoutMinutes":"30","notify":3,"extraArguments":[" --x ",""],
            "linkHosts":[" Example.COM "],"dataSchema":{"type":"object","additionalProperties":false},
            "settings":{"allowedTools":["Read"," Read ","",  "Bash(git:*)"],"permissionMode":" acceptEdits "},
            "commands":[{"command":"make","workingDirectory":"  "}],
            "actions":[{"name":"Tidy","prompt":"Tidy up","usesWorktree":true,"networkHosts":[" API.example.com "]}]})j")
                         .arg(notes)
                         .toUtf8());
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const QJsonObject record = JobRouteFixture::objectOf(created);
    EXPECT_EQ(record.value(QStringLiteral("name")), QStringLiteral("Notes"));
    EXPECT_EQ(record.value(QStringLiteral("agent")), QStringLiteral("claude"));
    // Sent as the text "30" and read as a number. The wrong type for notify in the same body is
    // passed over without an error, unlike a text that isn't one of its values.
    EXPECT_EQ(record.value(QStringLiteral("timeoutMinutes")).toInt(), 30);
    EXPECT_EQ(record.value(QStringLiteral("extraArguments")).toArray(), QJsonArray{"--x"});
    EXPECT_EQ(record.value(QStringLiteral("linkHosts")).toArray(), QJsonArray{"example.com"});
    // Sent as an object, kept as compact text with sorted keys, which is why the two keys come
    // back in the other order.
    EXPECT_EQ(record.value(QStringLiteral("dataSchema")),
              QStringLiteral(R"({"additionalProperties":false,"type":"object"})"));
    // Trimming comes before the check for duplicates: "Read" and " Read " become one rule, and the
    // empty one is dropped.
    EXPECT_EQ(record.value(QStringLiteral("settings")).toObject(),
              (QJsonObject{{"allowedTools", QJsonArray{"Read", "Bash(git:*)"}}, {"permissionMode", "acceptEdits"}}));
    // A folder made of blanks counts as none and comes back as null. The next check shows the time
    // limit of 10 minutes a command gets when the body gives none.
    EXPECT_EQ(
        record.value(QStringLiteral("commands")).toArray()[0].toObject().value(QStringLiteral("workingDirectory")),
        QJsonValue(QJsonValue::Null));
    EXPECT_EQ(record.value(QStringLiteral("commands")).toArray()[0].toObject().value(QStringLiteral("timeoutMinutes")),
              10);
    const QJsonObject tidy = record.value(QStringLiteral("actions")).toArray()[0].toObject();
    // The body asks for a worktree without saying where it starts from, which gives current. After
    // the change below turns the worktree off, the same field reads default.
    EXPECT_EQ(tidy.value(QStringLiteral("worktreeBase")), QStringLiteral("current"));
    EXPECT_EQ(tidy.value(QStringLiteral("networkHosts")).toArray(), QJsonArray{"api.example.com"});
    EXPECT_EQ(record.value(QStringLiteral("isScheduleOn")), false);
    EXPECT_EQ(record.value(QStringLiteral("confirmedOnThisMac")), false);
    EXPECT_EQ(record.value(QStringLiteral("folder")).toObject().value(QStringLiteral("name")), QStringLiteral("notes"));

    // An action named again keeps its id; another harness clears the launch settings first.
    const RawResponse changed = fixture.send(
        "PATCH", "/jobs/Notes",
        R"({"agent":"codex","settings":{"sandboxMode":"read-only"},"actions":[{"name":"Tidy","usesWorktree":false,"networkHosts":[]}]})");
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    const QJsonObject after = JobRouteFixture::objectOf(changed);
    EXPECT_EQ(after.value(QStringLiteral("settings")).toObject(), (QJsonObject{{"sandboxMode", "read-only"}}));
    // The id has to survive, because runs refer to an action by its id; a new one would cut the
    // action off from its earlier runs.
    EXPECT_EQ(after.value(QStringLiteral("actions")).toArray()[0].toObject().value(QStringLiteral("id")),
              tidy.value(QStringLiteral("id")));
    EXPECT_EQ(after.value(QStringLiteral("actions")).toArray()[0].toObject().value(QStringLiteral("worktreeBase")),
              QStringLiteral("default"));
    // Sent after the job has moved to codex, so effort is checked against that agent's settings
    // and not against the ones the job was created with.
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("PATCH", "/jobs/Notes", R"({"settings":{"effort":"low"}})")),
              QStringLiteral("Codex jobs take these settings: model, reasoningEffort, sandboxMode. Not: effort"));
}

// What a start body turns into: the trigger, the input the run carries, or the refusal.
struct StartBodyCase {
    const char *name;
    // Byte arrays and not string literals, because some rows build bodies of 32 KB when the table
    // is set up.
    QByteArray body;
    int status;
    const char *error;            // on a refusal
    const char *trigger;          // on a start
    std::optional<QString> input; // on a start: the run's input
};

// Lets QJsonDocument do the escaping, so the long inputs are valid JSON whatever they contain.
QByteArray inputBody(const QString &input)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("input"), input}}).toJson(QJsonDocument::Compact);
}

class JobStartBodies : public ::testing::TestWithParam<StartBodyCase> {};

// Uses Daily, which has no commands and no runs, and confirms it first; without that each row
// would answer 403 before the body mattered. A refused body must leave neither a run nor a log
// entry, and an accepted one must leave exactly one entry that names the run.
TEST_P(JobStartBodies, ReadTheInputAndTheTrigger)
{
    JobRouteFixture fixture;
    fixture.port.confirm(fixture.stored(11));
    const StartBodyCase &c = GetParam();
    const RawResponse response = fixture.send("POST", "/jobs/00000000-0000-4000-8000-000000000011/runs", c.body);
    ASSERT_EQ(response.status, c.status) << response.body.toStdString();
    if (c.status != 201) {
        EXPECT_EQ(JobRouteFixture::errorOf(response), QString::fromUtf8(c.error));
        EXPECT_TRUE(fixture.port.runsForJob(fixedJobUuid(11)).isEmpty());
        EXPECT_TRUE(fixture.port.log.isEmpty());
        return;
    }
    const QJsonObject answer = JobRouteFixture::objectOf(response);
    EXPECT_EQ(answer.value(QStringLiteral("trigger")), QString::fromUtf8(c.trigger));
    EXPECT_EQ(answer.value(QStringLiteral("hasInput")), c.input.has_value());
    const JobRun run = fixture.port.runsForJob(fixedJobUuid(11)).first();
    EXPECT_EQ(run.input, c.input);
    EXPECT_EQ(run.isInputFromAPI(), c.input.has_value());
    ASSERT_EQ(fixture.port.log.size(), 1);
    // The trigger is wrapped in a QByteArray so the text is compared and not the address of the
    // literal.
    EXPECT_EQ(fixture.port.log.last().detail, QString::fromUtf8(QByteArray(c.trigger) == "test" ? "Test Run" : "API"));
    EXPECT_EQ(fixture.port.log.last().runId, run.id);
}

// Has to stay above kStartBodyCases, which copies it while it is being set up: variables of one
// source file are initialised from top to bottom.
const QString kWide16k(16384, QChar(0x00e9)); // 32768 bytes of UTF-8 in 16384 characters

// The limit is 32768 bytes of UTF-8, not characters: 16384 two-byte letters just fit, and one more
// letter makes 32769. It is measured before trimming, so 32767 letters with two blanks are refused
// although 32767 would remain. A body that isn't a JSON object starts a plain run, and test counts
// when it is the boolean true, not a text or a number.
const StartBodyCase kStartBodyCases[] = {
    {"noBody", {}, 201, nullptr, "api", std::nullopt},
    {"arrayBody", "[1,2]", 201, nullptr, "api", std::nullopt},
    {"notJson", "{\"input\":", 201, nullptr, "api", std::nullopt},
    {"inputNull", R"({"input":null})", 201, nullptr, "api", std::nullopt},
    {"inputOnlyBlanks", R"({"input":" \n\t\r "})", 201, nullptr, "api", std::nullopt},
    {"inputTrimmed", R"({"input":"  Look at #12\n"})", 201, nullptr, "api", QStringLiteral("Look at #12")},
    {"inputNumber", R"({"input":42})", 400, "input must be a string", nullptr, std::nullopt},
    {"inputArray", R"({"input":["a"]})", 400, "input must be a string", nullptr, std::nullopt},
    {"testRun", R"({"test":true})", 201, nullptr, "test", std::nullopt},
    {"testAsText", R"({"test":"true"})", 201, nullptr, "api", std::nullopt},
    {"testAsNumber", R"({"test":1})", 201, nullptr, "api", std::nullopt},
    {"inputOfExactlyTheLimitInBytes", inputBody(kWide16k), 201, nullptr, "api", kWide16k},
    {"inputOneByteOverInWideCharacters", inputBody(kWide16k + QLatin1Char('a')), 400, "input is longer than 32 KB",
     nullptr, std::nullopt},
    {"inputOverOnlyByItsBlanks", inputBody(QString(32767, QLatin1Char('x')) + QStringLiteral("  ")), 400,
     "input is longer than 32 KB", nullptr, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Bodies, JobStartBodies, ::testing::ValuesIn(kStartBodyCases), caseName);

// Two cases a normal run doesn't reach: a start the runner turns down although the job is
// confirmed, and a stop for a run whose job has been deleted in the meantime.
TEST(JobRoutes, StartsAndStopsThatTheRunnerOrTheJobRefuse)
{
    JobRouteFixture fixture;
    fixture.port.confirm(fixture.stored(11));
    // The runner finds no folder: the start is refused and nothing is logged.
    fixture.port.folderGone = true;
    const RawResponse refused = fixture.send("POST", "/jobs/00000000-0000-4000-8000-000000000011/runs");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(JobRouteFixture::errorOf(refused),
              QStringLiteral("The job's folder is no longer in the workspace. Set another folder."));
    EXPECT_TRUE(fixture.port.log.isEmpty());
    fixture.port.folderGone = false;

    // A run outlives its job: it still stops, and the log names no job.
    ASSERT_EQ(fixture.send("POST", "/jobs/00000000-0000-4000-8000-000000000011/runs").status, 201);
    const QUuid runId = fixture.port.runsForJob(fixedJobUuid(11)).first().id;
    // Deleted through the port and not the API, because the API would stop the run along with the
    // job, and the run has to be still active here.
    fixture.port.deleteJob(fixture.stored(11));
    const RawResponse stopped = fixture.send("POST", ("/jobs/runs/" + json::uuidText(runId) + "/stop").toUtf8());
    EXPECT_EQ(stopped.status, 200) << stopped.body.toStdString();
    // One entry for the start and one for the stop; the refused start before them added none.
    ASSERT_EQ(fixture.port.log.size(), 2);
    EXPECT_EQ(fixture.port.log.last().event, JobLogEvent::stopped);
    EXPECT_EQ(fixture.port.log.last().runId, runId);
    EXPECT_FALSE(fixture.port.log.last().jobId.has_value());
    EXPECT_FALSE(fixture.port.log.last().job.has_value());
    EXPECT_EQ(fixture.port.stops.last(), std::pair(runId, JobRunState::stopped));
}

// One job from its start to its deletion. The steps build on each other: the queued run blocks a
// second start, its stop clears the way for the checks on pausing and on the input limit, and a
// new active run is needed to see what deleting does.
TEST(JobRoutes, RunsStartStopAndDeleteThroughThePort)
{
    JobRouteFixture fixture;
    fixture.port.confirm(fixture.stored(10));
    // Exactly the limit for an input. The same bytes with one more x are sent further down and
    // refused.
    const QByteArray exact(32768, 'x');
    // The value yes for test isn't the boolean true, so the run is started as an ordinary one.
    const RawResponse started =
        fixture.send("POST", "/jobs/Triage/runs", QByteArray(R"({"test":"yes","input":")") + exact + "\"}");
    ASSERT_EQ(started.status, 201) << started.body.toStdString();
    const QJsonObject answer = JobRouteFixture::objectOf(started);
    EXPECT_EQ(answer.value(QStringLiteral("trigger")), QStringLiteral("api"));
    EXPECT_EQ(answer.value(QStringLiteral("hasInput")), true);
    EXPECT_EQ(answer.value(QStringLiteral("state")), QStringLiteral("queued"));
    const QString runId = answer.value(QStringLiteral("runId")).toString();
    EXPECT_EQ(fixture.port.log.last().event, JobLogEvent::apiStart);
    EXPECT_EQ(fixture.port.log.last().detail, QStringLiteral("API"));

    // One run at a time; the refusal names the stop route of the queued run.
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("POST", "/jobs/Triage/runs")),
              QStringLiteral("Triage already has a run that is queued or running. Wait for the run to finish, or stop "
                             "the run with POST /jobs/runs/") +
                  runId + QStringLiteral("/stop."));
    // The id is sent in small letters although the answer wrote it in capitals; ids are matched
    // whatever their case.
    const RawResponse detail = fixture.send("GET", ("/jobs/runs/" + runId.toLower()).toUtf8());
    EXPECT_EQ(JobRouteFixture::objectOf(detail).value(QStringLiteral("activity")).toArray(), QJsonArray());
    EXPECT_FALSE(JobRouteFixture::objectOf(detail).contains(QStringLiteral("runningCommand")));

    const RawResponse stopped = fixture.send("POST", ("/jobs/runs/" + runId.toLower() + "/stop").toUtf8());
    // The stop answer repeats the id as it stood in the request, in small letters here.
    EXPECT_EQ(JobRouteFixture::objectOf(stopped).value(QStringLiteral("runId")), runId.toLower());
    EXPECT_EQ(fixture.port.log.last().event, JobLogEvent::stopped);

    fixture.port.paused = true;
    const QString pausedText = QStringLiteral(
        "Jobs are paused on this computer. Only the user resumes jobs: Bramblet → Jobs → Resume, above the jobs list.");
    // The input is wrong as well, but the pause is reported, so the pause is checked before the
    // input.
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("POST", "/jobs/Triage/runs", "{\"input\":3}")), pausedText);
    // An item's action is refused before its body is read.
    const RawResponse pausedAction =
        fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", "not json");
    EXPECT_EQ(pausedAction.status, 409);
    EXPECT_EQ(JobRouteFixture::errorOf(pausedAction), pausedText);
    EXPECT_EQ(fixture.port.log.last().event, JobLogEvent::stopped) << "a refusal writes nothing to the log";
    fixture.port.paused = false;
    EXPECT_EQ(JobRouteFixture::errorOf(
                  fixture.send("POST", "/jobs/Triage/runs", QByteArray(R"({"input":")") + exact + "x\"}")),
              QStringLiteral("input is longer than 32 KB"));

    // Deleting stops the active runs first, then the job is gone.
    fixture.port.startRun(fixture.stored(10), JobRunTrigger::manual, std::nullopt, false);
    const QUuid active = fixture.port.runs.first().id;
    const RawResponse deleted = fixture.send("DELETE", "/jobs/Triage");
    EXPECT_EQ(JobRouteFixture::objectOf(deleted),
              (QJsonObject{{"deleted", true}, {"id", "00000000-0000-4000-8000-000000000010"}, {"name", "Triage"}}));
    // The last recorded stop must be for this run. The earlier run was stopped before and is no
    // longer active.
    EXPECT_EQ(fixture.port.stops.last(), std::pair(active, JobRunState::stopped));
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("DELETE", "/jobs/Triage")),
              QStringLiteral("Job not found: Triage"));
    // The run outlives its job, without jobName.
    EXPECT_FALSE(JobRouteFixture::objectOf(fixture.send("GET", ("/jobs/runs/" + runId).toUtf8()))
                     .contains(QStringLiteral("jobName")));
    // The item is still in the port's list; the answer is an error because the job it belongs to
    // can't be found.
    EXPECT_EQ(JobRouteFixture::errorOf(fixture.send("GET", "/jobs/items/00000000-0000-4000-8000-000000000040")),
              QStringLiteral("The item's job no longer exists"));
}

// A run's commands as the run detail shows them: each result's status with the heads of its saved
// output files, read from the run's folder up to 32 KiB each, and what the summary counts as failed.
TEST(JobRoutes, ARunShowsItsCommandsWithTheHeadsOfTheirOutput)
{
    JobRouteFixture fixture;
    const auto result = [](const char *label, std::optional<int> exitCode, bool timedOut, bool stopped) {
        JobCommandResult made;
        made.label = QString::fromUtf8(label);
        made.exitCode = exitCode;
        made.timedOut = timedOut;
        // Set in this one case; the other results keep the field's default.
        if (stopped) {
            made.stopped = true;
        }
        return made;
    };
    // Copied from the finished test run, so the job, the times and the finished state come along.
    // The id is changed, because the folder with the output files is named after it.
    JobRun run = fixture.port.runs.first();
    run.id = fixedJobUuid(31);
    run.commandOutcome = JobCommandOutcome::commandsOnly;
    // One result for each way a command can end: exit code 0, no exit code, stopped by hand, and
    // over the time limit.
    run.commandResults =
        QList<JobCommandResult>{result("Fetch", 0, false, false), result("Build", std::nullopt, false, false),
                                result("Lint", 0, false, true), result("Test", 1, true, false)};
    fixture.port.runs.prepend(run);
    // Follows the layout of the jobs folder: the job's id, runs, the run's id, commands. The ids
    // are in capitals elsewhere in the API, but these consist of digits and a fixed pattern, so
    // case plays no part.
    const QString commands = fixture.port.jobsFolderPath +
        QStringLiteral("/00000000-0000-4000-8000-000000000010/runs/"
                       "00000000-0000-4000-8000-000000000031/commands");
    ASSERT_TRUE(QDir().mkpath(commands));
    // The check inside leaves this lambda alone and not the test, yet the test is still marked as
    // failed. The file is closed when the function ends, so the content is complete before the
    // request is sent.
    const auto writeFile = [&commands](const QString &name, const QByteArray &bytes) {
        QFile file(commands + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Exactly 32 KiB, which must come back whole. The error output below is one byte longer and
    // must be cut to the same size and marked as cut. The files are numbered from 1 by position,
    // so the third belongs to Lint; Build and Test have none and show empty output.
    writeFile(QStringLiteral("1.stdout.txt"), QByteArray(32768, 'o'));
    writeFile(QStringLiteral("1.stderr.txt"), QByteArray(32768, 'e') + "!");
    writeFile(QStringLiteral("3.stdout.txt"), "clean\n");

    const QJsonObject detail =
        JobRouteFixture::objectOf(fixture.send("GET", "/jobs/runs/00000000-0000-4000-8000-000000000031"));
    const QJsonArray outputs = detail.value(QStringLiteral("commandOutputs")).toArray();
    // The expected table has four entries and the loop runs over what was received, so a different
    // number has to end the test here.
    ASSERT_EQ(outputs.size(), 4) << QJsonDocument(detail).toJson().toStdString();
    struct Shown {
        const char *label;
        QJsonValue exitCode;
        const char *result;
        qsizetype stdoutSize;
        bool stdoutIsCut;
        qsizetype stderrSize;
        bool stderrIsCut;
    };
    // How a command ended comes before its exit code: Lint left with 0 but reads Stopped, and Test
    // left with 1 but reads as over the time limit. Without either mark and without an exit code
    // the command was killed.
    const Shown shown[] = {
        {"Fetch", 0, "Exit 0", 32768, false, 32768, true},
        {"Build", QJsonValue::Null, "Killed", 0, false, 0, false},
        {"Lint", 0, "Stopped", 6, false, 0, false},
        {"Test", 1, "Stopped after the time limit", 0, false, 0, false},
    };
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        const Shown &expected = shown[i];
        SCOPED_TRACE(expected.label);
        const QJsonObject output = outputs[i].toObject();
        EXPECT_EQ(output.value(QStringLiteral("label")), QString::fromUtf8(expected.label));
        EXPECT_EQ(output.value(QStringLiteral("exitCode")), expected.exitCode);
        EXPECT_EQ(output.value(QStringLiteral("result")), QString::fromUtf8(expected.result));
        // Counted in characters, which equals the bytes in the file because the content is plain
        // ASCII.
        EXPECT_EQ(output.value(QStringLiteral("stdout")).toString().size(), expected.stdoutSize);
        EXPECT_EQ(output.value(QStringLiteral("stdoutIsCut")), expected.stdoutIsCut);
        EXPECT_EQ(output.value(QStringLiteral("stderr")).toString().size(), expected.stderrSize);
        EXPECT_EQ(output.value(QStringLiteral("stderrIsCut")), expected.stderrIsCut);
        // The paths are given for each command, even where no such file was written.
        EXPECT_EQ(output.value(QStringLiteral("stdoutFile")),
                  commands + u'/' + QString::number(i + 1) + QStringLiteral(".stdout.txt"));
        EXPECT_EQ(output.value(QStringLiteral("stderrFile")),
                  commands + u'/' + QString::number(i + 1) + QStringLiteral(".stderr.txt"));
    }
    EXPECT_FALSE(detail.contains(QStringLiteral("activity"))) << "a finished run has no live lines";
    EXPECT_FALSE(detail.contains(QStringLiteral("runningCommand")));

    // The summary counts the killed and the timed-out command; a stopped one that exited 0 is fine.
    const QJsonArray runs =
        JobRouteFixture::objectOf(fixture.send("GET", "/jobs/Triage/runs")).value(QStringLiteral("runs")).toArray();
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("commands")), 4);
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("commandsFailed")), 2);

    // An empty list of results shows no commands at all.
    fixture.port.runs.first().commandResults = QList<JobCommandResult>{};
    const QJsonObject none =
        JobRouteFixture::objectOf(fixture.send("GET", "/jobs/runs/00000000-0000-4000-8000-000000000031"));
    EXPECT_FALSE(none.contains(QStringLiteral("commandOutputs")));
    const QJsonObject noneSummary = JobRouteFixture::objectOf(fixture.send("GET", "/jobs/Triage/runs"))
                                        .value(QStringLiteral("runs"))
                                        .toArray()[0]
                                        .toObject();
    EXPECT_FALSE(noneSummary.contains(QStringLiteral("commands")));
    EXPECT_FALSE(noneSummary.contains(QStringLiteral("commandsFailed")));

    // While the run works: its live lines and the command running now.
    fixture.port.runs.first().state = JobRunState::running;
    fixture.port.runs.first().finishedAt.reset();
    fixture.port.activityLines.insert(run.id, {QStringLiteral("Read README.md")});
    // The position counts from 0, so 1 of 3 is shown as "Running 2 of 3".
    fixture.port.progress.insert(run.id, JobCommandProgress{1, 3, QStringLiteral("Build")});
    const QJsonObject working =
        JobRouteFixture::objectOf(fixture.send("GET", "/jobs/runs/00000000-0000-4000-8000-000000000031"));
    EXPECT_EQ(working.value(QStringLiteral("activity")).toArray(), QJsonArray{QStringLiteral("Read README.md")});
    EXPECT_EQ(working.value(QStringLiteral("runningCommand")), QStringLiteral("Running 2 of 3: Build"));
}

// Follows one item through done, done again and dismissed, then checks how a failure from the port
// is passed on.
TEST(JobRoutes, ItemsAreDismissedAndMarkedDoneOnce)
{
    JobRouteFixture fixture;
    const RawResponse done = fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/done",
                                          R"({"note":"Fixed in a3f9c21\nand released"})");
    EXPECT_EQ(JobRouteFixture::objectOf(done),
              (QJsonObject{{"done", true}, {"id", "00000000-0000-4000-8000-000000000040"}, {"status", "done"}}));
    // The note becomes a single line: the line break turns into a blank, since the row that shows
    // it has room for one line.
    EXPECT_EQ(fixture.port.findItem(fixedJobUuid(40))->doneNote, QStringLiteral("Fixed in a3f9c21 and released"));
    // Done again changes nothing on the item, yet is logged.
    fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/done", R"({"note":"Other"})");
    EXPECT_EQ(fixture.port.findItem(fixedJobUuid(40))->doneNote, QStringLiteral("Fixed in a3f9c21 and released"));
    EXPECT_EQ(fixture.port.log.size(), 2);
    // Marking an item done doesn't lock it: it can still be dismissed, and the decision is then
    // replaced.
    const RawResponse dismissed = fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/dismiss");
    EXPECT_EQ(JobRouteFixture::objectOf(dismissed).value(QStringLiteral("status")), QStringLiteral("dismissed"));
    EXPECT_EQ(fixture.port.findItem(fixedJobUuid(40))->decision->kind, JobItemDecision::Kind::dismissed);

    // The runner's refusals keep their texts and statuses.
    fixture.port.confirm(fixture.stored(10));
    fixture.port.nextActionFailure =
        JobAPIPort::ActionStartFailure{JobAPIPort::ActionStartFailure::Kind::itemClosed,
                                       QStringLiteral("The item is dismissed, so no action runs on it")};
    const RawResponse refused =
        fixture.send("POST", "/jobs/items/00000000-0000-4000-8000-000000000040/actions", R"({"action":"Reply"})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(JobRouteFixture::errorOf(refused), QStringLiteral("The item is dismissed, so no action runs on it"));
}

// Writes a small events file where the routes look for the fixture's finished run and reads it
// back through the run detail, once with the tool results asked for in the wrong way and once in
// the right one.
TEST(JobRoutes, ToolResultsAreReadFromTheEventsFile)
{
    JobRouteFixture fixture;
    const QString events = QStringLiteral("jobs/00000000-0000-4000-8000-000000000010/runs/"
                                          "00000000-0000-4000-8000-000000000030/events.jsonl");
    // One character more than the 16384 that are shown, the smallest output that must be marked as
    // cut.
    const QString output16k = QString(16385, QLatin1Char('o'));
    // One JSON object to a line, the way the agent writes its events. The call and its result are
    // separate lines joined by the id t1, and the answer has to put the two together as one entry.
    const QByteArray lines =
        QByteArray(
            R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"/a"}}]}})") +
        "\n" +
        QByteArray(R"j({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":")j") +
        output16k.toUtf8() + "\"}]}}\n";
    fixture.temp.write(events, lines);
    // The value has to be exactly true; in capitals it is ignored, and no results are shown.
    const QJsonObject plain = JobRouteFixture::objectOf(
        fixture.send("GET", "/jobs/runs/00000000-0000-4000-8000-000000000030?toolResults=TRUE"));
    EXPECT_FALSE(plain.contains(QStringLiteral("toolResults")));
    // The denial was stored as JSON text; the detail shows the command taken out of it.
    EXPECT_EQ(plain.value(QStringLiteral("denials")).toArray()[0].toObject().value(QStringLiteral("detail")),
              QStringLiteral("rm -rf /"));
    const QJsonObject detail = JobRouteFixture::objectOf(
        fixture.send("GET", "/jobs/runs/00000000-0000-4000-8000-000000000030?toolResults=true"));
    EXPECT_EQ(detail.value(QStringLiteral("eventsFile")), fixture.temp.filePath(events));
    const QJsonArray tools = detail.value(QStringLiteral("toolResults")).toArray();
    ASSERT_EQ(tools.size(), 1) << QJsonDocument(detail).toJson().toStdString();
    EXPECT_EQ(tools[0].toObject().value(QStringLiteral("tool")), QStringLiteral("Read"));
    EXPECT_EQ(tools[0].toObject().value(QStringLiteral("output")).toString().size(), 16384);
    EXPECT_EQ(tools[0].toObject().value(QStringLiteral("outputIsCut")), true);
}

TEST(JobRoutes, ToolResultsWrittenStraightMatchTheRecordsWrittenWhole)
{
    // The answer writes tool calls without building them as JSON values: it must give the bytes
    // the records would, for every kind of call, at the depth the answer puts them.
    using Call = JobEventParser::ToolCall;
    const QString wide = QString(6000, QChar(0x00e9));    // 12,000 bytes of UTF-8 in 6,000 units
    // Each sign takes three bytes, so a cut at 16384 bytes falls one byte into a sign: 5461 of
    // them fill 16383 bytes.
    const QString cutWide = QString(9000, QChar(0x20ac)); // 27,000 bytes: cut inside a character
    // Chosen to reach the branches of the writer: an empty list, text that needs escaping, inputs
    // that are an object, a nested array, a text, a number or missing, output that is missing or
    // too long, and calls with and without a server or an error.
    const QList<QList<Call>> lists{
        {},
        {Call{QStringLiteral("Read"), std::nullopt, QJsonValue(QJsonObject{{QStringLiteral("file_path"), "/a"}}),
              QStringLiteral("hello \"quoted\" / slash\n"), false}},
        {Call{QStringLiteral("Bash"), std::nullopt, QJsonValue(QJsonArray{1, "two", QJsonObject{{"b", 1}, {"a", 2}}}),
              std::nullopt, true},
         Call{QStringLiteral("search"), QStringLiteral("docs"), QJsonValue(QStringLiteral("plain")), wide, false},
         Call{QStringLiteral("Edit"), std::nullopt, QJsonValue(42), cutWide, true},
         Call{QStringLiteral("Glob"), std::nullopt, std::nullopt, QString(16385, QLatin1Char('o')), false}},
    };
    for (const QList<Call> &calls : lists) {
        QJsonArray records;
        for (const Call &call : calls)
            records.append(jobroutes::toolCallRecord(call.tool, call.server, call.input, call.output, call.isError));
        const std::optional<QByteArray> whole = jsontext::pretty(QJsonObject{{QStringLiteral("toolResults"), records}});
        ASSERT_TRUE(whole);
        // Opens the object the way jsontext::pretty lays it out, two blanks of indent and a blank
        // on each side of the colon. The depth of 1 passed below has to match this indent, or the
        // bytes differ.
        QByteArray straight = "{\n  \"toolResults\" : ";
        ASSERT_TRUE(jobroutes::appendToolCallRecords(straight, calls, 1));
        straight += "\n}";
        EXPECT_EQ(straight, *whole) << calls.size() << " calls";
    }
}

// ---- bramblet-mcp as the client: its job tools over stdio against the same server.

QByteArray jobToolCall(int id, const char *name, const QJsonObject &arguments)
{
    const QJsonObject call{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("arguments"), arguments}}}};
    // The client reads one message per line. The compact form contains no line break of its own,
    // so this one marks the end.
    return QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n';
}

// The text of each answer by request id; refusals start with "ERROR ".
QMap<int, QString> runJobMcp(JobRouteFixture &fixture, const QByteArray &input, int lastId)
{
    const QString tokenFile = fixture.temp.write(QStringLiteral("mcp-token"), kTestToken.toUtf8());
    QByteArray output;
    // The comma matters: without it, waiting for id 2 would already be satisfied by the start of
    // id 22.
    const QByteArray last = "\"id\":" + QByteArray::number(lastId) + ',';
    // The server answers from this same process, so its event loop has to keep turning while the
    // client runs; a plain blocking wait would leave the client's requests unanswered. The last
    // argument says when enough has been received.
    runWithEventLoop(builtProgram(QStringLiteral("bramblet-mcp")), {},
                     {{QStringLiteral("BRAMBLET_API_TOKEN_FILE"), tokenFile},
                      {QStringLiteral("BRAMBLET_API_PORT"), QString::number(fixture.harness.port)}},
                     input, &output, [&last](const QByteArray &out) { return out.contains(last); });
    QMap<int, QString> texts;
    for (const QByteArray &line : output.split('\n')) {
        // The empty piece after the last line break, and anything that isn't a JSON object, parses
        // to an empty object and is skipped for lack of an id.
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        if (!answer.contains(QStringLiteral("id"))) {
            continue;
        }
        QString text;
        const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
        for (const QJsonValue &part : result.value(QStringLiteral("content")).toArray()) {
            text += part.toObject().value(QStringLiteral("text")).toString();
        }
        // A failure can arrive in two forms: a tool result marked as an error, with its text in
        // the content, or a JSON-RPC error with a message. Both end up with the same prefix so the
        // tests need not tell them apart.
        if (result.value(QStringLiteral("isError")).toBool() || answer.contains(QStringLiteral("error"))) {
            text = QStringLiteral("ERROR ") + text +
                answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        }
        texts.insert(answer.value(QStringLiteral("id")).toInt(), text);
    }
    return texts;
}

// Three sessions of the client: create a job and fail to start it, start it once it is confirmed,
// and then call the other tools on the results. The port's lists carry the state from one session
// to the next.
TEST(JobRoutes, McpJobToolsReachEveryRoute)
{
    JobRouteFixture fixture;
    const QJsonObject made{{QStringLiteral("workspace"), QStringLiteral("Home")},
                           {QStringLiteral("folder"), QStringLiteral("notes")},
                           {QStringLiteral("name"), QStringLiteral("Digest")},
                           {QStringLiteral("prompt"), QStringLiteral("Sum up the notes")}};
    const QJsonObject digest{{QStringLiteral("job"), QStringLiteral("Digest")}};
    QJsonObject test = digest;
    test.insert(QStringLiteral("test"), true);
    // Both calls go out in one input, and the second relies on the first: the job has to exist by
    // the time it is asked to run.
    const QMap<int, QString> first =
        runJobMcp(fixture, jobToolCall(1, "create_job", made) + jobToolCall(2, "run_job", test), 2);
    ASSERT_EQ(first.size(), 2) << first.values().join('\n').toStdString();
    EXPECT_TRUE(first[1].contains(QStringLiteral("\"confirmedOnThisMac\" : false"))) << first[1].toStdString();
    EXPECT_TRUE(first[2].startsWith(QStringLiteral("ERROR "))) << first[2].toStdString();
    EXPECT_TRUE(first[2].contains(QStringLiteral("Digest starts only after the user confirms Digest.")))
        << first[2].toStdString();
    // The new job is the last one because Home is the last workspace and jobs are added at its
    // end.
    ASSERT_TRUE(fixture.port.runsForJob(fixture.port.allJobs().last().id).isEmpty());

    // The user confirms both jobs; now the test run starts.
    const Job made_ = fixture.port.allJobs().last();
    fixture.port.confirm(made_);
    // Triage needs it for the action Reply, which the third session starts on one of its items.
    fixture.port.confirm(fixture.stored(10));
    const QMap<int, QString> second = runJobMcp(fixture, jobToolCall(3, "run_job", test), 3);
    ASSERT_TRUE(second[3].contains(QStringLiteral("\"trigger\" : \"test\""))) << second[3].toStdString();
    // In capitals, as the API writes ids, because the list of runs is searched for this text
    // further down.
    const QString runId = fixture.port.runsForJob(made_.id).first().id.toString(QUuid::WithoutBraces).toUpper();

    const QJsonObject run{{QStringLiteral("run"), runId}, {QStringLiteral("toolResults"), true}};
    const QJsonObject item{{QStringLiteral("item"), QStringLiteral("00000000-0000-4000-8000-000000000040")}};
    QJsonObject action = item;
    action.insert(QStringLiteral("action"), QStringLiteral("Reply"));
    QJsonObject complete = item;
    complete.insert(QStringLiteral("note"), QStringLiteral("Answered on the issue"));
    QJsonObject update = digest;
    update.insert(QStringLiteral("timeoutMinutes"), 45);
    const QJsonObject diff{{QStringLiteral("item"), QStringLiteral("00000000-0000-4000-8000-000000000041")}};
    const QJsonObject triage{{QStringLiteral("job"), QStringLiteral("Triage")}};
    // The order matters: the run is read before it is stopped, and the job is deleted last, since
    // the earlier calls need it. Completing the item also comes after the action that runs on it.
    const QMap<int, QString> rest =
        runJobMcp(fixture,
                  jobToolCall(10, "list_jobs", {}) + jobToolCall(11, "get_job", digest) +
                      jobToolCall(12, "list_job_runs", digest) + jobToolCall(13, "get_job_run", run) +
                      jobToolCall(14, "stop_job_run", run) + jobToolCall(15, "get_report_format", {}) +
                      jobToolCall(16, "list_job_items", triage) + jobToolCall(17, "get_job_item", item) +
                      jobToolCall(18, "run_job_action", action) + jobToolCall(19, "complete_job_item", complete) +
                      jobToolCall(20, "dismiss_job_item", diff) + jobToolCall(21, "update_job", update) +
                      jobToolCall(22, "delete_job", digest),
                  22);
    // Ids 10 to 22 make thirteen answers, one for each call, refusals included.
    ASSERT_EQ(rest.size(), 13) << rest.values().join('\n').toStdString();
    EXPECT_TRUE(rest[10].contains(QStringLiteral("\"Digest\""))) << rest[10].toStdString();
    EXPECT_TRUE(rest[11].contains(QStringLiteral("\"memory\""))) << rest[11].toStdString();
    EXPECT_TRUE(rest[12].contains(runId)) << rest[12].toStdString();
    // Present as an array although nothing wrote an events file for this run.
    EXPECT_TRUE(rest[13].contains(QStringLiteral("\"toolResults\" : ["))) << rest[13].toStdString();
    EXPECT_TRUE(rest[14].contains(QStringLiteral("\"stopping\" : true"))) << rest[14].toStdString();
    EXPECT_TRUE(rest[15].contains(QStringLiteral("\"blocks\""))) << rest[15].toStdString();
    EXPECT_TRUE(rest[16].contains(QStringLiteral("\"count\" : 3"))) << rest[16].toStdString();
    EXPECT_TRUE(rest[17].contains(QStringLiteral("\"children\""))) << rest[17].toStdString();
    EXPECT_TRUE(rest[18].contains(QStringLiteral("\"action\" : \"Reply\""))) << rest[18].toStdString();
    EXPECT_TRUE(rest[19].contains(QStringLiteral("\"done\" : true"))) << rest[19].toStdString();
    // The one call of the thirteen that is meant to be refused: the item is a diff.
    EXPECT_TRUE(rest[20].contains(QStringLiteral("Only the user closes a diff item"))) << rest[20].toStdString();
    EXPECT_TRUE(rest[21].contains(QStringLiteral("\"timeoutMinutes\" : 45"))) << rest[21].toStdString();
    EXPECT_TRUE(rest[22].contains(QStringLiteral("\"deleted\" : true"))) << rest[22].toStdString();
    EXPECT_FALSE(fixture.port.jobWithId(made_.id).has_value());
}

} // namespace
} // namespace bramblet::test
