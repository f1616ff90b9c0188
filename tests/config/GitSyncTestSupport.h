#pragma once

// Helpers of the git sync tests: a clock the test moves by hand, and real git repositories in
// the test's temporary folder.

#include "config/GitSyncClock.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace bramblet::test {

// Wall clock and sleep-counting clock move together when advanced (the machine running, or
// asleep); the wall clock may also jump alone. Due waits fire in order of their deadlines.
class ManualClock final : public GitSyncClock {
public:
    explicit ManualClock(QDateTime start)
        : m_now(std::move(start))
    {}

    QDateTime now() const override { return m_now; }

    std::unique_ptr<GitSyncWait> startWait(std::chrono::milliseconds duration, std::function<void()> fired) override
    {
        auto cancelled = std::make_shared<bool>(false);
        m_waits.push_back(Entry{m_boot + duration, std::move(fired), cancelled});
        return std::make_unique<Wait>(cancelled);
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
    class Wait final : public GitSyncWait {
    public:
        explicit Wait(std::shared_ptr<bool> cancelled)
            : m_cancelled(std::move(cancelled))
        {}
        ~Wait() override { *m_cancelled = true; }

    private:
        std::shared_ptr<bool> m_cancelled;
    };

    QDateTime m_now;
    std::chrono::milliseconds m_boot{0};
    std::vector<Entry> m_waits;
};

inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Runs a task to its end on the event loop; its exception is thrown here.
inline void runTask(QCoro::Task<void> task, int timeoutMs = 60000)
{
    std::exception_ptr error;
    bool done = false;
    auto running = settle(std::move(task), &error, &done);
    if (!waitUntil([&] { return done; }, timeoutMs)) {
        ADD_FAILURE() << "task did not finish";
        return;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Runs git in a folder and returns its standard output; a failure fails the test.
inline QString git(const QString &folder, const QStringList &arguments)
{
    QStringList full{QStringLiteral("-C"), folder};
    full += arguments;
    const ProgramResult result = runProgram(QStringLiteral("git"), full);
    EXPECT_EQ(result.exitCode, 0) << "git " << arguments.join(u' ').toStdString() << ": " << result.err.toStdString();
    return QString::fromUtf8(result.out);
}

} // namespace bramblet::test
