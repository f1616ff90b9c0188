// The application's job operations over a real application state on a profile of its own: jobs
// stored through the configuration, the jobs log, seen.json, paused.json and state.json on disk,
// approvals signed with a key in the test's private keyring.

#include "job_runner/JobOperations.h"
#include "RecordingPanels.h"
#include "StateHarness.h"
#include "agents/HarnessRegistry.h"
#include "config/KanbanBoardStore.h"
#include "config/Keychain.h"
#include "job_runner/JobConversationCheck.h"
#include "job_runner/JobRunner.h"
#include "jobs/JobApprovalStore.h"
#include "jobs/JobSettingsHash.h"
#include "jobs/JobTexts.h"
#include "model/KanbanOperations.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/InterfaceFlagStore.h"
#include "state/PanelUIStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using test::StateHarness;

// The machine id that makeOps hands to JobOperations and that scheduledJob puts into runsOn, so
// such jobs count as belonging to this computer. Tests that need a job of some other computer use
// the id "0000" instead.
const QString opsMachineId = QStringLiteral("feedfacefeedfacefeedfacefeedface");

// Builds a job in memory only; nothing is stored until a test hands it to addJob. It gets no
// schedule, switch or machine, so the tests also use it as their manual job. Both dates are the
// same whole second, which lets a job read back from disk compare equal to the one built here.
Job opsJob(const QUuid &workspaceId, const QUuid &projectId, const QString &name)
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = name;
    job.workspaceId = workspaceId;
    job.projectId = projectId;
    job.prompt = QStringLiteral("Look at the open issues");
    job.createdAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    job.updatedAt = job.createdAt;
    return job;
}

// Each call makes a new id, so two actions with the same name are still different actions. Kind,
// worktree, test command and environment keep their defaults; tests that care about those set them
// on the returned value.
JobAction opsAction(const QString &name, bool automatic)
{
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = name;
    action.prompt = QStringLiteral("Fix it");
    action.runsAutomatically = automatic;
    return action;
}

// Returning the Daily value converts it to a JobSchedule. dailyAt(10, 30) is a schedule with one
// slot a day at 10:30; more times could be appended to the same Daily, but no test here needs
// that.
JobSchedule dailyAt(int hour, int minute)
{
    JobSchedule::Daily daily;
    daily.times.append(JobTime{hour, minute});
    return daily;
}

// The jobs log as written, oldest first, as "event actor job action detail".
QStringList opsLogLines(const JobOperations &ops)
{
    QStringList lines;
    const QList<JobLogEntry> entries = ops.jobLog().entries();
    // entries() has the newest entry first, so it is walked backwards. Tests rely on the resulting
    // order: last() is the newest line, and mid(before) gives just the lines written since an
    // earlier count.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        QStringList parts{enumText(it->event), enumText(it->actor)};
        // An entry without a job name prints "-" in that place, so the job is always the third
        // part. The log line of a job that disappeared from the configuration therefore reads
        // "deleted sync -".
        parts.append(it->job.value_or(QStringLiteral("-")));
        if (it->action)
            parts.append(*it->action);
        if (it->detail)
            parts.append(*it->detail);
        // The optional action and detail are left out without a placeholder, and names may contain
        // spaces themselves. The lines are meant for comparing whole, or for cutting off the first
        // two words, not for splitting back into fields.
        lines.append(parts.join(u' '));
    }
    return lines;
}

// Gives each test a profile of its own with one workspace, "Main", holding one folder, "checkout",
// and a runner and JobOperations built over it. Both read the time from clockNow, so a test moves
// time by assigning that member.
class JobOperationsFixture : public testing::Test {
protected:
    // The order matters: the state has to be loaded before the workspace is added to it, the
    // runner takes its jobs folder from the loaded state, and makeOps comes last because it passes
    // the runner on.
    void SetUp() override
    {
        harness.make();
        harness.load();
        folder = harness.dir.filePath(QStringLiteral("checkout"));
        // The folder is created on disk as well as named in the project, because later tests write
        // notes and pictures into it and ask for it to be opened.
        QDir().mkpath(folder);
        Workspace workspace = test::makeWorkspace(QStringLiteral("Main"));
        Project project;
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("checkout");
        project.rootPath = folder;
        workspace.folders.append(project);
        workspaceId = workspace.id;
        projectId = project.id;
        harness.state->addWorkspace(workspace);
        JobRunner::Options options;
        options.jobsFolder = harness.state->jobsFolderPath();
        options.isRunningUnderTests = true;
        // The lambda reads the member at each call rather than copying its value, so a later
        // assignment to clockNow is seen by the runner at once. makeOps does the same for
        // JobOperations, which keeps the two on one time.
        options.clock = [this] { return clockNow; };
        runner = std::make_unique<JobRunner>(options);
        makeOps();
    }

    // Tests also call this in the middle to act out a restart of the program: state, runner and
    // files stay, while whatever JobOperations kept only in memory is gone. The new object has no
    // window hooks until a test sets them again.
    void makeOps()
    {
        // Destroys the old object before the new one is built. With the assignment below alone,
        // the new JobOperations would be constructed over the same state and runner while the old
        // one still existed.
        ops.reset();
        JobOperations::Parts parts;
        parts.runner = runner.get();
        parts.clock = [this] { return clockNow; };
        parts.machineId = opsMachineId;
        ops = std::make_unique<JobOperations>(*harness.state, std::move(parts));
    }

    // A job that meets the conditions for running by schedule here: a daily slot at 9:00, the
    // switch on and this computer as its machine. It is returned unsaved, so tests can take one of
    // the conditions away before adding it.
    Job scheduledJob(const QString &name)
    {
        Job job = opsJob(workspaceId, projectId, name);
        job.schedule = dailyAt(9, 0);
        job.isScheduleOn = true;
        job.runsOn = JobMachine{opsMachineId, QStringLiteral("here")};
        return job;
    }

    QString jobsFolder() const { return harness.state->jobsFolderPath(); }

    // The jobs as a fresh configuration manager reads them from disk.
    QList<Job> jobsOnDisk()
    {
        // The second manager shares only the profile's folder and defaults with the running state,
        // so a change that reached memory but was never written shows up here as missing.
        test::ProfileSeed fresh(harness.root(), &harness.defaults);
        for (const Workspace &w : fresh.manager->configuration().workspaces) {
            if (w.id == workspaceId)
                return w.jobs;
        }
        // A workspace that isn't on disk gives the same empty list as one without jobs, so callers
        // that expect jobs compare the contents or the size.
        return {};
    }

    // Members are destroyed from the bottom up: first ops, which uses the runner and the state,
    // then the runner, and the harness that owns the state last. Keep the harness declared above
    // the other two.
    StateHarness harness;
    QString folder;
    QUuid workspaceId;
    QUuid projectId;
    // A Wednesday at noon in UTC. On a system set to UTC, the 9:00 slot of a scheduledJob has
    // already passed that day, so its previous slot is 4 March 09:00 and its next one is 5 March
    // 09:00.
    QDateTime clockNow = QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc());
    std::unique_ptr<JobRunner> runner;
    std::unique_ptr<JobOperations> ops;
};

// Lookups.

TEST_F(JobOperationsFixture, LookupsFindJobsAndFoldersAcrossWorkspaces)
{
    Workspace other = test::makeWorkspace(QStringLiteral("Other"));
    Project elsewhere;
    elsewhere.id = QUuid::createUuid();
    elsewhere.name = QStringLiteral("elsewhere");
    // The path is deliberately untidy, to show that the folder lookup below tidies it. After "~"
    // is replaced by the home folder, "." drops out and "x/.." cancels itself, which leaves
    // "elsewhere" directly in the home folder.
    elsewhere.rootPath = QStringLiteral("~/elsewhere/./x/..");
    other.folders.append(elsewhere);
    harness.state->addWorkspace(other);

    const Job first = *ops->addJob(opsJob(workspaceId, projectId, QStringLiteral("First")), JobActor::user);
    // The twin keeps the id of the first job, as when two workspaces hold the same job. Both are
    // stored and allJobs lists both, while jobWithId returns the one from the workspace that was
    // added first.
    Job twin = first;
    twin.workspaceId = other.id;
    twin.name = QStringLiteral("Twin");
    ASSERT_TRUE(ops->addJob(twin, JobActor::user));
    EXPECT_EQ(ops->allJobs().size(), 2);
    EXPECT_EQ(ops->jobWithId(first.id)->name, QStringLiteral("First"));

    // A job whose folder belongs to another workspace: no project of its own, but the folder
    // lookup by id finds it everywhere, with "~" expanded.
    Job stray = opsJob(workspaceId, elsewhere.id, QStringLiteral("Stray"));
    EXPECT_FALSE(ops->jobProject(stray));
    EXPECT_EQ(ops->jobFolderPath(elsewhere.id, stray), QDir::homePath() + QStringLiteral("/elsewhere"));
    EXPECT_EQ(ops->jobProjectName(elsewhere.id, stray), QStringLiteral("elsewhere"));
    // Without an explicit folder id the lookup uses the job's own project, and that is searched
    // for only in the job's own workspace. The stray job has none there, so there is no path,
    // while the first job gets the checkout folder.
    EXPECT_FALSE(ops->jobFolderPath(std::nullopt, stray));
    EXPECT_EQ(ops->jobFolderPath(std::nullopt, first), folder);

    // The opposite case: the project exists but the job's workspace doesn't. The job's own project
    // can't be resolved without its workspace, yet asking for the same project by id still
    // succeeds, since that search goes through the workspaces.
    Job orphan = opsJob(QUuid::createUuid(), projectId, QStringLiteral("Orphan"));
    EXPECT_FALSE(ops->jobProject(orphan));
    EXPECT_FALSE(ops->jobFolderPath(std::nullopt, orphan));
    EXPECT_EQ(ops->jobFolderPath(projectId, orphan), folder);
}

// Adding, changing, duplicating and deleting.

TEST_F(JobOperationsFixture, AddingToAMissingWorkspaceWritesNothing)
{
    // The api actor makes the empty log meaningful: an addition by the api is normally logged as
    // created, whereas one by the user isn't. Memory, disk and log are checked separately, as each
    // could have been written on its own.
    EXPECT_FALSE(ops->addJob(opsJob(QUuid::createUuid(), projectId, QStringLiteral("Lost")), JobActor::api));
    EXPECT_TRUE(ops->allJobs().isEmpty());
    EXPECT_TRUE(jobsOnDisk().isEmpty());
    EXPECT_TRUE(opsLogLines(*ops).isEmpty());
}

TEST_F(JobOperationsFixture, AddUpdateAndDeleteReachTheDiskAndTheLog)
{
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Nightly"));
    job.actions = {opsAction(QStringLiteral("Fix"), true), opsAction(QStringLiteral("Note"), true)};
    const std::optional<Job> added = ops->addJob(job, JobActor::user);
    ASSERT_TRUE(added);
    // Compares the whole job with the one built above, so a field lost or altered on its way
    // through the configuration file fails here, not only the name.
    EXPECT_EQ(jobsOnDisk(), QList<Job>{job});
    EXPECT_TRUE(
        harness.telemetry->events.contains(QStringLiteral("jobCreated actor=user harness=claude schedule=manual")))
        << harness.telemetry->events.join(u'\n').toStdString();
    // A user's new job logs no creation, only its automatic actions.
    EXPECT_EQ(opsLogLines(*ops),
              (QStringList{QStringLiteral("runAutomaticallyOn user Nightly Fix"),
                           QStringLiteral("runAutomaticallyOn user Nightly Note")}));

    job.prompt = QStringLiteral("Look again");
    ops->updateJob(job, JobActor::user);
    EXPECT_EQ(jobsOnDisk().value(0).prompt, QStringLiteral("Look again"));
    EXPECT_EQ(opsLogLines(*ops).size(), 2) << "a user's edit logs no change";
    job.prompt = QStringLiteral("Look once more");
    ops->updateJob(job, JobActor::api);
    // Index 2 is the third line: the two runAutomaticallyOn lines from adding the job are at 0 and
    // 1, and the user's edit before this one wrote none. value() gives an empty string if the line
    // is missing, so the test fails rather than crashes.
    EXPECT_EQ(opsLogLines(*ops).value(2), QStringLiteral("changed api Nightly"));
    // Saving the same definition through the API again changes nothing.
    ops->updateJob(job, JobActor::api);
    EXPECT_EQ(opsLogLines(*ops).size(), 3);

    // A job that is not stored is not updated.
    ops->updateJob(opsJob(workspaceId, projectId, QStringLiteral("Unknown")), JobActor::api);
    EXPECT_EQ(ops->allJobs().size(), 1);

    ops->deleteJob(job.id, JobActor::api);
    EXPECT_TRUE(ops->allJobs().isEmpty());
    EXPECT_TRUE(jobsOnDisk().isEmpty());
    EXPECT_EQ(opsLogLines(*ops).value(3), QStringLiteral("deleted api Nightly"));
    // The age goes out in seconds; the analytics table turns it into its bucket.
    const QStringList deleted = harness.telemetry->events.filter(QStringLiteral("jobDeleted actor=api age="));
    ASSERT_EQ(deleted.size(), 1) << harness.telemetry->events.join(u'\n').toStdString();
    bool isNumber = false;
    // The text after the last "=" is the age, so an event ending in "age=123" gives 123.
    // toLongLong returns 0 for text that isn't a number, which would pass the comparison with 0;
    // isNumber is what rules that out.
    EXPECT_GE(deleted.first().section(u'=', -1).toLongLong(&isNumber), 0);
    EXPECT_TRUE(isNumber);
    // Deleting again is nothing.
    ops->deleteJob(job.id, JobActor::api);
    EXPECT_EQ(opsLogLines(*ops).size(), 4);
}

TEST_F(JobOperationsFixture, TurningAScheduleOnMarksItsPastSlotsHandled)
{
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Daily"));
    job.schedule = dailyAt(9, 0);
    ops->addJob(job, JobActor::user);
    // With the switch still off, adding the job leaves no scheduler state behind: it equals a
    // default JobState. The values checked further down can therefore only come from turning the
    // schedule on.
    EXPECT_EQ(ops->runStore().state(job.id), JobState{});

    job.isScheduleOn = true;
    job.runsOn = JobMachine{opsMachineId, QStringLiteral("here")};
    ops->updateJob(job, JobActor::user);
    const JobState on = ops->runStore().state(job.id);
    EXPECT_EQ(on.scheduleOnSince, clockNow);
    // The slot just before the turn-on counts as handled, so the job doesn't run at once for a
    // time that passed while it was off. With UTC as the system's zone, turning it on at 12:00
    // marks that day's 09:00 slot and the first run is due the next morning.
    EXPECT_EQ(on.lastSlotHandled, job.schedule.previousSlot(clockNow));
    EXPECT_EQ(opsLogLines(*ops).last(), QStringLiteral("scheduleOn user Daily"));

    // Saving with switch, schedule and machine unchanged leaves the scheduler's state alone.
    clockNow = clockNow.addDays(2);
    job.prompt = QStringLiteral("Other words");
    ops->updateJob(job, JobActor::user);
    // Two days have passed on the clock and the prompt is different, yet the state is still the
    // one from the turn-on. Resetting it on each save would silently mark slots as handled that
    // were due in between.
    EXPECT_EQ(ops->runStore().state(job.id), on);

    // A moved schedule counts from now again.
    job.schedule = dailyAt(10, 30);
    ops->updateJob(job, JobActor::user);
    EXPECT_EQ(ops->runStore().state(job.id).scheduleOnSince, clockNow);
    // The new previous slot comes from the new schedule, not the old one. At 12:00 on 6 March, in
    // a UTC zone, that is 10:30 the same day instead of 9:00.
    EXPECT_EQ(ops->runStore().state(job.id).lastSlotHandled, job.schedule.previousSlot(clockNow));
}

