// An item's report laid out as the run page shows it: 12 blocks (numbers, charts, a 200-row table
// shown whole, quotes, facts, texts) read from their JSON, built into views and laid out in a
// 640-wide column, then drawn once. Offscreen.

#include "job_views/JobDiffText.h"
#include "job_views/JobReportBlockView.h"
#include "job_views/JobReportTableView.h"
#include "model/BuiltInTheme.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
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
