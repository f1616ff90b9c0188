#pragma once

// A scheduler the test thread pumps (with a clock the test moves), a delegate that records what a
// LocalProcess reports, and the text of a screen row.

#include "terminal/core/Terminal.h"
#include "terminal/core/TerminalScheduler.h"
#include "terminal/process/LocalProcess.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace processtest {

class PumpScheduler : public Gossamvex::TerminalScheduler {
public:
    uint64_t scheduleAfter(double seconds, std::function<void()> fn) override
    {
        std::lock_guard guard(m_lock);
        const uint64_t id = ++m_nextId;
        m_tasks.push_back({m_now + seconds, id, std::move(fn)});
        m_wake.notify_all();
        return id;
    }

    void cancel(uint64_t id) override
    {
        std::lock_guard guard(m_lock);
        std::erase_if(m_tasks, [id](const Task &t) { return t.id == id; });
    }

    // Runs due tasks on this thread, in order, until the condition holds; false if the time-out comes first.
    bool pumpUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (condition()) {
                return true;
            }
            std::function<void()> task;
            {
                std::unique_lock guard(m_lock);
                if (!m_wake.wait_until(guard, deadline, [this] { return dueIndex().has_value(); })) {
                    guard.unlock();
                    return condition();
                }
                const size_t i = *dueIndex();
                task = std::move(m_tasks[i].fn);
                m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(i));
            }
            task();
        }
    }

    // Runs the tasks that are due now (and those they make due) without waiting for more.
    void runPending()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard guard(m_lock);
                const auto i = dueIndex();
                if (!i) {
                    return;
                }
                task = std::move(m_tasks[*i].fn);
                m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(*i));
            }
            task();
        }
    }

    // Moves the clock on; tasks that fall due run at the next pump.
    void advance(double seconds)
    {
        std::lock_guard guard(m_lock);
        m_now += seconds;
        m_wake.notify_all();
    }

private:
    struct Task {
        double due;
        uint64_t id;
        std::function<void()> fn;
    };

    std::optional<size_t> dueIndex() const
    {
        std::optional<size_t> best;
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            const Task &t = m_tasks[i];
            if (t.due <= m_now &&
                (!best || t.due < m_tasks[*best].due || (t.due == m_tasks[*best].due && t.id < m_tasks[*best].id))) {
                best = i;
            }
        }
        return best;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Task> m_tasks;
    uint64_t m_nextId = 0;
    double m_now = 0;
};

struct Recorder : Gossamvex::LocalProcessDelegate {
    std::string output;
    int chunks = 0;
    std::vector<std::optional<int32_t>> exits;
    size_t outputAtExit = 0;
    winsize size{24, 80, 0, 0};
    std::function<void()> onExit;

    void processTerminated(Gossamvex::LocalProcess &, std::optional<int32_t> exitCode) override
    {
        exits.push_back(exitCode);
        outputAtExit = output.size();
        if (onExit) {
            onExit();
        }
    }
    void dataReceived(std::span<const uint8_t> slice) override
    {
        output.append(reinterpret_cast<const char *>(slice.data()), slice.size());
        ++chunks;
    }
    winsize getWindowSize() override { return size; }

    bool saw(const std::string &text) const { return output.find(text) != std::string::npos; }
};

// The characters of row `r`, without the blank cells at its end.
inline std::string screenRow(Gossamvex::Terminal &t, int r)
{
    std::string out;
    for (int c = 0; c < t.getDims().first; ++c)
        out += t.getCharacter(c, r).value_or(" ");
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0'))
        out.pop_back();
    return out;
}

} // namespace processtest
