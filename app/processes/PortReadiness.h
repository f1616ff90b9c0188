#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace bramblet {

// Does host:port accept TCP connections right now? Code that waits for a dev server polls this
// in short loops, often for the same endpoint from several places at once, so the answer of the
// latest probe is kept per endpoint and callers within the maximum age share it, or share the
// probe in flight: a burst of questions costs one connection attempt. Lives on the GUI thread;
// probes run on background threads.
class PortReadiness : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Endpoint {
        QString host; // compared as given: "localhost" and "127.0.0.1" are different endpoints
        int port = 0;
        bool operator==(const Endpoint &) const = default;
    };

    explicit PortReadiness(QObject *parent = nullptr);
    static PortReadiness &shared();

    QCoro::Task<bool> isReachable(QString host, int port, double maximumAgeSeconds);

    // The blocking connection attempt: every resolved address in turn, 2 seconds each at most.
    static bool probe(const QString &host, int port);

    // Tests move time on by hand and count or replace probes.
    void setClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }
    void setProbe(std::function<bool(const QString &, int)> probe) { m_probe = std::move(probe); }
    qsizetype cachedEndpointCount() const { return m_latest.size(); }

private:
    struct Known {
        bool accepting = false;
        Clock::time_point startedAt;
    };
    struct InFlight {
        QFuture<bool> result;
        Clock::time_point startedAt;
    };

    std::function<Clock::time_point()> m_clock = [] { return Clock::now(); };
    std::function<bool(const QString &, int)> m_probe = &PortReadiness::probe;
    QHash<Endpoint, Known> m_latest;
    QHash<Endpoint, InFlight> m_probing;
};

size_t qHash(const PortReadiness::Endpoint &endpoint, size_t seed = 0);

} // namespace bramblet
