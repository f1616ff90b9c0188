#pragma once

// A clock the test moves by hand. It serves both the git sync schedule and the configuration
// objects' timers, so one advance moves every delay a test sets up.

#include "config/GitSyncClock.h"
#include "config/TimerSource.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace bramblet::test {

// Wall clock and sleep-counting clock move together when advanced (the machine running, or
// asleep); the wall clock may also jump alone. Due waits and timers fire in order of their
// deadlines, each at its own moment, so a callback may start another one that falls due within the
// same advance.
class ManualClock final : public GitSyncClock, public TimerSource {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0)))
        : m_now(std::move(start))
    {}

    QDateTime now() const override { return m_now; }

    std::unique_ptr<GitSyncWait> startWait(std::chrono::milliseconds duration, std::function<void()> fired) override
    {
        return std::make_unique<Wait>(add(duration, std::move(fired)));
    }

    std::unique_ptr<PendingTimer> start(std::chrono::milliseconds delay, Qt::TimerType,
                                        std::function<void()> fired) override
    {
        return std::make_unique<Timer>(add(delay, std::move(fired)));
    }

    void advance(std::chrono::milliseconds duration)
    {
        const std::chrono::milliseconds target = m_boot + duration;
        for (;;) {
            auto due = m_waits.end();
            for (auto it = m_waits.begin(); it != m_waits.end(); ++it) {
                if (!*it->cancelled && it->deadline <= target &&
                    (due == m_waits.end() || it->deadline < due->deadline)) {
                    due = it;
                }
            }
            if (due == m_waits.end()) {
                break;
            }
            const Entry entry = *due;
            m_waits.erase(due);
            m_now = m_now.addMSecs((entry.deadline - m_boot).count());
            m_boot = entry.deadline;
            entry.fired();
        }
        m_now = m_now.addMSecs((target - m_boot).count());
        m_boot = target;
        std::erase_if(m_waits, [](const Entry &entry) { return *entry.cancelled; });
    }

    void setWallClock(QDateTime now) { m_now = std::move(now); }

    int pendingWaits() const
    {
        int count = 0;
        for (const Entry &entry : m_waits) {
            count += *entry.cancelled ? 0 : 1;
        }
        return count;
    }

private:
    struct Entry {
        std::chrono::milliseconds deadline;
        std::function<void()> fired;
        std::shared_ptr<bool> cancelled;
    };
    struct Cancel {
        explicit Cancel(std::shared_ptr<bool> flag)
            : cancelled(std::move(flag))
        {}
        ~Cancel() { *cancelled = true; }
        std::shared_ptr<bool> cancelled;
    };
    class Wait final : public GitSyncWait {
    public:
        explicit Wait(std::shared_ptr<bool> cancelled)
            : m_cancel(std::move(cancelled))
        {}

    private:
        Cancel m_cancel;
    };
    class Timer final : public PendingTimer {
    public:
        explicit Timer(std::shared_ptr<bool> cancelled)
            : m_cancel(std::move(cancelled))
        {}

    private:
        Cancel m_cancel;
    };

    std::shared_ptr<bool> add(std::chrono::milliseconds delay, std::function<void()> fired)
    {
        auto cancelled = std::make_shared<bool>(false);
        m_waits.push_back(Entry{m_boot + delay, std::move(fired), cancelled});
        return cancelled;
    }

    QDateTime m_now;
    std::chrono::milliseconds m_boot{0};
    std::vector<Entry> m_waits;
};

} // namespace bramblet::test
