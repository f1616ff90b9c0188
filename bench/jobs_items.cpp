// Items and the inbox: building the inbox from 10,000 items and 5,000 runs, which every refresh of
// the Jobs page and the status bar does, and filing a run's 50 rows among a job's 10,000 items
// (the files are written afterwards and are not measured here).

#include "jobs/JobInbox.h"
#include "jobs/JobItemStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace bramblet;

namespace {

// Measures two costs of the item code on made-up data: building an inbox with its attention count,
// and filing rows into a keyed table. benchItem and benchRun derive their records from an index by
// remainders, so apart from the random ids the mix of types, states and ages is the same in every
// run, dated from the one fixed time here. The inbox benchmark reuses its lists each round, while
// the filing one starts each round from a fresh table and reports the time itself.
const QDateTime benchNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The 6 types and 5 statuses share no factor, so 30 indexes in a row give all 30 pairs; index 7,
// for example, is a diff that is done.
JobItem benchItem(const QUuid &jobId, int index)
{
    static const JobItemStatus statuses[] = {JobItemStatus::new_, JobItemStatus::waiting, JobItemStatus::done,
                                             JobItemStatus::dismissed, JobItemStatus::running};
    static const JobItemType types[] = {JobItemType::note,   JobItemType::diff,     JobItemType::draft,
                                        JobItemType::images, JobItemType::question, JobItemType::check};
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = jobId;
    item.key = QStringLiteral("issue:%1").arg(index);
    item.type = types[index % 6];
    item.status = statuses[index % 5];
    item.title = QStringLiteral("Finding number %1").arg(index);
    item.detail = QString(200, u'd');
    item.url = QStringLiteral("https://tracker.example.com/issues/%1").arg(index);
    item.fields = {{QStringLiteral("severity"), QStringLiteral("3")}, {QStringLiteral("owner"), QStringLiteral("me")}};
    item.createdByRunId = item.lastRunId = QUuid::createUuid();
    if (index % 7 == 0)
        item.actionRunIds = {QUuid::createUuid()};
    // Both sides of the snooze time occur: item 11 sleeps until 13:00, an hour after benchNow,
    // while the snooze of item 22 ran out at 11:00.
    if (index % 11 == 0)
        item.snoozedUntil = benchNow.addSecs(index % 2 ? 3600 : -3600);
    item.createdAt = benchNow.addSecs(-60 * index);
    item.updatedAt = item.createdAt;
    return item;
}

// With runs dealt out to 100 jobs by the same index, the failures gather: jobs 0, 10 and so on up
// to 90 get only failed runs and the others none. The divisors 3, 13 and 17 share no factor with
// 100, so those marks reach every job.
JobRun benchRun(const QUuid &jobId, int index)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = jobId;
    run.startedAt = benchNow.addSecs(-600 * index);
    run.state = index % 10 == 0 ? JobRunState::failed : JobRunState::finished;
    if (index % 13 == 0)
        run.commandOutcome = JobCommandOutcome::waitingForAgent;
    if (index % 3 == 0)
        run.seenAt = run.startedAt;
    if (index % 17 == 0)
        run.actionId = QUuid::createUuid();
    run.settingsHash = QString(64, u'a');
    run.prompt = QString(2000, u'p');
    return run;
}

void BM_InboxFromTenThousandItems(benchmark::State &state)
{
    QList<QUuid> jobs;
    for (int j = 0; j < 100; ++j)
        jobs.append(QUuid::createUuid());
    QList<JobItem> items;
    for (int i = 0; i < 10000; ++i)
        items.append(benchItem(jobs[i % jobs.size()], i));
    QList<JobRun> runs;
    for (int r = 0; r < 5000; ++r)
        runs.append(benchRun(jobs[r % jobs.size()], r));
    const QSet<QUuid> listed(jobs.begin(), jobs.end());
    // The ten stale jobs are the ones whose runs all fail, dated from benchNow back to 90 days
    // before it. The two jobs under review are not among them.
    QList<JobStaleJob> stale;
    for (int j = 0; j < 100; j += 10)
        stale.append({jobs[j], benchNow.addDays(-j)});
    const QSet<QUuid> review{jobs[5], jobs[15]};
    int count = 0;
    for (auto _ : state) {
        const JobInbox inbox = JobInbox::build(items, runs, listed, stale, review, benchNow);
        count = JobInbox::attentionCount(inbox.jobs);
        benchmark::DoNotOptimize(count);
    }
    state.counters["waiting"] = count;
}

void BM_FileFiftyRowsAmongTenThousandItems(benchmark::State &state)
{
    QTemporaryDir folder;
    const QUuid jobId = QUuid::createUuid();
    JobItemFiling::ItemsByKey base;
    for (int i = 0; i < 10000; ++i) {
        JobItem item = benchItem(jobId, i);
        base.insert(item.key, item);
    }
    JobItemFiling::Context context;
    context.fields = {{QStringLiteral("severity"), JobFieldKind::number, std::nullopt},
                      {QStringLiteral("owner"), JobFieldKind::identifier, std::nullopt}};
    context.linkHosts = {QStringLiteral("*.example.com")};
    context.folders = {folder.path()};
    context.actionNames = {QStringLiteral("fix"), QStringLiteral("close")};
    // Half the rows file again under keys the job has, half make new items.
    QList<JobResultItem> rows;
    for (int r = 0; r < 50; ++r) {
        JobResultItem row;
        row.title = QStringLiteral("Row %1").arg(r);
        // Row 1 takes issue:150 and row 49 takes issue:7350, both below the table's last key
        // issue:9999, so the odd rows all match. No key in the table starts with new:.
        row.key = r % 2 ? QStringLiteral("issue:%1").arg(r * 150) : QStringLiteral("new:%1").arg(r);
        row.detail = QString(300, u'd');
        row.url = QStringLiteral("https://tracker.example.com/issues/%1").arg(r);
        row.path = QStringLiteral("src/file%1.cpp").arg(r);
        row.fields = {{QStringLiteral("severity"), QStringLiteral("2")},
                      {QStringLiteral("owner"), QStringLiteral("me")}};
        row.actions = {QStringLiteral("fix")};
        rows.append(row);
    }
    qsizetype filed = 0;
    JobItemFiling::ItemsByKey items;
    for (auto _ : state) {
        // A fresh private copy of the table each round, made and freed outside the measured part; it
        // has room for the new keys, as the runner's table has after its occasional growth. Only
        // the filing is timed.
        items = base;
        // Qt containers share their data after an assignment until one of them is written to, so
        // without this step the copying could fall into the timed filing.
        items.detach();
        items.reserve(base.size() + 2 * rows.size());
        QElapsedTimer timer;
        timer.start();
        const JobItemStore::Filing filing =
            JobItemStore::fileRows(rows, QUuid::createUuid(), jobId, items, context, benchNow);
        // Google Benchmark expects seconds here. The filing result is freed only at the end of the
        // round, after the clock was read.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        filed = filing.items.size();
        benchmark::DoNotOptimize(filed);
    }
    state.counters["filed"] = double(filed);
}

} // namespace

BENCHMARK(BM_InboxFromTenThousandItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileFiftyRowsAmongTenThousandItems)->UseManualTime()->Unit(benchmark::kMillisecond);
