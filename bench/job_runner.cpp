// The job engine's hot paths: reading an agent's event stream (the tail parses every line an agent
// writes, on the GUI thread) and one scheduler tick over 200 scheduled jobs, which runs every
// minute and on every wake and clock change.

#include "job_runner/JobEventParser.h"
#include "job_runner/JobScheduler.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace bramblet;

namespace {

// A Claude stream of the usual mix: tool uses with inputs, tool results with output, text.
QByteArray claudeStream(qsizetype bytes)
{
    QByteArray stream;
    int i = 0;
    while (stream.size() < bytes) {
        const QString id = QStringLiteral("t%1").arg(i);
        const QJsonObject use{{"type", "tool_use"},
                              {"id", id},
                              {"name", "Bash"},
                              {"input", QJsonObject{{"command", "npm test -- --runInBand"}}}};
        const QJsonObject toolUse{{"type", "assistant"},
                                  {"session_id", "3f0e4f5c-0c51-4d7c-9d55-0f7a3c1d2e3f"},
                                  {"message", QJsonObject{{"content", QJsonArray{use}}}}};
        const QJsonObject output{{"type", "tool_result"}, {"tool_use_id", id}, {"content", QString(1500, u'x')}};
        const QJsonObject result{{"type", "user"}, {"message", QJsonObject{{"content", QJsonArray{output}}}}};
        const QJsonObject words{{"type", "text"}, {"text", QString(300, u'y')}};
        const QJsonObject text{{"type", "assistant"}, {"message", QJsonObject{{"content", QJsonArray{words}}}}};
        for (const QJsonObject &event : {toolUse, result, text})
            stream += QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
        ++i;
    }
    return stream;
}

void BM_ParseClaudeEvents(benchmark::State &state)
{
    const QByteArray stream = claudeStream(8 << 20);
    for (auto _ : state) {
        JobEventParser parser(JobEventFormat::claude);
        JobEventLineSplitter splitter;
        qsizetype shown = 0;
        // The tail reads in 64 KiB pieces.
        for (qsizetype offset = 0; offset < stream.size(); offset += 65536)
            for (const QByteArray &line : splitter.feed(
                     QByteArrayView(stream).sliced(offset, std::min<qsizetype>(65536, stream.size() - offset))))
                shown += parser.consumeLine(line).size();
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_ParseClaudeEvents)->Unit(benchmark::kMillisecond);

void BM_SchedulerTickOver200Jobs(benchmark::State &state)
{
    QList<Job> jobs;
    QMap<QUuid, JobState> states;
    const QDateTime now(QDate(2026, 3, 10), QTime(14, 30, 1), QTimeZone(QByteArrayLiteral("Europe/London")));
    for (int i = 0; i < 200; ++i) {
        Job job;
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Job %1").arg(i);
        job.isScheduleOn = true;
        job.runsOn = JobMachine{QStringLiteral("here"), QStringLiteral("Here")};
        if (i % 3 == 0)
            job.schedule = JobSchedule::EveryHours{1 + i % 4, i % 60};
        else if (i % 3 == 1)
            job.schedule = JobSchedule::Daily{{JobTime{9, 0}, JobTime{17, i % 60}}};
        else
            job.schedule = JobSchedule::Weekly{{1, 3, 5}, JobTime{8, 30}};
        jobs << job;
        JobState jobState;
        jobState.lastSlotHandled = now; // nothing is due: the common tick
        jobState.scheduleOnSince = now.addDays(-30);
        states.insert(job.id, jobState);
    }
    JobScheduler::Host host;
    host.allJobs = [&] { return jobs; };
    host.state = [&](const QUuid &id) { return states.value(id); };
    host.saveState = [&](const JobState &s, const QUuid &id) { states.insert(id, s); };
    host.isPaused = [] { return false; };
    host.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
    host.hasActiveRun = [](const QUuid &) { return false; };
    host.startRun = [](const Job &, JobRunTrigger, const QDateTime &) { return std::optional<JobRun>(); };
    host.recordSkippedRun = [](const Job &, const QDateTime &, const QString &) {};
    host.machineId = QStringLiteral("here");
    JobScheduler scheduler(host, [&] { return now; });
    scheduler.setTimeZone(QTimeZone(QByteArrayLiteral("Europe/London")));
    for (auto _ : state)
        scheduler.tick(now);
}
BENCHMARK(BM_SchedulerTickOver200Jobs)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
