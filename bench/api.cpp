// The local HTTP API under load: wrk against the real server on the loopback address, with one
// connection and with fifty, while a 1 ms timer on the GUI thread measures how late it fires (the
// longest stall the user interface would see). GET /health over an empty state, and GET /workspaces
// and a service's log of 1,000 lines over a real application state of 10 workspaces and 100
// services. Each run also gives the server's CPU time per request (every thread) and the GUI
// thread's share of it. Figures, not assertions; bench_api_anchor sets /health beside a minimal
// Qt server in the same run.

#include "ApiBenchSupport.h"

#include "api/APIRouter.h"
#include "api/APIServer.h"
#include "api/JobRoutes.h"
#include "model/Json.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace bramblet;
using namespace bramblet::apibench;

// Each benchmark below that drives wrk ends here, with its server already listening on the calling
// thread's side. The counters are assigned, not summed, so with more than one iteration the last
// would win; the registrations ask for one.
void runWrk(benchmark::State &state, quint16 port, const QString &token, const QString &path, int seconds = 3)
{
    // Reads the first Arg of the registration, so a benchmark that calls this function must be
    // registered with at least one. Arg(50) makes wrk run with -t2 -c50, Arg(1) with -t1 -c1.
    const int connections = int(state.range(0));
    for (auto _ : state) {
        // The qualifier is needed: inside this namespace the function being defined hides the one
        // of the same name in apibench. The call returns only when wrk has exited, and spins this
        // thread's event loop until then.
        const WrkRun run = apibench::runWrk(port, token, path, connections, seconds);
        // False when wrk did not start within five seconds. Google Benchmark allows leaving the
        // state loop early only after an error has been set, so the skip comes before the return.
        if (!run.started) {
            state.SkipWithError("wrk is not installed");
            return;
        }
        state.counters["requests_per_s"] = run.requestsPerSecond;
        // The whole server's CPU time per answer (every thread), and the GUI thread's share (its
        // 1 ms tick included).
        state.counters["cpu_ms_per_req"] = run.cpuMsPerRequest;
        state.counters["gui_cpu_ms_per_req"] = run.guiCpuMsPerRequest;
        // Already converted to milliseconds from the unit wrk prints, so "850us" becomes 0.85 and
        // "1.2s" becomes 1200. It is -1 when the output had no 99% line, just as the two CPU
        // figures are -1 when no request completed.
        state.counters["p99_ms"] = run.p99Ms;
        state.counters["gui_worst_stall_ms"] = run.worstStallMs;
        // Error lines do not fail the benchmark: the counters above are still reported, so read
        // them together with what is printed here.
        if (!run.errors.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(run.errors));
        }
    }
}

