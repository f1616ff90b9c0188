// GET /health of our API server set beside an anchor measured in the same run: a minimal HTTP
// server written the plain Qt way (QTcpServer and QTcpSocket on the GUI thread, the request read
// up to its blank line, the same health object built with QJsonObject and QJsonDocument, the answer
// written with the same three headers and the connection closed). Both speak the same protocol, one
// request per connection; the anchor is also run keeping its connections open, which shows what the
// one-request-per-connection protocol itself costs. The rounds alternate the servers, so load from
// other work on the machine falls on both alike; the ratios, not the absolute figures, are the
// result. With --live it also measures GET /workspaces and a service's 1,000-line log over a real
// application state.
//
//   bench_api_anchor [--rounds N] [--seconds S] [--live] >/dev/null
//
// The server writes one line per request to standard output, hence the redirection; the figures go
// to standard error.

#include "ApiBenchSupport.h"

#include "api/APIRouter.h"
#include "api/APIServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

using namespace bramblet;
using namespace bramblet::apibench;

class AnchorServer : public QObject {
public:
    explicit AnchorServer(bool keepAlive)
        : m_keepAlive(keepAlive)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_pending.erase(socket);
                    socket->deleteLater();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
        m_clock.start();
    }

    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending.append(socket->readAll());
        qsizetype end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            pending.remove(0, end + 4);
            const QJsonObject health{{QStringLiteral("status"), QStringLiteral("ok")},
                                     {QStringLiteral("uptime"), double(m_clock.nsecsElapsed()) / 1e9},
                                     {QStringLiteral("version"), QStringLiteral("v1.0.0")}};
            const QByteArray body = QJsonDocument(health).toJson(QJsonDocument::Indented);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) +
                          (m_keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
                          body);
            if (!m_keepAlive) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    bool m_keepAlive;
    QTcpServer m_server;
    QElapsedTimer m_clock;
    std::unordered_map<QTcpSocket *, QByteArray> m_pending;
};

struct Options {
    int rounds = 3;
    int seconds = 3;
    bool live = false;
    QString only; // one server ("ours", "anchor", "anchor-keepalive") and one connection count, for a profiler
    int onlyConnections = 0;
};

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--rounds") && i + 1 < arguments.size()) {
            options.rounds = std::max(1, arguments[++i].toInt());
        } else if (a == QLatin1String("--seconds") && i + 1 < arguments.size()) {
            options.seconds = std::max(1, arguments[++i].toInt());
        } else if (a == QLatin1String("--live")) {
            options.live = true;
        } else if (a == QLatin1String("--only") && i + 2 < arguments.size()) {
            options.only = arguments[++i];
            options.onlyConnections = arguments[++i].toInt();
        } else {
            std::fprintf(stderr,
                         "usage: bench_api_anchor [--rounds N] [--seconds S] [--live] "
                         "[--only ours|anchor|anchor-keepalive CONNECTIONS] >/dev/null\n");
            std::exit(2);
        }
    }
    return options;
}

