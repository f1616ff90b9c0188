#pragma once

#include <Qt>

#include <chrono>
#include <functional>
#include <memory>

namespace bramblet {

// A pending call of a TimerSource. Destroying it cancels the call.
class PendingTimer {
public:
    virtual ~PendingTimer();
};

// Where the configuration objects get their delays from: the debounces of commits, state and
// task boards, and the git sync health check. The system source runs single-shot QTimers; tests
// hand in a source they advance by hand, so they wait on conditions, never on durations.
class TimerSource {
public:
    virtual ~TimerSource();

    // Calls `fired` once, on the calling thread's event loop, after `delay`, unless the returned
    // timer is destroyed first. The returned timer may be destroyed from within `fired`.
    virtual std::unique_ptr<PendingTimer> start(std::chrono::milliseconds delay, Qt::TimerType type,
                                                std::function<void()> fired) = 0;

    // The event loop's own timers; shared, stateless.
    static std::shared_ptr<TimerSource> system();
};

// A restartable single-shot timer drawn from a TimerSource: the shape of the QTimer members it
// replaces. Destroying it cancels a pending call, so an owner never hears from it after it is gone.
class OneShotTimer {
public:
    // A null source means the system source.
    OneShotTimer(std::shared_ptr<TimerSource> source, std::chrono::milliseconds interval,
                 Qt::TimerType type = Qt::CoarseTimer);
    OneShotTimer(const OneShotTimer &) = delete;
    OneShotTimer &operator=(const OneShotTimer &) = delete;

    void setCallback(std::function<void()> fired) { m_fired = std::move(fired); }
    std::chrono::milliseconds interval() const { return m_interval; }

    // Starts the interval again from now; a pending call is dropped.
    void start();
    void stop();
    bool isActive() const { return m_pending != nullptr; }

private:
    std::shared_ptr<TimerSource> m_source;
    std::chrono::milliseconds m_interval;
    Qt::TimerType m_type;
    std::function<void()> m_fired;
    std::unique_ptr<PendingTimer> m_pending;
};

} // namespace bramblet
