// An item's report laid out as the run page shows it: 12 blocks (numbers, charts, a 200-row table
// shown whole, quotes, facts, texts) read from their JSON, built into views and laid out in a
// 640-wide column, then drawn once. A run's page updating on one publication of the runner while
// its agent runs with 200 activity lines and 50 filed items. The output view taking a 1 MiB agent
// stream: the read and parse on the thread pool, and the GUI thread's part (the stall) apart. A
// saved 2 MiB, 2,000-line worktree diff laid out in its box. Offscreen.
//
// The Jobs page's decisions for 500 jobs in 20 workspaces (groups, sorting, month cost, every row's
// mark and tooltip), and the status bar's jobs item over an inbox of 10,000 items: the work each
// redraw does on the GUI thread.

#include "job_runner/JobRunner.h"
#include "job_views/JobDiffText.h"
#include "job_views/JobOutputView.h"
#include "job_views/JobReportBlockView.h"
#include "job_views/JobReportTableView.h"
#include "job_views/JobRunPageStore.h"
#include "job_views/JobRunView.h"
#include "job_views/JobsPageModels.h"
#include "jobs/JobInbox.h"
#include "jobs/JobItem.h"
#include "model/BuiltInTheme.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bramblet;

namespace {

QJsonObject benchTable(int rows)
{
    QJsonArray list;
    for (int i = 0; i < rows; ++i)
        list.append(QJsonArray{QStringLiteral("https://example.com/pages/%1").arg(i), i * 17, i * 3.25,
                               QStringLiteral("2025-11-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
    return {{QStringLiteral("kind"), QStringLiteral("table")},
            {QStringLiteral("title"), QStringLiteral("Pages")},
            {QStringLiteral("columns"),
             QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Page")},
                                    {QStringLiteral("type"), QStringLiteral("link")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("Clicks")},
                                    {QStringLiteral("type"), QStringLiteral("number")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("Revenue")},
                                    {QStringLiteral("type"), QStringLiteral("money")},
                                    {QStringLiteral("currency"), QStringLiteral("USD")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("Day")},
                                    {QStringLiteral("type"), QStringLiteral("date")}}}},
            {QStringLiteral("rows"), list}};
}

QList<QJsonValue> benchBlocks()
{
    QJsonArray metrics;
    for (int i = 0; i < 6; ++i)
        metrics.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
                                   {QStringLiteral("value"), 100 + i},
                                   {QStringLiteral("previous"), 90 + 2 * i},
                                   {QStringLiteral("format"), QStringLiteral("usd")}});
    QJsonArray points;
    for (int i = 0; i < 60; ++i)
        points.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("D%1").arg(i)},
                                  {QStringLiteral("value"), 50 + 10 * std::sin(i / 5.0)}});
    QJsonArray facts;
    for (int i = 0; i < 30; ++i)
        facts.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("Fact %1").arg(i)},
                                 {QStringLiteral("value"), QStringLiteral("value %1").arg(i)}});
    const QJsonObject numbers{{QStringLiteral("kind"), QStringLiteral("numbers")},
                              {QStringLiteral("metrics"), metrics}};
    const QJsonObject bar{{QStringLiteral("kind"), QStringLiteral("chart")}, {QStringLiteral("points"), points}};
    const QJsonObject line{{QStringLiteral("kind"), QStringLiteral("chart")},
                           {QStringLiteral("chartType"), QStringLiteral("line")},
                           {QStringLiteral("points"), points}};
    const QJsonObject quote{{QStringLiteral("kind"), QStringLiteral("quote")},
                            {QStringLiteral("text"), QStringLiteral("It stopped working after the update.")},
                            {QStringLiteral("author"), QStringLiteral("A customer")}};
    const QJsonObject factsBlock{{QStringLiteral("kind"), QStringLiteral("facts")}, {QStringLiteral("facts"), facts}};
    const QJsonObject text{
        {QStringLiteral("kind"), QStringLiteral("text")},
        {QStringLiteral("text"), QStringLiteral("The failure starts after the **session token** expires.")}};
    return {numbers, bar, line, benchTable(200), quote, factsBlock, text, numbers, bar, quote, factsBlock, text};
}

// Every block built and laid out; the table shows all 200 rows it keeps.
void BM_ItemWithTwelveBlocks(benchmark::State &state)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    JobReportEnvironment environment;
    environment.theme = &theme;
    environment.job.linkHosts = {QStringLiteral("example.com")};
    const QList<QJsonValue> blocks = benchBlocks();
    for (auto _ : state) {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *view = new JobReportBlocksView(environment, blocks);
        layout->addWidget(view);
        for (JobReportTableView *table : view->findChildren<JobReportTableView *>())
            table->showAll();
        page.resize(640, 10);
        page.resize(640, layout->totalHeightForWidth(640));
        layout->activate();
        benchmark::DoNotOptimize(page.height());
    }
}
BENCHMARK(BM_ItemWithTwelveBlocks)->Unit(benchmark::kMillisecond);

