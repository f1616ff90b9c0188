#pragma once

// The "Activity" section of the statistics page: one bar per day of the range for the metric
// picked in the header (active time in hours, events or agent sessions), a read-out that gives the
// range's total or, while the pointer rests on the chart, the value of the day under it. While a
// day is hovered the other bars dim. The chart is painted (bars, whole-step ticks, axis labels).

#include "metrics/UsageStatistics.h"

#include <QDate>
#include <QRectF>
#include <QWidget>

#include <optional>

class QLabel;

namespace bramblet {

class SettingsSegmentedPicker;
class Theme;

namespace usageactivity {

double dayValue(UsageActivityMetric metric, const UsageStatistics::Day &day);
// The fixed width of every bar in a chart `width` wide over `days` days.
double barWidth(double width, qsizetype days);

// One mark of the horizontal axis: the day it stands on and its label.
struct AxisMark {
    QDate date;
    QString label;
    bool centred = false;
    bool operator==(const AxisMark &) const = default;
};
// Every day up to 10 days, every 5 days up to 31, every 14 up to 100, else every month.
QList<AxisMark> axisMarks(const QList<UsageStatistics::Day> &days);

} // namespace usageactivity

class UsageActivitySection : public QWidget {
    Q_OBJECT

public:
    UsageActivitySection(Theme &theme, UsageStatistics stats, QWidget *parent = nullptr);

    void setStats(UsageStatistics stats);
    UsageActivityMetric metric() const { return m_metric; }
    void setMetric(UsageActivityMetric metric);
    const std::optional<QDate> &hoveredDate() const { return m_hoveredDate; }
    // Moves the pointer to a point of the chart; none: the pointer left.
    void hoverAt(std::optional<QPointF> point);

    QString readoutText() const;
    UsageAxisTicks ticks() const;
    // The chart's plot frame and the bars as drawn now, in the chart's coordinates.
    QRectF plotFrame() const;
    QList<QRectF> barRects() const;
    QWidget *chart() const { return m_chart; }

    static constexpr int chartHeight = 200;

private:
    friend class UsageActivityChart;
    void refresh();

    Theme &m_theme;
    UsageStatistics m_stats;
    UsageActivityMetric m_metric = UsageActivityMetric::activeTime;
    std::optional<QDate> m_hoveredDate;
    QLabel *m_readout;
    SettingsSegmentedPicker *m_picker;
    QWidget *m_chart;
};

} // namespace bramblet