void BM_Health(benchmark::State &state)
{
    // The declaration order matters: the router takes pointers to the state and the server one to
    // the router, and locals are destroyed in reverse, so the server goes first.
    EmptyState appState;
    APIRouter router(&appState, &appState, QStringLiteral("1.0.0"));
    APIServer::Limits limits;
    // Leaves room above the 50 connections of the largest registration.
    limits.maxConnections = 256;
    // Port 0 lets the system pick a free port, which is why the number is read back from
    // listeningPort() once the server is known to run.
    APIServer server(0, &router, benchToken(), limits);
    server.start();
    if (!server.isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    runWrk(state, server.listeningPort(), benchToken(), QStringLiteral("/health"));
}

void BM_Workspaces(benchmark::State &state)
{
    // The whole state is built before the timing loop in runWrk, once for each Arg, so loading the
    // profile is not part of the measured figures.
    LiveState live;
    if (!live.server->isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    // This server was made with the token loaded from the application's token path, so
    // benchToken() would be the wrong one here.
    runWrk(state, live.server->port(), live.token, QStringLiteral("/workspaces"));
}

void BM_ServiceLogThousandLines(benchmark::State &state)
{
    // The constructor has already filled the log of the service named in the path below. Every
    // tenth of its lines is marked as standard error, 100 of the 1,000.
    LiveState live;
    if (!live.server->isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    // All 1,000 lines in every answer.
    runWrk(state, live.server->port(), live.token, QStringLiteral("/projects/service-0-0/logs?limit=1000"));
}

// The job routes over a port of plain lists: 200 jobs in 10 workspaces, 10,000 items, and one run
// whose events file holds 50 MB of tool calls.
class BenchJobPort : public JobAPIPort {
public:
    // Not owned. It must be set before the first request, as the lookups below dereference it
    // unchecked; JobBenchServer points it at the reader's list, so the router and the job routes
    // see the same workspaces.
    QList<Workspace> *workspaces = nullptr;
    // Keyed by job id, with 50 items under each of the 200 jobs.
    QHash<QUuid, QList<JobItem>> items;
    // Empty until writeEvents puts its single run here, so the list benchmarks work without any
    // run.
    QList<JobRun> runs;
    QString folder;

    QList<Job> allJobs() const override
    {
        // Builds a new flat list of all 200 jobs on each call, and that cost is part of the CPU
        // time measured for a request that uses it.
        QList<Job> jobs;
        for (const Workspace &workspace : *workspaces) {
            jobs.append(workspace.jobs);
        }
        return jobs;
    }
    std::optional<Job> jobWithId(const QUuid &jobId) const override
    {
        // A linear scan, up to 200 comparisons for the last job or an unknown id.
        for (const Workspace &workspace : *workspaces) {
            for (const Job &job : workspace.jobs) {
                if (job.id == jobId) {
                    return job;
                }
            }
        }
        return std::nullopt;
    }
    std::optional<Project> jobProject(const Job &job) const override
    {
        // Picks the workspace's first folder and does not look at job.projectId. The two agree
        // here because each workspace gets exactly one folder and its jobs carry that folder's id.
        for (const Workspace &workspace : *workspaces) {
            if (workspace.id == job.workspaceId && !workspace.folders.isEmpty()) {
                return workspace.folders.first();
            }
        }
        return std::nullopt;
    }
    std::optional<Project> projectInJobWorkspace(const QUuid &, const Job &job) const override
    {
        return jobProject(job);
    }
    // Hands the job back without storing it, and the update and delete below do nothing either, so
    // the data stays the same size for a whole run.
    std::optional<Job> addJob(const Job &job) override { return job; }
    void updateJob(const Job &) override {}
    void deleteJob(const Job &) override {}
    bool runsOnThisComputer(const Job &) const override { return true; }
    ScheduleGate scheduleGate(const Job &) const override { return {}; }
    AutomaticGate automaticGate(const JobAction &, const Job &) const override { return {}; }
    JobApprovalStatus approvalStatus(const Job &) override { return JobApprovalStatus::approved(); }
    bool isPaused() const override { return false; }
    void appendLog(const JobLogEntry &) override {}
    JobActionRecord actionRecord(const QUuid &, const QUuid &) const override { return {}; }
    QList<JobMemoryEntry> memoryForJob(const QUuid &) const override { return {}; }
    QString jobsFolder() const override { return folder; }
    std::optional<QString> loginPath() override { return std::nullopt; }
    QString claudeConfigPath() const override { return folder + QStringLiteral("/claude.json"); }
    // Stays empty even after writeEvents has stored a run; only runWithId finds that one.
    QList<JobRun> runsForJob(const QUuid &) const override { return {}; }
    std::optional<JobRun> runWithId(const QUuid &runId) const override
    {
        for (const JobRun &run : runs) {
            if (run.id == runId) {
                return run;
            }
        }
        return std::nullopt;
    }
    bool hasActiveRun(const QUuid &) const override { return false; }
    QStringList activity(const QUuid &) const override { return {}; }
    std::optional<JobCommandProgress> commandProgress(const QUuid &) const override { return std::nullopt; }
    void stopRun(const QUuid &, JobRunState) override {}
    std::optional<JobRun> startRun(const Job &, JobRunTrigger, const std::optional<QString> &, bool) override
    {
        return std::nullopt;
    }
    std::variant<JobRun, ActionStartFailure> startActionRun(const JobAction &, const Job &, const JobItem &,
                                                            const JobActionInput &, const std::optional<QString> &,
                                                            bool, JobRunTrigger) override
    {
        return ActionStartFailure{};
    }
    // An unknown job id gives an empty list, since QHash::value returns a default-constructed
    // value.
    QList<JobItem> itemsOfJob(const QUuid &jobId) const override { return items.value(jobId); }
    std::optional<JobItem> findItem(const QUuid &) const override { return std::nullopt; }
    void storeItem(const JobItem &) override {}
    void trackItemDecision(const JobItem &, JobItemDecision::Kind, const QDateTime &) override {}
    void recordDecisionForAction(const JobItem &) override {}
};

// The counterpart of EmptyState for the job routes: only the workspaces are filled, and the other
// queries answer with nothing or, for a service, its own directory.
class JobReader : public QObject, public APIStateReader {
public:
    QList<Workspace> list;
    QList<Workspace> workspaces() const override { return list; }
    QList<Layout> layouts() const override { return {}; }
    QString effectiveWorkingDirectory(const Service &service) const override { return service.workingDirectory; }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return {}; }
    QList<QPair<QUuid, BrowserSession>> browserSessions() const override { return {}; }
    std::optional<QString> agentSessionWorkingDirectory(const QUuid &) const override { return {}; }
};

struct JobBenchServer {
    // Members are destroyed in reverse order, so the server stops existing before the router, the
    // router before the port and reader it was given, and the folder with the events file goes
    // last.
    QTemporaryDir dir;
    LogCapture quiet;
    JobReader reader;
    BenchJobPort port;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    // Fixed at construction, so the benchmark can build its URL from the same id that writeEvents
    // gives the run.
    QUuid runId = QUuid::createUuid();

    JobBenchServer()
    {
        // The list is still empty at this point. Taking its address now is fine because the
        // appends below change its contents and not where the member lives.
        port.workspaces = &reader.list;
        port.folder = dir.path();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int w = 0; w < 10; ++w) {
            Workspace workspace;
            workspace.id = QUuid::createUuid();
            workspace.name = QStringLiteral("Workspace %1").arg(w);
            Project folder;
            folder.id = QUuid::createUuid();
            folder.name = QStringLiteral("app");
            folder.rootPath = dir.filePath(QStringLiteral("app%1").arg(w));
            workspace.folders = {folder};
            for (int j = 0; j < 20; ++j) {
                Job job;
                job.id = QUuid::createUuid();
                job.name = QStringLiteral("Job %1-%2").arg(w).arg(j);
                job.workspaceId = workspace.id;
                job.projectId = folder.id;
                job.prompt = QStringLiteral("Look at the open issues and file what needs doing.");
                JobAction action;
                action.id = QUuid::createUuid();
                action.name = QStringLiteral("Fix");
                action.prompt = QStringLiteral("Fix it");
                job.actions = {action};
                QList<JobItem> jobItems;
                // 10 workspaces of 20 jobs with 50 items each make the 10,000 items.
                for (int i = 0; i < 50; ++i) {
                    JobItem item;
                    item.id = QUuid::createUuid();
                    item.jobId = job.id;
                    item.key = QStringLiteral("issue-%1").arg(i);
                    item.title = QStringLiteral("Issue %1 of %2").arg(i).arg(job.name);
                    item.actions = {QStringLiteral("Fix")};
                    item.fields = {{QStringLiteral("id"), QString::number(i)}};
                    item.createdAt = now.addSecs(-i * 60);
                    // Spreads the update times so that items of different jobs interleave instead
                    // of forming one block per job. Item 3 of job 5 is (3 * 7 + 5) = 26 minutes
                    // old, while item 3 of job 6 is 27.
                    item.updatedAt = now.addSecs(-(i * 7 + j) * 60);
                    jobItems.append(item);
                }
                port.items.insert(job.id, jobItems);
                // Appending copies the job, so its actions and ids have to be complete by now; the
                // same holds for the workspace appended after this loop.
                workspace.jobs.append(job);
            }
            reader.list.append(workspace);
        }
        router = std::make_unique<APIRouter>(&reader, &reader, QStringLiteral("1.0.0"));
        // The job routes are added before the server starts, so no request can arrive while they
        // are missing.
        jobroutes::installJobRoutes(*router, port);
        server = std::make_unique<APIServer>(0, router.get(), benchToken(), APIServer::Limits{});
        server->start();
    }

    // A run of the first job whose events file holds about `bytes` of tool calls and results.
    void writeEvents(qint64 bytes)
    {
        JobRun run;
        run.id = runId;
        // Relies on the constructor having filled the reader, as first() needs a list that is not
        // empty.
        run.jobId = reader.list.first().jobs.first().id;
        run.state = JobRunState::finished;
        run.startedAt = QDateTime::currentDateTimeUtc();
        port.runs = {run};
        // The layout is <job id>/runs/<run id>/events.jsonl under the folder that jobsFolder()
        // returns.
        const QString runFolder =
            dir.filePath(json::uuidText(run.jobId) + QStringLiteral("/runs/") + json::uuidText(run.id));
        QDir().mkpath(runFolder);
        // The file is closed, and its buffer flushed, when this function returns, so all the
        // events are on disk before wrk is started.
        QFile file(runFolder + QStringLiteral("/events.jsonl"));
        file.open(QIODevice::WriteOnly);
        const QByteArray output(2000, 'o');
        qint64 written = 0;
        // Each pass writes one call and its result, about 2.2 KB, so 50,000,000 bytes take roughly
        // 22,000 passes. Only whole pairs are written, which lets the file end up to one pair over
        // the requested size.
        for (int n = 0; written < bytes; ++n) {
            // The same id goes into the tool_use line and the tool_result line, which ties the two
            // together; the counter keeps it unique in the file.
            const QByteArray id = "t" + QByteArray::number(n);
            QByteArray pair = R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":")" + id +
                R"(","name":"Read","input":{"file_path":"/src/file.cpp"}}]}})"
                "\n" +
                R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" + id +
                R"(","content":")" + output + "\"}]}}\n";
            written += file.write(pair);
        }
    }
};

