/*
 * Runs a callback once after a given time, counting the time the machine was suspended. startWait
 * makes a wait around a kernel timer that a socket notifier watches, or a QTimer when no such
 * timer can be had. Both end in deliver, which queues the callback; destroying the wait before
 * then cancels it.
 */
#include "config/BootTimeClock.h"

#include "model/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace bramblet {

namespace {

class BootTimeWait final : public GitSyncWait {
public:
    BootTimeWait(std::chrono::milliseconds duration, std::function<void()> fired)
        : m_cancelled(std::make_shared<bool>(false))
        , m_fired(std::move(fired))
    {
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        if (m_fd < 0) {
            // Without a boot-time timer the wait still ends, only without counting sleep.
            static std::atomic_bool logged{false};
            if (!logged.exchange(true)) {
                log(u"GitSync", u"Boot-time timers unavailable; waits do not count sleep");
            }
            m_fallback = std::make_unique<QTimer>();
            m_fallback->setSingleShot(true);
            m_fallback->setTimerType(Qt::CoarseTimer);
            QObject::connect(m_fallback.get(), &QTimer::timeout, [this] { deliver(); });
            m_fallback->start(duration);
            return;
        }
        // An all-zero time would disarm the timer, so a wait of zero or less becomes one
        // nanosecond. For 1500 ms the split below gives 1 second and 500000000 nanoseconds.
        const auto nanoseconds =
            std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            std::uint64_t expirations = 0;
            // EAGAIN means the timer has not expired yet, so the notifier stays on. After a real
            // expiry it is switched off, and the callback is queued once.
            if (::read(m_fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN) {
                return;
            }
            m_notifier->setEnabled(false);
            deliver();
        });
    }

    ~BootTimeWait() override
    {
        *m_cancelled = true;
        // The notifier must go before its descriptor is closed, as the system may give the same
        // number to another file.
        m_notifier.reset();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

private:
    // Called from the event loop a moment later, so the owner may destroy this wait from its
    // own callback.
    void deliver()
    {
        // Captures copies, not `this`: the queued call may run after the wait is destroyed, and
        // then finds the flag set.
        QTimer::singleShot(0, [cancelled = m_cancelled, fired = m_fired] {
            if (!*cancelled && fired) {
                fired();
            }
        });
    }

    int m_fd = -1;
    std::shared_ptr<bool> m_cancelled;
    std::function<void()> m_fired;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
};

} // namespace

QDateTime BootTimeClock::now() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<GitSyncWait> BootTimeClock::startWait(std::chrono::milliseconds duration, std::function<void()> fired)
{
    return std::make_unique<BootTimeWait>(duration, std::move(fired));
}

} // namespace bramblet
