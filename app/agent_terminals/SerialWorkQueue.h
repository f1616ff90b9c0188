#pragma once

// One worker thread that runs submitted jobs in order, now or after a delay. The agent terminals
// keep their trace file and their output batches on such queues so that the GUI thread never
// writes a file or merges output chunks. Jobs run in submission order among those due at the same
// time; a delayed job runs no earlier than its delay. The destructor runs what is already due and
// drops the delayed rest.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bramblet {

class SerialWorkQueue {
public:
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit SerialWorkQueue(std::string label);
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue &) = delete;
    SerialWorkQueue &operator=(const SerialWorkQueue &) = delete;

    const std::string &label() const { return m_label; }

    void submit(Job job);
    void submitAfter(std::chrono::nanoseconds delay, Job job);
    // Runs the job on the queue and waits for it (and so for every job submitted before it).
    // Never call it from a job of the same queue.
    void submitAndWait(Job job);

private:
    struct Entry {
        Clock::time_point due;
        unsigned long long order = 0;
        Job job;
    };
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_entries; // sorted by (due, order)
    unsigned long long m_nextOrder = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace bramblet
