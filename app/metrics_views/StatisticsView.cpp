/*
 * Builds a scrolling page of usage figures for a chosen date range and keeps it current. Data
 * takes one path: refresh() turns the metrics, the range and today's date into m_stats, then
 * writes that result into tiles, sections and fact rows and rebuilds the rankings and pomodoro
 * bodies. Layout takes another: a viewport resize that crosses the width threshold flips m_wide,
 * and arrange() rehouses the long-lived pieces in a fresh content widget. The two meet in the fill
 * methods, which read both m_stats and m_wide, so these must be up to date before either fill
 * runs.
 */
#include "metrics_views/StatisticsView.h"

#include "metrics_views/UsageActivitySection.h"
#include "metrics_views/UsageGrids.h"
#include "model/EnumText.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageRankedList.h"
#include "ui/UsageSmallViews.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

// Stands in for a figure that has no value, such as a focus share with no minutes behind it.
const QString kEnDash = QStringLiteral("\u2013");

// The pattern fixes the order of the parts while the default locale supplies the month name: 5
// March 2024 reads "Mar 5, 2024" in English.
QString shortDate(const QDate &date)
{
    return QLocale().toString(date, QStringLiteral("MMM d, yyyy"));
}

// Only exactly 1 takes the singular, so a streak of 0 reads "0 days".
QString plainDays(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

// Moves a widget out of whatever layout holds it, so that deleting its old container spares it.
void rescue(QWidget *widget, QWidget *keeper)
{
    // Reparenting makes the old layout drop its item for the widget. The hide() is explicit, so
    // showing a new parent will not bring the widget back; arrange() has to call show() on it.
    widget->setParent(keeper);
    widget->hide();
}

// Returns a box without a parent, which the caller must give one. The rows become children of the
// box, so pointers kept to them are valid only as long as the box lives.
QWidget *column(Theme &theme, const QString &title, const QList<UsageFactRow *> &rows)
{
    auto *box = new QWidget;
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 8);
    stack->setSpacing(0);
    stack->addWidget(new UsageSectionHeader(theme, title));
    for (UsageFactRow *row : rows)
        stack->addWidget(row);
    stack->addStretch(1);
    return box;
}

} // namespace

