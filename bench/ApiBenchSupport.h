#pragma once

// What the API benchmarks share: an empty application state for the routes that need none, a real
// application state of 10 workspaces with 10 services each (the first service's log holding 1,000
// lines) served by the server the state starts, and one wrk run against a port with the server's
// CPU time per answer measured around it.

#include "api/APIStateReader.h"
#include "api/APIToken.h"
#include "api/AppStateAPI.h"

#include "config/FolderStorageManager.h"
#include "model/Log.h"
#include "state/AppState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <sys/resource.h>

namespace bramblet::apibench {

class EmptyState : public QObject, public APIStateReader {
public:
    QList<Workspace> workspaces() const override { return {}; }
    QList<Layout> layouts() const override { return {}; }
    QString effectiveWorkingDirectory(const Service &service) const override { return service.workingDirectory; }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return {}; }
    QList<QPair<QUuid, BrowserSession>> browserSessions() const override { return {}; }
    std::optional<QString> agentSessionWorkingDirectory(const QUuid &) const override { return {}; }
};

inline const QString &benchToken()
{
    static const QString token(64, QLatin1Char('a'));
    return token;
}

// A profile of 10 workspaces of 10 services each, loaded into a real state, served by the server
// the state starts; the first service ("service-0-0") has a log of 1,000 lines.
struct LiveState {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    LogCapture quiet;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ApiServerInstance> server;
    QString token;

    LiveState()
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
        FolderStorageManager(folder).saveConfiguration(c);
        AppState::Options options;
        options.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
        options.configuration.userDefaults = &defaults;
        options.configuration.commitSink = [](const QString &) {};
        options.userDefaults = &defaults;
        options.shellPath = QStringLiteral("/bin/sh");
        app = std::make_unique<AppState>(options);
        QCoro::waitFor(app->loadInitialState());
        LogBuffer *buffer = app->logBuffer(c.workspaces[0].projects[0].id);
        for (int i = 0; buffer && i < 1000; ++i) {
            LogEntry entry;
            entry.content = QStringLiteral("GET /api/items/%1 200 in 12ms").arg(i);
            entry.stream = i % 10 == 0 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
            buffer->append(entry);
        }
        token = APIToken::loadOrCreateAPIToken(app->apiTokenPath());
        server = makeAppStateApiServer(*app, QStringLiteral("1.0.0"), 0, token);
        server->start();
    }
};

// User and system CPU seconds of the process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
inline double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double millisecondsOf(const QString &text)
{
    static const QRegularExpression value(QStringLiteral("([0-9.]+)(us|ms|s)"));
    const auto m = value.match(text);
    if (!m.hasMatch()) {
        return -1;
    }
    const double number = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    return unit == QLatin1String("us") ? number / 1000 : unit == QLatin1String("s") ? number * 1000 : number;
}

struct WrkRun {
    bool started = false;
    double requests = 0;
    double requestsPerSecond = 0;
    double p99Ms = -1;
    double cpuMsPerRequest = -1;    // the whole process, every thread
    double guiCpuMsPerRequest = -1; // the calling (GUI) thread, its 1 ms tick included
    double worstStallMs = 0;        // the longest lateness of a 1 ms timer on the GUI thread
    QString errors;                 // wrk's line on non-2xx answers or socket errors, if any
};

// wrk against http://127.0.0.1:<port><path> for `seconds`, while this thread's event loop runs
// (it serves whatever server lives on it) and a 1 ms timer measures how late it fires.
inline WrkRun runWrk(quint16 port, const QString &token, const QString &path, int connections, int seconds)
{
    WrkRun run;
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"),
              {QStringLiteral("-t%1").arg(connections > 1 ? 2 : 1), QStringLiteral("-c%1").arg(connections),
               QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--timeout"), QStringLiteral("10s"),
               QStringLiteral("--latency"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
               QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    if (!wrk.waitForStarted(5000)) {
        return run;
    }
    run.started = true;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worstLateness = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worstLateness = std::max(worstLateness, now - last - 1000000);
        last = now;
    });
    tick.start(1);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const double guiCpuBefore = cpuSeconds(RUSAGE_THREAD);
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double guiCpu = cpuSeconds(RUSAGE_THREAD) - guiCpuBefore;
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    static const QRegularExpression rps(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
    static const QRegularExpression p99(QStringLiteral("\\n\\s+99%\\s+(\\S+)"));
    static const QRegularExpression errors(QStringLiteral("Non-2xx or 3xx responses: (\\d+)|Socket errors: (.*)"));
    static const QRegularExpression count(QStringLiteral("(\\d+) requests in"));
    run.requests = count.match(out).captured(1).toDouble();
    run.requestsPerSecond = rps.match(out).captured(1).toDouble();
    run.p99Ms = millisecondsOf(p99.match(out).captured(1));
    if (run.requests > 0) {
        run.cpuMsPerRequest = cpu * 1000 / run.requests;
        run.guiCpuMsPerRequest = guiCpu * 1000 / run.requests;
    }
    run.worstStallMs = double(worstLateness) / 1e6;
    if (const auto e = errors.match(out); e.hasMatch()) {
        run.errors = e.captured(0);
    }
    return run;
}

} // namespace bramblet::apibench