// A saved worktree diff of 2 MiB in 2,000 lines: split, coloured, laid out in its box and the
// first screen drawn, as "Show Diff" does once the file is read.
void BM_WorktreeDiffTwoMiB(benchmark::State &state)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    QByteArray bytes;
    const QByteArray body(1040, 'x');
    for (int i = 0; bytes.size() < JobDiffLines::maximumBytes; ++i) {
        const char *prefix = i % 50 == 0 ? "@@ -1,4 +1,5 @@ " : (i % 3 == 0 ? "+" : (i % 3 == 1 ? "-" : " "));
        bytes += prefix + body + '\n';
    }
    for (auto _ : state) {
        const JobDiffLines lines = JobDiffLines::fromBytes(bytes);
        JobDiffText view(theme, QString());
        view.setLines(lines);
        view.resize(640, view.sizeHint().height());
        view.layout()->activate();
        QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_WorktreeDiffTwoMiB)->Unit(benchmark::kMillisecond);

// A runner over a folder of its own that never serves its queue, a job and one running run.
struct BenchRunPage {
    QTemporaryDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    std::unique_ptr<JobRunner> runner;
    Job job;
    JobRun run;
    std::shared_ptr<JobRunPageStore> store = std::make_shared<JobRunPageStore>();
    QStringList activity;

    BenchRunPage()
    {
        JobRunner::Options options;
        options.jobsFolder = dir.filePath(QStringLiteral("jobs"));
        options.isRunningUnderTests = true;
        runner = std::make_unique<JobRunner>(options);
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Bench");
        JobRunner::Application app;
        app.jobWithId = [this](const QUuid &) { return std::optional<Job>(job); };
        app.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
        runner->setApplication(app);
        run.id = QUuid::createUuid();
        run.jobId = job.id;
        run.state = JobRunState::running;
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.folder = dir.path();
        runner->saveRun(run);
    }

    JobRunPageContext context()
    {
        JobRunPageContext c;
        c.theme = &theme;
        c.runner = runner.get();
        c.store = store;
        c.jobWithId = [this](const QUuid &) { return std::optional<Job>(job); };
        c.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
        c.activity = [this](const QUuid &) { return activity; };
        return c;
    }
};

// One publication: the runner's runs, items and activity signals for the run, with a new activity
// line and one item changed, as the tail timer gives them twice a second.
void BM_RunPagePublication(benchmark::State &state)
{
    BenchRunPage bench;
    for (int i = 0; i < 200; ++i)
        bench.activity.append(QStringLiteral("Read src/module%1/file.ts").arg(i));
    QList<JobItem> items;
    for (int i = 0; i < 50; ++i) {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = bench.job.id;
        item.key = QStringLiteral("item-%1").arg(i);
        item.title = QStringLiteral("Item %1 of the run").arg(i);
        item.type = JobItemType::note;
        item.lastRunId = bench.run.id;
        item.createdByRunId = bench.run.id;
        item.createdAt = QDateTime::currentDateTimeUtc();
        item.updatedAt = item.createdAt;
        item.seenAt = item.createdAt;
        bench.runner->storeItem(item);
        items.append(item);
    }
    JobRunView::Options options;
    options.onShowRun = [](const QUuid &) {};
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    layout->addWidget(new JobRunView(bench.context(), bench.job, bench.run, options));
    page.resize(760, 2000);
    page.show();
    QCoreApplication::processEvents();
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.activity.removeFirst();
        bench.activity.append(QStringLiteral("Bash: npm test -- %1").arg(++tick));
        state.ResumeTiming();
        emit bench.runner->runsChanged(bench.job.id);
        emit bench.runner->itemsChanged(bench.job.id);
        emit bench.runner->activityChanged(bench.run.id);
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(page.height());
    }
}
BENCHMARK(BM_RunPagePublication)->Unit(benchmark::kMillisecond);

QByteArray benchStream(qint64 bytes)
{
    QByteArray stream;
    int i = 0;
    while (stream.size() < bytes) {
        stream +=
            QStringLiteral(
                R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t%1","name":"Bash","input":{"command":"grep -rn pattern src/module%1"}}]}})"
                "\n"
                R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t%1","content":"src/module%1/a.ts:12: pattern"}]}})"
                "\n")
                .arg(i++)
                .toUtf8();
    }
    return stream;
}

// The read and parse of a 1 MiB stream, as the thread pool does it.
void BM_OutputReadAndParse(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("events.jsonl")));
    file.open(QIODevice::WriteOnly);
    file.write(benchStream(1 << 20));
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(JobOutputView::readOutput(dir.path(), JobEventFormat::claude).lines.size());
}
BENCHMARK(BM_OutputReadAndParse)->Unit(benchmark::kMillisecond);

// The GUI thread's part of showing a 1 MiB stream: the view made over the read text and its lines
// handed to the log view. This is the stall a person can feel.
void BM_OutputShowOnGuiThread(benchmark::State &state)
{
    BenchRunPage bench;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("events.jsonl")));
    file.open(QIODevice::WriteOnly);
    file.write(benchStream(1 << 20));
    file.close();
    bench.store->setOutput(bench.run.id, JobOutputView::readOutput(dir.path(), JobEventFormat::claude));
    for (auto _ : state) {
        JobOutputView view(bench.context(), bench.run);
        view.resize(760, 600);
        benchmark::DoNotOptimize(view.isLoaded());
    }
}
BENCHMARK(BM_OutputShowOnGuiThread)->Unit(benchmark::kMillisecond);

