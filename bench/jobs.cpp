// The jobs folder and definitions: reading every run file of the jobs at start (20,000 runs over
// 100 jobs, off the GUI thread in the program), the canonical text and hash of a definition
// with 20 actions, which every approval check computes, and the confirmation status of 100
// confirmed jobs as the job list asks it on every redraw.
//
// The status figure needs the approvals' key in a keyring: run it inside a session with an
// unlocked Secret Service (dbus-run-session and gnome-keyring-daemon --unlock, as the tests do);
// without one it says so and is skipped.

#include "jobs/JobApprovalStore.h"
#include "jobs/JobDefinition.h"
#include "jobs/JobRunStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace bramblet;

namespace {

JobRun sampleRun(const QUuid &jobId, int index)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = jobId;
    run.trigger = JobRunTrigger::scheduled;
    run.startedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(3600 * index);
    run.finishedAt = run.startedAt.addSecs(300);
    run.state = JobRunState::finished;
    run.folder = QStringLiteral("/home/me/code/shop");
    run.command = {QStringLiteral("claude"), QStringLiteral("-p"), QStringLiteral("--output-format"),
                   QStringLiteral("stream-json")};
    run.settingsHash = QString(64, u'a');
    run.prompt = QString(2000, u'p');
    JobResult result;
    result.title = QStringLiteral("Two findings");
    for (int i = 0; i < 3; ++i) {
        JobResultItem row;
        row.title = QStringLiteral("Finding %1").arg(i);
        row.state = JobResultItemState::todo;
        row.key = QStringLiteral("k:%1").arg(i);
        row.detail = QString(200, u'd');
        result.items.append(row);
    }
    run.result = result;
    run.costUSD = 0.42;
    run.tokens = JobTokens{12000, 800, 4000, std::nullopt};
    return run;
}

void BM_ReadAllRunsAtStart(benchmark::State &state)
{
    QTemporaryDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    constexpr int jobs = 100, runsPerJob = 200;
    for (int j = 0; j < jobs; ++j) {
        const QUuid jobId = QUuid::createUuid();
        for (int r = 0; r < runsPerJob; ++r)
            store.saveRun(sampleRun(jobId, r));
    }
    qsizetype read = 0;
    for (auto _ : state) {
        read = 0;
        for (const QUuid &jobId : store.jobIds())
            read += store.readRuns(jobId).size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["runs"] = double(read);
}

JobDefinition definitionWithActions(int count)
{
    Job job;
    job.projectId = QUuid::createUuid();
    job.prompt = QString(3000, u'x');
    job.launch.values.insert(QStringLiteral("allowedTools"),
                             AgentSettingValue(QStringList{QStringLiteral("Read"), QStringLiteral("Bash(git log *)")}));
    job.linkHosts = {QStringLiteral("github.com"), QStringLiteral("*.example.com")};
    for (int i = 0; i < count; ++i) {
        JobAction action;
        action.id = QUuid::createUuid();
        action.name = QStringLiteral("Action %1").arg(i);
        action.prompt = QString(500, u'a');
        action.usesWorktree = i % 2 == 0;
        action.networkHosts = {QStringLiteral("registry.npmjs.org")};
        action.call =
            JobCall(JobMCPCall{QStringLiteral("tracker"),
                               QStringLiteral("comment"),
                               {{QStringLiteral("body"), QStringLiteral("{text}")}, {QStringLiteral("n"), 2.5}},
                               std::nullopt});
        job.actions.append(action);
    }
    return JobDefinition::of(job, [](const std::optional<QUuid> &) { return QStringLiteral("/home/me/code/shop"); });
}

void BM_DefinitionCanonicalHash(benchmark::State &state)
{
    const JobDefinition definition = definitionWithActions(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(definition.hash());
    state.counters["bytes"] = double(definition.canonicalText().size());
}

// The part of the figure above that is the text alone.
void BM_DefinitionCanonicalText(benchmark::State &state)
{
    const JobDefinition definition = definitionWithActions(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(definition.canonicalText());
}

// The status of 100 confirmed jobs of five actions each, cache warm: per job the definition is
// built from the job (as the pages do) and compared with the confirmed one; approved.json is only
// stat'ed.
void BM_StatusOfConfirmedJobs(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString jobsFolder = dir.filePath(QStringLiteral("jobs"));
    JobApprovalStore store(jobsFolder);
    const JobFolderLookup folder = [](const std::optional<QUuid> &) { return QStringLiteral("/home/me/code/shop"); };
    QList<Job> jobs;
    for (int i = 0; i < 100; ++i) {
        Job job;
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Job %1").arg(i);
        job.projectId = QUuid::createUuid();
        job.prompt = QString(2000, u'x');
        for (int a = 0; a < 5; ++a) {
            JobAction action;
            action.id = QUuid::createUuid();
            action.name = QStringLiteral("Action %1").arg(a);
            action.prompt = QString(300, u'a');
            job.actions.append(action);
        }
        jobs.append(job);
    }
    try {
        for (const Job &job : jobs)
            QCoro::waitFor(
                store.approve(job.id, JobDefinition::of(job, folder), JobActor::user, QDateTime::currentDateTimeUtc()));
    } catch (const std::exception &) {
        state.SkipWithError("No keyring to keep the approvals' key in");
        return;
    }
    int approved = 0;
    for (auto _ : state) {
        approved = 0;
        for (const Job &job : jobs)
            approved += store.status(job.id, JobDefinition::of(job, folder)).isApproved() ? 1 : 0;
        benchmark::DoNotOptimize(approved);
    }
    state.counters["approved"] = approved;
}

} // namespace

BENCHMARK(BM_StatusOfConfirmedJobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAllRunsAtStart)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DefinitionCanonicalHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefinitionCanonicalText)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("BRAMBLET_TEST_RUN", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