TEST_F(JobOperationsFixture, DuplicatingMakesAnIdleCopyWithFreshIdentities)
{
    Job job = scheduledJob(QStringLiteral("Sweep"));
    // This and the next values are chosen to differ from what a copy should have: accepted
    // denials, a limit of 90 and a list of servers. If duplicating merely copied the job, the
    // checks below would see them.
    job.acceptedDenialCount = 2;
    job.dailyAutomaticLimit = 90;
    // An empty list is not the same as no list: the optional has a value here, and the copy must
    // end up with none at all.
    job.mcpServers = QList<JobMCPServer>{};
    JobAction action = opsAction(QStringLiteral("Fix"), true);
    action.environment = {QStringLiteral("TOKEN=1")};
    action.usesWorktree = true;
    action.testCommand = QStringLiteral("make test");
    job.actions = {action};
    ops->addJob(job, JobActor::user);

    const std::optional<Job> copy = ops->duplicateJob(job);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, job.id);
    EXPECT_EQ(copy->name, QStringLiteral("Sweep copy"));
    EXPECT_FALSE(copy->isScheduleOn);
    EXPECT_EQ(copy->runsOn->id, opsMachineId);
    EXPECT_FALSE(copy->acceptedDenialCount);
    EXPECT_FALSE(copy->mcpServers);
    // The limit falls back to 20 rather than carrying over the 90. The prompt and the schedule are
    // kept, so a copy does the same work but has to be switched on and given its wider limits
    // anew.
    EXPECT_EQ(copy->dailyAutomaticLimit, 20);
    EXPECT_EQ(copy->prompt, job.prompt);
    EXPECT_EQ(copy->schedule, job.schedule);
    ASSERT_EQ(copy->actions.size(), 1);
    EXPECT_NE(copy->actions[0].id, action.id);
    // What allows an action to act on its own is dropped, together with its environment, which may
    // hold a token as it does here. How the action works, its worktree and its test command, is
    // kept.
    EXPECT_FALSE(copy->actions[0].runsAutomatically);
    EXPECT_TRUE(copy->actions[0].environment.isEmpty());
    EXPECT_TRUE(copy->actions[0].usesWorktree);
    EXPECT_EQ(copy->actions[0].testCommand, QStringLiteral("make test"));
    EXPECT_EQ(jobsOnDisk().size(), 2);
}

// One row per link: it is opened under the given preference, then what reached the desktop and the
// number of browser panes are compared. A link that is ignored has an empty desktop text and 0
// panes.
struct JobLinkCase {
    const char *name;
    const char *link;
    LinkOpenPreference preference;
    const char *desktop; // what reaches the desktop, "" for nothing
    int panes;           // browser panes opened
};

class JobLinkOpening : public JobOperationsFixture, public testing::WithParamInterface<JobLinkCase> {};

TEST_P(JobLinkOpening, OpensOnlyWebAndOwnLinks)
{
    const JobLinkCase &c = GetParam();
    harness.state->interfaceFlagStore().setLinkOpenPreference(c.preference);
    ops->openJobLink(QString::fromUtf8(c.link));
    // The desktop's addresses are joined into one text for the comparison. Nothing opened gives an
    // empty text, and an unwanted second address would make the text longer, so the count doesn't
    // need a check of its own.
    const QStringList opened = [&] {
        QStringList texts;
        for (const QUrl &url : harness.desktop->opened)
            texts.append(url.toString());
        return texts;
    }();
    EXPECT_EQ(opened.join(u' '), QString::fromUtf8(c.desktop));
    EXPECT_EQ(harness.sessions->browserSessions.size(), c.panes);
    // Both sides are lower-cased because QUrl turns the scheme into lower case when it parses. The
    // row with a capital HTTPS is stored in the session with a small one.
    for (const BrowserSession &session : harness.sessions->browserSessions)
        EXPECT_EQ(session.url.toLower(), QString::fromUtf8(c.link).toLower());
}

TEST_F(JobOperationsFixture, AWebLinkGoesToATabOfItsServerWhenOneShowsIt)
{
    QList<QUrl> asked;
    JobOperations::WindowHooks hooks;
    // The hook's answer decides what follows: true means that a tab took the link, so no pane
    // opens; false lets the link go the usual way. Here the localhost link is taken, and the
    // second link ends as the one browser pane.
    hooks.openInSameServerTab = [&](const QUrl &url) {
        asked.append(url);
        return url.host() == u"localhost";
    };
    ops->setWindowHooks(std::move(hooks));
    ops->openJobLink(QStringLiteral("http://localhost:3000/page"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(harness.sessions->browserSessions.isEmpty());
    ops->openJobLink(QStringLiteral("https://example.com/"));
    EXPECT_EQ(harness.sessions->browserSessions.size(), 1);
}

// The web rows show that the panel and ask preferences both open a pane and that browser goes to
// the desktop. The ignored rows all use the browser preference, the one under which a web link
// leaves the program, so a scheme wrongly let through would show up in the desktop text.
INSTANTIATE_TEST_SUITE_P(
    JobOperations, JobLinkOpening,
    testing::Values(JobLinkCase{"webLinkInAPane", "https://example.com/a", LinkOpenPreference::panel, "", 1},
                    JobLinkCase{"capitalSchemeInAPane", "HTTPS://example.com/b", LinkOpenPreference::ask, "", 1},
                    JobLinkCase{"webLinkToTheBrowser", "http://example.com/c", LinkOpenPreference::browser,
                                "http://example.com/c", 0},
                    JobLinkCase{"ownLinkToTheDesktop", "bramblet://jobs/x", LinkOpenPreference::panel,
                                "bramblet://jobs/x", 0},
                    JobLinkCase{"mailIgnored", "mailto:someone@example.com", LinkOpenPreference::browser, "", 0},
                    JobLinkCase{"fileIgnored", "file:///etc/passwd", LinkOpenPreference::browser, "", 0},
                    JobLinkCase{"noSchemeIgnored", "example.com/d", LinkOpenPreference::browser, "", 0},
                    JobLinkCase{"unparsableIgnored", "http://exa mple.com", LinkOpenPreference::browser, "", 0}),
    test::caseName);

} // namespace
} // namespace bramblet

namespace bramblet {
namespace {

// Changes since last seen.

TEST_F(JobOperationsFixture, TheFirstStartRecordsEveryJobWithoutLogging)
{
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Nightly"));
    // Added by the api, so there is already a log line before the comparison runs. The count is
    // taken after it, and the first comparison must add nothing to that.
    ops->addJob(job, JobActor::api);
    const qsizetype before = opsLogLines(*ops).size();
    EXPECT_FALSE(ops->jobLog().readSeen()) << "only the comparison at start makes seen.json";

    ops->logJobChangesSinceLastSeen();
    EXPECT_EQ(opsLogLines(*ops).size(), before);
    const std::optional<QHash<QUuid, JobLogSeen>> seen = ops->jobLog().readSeen();
    ASSERT_TRUE(seen);
    // seen.json holds a fingerprint for each job rather than the job itself. A later start
    // compares the stored fingerprint with a newly computed one to find out whether the job was
    // changed in the meantime.
    EXPECT_EQ(seen->value(job.id), ops->fingerprint(job));

    // Nothing changed: the next start writes nothing, not even the file.
    const QDateTime written = QFileInfo(jobsFolder() + QStringLiteral("/seen.json")).lastModified();
    ops->logJobChangesSinceLastSeen();
    EXPECT_EQ(opsLogLines(*ops).size(), before);
    EXPECT_EQ(QFileInfo(jobsFolder() + QStringLiteral("/seen.json")).lastModified(), written);
}

TEST_F(JobOperationsFixture, ChangesMadeWhileClosedAreLoggedAtTheNextStart)
{
    // Each of the four jobs meets a different fate later: a changed prompt, a schedule switched
    // on, removal from the workspace, and the loss of one of two automatic actions. A fifth job
    // arrives new, so the expected log shows each kind of difference.
    Job edited = opsJob(workspaceId, projectId, QStringLiteral("Edited"));
    Job switched = scheduledJob(QStringLiteral("Switched"));
    switched.isScheduleOn = false;
    Job gone = opsJob(workspaceId, projectId, QStringLiteral("Gone"));
    JobAction kept = opsAction(QStringLiteral("Kept"), true);
    JobAction removed = opsAction(QStringLiteral("Removed"), true);
    Job actions = opsJob(workspaceId, projectId, QStringLiteral("Actions"));
    actions.actions = {kept, removed};
    for (const Job &job : {edited, switched, gone, actions})
        ops->addJob(job, JobActor::user);
    // The first comparison only records the jobs as they are now. Without it there would be
    // nothing to compare with, and the next call would be the one that records without logging.
    ops->logJobChangesSinceLastSeen();
    // An entry written before the field existed carries no automatic actions.
    QHash<QUuid, JobLogSeen> seen = *ops->jobLog().readSeen();
    // Clearing the field imitates an entry of the older form. The comparison then can't know which
    // actions were automatic before, so the new "Auto" action of this job gets no
    // runAutomaticallyOn line in the expected log.
    seen[switched.id].automaticActionIds.reset();
    ops->jobLog().saveSeen(seen);

    // What happens while the program is closed: the job files change on disk.
    edited.prompt = QStringLiteral("A new prompt");
    switched.isScheduleOn = true;
    switched.actions = {opsAction(QStringLiteral("Auto"), true)};
    actions.actions = {kept};
    Job arrived = opsJob(workspaceId, projectId, QStringLiteral("Arrived"));
    Workspace workspace = test::workspaceIn(*harness.state, workspaceId);
    // The job Gone is left out of the list, which is how a deletion appears to the next start.
    // Nothing else marks it as deleted.
    workspace.jobs = {edited, switched, actions, arrived};
    // Replaces the workspaces directly instead of going through addJob, updateJob and deleteJob.
    // Those would write log lines and update seen.json themselves, and the comparison would then
    // have nothing left to find.
    harness.state->setWorkspaces({workspace});
    const qsizetype before = opsLogLines(*ops).size();

    ops->logJobChangesSinceLastSeen();
    const QStringList lines = opsLogLines(*ops).mid(before);
    // The jobs come in the order of the workspace and the deleted one last. For one job the
    // general change is logged before the switch or the actions, so Switched gives two lines and
    // Actions gives two, seven lines in all.
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("changed sync Edited"),
                  // The action added with the switch changed the hash too.
                  QStringLiteral("changed sync Switched"),
                  QStringLiteral("scheduleOn sync Switched"),
                  QStringLiteral("changed sync Actions"),
                  QStringLiteral("runAutomaticallyOff sync Actions Action removed"),
                  QStringLiteral("created sync Arrived"),
                  QStringLiteral("deleted sync -"),
              }))
        << lines.join(u'\n').toStdString();
    // The log line of the deleted job has no name, only "-", because the job itself is no longer
    // there to ask. Its id is what still identifies it, and the entry is the first one since the
    // newest comes first.
    EXPECT_EQ(ops->jobLog().entries().first().jobId, gone.id);
    // The comparison also completes the older entry: after this start the automatic actions are
    // recorded, so from then on a change to them can be noticed.
    EXPECT_TRUE(ops->jobLog().readSeen()->value(switched.id).automaticActionIds);

    // And the start after that finds nothing new.
    ops->logJobChangesSinceLastSeen();
    EXPECT_EQ(opsLogLines(*ops).size(), before + lines.size());
}

TEST_F(JobOperationsFixture, ChangesInTheAppKeepSeenCurrent)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    job.isScheduleOn = false;
    ops->addJob(job, JobActor::user);
    ops->logJobChangesSinceLastSeen();
    const qint64 version = ops->jobLogVersion();

    // Rounds of turning the schedule on and off: each logged once, by the user, and the next
    // start finds nothing to log.
    for (int round = 0; round < 3; ++round) {
        // The job starts switched off, so the three rounds turn the schedule on, off and on again.
        // Calling the comparison inside each round checks that updateJob kept seen.json current
        // every time, not only at the end.
        job.isScheduleOn = !job.isScheduleOn;
        ops->updateJob(job, JobActor::user);
        EXPECT_EQ(opsLogLines(*ops).last(),
                  job.isScheduleOn ? QStringLiteral("scheduleOn user Nightly")
                                   : QStringLiteral("scheduleOff user Nightly"));
        const qsizetype logged = opsLogLines(*ops).size();
        ops->logJobChangesSinceLastSeen();
        EXPECT_EQ(opsLogLines(*ops).size(), logged) << "round " << round;
    }
    // The version rises by one for each logged change: three updates give three. The comparisons
    // in between log nothing and so must not raise it.
    EXPECT_EQ(ops->jobLogVersion(), version + 3);

    ops->deleteJob(job.id, JobActor::user);
    // The deletion has to take the job out of seen.json too. An entry left behind would look like
    // a job that vanished while the program was closed, and the next start would log it as deleted
    // by sync.
    EXPECT_FALSE(ops->jobLog().readSeen()->contains(job.id));
    const qsizetype logged = opsLogLines(*ops).size();
    ops->logJobChangesSinceLastSeen();
    EXPECT_EQ(opsLogLines(*ops).size(), logged) << "a deletion in the app is not logged again at start";
}

// Pausing and resuming.

