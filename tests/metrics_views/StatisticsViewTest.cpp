// The statistics page and its pieces over fixed rollups on a fixed clock: the session and ranked
// row rules, the grids' geometry and hover, the activity chart's ticks, marks, bars and read-out,
// what the page writes into its tiles and facts, the switch between the narrow and wide layouts,
// drawn pixels, and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "metrics/UsageMetricEvent.h"
#include "metrics_views/StatisticsView.h"
#include "metrics_views/UsageActivitySection.h"
#include "metrics_views/UsageGrids.h"
#include "model/BuiltInTheme.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/UsageRankedList.h"
#include "ui/UsageSmallViews.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// English digit grouping and month names, whatever the machine's locale; restored afterwards.
struct StatsEnglishLocale {
    // Filled from the current default before the constructor body replaces it, which is why it is
    // a member: by the time the body runs, the old locale is already saved. Tests declare this
    // object first so that themes, pages and widgets are built, and destroyed, under the English
    // default.
    QLocale previous;
    StatsEnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~StatsEnglishLocale() { QLocale::setDefault(previous); }
};

// A Wednesday. Expected weekday names, range bounds, axis labels and the "First used" date below
// are all worked out from this day, so moving it means recalculating those texts.
const QDate kStatsToday(2026, 3, 18);

// Constant, so a session that began 3725 seconds earlier reads "1h 2m" however long a test takes
// to run.
QDateTime statsNow()
{
    return QDateTime(kStatsToday, QTime(15, 0));
}

// The pointer moving over a widget, delivered as the window system would.
void statsMoveMouse(QWidget *widget, QPoint at)
{
    // No button is held, so this is a hover and not a drag. sendEvent delivers before it returns,
    // which lets callers check the hover state on the very next line.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Returns the day's bucket by reference, and tests fill it by assigning straight through the
// result. The argument counts back from the fixed today: 0 is Mar 18, 6 is Mar 12, the first day
// of the seven-day range.
UsageMetricsDailyBucket &statsDay(UsageMetricsRollups &rollups, int daysAgo)
{
    return rollups.bucket(usageDayKey(kStatsToday.addDays(-daysAgo)));
}

// Names for the ranking rows. A workspace key resolves when it starts with "W", so "W1" becomes
// "Workspace W1", while "GONE" gets no name and ends up in the "Removed workspaces" row. Project
// keys always resolve.
StatisticsView::Lookups statsLookups()
{
    StatisticsView::Lookups lookups;
    lookups.now = [] { return statsNow(); };
    lookups.workspaceName = [](const QString &key) -> std::optional<QString> {
        if (key.startsWith(QStringLiteral("W")))
            return QStringLiteral("Workspace ") + key;
        return std::nullopt;
    };
    lookups.projectName = [](const QString &key) -> std::optional<QString> { return QStringLiteral("Svc ") + key; };
    return lookups;
}

// A missing row gives a marker text instead of an empty string, so a renamed label shows up in the
// failure message and can't pass for an empty value.
QString factValue(const StatisticsView &view, const QString &label)
{
    for (UsageFactRow *row : view.findChildren<UsageFactRow *>()) {
        if (row->label() == label)
            return row->value();
    }
    return QStringLiteral("<no row>");
}

// Titles are matched exactly. Callers use the result directly, so the title they pass has to be
// one the page shows.
UsageSummaryCell *tile(const StatisticsView &view, const QString &title)
{
    for (UsageSummaryCell *cell : view.findChildren<UsageSummaryCell *>()) {
        if (cell->title() == title)
            return cell;
    }
    return nullptr;
}

// The index follows the order in which findChildren meets the lists: agents, workspaces, then
// services, the same order as the empty texts checked in NoUsageAtAll. An index past the end gives
// null.
UsageRankedList *rankedList(const StatisticsView &view, int index)
{
    QList<UsageRankedList *> lists = view.findChildren<UsageRankedList *>();
    return index < lists.size() ? lists[index] : nullptr;
}

// A page laid out at a content width (the scroll area's viewport).
std::unique_ptr<StatisticsView> statsPage(Theme &theme, UsageMetricsRollups rollups, int width,
                                          UsageStatisticsRange range = UsageStatisticsRange::sevenDays)
{
    // The session start is 1 h 2 min 5 s before the fixed clock. The rollups are moved into the
    // page, but callers that pass a named object keep their own copy and can change it and hand it
    // back later through setMetrics.
    auto view =
        std::make_unique<StatisticsView>(theme, std::move(rollups), statsNow().addSecs(-3725), range, statsLookups());
    view->resize(width, 900);
    view->show();
    // The first resize is only a measurement: it shows how much width the frame and any scroll bar
    // take from the viewport. The second adds that difference. If a 900 wide page had an 886 wide
    // viewport, it would grow to 914.
    const int viewport = view->scrollArea()->viewport()->width();
    view->resize(width + (width - viewport), 900);
    // The layout may need the event loop to settle, so the width is awaited and not read at once.
    EXPECT_TRUE(waitUntil([&] { return view->scrollArea()->viewport()->width() == width; }));
    return view;
}

// Forty days of varied but repeatable usage, computed from the day number alone so that snapshots
// come out the same on each run. Forty is more than thirty, so a thirty-day page also has some
// data in its previous period.
UsageMetricsRollups richRollups()
{
    UsageMetricsRollups r;
    for (int d = 0; d < 40; ++d) {
        // Leaves days 2, 5, 8 and so on without a bucket: 13 of the 40 are gaps, and no run of
        // used days is longer than two.
        if (d % 3 == 2)
            continue;
        UsageMetricsDailyBucket &b = statsDay(r, d);
        b.eventCount = 5 + d % 7;
        b.activeSeconds = 1800 + 300 * (d % 5);
        b.backgroundSeconds = 600;
        b.projectStarts = 2;
        b.agentSessionsStarted = d % 4;
        // The hour runs from 9 to 16, inside the day's 24 slots.
        b.hourlyActivity[9 + d % 8] = 3 + d % 4;
        b.agentTypeEventBreakdown[QStringLiteral("Claude Code")] = 2;
        // On even days this stores an explicit zero, so the breakdown also holds a key that has no
        // events.
        b.agentTypeEventBreakdown[QStringLiteral("Codex")] = d % 2;
        b.workspaceEventBreakdown[QStringLiteral("W1")] = 4;
        // A key the workspace lookup can't name, which puts a removed row into the ranking.
        b.workspaceEventBreakdown[QStringLiteral("GONE")] = 1;
        b.projectEventBreakdown[QStringLiteral("web")] = 3;
        // Odd days get one session of 25 focus and 5 break minutes, so sessions and minutes agree
        // and the pomodoro figures appear instead of the empty text.
        b.pomodoroFocusSessions = d % 2;
        b.pomodoroFocusMinutes = 25 * (d % 2);
        b.pomodoroBreakMinutes = 5 * (d % 2);
    }
    return r;
}

} // namespace

