/*
 * Keeps timed jobs in a sorted deque that one worker thread drains from the front. Submitting
 * inserts under the mutex and wakes the worker, which otherwise sleeps until the front job is due.
 */
#include "agent_terminals/SerialWorkQueue.h"

#include <algorithm>

namespace bramblet {

SerialWorkQueue::SerialWorkQueue(std::string label)
    : m_label(std::move(label))
{
    // Started in the body, when every member the worker uses is initialised.
    m_thread = std::thread([this] { run(); });
}

SerialWorkQueue::~SerialWorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialWorkQueue::submit(Job job)
{
    submitAfter(std::chrono::nanoseconds(0), std::move(job));
}

void SerialWorkQueue::submitAfter(std::chrono::nanoseconds delay, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        Entry entry{Clock::now() + delay, m_nextOrder++, std::move(job)};
        // An immediate job goes ahead of one due in 50 ms; equal due times fall back to submission
        // order.
        const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry, [](const Entry &a, const Entry &b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        m_entries.insert(at, std::move(entry));
    }
    m_wake.notify_one();
}

void SerialWorkQueue::submitAndWait(Job job)
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    submit([&] {
        job();
        // Notifying under the lock keeps the waiter from returning and destroying the signal too
        // early.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialWorkQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_entries.empty()) {
            if (m_stopping)
                return;
            m_wake.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        if (m_entries.front().due > now) {
            if (m_stopping)
                return; // delayed work is dropped on the way out
            // A new submission also ends this wait, and the loop looks at the front again.
            m_wake.wait_until(lock, m_entries.front().due);
            continue;
        }
        Job job = std::move(m_entries.front().job);
        m_entries.pop_front();
        // Unlocked so that a job can itself submit work here.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace bramblet
