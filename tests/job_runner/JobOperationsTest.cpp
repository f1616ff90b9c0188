// The application's job operations over a real application state on a profile of its own: jobs
// stored through the configuration, the jobs log, seen.json, paused.json and state.json on disk,
// approvals signed with a key in the test's private keyring.

#include "job_runner/JobOperations.h"
#include "StateHarness.h"
#include "config/Keychain.h"
#include "jobs/JobApprovalStore.h"
#include "jobs/JobSettingsHash.h"
#include "model/Paths.h"
#include "state/InterfaceFlagStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using test::StateHarness;

const QString opsMachineId = QStringLiteral("feedfacefeedfacefeedfacefeedface");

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

JobAction opsAction(const QString &name, bool automatic)
{
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = name;
    action.prompt = QStringLiteral("Fix it");
    action.runsAutomatically = automatic;
    return action;
}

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
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        QStringList parts{enumText(it->event), enumText(it->actor)};
        parts.append(it->job.value_or(QStringLiteral("-")));
        if (it->action)
            parts.append(*it->action);
        if (it->detail)
            parts.append(*it->detail);
        lines.append(parts.join(u' '));
    }
    return lines;
}

class JobOperationsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        harness.make();
        harness.load();
        folder = harness.dir.filePath(QStringLiteral("checkout"));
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
        makeOps();
    }

    void makeOps()
    {
        ops.reset();
        JobOperations::Parts parts;
        parts.clock = [this] { return clockNow; };
        parts.machineId = opsMachineId;
        ops = std::make_unique<JobOperations>(*harness.state, std::move(parts));
    }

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
        test::ProfileSeed fresh(harness.root(), &harness.defaults);
        for (const Workspace &w : fresh.manager->configuration().workspaces) {
            if (w.id == workspaceId)
                return w.jobs;
        }
        return {};
    }

    StateHarness harness;
    QString folder;
    QUuid workspaceId;
    QUuid projectId;
    QDateTime clockNow = QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc());
    std::unique_ptr<JobOperations> ops;
};

// Lookups.

TEST_F(JobOperationsFixture, LookupsFindJobsAndFoldersAcrossWorkspaces)
{
    Workspace other = test::makeWorkspace(QStringLiteral("Other"));
    Project elsewhere;
    elsewhere.id = QUuid::createUuid();
    elsewhere.name = QStringLiteral("elsewhere");
    elsewhere.rootPath = QStringLiteral("~/elsewhere/./x/..");
    other.folders.append(elsewhere);
    harness.state->addWorkspace(other);

    const Job first = *ops->addJob(opsJob(workspaceId, projectId, QStringLiteral("First")), JobActor::user);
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
    EXPECT_FALSE(ops->jobFolderPath(std::nullopt, stray));
    EXPECT_EQ(ops->jobFolderPath(std::nullopt, first), folder);

    Job orphan = opsJob(QUuid::createUuid(), projectId, QStringLiteral("Orphan"));
    EXPECT_FALSE(ops->jobProject(orphan));
    EXPECT_FALSE(ops->jobFolderPath(std::nullopt, orphan));
    EXPECT_EQ(ops->jobFolderPath(projectId, orphan), folder);
}

// Adding, changing, duplicating and deleting.

TEST_F(JobOperationsFixture, AddingToAMissingWorkspaceWritesNothing)
{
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
    EXPECT_TRUE(harness.telemetry->events.contains(QStringLiteral("jobDeleted actor=api age=older")));
    // Deleting again is nothing.
    ops->deleteJob(job.id, JobActor::api);
    EXPECT_EQ(opsLogLines(*ops).size(), 4);
}

TEST_F(JobOperationsFixture, TurningAScheduleOnMarksItsPastSlotsHandled)
{
    Job job = opsJob(workspaceId, projectId, QStringLiteral("Daily"));
    job.schedule = dailyAt(9, 0);
    ops->addJob(job, JobActor::user);
    EXPECT_EQ(ops->runStore().state(job.id), JobState{});

    job.isScheduleOn = true;
    job.runsOn = JobMachine{opsMachineId, QStringLiteral("here")};
    ops->updateJob(job, JobActor::user);
    const JobState on = ops->runStore().state(job.id);
    EXPECT_EQ(on.scheduleOnSince, clockNow);
    EXPECT_EQ(on.lastSlotHandled, job.schedule.previousSlot(clockNow));
    EXPECT_EQ(opsLogLines(*ops).last(), QStringLiteral("scheduleOn user Daily"));

    // Saving with switch, schedule and machine unchanged leaves the scheduler's state alone.
    clockNow = clockNow.addDays(2);
    job.prompt = QStringLiteral("Other words");
    ops->updateJob(job, JobActor::user);
    EXPECT_EQ(ops->runStore().state(job.id), on);

    // A moved schedule counts from now again.
    job.schedule = dailyAt(10, 30);
    ops->updateJob(job, JobActor::user);
    EXPECT_EQ(ops->runStore().state(job.id).scheduleOnSince, clockNow);
    EXPECT_EQ(ops->runStore().state(job.id).lastSlotHandled, job.schedule.previousSlot(clockNow));
}

TEST_F(JobOperationsFixture, DuplicatingMakesAnIdleCopyWithFreshIdentities)
{
    Job job = scheduledJob(QStringLiteral("Sweep"));
    job.acceptedDenialCount = 2;
    job.dailyAutomaticLimit = 90;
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
    EXPECT_EQ(copy->dailyAutomaticLimit, 20);
    EXPECT_EQ(copy->prompt, job.prompt);
    EXPECT_EQ(copy->schedule, job.schedule);
    ASSERT_EQ(copy->actions.size(), 1);
    EXPECT_NE(copy->actions[0].id, action.id);
    EXPECT_FALSE(copy->actions[0].runsAutomatically);
    EXPECT_TRUE(copy->actions[0].environment.isEmpty());
    EXPECT_TRUE(copy->actions[0].usesWorktree);
    EXPECT_EQ(copy->actions[0].testCommand, QStringLiteral("make test"));
    EXPECT_EQ(jobsOnDisk().size(), 2);
}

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
    const QStringList opened = [&] {
        QStringList texts;
        for (const QUrl &url : harness.desktop->opened)
            texts.append(url.toString());
        return texts;
    }();
    EXPECT_EQ(opened.join(u' '), QString::fromUtf8(c.desktop));
    EXPECT_EQ(harness.sessions->browserSessions.size(), c.panes);
    for (const BrowserSession &session : harness.sessions->browserSessions)
        EXPECT_EQ(session.url.toLower(), QString::fromUtf8(c.link).toLower());
}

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