TEST(UsageSmallViews, SessionDurationText)
{
    // Values on both sides of each change of unit. Two units at most are shown and the rest is cut
    // off, not rounded: 86399 s is 23h 59m with 59 s dropped, and 200000 s is 2 days plus 27200 s,
    // which gives 2d 7h. Negative input is held at zero.
    const QList<std::pair<qint64, QString>> cases{
        {0, "0s"},          {59, "59s"},      {60, "1m 0s"},     {3599, "59m 59s"}, {3600, "1h 0m"},
        {86399, "23h 59m"}, {86400, "1d 0h"}, {200000, "2d 7h"}, {-5, "0s"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(sessionDurationText(seconds), text) << seconds;
}

TEST(UsageSmallViews, TrendBarsFillTheirFrame)
{
    // No values and nothing but zeros give the same result, no bars, so the scale never has to
    // divide by a zero maximum.
    EXPECT_TRUE(UsageTrend::bars({}, QSizeF(110, 24)).isEmpty());
    EXPECT_TRUE(UsageTrend::bars({0, 0, 0}, QSizeF(110, 24)).isEmpty());

    const QList<QRectF> one = UsageTrend::bars({7}, QSizeF(110, 24));
    ASSERT_EQ(one.size(), 1);
    // One value takes the whole 110 pixel slot less a 1 pixel gap. It is also the maximum, so it
    // gets the full height of 24.
    EXPECT_EQ(one[0], QRectF(0, 0, 109, 24));

    // Zeros produce no rectangle, so 30 values give 2 bars, yet a bar keeps the position of its
    // slot: the second starts at 29 × 110 / 30. By scale its height would be 0.000024 pixels,
    // which is raised to 1.
    QList<double> thirty(30, 0.0);
    thirty[0] = 1000;
    thirty[29] = 0.001; // tiny, still one pixel high
    const QList<QRectF> bars = UsageTrend::bars(thirty, QSizeF(110, 24));
    ASSERT_EQ(bars.size(), 2);
    EXPECT_NEAR(bars[0].width(), 110.0 / 30 - 1, 1e-9);
    EXPECT_DOUBLE_EQ(bars[1].height(), 1);
    EXPECT_NEAR(bars[1].x(), 29 * 110.0 / 30, 1e-9);

    // Slots under 3 pixels keep their whole width.
    const QList<QRectF> narrow = UsageTrend::bars({1, 2}, QSizeF(4, 10));
    EXPECT_DOUBLE_EQ(narrow[0].width(), 2);
}

TEST(UsageSmallViews, SummaryCellTooltipAndSessionTile)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    UsageSummaryCell cell(theme, QStringLiteral("Days used"));
    cell.setContent(QStringLiteral("3"), QStringLiteral("of 7 days"));
    // With no help text given, the tooltip falls back to the detail line; below, a help text takes
    // its place.
    EXPECT_EQ(cell.toolTip(), QStringLiteral("of 7 days"));
    // isHidden and not isVisible, because the cell itself is never shown and isVisible would be
    // false in both cases. The trend stays hidden until values are passed.
    EXPECT_TRUE(cell.trend()->isHidden());
    cell.setContent(QStringLiteral("1h"), QStringLiteral("x"), QList<double>{1, 2}, QStringLiteral("Help"));
    EXPECT_EQ(cell.toolTip(), QStringLiteral("Help"));
    EXPECT_FALSE(cell.trend()->isHidden());

    // Captured by reference in the clock lambda below, so changing this variable moves the time
    // the session cell sees.
    QDateTime now = statsNow();
    UsageSessionCell session(theme, now.addSecs(-3725), [&] { return now; });
    EXPECT_EQ(session.value(), QStringLiteral("1h 2m"));
    EXPECT_TRUE(session.detail().startsWith(QStringLiteral("Started Mar 18, 2026, ")))
        << session.detail().toStdString();
    now = now.addSecs(60);
    // Nothing calls the cell after the clock has moved, so the new text has to come from its own
    // periodic refresh. 3725 + 60 = 3785 s, which is 1h 3m.
    EXPECT_TRUE(waitUntil([&] { return session.value() == QStringLiteral("1h 3m"); }));
    // A start in the future (the clock was set back) reads 0s.
    session.setStartedAt(now.addSecs(500));
    // Read without waiting: setting a new start updates the text immediately.
    EXPECT_EQ(session.value(), QStringLiteral("0s"));
}

TEST(UsageRankedList, RowsAreNamedRankedAndFolded)
{
    using Item = UsageStatistics::RankedItem;
    // Keys starting with "x" stand for subjects that no longer exist; the rest are named by their
    // upper-case form, so labels show which key they came from.
    const auto named = [](const QString &key) -> std::optional<QString> {
        if (key.startsWith(u'x'))
            return std::nullopt;
        return key.toUpper();
    };
    struct Case {
        const char *what;
        QList<Item> items;
        QStringList labels;
        QList<qint64> values;
    };
    QList<Item> twelve;
    // Added in ascending order, so the descending result proves that makeRows sorts. The keys are
    // zero-padded: k01 to k12.
    for (int i = 1; i <= 12; ++i)
        twelve.append({QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), i});
    // Of twelve items the top eight keep their rows and 4 + 3 + 2 + 1 = 10 goes to Other. Unnamed
    // subjects are summed separately, 4 + 5 = 9, and take none of the eight places even though x2
    // ties with K05. In the tie case b stays ahead of a, as it came first in the input.
    const QList<Case> cases{
        {"twelve named: eight, then Other",
         twelve,
         {"K12", "K11", "K10", "K09", "K08", "K07", "K06", "K05", "Other"},
         {12, 11, 10, 9, 8, 7, 6, 5, 10}},
        {"gone subjects land in the removed row, after Other",
         twelve + QList<Item>{{"x1", 4}, {"x2", 5}},
         {"K12", "K11", "K10", "K09", "K08", "K07", "K06", "K05", "Other", "Removed things"},
         {12, 11, 10, 9, 8, 7, 6, 5, 10, 9}},
        {"equal values keep their order", {{"b", 3}, {"a", 3}, {"c", 4}}, {"C", "B", "A"}, {4, 3, 3}},
        {"zeros past the eighth give no Other",
         {{"a", 9}, {"b", 8}, {"c", 7}, {"d", 6}, {"e", 5}, {"f", 4}, {"g", 3}, {"h", 2}, {"i", 0}, {"j", 0}},
         {"A", "B", "C", "D", "E", "F", "G", "H"},
         {9, 8, 7, 6, 5, 4, 3, 2}},
        {"only gone subjects", {{"x1", 2}, {"x2", 3}}, {"Removed things"}, {5}},
        {"nothing", {}, {}, {}},
    };
    for (const Case &c : cases) {
        const QList<UsageRankedList::Row> rows =
            UsageRankedList::makeRows(c.items, QStringLiteral("Removed things"), named);
        QStringList labels;
        QList<qint64> values;
        for (const UsageRankedList::Row &row : rows) {
            labels.append(row.label);
            values.append(row.value);
            // The flag has to be set on exactly the two folded rows. Bar scaling depends on it,
            // because it leaves summary rows out when it looks for the largest value.
            EXPECT_EQ(row.isSummary, row.key == u"other" || row.key == u"removed") << c.what;
        }
        EXPECT_EQ(labels, c.labels) << c.what;
        EXPECT_EQ(values, c.values) << c.what;
    }
}

