// The job record written straight as text against the same record built as JSON values: the list of
// jobs is answered with the first, every single job with the second, so the two must agree to the
// byte. A table of jobs covers every key present and absent, every state of the gates and the
// confirmation, texts that need escapes, characters outside ASCII and a lone surrogate, at the
// depth the list writes them and at the top.

#include "support/TestSupport.h"

#include "api/JobAPIPort.h"
#include "api/JobRoutes.h"
#include "api/JsonText.h"
#include "jobs/JobApproval.h"
#include "jobs/JobDefinition.h"
#include "jobs/JobMemoryStore.h"
#include "jobs/JobRun.h"
#include "jobs/JobState.h"
#include "model/JobReportLayout.h"
#include "model/Workspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace bramblet::test {
namespace {

// Checks that two ways of writing a job record give identical bytes: jobRecord() builds JSON
// values that the shared writer prints, and appendJobRecord() writes text directly. A case fills
// in a Job and a RecordTextPort, which answers the questions both writers ask about folders,
// gates, runs and memory. Both then receive the same job, port, workspaces and fixed time, so a
// difference can only come from the writers. Two further tests check that the fixture reaches
// every key of a record and that whole lists agree as well, including when a number cannot be
// written.
QUuid recordTextId(int n)
{
    // Pads n with zeros to the twelve digits of the last group, so 10 ends in 000000000010. Equal
    // numbers give equal ids, which is how jobs, folders and runs refer to each other below.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Quotes, backslashes, slashes, control characters, DEL, two- to four-byte UTF-8 and a lone
// surrogate: everything the string writer treats on its own.
QString awkwardText(const char *start)
{
    // The lone surrogate is followed by a space, so it cannot form a pair with what comes after
    // it. The emoji, by contrast, is a valid pair in UTF-16 and four bytes in UTF-8.
    return QString::fromUtf8(start) + QStringLiteral(" \"q\" \\ a/b \n\t\r\b\f") + QChar(0x01) + QChar(0x1f) +
        QChar(0x7f) + QStringLiteral(" caf\u00e9 \u65e5\u672c \U0001F389 ") + QChar(0xd800) + QStringLiteral(" end");
}

// What a record asks of the application, set by each case.
class RecordTextPort : public JobAPIPort {
public:
    // Left empty, the job counts as having lost its folder, and the record carries "folderMissing"
    // in place of "folder".
    std::optional<Project> project;
    // Folders that actions may name. An id that is not in here is answered with nothing, like a
    // folder that is gone.
    QHash<QUuid, Project> actionFolders;
    bool runsHere = true;
    bool running = false;
    ScheduleGate gate;
    AutomaticGate automatic;
    JobApprovalStatus approval = JobApprovalStatus::approved();
    // One record for all actions: actionRecord() ignores the ids it is given, so the actions of a
    // job show the same counts.
    JobActionRecord stats;
    QList<JobMemoryEntry> memory;
    // Returned whatever job is asked about, so with several jobs on one port they share these
    // runs.
    QList<JobRun> runs;

    std::optional<Project> jobProject(const Job &) const override { return project; }
    std::optional<Project> projectInJobWorkspace(const QUuid &projectId, const Job &) const override
    {
        const auto found = actionFolders.constFind(projectId);
        // The found folder is wrapped in an optional so that both branches of the conditional have
        // a common type.
        return found == actionFolders.constEnd() ? std::nullopt : std::optional(*found);
    }
    bool runsOnThisComputer(const Job &) const override { return runsHere; }
    ScheduleGate scheduleGate(const Job &) const override { return gate; }
    AutomaticGate automaticGate(const JobAction &, const Job &) const override { return automatic; }
    JobApprovalStatus approvalStatus(const Job &) override { return approval; }
    JobActionRecord actionRecord(const QUuid &, const QUuid &) const override { return stats; }
    QList<JobMemoryEntry> memoryForJob(const QUuid &) const override { return memory; }
    QList<JobRun> runsForJob(const QUuid &) const override { return runs; }
    bool hasActiveRun(const QUuid &) const override { return running; }

    // From here on the overrides only complete the interface. They return fixed empty, false or
    // failed answers and change nothing in the port, so the cases cannot influence a record
    // through them.
    QList<Job> allJobs() const override { return {}; }
    std::optional<Job> jobWithId(const QUuid &) const override { return std::nullopt; }
    std::optional<Job> addJob(const Job &) override { return std::nullopt; }
    void updateJob(const Job &) override {}
    void deleteJob(const Job &) override {}
    bool isPaused() const override { return false; }
    void appendLog(const JobLogEntry &) override {}
    QString jobsFolder() const override { return {}; }
    std::optional<QString> loginPath() override { return std::nullopt; }
    QString claudeConfigPath() const override { return {}; }
    std::optional<JobRun> runWithId(const QUuid &) const override { return std::nullopt; }
    QStringList activity(const QUuid &) const override { return {}; }
    std::optional<JobCommandProgress> commandProgress(const QUuid &) const override { return std::nullopt; }
    void stopRun(const QUuid &, JobRunState) override {}
    std::optional<JobRun> startRun(const Job &, JobRunTrigger, const std::optional<QString> &, bool) override
    {
        return std::nullopt;
    }
    std::variant<JobRun, ActionStartFailure> startActionRun(const JobAction &, const Job &, const JobItem &,
                                                            const JobActionInput &, const std::optional<QString> &,
                                                            bool, JobRunTrigger) override
    {
        return ActionStartFailure{};
    }
    QList<JobItem> itemsOfJob(const QUuid &) const override { return {}; }
    std::optional<JobItem> findItem(const QUuid &) const override { return std::nullopt; }
    void storeItem(const JobItem &) override {}
    void trackItemDecision(const JobItem &, JobItemDecision::Kind, const QDateTime &) override {}
    void recordDecisionForAction(const JobItem &) override {}
};

// The moment the records are written at: a local morning, so the daily slot comes later that day.
QDateTime recordTextNow()
{
    // The time is fixed so that next-run values do not shift between the two writers or from one
    // day to another. No zone is given, which makes it local time, unlike the UTC stamps used in
    // the records.
    return QDateTime(QDate(2026, 3, 1), QTime(8, 30));
}

Project recordTextFolder(int n, const QString &name)
{
    Project folder;
    folder.id = recordTextId(n);
    folder.name = name;
    // The path is derived from the name, so an awkward name also puts its escapes into the path.
    folder.rootPath = QStringLiteral("/home/someone/code/") + name;
    return folder;
}

// The baseline that the cases alter. It sets little beyond ids, a name and a prompt, and leaves
// the rest at the defaults, so that a case shows just what it changes.
Job plainRecordJob()
{
    Job job;
    job.id = recordTextId(10);
    job.name = QStringLiteral("Triage");
    // The same id as the one workspace of the JobRecordText fixture, so the lookup succeeds unless
    // a case changes it.
    job.workspaceId = recordTextId(1);
    job.projectId = recordTextId(2);
    job.prompt = QStringLiteral("Look at the open issues");
    job.createdAt = job.updatedAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
    return job;
}

// Every key a record can carry, with memory.
void fillEveryField(Job &job, RecordTextPort &port)
{
    job.name = awkwardText("name");
    job.prompt = awkwardText("prompt");
    // The weekdays are given out of order; both writers must list them in the same order.
    job.schedule = JobSchedule::fromJson(QJsonObject{{QStringLiteral("kind"), QStringLiteral("weekly")},
                                                     {QStringLiteral("weekdays"), QJsonArray{5, 1, 3}},
                                                     {QStringLiteral("time"), QStringLiteral("09:15")}});
    job.isScheduleOn = true;
    job.runsOn = JobMachine{QStringLiteral("machine-1"), QStringLiteral("Büro \"desk\"")};
    // The values mix text, a filled list, an empty list and a flag, so a writer that handles just
    // one kind of setting shows up as a difference.
    job.launch.values = {{QStringLiteral("model"), AgentSettingValue(QStringLiteral("opus"))},
                         {QStringLiteral("effort"), AgentSettingValue(QStringLiteral("high"))},
                         {QStringLiteral("permissionMode"), AgentSettingValue(QStringLiteral("acceptEdits"))},
                         {QStringLiteral("allowedTools"),
                          AgentSettingValue(QStringList{QStringLiteral("Read"), QStringLiteral("Bash(git log:*)")})},
                         {QStringLiteral("disallowedTools"), AgentSettingValue(QStringList{})},
                         {QStringLiteral("unlisted"), AgentSettingValue(true)}};
    job.output.dataSchema = QStringLiteral("{\"type\":\"object\"}");
    job.output.reportLayout = JobReportLayout::fromJson(
        QJsonObject{{QStringLiteral("blocks"),
                     QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("number")},
                                            {QStringLiteral("title"), QStringLiteral("Open issues")}},
                                QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")}}}}});
    job.limits.timeoutMinutes = 45;
    job.limits.maxBudgetUSD = 2.75;
    job.runsMissedSlot = false;
    job.notify = JobNotify::always;
    job.extraArguments = {QStringLiteral("--verbose"), awkwardText("arg")};
    job.acceptedDenialCount = 3;
    // One field has a pattern and the other has none, which covers the optional part both present
    // and absent.
    job.fields = {JobFieldDeclaration{QStringLiteral("url"), JobFieldKind::text, QStringLiteral("^https://")},
                  JobFieldDeclaration{QStringLiteral("title"), JobFieldKind::text, std::nullopt}};
    job.linkHosts = {QStringLiteral("github.com"), QStringLiteral("example.org")};
    job.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("lastSeen"), JobMemoryKind::text}};
    // One server is started by a command with arguments and an environment name, the other is
    // reached by URL. Each leaves out what the other has.
    job.mcpServers = QList<JobMCPServer>{
        JobMCPServer{QStringLiteral("docs"),
                     QStringLiteral("npx"),
                     {QStringLiteral("-y"), QStringLiteral("docs")},
                     {QStringLiteral("DOCS_TOKEN")},
                     std::nullopt},
        JobMCPServer{QStringLiteral("remote"), std::nullopt, {}, {}, QStringLiteral("https://mcp.example.org/sse")}};
    // The first command names no folder and the second one does. The awkward label checks escaping
    // inside a nested list.
    job.commands = {JobShellCommand{QStringLiteral("Fetch"), QStringLiteral("gh issue list"), std::nullopt, 10},
                    JobShellCommand{awkwardText("label"), QStringLiteral("make -C sub"), QStringLiteral("sub"), 5}};
    job.agentStart = JobAgentStart::whenOutput;
    job.commandFailure = JobCommandFailure::passToAgent;
    job.dailyAutomaticLimit = 7;

    // A run action in its own folder, a call action with a command, an MCP call in a folder that is
    // gone, and an action without a folder.
    JobAction fix;
    fix.id = recordTextId(20);
    fix.name = awkwardText("Fix");
    fix.description = QStringLiteral("Fixes the issue");
    fix.prompt = QStringLiteral("Fix it");
    fix.runsAutomatically = true;
    fix.usesWorktree = true;
    fix.testFirst = true;
    fix.testCommand = QStringLiteral("make test");
    fix.networkHosts = {QStringLiteral("registry.npmjs.org")};
    fix.copyIgnoredPaths = {QStringLiteral(".env")};
    fix.environment = {QStringLiteral("CI")};
    fix.worktreeBase = JobWorktreeBase::branch(QStringLiteral("release/2.0"));
    // An empty list set on purpose, which is not the same input as leaving the member untouched.
    fix.mcpServers = QList<JobMCPServer>{};
    // This folder is put into port.actionFolders further down; without that entry the action would
    // be reported with a missing folder.
    fix.projectId = recordTextId(3);
    fix.launch.values = {{QStringLiteral("model"), AgentSettingValue(QStringLiteral("sonnet"))}};
    JobAction close;
    close.id = recordTextId(21);
    close.name = QStringLiteral("Close");
    close.kind = JobActionKind::call;
    // The text input is given as stdin here and left empty in the last action, so the optional
    // part is covered both ways.
    close.call = JobCall(JobCommandCall{QStringLiteral("/usr/bin/gh"),
                                        {QStringLiteral("issue"), QStringLiteral("close"), QStringLiteral("{url}")},
                                        JobCallTextInput::stdin});
    JobAction post;
    post.id = recordTextId(22);
    post.name = QStringLiteral("Post");
    post.kind = JobActionKind::call;
    // No folder with this number is ever inserted into the port. The action therefore gets
    // "folderMissing", which EveryKeyOfARecordIsCovered looks for at index 2.
    post.projectId = recordTextId(99);
    // The nested keys "B" and "a" tell two orders apart: QJsonObject stores B first by character
    // code, while the writer's order ignores case and puts a first. A direct writer that simply
    // walked the stored object would fail here. The null value, the flag, the whole number and the
    // fraction cover the other kinds of argument.
    post.call =
        JobCall(JobMCPCall{QStringLiteral("chat"), QStringLiteral("send"),
                           QJsonObject{{QStringLiteral("text"), QStringLiteral("{text}")},
                                       {QStringLiteral("count"), 3},
                                       {QStringLiteral("ratio"), 0.25},
                                       {QStringLiteral("nested"),
                                        QJsonObject{{QStringLiteral("B"), true}, {QStringLiteral("a"), QJsonValue()}}}},
                           JobMCPServer{QStringLiteral("chat"), QStringLiteral("chat-server"), {}, {}, std::nullopt}});
    JobAction plain;
    plain.id = recordTextId(23);
    plain.name = QStringLiteral("Reply");
    // The kind stays at its default although a call is set, so both writers must treat that
    // combination alike.
    plain.call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, std::nullopt});
    // The order matters: the coverage test reads index 0 for the action's record and index 2 for
    // the missing folder.
    job.actions = {fix, close, post, plain};

    port.actionFolders.insert(recordTextId(3), recordTextFolder(3, QStringLiteral("lib")));
    port.project = recordTextFolder(2, QStringLiteral("app"));
    port.running = true;
    port.automatic = {false, awkwardText("gate")};
    // The last value is 07:30 on the day of recordTextNow(), so the daily figures belong to the
    // current day. The case scheduleOnElsewhere moves that day back by one.
    port.stats = JobActionRecord{4, 1, 2, 1, 0, 1, 5, recordTextNow().addSecs(-3600)};
    // The first entry names the run with id 30, created below. The second has a null string as its
    // value and no run, covering the optional part when absent.
    port.memory = {JobMemoryEntry{QStringLiteral("lastSeen"), awkwardText("value"),
                                  QDateTime(QDate(2026, 2, 28), QTime(17, 4, 5), Qt::UTC), recordTextId(30)},
                   JobMemoryEntry{QStringLiteral("editor"), QString(),
                                  QDateTime(QDate(2026, 2, 27), QTime(1, 2, 3), Qt::UTC), std::nullopt}};
    JobRun run;
    run.id = recordTextId(30);
    run.jobId = job.id;
    run.trigger = JobRunTrigger::manual;
    run.state = JobRunState::finished;
    run.startedAt = QDateTime(QDate(2026, 2, 28), QTime(17, 0), Qt::UTC);
    run.finishedAt = QDateTime(QDate(2026, 2, 28), QTime(17, 5), Qt::UTC);
    run.exitCode = 0;
    // 0.1 has no exact binary form, so both writers must shorten the number to the same digits.
    run.costUSD = 0.1;
    run.actionId = fix.id;
    run.itemId = recordTextId(40);
    run.commandOutcome = JobCommandOutcome::agentRan;
    JobCommandResult ok;
    ok.exitCode = 0;
    // Exit code 0 together with a timeout: the timeout must win, and the command counts as failed.
    JobCommandResult timedOut;
    timedOut.exitCode = 0;
    timedOut.timedOut = true;
    // No exit code is set at all, which also counts as a failure. Of the three results only the
    // first succeeded, and that gives the 2 the coverage test expects in "commandsFailed".
    JobCommandResult killed;
    run.commandResults = QList<JobCommandResult>{ok, timedOut, killed};
    run.denials = {JobDenial{QStringLiteral("Bash"), QStringLiteral("{}")}};
    // Replaces the whole list, so the run above is the one a record can show as its last.
    port.runs = {run};
    port.gate = {JobAPIPort::ScheduleGate::State::ready};
}

