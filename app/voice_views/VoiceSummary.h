#pragma once

// The figures the voice statistics show, worked out for one drawing from the running statistics
// and the saved history: the twelve months ending with this one, the records per hour of the
// day, today's count and the days used in the last thirty (from the saved records, so deleted
// ones no longer count), and the projects. Nothing is kept between drawings; the current time and
// zone are given, so "today" and the months roll over at the next drawing.

#include "model/TranscriptionRecord.h"
#include "model/VoiceStats.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace bramblet {

struct VoiceSummary {
    struct Month {
        QDate date; // the first day of the month
        std::optional<VoiceStats::MonthlyVoiceStat> stat;
    };

    VoiceStats stats;
    qsizetype savedCount = 0;
    qsizetype pendingCount = 0;
    QList<Month> months; // oldest first
    std::optional<VoiceStats::MonthlyVoiceStat> thisMonth;
    QList<qint64> recordsPerHour = QList<qint64>(24, 0);
    qint64 todayCount = 0;
    qint64 activeDaysLast30 = 0;
    QList<std::pair<QString, qint64>> projects; // project key, successful records
    QMap<QString, QString> projectNames;

    static VoiceSummary build(const VoiceStats &stats, const QList<TranscriptionRecord> &history,
                              qsizetype pendingCount, const QDateTime &now,
                              const QTimeZone &zone = QTimeZone::systemTimeZone());

    // Whole percents, halves away from zero; 0 without records.
    qint64 successRate() const;
    // From the months' sums, not the totals; none without recorded time.
    std::optional<qint64> wordsPerMinute() const;
    std::optional<qint64> averageRecordingSeconds() const;
    // The earliest of the hours with the most records; none when no hour has any.
    std::optional<int> busiestHour() const;
};

} // namespace bramblet