TEST(UsageRankedList, HeaderTotalBarsAndEmptyText)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    // Other is deliberately the largest value here. It counts towards the total, 1500 + 0 + 9000,
    // but not towards the bar scale: Alpha, the largest ordinary row, still fills the full 200.
    // Beta's zero is raised to a 1 pixel bar.
    const QList<UsageRankedList::Row> rows{
        {"a", "Alpha", 1500, false}, {"b", "Beta", 0, false}, {"other", "Other", 9000, true}};
    UsageRankedList list(theme, QStringLiteral("Services"), QStringLiteral("events"), QStringLiteral("None."), rows,
                         [&](const QString &) { return theme.accent(); });
    EXPECT_EQ(list.totalText(), QStringLiteral("10,500 events"));
    EXPECT_DOUBLE_EQ(UsageRankedList::barWidth(rows, rows[0], 200), 200);
    EXPECT_DOUBLE_EQ(UsageRankedList::barWidth(rows, rows[1], 200), 1);
    // Only summary rows: the largest counts as 1.
    const QList<UsageRankedList::Row> summaries{{"removed", "Removed", 4, true}};
    EXPECT_DOUBLE_EQ(UsageRankedList::barWidth(summaries, summaries[0], 50), 200);

    // The colour function may be left empty when there are no rows to paint.
    UsageRankedList empty(theme, QStringLiteral("Agents"), QStringLiteral("sessions"),
                          QStringLiteral("No agent sessions in this range."), {}, {});
    EXPECT_TRUE(empty.totalText().isEmpty());
    auto *text = empty.findChild<QLabel *>(QStringLiteral("usageRankedEmpty"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No agent sessions in this range."));
    // An empty list creates no total label at all, rather than a blank one.
    EXPECT_EQ(empty.findChild<QLabel *>(QStringLiteral("usageReadout")), nullptr);
}

TEST(UsageGrids, GeometryAndHoverMapping)
{
    // 825 is 32 for the weekday labels plus 53 columns of 15, less the 2 pixel gap after the last.
    // That is the largest pitch: more width leaves it at 15, less width shrinks it. The hour grid
    // follows the same formula with 24 columns of 30, which makes 750.
    EXPECT_DOUBLE_EQ(usagegrid::yearPitch(825), 15);
    EXPECT_DOUBLE_EQ(usagegrid::yearPitch(2000), 15);
    EXPECT_LT(usagegrid::yearPitch(600), 15);
    EXPECT_DOUBLE_EQ(usagegrid::weekHourPitch(32 - 2 + 24 * 30), 30);
    EXPECT_EQ(usagegrid::yearAreaHeight, 18 + 7 * 15 - 2);

    UsageMetricsRollups rollups;
    statsDay(rollups, 0).activeSeconds = 5400;
    statsDay(rollups, 0).eventCount = 1234;
    const UsageStatistics stats =
        UsageStatistics::compute(rollups, UsageStatisticsRange::sevenDays, kStatsToday, Qt::Monday);
    const UsageStatistics::YearCell today = *std::find_if(stats.yearCells.cbegin(), stats.yearCells.cend(),
                                                          [](const auto &c) { return c.date == kStatsToday; });
    // A point 5 pixels inside today's cell: columns are weeks after the 32 pixel label strip, rows
    // are weekdays below the 18 pixel month strip.
    const QPointF inToday(32 + today.week * 15 + 5, 18 + today.weekday * 15 + 5);
    EXPECT_EQ(usagegrid::yearCellAt(stats, 825, inToday), today);
    EXPECT_EQ(usagegrid::yearCellAt(stats, 825, QPointF(20, 60)), std::nullopt);  // weekday labels
    EXPECT_EQ(usagegrid::yearCellAt(stats, 825, QPointF(300, 10)), std::nullopt); // month labels
    // Past today's column there are no cells.
    EXPECT_EQ(usagegrid::yearCellAt(stats, 825, QPointF(32 + (today.week + 1) * 15 + 2, inToday.y())), std::nullopt);
    // Too narrow for cells: nothing, and no failure.
    EXPECT_EQ(usagegrid::yearCellAt(stats, 20, QPointF(40, 40)), std::nullopt);
    // The label strip alone is wider than 10 pixels, so no cell can be hit here either.
    EXPECT_EQ(usagegrid::weekHourCellAt(stats, 10, QPointF(40, 40)), std::nullopt);

    // x is 303, and (303 - 32) / 30 rounds down to hour 9. y = 3 already lies in the first row,
    // since this grid has no label strip above its cells. The last check, at x = 31, is still in
    // the weekday labels.
    const auto nine = usagegrid::weekHourCellAt(stats, 32 - 2 + 24 * 30, QPointF(32 + 9 * 30 + 1, 3));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->weekday, 0);
    EXPECT_EQ(nine->hour, 9);
    EXPECT_EQ(usagegrid::weekHourCellAt(stats, 750, QPointF(31, 3)), std::nullopt);

    // Cut to three letters; a shorter name is left as it is.
    EXPECT_EQ(usageWeekdayAbbreviation(QStringLiteral("Tuesday")), QStringLiteral("Tue"));
    EXPECT_EQ(usageWeekdayAbbreviation(QStringLiteral("Mo")), QStringLiteral("Mo"));
}

