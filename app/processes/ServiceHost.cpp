/*
 * Supplies the defaults behind the host interface: the login shell, no browser preparation, a UTC
 * clock with coroutine sleeps, and port functions that forward to PortChecker.
 */
#include "processes/ServiceHost.h"

#include "processes/PTYProcess.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace bramblet {

QString ServiceHost::shellPath() const
{
    return PTYProcess::loginShell();
}

QCoro::Task<bool> ServiceHost::resetServiceBrowserRetries(QUuid)
{
    co_return false;
}

namespace {

class SystemClock : public ServiceClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<> sleep(double seconds) override
    {
        // Fractions survive down to a millisecond: 0.5 becomes 500 ms, and anything finer is cut
        // off.
        co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(seconds * 1000)));
    }
};

} // namespace

ServiceClock &ServiceClock::system()
{
    static SystemClock clock;
    return clock;
}

ServicePorts ServicePorts::system()
{
    return {
        [](quint16 port) { return PortChecker::check(port); },
        [](const PortConflict &conflict) { return PortChecker::isStaleAppInstance(conflict); },
        [](PortConflict holder, double timeout) { return PortChecker::killAndWait(std::move(holder), timeout); },
    };
}

} // namespace bramblet
