#pragma once

// The two intensity grids of the statistics page, painted cell by cell: the last 53 weeks by
// weekday, one cell per day's active time ("Last 12 months"), and weekday by hour of the day, one
// cell per hour's events ("By weekday and hour"). A cell's colour follows its level (0-4), the
// legend runs from "Less" to "More", and the cell under the pointer is outlined and described in
// the section's read-out.

#include "metrics/UsageStatistics.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace bramblet {

class Theme;

// Level 0 is `control`, 1-3 the accent at 28, 50 and 75 %, anything else the full accent.
QColor usageLevelColor(const Theme &theme, int level);
// The first three characters of a weekday name (a shorter name whole).
QString usageWeekdayAbbreviation(const QString &name);

// "Less", five swatches, "More".
class UsageIntensityLegend : public QWidget {
    Q_OBJECT

public:
    explicit UsageIntensityLegend(Theme &theme, QWidget *parent = nullptr);
};

namespace usagegrid {

inline constexpr double gutter = 32;
inline constexpr double yearTopGutter = 18;
inline constexpr double gap = 2;
inline constexpr int yearAreaHeight = 121;
inline constexpr int yearAreaMaxWidth = 825;
inline constexpr int yearSectionWidth = 853;
inline constexpr int weekHourAreaHeight = 184;
inline constexpr double weekHourRowPitch = 24;

// The pitch of a year column in an area `width` wide: at most 15; zero or less when too narrow.
double yearPitch(double width);
// The pitch of an hour column.
double weekHourPitch(double width);
// The cell under a point of the grid area, if any.
std::optional<UsageStatistics::YearCell> yearCellAt(const UsageStatistics &stats, double width, QPointF point);
std::optional<UsageStatistics::WeekHourCell> weekHourCellAt(const UsageStatistics &stats, double width, QPointF point);

} // namespace usagegrid

class UsageYearSection : public QWidget {
    Q_OBJECT

public:
    UsageYearSection(Theme &theme, UsageStatistics stats, bool fillsWidth, QWidget *parent = nullptr);

    void setStats(UsageStatistics stats);
    // Stretched to the width it is offered, or exactly 853 pixels wide.
    void setFillsWidth(bool fills);
    // Moves the pointer to a point of the grid area; none: the pointer left.
    void hoverAt(std::optional<QPointF> point);
    const std::optional<UsageStatistics::YearCell> &hovered() const { return m_hovered; }
    QString readoutText() const;
    QWidget *gridArea() const { return m_area; }

private:
    friend class UsageYearCanvas;
    void updateReadout();

    Theme &m_theme;
    UsageStatistics m_stats;
    std::optional<UsageStatistics::YearCell> m_hovered;
    QLabel *m_readout;
    QWidget *m_area;
};

class UsageWeekHourSection : public QWidget {
    Q_OBJECT

public:
    UsageWeekHourSection(Theme &theme, UsageStatistics stats, QWidget *parent = nullptr);

    void setStats(UsageStatistics stats);
    void hoverAt(std::optional<QPointF> point);
    const std::optional<UsageStatistics::WeekHourCell> &hovered() const { return m_hovered; }
    QString readoutText() const;
    QWidget *gridArea() const { return m_area; }

private:
    friend class UsageWeekHourCanvas;
    void updateReadout();

    Theme &m_theme;
    UsageStatistics m_stats;
    std::optional<UsageStatistics::WeekHourCell> m_hovered;
    QLabel *m_readout;
    QWidget *m_area;
};

} // namespace bramblet