// One row of the table. setUp receives the plain job and a fresh port and changes them before
// either writer runs.
struct RecordTextCase {
    const char *name;
    std::function<void(Job &, RecordTextPort &)> setUp;
    // Off by default, so a case that gives no third value is written without its memory.
    bool withMemory = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RecordTextCase &c, std::ostream *os)
{
    *os << c.name;
}

// Supplies the workspace list for the parameterized cases. It holds only id 1, under an awkward
// name, so a job pointing at another id has no match.
class JobRecordText : public ::testing::TestWithParam<RecordTextCase> {
protected:
    static QList<Workspace> workspaces()
    {
        Workspace work;
        work.id = recordTextId(1);
        work.name = awkwardText("Work");
        return {work};
    }
};

TEST_P(JobRecordText, WritesTheBytesOfTheRecordBuiltAsJsonValues)
{
    Job job = plainRecordJob();
    RecordTextPort port;
    // Has to run before the first writer, since both must see the finished job and port.
    GetParam().setUp(job, port);
    const bool withMemory = GetParam().withMemory;
    const QJsonObject built = jobroutes::jobRecord(job, port, workspaces(), withMemory, recordTextNow());
    // Depth 0 is a record on its own. Depth 2 is a record inside a list, below the outer object
    // and its array, where with two spaces per level the keys have to be indented further.
    for (int depth : {0, 2}) {
        SCOPED_TRACE(depth);
        QByteArray expected;
        // The writer returns false when a value cannot be written. Stopping here avoids comparing
        // two incomplete texts.
        ASSERT_TRUE(jsontext::appendPretty(expected, built, depth));
        QByteArray written;
        ASSERT_TRUE(jobroutes::appendJobRecord(written, job, port, workspaces(), withMemory, depth, recordTextNow()));
        // Compared as std::string so that a mismatch is reported as readable text.
        EXPECT_EQ(written.toStdString(), expected.toStdString());
    }
}