void printRun(const char *server, const char *path, int connections, const WrkRun &run)
{
    std::fprintf(stderr, "%-16s %-34s c=%-3d %9.0f req/s  p99 %7.2f ms  cpu %6.3f ms/req  gui %6.3f ms/req%s%s\n",
                 server, path, connections, run.requestsPerSecond, run.p99Ms, run.cpuMsPerRequest,
                 run.guiCpuMsPerRequest, run.errors.isEmpty() ? "" : "  ", qPrintable(run.errors));
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
    std::vector<double> rate;
    std::vector<double> cpu;
    std::vector<double> gui;
    std::vector<double> p99;

    void add(const WrkRun &run)
    {
        rate.push_back(run.requestsPerSecond);
        cpu.push_back(run.cpuMsPerRequest);
        gui.push_back(run.guiCpuMsPerRequest);
        p99.push_back(run.p99Ms);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());

    EmptyState emptyState;
    APIRouter router(&emptyState, &emptyState, QStringLiteral("1.0.0"));
    APIServer::Limits limits;
    limits.maxConnections = 256;
    limits.maxPendingConnections = 256;
    APIServer ours(0, &router, benchToken(), limits);
    ours.start();
    if (!ours.isRunning()) {
        std::fprintf(stderr, "our server did not start: %s\n", qPrintable(ours.errorText()));
        return 1;
    }
    AnchorServer anchorClose(false);
    AnchorServer anchorKeepAlive(true);

    // (server, connections) -> the figures of every round.
    std::map<std::pair<std::string, int>, Series> results;
    const auto measure = [&](const char *server, quint16 port, const QString &token, const QString &path,
                             int connections) {
        const WrkRun run = runWrk(port, token, path, connections, options.seconds);
        if (!run.started) {
            std::fprintf(stderr, "wrk is not installed\n");
            std::exit(1);
        }
        printRun(server, qPrintable(path), connections, run);
        results[{server, connections}].add(run);
    };

    const QString health = QStringLiteral("/health");
    const std::map<std::string, quint16> ports{
        {"ours", ours.listeningPort()}, {"anchor", anchorClose.port()}, {"anchor-keepalive", anchorKeepAlive.port()}};
    if (!options.only.isEmpty()) {
        const auto port = ports.find(options.only.toStdString());
        if (port == ports.end()) {
            std::fprintf(stderr, "no server named %s\n", qPrintable(options.only));
            return 2;
        }
        for (int round = 0; round < options.rounds; ++round) {
            measure(port->first.c_str(), port->second, benchToken(), health, options.onlyConnections);
        }
        return 0;
    }
    for (int round = 0; round < options.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
        // Every closed connection leaves a TIME_WAIT entry for a minute, and a run after many of
        // them connects more slowly: the order of the two closing servers alternates by round.
        const bool oursFirst = round % 2 == 1;
        for (const int connections : {1, 50}) {
            for (const char *server :
                 {oursFirst ? "ours" : "anchor", oursFirst ? "anchor" : "ours", "anchor-keepalive"}) {
                measure(server, ports.at(server), benchToken(), health, connections);
            }
        }
    }

    std::fprintf(stderr, "\nGET /health, medians of %d rounds of %d s (ratio: ours / anchor)\n", options.rounds,
                 options.seconds);
    for (const int connections : {1, 50}) {
        const Series &o = results[{"ours", connections}];
        const Series &a = results[{"anchor", connections}];
        const Series &k = results[{"anchor-keepalive", connections}];
        std::fprintf(stderr,
                     "  c=%-3d req/s %.0f vs %.0f: %.2fx (vs keep-alive anchor %.0f: %.2fx); p99 %.2f vs %.2f ms; "
                     "cpu/req %.3f vs %.3f ms (%.2fx), of it on the GUI thread %.3f vs %.3f ms\n",
                     connections, median(o.rate), median(a.rate), median(o.rate) / median(a.rate), median(k.rate),
                     median(o.rate) / median(k.rate), median(o.p99), median(a.p99), median(o.cpu), median(a.cpu),
                     median(o.cpu) / median(a.cpu), median(o.gui), median(a.gui));
    }
    ours.stop();

    if (options.live) {
        LiveState live;
        if (!live.server->isRunning()) {
            std::fprintf(stderr, "the live state's server did not start\n");
            return 1;
        }
        std::fprintf(stderr, "\nover a real application state (10 workspaces, 100 services)\n");
        for (int round = 0; round < options.rounds; ++round) {
            for (const int connections : {1, 50}) {
                for (const char *path : {"/workspaces", "/projects/service-0-0/logs?limit=1000"}) {
                    const WrkRun run = runWrk(live.server->port(), live.token, QString::fromLatin1(path), connections,
                                              options.seconds);
                    printRun("ours", path, connections, run);
                }
            }
        }
    }
    return 0;
}