TEST(UsageGrids, ReadoutsCellsAndLevelsAsDrawn)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::paper));
    // Level 0 is the empty colour and level 4 the full accent, with the levels between drawn as a
    // share of the accent's opacity: level 2 has half. Levels outside 0 to 4 fall back to the full
    // accent.
    EXPECT_EQ(usageLevelColor(theme, 0), theme.control());
    EXPECT_EQ(usageLevelColor(theme, 4), theme.accent());
    EXPECT_EQ(usageLevelColor(theme, 7), theme.accent());
    EXPECT_EQ(usageLevelColor(theme, -1), theme.accent());
    EXPECT_NEAR(usageLevelColor(theme, 2).alphaF(), 0.5 * theme.accent().alphaF(), 0.01);

    UsageMetricsRollups rollups;
    statsDay(rollups, 0).activeSeconds = 5400;
    statsDay(rollups, 0).eventCount = 1234;
    const UsageStatistics stats =
        UsageStatistics::compute(rollups, UsageStatisticsRange::sevenDays, kStatsToday, Qt::Monday);

    UsageYearSection year(theme, stats, false);
    year.show();
    // The hover and pixel positions below assume a pitch of 15, which holds only once the grid
    // area has its full width.
    const bool laidOut = waitUntil([&] { return year.gridArea()->width() == usagegrid::yearAreaMaxWidth; });
    ASSERT_TRUE(laidOut) << year.width() << " " << year.gridArea()->width();
    EXPECT_EQ(year.width(), usagegrid::yearSectionWidth);
    EXPECT_EQ(year.readoutText(), QStringLiteral("Active time per day"));
    const UsageStatistics::YearCell today = *std::find_if(stats.yearCells.cbegin(), stats.yearCells.cend(),
                                                          [](const auto &c) { return c.date == kStatsToday; });
    // Roughly the middle of today's cell, used both as the pointer position and as the pixel to
    // sample, so it has to stay clear of the gaps between cells.
    const QPoint centre(32 + today.week * 15 + 6, 18 + today.weekday * 15 + 6);
    statsMoveMouse(year.gridArea(), centre);
    ASSERT_TRUE(year.hovered().has_value());
    EXPECT_EQ(year.readoutText(), QStringLiteral("Wed, Mar 18, 2026: 1.5h, 1,234 events"));
    // Its only value is level 1 of its own quartiles: drawn apart from the empty day before it.
    const QImage image = render(year.gridArea());
    // The day before is one row up, except when today is in the first row: then it is the last row
    // of the column to the left, 15 pixels left and 6 × 15 down.
    const QPoint dayBefore = today.weekday > 0 ? centre - QPoint(0, 15) : centre - QPoint(15, -6 * 15);
    EXPECT_NE(image.pixelColor(centre), image.pixelColor(dayBefore));
    year.hoverAt(QPointF(5, 5));
    EXPECT_FALSE(year.hovered());
    EXPECT_EQ(year.readoutText(), QStringLiteral("Active time per day"));

    UsageMetricsRollups hours;
    statsDay(hours, 0).hourlyActivity[9] = 12;
    statsDay(hours, 0).eventCount = 12;
    const UsageStatistics hourStats =
        UsageStatistics::compute(hours, UsageStatisticsRange::sevenDays, kStatsToday, Qt::Monday);
    UsageWeekHourSection grid(theme, hourStats);
    // The 28 extra pixels are the section's own margins around the grid area, leaving it 750 wide
    // and its hour columns 30 each.
    grid.resize(32 - 2 + 24 * 30 + 28, 260);
    grid.show();
    ASSERT_TRUE(waitUntil([&] { return grid.gridArea()->width() == 32 - 2 + 24 * 30; }));
    EXPECT_EQ(grid.readoutText(), QStringLiteral("Events per hour"));
    // Found by name instead of a fixed number, so the check doesn't depend on which weekday heads
    // the grid. Rows are 24 pixels high.
    const int row = hourStats.weekdayNames.indexOf(QStringLiteral("Wednesday"));
    grid.hoverAt(QPointF(32 + 9 * 30 + 4, row * 24 + 4));
    EXPECT_EQ(grid.readoutText(), QStringLiteral("Wednesday 09:00: 12 events"));
}