// The same with the raw text shown: every line of the 1 MiB file.
void BM_OutputShowRawOnGuiThread(benchmark::State &state)
{
    BenchRunPage bench;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("events.jsonl")));
    file.open(QIODevice::WriteOnly);
    file.write(benchStream(1 << 20));
    file.close();
    bench.store->setOutput(bench.run.id, JobOutputView::readOutput(dir.path(), JobEventFormat::claude));
    JobOutputView view(bench.context(), bench.run);
    view.resize(760, 600);
    bool raw = false;
    for (auto _ : state) {
        raw = !raw;
        view.setShowsRaw(raw);
        benchmark::DoNotOptimize(view.isLoaded());
    }
}
BENCHMARK(BM_OutputShowRawOnGuiThread)->Unit(benchmark::kMillisecond);
void BM_JobsPage500Jobs(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    JobsPageInput input;
    input.now = now;
    for (int w = 0; w < 20; ++w) {
        Workspace workspace;
        workspace.id = QUuid::createUuid();
        workspace.name = QStringLiteral("Workspace %1").arg(w);
        for (int j = 0; j < 25; ++j) {
            Job job;
            job.id = QUuid::createUuid();
            job.name = QStringLiteral("Job %1 of %2").arg(25 - j).arg(w);
            job.isScheduleOn = j % 2 == 0;
            JobSchedule::Daily daily;
            daily.times.append(JobTime{9, 0});
            job.schedule = daily;
            QList<JobRun> runs;
            for (int r = 0; r < 20; ++r) {
                JobRun run;
                run.id = QUuid::createUuid();
                run.jobId = job.id;
                run.state = r == 0 && j % 5 == 0 ? JobRunState::running : JobRunState::finished;
                run.startedAt = now.addSecs(-3600 * (r + 1));
                run.costUSD = 0.05;
                runs.append(run);
            }
            input.runsByJob.insert(job.id, runs);
            workspace.jobs.append(job);
        }
        input.workspaces.append(workspace);
    }
    for (auto _ : state) {
        const JobsPageModel model = jobsPageModel(input);
        int marks = 0;
        for (const JobsPageGroup &group : model.groups) {
            for (const Job &job : group.jobs) {
                JobListRowInput row;
                row.job = job;
                row.runs = input.runsByJob.value(job.id);
                row.status = JobApprovalStatus::approved();
                row.projectName = QStringLiteral("checkout");
                row.runsOnThisComputer = true;
                row.now = now;
                marks += int(jobListRowModel(row).mark);
            }
        }
        benchmark::DoNotOptimize(marks);
    }
}
BENCHMARK(BM_JobsPage500Jobs)->Unit(benchmark::kMillisecond);

void BM_JobsStatusItem10000Items(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<JobItem> items;
    QSet<QUuid> listed;
    QList<QUuid> jobIds;
    for (int j = 0; j < 100; ++j) {
        jobIds.append(QUuid::createUuid());
        listed.insert(jobIds.last());
    }
    for (int i = 0; i < 10000; ++i) {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = jobIds.at(i % jobIds.size());
        item.title = QStringLiteral("Item %1").arg(i);
        item.type = i % 3 == 0 ? JobItemType::question : JobItemType::note;
        item.createdAt = now.addSecs(-i);
        item.updatedAt = item.createdAt;
        items.append(item);
    }
    // As the runner holds them: the item gathers pointers to its records, then counts.
    QHash<QUuid, QList<JobItem>> byJob;
    for (const JobItem &item : std::as_const(items))
        byJob[item.jobId].append(item);
    const bool buildsTheInbox = state.range(0) == 1;
    for (auto _ : state) {
        QList<const JobItem *> records;
        for (const QList<JobItem> &jobItems : std::as_const(byJob))
            for (const JobItem &item : jobItems)
                records.append(&item);
        JobsStatusBarInput input;
        if (buildsTheInbox) {
            // The Jobs page's inbox of the same items, sorted into its sections and rows.
            // `byJob` outlives the inbox: it needs no keeper.
            const JobInbox inbox = JobInbox::build(records, {}, nullptr, listed, {}, {}, now);
            input.waiting = JobInbox::attentionCount(inbox.jobs);
            input.inboxHasFailures = JobInbox::hasProblems(inbox.sections, inbox.staleJobs);
        } else {
            const JobInbox::Attention attention = JobInbox::attention(records, {}, listed, {}, {}, now);
            input.waiting = attention.count;
            input.inboxHasFailures = attention.hasProblems;
        }
        benchmark::DoNotOptimize(jobsStatusBarModel(input));
    }
}
// 0: the status bar's item; 1: the Jobs page's inbox built.
BENCHMARK(BM_JobsStatusItem10000Items)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