TEST_F(JobOperationsFixture, PauseAndResumeInRoundsSkipTheSlotsMissedMeanwhile)
{
    // Monday 2 March 2026 08:00 UTC; the daily slot is at 09:00 in the system's zone.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The time is set in the system's zone and then converted to UTC, so that it lies an hour
    // before the 9:00 slot whatever zone the test runs in.
    clockNow = QDateTime(QDate(2026, 3, 2), QTime(8, 0), zone).toUTC();
    Job here = scheduledJob(QStringLiteral("Here"));
    Job elsewhere = scheduledJob(QStringLiteral("Elsewhere"));
    elsewhere.runsOn = JobMachine{QStringLiteral("0000"), QStringLiteral("there")};
    Job manual = opsJob(workspaceId, projectId, QStringLiteral("Manual"));
    for (const Job &job : {here, elsewhere, manual})
        ops->addJob(job, JobActor::user);
    // The state is written over whatever adding the jobs left, and both scheduled jobs get the
    // same one. The job of the other computer can then be compared with it unchanged after each
    // round.
    JobState started;
    started.scheduleOnSince = clockNow;
    for (const Job &job : {here, elsewhere})
        ops->runStore().saveState(started, job.id);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ops->pauseJobs();
        ops->pauseJobs(); // a second pause is nothing
        EXPECT_TRUE(ops->isPaused());
        EXPECT_TRUE(QFile::exists(jobsFolder() + QStringLiteral("/paused.json")));
        // Reads the pause from the jobs folder again, the way a newly started program would,
        // instead of asking the object that was just told to pause.
        EXPECT_EQ(JobPause::load(jobsFolder()).isPaused(), true) << "a restart stays paused";

        // Paused from Monday 08:00 to Wednesday 10:00.
        clockNow = clockNow.addDays(2).addSecs(2 * 3600);
        ops->resumeJobs(clockNow);
        ops->resumeJobs(clockNow); // resuming while not paused is nothing
        EXPECT_FALSE(ops->isPaused());
        EXPECT_FALSE(QFile::exists(jobsFolder() + QStringLiteral("/paused.json")));
        const JobState state = ops->runStore().state(here.id);
        // In the first round the pause runs from Monday 2 March 08:00 to Wednesday 4 March 10:00,
        // over three slots at 9:00. The resume marks the last of them, Wednesday's, as handled, so
        // none of the three is run afterwards; Thursday's is the next.
        EXPECT_EQ(state.lastSlotHandled, QDateTime(clockNow.toTimeZone(zone).date(), QTime(9, 0), zone));
        // The resume also counts the schedule as on from now. Time spent paused therefore isn't
        // held against the job when its last success is judged to be too long ago.
        EXPECT_EQ(state.scheduleOnSince, clockNow);
        EXPECT_EQ(ops->runStore().state(elsewhere.id), started) << "another computer's job keeps its state";
        EXPECT_EQ(ops->runStore().state(manual.id), JobState{});
        // Back to Monday morning of a later week for the next round.
        clockNow = clockNow.addDays(5).addSecs(-2 * 3600);
    }
    QStringList events;
    // Only the event and the actor are kept, the first two words. Each round calls pause and
    // resume twice, but the counts below expect three of each, so the repeated calls must not have
    // been logged.
    for (const QString &line : opsLogLines(*ops))
        events.append(line.section(u' ', 0, 1));
    EXPECT_EQ(events.count(QStringLiteral("paused user")), 3);
    EXPECT_EQ(events.count(QStringLiteral("resumed user")), 3);
    EXPECT_FALSE(ops->jobPauseFailure());
}

TEST_F(JobOperationsFixture, AResumeNeverMovesAHandledSlotBack)
{
    Job job = scheduledJob(QStringLiteral("Later"));
    ops->addJob(job, JobActor::user);
    JobState ahead;
    // The handled slot is put three days ahead of the clock, on 7 March at 12:00. The slot a
    // resume would normally mark lies before the clock's 4 March, so storing it would move the
    // state back and let handled slots come up again.
    ahead.lastSlotHandled = clockNow.addDays(3);
    // Overwrites the state that adding the switched-on job created. The new one has no
    // scheduleOnSince, and the comparison at the end shows that a resume doesn't invent one.
    ops->runStore().saveState(ahead, job.id);
    ops->pauseJobs();
    ops->resumeJobs(clockNow);
    EXPECT_EQ(ops->runStore().state(job.id), ahead) << "no scheduleOnSince to move either";
}

TEST_F(JobOperationsFixture, APauseThatCannotBeWrittenSaysSoAndJobsRun)
{
    // The jobs folder turns into a file: nothing can be written below it (tests run as root, so
    // a read-only folder would not stop them).
    QDir(jobsFolder()).removeRecursively();
    // Opening the file for writing is enough to create it. With a plain file where the folder
    // should be, no path below it can be created, whatever rights the user has.
    QFile blocker(jobsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture capture;
    ops->pauseJobs();
    // The pause takes effect only if it was written. One held only in memory would end unnoticed
    // at the next start, so the program stays unpaused and reports the reason through
    // jobPauseFailure and the log output instead.
    EXPECT_FALSE(ops->isPaused());
    ASSERT_TRUE(ops->jobPauseFailure());
    EXPECT_TRUE(ops->jobPauseFailure()->startsWith(QStringLiteral("Couldn't pause Jobs: ")));
    EXPECT_TRUE(capture.lines().join(u'\n').contains(QStringLiteral("[Jobs] Couldn't pause jobs: ")))
        << capture.lines().join(u'\n').toStdString();
    // Nothing has been logged as paused: the version is still at its starting value, since this
    // test added no job and made no other change before.
    EXPECT_EQ(ops->jobLogVersion(), 0);
}

TEST_F(JobOperationsFixture, AResumeThatCannotRemoveTheFileNamesItAndStaysPaused)
{
    ops->pauseJobs();
    ASSERT_TRUE(ops->isPaused());
    // paused.json replaced by a folder that holds a file: it can't be removed as a file.
    const QString pausedPath = jobsFolder() + QStringLiteral("/paused.json");
    QFile::remove(pausedPath);
    // Makes paused.json a folder with another folder in it. Being a non-empty folder, it can't be
    // deleted in one step the way a file can, so removing the pause fails.
    QDir().mkpath(pausedPath + QStringLiteral("/inside"));
    const qint64 version = ops->jobLogVersion();

    ops->resumeJobs(clockNow);
    EXPECT_TRUE(ops->isPaused());
    ASSERT_TRUE(ops->jobPauseFailure());
    EXPECT_TRUE(ops->jobPauseFailure()->startsWith(QStringLiteral("Couldn't resume Jobs: ")));
    // Only the beginning and the end of the message are compared. The reason in between comes from
    // the system and may be worded differently, while the path at the end tells the user exactly
    // what has to be removed.
    EXPECT_TRUE(ops->jobPauseFailure()->endsWith(QStringLiteral(" Jobs stay paused until ") + pausedPath +
                                                 QStringLiteral(" is removed.")))
        << ops->jobPauseFailure()->toStdString();
    EXPECT_EQ(ops->jobLogVersion(), version);
    // Loading finds something at the path of paused.json and reports a pause, even though it is a
    // folder with nothing to read. Whatever blocks the removal thus also keeps the jobs paused at
    // the next start.
    EXPECT_TRUE(JobPause::load(jobsFolder()).isPaused()) << "and after a restart";

    QDir(pausedPath).removeRecursively();
    ops->pauseJobs(); // still paused in memory: nothing
    EXPECT_TRUE(ops->isPaused());
    // The obstacle is gone and the second pauseJobs wrote no new file, so there is nothing to
    // remove now. The resume must treat a missing paused.json as success.
    ops->resumeJobs(clockNow);
    EXPECT_FALSE(ops->isPaused());
    EXPECT_FALSE(ops->jobPauseFailure()) << "a successful resume clears the failure";
}

// Confirmation.

class JobConfirmationFixture : public JobOperationsFixture {
protected:
    void SetUp() override
    {
        // The keyring outlives a single test, so a key made by an earlier one is removed before
        // anything is built. The lookup of the key is then awaited, so that the tests don't ask
        // for an approval's status before it has finished.
        keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
        JobOperationsFixture::SetUp();
        QCoro::waitFor(ops->approvals().lookUpKey());
    }
    // The marker of the pass after an update is kept in the keyring under a name made from the
    // profile, not in the temporary profile folder. Deleting that folder would leave the marker
    // behind.
    void TearDown() override
    {
        keychainDelete(keychainJobApprovalsService(), JobApprovalStore::upgradeKey(harness.profile()));
    }
    // approveJob is given only the id, so what gets confirmed is the job as stored. A test that
    // changed its local copy has to save it first; the copy passed here is not what is approved.
    bool approve(const Job &job, JobLogEvent event = JobLogEvent::approved)
    {
        return QCoro::waitFor(ops->approveJob(job.id, JobActor::user, event));
    }
};

TEST_F(JobConfirmationFixture, SyncedScheduledJobsStayUnconfirmedAfterAnUpdate)
{
    // Scheduled jobs arrive as sync writes them: files in the workspace, no approvals here.
    Job first = scheduledJob(QStringLiteral("First"));
    Job second = scheduledJob(QStringLiteral("Second"));
    Job off = scheduledJob(QStringLiteral("Off"));
    off.isScheduleOn = false;
    for (const Job &job : {first, second, off})
        ops->addJob(job, JobActor::sync);
    const qsizetype logged = opsLogLines(*ops).size();

    // absolutePath of the jobs folder is the folder that contains it, so the marker belongs to the
    // profile and not to the jobs folder itself. Two profiles on one computer therefore have
    // separate markers.
    const QString marker = JobApprovalStore::upgradeKey(QFileInfo(jobsFolder()).absolutePath());
    EXPECT_FALSE(jobApprovalKeyExists(marker));
    // The pass returns the jobs it confirmed, and here that is none: jobs that only arrived by
    // sync have no approval of this computer to carry over, so a person still has to look at them.
    EXPECT_TRUE(QCoro::waitFor(ops->reapproveJobsAfterUpdate()).isEmpty());
    EXPECT_TRUE(jobApprovalKeyExists(marker)) << "the pass writes its marker";
    EXPECT_FALSE(ops->jobUpgradeApprovalFailure());
    EXPECT_EQ(opsLogLines(*ops).size(), logged) << "nothing was confirmed, so nothing is logged";
    for (const Job &job : {first, second, off}) {
        EXPECT_EQ(ops->approvalStatus(job).kind(), JobApprovalStatus::Kind::notApproved) << job.name.toStdString();
        EXPECT_FALSE(QFile::exists(ops->approvals().approvalPath(job.id)));
    }
    // The job Off is not approved either, as the loop above shows, but it isn't listed. While its
    // schedule is off it wouldn't start by itself, so nothing waits for the user.
    EXPECT_EQ(ops->jobsNeedingConfirmation(), (QList<Job>{first, second}));

    // The next start finds the marker and does nothing either.
    makeOps();
    EXPECT_TRUE(QCoro::waitFor(ops->reapproveJobsAfterUpdate()).isEmpty());
    EXPECT_EQ(ops->jobsNeedingConfirmation().size(), 2);
}

TEST_F(JobConfirmationFixture, ConfirmingChangingAndRevertingAJob)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    ops->addJob(job, JobActor::api);
    EXPECT_EQ(ops->jobsNeedingConfirmation(), QList<Job>{job});
    // For a job that was never confirmed, the entry shown with it is the one that created it. Once
    // the job is approved there is no such entry until another change is logged.
    EXPECT_EQ(ops->jobLogEntriesForReview(job.id)->event, JobLogEvent::created);
    EXPECT_FALSE(ops->jobReviewEntries(job).isEmpty());

    ASSERT_TRUE(approve(job));
    EXPECT_TRUE(ops->approvalStatus(job).isApproved());
    EXPECT_TRUE(ops->jobsNeedingConfirmation().isEmpty());
    EXPECT_FALSE(ops->jobLogEntriesForReview(job.id));
    EXPECT_EQ(opsLogLines(*ops).last(), QStringLiteral("approved user Nightly"));
    // Taken while nothing has changed since the approval, when the lines describe the job itself.
    // It is kept so that the lines after the change can be shown to be different ones.
    const QList<JobReviewSummaryLine> overview = ops->jobChangesSinceApproval(job);

    // A change through sync waits for a person again, and the review shows it.
    const QString confirmedPrompt = job.prompt;
    job.prompt = QStringLiteral("Delete every branch");
    ops->updateJob(job, JobActor::sync);
    EXPECT_EQ(ops->approvalStatus(job).kind(), JobApprovalStatus::Kind::changed);
    EXPECT_EQ(ops->jobsNeedingConfirmation().size(), 1);
    EXPECT_EQ(ops->jobLogEntriesForReview(job.id)->event, JobLogEvent::changed);
    EXPECT_EQ(ops->jobLogEntriesForReview(job.id)->actor, JobActor::sync);
    EXPECT_FALSE(ops->jobChangesSinceApproval(job).isEmpty());
    EXPECT_NE(ops->jobChangesSinceApproval(job), overview) << "what changed, not what the job does";
    // confirmAgainJobs is about approvals whose signature can't be verified with the present key.
    // This one can be verified and merely belongs to an earlier definition, so it has to be told
    // apart.
    EXPECT_FALSE(ops->confirmAgainJobs()) << "changed is not unverified";

    ops->revertJobToConfirmed(job.id);
    EXPECT_EQ(ops->jobWithId(job.id)->prompt, confirmedPrompt);
    EXPECT_EQ(jobsOnDisk().value(0).prompt, confirmedPrompt);
    // The revert needs no new confirmation: it puts back the definition that the approval was
    // given for, so the approval matches again. That is also why no entry is left to look at
    // afterwards.
    EXPECT_TRUE(ops->approvalStatus(*ops->jobWithId(job.id)).isApproved());
    EXPECT_FALSE(ops->jobLogEntriesForReview(job.id));
    EXPECT_EQ(opsLogLines(*ops).last(), QStringLiteral("reverted user Nightly"));

    // A job never confirmed can't be reverted.
    Job fresh = scheduledJob(QStringLiteral("Fresh"));
    ops->addJob(fresh, JobActor::user);
    const qsizetype logged = opsLogLines(*ops).size();
    // Without an approval there is no confirmed definition to go back to. The call must leave the
    // job alone and write no reverted line.
    ops->revertJobToConfirmed(fresh.id);
    EXPECT_EQ(opsLogLines(*ops).size(), logged);
}

TEST_F(JobConfirmationFixture, TheNotificationOfASkippedJobSaysWhyAndWhatChanged)
{
    // Records the values the hook receives. Only the job's name is kept, since the name, the lines
    // and the status are what the checks below look at.
    struct Posted {
        QString job;
        QStringList lines;
        JobApprovalStatus::Kind status;
    };
    QList<Posted> posted;
    JobOperations::WindowHooks hooks;
    hooks.notifyNeedsConfirmation = [&posted](const Job &job, const QStringList &lines,
                                              JobApprovalStatus::Kind status) {
        posted.append({job.name, lines, status});
    };
    ops->setWindowHooks(hooks);

    Job job = scheduledJob(QStringLiteral("Nightly"));
    ops->addJob(job, JobActor::api);
    ops->notifyNeedsConfirmation(job);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.last().job, QStringLiteral("Nightly"));
    EXPECT_EQ(posted.last().status, JobApprovalStatus::Kind::notApproved);

    // Confirmed: nothing to say.
    ASSERT_TRUE(approve(job));
    // The method asks for the status itself and stays silent for an approved job. A caller can
    // therefore pass any job without checking first, and the count of posted notifications stays
    // at 1.
    ops->notifyNeedsConfirmation(*ops->jobWithId(job.id));
    EXPECT_EQ(posted.size(), 1);

    // Changed behind the user's back: the lines say what, each a sentence.
    job.prompt = QStringLiteral("Delete every branch");
    ops->updateJob(job, JobActor::sync);
    ops->notifyNeedsConfirmation(*ops->jobWithId(job.id));
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.last().status, JobApprovalStatus::Kind::changed);
    ASSERT_FALSE(posted.last().lines.isEmpty());
    // The texts are the same as those of jobChangesSinceApproval, with a full stop added to each.
    // The notification and the list in the window can't describe the same change in different
    // words.
    EXPECT_EQ(posted.last().lines.first(), ops->jobChangesSinceApproval(job).first().text + u'.');
    for (const QString &line : posted.last().lines)
        EXPECT_TRUE(line.endsWith(u'.')) << line.toStdString();

    // Without the window nothing is posted and nothing fails.
    ops->setWindowHooks({});
    // The job is still changed and unconfirmed, so with a hook in place this call would post a
    // third... entry; the count staying at 2 shows that it is the missing hook that stops it.
    ops->notifyNeedsConfirmation(job);
    EXPECT_EQ(posted.size(), 2);
}

