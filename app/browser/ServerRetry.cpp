/*
 * Counts the tries for one unreachable server and arms a single timer for the next. schedule()
 * either arms the timer and reports the delay or ends the wait with a failure text. When the timer
 * goes off, fire() asks the owner to reload, and a load that fails again has to come back through
 * schedule(). Every hook may be unset and is tested before it is called.
 */
#include "browser/ServerRetry.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

class QtRetryTimer final : public RetryTimerSource {
public:
    QtRetryTimer() { m_timer.setSingleShot(true); }
    void start(double seconds, std::function<void()> fire) override
    {
        // The old connection must go first, or one timeout would run the earlier callback as well.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        m_timer.start(static_cast<int>(std::lround(seconds * 1000)));
    }
    void cancel() override
    {
        m_timer.stop();
        m_timer.disconnect();
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'g', 6);
    if (!text.contains(u'.')) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace

std::unique_ptr<RetryTimerSource> makeQtRetryTimer()
{
    return std::make_unique<QtRetryTimer>();
}

ServerRetry::ServerRetry(Hooks hooks, std::unique_ptr<RetryTimerSource> timer)
    : m_hooks(std::move(hooks))
    , m_timer(std::move(timer))
{}

ServerRetry::~ServerRetry()
{
    // The pending callback holds `this`, so it must not outlive the object.
    m_timer->cancel();
}

double ServerRetry::delayAfter(int attemptsBefore)
{
    if (attemptsBefore < 10) {
        return 0.25;
    }
    if (attemptsBefore < 25) {
        return 0.5;
    }
    if (attemptsBefore < 45) {
        return 1.0;
    }
    // The power starts at 2: 45 gives 2, 46 gives 4, 47 gives 8, and from 48 on the cap of 16
    // holds.
    return std::min(16.0, std::pow(2.0, attemptsBefore - 44));
}

ServerRetry::Step ServerRetry::schedule(const QString &failure)
{
    Step step;
    if (m_attempt >= maxAttempts) {
        // The count is kept, so later calls end here too until reset(true).
        reset(false);
        step.failure = QStringLiteral("Server did not become reachable after %1 attempts").arg(maxAttempts);
        return step;
    }
    if (m_hooks.canRetry && !m_hooks.canRetry()) {
        reset(false);
        const bool project = m_hooks.belongsToProject && m_hooks.belongsToProject();
        step.failure = project ? QStringLiteral("The server isn't running.") : failure;
        return step;
    }
    m_retrying = true;
    const bool visible = m_hooks.isVisible && m_hooks.isVisible();
    double delay = delayAfter(m_attempt);
    if (!visible) {
        // Raises only the shorter delays: 0.25 becomes 5, while 16 stays 16.
        delay = std::max(delay, hiddenInterval);
    }
    m_waitingWhileHidden = !visible;
    m_attempt += 1;
    m_timer->start(delay, [this] { fire(); });
    if (m_hooks.trace) {
        m_hooks.trace(QStringLiteral("scheduled retry attempt %1 in %2s").arg(m_attempt).arg(secondsText(delay)));
    }
    step.scheduled = true;
    step.delay = delay;
    return step;
}

void ServerRetry::reset(bool resetCount)
{
    // Read before anything is cleared, so that the trace can tell whether there was any state.
    const bool hadState = m_timer->isActive() || m_attempt != 0 || m_retrying;
    m_waitingWhileHidden = false;
    m_timer->cancel();
    if (resetCount) {
        m_attempt = 0;
    }
    m_retrying = false;
    if (hadState && m_hooks.trace) {
        m_hooks.trace(resetCount ? QStringLiteral("retry state reset")
                                 : QStringLiteral("retry timer cleared preserving attempt=%1").arg(m_attempt));
    }
}

void ServerRetry::resumeHidden()
{
    if (!m_waitingWhileHidden || !m_timer->isActive()) {
        return;
    }
    // m_attempt stays as it is: this is the same try brought forward, not a new one.
    m_waitingWhileHidden = false;
    // At once, but from the event loop rather than inside the caller's attach.
    m_timer->start(0, [this] { fire(); });
}

void ServerRetry::fire()
{
    // m_retrying stays true through the reload; only reset() ends it.
    m_waitingWhileHidden = false;
    if (m_hooks.trace) {
        m_hooks.trace(QStringLiteral("retry attempt %1 reloading").arg(m_attempt));
    }
    if (m_hooks.reload) {
        m_hooks.reload();
    }
}

} // namespace bramblet
