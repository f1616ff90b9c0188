// The process table read from /proc on this machine and from a generated /proc tree of 5,000
// processes, with one ps run beside it as the yardstick; building an inspector sample of 2,000
// entries; the Process Manager's list of 2,000 and its table drawn with 2,000 rows; a save of usage
// rollups holding a year of days, whole and as the GUI thread's share of the debounced save; and
// the statistics of the whole history over three years of days, as the dashboard computes them at
// each render. Run offscreen: QT_QPA_PLATFORM=offscreen bench_metrics.

#include "agents/AgentBudgetReader.h"
#include "metrics/UsageMetricsStore.h"
#include "metrics/UsageStatistics.h"
#include "metrics_views/ProcessTableView.h"
#include "processes/ProcessListModel.h"
#include "processes/ProcessSampling.h"
#include "processes/ProcessTable.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace bramblet;

// A /proc tree of `count` processes: stat, cmdline and status each, and uptime.
QString generatedProc(QTemporaryDir &dir, int count)
{
    const QString root = dir.path();
    QFile uptime(root + QStringLiteral("/uptime"));
    uptime.open(QIODevice::WriteOnly);
    uptime.write("100000.00 50000.00\n");
    for (int i = 0; i < count; ++i) {
        const int pid = 1000 + i;
        const QString folder = root + u'/' + QString::number(pid);
        QDir().mkpath(folder);
        QFile stat(folder + QStringLiteral("/stat"));
        stat.open(QIODevice::WriteOnly);
        stat.write(QStringLiteral("%1 (node worker) S %2 %1 %1 0 -1 4194560 100 0 0 0 %3 %4 0 0 20 0 1 0 %5 1000000 "
                                  "2000 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n")
                       .arg(pid)
                       .arg(i == 0 ? 1 : 1000 + i / 3)
                       .arg(i * 7)
                       .arg(i * 3)
                       .arg(1000 + i)
                       .toLatin1());
        QFile cmdline(folder + QStringLiteral("/cmdline"));
        cmdline.open(QIODevice::WriteOnly);
        cmdline.write(QByteArray("/usr/bin/node\0/home/u/project/server.js\0--port\0") + QByteArray::number(3000 + i) +
                      '\0');
        QFile status(folder + QStringLiteral("/status"));
        status.open(QIODevice::WriteOnly);
        status.write("Name:\tnode\nState:\tS (sleeping)\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t   51200 kB\n"
                     "RssAnon:\t   40000 kB\nVmSwap:\t       0 kB\n");
    }
    return root;
}

void readProcHere(benchmark::State &state)
{
    ProcReadingState previous;
    for (auto _ : state) {
        const ProcessTable::Reading reading = readProcTable("/proc", previous);
        benchmark::DoNotOptimize(reading.rows.size());
        state.counters["processes"] = double(reading.rows.size());
    }
}
BENCHMARK(readProcHere)->Unit(benchmark::kMillisecond);

void readGeneratedTree(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray root = generatedProc(dir, int(state.range(0))).toLocal8Bit();
    ProcReadingState previous;
    for (auto _ : state) {
        const ProcessTable::Reading reading = readProcTable(root, previous);
        benchmark::DoNotOptimize(reading.rows.size());
    }
}
BENCHMARK(readGeneratedTree)->Arg(5000)->Unit(benchmark::kMillisecond);

void onePsRun(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess ps;
        ps.start(QStringLiteral("ps"),
                 {QStringLiteral("-axo"), QStringLiteral("pid=,ppid=,%cpu=,rss=,etime=,command=")});
        ps.waitForFinished();
        benchmark::DoNotOptimize(ProcessTableRow::parseAll(QString::fromUtf8(ps.readAllStandardOutput())).size());
    }
}
BENCHMARK(onePsRun)->Unit(benchmark::kMillisecond);

void buildSample(benchmark::State &state)
{
    ProcessSampling::Input input;
    input.appPid = 1000;
    for (int i = 0; i < int(state.range(0)); ++i) {
        ProcessTableRow row;
        row.pid = 1000 + i;
        row.ppid = i == 0 ? 1 : 1000 + i / 4;
        row.command = QStringLiteral("/usr/bin/node server.js --port %1").arg(3000 + i);
        row.cpuPercent = double(i % 97) / 3.0;
        row.rssKB = 1024 * (i % 300);
        input.reading.rows.append(row);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcessSampling::buildSample(input).entries.size());
}
BENCHMARK(buildSample)->Arg(2000)->Unit(benchmark::kMillisecond);

// The Process Manager's list from 2,000 entries of 200 services, grouped and sorted by CPU, with
// a search that opens some groups: what the window rebuilds on the GUI thread at each sample.
void processListSnapshot(benchmark::State &state)
{
    QList<ProcessInspectorEntry> entries;
    ProcessListServices services;
    for (int i = 0; i < int(state.range(0)); ++i) {
        ProcessInspectorEntry entry;
        entry.pid = 1000 + i;
        entry.kind = i % 10 == 0 ? ProcessKind::projectProcess : ProcessKind::other;
        entry.ownership = i % 13 == 0 ? ProcessOwnership::suspectedOrphan : ProcessOwnership::inTree;
        entry.cpuPercent = double(i % 97) / 3.0;
        entry.rssMB = double(i % 300);
        entry.command = QStringLiteral("/usr/bin/node server.js --port %1").arg(3000 + i);
        const QUuid service =
            QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(i / 10, 12, 10, QLatin1Char('0')));
        entry.projectId = service;
        if (i % 10 == 0)
            services.insert(service, {QStringLiteral("Service %1").arg(i / 10), entry.pid});
        entries << entry;
    }
    ProcessListControls controls;
    controls.searchQuery = state.range(1) != 0 ? QStringLiteral("port 31") : QString();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcessListModel::makeContentSnapshot(entries, controls, services).visibleCount);
}
BENCHMARK(processListSnapshot)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond);

