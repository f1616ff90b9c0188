#pragma once

// The patient wait for a tab's development server: a load that cannot reach its server is tried
// again with growing delays (0.25 s ten times, 0.5 s fifteen times, 1 s twenty times, then 2, 4, 8
// and 16 s) while the tab's service runs, 80 times in all (556 s while the tab is shown). A hidden
// tab waits at least 5 s between tries and tries at once when it is shown again. Time comes from
// a timer source the owner gives, so tests drive it by hand.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

// One pending single-shot call at a time; starting again replaces it.
class RetryTimerSource {
public:
    virtual ~RetryTimerSource() = default;
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// A QTimer on the calling thread.
std::unique_ptr<RetryTimerSource> makeQtRetryTimer();

class ServerRetry {
public:
    static constexpr int maxAttempts = 80;
    static constexpr double hiddenInterval = 5.0;

    struct Hooks {
        std::function<bool()> canRetry;         // the tab's service runs; unset: always
        std::function<bool()> isVisible;        // the tab shows in a pane
        std::function<bool()> belongsToProject; // chooses the "not running" text
        std::function<void()> reload;           // a try: load the page again
        std::function<void(const QString &)> trace;
    };

    // What scheduling did: a try is on its way, or the wait ended with this failure text.
    struct Step {
        bool scheduled = false;
        double delay = 0;
        QString failure;
    };

    ServerRetry(Hooks hooks, std::unique_ptr<RetryTimerSource> timer);
    ~ServerRetry();

    // The delay before the try that follows `attemptsBefore` tries, for a shown tab.
    static double delayAfter(int attemptsBefore);

    // The load could not reach its server (described by `failure`).
    Step schedule(const QString &failure);
    // Drops the pending try; `resetCount` starts the count again (a finished load, a user reload).
    void reset(bool resetCount);
    // The tab was shown: a try that waits for a hidden tab runs now.
    void resumeHidden();

    int attempt() const { return m_attempt; }
    bool isRetrying() const { return m_retrying; }
    bool isWaitingWhileHidden() const { return m_waitingWhileHidden; }

private:
    void fire();

    Hooks m_hooks;
    std::unique_ptr<RetryTimerSource> m_timer;
    int m_attempt = 0;
    bool m_retrying = false;
    bool m_waitingWhileHidden = false;
};

} // namespace bramblet
