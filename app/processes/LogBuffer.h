#pragma once

#include "processes/LogEntry.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <utility>

namespace bramblet {

// The recent lines of one service. Producers append often (every line of a busy dev server), so
// appends only collect entries; one flush, `flushInterval` after the first pending append, moves
// them into `entries`, trims to `maxCapacity` and steps `version`. Observers hear of a burst of
// lines once per interval. GUI thread only: no lock, and the flush timer runs on its event loop.
class LogBuffer : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 version READ version NOTIFY changed)

public:
    explicit LogBuffer(qsizetype maxCapacity, double flushIntervalSeconds, QObject *parent = nullptr);

    const QList<LogEntry> &entries() const { return m_entries; }
    std::uint64_t version() const { return m_version; }
    qsizetype maxCapacity() const { return m_maxCapacity; }
    // Negative values count as 0. Takes effect at the next flush.
    void setMaxCapacity(qsizetype capacity);
    double flushInterval() const { return m_flushInterval; }
    const QList<LogEntry> &pendingEntries() const { return m_pending; }
    bool isFlushScheduled() const { return m_flushTimer.isActive(); }

    void append(LogEntry entry);
    void clear();
    // The version the buffer will have after its next flush, with the entries it will then hold
    // (untrimmed), so a poller that compares versions misses no change.
    std::pair<std::uint64_t, QList<LogEntry>> snapshot() const;
    // Removes the oldest entries beyond the capacity; true when any were removed.
    bool trimToCapacity();
    // Tells observers the entries changed outside a flush (a trim after a new capacity).
    void markChanged();
    void scheduleFlush();
    void flush();

signals:
    // After each change of `entries` and `version`: at most once per flush interval.
    void changed();

private:
    QList<LogEntry> m_entries;
    std::uint64_t m_version = 0;
    qsizetype m_maxCapacity = 0;
    QList<LogEntry> m_pending;
    bool m_hasPending = false; // appends since the last flush, including ones already dropped
    QTimer m_flushTimer;
    double m_flushInterval = 0.01;
};

} // namespace bramblet