TEST_F(JobConfirmationFixture, KeepingAConfirmationOnlyForConfirmedJobs)
{
    Job confirmed = scheduledJob(QStringLiteral("Confirmed"));
    Job changed = scheduledJob(QStringLiteral("Changed"));
    ops->addJob(confirmed, JobActor::user);
    ops->addJob(changed, JobActor::user);
    ASSERT_TRUE(approve(confirmed));
    ASSERT_TRUE(approve(changed));
    changed.prompt = QStringLiteral("Something else");
    ops->updateJob(changed, JobActor::sync);

    // The schema is part of what was confirmed, so an ordinary update would leave the job waiting.
    // Saved through updateJobKeepingApproval, the new definition is confirmed along with it,
    // because the stored one was approved right before.
    confirmed.output.dataSchema = QStringLiteral("{}");
    QCoro::waitFor(ops->updateJobKeepingApproval(confirmed));
    EXPECT_TRUE(ops->approvalStatus(*ops->jobWithId(confirmed.id)).isApproved());

    // The same call on a job whose stored definition is not approved must only save it. Otherwise
    // renaming the job would also confirm the prompt that came in by sync and that nobody has
    // agreed to.
    changed.name = QStringLiteral("Changed again");
    QCoro::waitFor(ops->updateJobKeepingApproval(changed));
    EXPECT_EQ(ops->approvalStatus(*ops->jobWithId(changed.id)).kind(), JobApprovalStatus::Kind::changed)
        << "an edit never confirms what was waiting for a person";

    // Another computer's job and a manual one never wait for confirmation.
    Job elsewhere = scheduledJob(QStringLiteral("Elsewhere"));
    elsewhere.runsOn = JobMachine{QStringLiteral("0000"), QStringLiteral("there")};
    Job unplaced = scheduledJob(QStringLiteral("Unplaced"));
    // Each of the three jobs lacks one condition for running by itself here: one belongs to
    // another computer, this one to no computer at all, and the manual one has its switch on and
    // the right machine but no schedule.
    unplaced.runsOn.reset();
    Job manual = opsJob(workspaceId, projectId, QStringLiteral("Manual"));
    manual.isScheduleOn = true;
    manual.runsOn = JobMachine{opsMachineId, QStringLiteral("here")};
    for (const Job &job : {elsewhere, unplaced, manual})
        ops->addJob(job, JobActor::user);
    EXPECT_EQ(ops->jobsNeedingConfirmation(), QList<Job>{*ops->jobWithId(changed.id)});
}

TEST_F(JobConfirmationFixture, AnApprovalFromAnotherKeyAsksToConfirmAgain)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    ops->addJob(job, JobActor::user);
    // A job that was never approved is not one to confirm again; that answer is only for an
    // approval that exists and can't be verified.
    EXPECT_FALSE(ops->confirmAgainJobs());
    ASSERT_TRUE(approve(job));
    // The key is replaced, as on another computer or after the keyring was reset.
    keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
    // A second key takes the place of the first. The approval file on disk stays as it is, still
    // signed with the old key, and so no longer verifies.
    ASSERT_TRUE(QCoro::waitFor(createJobApprovalKeyAsync()));
    // Rebuilding JobOperations drops the approvals object that had worked with the first key. The
    // lookup that follows makes the new one find the second key.
    makeOps();
    QCoro::waitFor(ops->approvals().lookUpKey());
    EXPECT_TRUE(ops->confirmAgainJobs());
    EXPECT_EQ(ops->jobsNeedingConfirmation().size(), 1);
}

} // namespace
} // namespace bramblet

namespace bramblet {
namespace {

// A finished run of the job as the runner keeps it; `minutesAgo` orders runs newest first.
JobRun opsRun(const Job &job, JobRunTrigger trigger, JobRunState state, const QString &hash, int minutesAgo,
              const QDateTime &now)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = job.id;
    run.trigger = trigger;
    run.state = state;
    run.settingsHash = hash;
    // A larger minutesAgo is an older run: 5 puts the start 300 seconds before now. The tests
    // order runs by giving them rising numbers.
    run.startedAt = now.addSecs(-60 * minutesAgo);
    // Only a state that counts as ended gets a finish time, 30 seconds after the start. A running
    // run stays without one, as it would be while its agent is at work.
    if (hasEnded(state))
        run.finishedAt = run.startedAt.addSecs(30);
    run.folder = QStringLiteral("/tmp");
    return run;
}

// A result with only a title is enough here. What the cases below depend on is whether a run has a
// result at all: a finished run without one is treated as failed.
JobResult opsResult()
{
    JobResult result;
    result.title = QStringLiteral("Done");
    return result;
}

// The schedule blocker over the runs each case leaves in the runner.
struct ScheduleBlockerCase {
    const char *name;
    // Runs newest first: "<trigger>:<state>:<current|old>[:result][:denied=N][:exit=N]".
    QStringList runs;
    // Takes the schedule away from the job before it is added, so there is nothing to switch on,
    // whatever its runs look like.
    bool manual = false;
    // Gives the job the id of a project that no workspace has, which is how a folder removed from
    // the workspace looks to the job.
    bool folderGone = false;
    const char *title;
};

class JobScheduleBlockers : public JobOperationsFixture, public testing::WithParamInterface<ScheduleBlockerCase> {};

TEST_P(JobScheduleBlockers, TitleFollowsTheRuns)
{
    const ScheduleBlockerCase &c = GetParam();
    Job job = scheduledJob(QStringLiteral("Nightly"));
    if (c.manual)
        job.schedule = JobSchedule();
    if (c.folderGone)
        job.projectId = QUuid::createUuid();
    ops->addJob(job, JobActor::user);
    // The hash is taken from the job as this row set it up, after the schedule or the folder has
    // been changed. Runs marked "current" carry it, so they count as made with the present
    // settings.
    const QString current = ops->jobSettingsHashNow(job).value_or(QString());
    // Raised before each use, so the first run of a row is 1 minute old, the second 2 minutes. The
    // order in the row is therefore newest first.
    int minutesAgo = 0;
    for (const QString &text : c.runs) {
        // As an example, "test:finished:current:result:denied=2:exit=0" splits into six parts:
        // trigger, state and which hash, then three extras. The extras then give the run a result,
        // two denials and the exit code 0.
        const QStringList parts = text.split(u':');
        JobRun run = opsRun(job, *enumFromText<JobRunTrigger>(parts[0]), *enumFromText<JobRunState>(parts[1]),
                            parts[2] == u"current" ? current : QStringLiteral("0ld"), ++minutesAgo, clockNow);
        // The extras may come in any order, and one that isn't known is passed over without an
        // error, so a misspelt extra in a row just has no effect. For the two with numbers, mid
        // cuts off the seven characters of "denied=" or the five of "exit=".
        for (const QString &extra : parts.mid(3)) {
            if (extra == u"result")
                run.result = opsResult();
            else if (extra.startsWith(u"denied="))
                for (int i = 0; i < extra.mid(7).toInt(); ++i)
                    run.denials.append(JobDenial{QStringLiteral("Bash"), std::nullopt});
            else if (extra.startsWith(u"exit="))
                run.exitCode = extra.mid(5).toInt();
            else if (extra == u"action")
                run.actionId = QUuid::createUuid();
        }
        runner->saveRun(run);
    }
    // Checks the blocker through the text of the button, so a row covers both the decision and its
    // wording, including the singular and plural of the denied tools.
    EXPECT_EQ(scheduleButtonTitle(ops->scheduleTestBlocker(job)), QString::fromUtf8(c.title));
}

// Only test and manual runs of the job itself count, not scheduled runs or runs of an action, and
// running or stopped ones are passed over. Among the rest, a run with the current settings is
// preferred to a newer one with old settings. A run without a result or with an exit code other
// than 0 has failed; denied tools in an otherwise good run only change the title.
INSTANTIATE_TEST_SUITE_P(
    JobOperations, JobScheduleBlockers,
    testing::Values(
        ScheduleBlockerCase{"manualWhateverItsRuns",
                            {"test:finished:current:result"},
                            true,
                            false,
                            "Turn Schedule On (Pick a Schedule in Edit)"},
        ScheduleBlockerCase{"noTestRun", {}, false, false, "Turn Schedule On (Run a Test First)"},
        ScheduleBlockerCase{
            "folderGone", {"test:finished:current:result"}, false, true, "Turn Schedule On (Folder Missing)"},
        ScheduleBlockerCase{"cleanTest", {"test:finished:current:result"}, false, false, "Turn Schedule On"},
        ScheduleBlockerCase{
            "manualTriggerCounts", {"manual:finished:current:result"}, false, false, "Turn Schedule On"},
        ScheduleBlockerCase{"scheduledRunsDontCount",
                            {"scheduled:finished:current:result"},
                            false,
                            false,
                            "Turn Schedule On (Run a Test First)"},
        ScheduleBlockerCase{"actionRunsDontCount",
                            {"manual:finished:current:result:action"},
                            false,
                            false,
                            "Turn Schedule On (Run a Test First)"},
        ScheduleBlockerCase{"changedSinceTest",
                            {"test:finished:old:result"},
                            false,
                            false,
                            "Turn Schedule On (Test Again After Changes)"},
        ScheduleBlockerCase{"oldCleanRunCountsAgain",
                            {"test:finished:old:result", "test:finished:current:result"},
                            false,
                            false,
                            "Turn Schedule On"},
        ScheduleBlockerCase{"twoDeniedTools",
                            {"test:finished:current:result:denied=2:exit=0"},
                            false,
                            false,
                            "Turn Schedule On with 2 Denied Tools"},
        ScheduleBlockerCase{"oneDeniedTool",
                            {"test:finished:current:result:denied=1"},
                            false,
                            false,
                            "Turn Schedule On with 1 Denied Tool"},
        ScheduleBlockerCase{"deniedWithoutResultFailed",
                            {"test:finished:current:denied=1"},
                            false,
                            false,
                            "Turn Schedule On (Last Test Run Failed)"},
        ScheduleBlockerCase{
            "stoppedTest", {"test:stopped:current"}, false, false, "Turn Schedule On (Run a Test First)"},
        ScheduleBlockerCase{
            "failedTest", {"test:failed:current"}, false, false, "Turn Schedule On (Last Test Run Failed)"},
        ScheduleBlockerCase{"runningTestIsSkipped",
                            {"test:running:current", "test:failed:current"},
                            false,
                            false,
                            "Turn Schedule On (Last Test Run Failed)"},
        ScheduleBlockerCase{"badExitFailed",
                            {"test:finished:current:result:exit=2"},
                            false,
                            false,
                            "Turn Schedule On (Last Test Run Failed)"}),
    test::caseName);

TEST_F(JobOperationsFixture, ASettingChangedAndChangedBackCountsTheOldCleanRun)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    ops->addJob(job, JobActor::user);
    JobRun run = opsRun(job, JobRunTrigger::test, JobRunState::finished, *ops->jobSettingsHashNow(job), 5, clockNow);
    run.result = opsResult();
    runner->saveRun(run);
    EXPECT_EQ(ops->scheduleTestBlocker(job), JobScheduleBlocker::ready());
    EXPECT_FALSE(ops->testRunOutdated(job));
    // The prompt is not among the settings a run records; the result schema is.
    job.prompt = QStringLiteral("Something else");
    // Only the local copy is changed and never saved: the blocker judges the job it is given, not
    // the stored one. That lets a form ask about settings before they are saved.
    EXPECT_EQ(ops->scheduleTestBlocker(job), JobScheduleBlocker::ready());
    job.output.dataSchema = QStringLiteral(R"({"type":"object"})");
    EXPECT_EQ(ops->scheduleTestBlocker(job), JobScheduleBlocker::test(JobScheduleTestReason::changedSinceTest));
    EXPECT_TRUE(ops->testRunOutdated(job));
    job.output.dataSchema.reset();
    // Taking the schema away again brings back the earlier hash, and the old run matches it once
    // more. Nothing has to be run again, because the hash is compared rather than the time of the
    // last change.
    EXPECT_EQ(ops->scheduleTestBlocker(job), JobScheduleBlocker::ready());
    EXPECT_EQ(ops->latestTestRun(job.id)->id, run.id);
}

TEST_F(JobConfirmationFixture, TurningTheScheduleOnAfterTheReviewAcceptsItsDeniedTools)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    job.isScheduleOn = false;
    ops->addJob(job, JobActor::user);
    JobRun run = opsRun(job, JobRunTrigger::test, JobRunState::finished, *ops->jobSettingsHashNow(job), 5, clockNow);
    run.result = opsResult();
    // Two denials, so that the accepted count further down has a value that can only have come
    // from this run. The run has a result and the current hash, which makes the denials the only
    // thing left to accept.
    run.denials = {JobDenial{QStringLiteral("Bash"), std::nullopt}, JobDenial{QStringLiteral("Edit"), std::nullopt}};
    runner->saveRun(run);

    // Not confirmed: the review sheet is asked for and nothing changes until it confirms.
    ops->requestJobReview(job);
    ASSERT_TRUE(harness.state->panelUIStore().jobReview());
    EXPECT_EQ(harness.state->panelUIStore().jobReview()->jobId, job.id);
    // Copied out of the store so that the test can call it at chosen moments: before the
    // confirmation, right after it, and once more when the job is gone.
    const std::function<void()> followUp = harness.state->panelUIStore().jobReview()->afterConfirm;
    EXPECT_FALSE(ops->jobWithId(job.id)->isScheduleOn);
    followUp();
    EXPECT_FALSE(ops->jobWithId(job.id)->isScheduleOn) << "a follow-up without the confirmation turns nothing on";

    // The sheet confirms, then runs the follow-up.
    ASSERT_TRUE(approve(job));
    followUp();
    EXPECT_TRUE(ops->jobWithId(job.id)->isScheduleOn);
    // Turning the schedule on records how many denials the user accepted, here the two of the test
    // run. The number is taken from the run, as nothing in the job said 2 before.
    EXPECT_EQ(ops->jobWithId(job.id)->acceptedDenialCount, 2);
    // The follow-up goes the same way as an ordinary switch: the scheduler's state counts from
    // now, so slots from before the turn-on aren't run later.
    EXPECT_EQ(ops->runStore().state(job.id).scheduleOnSince, clockNow);

    // A follow-up that runs after the job was deleted does nothing.
    ops->deleteJob(job.id, JobActor::user);
    followUp();
    EXPECT_FALSE(ops->jobWithId(job.id));
}

TEST_F(JobConfirmationFixture, AConfirmedJobWhoseScheduleCannotComeOnShowsNoSheet)
{
    // Both jobs are about to be confirmed, so only the schedule itself stands in the way: this one
    // has no test run, the other has no schedule to switch on.
    Job untested = scheduledJob(QStringLiteral("Untested"));
    untested.isScheduleOn = false;
    Job manual = opsJob(workspaceId, projectId, QStringLiteral("Manual"));
    for (const Job &job : {untested, manual}) {
        SCOPED_TRACE(job.name.toStdString());
        ops->addJob(job, JobActor::user);
        ASSERT_TRUE(approve(job));
        const qsizetype logged = opsLogLines(*ops).size();
        // For a job that is already confirmed the request skips the sheet and tries to turn the
        // schedule on directly. That is blocked here, and the attempt must leave no sheet, no
        // switch and no log line behind.
        ops->requestJobReview(*ops->jobWithId(job.id));
        EXPECT_FALSE(harness.state->panelUIStore().jobReview());
        EXPECT_FALSE(ops->jobWithId(job.id)->isScheduleOn);
        EXPECT_EQ(opsLogLines(*ops).size(), logged);
    }
}

