#include "processes/LogBuffer.h"

#include <algorithm>
#include <cmath>

namespace bramblet {

LogBuffer::LogBuffer(qsizetype maxCapacity, double flushIntervalSeconds, QObject *parent)
    : QObject(parent)
    , m_maxCapacity(std::max<qsizetype>(0, maxCapacity))
    , m_flushInterval(std::max(0.01, flushIntervalSeconds))
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    m_flushTimer.setInterval(int(std::lround(m_flushInterval * 1000)));
    // The timer belongs to the buffer, so a flush never fires for a buffer that is gone.
    connect(&m_flushTimer, &QTimer::timeout, this, &LogBuffer::flush);
}

void LogBuffer::setMaxCapacity(qsizetype capacity)
{
    m_maxCapacity = std::max<qsizetype>(0, capacity);
}

void LogBuffer::append(LogEntry entry)
{
    // Pending lines beyond the capacity could never survive the next flush; dropping them now
    // keeps memory bounded however much a service prints between two flushes.
    m_hasPending = true;
    if (m_maxCapacity == 0) {
        m_pending.clear();
    } else {
        if (m_pending.size() >= m_maxCapacity) {
            m_pending.remove(0, m_pending.size() - m_maxCapacity + 1);
        }
        m_pending.append(std::move(entry));
    }
    scheduleFlush();
}

void LogBuffer::clear()
{
    m_flushTimer.stop();
    m_pending.clear();
    m_hasPending = false;
    if (!m_entries.isEmpty()) {
        m_entries.clear();
        ++m_version;
        emit changed();
    }
}

std::pair<std::uint64_t, QList<LogEntry>> LogBuffer::snapshot() const
{
    if (!m_hasPending) {
        return {m_version, m_entries};
    }
    QList<LogEntry> all = m_entries;
    all.append(m_pending);
    return {m_version + 1, all};
}

bool LogBuffer::trimToCapacity()
{
    if (m_entries.size() <= m_maxCapacity) {
        return false;
    }
    m_entries.remove(0, m_entries.size() - m_maxCapacity);
    return true;
}

void LogBuffer::markChanged()
{
    ++m_version;
    emit changed();
}

void LogBuffer::scheduleFlush()
{
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void LogBuffer::flush()
{
    m_flushTimer.stop();
    if (!m_hasPending) {
        return;
    }
    m_hasPending = false;
    m_entries.append(m_pending);
    m_pending.clear();
    trimToCapacity();
    ++m_version;
    emit changed();
}

} // namespace bramblet