// Creates the long-lived pieces once, as children of the page, and leaves their figures to
// refresh() and their placing to arrange().
StatisticsView::StatisticsView(Theme &theme, UsageMetricsRollups metrics, const QDateTime &sessionStartedAt,
                               UsageStatisticsRange range, Lookups lookups, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_metrics(std::move(metrics))
    , m_sessionStartedAt(sessionStartedAt)
    , m_range(range)
    , m_lookups(std::move(lookups))
{
    setObjectName(QStringLiteral("statisticsView"));
    // Has to be settled before the session tile is given the clock and before refresh() calls it.
    if (!m_lookups.now)
        m_lookups.now = [] { return QDateTime::currentDateTime(); };
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QWidget;
    header->setFixedHeight(44);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(12);
    QList<QVariant> options;
    // The picker deals in QVariant, so each range travels as its int value and is cast back both
    // for its label and when a selection arrives.
    for (UsageStatisticsRange r : enumCases<UsageStatisticsRange>())
        options.append(QVariant::fromValue(int(r)));
    m_picker = new SettingsSegmentedPicker(theme, options, QVariant::fromValue(int(range)),
                                           [](const QVariant &v) { return enumText(UsageStatisticsRange(v.toInt())); });
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setRange(UsageStatisticsRange(v.toInt())); });
    headerRow->addWidget(m_picker);
    m_dates = new ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    m_dates->setObjectName(QStringLiteral("statisticsDates"));
    headerRow->addWidget(m_dates);
    headerRow->addStretch(1);
    page->addWidget(header);
    page->addWidget(makeUsageSeparator(theme, Qt::Horizontal));

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar permanently shown, the viewport's width does not depend on the content's
    // height. Otherwise a layout switch could make the bar come or go, change the width and
    // trigger another switch.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    // eventFilter() watches the viewport rather than the page, because the viewport's width is
    // what the content really gets.
    m_scroll->viewport()->installEventFilter(this);
    page->addWidget(m_scroll, 1);

    // The pieces that live as long as the page.
    m_summary = new QWidget(this);
    auto *summaryRow = new QHBoxLayout(m_summary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(0);
    m_activeTile = new UsageSummaryCell(theme, QStringLiteral("Active time"));
    m_daysTile = new UsageSummaryCell(theme, QStringLiteral("Days used"));
    m_streakTile = new UsageSummaryCell(theme, QStringLiteral("Streak"));
    m_agentsTile = new UsageSummaryCell(theme, QStringLiteral("Agent sessions"));
    m_sessionTile = new UsageSessionCell(theme, sessionStartedAt, m_lookups.now);
    const QList<QWidget *> tiles{m_activeTile, m_daysTile, m_streakTile, m_agentsTile, m_sessionTile};
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        // Ignoring the size hints and giving equal stretch makes the five tiles equally wide,
        // however long their texts are.
        tiles[i]->setMinimumWidth(0);
        tiles[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        summaryRow->addWidget(tiles[i], 1);
        if (i + 1 < tiles.size())
            summaryRow->addWidget(makeUsageSeparator(theme, Qt::Vertical));
    }

    m_activity = new UsageActivitySection(theme, {}, this);
    m_year = new UsageYearSection(theme, {}, false, this);
    m_weekHour = new UsageWeekHourSection(theme, {}, this);

    // The order of these labels is tied to the highlights list in refresh(), which fills the rows
    // by index. A label added here needs a value at the same place there.
    for (const char *label : {"Average per day used", "Longest day", "Busiest weekday", "Most events",
                              "Open in the background", "First used"}) {
        m_highlightRows.append(new UsageFactRow(theme, QString::fromUtf8(label), QString()));
    }
    m_highlights = column(theme, QStringLiteral("Highlights"), m_highlightRows);
    m_highlights->setParent(this);
    // Paired by index with the actions list in refresh(), under the same rule as the highlights.
    for (const char *label :
         {"Service starts", "Service restarts", "Service stops", "Quick actions", "Views added to Focus",
          "Links opened in Bramblet", "Links opened in a browser", "App launches"}) {
        m_actionRows.append(new UsageFactRow(theme, QString::fromUtf8(label), QString()));
    }
    m_actions = column(theme, QStringLiteral("Actions"), m_actionRows);
    m_actions->setParent(this);
    m_rankings = new QWidget(this);
    m_rankings->setObjectName(QStringLiteral("statisticsRankings"));
    // The layout installs itself on the widget it is given. This holder and its layout stay for
    // good while fillRankings() swaps what is inside, so new figures need no call to arrange().
    new QVBoxLayout(m_rankings);
    m_rankings->layout()->setContentsMargins(0, 0, 0, 0);
    m_pomodoro = new QWidget(this);
    m_pomodoro->setObjectName(QStringLiteral("statisticsPomodoro"));
    new QVBoxLayout(m_pomodoro);
    m_pomodoro->layout()->setContentsMargins(0, 0, 0, 0);
    m_pomodoro->layout()->setSpacing(0);

    // Both calls need every piece above to exist: refresh() writes into them and arrange() moves
    // each one.
    refresh();
    arrange();
}

StatisticsView::~StatisticsView() = default;

// Recomputes the figures in place; the arrangement of the page is not touched.
void StatisticsView::setMetrics(UsageMetricsRollups metrics)
{
    m_metrics = std::move(metrics);
    refresh();
}

// Only the session tile depends on the start time, so the statistics are not recomputed.
void StatisticsView::setSessionStartedAt(const QDateTime &startedAt)
{
    m_sessionStartedAt = startedAt;
    m_sessionTile->setStartedAt(startedAt);
}

void StatisticsView::setRange(UsageStatisticsRange range)
{
    // Choosing the current range again does no work and emits nothing. As m_range is assigned
    // before the picker is updated, a selectionChanged raised by that update would also end here
    // instead of looping.
    if (range == m_range)
        return;
    m_range = range;
    m_picker->setSelection(QVariant::fromValue(int(range)));
    refresh();
    emit rangeChanged(range);
}

// Reads the first and last day of m_stats, so it reflects the range only once refresh() has
// computed it. Without days it is empty.
QString StatisticsView::rangeText() const
{
    if (m_stats.days.isEmpty())
        return {};
    return shortDate(m_stats.days.first().date) + QStringLiteral(" to ") + shortDate(m_stats.days.last().date);
}

