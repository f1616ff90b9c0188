/*
 * Answers from the newest finished probe, then from one in flight, and starts a blocking connect
 * on a pool thread only when neither is recent enough. The calling coroutine suspends while its
 * probe runs, then stores the answer for later callers. Both tables are used without a lock, so
 * isReachable calls and their resumptions must stay on one thread.
 */
#include "processes/PortReadiness.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace bramblet {

namespace {

// Probes block for up to 2 seconds per address; they get threads of their own.
QThreadPool &probePool()
{
    // The pool is never deleted, so no destructor waits at exit for blocked probes. A ninth
    // simultaneous probe queues for a thread.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

double secondsBetween(PortReadiness::Clock::time_point from, PortReadiness::Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

size_t qHash(const PortReadiness::Endpoint &endpoint, size_t seed)
{
    return qHashMulti(seed, endpoint.host, endpoint.port);
}

PortReadiness::PortReadiness(QObject *parent)
    : QObject(parent)
{}

PortReadiness &PortReadiness::shared()
{
    static PortReadiness *instance = new PortReadiness;
    return *instance;
}

QCoro::Task<bool> PortReadiness::isReachable(QString host, int port, double maximumAgeSeconds)
{
    const Clock::time_point now = m_clock();
    const Endpoint endpoint{host, port};

    if (const auto known = m_latest.constFind(endpoint);
        known != m_latest.constEnd() && secondsBetween(known->startedAt, now) <= maximumAgeSeconds) {
        co_return known->accepting;
    }
    if (const auto flying = m_probing.constFind(endpoint);
        flying != m_probing.constEnd() && secondsBetween(flying->startedAt, now) <= maximumAgeSeconds) {
        // Copied before suspending, because the hash entry may be erased or replaced while this
        // call waits.
        QFuture<bool> shared = flying->result;
        co_return co_await shared;
    }

    QFuture<bool> probeResult = QtConcurrent::run(&probePool(), m_probe, host, port);
    // Age counts from here, so time spent queued or connecting makes the answer older. `now` also
    // identifies this entry after the wait.
    m_probing.insert(endpoint, InFlight{probeResult, now});
    const bool accepting = co_await probeResult;

    // Other calls ran meanwhile: only the call that made a probe entry removes it, and a result
    // of a later-started probe is never overwritten by an earlier one.
    if (const auto flying = m_probing.constFind(endpoint); flying != m_probing.constEnd() && flying->startedAt == now) {
        m_probing.erase(flying);
    }
    // Drops answers 60 seconds or older, so endpoints no longer asked about do not pile up.
    m_latest.removeIf([&](const auto &item) { return secondsBetween(item.value().startedAt, now) >= 60; });
    if (const auto known = m_latest.constFind(endpoint); known == m_latest.constEnd() || known->startedAt < now) {
        m_latest.insert(endpoint, Known{accepting, now});
    }
    co_return accepting;
}

bool PortReadiness::probe(const QString &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &addresses) != 0 ||
        addresses == nullptr) {
        return false;
    }
    bool accepting = false;
    for (addrinfo *a = addresses; a != nullptr && !accepting; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        const timeval limit{2, 0};
        // On Linux the send timeout also bounds connect(), which then fails and counts as not
        // accepting.
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        accepting = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        ::close(fd);
    }
    freeaddrinfo(addresses);
    return accepting;
}

} // namespace bramblet
