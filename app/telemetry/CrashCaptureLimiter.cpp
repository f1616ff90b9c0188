/*
 * Limits captures by key and in total, using timestamps and counters that shouldCapture reads and
 * changes under one lock.
 */
#include "telemetry/CrashCaptureLimiter.h"

namespace bramblet {

CrashCaptureLimiter::CrashCaptureLimiter(double windowSeconds, int maxPerWindow, int maxPerKey, int maxTotal)
    : m_window(windowSeconds)
    , m_maxPerWindow(maxPerWindow)
    , m_maxPerKey(maxPerKey)
    , m_maxTotal(maxTotal)
{}

// A mutex cannot be copied, so the copy gets its own and only the source needs locking.
CrashCaptureLimiter::CrashCaptureLimiter(const CrashCaptureLimiter &other)
    : m_window(other.m_window)
    , m_maxPerWindow(other.m_maxPerWindow)
    , m_maxPerKey(other.m_maxPerKey)
    , m_maxTotal(other.m_maxTotal)
{
    std::lock_guard lock(other.m_lock);
    m_recent = other.m_recent;
    m_sent = other.m_sent;
    m_suppressed = other.m_suppressed;
    m_total = other.m_total;
}

void CrashCaptureLimiter::reset()
{
    std::lock_guard lock(m_lock);
    m_recent.clear();
    m_sent.clear();
    m_suppressed.clear();
    m_total = 0;
}

// With 3 per 600 seconds, attempts at 0, 10 and 20 pass, 30 is refused, and 601 passes and returns
// 1.
std::optional<int> CrashCaptureLimiter::shouldCapture(const QString &key, double now)
{
    std::lock_guard lock(m_lock);
    QList<double> live;
    for (const double at : m_recent.value(key)) {
        if (now - at < m_window) {
            live.append(at);
        }
    }
    if (live.size() < m_maxPerWindow && m_sent.value(key) < m_maxPerKey && m_total < m_maxTotal) {
        live.append(now);
        m_recent.insert(key, live);
        m_sent[key] += 1;
        ++m_total;
        // take also clears the count, so no refusal is reported twice.
        return m_suppressed.take(key);
    }
    // A refused attempt adds no time, so it does not prolong the wait.
    m_recent.insert(key, live);
    m_suppressed[key] += 1;
    return std::nullopt;
}

} // namespace bramblet
