/*
 * Derives usage figures from the rollups' daily buckets and formats them as text. compute() lays
 * out a window of days ending today, sums and ranks its buckets, does the same sums for the window
 * before it, and builds a year grid and a weekday-by-hour grid whose levels come from quartiles.
 * The streaks and the year grid ignore the chosen range; the totals, rankings and weekday figures
 * follow it. The rollups are only read, and a day without a bucket counts as zero. The text and
 * axis functions keep no state and can be called on their own.
 */
#include "metrics/UsageStatistics.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

const QString kAllZeroId = QStringLiteral("00000000-0000-0000-0000-000000000000");

// For the whole history the window runs from the first day to today, both included, but never
// below 30 days. A first day 40 days ago gives 41, one 10 days ago gives 30, and one in the future
// is treated as today and gives 30.
int windowLength(UsageStatisticsRange range, const std::optional<QDate> &first, const QDate &today)
{
    switch (range) {
    case UsageStatisticsRange::sevenDays:
        return 7;
    case UsageStatisticsRange::thirtyDays:
        return 30;
    case UsageStatisticsRange::ninetyDays:
        return 90;
    case UsageStatisticsRange::all:
        break;
    }
    if (!first)
        return 30;
    const qint64 days = std::max<qint64>(0, first->daysTo(today));
    return days + 1 >= 31 ? int(days + 1) : 30;
}

// Returns the days oldest first, with the end day last. Days outside QDate's range are left out,
// so the list can be shorter than n.
QList<QDate> windowDays(int n, const QDate &end)
{
    QList<QDate> days;
    days.reserve(n);
    for (int i = n - 1; i >= 0; --i) {
        const QDate day = end.addDays(-i);
        if (day.isValid())
            days.append(day);
    }
    return days;
}

// The pointer leads into the rollups' own map, so it holds only while that map is unchanged. A day
// without a bucket gives nullptr, which callers must check.
const UsageMetricsDailyBucket *bucketOf(const UsageMetricsRollups &rollups, const QDate &day)
{
    const auto it = rollups.dailyBuckets.constFind(usageDayKey(day));
    return it == rollups.dailyBuckets.cend() ? nullptr : &*it;
}

// A bucket that holds only API calls or a peak of running agents does not make a used day.
// compute() repeats this test on its Day entries for daysUsed, so the two must change together.
bool isUsedDay(const UsageMetricsDailyBucket &bucket)
{
    return bucket.eventCount > 0 || bucket.activeSeconds > 0 || bucket.backgroundSeconds > 0;
}

UsageMetricsTotals sumBuckets(const UsageMetricsRollups &rollups, const QList<QDate> &days)
{
    UsageMetricsTotals totals;
    for (const QDate &day : days) {
        const UsageMetricsDailyBucket *b = bucketOf(rollups, day);
        if (b == nullptr)
            continue;
        totals.totalEvents += b->eventCount;
        totals.appLaunches += b->appLaunches;
        totals.projectStarts += b->projectStarts;
        totals.projectStops += b->projectStops;
        totals.projectRestarts += b->projectRestarts;
        totals.workspaceStarts += b->workspaceStarts;
        totals.focusAdds += b->focusAdds;
        totals.quickActions += b->quickActions;
        totals.linkOpensInternal += b->linkOpensInternal;
        totals.linkOpensExternal += b->linkOpensExternal;
        totals.agentSessionsStarted += b->agentSessionsStarted;
        totals.agentSessionsResumed += b->agentSessionsResumed;
        totals.activeSeconds += b->activeSeconds;
        totals.backgroundSeconds += b->backgroundSeconds;
        totals.pomodoroFocusSessions += b->pomodoroFocusSessions;
        totals.pomodoroBreaksTaken += b->pomodoroBreaksTaken;
        totals.pomodoroBreaksSkipped += b->pomodoroBreaksSkipped;
        totals.pomodoroFocusMinutes += b->pomodoroFocusMinutes;
        totals.pomodoroBreakMinutes += b->pomodoroBreakMinutes;
    }
    return totals;
}