// The first two rows use the same setup and differ only in whether memory is asked for, so they
// also check that the flag is honoured alike.
INSTANTIATE_TEST_SUITE_P(
    Jobs, JobRecordText,
    ::testing::Values(RecordTextCase{"everyFieldWithMemory", fillEveryField, true},
                      RecordTextCase{"everyFieldInAList", fillEveryField, false},
                      RecordTextCase{"bareJobWithoutFolderOrWorkspace",
                                     [](Job &job, RecordTextPort &port) {
                                         // No workspace in the fixture has this id, so both
                                         // writers take the path for an unknown workspace.
                                         job.workspaceId = recordTextId(77);
                                         port.project = std::nullopt;
                                         port.runsHere = false;
                                         port.approval = JobApprovalStatus::notApproved();
                                         port.gate = {JobAPIPort::ScheduleGate::State::manual};
                                     }},
                      RecordTextCase{"emptyListsAndNoServers",
                                     [](Job &job, RecordTextPort &port) {
                                         job.mcpServers = QList<JobMCPServer>{};
                                         // Name and prompt become null strings, which both writers
                                         // must put out in the same way. Memory is requested but
                                         // empty, so the empty list is covered too.
                                         job.name = QString();
                                         job.prompt = QString();
                                         port.memory = {};
                                     },
                                     true},
                      RecordTextCase{"changedAndNeedsATest",
                                     [](Job &job, RecordTextPort &port) {
                                         job.schedule = JobSchedule::fromJson(
                                             QJsonObject{{QStringLiteral("kind"), QStringLiteral("everyHours")},
                                                         {QStringLiteral("hours"), 3},
                                                         {QStringLiteral("minute"), 15}});
                                         // Brings quotes, control characters and the lone
                                         // surrogate into the folder's name and path, which the
                                         // other cases keep simple.
                                         port.project = recordTextFolder(2, awkwardText("folder"));
                                         // A changed approval carries a definition with it; an
                                         // empty one is enough to take this branch.
                                         port.approval = JobApprovalStatus::changed(JobDefinition());
                                         port.gate = {JobAPIPort::ScheduleGate::State::needsTest,
                                                      JobAPIPort::ScheduleGate::Reason::changedSinceTest};
                                     }},
                      RecordTextCase{"acceptDenialsWithARunningRun",
                                     [](Job &job, RecordTextPort &port) {
                                         // The slot at 09:00 lies half an hour after
                                         // recordTextNow(), so it is still to come on the same
                                         // day.
                                         job.schedule = JobSchedule::fromJson(QJsonObject{
                                             {QStringLiteral("kind"), QStringLiteral("daily")},
                                             {QStringLiteral("times"), QJsonArray{QStringLiteral("09:00")}}});
                                         port.gate = {JobAPIPort::ScheduleGate::State::acceptDenials,
                                                      JobAPIPort::ScheduleGate::Reason::noTest, 2};
                                         // A run still in progress: no end time, exit code or cost
                                         // is set, so the keys that depend on them are tested
                                         // without a value.
                                         JobRun run;
                                         run.id = recordTextId(31);
                                         run.jobId = job.id;
                                         run.trigger = JobRunTrigger::test;
                                         run.state = JobRunState::running;
                                         run.startedAt = QDateTime(QDate(2026, 3, 1), QTime(7, 0), Qt::UTC);
                                         // An empty list of results, as opposed to none being set,
                                         // so both writers must make the same distinction.
                                         run.commandResults = QList<JobCommandResult>{};
                                         port.runs = {run};
                                     }},
                      RecordTextCase{
                          "codexSettings",
                          [](Job &job, RecordTextPort &) {
                              job.harness = AgentType(QStringLiteral("codex"));
                              // The model is a number where other cases use text, and "effort"
                              // stands beside "reasoningEffort". Both writers must agree on which
                              // settings belong to this agent and how a value of an unusual type
                              // is written.
                              job.launch.values = {
                                  {QStringLiteral("sandboxMode"), AgentSettingValue(QStringLiteral("workspace-write"))},
                                  {QStringLiteral("reasoningEffort"), AgentSettingValue(QStringLiteral("high"))},
                                  {QStringLiteral("model"), AgentSettingValue(qint64(5))},
                                  {QStringLiteral("effort"), AgentSettingValue(QStringLiteral("ignored"))}};
                          }},
                      RecordTextCase{"scheduleOnElsewhere",
                                     [](Job &job, RecordTextPort &port) {
                                         // Must come first: it replaces port.stats as a whole and
                                         // would undo the change of day made below.
                                         fillEveryField(job, port);
                                         port.runsHere = false;
                                         // The automatic runs now date from the day before, so
                                         // both writers must judge in the same way whether that
                                         // count still applies.
                                         port.stats.automaticRunsDay = recordTextNow().addDays(-1);
                                     }}),
    caseName);