TEST(UsageActivitySection, TicksMarksAndBarWidths)
{
    StatsEnglishLocale english;
    // A bar takes 72 % of its day's slot, within limits. 10000 / 7 × 0.72 is about 1029 and is
    // capped at 48; 100 / 365 × 0.72 is about 0.2 and is raised to 1.5. Zero days count as one, so
    // 50 × 0.72 = 36.
    EXPECT_DOUBLE_EQ(usageactivity::barWidth(10000, 7), 48);
    EXPECT_DOUBLE_EQ(usageactivity::barWidth(100, 365), 1.5);
    EXPECT_DOUBLE_EQ(usageactivity::barWidth(50, 0), 36);
    EXPECT_DOUBLE_EQ(usageactivity::barWidth(700, 30), 700.0 / 30 * 0.72);

    // Builds n days, oldest first and ending today, with just the date set; the axis marks need
    // nothing else.
    const auto daysOf = [](int n) {
        QList<UsageStatistics::Day> days;
        for (int i = n - 1; i >= 0; --i)
            days.append({kStatsToday.addDays(-i)});
        return days;
    };
    struct MarkCase {
        int days;
        qsizetype marks;
        QString first;
        bool centred;
    };
    // A week labels each day, centred. Longer ranges thin the labels out, starting at the first
    // day: 29 days before Mar 18 is Feb 17, and 89 days before is Dec 19. A year names months
    // instead; it begins on Mar 19, so the first label is Apr and twelve fit up to March.
    for (const MarkCase &c : QList<MarkCase>{
             {7, 7, "Mar 12", true}, {30, 6, "Feb 17", false}, {90, 7, "Dec 19", false}, {365, 12, "Apr", false}}) {
        const QList<usageactivity::AxisMark> marks = usageactivity::axisMarks(daysOf(c.days));
        ASSERT_EQ(marks.size(), c.marks) << c.days;
        EXPECT_EQ(marks.first().label, c.first) << c.days;
        EXPECT_EQ(marks.first().centred, c.centred) << c.days;
    }
    EXPECT_TRUE(usageactivity::axisMarks({}).isEmpty());

    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    UsageActivitySection empty(theme, {});
    // Without data the axis still gets a usable scale of 0 to 4.
    EXPECT_EQ(empty.ticks().ticks, (QList<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(empty.readoutText(), QStringLiteral("0m in total"));

    UsageMetricsRollups rollups;
    // Events and active time sit on different days, so each metric has one bar and its total
    // equals its maximum. The 2.5 hours fit the 0 to 4 scale, while 13 events need steps of 5 up
    // to 15.
    statsDay(rollups, 1).eventCount = 13;
    statsDay(rollups, 2).activeSeconds = 9000; // 2.5 hours
    const UsageStatistics stats =
        UsageStatistics::compute(rollups, UsageStatisticsRange::sevenDays, kStatsToday, Qt::Monday);
    UsageActivitySection section(theme, stats);
    EXPECT_EQ(section.ticks().ticks, (QList<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(section.readoutText(), QStringLiteral("2.5h in total"));
    section.setMetric(UsageActivityMetric::events);
    EXPECT_EQ(section.ticks().ticks, (QList<double>{0, 5, 10, 15}));
    EXPECT_EQ(section.readoutText(), QStringLiteral("13 in total"));
    EXPECT_EQ(section.chart()->accessibleName(), QStringLiteral("Bar chart of events per day"));
}

TEST(UsageActivitySection, HoverDimsOtherBarsAndReadsTheDay)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    UsageMetricsRollups rollups;
    // Each day has its own value, so a read-out shows which day was hit: d days ago holds d + 1
    // hours and 10 × (d + 1) events.
    for (int d = 0; d < 7; ++d) {
        statsDay(rollups, d).activeSeconds = 3600 * (d + 1);
        statsDay(rollups, d).eventCount = 10 * (d + 1);
    }
    const UsageStatistics stats =
        UsageStatistics::compute(rollups, UsageStatisticsRange::sevenDays, kStatsToday, Qt::Monday);
    UsageActivitySection section(theme, stats);
    section.resize(700, 260);
    section.show();
    ASSERT_TRUE(waitUntil([&] { return section.chart()->width() > 600; }));

    const QList<QRectF> bars = section.barRects();
    ASSERT_EQ(bars.size(), 7);
    // Bars run oldest first, so index 2 is four days ago, Sat Mar 14, with 5 hours and 50 events.
    const QPoint third = bars[2].center().toPoint();
    statsMoveMouse(section.chart(), third);
    ASSERT_EQ(section.hoveredDate(), kStatsToday.addDays(-4));
    EXPECT_EQ(section.readoutText(), QStringLiteral("Sat, Mar 14: 5.0h"));
    const QImage image = render(section.chart());
    // Sampled at the middle of each bar's own rectangle, so both pixels are inside a bar even
    // though today's, at index 6, is the shortest.
    const QColor hovered = image.pixelColor(bars[2].center().toPoint());
    const QColor other = image.pixelColor(bars[6].center().toPoint());
    EXPECT_EQ(hovered, theme.accent());
    EXPECT_NE(other, theme.accent()); // dimmed to 45 % over the pane

    // The metric changes, the hovered day stays.
    section.setMetric(UsageActivityMetric::events);
    EXPECT_EQ(section.readoutText(), QStringLiteral("Sat, Mar 14: 50"));

    // Past the last day: every bar dims and the read-out falls back to the total.
    section.hoverAt(QPointF(section.plotFrame().right() + 40, 50));
    // The hovered date is worked out from the position and may lie outside the range. No day
    // matches Mar 19, so the total is shown: 10 × (1 + 2 + ... + 7) = 280. Passing no point is
    // what clears the hover.
    EXPECT_EQ(section.hoveredDate(), kStatsToday.addDays(1));
    EXPECT_EQ(section.readoutText(), QStringLiteral("280 in total"));
    section.hoverAt(std::nullopt);
    EXPECT_FALSE(section.hoveredDate());
}

TEST(StatisticsView, NoUsageAtAll)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    auto view = statsPage(theme, {}, 900);
    // Seven days including today, hence Mar 12 and not Mar 11.
    EXPECT_EQ(view->rangeText(), QStringLiteral("Mar 12, 2026 to Mar 18, 2026"));
    EXPECT_EQ(tile(*view, "Active time")->value(), QStringLiteral("0m"));
    EXPECT_EQ(tile(*view, "Active time")->detail(), QStringLiteral("0m per day used"));
    EXPECT_EQ(tile(*view, "Days used")->value(), QStringLiteral("0"));
    EXPECT_EQ(tile(*view, "Days used")->detail(), QStringLiteral("of 7 days"));
    EXPECT_EQ(tile(*view, "Streak")->value(), QStringLiteral("0 days"));
    EXPECT_EQ(tile(*view, "Streak")->detail(), QStringLiteral("Longest 0 days"));
    EXPECT_EQ(tile(*view, "Current session")->value(), QStringLiteral("1h 2m"));
    const QString dash = QStringLiteral("\u2013");
    // Sums and counts read as zero, but facts that have to name a day show a dash, since without
    // usage there is none to name.
    const QList<std::pair<QString, QString>> facts{
        {"Average per day used", "0m"},   {"Longest day", dash}, {"Busiest weekday", dash}, {"Most events", dash},
        {"Open in the background", "0m"}, {"First used", dash},  {"Service starts", "0"},   {"App launches", "0"},
    };
    for (const auto &[label, value] : facts)
        EXPECT_EQ(factValue(*view, label), value) << label.toStdString();
    QStringList empties;
    for (QLabel *label : view->findChildren<QLabel *>(QStringLiteral("usageRankedEmpty")))
        empties.append(label->text());
    EXPECT_EQ(empties,
              (QStringList{"No agent sessions in this range.", "No workspace events in this range.",
                           "No service events in this range."}));
    bool pomodoroEmpty = false;
    for (QLabel *label : view->findChildren<QLabel *>())
        pomodoroEmpty |= label->text() == u"No pomodoros completed in this range.";
    EXPECT_TRUE(pomodoroEmpty);
}

TEST(StatisticsView, TilesFollowTheRangeAndThePreviousPeriod)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    UsageMetricsRollups rollups;
    // Sets up one day for each comparison. Today's 150 s is the only use in the last seven days. A
    // single event is enough to make a day used, so days 8 to 12 count as five for the previous
    // week and also form the longest streak, which looks beyond the selected range.
    statsDay(rollups, 0).activeSeconds = 150;
    for (int d : {8, 9, 10, 11, 12}) // five used days in the previous seven
        statsDay(rollups, d).eventCount = 1;
    statsDay(rollups, 40).activeSeconds = 100; // the 30 days before the last 30
    auto view = statsPage(theme, rollups, 900);
    EXPECT_EQ(tile(*view, "Days used")->detail(), QStringLiteral("of 7 days, previously 5"));
    EXPECT_EQ(tile(*view, "Streak")->value(), QStringLiteral("1 day"));
    EXPECT_EQ(tile(*view, "Streak")->detail(), QStringLiteral("Longest 5 days"));

    view->setRange(UsageStatisticsRange::thirtyDays);
    // The previous thirty days cover days 30 to 59, where day 40 holds 100 s: 150 against 100 is
    // +50 %, with one used day. Days 8 to 12 now belong to the current period.
    EXPECT_EQ(tile(*view, "Active time")->detail(), QStringLiteral("+50% vs previous 30 days"));
    EXPECT_EQ(tile(*view, "Days used")->detail(), QStringLiteral("of 30 days, previously 1"));

    view->setRange(UsageStatisticsRange::all);
    // All time has no earlier period to compare with, so the average is shown: 250 s over 7 used
    // days is 35.7, cut to 35s. The range runs from the first used day, 40 days back, through
    // today, which makes 41 days.
    EXPECT_EQ(tile(*view, "Active time")->detail(), QStringLiteral("35s per day used"));
    EXPECT_EQ(tile(*view, "Days used")->detail(), QStringLiteral("of 41 days"));
    EXPECT_EQ(factValue(*view, "First used"), QStringLiteral("Feb 6, 2026"));
}

TEST(StatisticsView, RankingsAndPomodoro)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    UsageMetricsRollups rollups;
    UsageMetricsDailyBucket &today = statsDay(rollups, 0);
    today.eventCount = 80;
    // Eleven agents with values 1 to 11: the top eight run from 11 down to 4, and 3 + 2 + 1 = 6
    // goes to Other, nine rows in total.
    for (int i = 1; i <= 11; ++i)
        today.agentTypeEventBreakdown[QStringLiteral("agent%1").arg(i, 2, 10, QLatin1Char('0'))] = i;
    today.workspaceEventBreakdown[QStringLiteral("W1")] = 3;
    today.workspaceEventBreakdown[QStringLiteral("GONE")] = 2;
    today.pomodoroFocusMinutes = 50; // minutes alone: still no pomodoros
    today.pomodoroBreakMinutes = 10;
    auto view = statsPage(theme, rollups, 900);
    const QList<UsageRankedList::Row> agents = rankedList(*view, 0)->rows();
    ASSERT_EQ(agents.size(), 9);
    EXPECT_EQ(agents.first().value, 11);
    EXPECT_EQ(agents[7].value, 4);
    EXPECT_EQ(agents.last(), (UsageRankedList::Row{"other", "Other", 6, true}));
    const QList<UsageRankedList::Row> workspaces = rankedList(*view, 1)->rows();
    ASSERT_EQ(workspaces.size(), 2);
    EXPECT_EQ(workspaces[0].label, QStringLiteral("Workspace W1"));
    EXPECT_EQ(workspaces[1], (UsageRankedList::Row{"removed", "Removed workspaces", 2, true}));

    bool emptyText = false;
    for (QLabel *label : view->findChildren<QLabel *>())
        emptyText |= label->text() == u"No pomodoros completed in this range.";
    EXPECT_TRUE(emptyText);

    // The page holds its own copy of the rollups, so this change has no effect on it until
    // setMetrics. With sessions counted, the figures replace the empty text: focus share is 50 /
    // (50 + 10), or 83 %.
    rollups.bucket(usageDayKey(kStatsToday)).pomodoroFocusSessions = 2;
    view->setMetrics(rollups);
    QMap<QString, QString> stats;
    for (UsageSmallStat *stat : view->findChildren<UsageSmallStat *>())
        stats.insert(stat->label(), stat->value());
    EXPECT_EQ(stats.value("Focus share"), QStringLiteral("83%"));
    EXPECT_EQ(stats.value("Focus time"), QStringLiteral("50m"));
    EXPECT_EQ(stats.value("Focus sessions"), QStringLiteral("2"));
}