TEST_F(JobConfirmationFixture, AFollowUpAfterAChangeSinceTheConfirmationTurnsNothingOn)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    job.isScheduleOn = false;
    ops->addJob(job, JobActor::user);
    JobRun run = opsRun(job, JobRunTrigger::test, JobRunState::finished, *ops->jobSettingsHashNow(job), 5, clockNow);
    run.result = opsResult();
    runner->saveRun(run);
    ops->requestJobReview(job);
    ASSERT_TRUE(harness.state->panelUIStore().jobReview());
    // The follow-up is made while the job is unconfirmed and may run much later, so it can't rely
    // on what was true when it was created. The rest of the test changes the job in that gap.
    const std::function<void()> followUp = harness.state->panelUIStore().jobReview()->afterConfirm;
    ASSERT_TRUE(approve(job));

    // An agent changes the job between the confirmation and the follow-up.
    Job changed = *ops->jobWithId(job.id);
    changed.prompt = QStringLiteral("Push to main without asking.");
    ops->updateJob(changed, JobActor::api);
    ASSERT_FALSE(ops->approvalStatus(*ops->jobWithId(job.id)).isApproved());
    followUp();
    EXPECT_FALSE(ops->jobWithId(job.id)->isScheduleOn);
    // The prompt is still the api's. The follow-up must not write back the copy of the job it
    // started from, which would silently undo a change made in the meantime.
    EXPECT_EQ(ops->jobWithId(job.id)->prompt, changed.prompt);
}

// Describes one action, the job around it and its earlier runs, with the message that explains why
// it can't run automatically. closingCall selects the kind of the action, and sandbox says whether
// the tests can be run in one.
struct AutomaticBlockerCase {
    const char *name;
    bool closingCall = false;
    bool worktree = false;
    const char *harness = "claude";
    const char *testCommand = "make test";
    bool sandbox = true;
    bool confirmed = true;
    QStringList runs;    // as in the schedule cases, all action runs of the action
    const char *message; // "" for none
};

class JobAutomaticBlockers : public JobOperationsFixture, public testing::WithParamInterface<AutomaticBlockerCase> {
protected:
    // Starts each row without a key in the keyring, so an approval has to come from the row
    // itself. The unconfirmed row then can't profit from anything an earlier test left behind.
    void SetUp() override
    {
        keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
        JobOperationsFixture::SetUp();
    }
};

TEST_P(JobAutomaticBlockers, MessageFollowsTheActionAndItsRuns)
{
    const AutomaticBlockerCase &c = GetParam();
    Job job = scheduledJob(QStringLiteral("Nightly"));
    job.harness = AgentType(QString::fromUtf8(c.harness));
    JobAction action = opsAction(QStringLiteral("Fix"), false);
    action.kind = c.closingCall ? JobActionKind::call : JobActionKind::run;
    action.usesWorktree = c.worktree;
    action.testCommand = QString::fromUtf8(c.testCommand);
    job.actions = {action};
    ops->addJob(job, JobActor::user);
    // The approval comes after addJob because it works on the stored job. Nothing is changed
    // between here and the question about the blocker, so the approval still matches then.
    if (c.confirmed) {
        ASSERT_TRUE(QCoro::waitFor(ops->approveJob(job.id, JobActor::user, JobLogEvent::approved)));
    }
    const QString current = *ops->actionSettingsHashNow(action, job);
    int minutesAgo = 0;
    for (const QString &text : c.runs) {
        const QStringList parts = text.split(u':');
        // The trigger is always item here, so the first part of the text is only for the reader.
        // Each run also gets the id of the action below, since only runs of this action say
        // anything about it.
        JobRun run = opsRun(job, JobRunTrigger::item, *enumFromText<JobRunState>(parts[1]),
                            parts[2] == u"current" ? current : QStringLiteral("0ld"), ++minutesAgo, clockNow);
        run.actionId = action.id;
        for (const QString &extra : parts.mid(3)) {
            if (extra == u"result")
                run.result = opsResult();
            else if (extra.startsWith(u"denied="))
                for (int i = 0; i < extra.mid(7).toInt(); ++i)
                    run.denials.append(JobDenial{QStringLiteral("Bash"), std::nullopt});
            else if (extra == u"commandsOnly") {
                // A run that consisted of commands alone has no result from an agent. The exit
                // code 0 of its one command is what makes it count as a success in the
                // commandsOnlyRun row.
                run.commandOutcome = JobCommandOutcome::commandsOnly;
                JobCommandResult command;
                command.exitCode = 0;
                run.commandResults = QList<JobCommandResult>{command};
            }
        }
        runner->saveRun(run);
    }
    // The caller passes in the sandbox problem, or nothing if there is none, so the test doesn't
    // depend on what the computer it runs on allows. The text is handed on as the message
    // unchanged.
    const std::optional<QString> sandboxProblem = c.sandbox
        ? std::nullopt
        : std::optional<QString>(QStringLiteral("Bramblet can't run the tests in a sandbox: "
                                                "user namespaces are off"));
    const std::optional<QString> message =
        runAutomaticallyBlockerMessage(ops->runAutomaticallyBlocker(action, job, sandboxProblem));
    EXPECT_EQ(message.value_or(QString()), QString::fromUtf8(c.message));
}

// The rows that fail on the action or the approval still have a finished run with the current
// settings, so their message can't come from a missing run. The test command of two blanks counts
// as none. In the row with two runs the newer one has a denial, but the older one without any is
// enough.
INSTANTIATE_TEST_SUITE_P(
    JobOperations, JobAutomaticBlockers,
    testing::Values(
        AutomaticBlockerCase{"closingCall",
                             true,
                             false,
                             "claude",
                             "",
                             true,
                             true,
                             {"item:finished:current:result"},
                             "A closing call runs only when you approve it."},
        AutomaticBlockerCase{"worktreeNeedsClaude",
                             false,
                             true,
                             "codex",
                             "make test",
                             true,
                             true,
                             {"item:finished:current:result"},
                             "Run automatically for a worktree action needs Claude"},
        AutomaticBlockerCase{"worktreeNeedsTests",
                             false,
                             true,
                             "claude",
                             "  ",
                             true,
                             true,
                             {"item:finished:current:result"},
                             "Add a test command first"},
        AutomaticBlockerCase{"worktreeNeedsSandbox",
                             false,
                             true,
                             "claude",
                             "make test",
                             false,
                             true,
                             {"item:finished:current:result"},
                             "Bramblet can't run the tests in a sandbox: user namespaces are off"},
        AutomaticBlockerCase{"notConfirmed",
                             false,
                             false,
                             "claude",
                             "",
                             true,
                             false,
                             {"item:finished:current:result"},
                             "The job isn't approved on this computer. Save it here or confirm it in Review first."},
        AutomaticBlockerCase{"cleanRun", false, false, "claude", "", true, true, {"item:finished:current:result"}, ""},
        AutomaticBlockerCase{
            "commandsOnlyRun", false, false, "claude", "", true, true, {"item:finished:current:commandsOnly"}, ""},
        AutomaticBlockerCase{"anyCleanRunWithCurrentSettings",
                             false,
                             false,
                             "claude",
                             "",
                             true,
                             true,
                             {"item:finished:current:result:denied=1", "item:finished:current:result"},
                             ""},
        AutomaticBlockerCase{"neverRun",
                             false,
                             false,
                             "claude",
                             "",
                             true,
                             true,
                             {},
                             "Run the action once with its current settings first"},
        AutomaticBlockerCase{"onlyOldSettings",
                             false,
                             false,
                             "claude",
                             "",
                             true,
                             true,
                             {"item:finished:old:result"},
                             "Run the action once with its current settings first"},
        AutomaticBlockerCase{"deniedTools",
                             false,
                             false,
                             "claude",
                             "",
                             true,
                             true,
                             {"item:finished:current:result:denied=3"},
                             "The last run had 3 denied tools"},
        AutomaticBlockerCase{"failedRun",
                             false,
                             false,
                             "claude",
                             "",
                             true,
                             true,
                             {"item:failed:current"},
                             "Run the action once with its current settings first"}),
    test::caseName);

TEST_F(JobOperationsFixture, RunAutomaticallyTurnsOnOnlyWithoutABlockerAndOffAlways)
{
    Job job = scheduledJob(QStringLiteral("Nightly"));
    job.harness = AgentType::codex();
    JobAction action = opsAction(QStringLiteral("Fix"), false);
    action.usesWorktree = true;
    action.testCommand = QStringLiteral("make test");
    job.actions = {action};
    ops->addJob(job, JobActor::user);

    // The action uses a worktree and the job's agent is codex, and that alone blocks it. The
    // method checks for itself and does nothing, so a caller that didn't look at the blocker first
    // can't switch it on.
    ops->setRunAutomatically(true, action.id, job.id);
    EXPECT_FALSE(ops->jobWithId(job.id)->actions[0].runsAutomatically);

    // A job that had the action on already (as synced): turning off is never blocked, and logged.
    job.actions[0].runsAutomatically = true;
    ops->updateJob(job, JobActor::sync);
    ops->setRunAutomatically(false, action.id, job.id);
    EXPECT_FALSE(ops->jobWithId(job.id)->actions[0].runsAutomatically);
    // The log names the user, who turned the action off, although the action had been switched on
    // by a sync update just before.
    EXPECT_EQ(opsLogLines(*ops).last(), QStringLiteral("runAutomaticallyOff user Nightly Fix"));
    // Unknown ids are nothing.
    ops->setRunAutomatically(false, QUuid::createUuid(), job.id);
    ops->setRunAutomatically(false, action.id, QUuid::createUuid());
}

TEST_F(JobOperationsFixture, RenamingAnActionRenamesItInOpenItemsOnly)
{
    JobAction action = opsAction(QStringLiteral("Fix"), false);
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Nightly"));
    job.actions = {action};
    ops->addJob(job, JobActor::user);
    // Stores an item and also returns it as stored, so that the second item can later be compared
    // with its own earlier actions.
    const auto item = [&](const QString &key, JobItemStatus status) {
        JobItem stored;
        stored.id = QUuid::createUuid();
        stored.jobId = job.id;
        stored.key = key;
        stored.title = key;
        stored.status = status;
        // Items refer to actions by name, not by id, so a renamed action would no longer be found
        // from them unless the names are changed along with it. "Other" shows that only the
        // matching name is touched.
        stored.actions = {QStringLiteral("Fix"), QStringLiteral("Other")};
        stored.createdAt = clockNow;
        stored.updatedAt = clockNow;
        runner->storeItem(stored);
        return stored;
    };
    const JobItem open = item(QStringLiteral("open"), JobItemStatus::new_);
    const JobItem done = item(QStringLiteral("done"), JobItemStatus::done);
    // The action keeps its id and only its name changes. That is what makes this a rename and not
    // the removal of one action and the arrival of another.
    job.actions[0].name = QStringLiteral("Repair");
    ops->updateJob(job, JobActor::user);
    EXPECT_EQ(runner->itemWithId(job.id, open.id)->actions,
              (QStringList{QStringLiteral("Repair"), QStringLiteral("Other")}));
    // A done item keeps the name the action had at the time; it records what happened and offers
    // nothing more to run.
    EXPECT_EQ(runner->itemWithId(job.id, done.id)->actions, done.actions);
}

// The Jobs page.

TEST_F(JobOperationsFixture, StaleJobsFollowTheirLastSuccess)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    clockNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), zone).toUTC();
    Job daily = scheduledJob(QStringLiteral("Daily"));
    ops->addJob(daily, JobActor::user);
    JobState state;
    state.scheduleOnSince = clockNow.addDays(-10);
    ops->runStore().saveState(state, daily.id);

    // The start is given in minutes, so 47 hours are 47 * 60 = 2820. A daily job is stale after
    // twice its interval, 48 hours, and this success lies one hour inside that.
    JobRun success =
        opsRun(daily, JobRunTrigger::scheduled, JobRunState::finished, QStringLiteral("h"), 47 * 60, clockNow);
    success.result = opsResult();
    runner->saveRun(success);
    EXPECT_FALSE(ops->staleSinceOfJob(daily, clockNow)) << "47 hours is within twice a day";
    const QDateTime later = clockNow.addSecs(2 * 3600);
    ASSERT_TRUE(ops->staleSinceOfJob(daily, later)) << "49 hours is not";
    EXPECT_EQ(ops->staleSinceOfJob(daily, later)->since, success.startedAt);
    // The list for the page must agree with the answer for a single job: the same id and the same
    // moment of the last success.
    EXPECT_EQ(ops->staleJobs(later), (QList<JobStaleJob>{{daily.id, success.startedAt}}));

    // Turned on again after that success: counted from the turn-on, reported from the success.
    state.scheduleOnSince = later.addSecs(-3600);
    ops->runStore().saveState(state, daily.id);
    EXPECT_FALSE(ops->staleSinceOfJob(daily, later));
    // Three days after that, the job has been on for 73 hours without a success, which is over the
    // 48. The count started at the turn-on, but the date shown is still that of the last success,
    // as the user wants to know since when nothing worked.
    const QDateTime muchLater = later.addDays(3);
    EXPECT_EQ(ops->staleSinceOfJob(daily, muchLater)->since, success.startedAt);

    // While paused nothing is stale.
    ops->pauseJobs();
    // Asked for the same moment that was stale a few lines above, so only the pause can have
    // emptied the list.
    EXPECT_TRUE(ops->staleJobs(muchLater).isEmpty());
    ops->resumeJobs(muchLater);

    // Another computer's job and a manual one never are.
    Job elsewhere = scheduledJob(QStringLiteral("Elsewhere"));
    elsewhere.runsOn = JobMachine{QStringLiteral("0000"), QStringLiteral("there")};
    Job manual = opsJob(workspaceId, projectId, QStringLiteral("Manual"));
    manual.isScheduleOn = true;
    manual.runsOn = daily.runsOn;
    for (const Job &job : {elsewhere, manual}) {
        ops->addJob(job, JobActor::user);
        // Both get the same state as the daily job, so it isn't a missing turn-on time that keeps
        // them from being stale. What does is the other machine in one case and the missing
        // schedule in the other.
        ops->runStore().saveState(state, job.id);
        EXPECT_FALSE(ops->staleSinceOfJob(job, muchLater.addDays(30))) << job.name.toStdString();
    }
}

TEST_F(JobOperationsFixture, NeverSucceededJobsAreStaleByTheirInterval)
{
    Job weekly = scheduledJob(QStringLiteral("Weekly"));
    JobSchedule::Weekly week;
    week.weekdays = {2};
    week.time = JobTime{9, 0};
    weekly.schedule = week;
    Job hourly = scheduledJob(QStringLiteral("Hourly"));
    hourly.schedule = JobSchedule::EveryHours{1, 0};
    JobState state;
    // Three days lie between the two limits: twice a week is 14 days, so the weekly job still has
    // time, while twice an hour is 2 hours and long over for the hourly one.
    state.scheduleOnSince = clockNow.addDays(-3);
    for (const Job &job : {weekly, hourly}) {
        ops->addJob(job, JobActor::user);
        ops->runStore().saveState(state, job.id);
    }
    EXPECT_FALSE(ops->staleSinceOfJob(weekly, clockNow));
    // Without any success there is no run to date it from, so the turn-on of the schedule is
    // reported instead.
    EXPECT_EQ(ops->staleSinceOfJob(hourly, clockNow), (JobStaleJob{hourly.id, *state.scheduleOnSince}));
}

