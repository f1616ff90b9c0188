#pragma once

// Keeps one misbehaving code path from flooding the crash reports: per key at most `maxPerWindow`
// captures within a sliding window, `maxPerKey` in the life of the process, and `maxTotal` for all
// keys together. Refused attempts are counted and handed to the next allowed capture of the key.
// Safe from any thread.

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace bramblet {

class CrashCaptureLimiter {
public:
    CrashCaptureLimiter(double windowSeconds, int maxPerWindow, int maxPerKey, int maxTotal);

    // Failures, messages and exceptions: 3 per 10 minutes, 12 per key, 150 in all.
    static CrashCaptureLimiter forCaptures() { return {600, 3, 12, 150}; }
    // Hangs: 2 per 10 minutes, 10 per key, 10 in all.
    static CrashCaptureLimiter forHangs() { return {600, 2, 10, 10}; }

    // None: refused. Otherwise the number of attempts refused since the key's last allowed capture.
    // `now` is seconds of a monotonic clock.
    std::optional<int> shouldCapture(const QString &key, double now);

    CrashCaptureLimiter(const CrashCaptureLimiter &other);

    // Forgets every capture, as a new process would (tests).
    void reset();

private:
    mutable std::mutex m_lock;
    double m_window;
    int m_maxPerWindow;
    int m_maxPerKey;
    int m_maxTotal;
    QHash<QString, QList<double>> m_recent;
    QHash<QString, int> m_sent;
    QHash<QString, int> m_suppressed;
    int m_total = 0;
};

} // namespace bramblet
