// The job engine's hot paths: reading an agent's event stream (the tail parses every line an agent
// writes, on the GUI thread), one scheduler tick over 200 scheduled jobs, which runs every minute
// and on every wake and clock change, an agent's start through its keeper, the keeper's kill of a
// tree of 1,000 processes (its /proc scans and the kills), and the GUI thread's longest stall while
// the runner follows an agent that writes 10 MB of events a second, and the commit of an action
// run's worktree after the agent changed 100 files of a 10,000-file repository, and the look for
// a run's conversation among 2,000 Codex session files (uncached, as a run row first asks it).

#include "job_runner/JobConversationAnswers.h"
#include "job_runner/JobConversationCheck.h"
#include "job_runner/JobEventParser.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobScheduler.h"
#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeCreation.h"
#include "job_runner/JobWorktreeError.h"

#include "KeeperTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <thread>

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

// 2,000 Codex session files of a realistic first line under a home folder of the bench's own.
void writeCodexSessions(const QTemporaryDir &home, benchmark::State &state)
{
    const QString folder = home.filePath(QStringLiteral(".codex/sessions/2026/12/19"));
    QDir().mkpath(folder);
    const QByteArray instructions(4000, 'x');
    for (int i = 0; i < 2000; ++i) {
        const QString id = QStringLiteral("019a0000-0000-7000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        QFile file(folder + QStringLiteral("/rollout-2026-12-19T09-00-00-") + id + QStringLiteral(".jsonl"));
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write a session file");
        file.write(R"({"type":"session_meta","payload":{"id":")" + id.toUtf8() + R"(","cwd":"/w","instructions":")" +
                   instructions + "\"}}\n");
    }
}

QString benchSessionId(bool found)
{
    return found ? QStringLiteral("019a0000-0000-7000-8000-000000001000")
                 : QStringLiteral("019a0000-0000-7000-8000-999999999999");
}