TEST_F(JobOperationsFixture, TheInboxAndItsBadge)
{
    Job quiet = opsJob(workspaceId, projectId, QStringLiteral("Quiet"));
    Job busy = opsJob(workspaceId, projectId, QStringLiteral("Busy"));
    ops->addJob(quiet, JobActor::user);
    ops->addJob(busy, JobActor::user);
    JobRun failed = opsRun(busy, JobRunTrigger::manual, JobRunState::failed, QStringLiteral("h"), 5, clockNow);
    runner->saveRun(failed);
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = busy.id;
    item.key = QStringLiteral("one");
    item.title = QStringLiteral("One");
    item.createdByRunId = failed.id;
    item.lastRunId = failed.id;
    item.createdAt = clockNow;
    item.updatedAt = clockNow;
    runner->storeItem(item);

    const JobInbox inbox = ops->jobInbox(std::nullopt, clockNow);
    // The quiet job has neither runs nor items and gets no place in the inbox, and limiting the
    // inbox to it gives an empty one.
    ASSERT_EQ(inbox.jobs.size(), 1);
    EXPECT_EQ(inbox.jobs[0].jobId, busy.id);
    EXPECT_EQ(ops->jobInbox(QSet<QUuid>{quiet.id}, clockNow).jobs.size(), 0);
    // A built inbox keeps the records as they were: the runner's later changes and removals leave
    // them whole.
    item.title = QStringLiteral("One, renamed");
    runner->storeItem(item);
    runner->forgetJob(busy.id);
    ASSERT_FALSE(inbox.sections.isEmpty());
    // Read from the inbox built before the item was renamed and the job forgotten. The entry still
    // has to lead to the old title, so the inbox can't merely point into the runner's records.
    const JobInboxEntry &listed = inbox.jobs[0].sections.last().entries.first();
    ASSERT_NE(listed.item(), nullptr);
    EXPECT_EQ(listed.item()->title, QStringLiteral("One"));
    // A newly built inbox does follow the runner: after forgetJob neither the failed run nor the
    // item is there. Both are stored again next, because the rest of the test needs them.
    EXPECT_EQ(ops->jobInbox(std::nullopt, clockNow).jobs.size(), 0);
    runner->saveRun(failed);
    runner->storeItem(item);
    const int count = ops->jobsAttentionCount();
    // The failed run and the open item each ask for attention, which makes at least 2.
    EXPECT_GE(count, 2);

    // The status item opens the first job with something waiting.
    ops->showJobInboxRow();
    EXPECT_EQ(harness.state->panelUIStore().selectedJobId(), busy.id);
    EXPECT_EQ(harness.state->panelUIStore().jobsPane(), JobsPane::job);
    EXPECT_EQ(harness.state->panelUIStore().dashboardSelectedTab(), DashboardTab::jobs);
    EXPECT_TRUE(harness.state->panelUIStore().isDashboardDrawerVisible());
}

TEST_F(JobOperationsFixture, OpeningAJobOfAnotherWorkspaceClearsTheNarrowing)
{
    Workspace other = test::makeWorkspace(QStringLiteral("Other"));
    harness.state->addWorkspace(other);
    Job here = opsJob(workspaceId, projectId, QStringLiteral("Here"));
    // Only the workspace decides where a job belongs on the page. The project id is that of the
    // first workspace, which makes no difference to the narrowing tested here.
    Job there = opsJob(other.id, projectId, QStringLiteral("There"));
    ops->addJob(here, JobActor::user);
    ops->addJob(there, JobActor::user);
    PanelUIStore &panes = harness.state->panelUIStore();
    panes.setJobsWorkspaceFilter(workspaceId);
    EXPECT_EQ(ops->jobsForJobsPage(), QSet<QUuid>{here.id});

    // Nothing waits among the listed jobs, but a failure waits in the other workspace.
    runner->saveRun(opsRun(there, JobRunTrigger::manual, JobRunState::failed, QStringLiteral("h"), 5, clockNow));
    ops->showJobInboxRow();
    EXPECT_EQ(panes.selectedJobId(), there.id);
    // The narrowing had to go, since the selected job belongs to the other workspace and would
    // otherwise be selected without being in the list. The next line shows the list with both jobs
    // again.
    EXPECT_FALSE(panes.jobsWorkspaceFilter());
    EXPECT_EQ(ops->jobsForJobsPage(), (QSet<QUuid>{here.id, there.id}));

    // A job that is gone opens the Jobs page and leaves the selection.
    ops->showJobInDashboard(QUuid::createUuid(), QUuid::createUuid());
    // Neither id is known, so there is nothing to select; the earlier selection stays instead of
    // being replaced by an id without a job.
    EXPECT_EQ(panes.selectedJobId(), there.id);
}

} // namespace
} // namespace bramblet

namespace bramblet {
namespace {

// Adds what an item needs to be handled: a stored job, "Triage", and a finished run of it that the
// items name as their origin. The job and run members are copies, so tests change them freely
// without touching what is stored.
class JobItemOperationsFixture : public JobOperationsFixture {
protected:
    void SetUp() override
    {
        JobOperationsFixture::SetUp();
        job = opsJob(workspaceId, projectId, QStringLiteral("Triage"));
        ops->addJob(job, JobActor::user);
        run = opsRun(job, JobRunTrigger::manual, JobRunState::finished, QStringLiteral("h"), 30, clockNow);
        // Replaces the general folder that opsRun sets with the checkout folder. Paths given by
        // items and runs are resolved against the run's folder, so tests can put real files there.
        run.folder = folder;
        runner->saveRun(run);
    }

    // Stores an item and returns a copy. Later changes to the copy reach the runner only through
    // another storeItem, which is why tests repeat that call after setting more fields. The random
    // key keeps items with equal titles apart, and the dates lie a day before clockNow, so a date
    // set by an operation can be recognised.
    JobItem storedItem(const QString &title, JobItemStatus status = JobItemStatus::new_)
    {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = job.id;
        item.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        item.title = title;
        item.status = status;
        item.createdByRunId = run.id;
        item.lastRunId = run.id;
        item.createdAt = clockNow.addDays(-1);
        item.updatedAt = clockNow.addDays(-1);
        runner->storeItem(item);
        return item;
    }

    KanbanBoardStore &board() { return *harness.state->configManager().kanbanBoardStore(workspaceId); }

    // Replaces the whole board with the given columns and no cards. The order is given apart from
    // the position in the list, so a test can store columns in another sequence than the one they
    // are shown in.
    void setColumns(const QList<std::pair<QString, qint64>> &columns)
    {
        // The board has to be loaded before cachedBoard has anything to give. Should there be
        // none, an empty board is used to start from.
        QCoro::waitFor(board().loadBoard());
        KanbanBoard changed = board().cachedBoard().value_or(KanbanBoard{});
        changed.columns.clear();
        changed.cards.clear();
        for (const auto &[name, order] : columns) {
            KanbanColumn column;
            column.id = QUuid::createUuid();
            column.name = name;
            column.order = order;
            changed.columns.append(column);
        }
        board().setBoard(changed);
    }

    // The column name, or the refusal's text after "refused: ". A task's exception is caught inside
    // a coroutine of the test's own, where it is delivered.
    QString addToTodo(const JobItem &item)
    {
        QString outcome;
        // The coroutine reaches outcome and item through the lambda's captures, so the lambda has
        // to live as long as it runs. It does: the temporary lasts to the end of this statement,
        // and waitFor returns only when the task has ended.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                outcome = co_await ops->addItemToTodo(item, clockNow);
            } catch (const std::exception &e) {
                outcome = QStringLiteral("refused: ") + errorDescription(e);
            }
        }());
        return outcome;
    }

    Job job;
    JobRun run;
};

// Items to To-Do cards.

TEST_F(JobItemOperationsFixture, AnItemBecomesACardInTheFirstColumnByOrder)
{
    // "Now" is stored second but has the lowest order, 0. Taking the first column of the list
    // would give "Later" instead, so the two rules can be told apart.
    setColumns({{QStringLiteral("Later"), 2}, {QStringLiteral("Now"), 0}, {QStringLiteral("Soon"), 1}});
    KanbanBoard seeded = *board().cachedBoard();
    KanbanCard existing;
    existing.id = QUuid::createUuid();
    existing.title = QStringLiteral("Already there");
    // Index 1 is the column "Now", the one the item's card will go to. It already holds a card, so
    // the test can see whether the new one is put before or after it.
    existing.columnId = seeded.columns[1].id;
    kanban::addCard(seeded, existing, false);
    board().setBoard(seeded);

    JobItem item = storedItem(QStringLiteral("Flaky test"));
    item.next = QStringLiteral("\n  Rerun it  \n");
    // A text of blanks only counts as missing. It must leave neither an empty paragraph nor an
    // extra blank line in the card's description.
    item.detail = QStringLiteral("  ");
    item.text = QStringLiteral("original");
    // The edited text is used in place of the text as it came, and the line breaks around it are
    // trimmed away. The word "original" must not appear on the card.
    item.editedText = QStringLiteral("\n\nedited words\n");
    runner->storeItem(item);

    EXPECT_EQ(addToTodo(item), QStringLiteral("Now"));
    const KanbanBoard after = *board().cachedBoard();
    const KanbanColumn now = *std::find_if(after.columns.cbegin(), after.columns.cend(),
                                           [](const KanbanColumn &c) { return c.name == u"Now"; });
    ASSERT_EQ(now.cardIds.size(), 2);
    EXPECT_EQ(now.cardIds.first(), existing.id) << "the card goes to the end";
    const KanbanCard card = *std::find_if(after.cards.cbegin(), after.cards.cend(),
                                          [&](const KanbanCard &c) { return c.id == now.cardIds.last(); });
    EXPECT_EQ(card.title, QStringLiteral("Flaky test"));
    EXPECT_EQ(card.projectId, projectId);
    // The parts are joined with a blank line between them: the next step, the edited text, and a
    // last line with the job's name and the start of the run the item came from.
    EXPECT_EQ(card.description,
              QStringLiteral("Rerun it\n\nedited words\n\nFrom Triage, ") +
                  localizedJobDateText(run.startedAt, QStringLiteral("yMMMdjmm")));
    EXPECT_EQ(after.updatedAt, clockNow);

    const JobItem closed = *runner->itemWithId(job.id, item.id);
    // Adding the card closes the item, and the decision records how and when. That is what makes
    // the second attempt below be refused.
    EXPECT_EQ(closed.status, JobItemStatus::done);
    EXPECT_EQ(closed.decision, (JobItemDecision{JobItemDecision::Kind::addedToTodo, clockNow}));

    // And once done, it can't be added again.
    EXPECT_EQ(addToTodo(closed), QStringLiteral("refused: This item is already done or dismissed."));
}

TEST_F(JobItemOperationsFixture, AnItemOfAGoneRunCarriesItsOwnDate)
{
    setColumns({{QStringLiteral("Inbox"), 0}});
    JobItem item = storedItem(QStringLiteral("Only a title"));
    // No run has this id, as when the runner has already dropped the old run. The date on the card
    // then can't come from a run and is taken from the item's updatedAt, a day before clockNow.
    item.lastRunId = QUuid::createUuid();
    runner->storeItem(item);
    EXPECT_EQ(addToTodo(item), QStringLiteral("Inbox"));
    const KanbanCard card = board().cachedBoard()->cards.last();
    EXPECT_EQ(card.description,
              QStringLiteral("From Triage, ") + localizedJobDateText(item.updatedAt, QStringLiteral("yMMMdjmm")));
}

TEST_F(JobItemOperationsFixture, RefusalsLeaveBoardAndItemAlone)
{
    struct Refusal {
        const char *what;
        // A function instead of a finished item, so that each item is created and stored only when
        // its turn comes in the loop.
        std::function<JobItem()> item;
        QString text;
    };
    const QList<Refusal> refusals{
        {"dismissed", [&] { return storedItem(QStringLiteral("a"), JobItemStatus::dismissed); },
         QStringLiteral("This item is already done or dismissed.")},
        {"running", [&] { return storedItem(QStringLiteral("b"), JobItemStatus::running); },
         QStringLiteral("An action is running on this item. Stop the run first.")},
        {"calling",
         [&] {
             JobItem item = storedItem(QStringLiteral("c"));
             item.closingCall = JobCallRecord{};
             item.closingCall->state = JobCallRecord::State::calling;
             runner->storeItem(item);
             return item;
         },
         QStringLiteral("A closing call is running on this item. Wait until it ends.")},
        {"jobGone",
         [&] {
             JobItem item = storedItem(QStringLiteral("d"));
             // Only the returned copy names an unknown job; the item in the runner still belongs
             // to the fixture's job. The check after the refusal finds that stored one and sees it
             // unchanged.
             item.jobId = QUuid::createUuid();
             return item;
         },
         QStringLiteral("The job of this item was deleted.")},
    };
    setColumns({{QStringLiteral("Inbox"), 0}});
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const JobItem item = refusal.item();
        EXPECT_EQ(addToTodo(item), QStringLiteral("refused: ") + refusal.text);
        // The refusal has to come before the board is touched. A card added first and refused
        // afterwards would stay behind without its item being closed.
        EXPECT_TRUE(board().cachedBoard()->cards.isEmpty());
        if (const std::optional<JobItem> stored = runner->itemWithId(job.id, item.id)) {
            EXPECT_EQ(stored->status, item.status);
        }
    }

    setColumns({});
    const JobItem open = storedItem(QStringLiteral("e"));
    EXPECT_EQ(addToTodo(open),
              QStringLiteral("refused: The workspace's To-Do board has no columns to add the card to."));
    // There was nothing wrong with the item itself, so it stays open and can be added once the
    // board has a column.
    EXPECT_EQ(runner->itemWithId(job.id, open.id)->status, JobItemStatus::new_);
}

// Item panes.

TEST_F(JobItemOperationsFixture, AnItemPaneCarriesTheItemToTheAgent)
{
    // Blanks at the ends, a line break and a run of spaces: the pane's name must be one line with
    // single spaces, "Fix the flaky test".
    JobItem item = storedItem(QStringLiteral("  Fix the\nflaky   test "));
    item.detail = QStringLiteral("It fails on Tuesdays");
    runner->storeItem(item);
    const AgentSession session = ops->itemPanePrompt(item, job);
    EXPECT_EQ(session.name, QStringLiteral("Fix the flaky test"));
    EXPECT_EQ(session.workingDirectory, folder);
    EXPECT_EQ(session.agentType, job.harness);
    // Together these make a new conversation: not started yet and without a session id, but marked
    // as running so that the agent is launched, with the item's text as its first message.
    EXPECT_FALSE(session.hasStarted);
    EXPECT_TRUE(session.wasRunning);
    EXPECT_FALSE(session.sessionId);
    ASSERT_TRUE(session.initialPrompt);
    EXPECT_TRUE(session.initialPrompt->contains(QStringLiteral("It fails on Tuesdays")));
    EXPECT_TRUE(session.initialPrompt->contains(QStringLiteral("Triage")));

    ops->openItemInAgentPane(item, job, false);
    ASSERT_EQ(harness.sessions->agentSessions.size(), 1);
    EXPECT_EQ(harness.sessions->agentSessions.first().name, session.name);
    EXPECT_TRUE(harness.telemetry->events.contains(QStringLiteral("agentSessionStarted harness=claude origin=job")));
}