TEST(JobRecordTextFixture, EveryKeyOfARecordIsCovered)
{
    // The table above only proves the writers agree on what the fixture holds: it must hold every key.
    Job job = plainRecordJob();
    RecordTextPort port;
    // Sets the project as well, so the record has "folder" and cannot also have "folderMissing".
    fillEveryField(job, port);
    Workspace work;
    work.id = job.workspaceId;
    work.name = QStringLiteral("Work");
    // Memory is asked for because the "memory" key would otherwise be absent and the comparison
    // below would fail.
    const QJsonObject record = jobroutes::jobRecord(job, port, {work}, true, recordTextNow());
    QStringList keys = record.keys();
    keys.append(QStringLiteral("folderMissing")); // the bare case has it instead of a folder
    // The appended name is at the end and has to be moved into place. The sort is case-sensitive,
    // and the expected names must be kept in that order.
    keys.sort();
    // A key added to the record must be added here and filled in fillEveryField(), or this test
    // fails. Each piece of the literal but the last ends in a space, since otherwise two names
    // would run together.
    const QStringList every =
        QStringLiteral("acceptedDenialCount actions agent agentStart commandFailure commands "
                       "confirmedOnThisMac dailyAutomaticLimit dataSchema extraArguments fields folder "
                       "folderMissing id isRunning isScheduleOn lastRun linkHosts maxBudgetUSD mcpServers "
                       "memory memoryKeys name nextRun nextStep notify prompt reportLayout runsMissedSlot "
                       "runsOn runsOnThisMac schedule scheduleGate scheduleSummary settings timeoutMinutes "
                       "workspace workspaceId")
            .split(u' ');
    EXPECT_EQ(keys, every);
    const QJsonArray actions = record.value(QStringLiteral("actions")).toArray();
    // Fatal, because the lines below index into the array.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[0].toObject().contains(QStringLiteral("record")));
    EXPECT_TRUE(actions[2].toObject().contains(QStringLiteral("folderMissing")));
    const QJsonObject lastRun = record.value(QStringLiteral("lastRun")).toObject();
    // A bare count, so the whole run is printed on failure to show which key was added or lost.
    EXPECT_EQ(lastRun.keys().size(), 15) << QJsonDocument(lastRun).toJson().toStdString();
    EXPECT_EQ(lastRun.value(QStringLiteral("commandsFailed")).toInt(), 2);
    EXPECT_TRUE(record.contains(QStringLiteral("nextRun")));
}