// The member pointer selects which breakdown of the bucket is summed, so one routine serves
// agents, workspaces and projects. Keys whose sum is below 1 are dropped.
QList<UsageStatistics::RankedItem> rankBreakdowns(const UsageMetricsRollups &rollups, const QList<QDate> &days,
                                                  UsageCounts UsageMetricsDailyBucket::*breakdown)
{
    UsageCounts sums;
    for (const QDate &day : days) {
        if (const UsageMetricsDailyBucket *b = bucketOf(rollups, day)) {
            const UsageCounts &counts = b->*breakdown;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                sums[it.key()] += it.value();
        }
    }
    QList<UsageStatistics::RankedItem> items;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        if (it.value() >= 1)
            items.append({it.key(), it.value()});
    // QMap's order is the keys' code-point order; the stable sort keeps it among equal sums.
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.value > b.value; });
    return items;
}

// Gives 0 for the first day of the week and 6 for the last. Adding 7 keeps the remainder from
// going negative: a Monday (1) in a week that starts on Sunday (7) gives (1 - 7 + 7) % 7 = 1.
int weekdayRow(const QDate &date, Qt::DayOfWeek firstWeekday)
{
    return (date.dayOfWeek() - int(firstWeekday) + 7) % 7;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
qint64 roundHalfAway(double x)
{
    return qint64(std::llround(x));
}

} // namespace

// The unnamed parameter carries no value; its type alone selects the overload.
EnumNames<UsageStatisticsRange> enumNames(UsageStatisticsRange)
{
    static constexpr EnumName<UsageStatisticsRange> names[] = {{UsageStatisticsRange::sevenDays, "7D"},
                                                               {UsageStatisticsRange::thirtyDays, "30D"},
                                                               {UsageStatisticsRange::ninetyDays, "90D"},
                                                               {UsageStatisticsRange::all, "All"}};
    return names;
}

QString usageRangeLabel(UsageStatisticsRange range)
{
    switch (range) {
    case UsageStatisticsRange::sevenDays:
        return QStringLiteral("7 days");
    case UsageStatisticsRange::thirtyDays:
        return QStringLiteral("30 days");
    case UsageStatisticsRange::ninetyDays:
        return QStringLiteral("90 days");
    case UsageStatisticsRange::all:
        break;
    }
    return QStringLiteral("all time");
}

EnumNames<UsageActivityMetric> enumNames(UsageActivityMetric)
{
    static constexpr EnumName<UsageActivityMetric> names[] = {{UsageActivityMetric::activeTime, "Active time"},
                                                              {UsageActivityMetric::events, "Events"},
                                                              {UsageActivityMetric::agentSessions, "Agent sessions"}};
    return names;
}

QString usageMetricValueText(UsageActivityMetric metric, double value)
{
    if (metric == UsageActivityMetric::activeTime)
        return formatUsageDuration(roundHalfAway(value * 3600));
    return QLocale().toString(roundHalfAway(value));
}

QString usageMetricAxisLabel(UsageActivityMetric metric, double value)
{
    if (metric == UsageActivityMetric::activeTime)
        return QString::number(roundHalfAway(value)) + u'h';
    return QLocale().toString(roundHalfAway(value));
}

// Picks the quartile values of the positive entries; zeros are left out so that many unused days
// do not pull the limits down. With 1 to 8 as input the indexes are 2, 4 and 6, giving 3, 5 and 7.
// A single value fills all three places, and no positive value gives an empty list.
QList<qint64> UsageStatistics::levelThresholds(const QList<qint64> &values)
{
    QList<qint64> positive;
    for (const qint64 v : values)
        if (v > 0)
            positive.append(v);
    const qsizetype n = positive.size();
    if (n == 0)
        return {};
    std::sort(positive.begin(), positive.end());
    return {positive[std::min(n / 4, n - 1)], positive[std::min(n / 2, n - 1)], positive[std::min(3 * n / 4, n - 1)]};
}

