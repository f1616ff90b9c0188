#pragma once

// The dashboard's Statistics page: the usage statistics of a chosen range, computed afresh from the
// published rollups whenever they or the range change, laid out top to bottom as summary tiles, the
// activity chart, the year grid beside the highlights, the weekday-by-hour grid beside the action
// counts, the rankings of agents, workspaces and services, and the pomodoro figures. From 1140
// pixels of width the grids sit beside their facts and the rankings side by side; below that they
// stack. The page only reads the rollups.

#include "metrics/UsageMetricsRollups.h"
#include "metrics/UsageStatistics.h"
#include "ui/ThemeFill.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class SettingsSegmentedPicker;
class UsageActivitySection;
class UsageFactRow;
class UsageSessionCell;
class UsageSummaryCell;
class UsageWeekHourSection;
class UsageYearSection;

class StatisticsView : public ThemeFill {
    Q_OBJECT

public:
    struct Lookups {
        // The display name of a workspace or service key; none once it is gone.
        std::function<std::optional<QString>(const QString &key)> workspaceName;
        std::function<std::optional<QString>(const QString &key)> projectName;
        // The colour of an agent as the events name it; none: the accent.
        std::function<std::optional<QColor>(const QString &agent)> agentColor;
        // The clock; empty: the wall clock.
        std::function<QDateTime()> now;
    };

    StatisticsView(Theme &theme, UsageMetricsRollups metrics, const QDateTime &sessionStartedAt,
                   UsageStatisticsRange range, Lookups lookups, QWidget *parent = nullptr);
    ~StatisticsView() override;

    void setMetrics(UsageMetricsRollups metrics);
    void setSessionStartedAt(const QDateTime &startedAt);
    UsageStatisticsRange range() const { return m_range; }
    void setRange(UsageStatisticsRange range);
    // Computes the statistics again with the current time and shows them.
    void refresh();

    const UsageStatistics &statistics() const { return m_stats; }
    bool isWide() const { return m_wide; }
    QString rangeText() const;
    UsageActivitySection *activity() const { return m_activity; }
    UsageYearSection *yearSection() const { return m_year; }
    QScrollArea *scrollArea() const { return m_scroll; }

    static constexpr int wideWidth = 1140;

signals:
    void rangeChanged(UsageStatisticsRange range);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange();
    void fillRankings();
    void fillPomodoro();

    Theme &m_theme;
    UsageMetricsRollups m_metrics;
    QDateTime m_sessionStartedAt;
    UsageStatisticsRange m_range;
    Lookups m_lookups;
    UsageStatistics m_stats;
    bool m_wide = false;

    SettingsSegmentedPicker *m_picker;
    QLabel *m_dates;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_content;
    // Kept across re-arrangements, so the chart's metric and the hover stay.
    QWidget *m_summary;
    UsageSummaryCell *m_activeTile;
    UsageSummaryCell *m_daysTile;
    UsageSummaryCell *m_streakTile;
    UsageSummaryCell *m_agentsTile;
    UsageSessionCell *m_sessionTile;
    UsageActivitySection *m_activity;
    UsageYearSection *m_year;
    UsageWeekHourSection *m_weekHour;
    QWidget *m_highlights;
    QList<UsageFactRow *> m_highlightRows;
    QWidget *m_actions;
    QList<UsageFactRow *> m_actionRows;
    QWidget *m_rankings;
    QWidget *m_pomodoro;
};

} // namespace bramblet
