#pragma once

// A job runner over a temporary jobs folder that never starts agents, with one job (its action
// "Fix" works in a worktree and has a test command) whose confirmation a test switches, and helpers
// that store runs and items the way finished runs leave them.

#include "job_runner/JobRunner.h"
#include "job_views/JobItemList.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace bramblet::test {

// A runner over a temporary jobs folder that never starts agents, with one job whose
// confirmation the test switches.
struct ItemListRunner {
    TempDir profile;
    Job job;
    bool confirmed = true;
    std::unique_ptr<JobRunner> runner;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());

    ItemListRunner()
    {
        JobRunner::Options options;
        options.jobsFolder = profile.filePath(QStringLiteral("jobs"));
        options.isRunningUnderTests = true;
        options.clock = [this] { return now; };
        runner = std::make_unique<JobRunner>(options);
        JobRunner::Application app;
        app.jobWithId = [this](const QUuid &id) -> std::optional<Job> {
            return id == job.id ? std::optional<Job>(job) : std::nullopt;
        };
        app.allJobs = [this] { return QList<Job>{job}; };
        app.approvalStatus = [this](const Job &) {
            return confirmed ? JobApprovalStatus::approved() : JobApprovalStatus::notApproved();
        };
        app.apiTokenPath = [this] { return profile.filePath(QStringLiteral("api-token")); };
        runner->setApplication(app);
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Deps");
        job.prompt = QStringLiteral("Look.");
        JobAction fix;
        fix.id = QUuid::createUuid();
        fix.name = QStringLiteral("Fix");
        fix.prompt = QStringLiteral("Fix it.");
        fix.usesWorktree = true;
        fix.testCommand = QStringLiteral("make test");
        job.actions = {fix};
    }
    ~ItemListRunner()
    {
        runner->stopAllRuns();
        waitUntil([this] {
            for (const JobItem &item : runner->itemsForJob(job.id))
                if (runner->itemTestsAreRunning(item.id))
                    return false;
            return true;
        });
    }

    JobRun run(const QList<JobResultItem> &rows = {}, JobRunState state = JobRunState::finished)
    {
        JobRun r;
        r.id = QUuid::createUuid();
        r.jobId = job.id;
        r.state = state;
        r.startedAt = now.addSecs(-60);
        if (state != JobRunState::running && state != JobRunState::queued)
            r.finishedAt = now.addSecs(-10);
        JobResult result;
        result.title = QStringLiteral("Looked");
        result.items = rows;
        r.result = result;
        runner->saveRun(r);
        return r;
    }

    JobItem item(const QString &key, JobItemType type, const QUuid &runId, int minutesAgo = 30)
    {
        JobItem i;
        i.id = QUuid::createUuid();
        i.jobId = job.id;
        i.key = key;
        i.title = key;
        i.type = type;
        i.createdByRunId = runId;
        i.lastRunId = runId;
        i.createdAt = now.addSecs(-60 * minutesAgo);
        i.updatedAt = i.createdAt;
        runner->storeItem(i);
        return i;
    }

    static JobResultItem row(const JobItem &i)
    {
        JobResultItem r = JobItemListModel::rowForItem(i);
        r.state = JobResultItemState::todo;
        return r;
    }

    JobItemListSource source() const { return JobItemListSource::of(*runner); }
};

} // namespace bramblet::test