// Level 0 means no use; above that it is one more than the number of thresholds strictly below the
// value. With 3, 5 and 7 as thresholds, 3 gives level 1, 4 gives 2 and 8 gives 4. If all positive
// values are equal they all get level 1.
int UsageStatistics::level(qint64 value, const QList<qint64> &thresholds)
{
    if (value < 1)
        return 0;
    return 1 + int(std::count_if(thresholds.begin(), thresholds.end(), [&](qint64 t) { return t < value; }));
}

UsageStatistics UsageStatistics::compute(const UsageMetricsRollups &rollups, UsageStatisticsRange range,
                                         const QDate &today, Qt::DayOfWeek firstWeekday)
{
    UsageStatistics s;
    s.range = range;
    if (!rollups.dailyBuckets.isEmpty()) {
        const QDate first = usageDayFromKey(rollups.dailyBuckets.firstKey());
        if (first.isValid())
            s.firstUsedDate = first;
    }
    const int n = windowLength(range, s.firstUsedDate, today);
    const QList<QDate> window = windowDays(n, today);
    for (const QDate &date : window) {
        Day day{date, 0, 0, 0, 0};
        if (const UsageMetricsDailyBucket *b = bucketOf(rollups, date)) {
            day.activeSeconds = b->activeSeconds;
            day.backgroundSeconds = b->backgroundSeconds;
            day.eventCount = b->eventCount;
            day.agentSessions = b->agentSessionsStarted + b->agentSessionsResumed;
        }
        s.days.append(day);
    }
    s.totals = sumBuckets(rollups, window);
    s.daysUsed = std::count_if(s.days.begin(), s.days.end(), [](const Day &d) {
        return d.eventCount > 0 || d.activeSeconds > 0 || d.backgroundSeconds > 0;
    });
    if (range != UsageStatisticsRange::all) {
        // The earlier window has the same length and ends the day before this one starts. With 7
        // days and today the 14th, the window is the 8th to the 14th and the earlier one the 1st
        // to the 7th. The whole history has nothing before it to compare.
        const QDate previousEnd = today.addDays(-n);
        if (previousEnd.isValid()) {
            const QList<QDate> previous = windowDays(n, previousEnd);
            s.previousTotals = sumBuckets(rollups, previous);
            s.previousDaysUsed = std::count_if(previous.begin(), previous.end(), [&](const QDate &d) {
                const UsageMetricsDailyBucket *b = bucketOf(rollups, d);
                return b != nullptr && isUsedDay(*b);
            });
        }
    }

    QSet<QString> used;
    QStringList usedKeys;
    for (auto it = rollups.dailyBuckets.cbegin(); it != rollups.dailyBuckets.cend(); ++it) {
        if (isUsedDay(*it)) {
            used.insert(it.key());
            usedKeys.append(it.key());
        }
    }
    if (!used.isEmpty()) {
        // A day that has no use yet does not break the streak: counting then starts from
        // yesterday. It stops at the first day that was not used.
        QDate day = used.contains(usageDayKey(today)) ? today : today.addDays(-1);
        while (day.isValid() && used.contains(usageDayKey(day))) {
            ++s.currentStreak;
            day = day.addDays(-1);
        }
    }
    qint64 run = 0;
    QDate previousDate;
    for (const QString &key : usedKeys) { // QMap order: ascending text, which is date order
        const QDate date = usageDayFromKey(key);
        if (!date.isValid())
            continue;
        // Only a date exactly one day after the previous one extends the run. Used days 1, 2, 3
        // and 5 give runs of 1, 2, 3 and 1, so the longest is 3.
        run = previousDate.isValid() && previousDate.addDays(1) == date ? run + 1 : 1;
        s.longestStreak = std::max(s.longestStreak, run);
        previousDate = date;
    }

    // The strict comparison keeps the earliest day among equals. The first day is taken even with
    // no active time, which is why a result below one second is cleared afterwards.
    for (const Day &day : s.days)
        if (!s.longestDay || day.activeSeconds > s.longestDay->activeSeconds)
            s.longestDay = day;
    if (s.longestDay && s.longestDay->activeSeconds < 1)
        s.longestDay.reset();

    s.agents = rankBreakdowns(rollups, window, &UsageMetricsDailyBucket::agentTypeEventBreakdown);
    s.workspaces = rankBreakdowns(rollups, window, &UsageMetricsDailyBucket::workspaceEventBreakdown);
    s.workspaces.removeIf([](const RankedItem &item) { return item.key == kAllZeroId; });
    s.projects = rankBreakdowns(rollups, window, &UsageMetricsDailyBucket::projectEventBreakdown);

    const int offset = weekdayRow(today, firstWeekday);
    // The extra offset makes the grid start on the first weekday, so i / 7 is the week's column
    // and i % 7 the weekday's row. Today has index 364 + offset, and as 364 is 52 weeks it lands
    // in column 52 at row offset.
    const QList<QDate> grid = windowDays(365 + offset, today);
    QList<qint64> values;
    for (const QDate &date : grid) {
        const UsageMetricsDailyBucket *b = bucketOf(rollups, date);
        values.append(b != nullptr ? b->activeSeconds : 0);
    }
    const QList<qint64> yearThresholds = levelThresholds(values);
    int previousMonth = 0;
    for (qsizetype i = 0; i < grid.size(); ++i) {
        const UsageMetricsDailyBucket *b = bucketOf(rollups, grid[i]);
        s.yearCells.append({grid[i], int(i / 7), int(i % 7), values[i], b != nullptr ? b->eventCount : 0,
                            level(values[i], yearThresholds)});
        const int month = grid[i].month();
        // A month is marked at the first column that lies wholly after its start: a month
        // beginning at index 10, row 3 of column 1, is marked at column 2, while one beginning at
        // row 0 keeps its own column. The grid's first cell gets a mark only within a month's
        // first seven days.
        if ((i == 0 && grid[i].day() <= 7) || (i > 0 && month != previousMonth))
            s.yearMonthMarks.append({int(i / 7) + (i % 7 != 0 ? 1 : 0), grid[i]});
        previousMonth = month;
    }

    // Seven rows of 24 hours in one list: row 2 at 5 o'clock is index 2 * 24 + 5 = 53. An hour
    // outside 0 to 23 is skipped, since it would land in another day's row or outside the list.
    QList<qint64> counters(168, 0);
    for (const QDate &date : window) {
        const UsageMetricsDailyBucket *b = bucketOf(rollups, date);
        if (b == nullptr)
            continue;
        const int row = weekdayRow(date, firstWeekday);
        for (auto it = b->hourlyActivity.cbegin(); it != b->hourlyActivity.cend(); ++it)
            if (it.key() >= 0 && it.key() <= 23)
                counters[row * 24 + it.key()] += it.value();
    }
    const QList<qint64> hourThresholds = levelThresholds(counters);
    for (int index = 0; index < 168; ++index)
        s.weekHourCells.append({index / 24, index % 24, counters[index], level(counters[index], hourThresholds)});

    const QLocale c = QLocale::c();
    // Turns the row back into Qt's weekday number, 1 to 7: with Sunday (7) first, row 1 gives (7 -
    // 1 + 1) % 7 + 1 = 1, Monday. The C locale keeps the names English whatever the user's
    // language.
    for (int row = 0; row < 7; ++row)
        s.weekdayNames.append(c.dayName((int(firstWeekday) - 1 + row) % 7 + 1, QLocale::LongFormat));

    // Compares averages, not sums, because a 30-day window holds some weekdays five times and
    // others four. Unused days count as zero in the average, and the earlier row wins a tie.
    double best = 0;
    int bestRow = -1;
    for (int row = 0; row < 7; ++row) {
        qint64 sum = 0;
        qint64 count = 0;
        for (const Day &day : s.days) {
            if (weekdayRow(day.date, firstWeekday) == row) {
                sum += day.activeSeconds;
                ++count;
            }
        }
        const double average = count == 0 ? 0.0 : double(sum) / double(count);
        if (bestRow < 0 || average > best) {
            best = average;
            bestRow = row;
        }
    }
    if (best > 0)
        s.busiestWeekday = s.weekdayNames[bestRow];
    return s;
}