// The table of the Process Manager drawn whole with 2,000 rows (what a redraw after a sample costs
// the GUI thread; a window shows a screenful of them).
void processTableRedraw(benchmark::State &state)
{
    ProcessTableState table;
    for (int i = 0; i < int(state.range(0)); ++i) {
        ProcessInspectorEntry entry;
        entry.pid = 1000 + i;
        entry.kind = i % 10 == 0 ? ProcessKind::projectProcess : ProcessKind::other;
        entry.cpuPercent = double(i % 97) / 3.0;
        entry.rssMB = double(i % 300);
        entry.command = QStringLiteral("/usr/bin/node server.js --port %1").arg(3000 + i);
        ProcessListRow row;
        row.entry = entry;
        table.snapshot.visibleRows.append(row);
    }
    table.now = QDateTime::currentDateTime();
    Theme theme;
    ProcessTableView view(theme, {});
    view.resize(1320, 900);
    view.setState(table);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(processTableRedraw)->Arg(2000)->Unit(benchmark::kMillisecond);

// Three years of used days, each with hours, workspaces, services and agents: the statistics of
// the whole history, computed again at every render of the page.
void usageStatisticsAll(benchmark::State &state)
{
    UsageMetricsRollups rollups;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 3 * 365; ++i) {
        UsageMetricsDailyBucket &day = rollups.bucket(usageDayKey(today.addDays(-i)));
        day.eventCount = 20 + i % 50;
        day.activeSeconds = 600 * (i % 12);
        day.agentSessionsStarted = i % 7;
        for (int h = 8; h < 20; ++h)
            day.hourlyActivity.insert(h, h + i % 9);
        for (int w = 0; w < 5; ++w)
            day.workspaceEventBreakdown.insert(QStringLiteral("W%1").arg(w), i % (w + 2));
        for (int p = 0; p < 12; ++p)
            day.projectEventBreakdown.insert(QStringLiteral("P%1").arg(p), i % (p + 3));
        day.agentTypeEventBreakdown.insert(QStringLiteral("Claude Code"), i % 4);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            UsageStatistics::compute(rollups, UsageStatisticsRange::all, today, Qt::Monday).days.size());
    }
}
BENCHMARK(usageStatisticsAll)->Unit(benchmark::kMillisecond);

// A year of days, each with every hour and five workspaces.
void fillYear(UsageMetricsStore &store)
{
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 371; ++i) {
        UsageMetricsDailyBucket &day = store.rollups().bucket(usageDayKey(today.addDays(-i)));
        day.eventCount = i;
        for (int h = 0; h < 24; ++h)
            day.hourlyActivity.insert(h, h + i);
        for (int w = 0; w < 5; ++w)
            day.workspaceActiveSecondsBreakdown.insert(QStringLiteral("W%1").arg(w), i * w);
    }
}

// The whole write, as the quit and a change of folder make it (and as the writer thread pays it).
void saveRollups(benchmark::State &state)
{
    QTemporaryDir dir;
    UsageMetricsStore store(dir.path());
    fillYear(store);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.saveRollups());
}
BENCHMARK(saveRollups)->Unit(benchmark::kMillisecond);

// What the debounced save costs the GUI thread: the copy handed to the writer.
void saveRollupsInBackground(benchmark::State &state)
{
    QTemporaryDir dir;
    UsageMetricsStore store(dir.path());
    fillYear(store);
    for (auto _ : state) {
        store.rollups().bucket(usageDayKey(QDate::currentDate())).eventCount += 1; // a change to save
        store.saveInBackground();
        state.PauseTiming();
        while (store.isSavePending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.ResumeTiming();
    }
}
BENCHMARK(saveRollupsInBackground)->Unit(benchmark::kMillisecond);

} // namespace

// Tail-parsing a 40 MiB agent transcript: with its newest usage line in the last MiB (the usual
// case: one window read) and without any usage line (every window, then the whole file).
void transcriptTail(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray line = R"({"type":"assistant","message":{"content":")" + QByteArray(2000, 'a') + "\"}}\n";
        const QByteArray usage = R"({"timestamp":"2025-01-31T12:00:00Z","message":{"usage":{"input_tokens":10,)"
                                 R"("cache_read_input_tokens":7,"output_tokens":3}}})"
                                 "\n";
        qint64 written = 0;
        while (written < 40ll << 20) {
            written += file.write(line);
            if (state.range(0) == 1 && written % (200 * line.size()) < line.size())
                written += file.write(usage);
        }
        if (state.range(0) == 1)
            file.write(usage);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AgentBudgetReader::readFileTail(path, &AgentBudgetReader::parseClaudeTranscript));
}
BENCHMARK(transcriptTail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