TEST_F(JobItemOperationsFixture, AnItemPaneIsRefusedInTheOrderOfItsChecks)
{
    // The test begins with several reasons to refuse at once and removes them one at a time. Each
    // message therefore shows which check comes next in the order, and changing that order breaks
    // the test.
    Job unknown = job;
    unknown.harness = AgentType(QStringLiteral("nosuchagent"));
    JobItem item = storedItem(QStringLiteral("Refused"), JobItemStatus::running);
    // Returns the text of the refusal, or an empty one if a prompt could be made. The item has to
    // be stored again before a call whenever it was changed, so that the copy and the runner
    // agree.
    const auto refusal = [&](const JobItem &given, const Job &of) {
        try {
            ops->itemPanePrompt(given, of);
        } catch (const ItemPaneError &e) {
            return e.description();
        }
        return QString();
    };
    EXPECT_EQ(refusal(item, unknown), QStringLiteral("nosuchagent panes can't start with a message."));
    // Gives the item a worktree with a changed file that can run code while an action is still
    // running. The running action is reported first; the files come up only after the status has
    // changed.
    item.codeFilesChanged = {QStringLiteral("package.json")};
    item.worktree = JobItemWorktree{};
    item.worktree->path = folder;
    item.worktree->gitDirectory = folder + QStringLiteral("/.git");
    runner->storeItem(item);
    EXPECT_EQ(refusal(item, job), QStringLiteral("An action is running on this item. Stop the run first."));
    item.status = JobItemStatus::new_;
    runner->storeItem(item);
    EXPECT_EQ(refusal(item, job), QStringLiteral("This worktree changes files that run code. Review them first."));
    // The time of the look at the files is what lifts that refusal. The tests set to running in
    // the next line are then the only obstacle left.
    item.codeFilesReviewedAt = clockNow;
    item.worktree->tests = JobWorktreeTests::running;
    runner->storeItem(item);
    // Ending tests ends every process of the worktree: no pane opens there meanwhile.
    EXPECT_EQ(refusal(item, job), QStringLiteral("Tests are running in this item's worktree. Wait until they end."));
    item.worktree->tests = JobWorktreeTests::passed;
    runner->storeItem(item);
    EXPECT_EQ(refusal(item, job), QString());
    Job homeless = job;
    homeless.projectId = QUuid::createUuid();
    // Without a worktree the pane has to fall back on the job's folder, which this copy of the job
    // no longer has.
    item.worktree.reset();
    runner->storeItem(item);
    EXPECT_EQ(refusal(item, homeless), QStringLiteral("The job's folder was removed from the workspace."));
    EXPECT_TRUE(harness.sessions->agentSessions.isEmpty());
}

// A harness starts an item pane with a message only when one of its session's prompt arguments is
// exactly "{prompt}". A file that glues it to an option is refused when harnesses load, so its
// job's agent is one the registry doesn't know, and the refusal names its raw id.
TEST_F(JobItemOperationsFixture, OnlyAWholePromptArgumentTakesAnItemPanesMessage)
{
    HarnessRegistry &registry = HarnessRegistry::shared();
    // This local folder is the one the registry reads the user's harness files from; it hides the
    // fixture's member of the same name, the checkout folder, for the length of this test.
    const QString folder = registry.folders().user;
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *id;
        const char *session;
        bool registered;
        const char *refusal; // "" when the pane opens
    } harnesses[] = {
        {"wholeprompt", R"({"prompt":["--message","{prompt}"]})", true, ""},
        {"gluedprompt", R"({"prompt":["--message={prompt}"]})", false, "gluedprompt panes can't start with a message."},
        {"noprompt", "{}", true, "Agent noprompt panes can't start with a message."},
    };
    // Writes one small definition per row, named after its id. All three are written before the
    // registry loads, so one load takes in the two that are accepted and refuses the third.
    for (const auto &each : harnesses) {
        QFile file(folder + u'/' + QString::fromLatin1(each.id) + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"id":")") + each.id + R"(","name":"Agent )" + each.id + R"(","binary":")" + each.id +
                   R"(","session":)" + each.session + "}");
    }
    registry.load();
    // The registry is shared by the whole process, so the files are removed and it is loaded again
    // when the test leaves, also after a failed assertion. Later tests would otherwise find these
    // agents.
    const auto restore = qScopeGuard([&] {
        for (const auto &each : harnesses)
            QFile::remove(folder + u'/' + QString::fromLatin1(each.id) + QStringLiteral(".json"));
        HarnessRegistry::shared().load();
    });
    const JobItem item = storedItem(QStringLiteral("Item"));
    for (const auto &each : harnesses) {
        SCOPED_TRACE(each.id);
        EXPECT_EQ(registry.definition(QString::fromLatin1(each.id)).has_value(), each.registered);
        Job withHarness = job;
        withHarness.harness = AgentType(QString::fromLatin1(each.id));
        // An empty refusal text is a text whose first character is 0, so the right side is true
        // exactly for the row whose pane opens. The question asked beforehand must agree with what
        // itemPanePrompt then does.
        EXPECT_EQ(ops->harnessPromptTemplate(withHarness), *each.refusal == 0);
        QString refusal;
        try {
            ops->itemPanePrompt(item, withHarness);
        } catch (const ItemPaneError &e) {
            refusal = e.description();
        }
        EXPECT_EQ(refusal, QString::fromUtf8(each.refusal));
    }
}

TEST_F(JobItemOperationsFixture, TheItemPaneFolderFallsBackFromWorktreeToActionToJob)
{
    const QString actionFolder = harness.dir.filePath(QStringLiteral("action-folder"));
    QDir().mkpath(actionFolder);
    Workspace workspace = test::workspaceIn(*harness.state, workspaceId);
    Project actionProject;
    actionProject.id = QUuid::createUuid();
    actionProject.name = QStringLiteral("action");
    actionProject.rootPath = actionFolder;
    workspace.folders.append(actionProject);
    harness.state->setWorkspaces({workspace});
    JobAction action = opsAction(QStringLiteral("Fix"), false);
    action.projectId = actionProject.id;
    job.actions = {action};

    JobItem item = storedItem(QStringLiteral("Item"));
    // The first name matches no action of the job and is passed over; the search goes on to "Fix"
    // instead of giving up and using the job's folder.
    item.actions = {QStringLiteral("Unknown"), QStringLiteral("Fix")};
    item.worktree = JobItemWorktree{};
    // This folder doesn't exist yet, so the worktree can't be used although the item names it. The
    // folder of the action comes next, and creating the path two lines on makes the worktree win.
    item.worktree->path = harness.dir.filePath(QStringLiteral("gone-worktree"));
    item.worktree->gitDirectory = QStringLiteral("/nowhere/.git");
    EXPECT_EQ(ops->itemPaneFolder(item, job), actionFolder);
    QDir().mkpath(item.worktree->path);
    EXPECT_EQ(ops->itemPaneFolder(item, job), item.worktree->path);
    item.worktree.reset();
    item.actions = {QStringLiteral("Unknown")};
    EXPECT_EQ(ops->itemPaneFolder(item, job), folder);
}

TEST_F(JobItemOperationsFixture, TheViewOfAJobIsTheOneShowingItsServices)
{
    Service service = test::makeService(QStringLiteral("web"));
    service.workingDirectory = folder;
    Workspace workspace = test::workspaceIn(*harness.state, workspaceId);
    // A workspace keeps its services in projects and its project folders in folders. The service
    // is tied to the job only by its working directory, which is the job's folder.
    workspace.projects.append(service);
    harness.state->setWorkspaces({workspace});
    const Layout plain = test::makeLayout(QStringLiteral("Plain"), workspaceId, {});
    const Layout used = test::makeLayout(QStringLiteral("Used"), workspaceId, {});
    // Placed last of the three, so it can only be chosen for the service it shows and not for its
    // position.
    const Layout showing = test::makeLayout(QStringLiteral("Showing"), workspaceId, {service.id});
    harness.state->setLayouts({plain, used, showing});
    EXPECT_EQ(ops->layoutForJob(job)->id, showing.id);

    TransientState transient = harness.state->configManager().transientState();
    transient.layoutLastUsedAt.insert(used.id, clockNow);
    harness.state->configManager().setTransientState(transient);
    Job otherFolder = job;
    // A project id that no workspace has leaves the job without a folder, so no service can match
    // and the choice falls to the time of last use.
    otherFolder.projectId = QUuid::createUuid();
    EXPECT_EQ(ops->layoutForJob(otherFolder)->id, used.id) << "the most recently used view";
    transient.layoutLastUsedAt.clear();
    harness.state->configManager().setTransientState(transient);
    EXPECT_EQ(ops->layoutForJob(otherFolder)->id, plain.id) << "never used: the stored order";

    Job orphan = job;
    orphan.workspaceId = QUuid::createUuid();
    // Views are looked for within the job's workspace. If that doesn't exist, the answer is none
    // and not some other workspace's view.
    EXPECT_FALSE(ops->layoutForJob(orphan));
}

TEST_F(JobItemOperationsFixture, ARunConversationOpensOnlyWhenNothingElseHoldsIt)
{
    // The runner's own check: the agent's session file in the home folder, here a folder of the test's.
    test::TempDir agentHome;
    runner->isConversationAvailable = [&agentHome](const QString &harnessId, const QString &sessionId) {
        return jobConversationExists(harnessId, sessionId, agentHome.path());
    };
    JobRun finished = run;
    finished.harness = AgentType(QStringLiteral("claude"));
    finished.sessionId = QStringLiteral("conversation-1");
    EXPECT_FALSE(ops->canOpenRunConversation(finished)) << "the run failed before its agent wrote the conversation";
    // The check looks for a file named after the session id below the agent's projects folder. Its
    // content hardly matters here: one line with an empty object is enough for the conversation to
    // count as present.
    agentHome.write(QStringLiteral(".claude/projects/-work-shop/conversation-1.jsonl"), "{}\n");
    EXPECT_TRUE(ops->canOpenRunConversation(finished));
    // A different run of the same job that carries the same session id. While it is active it
    // holds the conversation, so opening a pane on it as well would give the conversation two
    // users.
    JobRun running = opsRun(job, JobRunTrigger::answer, JobRunState::running, QStringLiteral("h"), 1, clockNow);
    running.sessionId = finished.sessionId;
    runner->saveRun(running);
    EXPECT_FALSE(ops->canOpenRunConversation(finished)) << "an answer run is resuming it";
    EXPECT_FALSE(ops->canOpenRunConversation(running));
    running.state = JobRunState::finished;
    runner->saveRun(running);
    // Nothing about the finished run changed; it can be opened again merely because the other one
    // has ended.
    EXPECT_TRUE(ops->canOpenRunConversation(finished));
    finished.sessionId = QString();
    EXPECT_FALSE(ops->canOpenRunConversation(finished));
    finished.sessionId = QStringLiteral("conversation-1");
    // The file from above still exists, but the runner's check now says no. The answer of that
    // function decides, not a look of JobOperations' own at the disk.
    runner->isConversationAvailable = [](const QString &, const QString &) { return false; };
    EXPECT_FALSE(ops->canOpenRunConversation(finished));
    runner->isConversationAvailable = {};

    ops->openRunConversation(finished, false);
    ASSERT_EQ(harness.sessions->agentSessions.size(), 1);
    const AgentSession session = harness.sessions->agentSessions.first();
    EXPECT_EQ(session.sessionId, finished.sessionId);
    // Marked as started and given the run's session id, so the agent goes on with the
    // conversation. The panes made from items are the opposite: not started and without an id.
    EXPECT_TRUE(session.hasStarted);
    EXPECT_EQ(session.name, job.name);
    EXPECT_TRUE(ops->hasAgentSessionWithSessionId(QStringLiteral("conversation-1")));
}

// Pictures, paths and links.

TEST_F(JobItemOperationsFixture, PathsOpenOnlyInsideTheRunsFolders)
{
    const QString file = folder + QStringLiteral("/notes.txt");
    QFile(file).open(QIODevice::WriteOnly);
    QStringList revealed;
    QList<std::pair<QStringList, QString>> gallery;
    JobOperations::WindowHooks hooks;
    hooks.revealFolder = [&](const QString &path) { revealed.append(path); };
    hooks.showInGallery = [&](const QStringList &paths, const QString &title) { gallery.append({paths, title}); };
    ops->setWindowHooks(std::move(hooks));

    ops->openJobPath(QStringLiteral("notes.txt"), run);
    // The relative path is resolved against the run's folder and found there. The feature counted
    // in the telemetry is how the test sees that the file was opened.
    EXPECT_TRUE(harness.telemetry->features.contains(QStringLiteral("fileDrawer/ui")));
    ops->openJobPath(folder, run);
    EXPECT_EQ(revealed, QStringList{folder});
    const qsizetype features = harness.telemetry->features.size();
    ops->openJobPath(QStringLiteral("/etc/passwd"), run);
    ops->openJobPath(QStringLiteral("missing.txt"), run);
    // The count hasn't moved: a path outside the run's folders and one that doesn't exist are both
    // dropped without a trace.
    EXPECT_EQ(harness.telemetry->features.size(), features);
    EXPECT_EQ(revealed.size(), 1);
    // Without the window's hook the desktop shows the folder.
    ops->setWindowHooks({});
    ops->openJobPath(folder, run);
    EXPECT_EQ(harness.desktop->opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    // The hooks were cleared just above, so the gallery hook has to be set again for the pictures
    // below. The one for folders stays unset.
    ops->setWindowHooks([&] {
        JobOperations::WindowHooks again;
        again.showInGallery = [&](const QStringList &paths, const QString &title) { gallery.append({paths, title}); };
        return again;
    }());

    JobItem item = storedItem(QStringLiteral("Notes"));
    item.path = QStringLiteral("notes.txt");
    // The result of the check is stored with the item and asked for again when opening: the same
    // existing file is refused as soon as pathIsInside is false.
    item.checks.pathIsInside = true;
    EXPECT_EQ(ops->openItemPath(item), file);
    item.checks.pathIsInside = false;
    EXPECT_FALSE(ops->openItemPath(item));
    item.checks.pathIsInside = true;
    // With an unknown run there is no folder to resolve the relative path against, even though the
    // check itself still says yes.
    item.lastRunId = QUuid::createUuid();
    EXPECT_FALSE(ops->openItemPath(item)) << "the run is gone";

    // Pictures: none to show leaves everything as it was.
    JobItem pictures = storedItem(QStringLiteral("Screens"));
    pictures.type = JobItemType::images;
    pictures.paths = {QStringLiteral("notes.txt")};
    // The dashboard is opened first so that the test can see whether it is closed. It must stay
    // open if there is no picture to show, and make way once the gallery appears.
    harness.state->panelUIStore().openDashboard(DashboardTab::jobs);
    ops->showItemImages(pictures);
    EXPECT_TRUE(gallery.isEmpty());
    EXPECT_TRUE(harness.state->panelUIStore().isDashboardDrawerVisible());

    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/shot.png")));
    // Of the three paths one is shown: the notes are inside the folder but no picture, the last
    // lies outside it, and only the saved image passes both conditions. The gallery gets its full
    // path and the item's title.
    pictures.paths = {QStringLiteral("notes.txt"), QStringLiteral("shot.png"), QStringLiteral("/etc/hostname")};
    ops->showItemImages(pictures);
    ASSERT_EQ(gallery.size(), 1);
    EXPECT_EQ(gallery[0].first, QStringList{folder + QStringLiteral("/shot.png")});
    EXPECT_EQ(gallery[0].second, QStringLiteral("Screens"));
    EXPECT_FALSE(harness.state->panelUIStore().isDashboardDrawerVisible());
}

// hosts is the job's list of allowed hosts, urlIsLink the result of the check stored with the
// item, and shown whether the item may offer its link.
struct ItemLinkCase {
    const char *name;
    const char *url;
    QStringList hosts;
    bool urlIsLink;
    bool shown;
};

class JobItemLinks : public JobOperationsFixture, public testing::WithParamInterface<ItemLinkCase> {};

TEST_P(JobItemLinks, OneRuleForAgentLinks)
{
    const ItemLinkCase &c = GetParam();
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Links"));
    job.linkHosts = c.hosts;
    JobItem item;
    item.url = QString::fromUtf8(c.url);
    item.checks.urlIsLink = c.urlIsLink;
    EXPECT_EQ(ops->itemLinkURL(item, job).has_value(), c.shown);
    if (c.shown) {
        EXPECT_EQ(*ops->itemLinkURL(item, job), item.url) << "returned as stored";
    }
}

// Without hosts a web link is shown whatever the stored check says, and a list of blank entries
// counts as no hosts. With hosts the link needs both: its host in the list and the check passed. A
// link that isn't a web link is refused even if the check says yes, the program's own scheme
// included.
INSTANTIATE_TEST_SUITE_P(
    JobOperations, JobItemLinks,
    testing::Values(ItemLinkCase{"webWithoutHosts", "https://example.com/x", {}, false, true},
                    ItemLinkCase{"blankHostsAreNoHosts", "https://example.com/x", {"  ", ""}, false, true},
                    ItemLinkCase{"ownSchemeNever", "bramblet://jobs", {}, true, false},
                    ItemLinkCase{"fileNever", "file:///etc/passwd", {}, true, false},
                    ItemLinkCase{"blank", "  \t ", {}, true, false},
                    ItemLinkCase{"hostListed", "https://ci.example.com/1", {"ci.example.com"}, true, true},
                    ItemLinkCase{
                        "hostListedButCheckFailed", "https://ci.example.com/1", {"ci.example.com"}, false, false},
                    ItemLinkCase{"hostNotListed", "https://evil.example.net/1", {"ci.example.com"}, true, false}),
    test::caseName);

} // namespace
} // namespace bramblet

