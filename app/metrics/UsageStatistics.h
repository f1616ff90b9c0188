#pragma once

// What the statistics page shows, derived in one pass from the rollups' day buckets, a range and
// the current moment: the days of the window and their totals, the same for the period before,
// streaks, the longest day, rankings of agents, workspaces and services, a year grid of daily
// active time, a weekday-by-hour grid of events and the busiest weekday. A pure function of its
// inputs; also the texts and axis rule the charts share.

#include "metrics/UsageMetricsRollups.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

enum class UsageStatisticsRange { sevenDays, thirtyDays, ninetyDays, all };
EnumNames<UsageStatisticsRange> enumNames(UsageStatisticsRange);
// "7 days", "30 days", "90 days", "all time".
QString usageRangeLabel(UsageStatisticsRange range);

enum class UsageActivityMetric { activeTime, events, agentSessions };
EnumNames<UsageActivityMetric> enumNames(UsageActivityMetric);
// The value text of a metric (hours for active time) and the text of an axis value.
QString usageMetricValueText(UsageActivityMetric metric, double value);
QString usageMetricAxisLabel(UsageActivityMetric metric, double value);

struct UsageStatistics {
    struct Day {
        QDate date;
        qint64 activeSeconds = 0;
        qint64 backgroundSeconds = 0;
        qint64 eventCount = 0;
        qint64 agentSessions = 0;
        bool operator==(const Day &) const = default;
    };
    struct RankedItem {
        QString key;
        qint64 value = 0;
        bool operator==(const RankedItem &) const = default;
    };
    struct YearCell {
        QDate date;
        int week = 0;
        int weekday = 0;
        qint64 activeSeconds = 0;
        qint64 eventCount = 0;
        int level = 0;
        bool operator==(const YearCell &) const = default;
    };
    struct MonthMark {
        int week = 0;
        QDate date;
        bool operator==(const MonthMark &) const = default;
    };
    struct WeekHourCell {
        int weekday = 0;
        int hour = 0;
        qint64 eventCount = 0;
        int level = 0;
        bool operator==(const WeekHourCell &) const = default;
    };

    UsageStatisticsRange range = UsageStatisticsRange::sevenDays;
    QList<Day> days;
    UsageMetricsTotals totals;
    std::optional<UsageMetricsTotals> previousTotals;
    std::optional<qint64> previousDaysUsed;
    qint64 daysUsed = 0;
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    std::optional<Day> longestDay;
    std::optional<QDate> firstUsedDate;
    QList<RankedItem> agents;
    QList<RankedItem> workspaces;
    QList<RankedItem> projects;
    QList<YearCell> yearCells;
    QList<MonthMark> yearMonthMarks;
    QList<WeekHourCell> weekHourCells;
    QStringList weekdayNames;
    std::optional<QString> busiestWeekday;

    // `today` is the local date the statistics are measured against; `firstWeekday` the first
    // day of the user's week (Qt::Monday, Qt::Sunday, ...).
    static UsageStatistics compute(const UsageMetricsRollups &rollups, UsageStatisticsRange range, const QDate &today,
                                   Qt::DayOfWeek firstWeekday);
    std::optional<WeekHourCell> busiestHour() const;

    // The quartile thresholds of the values above 0, and the level (0-4) of a value against them.
    static QList<qint64> levelThresholds(const QList<qint64> &values);
    static int level(qint64 value, const QList<qint64> &thresholds);
};

// "0m", "45s", "2m", "1.5h", "1,250h".
QString formatUsageDuration(qint64 seconds);
// "1,250": a count with the user's digit grouping.
QString formatUsageCount(qint64 count);
// A figure shown as a count, rounded half away from zero first.
QString formatUsageRoundedCount(double figure);
// "$0.01", "$12.50": an amount in dollars with two decimals, the same in every locale.
QString formatUsageDollars(double amount);
// "+50%", "0%", "-67%"; none without a previous count of 1 or more.
std::optional<QString> usageTrendText(qint64 current, std::optional<qint64> previous);

struct UsageAxisTicks {
    QList<double> ticks;
    double top = 0;
};
UsageAxisTicks usageAxisTicks(bool wholeSteps, double maximum, double lowestTop);

} // namespace bramblet
