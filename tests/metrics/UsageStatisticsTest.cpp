// Usage statistics as tables: windows and previous periods, streaks, rankings, the grids'
// levels, and the duration, trend and axis texts.

#include "metrics/UsageStatistics.h"

#include "support/TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Every window, streak and weekday below counts back from this fixed date. Friday gives row 4 in
// the grids, and three days earlier is a Tuesday, so moving the date changes several expected
// values.
const QDate kToday(2026, 12, 18); // a Friday

class UsageStatisticsTest : public testing::Test {
protected:
    // Hands back a reference, so a test writes counters straight into the rollups; day(0) is today
    // and day(1) yesterday.
    UsageMetricsDailyBucket &day(int daysAgo) { return rollups.bucket(usageDayKey(kToday.addDays(-daysAgo))); }
    // The default window is the seven days ending with kToday, 12 to 18 December, and the period
    // before it is 5 to 11 December.
    UsageStatistics compute(UsageStatisticsRange range = UsageStatisticsRange::sevenDays) const
    {
        // The first weekday is passed in, so rows and weekday names don't hang on the machine's
        // locale.
        return UsageStatistics::compute(rollups, range, kToday, Qt::Monday);
    }
    UsageMetricsRollups rollups = UsageMetricsRollups::make(QDateTime::currentDateTimeUtc());
};

TEST_F(UsageStatisticsTest, EmptyRollups)
{
    const UsageStatistics s = compute();
    EXPECT_EQ(s.days.size(), 7);
    EXPECT_EQ(s.days.last().date, kToday);
    EXPECT_EQ(s.daysUsed, 0);
    // Comparing with a value also proves that the optional is filled: a seven-day window has a
    // previous period even when nothing was used in it.
    EXPECT_EQ(s.previousTotals, UsageMetricsTotals{});
    EXPECT_EQ(s.previousDaysUsed, 0);
    EXPECT_EQ(s.currentStreak, 0);
    EXPECT_EQ(s.longestStreak, 0);
    EXPECT_FALSE(s.longestDay || s.firstUsedDate || s.busiestWeekday || s.busiestHour());
    EXPECT_TRUE(s.agents.isEmpty() && s.workspaces.isEmpty() && s.projects.isEmpty());
    // 7 weekdays times 24 hours, with a cell for the hours without events too.
    EXPECT_EQ(s.weekHourCells.size(), 168);
    // 369 cells are 52 whole weeks plus Monday to Friday of the current one.
    EXPECT_EQ(s.yearCells.size(), 365 + 4); // Friday is row 4 of a Monday week
    EXPECT_TRUE(std::all_of(s.yearCells.begin(), s.yearCells.end(), [](const auto &c) { return c.level == 0; }));
    EXPECT_EQ(s.weekdayNames.first(), QStringLiteral("Monday"));
}

// The range reaches from the first used day to today, both included, but never below 30 days: use
// 10 days ago would give 11 days and is widened to 30, use 100 days ago gives 101.
TEST_F(UsageStatisticsTest, WindowsOfAllTime)
{
    day(10).eventCount = 1;
    EXPECT_EQ(compute(UsageStatisticsRange::all).days.size(), 30);
    day(100).eventCount = 1;
    const UsageStatistics s = compute(UsageStatisticsRange::all);
    EXPECT_EQ(s.days.size(), 101);
    // All time has no earlier period to compare with, so the totals are unset here rather than
    // zero.
    EXPECT_FALSE(s.previousTotals || s.previousDaysUsed);
    EXPECT_EQ(s.firstUsedDate, kToday.addDays(-100));
}

struct StreakCase {
    const char *name;
    QList<int> usedDaysAgo;
    qint64 current;
};

class UsageStreakTest : public testing::TestWithParam<StreakCase> {};

// A streak may end yesterday, so a day that is still unused today doesn't break it: {1, 2} counts
// 2. With {0, 2} the gap at yesterday stops the count at 1.
TEST_P(UsageStreakTest, CurrentStreak)
{
    UsageMetricsRollups rollups = UsageMetricsRollups::make(QDateTime::currentDateTimeUtc());
    // Active time alone is enough to make a day used; other tests do the same with eventCount
    // alone.
    for (const int ago : GetParam().usedDaysAgo)
        rollups.bucket(usageDayKey(kToday.addDays(-ago))).activeSeconds = 60;
    EXPECT_EQ(UsageStatistics::compute(rollups, UsageStatisticsRange::sevenDays, kToday, Qt::Monday).currentStreak,
              GetParam().current);
}

INSTANTIATE_TEST_SUITE_P(Days, UsageStreakTest,
                         testing::Values(StreakCase{"untilYesterday", {1, 2}, 2},
                                         StreakCase{"includingToday", {0, 1, 2}, 3},
                                         StreakCase{"brokenYesterday", {0, 2}, 1}, StreakCase{"none", {}, 0}),
                         test::caseName);

TEST_F(UsageStatisticsTest, LongestStreakRankingsAndUsedDays)
{
    // These days lie outside the seven-day window, yet 1 to 3 November give the longest streak of
    // 3: streaks look at all the rollups, while daysUsed and the totals below stay within the
    // window.
    for (const int d : {1, 2, 3, 5})
        rollups.bucket(usageDayKey(QDate(2026, 11, d))).eventCount = 1;
    day(0).pomodoroFocusSessions = 3; // counters, but not a used day
    day(0).apiOtherCalls = 2;
    // The highest count comes first, and the tie at 5 is settled by name, a before b.
    day(1).agentTypeEventBreakdown = {{QStringLiteral("b"), 5}, {QStringLiteral("a"), 5}, {QStringLiteral("c"), 9}};
    day(1).workspaceEventBreakdown = {{QStringLiteral("00000000-0000-0000-0000-000000000000"), 50},
                                      {QStringLiteral("W"), 1}};
    day(1).eventCount = 60;
    const UsageStatistics s = compute();
    EXPECT_EQ(s.longestStreak, 3);
    EXPECT_EQ(s.daysUsed, 1);
    EXPECT_EQ(s.agents, (QList<UsageStatistics::RankedItem>{{"c", 9}, {"a", 5}, {"b", 5}}));
    EXPECT_EQ(s.workspaces, (QList<UsageStatistics::RankedItem>{{"W", 1}}));
    // The total comes from eventCount, not from the breakdowns, and the four November events are
    // left out of it.
    EXPECT_EQ(s.totals.totalEvents, 60);
}