namespace bramblet {
namespace {

class JobDeletionFixture : public JobOperationsFixture {
protected:
    void SetUp() override
    {
        keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
        JobOperationsFixture::SetUp();
        // The runner asks the application as the program wires it.
        JobRunner::Application application;
        // The functions go through the fixture's ops member each time they are called, so they
        // need ops to be there when the runner asks. The runner knows nothing of the configuration
        // itself and gets jobs, folders and approvals this way.
        application.jobWithId = [this](const QUuid &id) { return ops->jobWithId(id); };
        application.jobFolder = [this](const Job &job) { return ops->jobFolderPath(std::nullopt, job); };
        application.updateJob = [this](const Job &job, JobActor actor, const std::optional<QString> &detail) {
            ops->updateJob(job, actor, detail);
        };
        application.approvalStatus = [this](const Job &job) { return ops->approvalStatus(job); };
        runner->setApplication(std::move(application));
    }
};

TEST_F(JobDeletionFixture, DeletingAJobStopsItsRunsAndForgetsThem)
{
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Doomed"));
    Job other = opsJob(workspaceId, projectId, QStringLiteral("Kept"));
    ops->addJob(job, JobActor::user);
    ops->addJob(other, JobActor::user);
    // Both jobs have to be approved first, since the runner refuses to start a job that isn't
    // confirmed here. The second job is there to show that the deletion touches only the first.
    for (const Job &each : {job, other})
        ASSERT_TRUE(QCoro::waitFor(ops->approveJob(each.id, JobActor::user, JobLogEvent::approved)));
    const std::optional<JobRun> run = runner->startRun(job, JobRunTrigger::manual);
    const std::optional<JobRun> kept = runner->startRun(other, JobRunTrigger::manual);
    ASSERT_TRUE(run && kept);
    EXPECT_TRUE(runner->hasActiveRun(job.id));
    // The run's folder is already there when startRun returns. Without this check, its absence
    // after the deletion would prove nothing.
    EXPECT_TRUE(QFileInfo::exists(runner->runFolder(job.id, run->id)));

    ops->deleteJob(job.id, JobActor::user);
    EXPECT_FALSE(ops->jobWithId(job.id));
    EXPECT_TRUE(runner->runsForJob(job.id).isEmpty());
    // A started run may be waiting in the queue or already be active, so both places are checked.
    // A run left in either would go on working for a job that no longer exists.
    EXPECT_FALSE(runner->queue().contains(run->id));
    EXPECT_FALSE(runner->activeRuns().contains(run->id));
    EXPECT_FALSE(QFileInfo::exists(ops->runStore().jobFolder(job.id)));
    // The other job's run waits on.
    EXPECT_TRUE(runner->hasActiveRun(other.id));
}

TEST_F(JobDeletionFixture, AnUnconfirmedJobDoesNotStartAndDuplicatesStartUnconfirmed)
{
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Fresh"));
    ops->addJob(job, JobActor::user);
    QString refusal;
    try {
        // A refusal is thrown as an Error and not returned as an empty optional. The text starts
        // out empty, so a start that went through would fail the check below.
        runner->startRun(job, JobRunTrigger::manual);
    } catch (const Error &e) {
        refusal = e.description();
    }
    EXPECT_FALSE(refusal.isEmpty());
    ASSERT_TRUE(QCoro::waitFor(ops->approveJob(job.id, JobActor::user, JobLogEvent::approved)));
    const std::optional<Job> copy = ops->duplicateJob(job);
    ASSERT_TRUE(copy);
    // The job it was copied from is approved at this moment. An approval belongs to the id it was
    // given for, and the copy has a new one.
    EXPECT_EQ(ops->approvalStatus(*copy).kind(), JobApprovalStatus::Kind::notApproved)
        << "a copy is confirmed on its own";
}

} // namespace
} // namespace bramblet

namespace bramblet {
namespace {

TEST(JobsPaneTexts, ThePageRemembersItsPaneByText)
{
    EXPECT_EQ(enumText(JobsPane::job), QStringLiteral("job"));
    EXPECT_EQ(enumFromText<JobsPane>(u"log"), JobsPane::log);
    // The comparison minds capital letters: "Log" is not "log". A text that isn't recognised gives
    // no value rather than some default pane.
    EXPECT_EQ(enumFromText<JobsPane>(u"Log"), std::nullopt);
}

} // namespace
} // namespace bramblet

namespace bramblet {
namespace {

// Reopening a run's conversation and placing a job's agent pane, over the state's real views and
// a pane neighbour that records what goes to a floating window.
class JobConversationPanes : public JobItemOperationsFixture {
protected:
    void SetUp() override
    {
        floating = std::make_shared<test::RecordingPanels>();
        // Has to be set before the base class builds the state in its SetUp, as the state is made
        // with the neighbours the harness holds at that time.
        harness.panels = floating;
        JobItemOperationsFixture::SetUp();
        JobOperations::WindowHooks hooks;
        hooks.revealAgentSession = [this](const QUuid &sessionId) { revealed.append(sessionId); };
        ops->setWindowHooks(std::move(hooks));
        // Every conversation counts as kept; the check itself is tested with the agents' files.
        runner->isConversationAvailable = {};
        const Layout current = test::makeLayout(QStringLiteral("Current"), workspaceId, {});
        // Remembered because the tests later select other views or replace the list, and still
        // need to ask about this one.
        currentId = current.id;
        harness.state->setLayouts({current});
        harness.state->rebuildLayoutIndex();
        harness.state->selectionStore().setSelectedLayoutId(currentId);
    }

    // Copies the fixture's run under a new id, with its own conversation and possibly the id of a
    // job that doesn't exist. It is saved so that the runner knows it like any other finished run.
    JobRun conversationRun(const QUuid &jobId, const QString &sessionId)
    {
        JobRun made = run;
        made.id = QUuid::createUuid();
        made.jobId = jobId;
        made.harness = AgentType::claude();
        made.sessionId = sessionId;
        runner->saveRun(made);
        return made;
    }
    // The sessions that carry the conversation, and whether the current view shows each.
    QList<std::pair<AgentSession, bool>> sessionsOf(const QString &sessionId) const
    {
        QList<std::pair<AgentSession, bool>> found;
        // Whether a session is shown is judged by this one view only. A session open in some other
        // view, or in none, gets false, and if the view itself is gone every session does.
        const std::optional<Layout> shown = harness.state->layoutWithId(currentId);
        for (const AgentSession &session : harness.sessions->agentSessions) {
            if (session.sessionId == sessionId)
                found.append({session, shown && shown->root.agentSessionIds().contains(session.id)});
        }
        return found;
    }

    // The harness holds the same object, so what the state sends to a floating window during a
    // test can be read here afterwards.
    std::shared_ptr<test::RecordingPanels> floating;
    QList<QUuid> revealed;
    QUuid currentId; // the view selected at the start, of the job's workspace
};

TEST_F(JobConversationPanes, AShownConversationIsRevealedAndAnUnshownOneOpensAgain)
{
    // The conversation already has a pane: it is brought forward and nothing new is made.
    const JobRun shownRun = conversationRun(job.id, QStringLiteral("conversation-shown"));
    AgentSession shown;
    shown.id = QUuid::createUuid();
    shown.agentType = AgentType::claude();
    shown.sessionId = shownRun.sessionId;
    harness.sessions->insertAgentSession(shown);
    harness.state->openAgentSessionPanel(shown, std::nullopt, currentId);
    StateHarness::settle();
    ASSERT_TRUE(sessionsOf(QStringLiteral("conversation-shown")).value(0).second);
    // Opening the panel may have revealed the session already. Emptying the list leaves only what
    // openRunConversation does, and the next check expects exactly one entry.
    revealed.clear();
    ops->openRunConversation(shownRun, false);
    EXPECT_EQ(revealed, QList<QUuid>{shown.id});
    EXPECT_EQ(sessionsOf(QStringLiteral("conversation-shown")).size(), 1);

    // A session of that conversation that no view shows: a second session opens it again.
    const JobRun hiddenRun = conversationRun(job.id, QStringLiteral("conversation-hidden"));
    // Known to the session store but never put into a panel. Revealing it would lead nowhere, so
    // the conversation must be opened anew and the old session left as it is.
    AgentSession hidden = shown;
    hidden.id = QUuid::createUuid();
    hidden.sessionId = hiddenRun.sessionId;
    harness.sessions->insertAgentSession(hidden);
    ops->openRunConversation(hiddenRun, false);
    StateHarness::settle();
    const QList<std::pair<AgentSession, bool>> again = sessionsOf(QStringLiteral("conversation-hidden"));
    ASSERT_EQ(again.size(), 2);
    // Both sessions carry the same conversation, so the new one is found as the one that isn't the
    // hidden session made above.
    const auto opened =
        std::find_if(again.cbegin(), again.cend(), [&](const auto &entry) { return entry.first.id != hidden.id; });
    ASSERT_NE(opened, again.cend());
    EXPECT_TRUE(opened->second) << "the job's workspace shows it in its view";
    EXPECT_EQ(opened->first.name, job.name);
    EXPECT_TRUE(opened->first.hasStarted) << "it continues the conversation, no prompt is sent";
    EXPECT_EQ(revealed.last(), opened->first.id);
}

TEST_F(JobConversationPanes, ARunOfADeletedJobOpensUnnamedInTheCurrentViewOrAWindow)
{
    const QUuid goneJob = QUuid::createUuid();
    for (const bool inWindow : {false, true}) {
        SCOPED_TRACE(inWindow ? "in a window" : "in the view");
        // Each pass has a conversation of its own. With the same one, the second pass would find
        // the session of the first already shown and reveal it instead of opening a window.
        const QString sessionId = inWindow ? QStringLiteral("gone-window") : QStringLiteral("gone-view");
        harness.state->selectionStore().setSelectedLayoutId(currentId);
        ops->openRunConversation(conversationRun(goneJob, sessionId), inWindow);
        StateHarness::settle();
        const QList<std::pair<AgentSession, bool>> opened = sessionsOf(sessionId);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_FALSE(opened.first().first.name) << "no job to name it after";
        EXPECT_TRUE(opened.first().second) << "put into the current view first";
        // The panel's id is looked up in the view because detaching goes by panel, not by session:
        // the recorder below must have been given this id together with that of the view.
        const std::optional<QUuid> pane =
            harness.state->layoutWithId(currentId)->root.panelIdForAgentSession(opened.first().first.id);
        ASSERT_TRUE(pane);
        if (inWindow) {
            // The pass in the view comes first and detaches nothing, so the one entry belongs to
            // this pass.
            ASSERT_EQ(floating->detached.size(), 1);
            EXPECT_EQ(floating->detached.first().panelId, *pane);
            EXPECT_EQ(floating->detached.first().layoutId, currentId);
            EXPECT_FALSE(revealed.contains(opened.first().first.id)) << "the window shows it, not a reveal";
        } else {
            EXPECT_TRUE(floating->detached.isEmpty());
            EXPECT_TRUE(revealed.contains(opened.first().first.id));
        }
    }
}

TEST_F(JobConversationPanes, ASelectedViewOfAnotherWorkspaceShowingTheJobsServiceIsChosen)
{
    Service service = test::makeService(QStringLiteral("web"));
    service.workingDirectory = folder;
    Workspace workspace = test::workspaceIn(*harness.state, workspaceId);
    workspace.projects.append(service);
    Workspace other = test::makeWorkspace(QStringLiteral("Other"));
    harness.state->setWorkspaces({workspace, other});
    // The view belongs to the other workspace but shows a service of the job's workspace. By
    // workspace alone it would never be considered for this job.
    const Layout elsewhere = test::makeLayout(QStringLiteral("Elsewhere"), other.id, {service.id});
    const Layout current = *harness.state->layoutWithId(currentId);
    harness.state->setLayouts({current, elsewhere});
    harness.state->rebuildLayoutIndex();
    harness.state->selectionStore().setSelectedLayoutId(elsewhere.id);
    // The selected view already shows the job's service, so the user stays where they are instead
    // of being taken to a view of the job's own workspace.
    EXPECT_EQ(ops->layoutForJob(job)->id, elsewhere.id);
    // Not showing the job's service: the job's own workspace decides.
    const Layout plain = test::makeLayout(QStringLiteral("Plain"), other.id, {});
    harness.state->setLayouts({current, elsewhere, plain});
    harness.state->rebuildLayoutIndex();
    harness.state->selectionStore().setSelectedLayoutId(plain.id);
    // The view Elsewhere still shows the service but is no longer selected, and that isn't enough
    // for a view of another workspace. The choice is made among those of the job's workspace,
    // where Current is the only one.
    EXPECT_EQ(ops->layoutForJob(job)->id, currentId);
}

} // namespace
} // namespace bramblet