// Among equal hours the first in row order wins; without a positive count there is no busiest
// hour.
std::optional<UsageStatistics::WeekHourCell> UsageStatistics::busiestHour() const
{
    std::optional<WeekHourCell> best;
    for (const WeekHourCell &cell : weekHourCells)
        if (!best || cell.eventCount > best->eventCount)
            best = cell;
    if (!best || best->eventCount <= 0)
        return std::nullopt;
    return best;
}

// Seconds and minutes are cut, not rounded, so 119 s shows as "1m". From one hour on it shows one
// decimal, 5400 s being "1.5h", and from 100 hours on a rounded whole number with the locale's
// grouping.
QString formatUsageDuration(qint64 seconds)
{
    if (seconds == 0)
        return QStringLiteral("0m");
    if (seconds < 60)
        return QString::number(seconds) + u's';
    if (seconds < 3600)
        return QString::number(seconds / 60) + u'm';
    const double hours = double(seconds) / 3600.0;
    if (hours < 100)
        return QString::asprintf("%.1fh", hours);
    return QLocale().toString(roundHalfAway(hours)) + u'h';
}

QString formatUsageCount(qint64 count)
{
    return QLocale().toString(count);
}

QString formatUsageRoundedCount(double figure)
{
    return formatUsageCount(roundHalfAway(figure));
}