TEST_F(UsageStatisticsTest, GridLevelsFollowTheirQuartiles)
{
    // Zeros are dropped first, so idle cells don't pull the quartiles down; the cuts are then
    // taken from 10, 20, 30 and 40.
    const QList<qint64> thresholds = UsageStatistics::levelThresholds({0, 10, 20, 0, 30, 40});
    EXPECT_EQ(thresholds, (QList<qint64>{20, 30, 40}));
    QList<int> levels;
    // Zero is level 0, and a value equal to a threshold stays in the lower level: 20 is level 1,
    // 30 is level 2 and 40 is level 3.
    for (const qint64 v : {0, 10, 20, 30, 40})
        levels.append(UsageStatistics::level(v, thresholds));
    EXPECT_EQ(levels, (QList<int>{0, 1, 1, 2, 3}));
    // A lone value equals its own threshold, so it gets the lowest level that still shows
    // activity.
    EXPECT_EQ(UsageStatistics::level(7, UsageStatistics::levelThresholds({7})), 1);

    // Hours outside 0 to 23 are skipped, so only the 2 events at nine o'clock reach the grid, not
    // all 12.
    day(0).hourlyActivity = {{24, 5}, {-1, 5}, {9, 2}};
    const UsageStatistics s = compute();
    qint64 total = 0;
    for (const auto &cell : s.weekHourCells)
        total += cell.eventCount;
    EXPECT_EQ(total, 2);
    ASSERT_TRUE(s.busiestHour());
    // A row counted from Monday as 0, not Qt's day number, where Friday is 5.
    EXPECT_EQ(s.busiestHour()->weekday, 4);
    EXPECT_EQ(s.busiestHour()->hour, 9);
}

TEST_F(UsageStatisticsTest, BusiestWeekdayAndLongestDay)
{
    day(0).activeSeconds = 100;  // Friday
    day(3).activeSeconds = 300;  // Tuesday
    // Ten days ago is 8 December, in the previous period: its 900 seconds must not win the longest
    // day, but they do make up previousTotals.
    day(10).activeSeconds = 900; // outside the window
    const UsageStatistics s = compute();
    EXPECT_EQ(s.busiestWeekday, QStringLiteral("Tuesday"));
    ASSERT_TRUE(s.longestDay);
    EXPECT_EQ(s.longestDay->date, kToday.addDays(-3));
    EXPECT_EQ(s.previousTotals->activeSeconds, 900);
    EXPECT_EQ(s.previousDaysUsed, 1);
}

// The text is worked out while the parameters are built, before the test body runs; the body only
// compares.
struct TextCase {
    const char *name;
    QString text;
    QString expected;
};

class UsageTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(UsageTextTest, Reads)
{
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

// Minutes are cut, not rounded: 3599 seconds are 59m. Hours have one decimal below 360000 seconds,
// and the choice is made on the seconds, so 359999 rounds up to 100.0h while 360000 reads 100h.
// Trends are the change over the previous value, rounded: (1 - 3) / 3 gives -67%. The axis label
// rounds 2.5 hours to 3h.
INSTANTIATE_TEST_SUITE_P(
    Texts, UsageTextTest,
    testing::Values(TextCase{"zero", formatUsageDuration(0), QStringLiteral("0m")},
                    TextCase{"seconds", formatUsageDuration(45), QStringLiteral("45s")},
                    TextCase{"minutes", formatUsageDuration(3599), QStringLiteral("59m")},
                    TextCase{"oneHour", formatUsageDuration(3600), QStringLiteral("1.0h")},
                    TextCase{"justBelow100Hours", formatUsageDuration(359999), QStringLiteral("100.0h")},
                    TextCase{"hundredHours", formatUsageDuration(360000), QStringLiteral("100h")},
                    TextCase{"rise", *usageTrendText(150, 100), QStringLiteral("+50%")},
                    TextCase{"flat", *usageTrendText(100, 100), QStringLiteral("0%")},
                    TextCase{"fall", *usageTrendText(1, 3), QStringLiteral("-67%")},
                    TextCase{"axisHours", usageMetricAxisLabel(UsageActivityMetric::activeTime, 2.5),
                             QStringLiteral("3h")}),
    test::caseName);

TEST(UsageAxisTest, TicksAndTrendWithoutAPast)
{
    // A percentage needs a past value other than zero to divide by, so both a zero and a missing
    // one give no text.
    EXPECT_FALSE(usageTrendText(5, 0));
    EXPECT_FALSE(usageTrendText(5, std::nullopt));
    // A peak of zero still gets a full axis up to 4. A peak of 13 gets steps of 5 and ends at 15,
    // the first step above it, and 2.5 ends at 4.
    EXPECT_EQ(usageAxisTicks(true, 0, 4).ticks, (QList<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(usageAxisTicks(true, 13, 4).ticks, (QList<double>{0, 5, 10, 15}));
    EXPECT_EQ(usageAxisTicks(true, 2.5, 4).top, 4);
}

} // namespace
} // namespace bramblet