void StatisticsView::refresh()
{
    // The day is taken in local time: at 23:30 UTC a user two hours ahead is already on the next
    // date.
    const QDate today = m_lookups.now().toLocalTime().date();
    m_stats = UsageStatistics::compute(m_metrics, m_range, today, QLocale().firstDayOfWeek());
    const UsageStatistics &s = m_stats;
    const UsageMetricsTotals &t = s.totals;
    m_dates->setText(rangeText());

    // Whole seconds, rounded down: 10000 seconds over 3 used days give 3333. The check keeps a
    // range without use from dividing by zero.
    const qint64 perDay = s.daysUsed >= 1 ? t.activeSeconds / s.daysUsed : 0;
    QList<double> activeTrend;
    QList<double> agentTrend;
    // One point per day in the order of m_stats.days, idle days included as they stand there, so
    // both trend lines share the same time axis.
    for (const UsageStatistics::Day &day : s.days) {
        activeTrend.append(double(day.activeSeconds));
        agentTrend.append(double(day.agentSessions));
    }
    // Without a trend text, the tile's detail line falls back to the average per day used.
    const std::optional<QString> trend = usageTrendText(
        t.activeSeconds, s.previousTotals ? std::optional<qint64>(s.previousTotals->activeSeconds) : std::nullopt);
    m_activeTile->setContent(formatUsageDuration(t.activeSeconds),
                             trend ? *trend + QStringLiteral(" vs previous ") + usageRangeLabel(m_range)
                                   : formatUsageDuration(perDay) + QStringLiteral(" per day used"),
                             activeTrend, QStringLiteral("Time with Bramblet as the frontmost app"));
    // Reads, for example, "of 30 days, previously 12". The second part is left out when the
    // earlier period is absent or had no used days.
    QString daysDetail = QStringLiteral("of ") + QString::number(s.days.size()) + QStringLiteral(" days");
    if (s.previousDaysUsed && *s.previousDaysUsed >= 1)
        daysDetail += QStringLiteral(", previously ") + QString::number(*s.previousDaysUsed);
    m_daysTile->setContent(QString::number(s.daysUsed), daysDetail);
    m_streakTile->setContent(plainDays(s.currentStreak), QStringLiteral("Longest ") + plainDays(s.longestStreak));
    m_agentsTile->setContent(formatUsageCount(t.agentSessionsStarted + t.agentSessionsResumed),
                             formatUsageCount(t.agentSessionsStarted) + QStringLiteral(" new, ") +
                                 formatUsageCount(t.agentSessionsResumed) + QStringLiteral(" resumed"),
                             agentTrend);

    m_activity->setStats(s);
    m_year->setStats(s);
    m_weekHour->setStats(s);

    const QLocale locale;
    const auto busiestHour = s.busiestHour();
    // Same order as the labels in the constructor. The weekday is checked against weekdayNames
    // before it is used as an index; weekday 2 and hour 9 give the third name followed by "09:00".
    const QStringList highlights{
        formatUsageDuration(perDay),
        s.longestDay ? locale.toString(s.longestDay->date, QStringLiteral("MMM d")) + QStringLiteral(": ") +
                formatUsageDuration(s.longestDay->activeSeconds)
                     : kEnDash,
        s.busiestWeekday.value_or(kEnDash),
        busiestHour && busiestHour->weekday >= 0 && busiestHour->weekday < s.weekdayNames.size()
            ? s.weekdayNames[busiestHour->weekday] + QLatin1Char(' ') + QString::asprintf("%02d:00", busiestHour->hour)
            : kEnDash,
        formatUsageDuration(t.backgroundSeconds),
        s.firstUsedDate ? shortDate(*s.firstUsedDate) : kEnDash,
    };
    for (qsizetype i = 0; i < m_highlightRows.size(); ++i)
        m_highlightRows[i]->setValue(highlights[i]);
    const QList<qint64> actions{t.projectStarts, t.projectRestarts,   t.projectStops,      t.quickActions,
                                t.focusAdds,     t.linkOpensInternal, t.linkOpensExternal, t.appLaunches};
    for (qsizetype i = 0; i < m_actionRows.size(); ++i)
        m_actionRows[i]->setValue(formatUsageCount(actions[i]));

    fillRankings();
    fillPomodoro();
}