TEST(StatisticsView, NarrowAndWideLayouts)
{
    StatsEnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    // Narrow here means a viewport below StatisticsView::wideWidth. The year section then
    // stretches past its fixed width, which it takes on again in the wide layout.
    auto view = statsPage(theme, richRollups(), 1139, UsageStatisticsRange::thirtyDays);
    EXPECT_FALSE(view->isWide());
    ASSERT_TRUE(waitUntil([&] { return view->yearSection()->width() > usagegrid::yearSectionWidth; }));
    // Changed away from the default before the switch; otherwise a chart rebuilt from scratch
    // would pass the check below too.
    view->activity()->setMetric(UsageActivityMetric::events);

    const int viewport = view->scrollArea()->viewport()->width();
    // The layout is chosen by the viewport's width, not the page's, so the page grows by exactly
    // what the viewport lacks.
    view->resize(view->width() + (StatisticsView::wideWidth - viewport), view->height());
    ASSERT_TRUE(waitUntil([&] { return view->isWide(); }));
    EXPECT_EQ(view->yearSection()->width(), usagegrid::yearSectionWidth);
    // The chart kept its metric across the re-arrangement.
    EXPECT_EQ(view->activity()->metric(), UsageActivityMetric::events);
    // Six pomodoro columns side by side: every stat on one row.
    QList<int> rows;
    // Positions are mapped to the page because the stats may have different parents, whose own
    // coordinates couldn't be compared.
    for (UsageSmallStat *stat : view->findChildren<UsageSmallStat *>())
        rows.append(stat->mapTo(view.get(), QPoint(0, 0)).y());
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(std::count(rows.cbegin(), rows.cend(), rows.first()), 6);
    // The three rankings side by side.
    const int top = rankedList(*view, 0)->mapTo(view.get(), QPoint(0, 0)).y();
    EXPECT_EQ(rankedList(*view, 2)->mapTo(view.get(), QPoint(0, 0)).y(), top);
}

TEST(StatisticsView, Snapshots)
{
    StatsEnglishLocale english;
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme(builtInThemeColors(which));
        for (int width : {900, 1200}) {
            // A new page for each theme and width, so no hover, scroll position or earlier layout
            // carries over into a picture.
            auto view = statsPage(theme, richRollups(), width, UsageStatisticsRange::thirtyDays);
            // Tall enough to show the whole page at once.
            auto *content = view->scrollArea()->widget();
            // The 60 spare pixels make room for what the page shows outside the scroll area. The
            // wait then confirms that the content fits, as a picture taken earlier could be cut
            // off at the bottom.
            view->resize(view->width(), content->sizeHint().height() + 60);
            ASSERT_TRUE(waitUntil([&] { return view->scrollArea()->viewport()->height() >= content->height(); }));
            // Theme and width go into the name here and the scale is added below, so the eight
            // pictures get distinct names and don't overwrite each other.
            const QString name = QStringLiteral("Statistics-%1-%2").arg(builtInThemeId(which)).arg(width);
            saveSnapshot(renderAt(view.get(), 1.0), name + QStringLiteral("@1x"));
            saveSnapshot(renderAt(view.get(), 1.5), name + QStringLiteral("@1.5x"));
        }
    }
}