void BM_JobList(benchmark::State &state)
{
    JobBenchServer jobs;
    runWrk(state, jobs.server->listeningPort(), benchToken(), QStringLiteral("/jobs"));
}

void BM_JobItemsDefaultLimit(benchmark::State &state)
{
    JobBenchServer jobs;
    // The query names no limit, so the answer has whatever size the route chooses by default out
    // of the 10,000 items.
    runWrk(state, jobs.server->listeningPort(), benchToken(), QStringLiteral("/jobs/items"));
}

void BM_RunToolResults50MB(benchmark::State &state)
{
    JobBenchServer jobs;
    // Must come before the run: it stores the run that the URL names as well as its events file.
    jobs.writeEvents(50 * 1000 * 1000);
    runWrk(state, jobs.server->listeningPort(), benchToken(),
           QStringLiteral("/jobs/runs/") + json::uuidText(jobs.runId) + QStringLiteral("?toolResults=true"), 10);
}

// The same tick with the server idle: how late the timer fires on this machine anyway.
void BM_IdleTickBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 worstLateness = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            // Subtracts the 1 ms period from the gap between two ticks, in nanoseconds: ticks 3 ms
            // apart count as 2 ms late.
            worstLateness = std::max(worstLateness, now - last - 1000000);
            // Measuring from the previous tick, not from a fixed schedule, keeps one long stall
            // from being counted again in the ticks after it.
            last = now;
        });
        tick.start(1);
        QEventLoop loop;
        // Three seconds, the same length as the default wrk run, so the worst case is taken over a
        // comparable number of ticks.
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["gui_worst_stall_ms"] = double(worstLateness) / 1e6;
    }
}

} // namespace

// Needs no Arg, as it never reads state.range. One iteration is fixed here and below because each
// already lasts for its own set time, and the library would otherwise choose the count itself.
BENCHMARK(BM_IdleTickBaseline)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Health)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Workspaces)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ServiceLogThousandLines)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_JobList)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_JobItemsDefaultLimit)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RunToolResults50MB)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // The server writes one line per request to standard output: run with it sent to /dev/null
    // and the figures to a file (--benchmark_out=<file> --benchmark_out_format=console).
    QCoreApplication app(argc, argv);
    // Takes the --benchmark_ flags out of the argument list before the registered benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