TEST(JobRecordTextFixture, AListOfRecordsIsTheListBuiltAsJsonValues)
{
    QList<Job> jobs;
    for (int n = 0; n < 60; ++n) {
        Job job = plainRecordJob();
        // Numbers 100 to 159 stay clear of the smaller ones used for folders, actions and runs.
        job.id = recordTextId(100 + n);
        job.name = QStringLiteral("Job %1").arg(n);
        jobs.append(job);
    }
    RecordTextPort port;
    // Only the job at index 7 gets every field, but the port is shared and does not look at job
    // ids. The other 59 records therefore show the same folder, gate and last run, around their
    // own plain settings.
    fillEveryField(jobs[7], port);
    // The reference side: the callback returns each record as a value, and the list function
    // prints it.
    const std::optional<QByteArray> built =
        jsontext::prettyRecordList(QStringLiteral("jobs"), jobs.size(), [&](qsizetype i) -> QJsonValue {
            return jobroutes::jobRecord(jobs[i], port, {}, false, recordTextNow());
        });
    // Here the callback appends text itself. It is handed the depth because it must indent its own
    // lines, and its result tells the list whether the record could be written.
    const std::optional<QByteArray> written = jsontext::prettyTextRecordList(
        QStringLiteral("jobs"), jobs.size(), [&](QByteArray &out, qsizetype i, int depth) {
            return jobroutes::appendJobRecord(out, jobs[i], port, {}, false, depth, recordTextNow());
        });
    // Both must hold a text before they are dereferenced.
    ASSERT_TRUE(built && written);
    EXPECT_EQ(written->toStdString(), built->toStdString());

    // A budget that cannot be written fails the list, as it fails the record built as values.
    jobs[3].limits.maxBudgetUSD = std::numeric_limits<double>::quiet_NaN();
    // The bad budget sits at index 3, so good records come before and after it. The result must be
    // empty as a whole, not a list cut short or missing one job.
    EXPECT_FALSE(jsontext::prettyTextRecordList(
        QStringLiteral("jobs"), jobs.size(), [&](QByteArray &out, qsizetype i, int depth) {
            return jobroutes::appendJobRecord(out, jobs[i], port, {}, false, depth, recordTextNow());
        }));
    // Building the record as values still works with NaN in it; the failure appears when pretty()
    // turns it into text.
    EXPECT_FALSE(jsontext::pretty(jobroutes::jobRecord(jobs[3], port, {}, false, recordTextNow())));
}

} // namespace
} // namespace bramblet::test
