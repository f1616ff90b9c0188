/*
 * Builds the surroundings of a jobs page anew for each test. SetUp makes the state first, then the
 * runner, then the operations that borrow the runner, and last gives the runner callbacks that
 * lead back into the operations, so each of the two can ask the other. A test adds a job, confirms
 * it directly with approve or through the sheet with openSheet and pressConfirm, then reads the
 * outcome from the runner, the operations or the UI store.
 */
#pragma once

// A real application state on its own profile with one workspace of two folders, the job runner
// (whose queue is never served under tests, so a started run stays queued), the job operations wired
// to it as the program wires them, and approvals signed with a key in the test's private keyring.

#include "StateHarness.h"
#include "config/Keychain.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobReviewSheet.h"
#include "jobs/JobApprovalStore.h"
#include "state/PanelUIStore.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QCoroTask>
#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {

// Tests put the same id into a job's runsOn, which makes this machine the one that runs its
// schedule.
inline const QString confirmMachineId = QStringLiteral("abcdabcdabcdabcdabcdabcdabcdabcd");

class JobViewsConfirmFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // A key left under this name by an earlier test must not be there when the look-up at the
        // end of SetUp starts.
        keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
        harness.make();
        harness.load();
        for (const QString &name : {QStringLiteral("checkout"), QStringLiteral("other")})
            QDir().mkpath(harness.dir.filePath(name));
        Workspace workspace = test::makeWorkspace(QStringLiteral("Main"));
        for (const QString &name : {QStringLiteral("checkout"), QStringLiteral("other")}) {
            Project project;
            project.id = QUuid::createUuid();
            project.name = name;
            project.rootPath = harness.dir.filePath(name);
            workspace.folders.append(project);
        }
        workspaceId = workspace.id;
        // The order of the names above decides this: first is "checkout", where addJob puts its
        // jobs, and last is "other".
        projectId = workspace.folders.first().id;
        otherProjectId = workspace.folders.last().id;
        harness.state->addWorkspace(workspace);
        JobRunner::Options options;
        options.jobsFolder = harness.state->jobsFolderPath();
        options.isRunningUnderTests = true;
        runner = std::make_unique<JobRunner>(options);
        JobOperations::Parts parts;
        parts.runner = runner.get();
        parts.machineId = confirmMachineId;
        ops = std::make_unique<JobOperations>(*harness.state, std::move(parts));
        // Filled only after the operations exist, because they need the runner's pointer first.
        // The callbacks capture the fixture and reach ops when they are called.
        JobRunner::Application application;
        application.jobWithId = [this](const QUuid &id) { return ops->jobWithId(id); };
        application.jobFolder = [this](const Job &job) { return ops->jobFolderPath(std::nullopt, job); };
        application.allJobs = [this] { return ops->allJobs(); };
        application.updateJob = [this](const Job &job, JobActor actor, const QString &detail) {
            ops->updateJob(job, actor, detail);
        };
        application.approvalStatus = [this](const Job &job) { return ops->approvalStatus(job); };
        runner->setApplication(std::move(application));
        // Blocks until the key look-up ended, so a test's first approval doesn't begin while it is
        // still under way.
        QCoro::waitFor(ops->approvals().lookUpKey());
    }
    void TearDown() override
    {
        // The sheet was built over the operations and the theme, so it goes while both still
        // stand.
        sheet.reset();
        keychainDelete(keychainJobApprovalsService(), JobApprovalStore::upgradeKey(harness.profile()));
    }

    Job addJob(const QString &name, JobActor actor = JobActor::api)
    {
        Job job;
        job.id = QUuid::createUuid();
        job.name = name;
        job.workspaceId = workspaceId;
        job.projectId = projectId;
        job.prompt = QStringLiteral("Look at the open issues");
        job.createdAt = QDateTime::currentDateTimeUtc();
        job.updatedAt = job.createdAt;
        return *ops->addJob(job, actor);
    }
    bool approve(const Job &job)
    {
        return QCoro::waitFor(ops->approveJob(job.id, JobActor::user, JobLogEvent::approved));
    }
    PanelUIStore &ui() { return harness.state->panelUIStore(); }

    // The sheet for the request waiting in the store, closing as the window closes it.
    JobReviewSheet &openSheet()
    {
        // Needs a request in the store: a failed expectation doesn't stop the method, and the next
        // lines read the value.
        EXPECT_TRUE(ui().jobReview().has_value());
        sheet = std::make_unique<JobReviewSheet>(*ops, theme, *ui().jobReview(), [this] { ui().setJobReview({}); });
        return *sheet;
    }
    // Presses Confirm and waits until the signing ended; gives whether it confirmed.
    bool pressConfirm(JobReviewSheet &shown)
    {
        std::optional<bool> outcome;
        // Connected before the click, so an answer given during the click is caught too. A wait
        // that times out counts as not confirmed.
        QObject::connect(&shown, &JobReviewSheet::confirmFinished, &shown, [&outcome](bool ok) { outcome = ok; });
        shown.confirmButton()->click();
        EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(false);
    }

    // Members are destroyed from the last to the first, so the sheet goes before the operations,
    // and these before the runner and the state they refer to. Keep this order.
    StateHarness harness;
    Theme theme;
    QUuid workspaceId, projectId, otherProjectId;
    std::unique_ptr<JobRunner> runner;
    std::unique_ptr<JobOperations> ops;
    std::unique_ptr<JobReviewSheet> sheet;
};

} // namespace bramblet::test
