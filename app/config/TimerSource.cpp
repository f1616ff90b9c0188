#include "config/TimerSource.h"

#include <QObject>
#include <QTimer>

namespace bramblet {

namespace {

// The call goes to a context object of its own: destroying it (even from the call itself) drops
// the call without touching the timer that delivers it.
class SystemPendingTimer final : public PendingTimer {
public:
    SystemPendingTimer(std::chrono::milliseconds delay, Qt::TimerType type, std::function<void()> fired)
    {
        QTimer::singleShot(delay, type, &m_context, std::move(fired));
    }

private:
    QObject m_context;
};

class SystemTimerSource final : public TimerSource {
public:
    std::unique_ptr<PendingTimer> start(std::chrono::milliseconds delay, Qt::TimerType type,
                                        std::function<void()> fired) override
    {
        return std::make_unique<SystemPendingTimer>(delay, type, std::move(fired));
    }
};

} // namespace

PendingTimer::~PendingTimer() = default;
TimerSource::~TimerSource() = default;

std::shared_ptr<TimerSource> TimerSource::system()
{
    static const std::shared_ptr<TimerSource> source = std::make_shared<SystemTimerSource>();
    return source;
}

OneShotTimer::OneShotTimer(std::shared_ptr<TimerSource> source, std::chrono::milliseconds interval, Qt::TimerType type)
    : m_source(source ? std::move(source) : TimerSource::system())
    , m_interval(interval)
    , m_type(type)
{}

void OneShotTimer::start()
{
    m_pending.reset();
    m_pending = m_source->start(m_interval, m_type, [this] {
        // Inactive before the callback runs, so the callback may start the timer again.
        // The callback is copied out too: it may destroy this timer.
        std::unique_ptr<PendingTimer> done = std::move(m_pending);
        const std::function<void()> fired = m_fired;
        if (fired) {
            fired();
        }
    });
}

void OneShotTimer::stop()
{
    m_pending.reset();
}

} // namespace bramblet
