// One tools/call of bramblet-mcp against the application: a real state of 10 workspaces and 100
// services, served by the server the state starts, and bramblet-mcp started once the way an agent
// starts it (token file and port from the environment). Each round sends a tools/call line and
// waits for its answer line; the GUI thread runs the router meanwhile. The aim is under 10 ms.

#include "api/APIToken.h"
#include "api/AppStateAPI.h"

#include "config/FolderStorageManager.h"
#include "model/Log.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace bramblet;

// Times one MCP tool call over its whole path, with the application side and the client side in
// one process and bramblet-mcp as the child between them. LiveApplication writes a configuration
// to a temporary profile, loads it into an AppState and starts an API server on it. toolCall
// starts the child, does the handshake once and then times one request line and one answer line
// per iteration. The server answers on this same thread, so it only makes progress while readLine
// runs the event loop.
struct LiveApplication {
    // Members are destroyed from the last to the first: the server goes before the AppState it
    // serves, and the AppState before the settings it points to and the folder on disk.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    LogCapture quiet;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ApiServerInstance> server;

    LiveApplication()
    {
        const QString folder = dir.filePath(QStringLiteral("root/profiles/default"));
        Configuration c;
        c.settings = Configuration::Settings::makeDefault();
        c.settings.guide.didCreateStartView = true;
        c.settings.configFolderPath = folder;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int w = 0; w < 10; ++w) {
            Workspace ws;
            ws.id = QUuid::createUuid();
            ws.name = QStringLiteral("Workspace %1").arg(w);
            ws.color = QStringLiteral("667EEA");
            ws.sortOrder = w;
            ws.createdAt = now;
            ws.updatedAt = now;
            // Ten services in each of ten workspaces, named service-0-0 to service-9-9.
            // BM_ProjectLogs asks for service-0-0 by name, so the two must change together.
            for (int s = 0; s < 10; ++s) {
                Service svc;
                svc.id = QUuid::createUuid();
                svc.name = QStringLiteral("service-%1-%2").arg(w).arg(s);
                svc.command = QStringLiteral("npm run dev");
                svc.workingDirectory = QDir::tempPath();
                svc.createdAt = now;
                svc.updatedAt = now;
                ws.projects.append(svc);
            }
            c.workspaces.append(ws);
        }
        // The file has to be on disk before loadInitialState() runs below, and under the same root
        // that profileRoot names.
        FolderStorageManager(folder).saveConfiguration(c);
        AppState::Options options;
        options.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
        options.configuration.userDefaults = &defaults;
        options.configuration.commitSink = [](const QString &) {};
        options.userDefaults = &defaults;
        options.shellPath = QStringLiteral("/bin/sh");
        app = std::make_unique<AppState>(options);
        // Runs the event loop until the coroutine ends, so the workspaces are loaded before the
        // server starts.
        QCoro::waitFor(app->loadInitialState());
        const QString token = APIToken::loadOrCreateAPIToken(app->apiTokenPath());
        server = makeAppStateApiServer(*app, QStringLiteral("1.0.0"), 0, token);
        server->start();
    }
};

// Reads one answer line, running the event loop (and so the router) meanwhile.
QByteArray readLine(QProcess &mcp, QByteArray &pending)
{
    // One read may bring part of a line or more than one. Bytes after the newline stay in pending
    // for the next call: "A\nB" returns "A" and leaves "B". An empty result tells the caller that
    // the process has ended.
    while (!pending.contains('\n')) {
        if (mcp.state() != QProcess::Running) {
            return {};
        }
        // Sleeps until an event comes, be it child output, its exit or a request to the server.
        // QProcess::waitForReadyRead() would not run the server, and both sides would wait for
        // each other.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        pending += mcp.readAllStandardOutput();
    }
    const qsizetype end = pending.indexOf('\n');
    const QByteArray line = pending.left(end);
    pending.remove(0, end + 1);
    return line;
}

// Both strings go into the JSON text unescaped, so arguments must be a complete JSON object.
void toolCall(benchmark::State &state, const char *tool, const char *arguments)
{
    LiveApplication live;
    if (!live.server->isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    QProcess mcp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRAMBLET_API_TOKEN_FILE"), live.app->apiTokenPath());
    env.insert(QStringLiteral("BRAMBLET_API_PORT"), QString::number(live.server->port()));
    mcp.setProcessEnvironment(env);
    mcp.start(QStringLiteral(BRAMBLET_BIN_DIR "/bramblet-mcp"), {});
    if (!mcp.waitForStarted(5000)) {
        state.SkipWithError("bramblet-mcp did not start");
        return;
    }
    QByteArray pending;
    mcp.write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
              R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
              "\n"
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");
    // Only initialize carries an id and gets an answer; the notification gets none. Without this
    // read each round would take the answer of the round before.
    readLine(mcp, pending);
    int id = 0;
    for (auto _ : state) {
        // The first round of BM_ListWorkspaces sends id 1, name list_workspaces and arguments {}.
        // The closing braces end params and the request, and the newline ends the message.
        const QByteArray request = QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(++id) +
            R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}\n";
        mcp.write(request);
        const QByteArray answer = readLine(mcp, pending);
        if (answer.isEmpty() || answer.contains(R"("isError":true)")) {
            state.SkipWithError(answer.isEmpty() ? "bramblet-mcp ended" : answer.constData());
            break;
        }
    }
    mcp.closeWriteChannel();
    mcp.waitForFinished(5000);
}

void BM_ListWorkspaces(benchmark::State &state)
{
    toolCall(state, "list_workspaces", "{}");
}

void BM_ProjectLogs(benchmark::State &state)
{
    toolCall(state, "get_project_logs", R"({"project":"service-0-0"})");
}

} // namespace

// Much of the work happens in the child while this thread sleeps, so wall time is measured; CPU
// time of this process would leave it out.
BENCHMARK(BM_ListWorkspaces)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ProjectLogs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
