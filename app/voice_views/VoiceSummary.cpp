/*
 * Works out the figures in one pass over the history and a look-up per month, then leaves a plain
 * value behind. build() fills the months, the hours and the day counts; the other methods derive
 * rates, averages and the busiest hour from those fields when asked. The history feeds the hours,
 * today's count and the active days, while months, rates and averages come from the running
 * statistics.
 */
#include "voice_views/VoiceSummary.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

qint64 roundedAwayFromZero(double value)
{
    return qint64(std::round(value));
}

// The local day and hour of moments, for a history: the zone's rules are asked once per day
// rather than once per record, as long as the day has no change of offset.
class VoiceDayClock {
public:
    explicit VoiceDayClock(const QTimeZone &zone)
        : m_zone(zone)
    {}

    // A moment inside the cached day needs only a subtraction: 13:30 is 48,600,000 ms after
    // midnight, and whole division by 3,600,000 gives hour 13. Any other moment goes through the
    // zone and caches its own day. The order of the records changes the cost, not the result.
    std::pair<QDate, int> dayAndHour(const QDateTime &moment)
    {
        const qint64 ms = moment.toMSecsSinceEpoch();
        if (!(m_steady && ms >= m_startMs && ms < m_endMs)) {
            const QDateTime local = moment.toTimeZone(m_zone);
            m_day = local.date();
            const QDateTime start = QDateTime(m_day, QTime(0, 0), m_zone);
            const QDateTime end = QDateTime(m_day.addDays(1), QTime(0, 0), m_zone);
            m_startMs = start.toMSecsSinceEpoch();
            m_endMs = end.toMSecsSinceEpoch();
            // A day whose offset changes (a summer-time switch) is worked out record by record.
            m_steady = end.toMSecsSinceEpoch() - start.toMSecsSinceEpoch() == 86400000 &&
                m_zone.offsetFromUtc(start) == m_zone.offsetFromUtc(end.addMSecs(-1));
            if (!m_steady)
                return {m_day, local.time().hour()};
        }
        return {m_day, int((ms - m_startMs) / 3600000)};
    }

private:
    QTimeZone m_zone;
    QDate m_day;
    qint64 m_startMs = 0;
    qint64 m_endMs = 0;
    bool m_steady = false;
};

} // namespace

VoiceSummary VoiceSummary::build(const VoiceStats &stats, const QList<TranscriptionRecord> &history,
                                 qsizetype pendingCount, const QDateTime &now, const QTimeZone &zone)
{
    VoiceSummary s;
    s.stats = stats;
    s.savedCount = history.size();
    s.pendingCount = pendingCount;

    const QDate today = now.toTimeZone(zone).date();
    const QDate thisMonth(today.year(), today.month(), 1);
    // Oldest first: in March 2025 this runs from April 2024 to March 2025. A month without
    // statistics still gets an entry, so its bar keeps its slot.
    for (int offset = -11; offset <= 0; ++offset) {
        const QDate first = thisMonth.addMonths(offset);
        if (!first.isValid())
            continue;
        const auto found = stats.monthlyStats.constFind(VoiceStats::monthKey(first));
        s.months.append({first, found == stats.monthlyStats.cend() ? std::nullopt : std::optional(*found)});
    }
    // The loop ends at offset 0, so the last entry is the current month.
    if (!s.months.isEmpty())
        s.thisMonth = s.months.last().stat;

    // 29 days back plus today makes 30.
    const QDate windowStart = today.addDays(-29);
    QSet<QDate> days;
    VoiceDayClock clock(zone);
    for (const TranscriptionRecord &record : history) {
        const auto [day, hour] = clock.dayAndHour(record.timestamp);
        // An invalid time has hour -1, which must not index the list.
        if (hour >= 0 && hour < 24)
            s.recordsPerHour[hour] += 1;
        if (day == today)
            s.todayCount += 1;
        if (day >= windowStart)
            days.insert(day);
    }
    s.activeDaysLast30 = days.size();

    for (auto it = stats.projectBreakdown.cbegin(); it != stats.projectBreakdown.cend(); ++it) {
        s.projects.append({it.key(), it->records});
        s.projectNames.insert(it.key(), it->projectName);
    }
    return s;
}

qint64 VoiceSummary::successRate() const
{
    if (stats.totalRecords <= 0)
        return 0;
    // 7 of 8 is 87.5, given as 88.
    return roundedAwayFromZero(double(stats.successfulRecords) / double(stats.totalRecords) * 100.0);
}

std::optional<qint64> VoiceSummary::wordsPerMinute() const
{
    qint64 words = 0;
    double seconds = 0;
    for (const VoiceStats::MonthlyVoiceStat &month : stats.monthlyStats) {
        words += month.wordCount;
        seconds += month.recordingTime;
    }
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0))
        return std::nullopt;
    return roundedAwayFromZero(double(words) / (seconds / 60.0));
}

std::optional<qint64> VoiceSummary::averageRecordingSeconds() const
{
    if (stats.totalRecords < 1)
        return std::nullopt;
    return roundedAwayFromZero(stats.totalRecordingTime / double(stats.totalRecords));
}

std::optional<int> VoiceSummary::busiestHour() const
{
    if (recordsPerHour.isEmpty())
        return std::nullopt;
    // max_element() returns the first of equal maxima: 5 records at both 9 and 14 give 9.
    const auto most = std::max_element(recordsPerHour.cbegin(), recordsPerHour.cend());
    if (*most <= 0)
        return std::nullopt;
    return int(most - recordsPerHour.cbegin());
}

} // namespace bramblet