// Rebuilds the three lists from m_stats, side by side or stacked according to m_wide. Runs on new
// figures and also on a layout switch.
void StatisticsView::fillRankings()
{
    QLayout *holder = m_rankings->layout();
    // takeAt() only detaches the item, and deleting an item does not delete its widget, so both
    // are deleted here, the widget first because it is reached through the item.
    while (QLayoutItem *item = holder->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<UsageRankedList::Row> agentRows;
    for (const UsageStatistics::RankedItem &item : m_stats.agents)
        agentRows.append({item.key, item.key, item.value, false});
    agentRows = UsageRankedList::topRows(std::move(agentRows));
    Theme &theme = m_theme;
    // The lookup is copied into the lambda because the list may call it after this function has
    // returned. A missing lookup, or one without a colour for the label, yields the accent colour.
    const auto agentColor = [lookup = m_lookups.agentColor, &theme](const QString &label) {
        const std::optional<QColor> color = lookup ? lookup(label) : std::nullopt;
        return color.value_or(theme.accent());
    };
    const auto accent = [&theme](const QString &) { return theme.accent(); };
    const QList<QWidget *> lists{
        new UsageRankedList(theme, QStringLiteral("Agents"), QStringLiteral("sessions"),
                            QStringLiteral("No agent sessions in this range."), agentRows, agentColor),
        new UsageRankedList(theme, QStringLiteral("Workspaces"), QStringLiteral("events"),
                            QStringLiteral("No workspace events in this range."),
                            UsageRankedList::makeRows(m_stats.workspaces, QStringLiteral("Removed workspaces"),
                                                      m_lookups.workspaceName),
                            accent),
        new UsageRankedList(
            theme, QStringLiteral("Services"), QStringLiteral("events"),
            QStringLiteral("No service events in this range."),
            UsageRankedList::makeRows(m_stats.projects, QStringLiteral("Removed services"), m_lookups.projectName),
            accent),
    };
    auto *box = new QWidget;
    // The two layout types have no common type for the conditional operator, so one side is cast
    // to their base class.
    QBoxLayout *row = m_wide ? static_cast<QBoxLayout *>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (qsizetype i = 0; i < lists.size(); ++i) {
        if (i > 0)
            row->addWidget(makeUsageSeparator(theme, m_wide ? Qt::Vertical : Qt::Horizontal));
        // In a row, ignoring the size hints lets the equal stretch give each list the same width,
        // whatever its labels need.
        if (m_wide)
            lists[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(lists[i], 1);
    }
    holder->addWidget(box);
}

void StatisticsView::fillPomodoro()
{
    QLayout *holder = m_pomodoro->layout();
    // Empties the holder as fillRankings() does. The section header goes too, which is why it is
    // created anew each time.
    while (QLayoutItem *item = holder->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    Theme &theme = m_theme;
    holder->addWidget(new UsageSectionHeader(theme, QStringLiteral("Pomodoro")));
    const UsageMetricsTotals &t = m_stats.totals;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("pomodoroBody"));
    // Tests counts, not minutes: a single skipped break is enough to show the grid, even though no
    // time was spent.
    if (t.pomodoroFocusSessions + t.pomodoroBreaksTaken + t.pomodoroBreaksSkipped == 0) {
        auto *stack = new QVBoxLayout(body);
        stack->setContentsMargins(14, 0, 14, 14);
        stack->addWidget(new ThemedLabel(theme, QStringLiteral("No pomodoros completed in this range."), systemFont(12),
                                         [](const Theme &th) { return th.textTertiary(); }));
        holder->addWidget(body);
        return;
    }
    // Can be 0 when only skipped breaks were counted, hence the dash instead of a division by
    // zero. 50 focus and 10 break minutes give 83%.
    const qint64 minutes = t.pomodoroFocusMinutes + t.pomodoroBreakMinutes;
    const QString share = minutes >= 1
        ? QString::number(std::llround(double(t.pomodoroFocusMinutes) / double(minutes) * 100.0)) + u'%'
        : kEnDash;
    // Minutes are multiplied by 60 because formatUsageDuration() is given seconds, as for the
    // active time.
    const QList<std::pair<QString, QString>> stats{
        {QStringLiteral("Focus sessions"), formatUsageCount(t.pomodoroFocusSessions)},
        {QStringLiteral("Focus time"), formatUsageDuration(t.pomodoroFocusMinutes * 60)},
        {QStringLiteral("Breaks taken"), formatUsageCount(t.pomodoroBreaksTaken)},
        {QStringLiteral("Break time"), formatUsageDuration(t.pomodoroBreakMinutes * 60)},
        {QStringLiteral("Breaks skipped"), formatUsageCount(t.pomodoroBreaksSkipped)},
        {QStringLiteral("Focus share"), share},
    };
    // Six statistics fill one row when wide and two rows of three when narrow; there, index 4
    // lands in row 1, column 1.
    const int columns = m_wide ? 6 : 3;
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(14, 0, 14, 14);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(12);
    for (qsizetype i = 0; i < stats.size(); ++i) {
        auto *stat = new UsageSmallStat(theme, stats[i].first, stats[i].second);
        grid->addWidget(stat, int(i / columns), int(i % columns), Qt::AlignLeft | Qt::AlignTop);
    }
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    holder->addWidget(body);
}

// Replaces the content widget with one laid out for the current m_wide. The kept pieces must leave
// the old content before it is deleted, since a parent deletes its children; the separators and
// block boxes go with it and are made again.
void StatisticsView::arrange()
{
    for (QWidget *kept : {m_summary, static_cast<QWidget *>(m_activity), static_cast<QWidget *>(m_year),
                          static_cast<QWidget *>(m_weekHour), m_highlights, m_actions, m_rankings, m_pomodoro})
        rescue(kept, this);
    delete m_content;
    m_year->setFillsWidth(!m_wide);

    auto *content = new ThemeFill(m_theme, [](const Theme &t) { return t.pane(); });
    content->setObjectName(QStringLiteral("statisticsContent"));
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const auto separator = [&](Qt::Orientation o) { return makeUsageSeparator(m_theme, o); };
    // Pairs a grid with its facts, beside each other or stacked. When wide, exactly one of the two
    // stretches: the grid, unless its horizontal policy is Fixed, in which case the facts take the
    // spare width.
    const auto block = [&](QWidget *grid, QWidget *facts) {
        auto *box = new QWidget;
        QBoxLayout *lay = m_wide ? static_cast<QBoxLayout *>(new QHBoxLayout(box)) : new QVBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        if (m_wide) {
            // The grid takes its width first; the facts get the rest, at least 280 pixels.
            const bool gridStretches = grid->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed;
            facts->setMinimumWidth(280);
            lay->addWidget(grid, gridStretches ? 1 : 0, Qt::AlignTop);
            lay->addWidget(separator(Qt::Vertical));
            lay->addWidget(facts, gridStretches ? 0 : 1, Qt::AlignTop);
        } else {
            // The facts widget outlives the arrangement, so the 280 pixels set by an earlier wide
            // layout must be undone here.
            facts->setMinimumWidth(0);
            lay->addWidget(grid);
            lay->addWidget(separator(Qt::Horizontal));
            lay->addWidget(facts);
        }
        return box;
    };
    const QList<QWidget *> blocks{m_summary,  m_activity, block(m_year, m_highlights), block(m_weekHour, m_actions),
                                  m_rankings, m_pomodoro};
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            stack->addWidget(separator(Qt::Horizontal));
        stack->addWidget(blocks[i]);
    }
    stack->addStretch(1);
    // Undoes the explicit hide() in rescue(). The list must match the one at the top, or a piece
    // stays invisible.
    for (QWidget *kept : {m_summary, static_cast<QWidget *>(m_activity), static_cast<QWidget *>(m_year),
                          static_cast<QWidget *>(m_weekHour), m_highlights, m_actions, m_rankings, m_pomodoro})
        kept->show();
    m_content = content;
    // Handed over last, with its layout complete, because a scroll area expects that of its
    // widget. The scroll area becomes its parent, while m_content keeps the pointer for the next
    // arrange() to delete.
    m_scroll->setWidget(content);
}

bool StatisticsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const bool wide = m_scroll->viewport()->width() >= wideWidth;
        // Acts only when the threshold is crossed, so ordinary resizing rebuilds nothing. m_wide
        // is set first because all three calls read it; the figures come from the existing m_stats
        // without recomputing.
        if (wide != m_wide) {
            m_wide = wide;
            fillRankings();
            fillPomodoro();
            arrange();
        }
    }
    // The event is passed on, so the viewport still handles its own resize.
    return ThemeFill::eventFilter(watched, event);
}

} // namespace bramblet