QString formatUsageDollars(double amount)
{
    return QString::asprintf("$%.2f", amount);
}

// A previous figure below 1 gives no text, which also avoids dividing by zero. Going from 8 to 12
// gives "+50%" and from 8 to 6 "-25%"; the minus sign comes from the number, and no change reads
// "0%".
std::optional<QString> usageTrendText(qint64 current, std::optional<qint64> previous)
{
    if (!previous || *previous < 1)
        return std::nullopt;
    const qint64 n = roundHalfAway(double(current - *previous) / double(*previous) * 100.0);
    return n >= 1 ? QStringLiteral("+%1%").arg(n) : QStringLiteral("%1%").arg(n);
}

// Chooses the smallest step of 1, 2, 5 or 10 times a power of ten that reaches the top in at most
// four steps. For 7 the base is 1 and 7 / 2 = 3.5 fits, so the ticks are 0, 2, 4, 6 and 8. The
// larger of maximum and lowestTop must be above zero, since its logarithm is taken.
UsageAxisTicks usageAxisTicks(bool wholeSteps, double maximum, double lowestTop)
{
    const double top = std::max(maximum, lowestTop);
    const double base = std::pow(10.0, std::floor(std::log10(top / 4.0)));
    double step = 10 * base;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (top / (factor * base) <= 4) {
            step = factor * base;
            break;
        }
    }
    // Counts have no fractions: a top of 1 would get steps of 0.5, which become 1 here. This must
    // come before k is worked out, so that the last tick still reaches the top.
    if (wholeSteps)
        step = std::max(1.0, std::ceil(step));
    const qint64 k = qint64(std::ceil(top / step));
    UsageAxisTicks ticks;
    // Each tick is multiplied out instead of added up, so rounding errors do not build up along
    // the axis.
    for (qint64 i = 0; i <= k; ++i)
        ticks.ticks.append(double(i) * step);
    ticks.top = double(k) * step;
    return ticks;
}

} // namespace bramblet
