// The figures of the voice statistics from running statistics and a saved history: empty, the
// success rate's rounding, words a minute from the months, the busiest hour, today and the last
// thirty days at their edges, and a summer-time day.

#include "voice_views/VoiceSummary.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

TranscriptionRecord savedAt(const QDateTime &at, bool success = true)
{
    TranscriptionRecord r;
    r.id = QUuid::createUuid();
    r.timestamp = at.toUTC();
    r.success = success;
    return r;
}

TEST(VoiceSummary, EmptyStatisticsAndHistory)
{
    const QDateTime now(QDate(2025, 3, 14), QTime(10, 0), QTimeZone::utc());
    const VoiceSummary s = VoiceSummary::build({}, {}, 0, now, QTimeZone::utc());
    ASSERT_EQ(s.months.size(), 12);
    EXPECT_EQ(s.months.first().date, QDate(2024, 4, 1));
    EXPECT_EQ(s.months.last().date, QDate(2025, 3, 1));
    EXPECT_FALSE(s.thisMonth.has_value());
    EXPECT_EQ(s.successRate(), 0);
    EXPECT_FALSE(s.wordsPerMinute().has_value());
    EXPECT_FALSE(s.averageRecordingSeconds().has_value());
    EXPECT_FALSE(s.busiestHour().has_value());
    EXPECT_EQ(s.todayCount, 0);
    EXPECT_EQ(s.activeDaysLast30, 0);
}

TEST(VoiceSummary, RatesRoundHalvesAwayFromZeroAndWordsComeFromTheMonths)
{
    VoiceStats stats;
    stats.totalRecords = 32;
    stats.successfulRecords = 30;
    stats.totalRecordingTime = 100;
    stats.totalWordCount = 99999; // the totals do not count for words a minute
    stats.monthlyStats.insert(QStringLiteral("2025-03"), {2, 0.013, 200, 80});
    stats.monthlyStats.insert(QStringLiteral("2025-02"), {1, 0, 100, 40});
    const QDateTime now(QDate(2025, 3, 14), QTime(10, 0), QTimeZone::utc());
    VoiceSummary s = VoiceSummary::build(stats, {}, 0, now, QTimeZone::utc());
    EXPECT_EQ(s.successRate(), 94);
    EXPECT_EQ(s.wordsPerMinute(), 150);
    EXPECT_EQ(s.averageRecordingSeconds(), 3);
    ASSERT_TRUE(s.thisMonth.has_value());
    EXPECT_EQ(s.thisMonth->wordCount, 200);
    EXPECT_EQ(s.months[10].stat->records, 1);
    s.stats.totalRecords = 8;
    s.stats.successfulRecords = 1;
    EXPECT_EQ(s.successRate(), 13);
}

TEST(VoiceSummary, HoursTodayAndTheLastThirtyDays)
{
    const QTimeZone zone("Europe/Berlin");
    ASSERT_TRUE(zone.isValid());
    const QDate today(2025, 3, 30); // the day Berlin moves its clocks forward at 02:00
    const QDateTime now(today, QTime(23, 45), zone);
    const QList<TranscriptionRecord> history{
        savedAt(QDateTime(today, QTime(23, 30), zone)),
        savedAt(QDateTime(today, QTime(3, 15), zone), false),
        savedAt(QDateTime(today, QTime(1, 15), zone)),
        savedAt(QDateTime(today.addDays(-29), QTime(9, 0), zone)),
        savedAt(QDateTime(today.addDays(-30), QTime(9, 0), zone)),
        savedAt(QDateTime(today.addDays(-30), QTime(14, 0), zone)),
    };
    const VoiceSummary s = VoiceSummary::build({}, history, 1, now, zone);
    EXPECT_EQ(s.recordsPerHour[23], 1);
    EXPECT_EQ(s.recordsPerHour[3], 1);
    EXPECT_EQ(s.recordsPerHour[1], 1);
    EXPECT_EQ(s.recordsPerHour[2], 0);
    EXPECT_EQ(s.recordsPerHour[9], 2);
    EXPECT_EQ(s.todayCount, 3);
    EXPECT_EQ(s.activeDaysLast30, 2);
    EXPECT_EQ(s.savedCount, 6);
    EXPECT_EQ(s.pendingCount, 1);
    EXPECT_EQ(s.busiestHour(), 9);
    // Equal counts: the earlier hour.
    VoiceSummary tied = s;
    tied.recordsPerHour[14] = 2;
    tied.recordsPerHour[9] = 1;
    tied.recordsPerHour[3] = 2;
    EXPECT_EQ(tied.busiestHour(), 3);
}

} // namespace