// Whether a run's conversation exists, read from the files (the worker thread's part): found by its
// file name (Arg 1), and missing, which reads every file's first line (Arg 0).
void BM_ConversationLookupOver2000CodexSessions(benchmark::State &state)
{
    QTemporaryDir home;
    writeCodexSessions(home, state);
    const QString wanted = benchSessionId(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(jobConversationExists(QStringLiteral("codex"), wanted, home.path()));
}
BENCHMARK(BM_ConversationLookupOver2000CodexSessions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a menu's first ask for a conversation costs the GUI thread: the answers start the look-up on
// a worker and return at once (its reading is not timed).
void BM_ConversationFirstAskOver2000CodexSessions(benchmark::State &state)
{
    QTemporaryDir home;
    writeCodexSessions(home, state);
    const QString wanted = benchSessionId(state.range(0));
    const QString homePath = home.path();
    for (auto _ : state) {
        state.PauseTiming();
        {
            JobConversationAnswers answers([homePath](const QString &harnessId, const QString &sessionId) {
                return jobConversationExists(harnessId, sessionId, homePath);
            });
            state.ResumeTiming();
            benchmark::DoNotOptimize(answers.isAvailable(QStringLiteral("codex"), wanted));
            state.PauseTiming();
        }
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversationFirstAskOver2000CodexSessions)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The keeper's spawn, the program's run (/bin/true) and the status it writes, until the keeper is
// seen to end.
void BM_AgentStartThroughKeeper(benchmark::State &state)
{
    QTemporaryDir dir;
    JobProcessSpec spec;
    spec.program = QStringLiteral("/bin/true");
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    spec.workingFolder = dir.path();
    spec.statusFile = dir.filePath(QStringLiteral("status"));
    spec.outputFile = dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        std::unique_ptr<JobProcess> process = JobProcess::start(spec);
        if (!process) {
            state.SkipWithError("the keeper did not start");
            return;
        }
        while (process->poll() == JobProcess::State::running)
            QThread::usleep(50);
    }
}
BENCHMARK(BM_AgentStartThroughKeeper)->Unit(benchmark::kMillisecond);

// A stop of a job that left 1,000 processes behind: the keeper finds them through the parent links
// in /proc (every process of the machine read once per pass), kills them and scans again until
// none is left. Timed from the request until the keeper has gone.
void BM_KeeperKillsAThousandProcesses(benchmark::State &state)
{
    QTemporaryDir dir;
    JobProcessSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    const QString ready = dir.filePath(QStringLiteral("ready"));
    spec.arguments = {
        QStringLiteral("-c"),
        QStringLiteral("i=0; while [ $i -lt 1000 ]; do sleep 600 & i=$((i+1)); done; : > '%1'; wait").arg(ready)};
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    spec.workingFolder = dir.path();
    spec.statusFile = dir.filePath(QStringLiteral("status"));
    spec.outputFile = dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(ready);
        std::unique_ptr<JobProcess> process = JobProcess::start(spec);
        if (!process) {
            state.SkipWithError("the keeper did not start");
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(ready) && waited.elapsed() < 60000)
            QThread::msleep(10);
        state.ResumeTiming();
        const QStringList survivors = process->killTree();
        if (!survivors.isEmpty()) {
            state.SkipWithError("processes outlived the kill");
            return;
        }
    }
}
BENCHMARK(BM_KeeperKillsAThousandProcesses)->Unit(benchmark::kMillisecond)->Iterations(3);

// One scan of the keeper's tree while 1,000 processes live below it (and whatever else runs on
// the machine): the keeper makes one before each kill pass and each second of a graceful stop.
// Argument 0 reads the facts the keeper's way (pidfds where the kernel answers), 1 the stat files.
void BM_KeeperScanOfAThousandProcesses(benchmark::State &state)
{
    const keepertree::FactsReader reader =
        state.range(0) == 0 ? keepertree::bestFactsReader() : keepertree::FactsReader::statFile;
    state.SetLabel(reader == keepertree::FactsReader::pidfd ? "pidfd" : "stat files");
    QTemporaryDir dir;
    JobProcessSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    const QString ready = dir.filePath(QStringLiteral("ready"));
    spec.arguments = {
        QStringLiteral("-c"),
        QStringLiteral("i=0; while [ $i -lt 1000 ]; do sleep 600 & i=$((i+1)); done; : > '%1'; wait").arg(ready)};
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    spec.workingFolder = dir.path();
    spec.statusFile = dir.filePath(QStringLiteral("status"));
    spec.outputFile = dir.filePath(QStringLiteral("out"));
    std::unique_ptr<JobProcess> process = JobProcess::start(spec);
    if (!process) {
        state.SkipWithError("the keeper did not start");
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(ready) && waited.elapsed() < 60000)
        QThread::msleep(10);
    std::size_t found = 0;
    for (auto _ : state)
        found = keepertree::liveDescendants(process->pid(), reader).size();
    state.counters["processes"] = double(found);
    process->killTree();
}
BENCHMARK(BM_KeeperScanOfAThousandProcesses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A run whose agent sleeps while a writer thread appends 10 MB/s of Claude events to its event
// file for three seconds; a 1 ms timer on the GUI thread measures the longest gap between turns.
void BM_GuiStallWhileAgentWrites10MBps(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("BRAMBLET_TEST_RUN", "1");
    QDir().mkpath(home.filePath(QStringLiteral("bin")));
    QDir().mkpath(home.filePath(QStringLiteral("project")));
    QFile agent(home.filePath(QStringLiteral("bin/claude")));
    agent.open(QIODevice::WriteOnly);
    agent.write("#!/bin/sh\nexec sleep 60\n");
    agent.close();
    agent.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile profile(home.filePath(QStringLiteral(".profile")));
    profile.open(QIODevice::WriteOnly);
    profile.write("export PATH=\"$HOME/bin:$PATH\"\n");
    profile.close();

    const QByteArray stream = claudeStream(32 << 20);
    double longest = 0;
    for (auto _ : state) {
        JobRunner::Options options;
        options.jobsFolder = home.filePath(QStringLiteral("profile/jobs"));
        options.environment = JobEnvironment{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")}};
        JobRunner runner(options);
        Job job;
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Busy");
        job.harness = AgentType(QStringLiteral("claude"));
        job.prompt = QStringLiteral("Work");
        JobRunner::Application app;
        app.jobWithId = [&](const QUuid &) { return std::optional(job); };
        app.jobFolder = [&](const Job &) { return std::optional(home.filePath(QStringLiteral("project"))); };
        app.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
        runner.setApplication(app);
        const std::optional<JobRun> run = runner.startRun(job, JobRunTrigger::manual);
        QElapsedTimer waited;
        waited.start();
        while (run && !runner.activeRuns().value(run->id).pid && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!run || !runner.activeRuns().value(run->id).pid) {
            state.SkipWithError("the agent did not start");
            return;
        }
        const QString events = runner.runFolder(job.id, run->id) + QStringLiteral("/events.jsonl");
        std::atomic<bool> done = false;
        std::thread writer([&] {
            QFile file(events);
            file.open(QIODevice::Append);
            constexpr qsizetype chunk = 100 * 1024; // every 10 ms: 10 MB/s
            for (qsizetype offset = 0; offset + chunk <= stream.size() && offset < 30 * chunk * 10; offset += chunk) {
                file.write(stream.constData() + offset, chunk);
                file.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, double(now - last) / 1e6);
            last = now;
        });
        tick.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        writer.join();
        tick.stop();
        runner.stopAllRuns();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_GuiStallWhileAgentWrites10MBps)->Unit(benchmark::kMillisecond)->Iterations(1);

bool benchGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    return git.waitForFinished(120000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// The worktree follow-up's git work after an action run: staging, the changed files with their
// line counts, the commit and the saved patch, for 100 files changed in a repository of 10,000
// files in 100 folders. Each round changes the same 100 files again.
void BM_WorktreeFollowUpOf100ChangedFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("shop"));
    QDir().mkpath(repo);
    for (int folder = 0; folder < 100; ++folder) {
        const QString sub = repo + QStringLiteral("/src%1").arg(folder);
        QDir().mkpath(sub);
        for (int file = 0; file < 100; ++file) {
            QFile out(sub + QStringLiteral("/file%1.cpp").arg(file));
            out.open(QIODevice::WriteOnly);
            out.write(QByteArray("int value() { return ") + QByteArray::number(file) + "; }\n");
        }
    }
    const bool made = benchGit(repo, {QStringLiteral("init"), QStringLiteral("-q")}) &&
        benchGit(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")}) &&
        benchGit(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("bench@example.com")}) &&
        benchGit(repo, {QStringLiteral("add"), QStringLiteral("-A")}) &&
        benchGit(repo, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("first")});
    if (!made) {
        state.SkipWithError("git could not make the repository");
        return;
    }
    JobItemWorktree plan;
    plan.checkout = repo;
    plan.branch = QStringLiteral("job/bench/follow-up");
    plan.path = dir.filePath(QStringLiteral("worktree"));
    plan.runFolder = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(plan.runFolder);
    JobItemWorktree worktree;
    try {
        worktree = QCoro::waitFor(JobWorktree::create(plan, JobWorktreeBase::defaultBranch()));
    } catch (const JobWorktreeError &error) {
        state.SkipWithError(error.message().toUtf8().constData());
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int file = 0; file < 100; ++file) {
            QFile out(worktree.path + QStringLiteral("/src%1/file%2.cpp").arg(file).arg(file));
            out.open(QIODevice::Append);
            out.write(QByteArray("// round ") + QByteArray::number(round) + "\n");
        }
        state.ResumeTiming();
        const std::optional<JobWorktree::Inspection> inspection =
            QCoro::waitFor(JobWorktree::commitChanges(worktree, QStringLiteral("Job change"), {}));
        if (!inspection || inspection->worktree.problem || inspection->worktree.files.size() != 100) {
            state.SkipWithError(inspection && inspection->worktree.problem
                                    ? inspection->worktree.problem->toUtf8().constData()
                                    : "the commit did not list 100 changed files");
            return;
        }
        worktree = inspection->worktree;
    }
}
BENCHMARK(BM_WorktreeFollowUpOf100ChangedFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
