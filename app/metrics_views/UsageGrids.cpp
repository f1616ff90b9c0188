/*
 * Draws two grids of coloured cells, one of days over a year and one of weekdays by hours, each
 * under a header with a read-out and a legend. The usagegrid functions turn a width into the
 * distance between cells and a point into a cell; the canvases paint with the same distances, so
 * the cell found is the one drawn under the pointer. A canvas passes pointer positions to its
 * section's hoverAt(), which stores a copy of the cell, renews the read-out and asks for a
 * repaint.
 */
#include "metrics_views/UsageGrids.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageSmallViews.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

// The one source of colour for both grids and the legend. Levels 1 to 3 scale the accent's own
// alpha, so an accent at 0.8 gives 0.4 at level 2. Level 0 is the neutral control colour, and a
// level outside 0 to 3 gets the full accent.
QColor usageLevelColor(const Theme &theme, int level)
{
    QColor accent = theme.accent();
    switch (level) {
    case 0:
        return theme.control();
    case 1:
        accent.setAlphaF(0.28f * accent.alphaF());
        return accent;
    case 2:
        accent.setAlphaF(0.5f * accent.alphaF());
        return accent;
    case 3:
        accent.setAlphaF(0.75f * accent.alphaF());
        return accent;
    default:
        return accent;
    }
}

QString usageWeekdayAbbreviation(const QString &name)
{
    // "Monday" gives "Mon"; a name of three letters or fewer stays whole.
    return name.left(3);
}

namespace {

QFont gridLabelFont()
{
    return systemFont(11);
}

// The hovered cell's outline: the rectangle grown by half a pixel, stroked 1 pixel wide.
void outlineCell(QPainter &painter, const QRectF &cell, const QColor &color)
{
    // The painter's state is saved because smoothing, pen and brush are changed here. For a cell
    // from 10 to 22 the line runs at 9.5 and 22.5 and covers 9 to 10 and 22 to 23, so the ring
    // lies just outside the cell and hides none of its colour.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.restore();
}

// Puts the read-out and a legend side by side. The box becomes the read-out's parent; the section
// keeps only its pointer, to set the text.
QWidget *headerTrailing(Theme &theme, QLabel *readout)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(readout);
    row->addSpacing(8);
    row->addWidget(new UsageIntensityLegend(theme));
    return box;
}

} // namespace

UsageIntensityLegend::UsageIntensityLegend(Theme &theme, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    const auto tertiary = [](const Theme &t) { return t.textTertiary(); };
    row->addWidget(new ThemedLabel(theme, QStringLiteral("Less"), gridLabelFont(), tertiary));
    row->addSpacing(2);
    // The swatches take their colour as a function of the theme and not as a fixed value. The
    // level is captured by value, since the function outlives its turn of the loop.
    for (int level = 0; level <= 4; ++level) {
        auto *swatch = new ThemeFill(theme, [level](const Theme &t) { return usageLevelColor(t, level); });
        swatch->setFixedSize(10, 10);
        row->addWidget(swatch);
    }
    row->addSpacing(2);
    row->addWidget(new ThemedLabel(theme, QStringLiteral("More"), gridLabelFont(), tertiary));
}

namespace usagegrid {

double yearPitch(double width)
{
    // 53 columns have only 52 gaps between them, so one gap is added before dividing. If the sum
    // is 530 the pitch is 10; 1060 would give 20 and is held to 15. A width smaller than the
    // gutter can give zero or less, which callers have to test.
    return std::min((width - gutter + gap) / 53.0, 15.0);
}

double weekHourPitch(double width)
{
    // The same sum for 24 hours, but without an upper limit: the cells widen with the section.
    return (width - gutter + gap) / 24.0;
}

std::optional<UsageStatistics::YearCell> yearCellAt(const UsageStatistics &stats, double width, QPointF point)
{
    const double p = yearPitch(width);
    // Written as a negation so that NaN is refused as well. Points in the gutters, where the
    // labels are, belong to no cell.
    if (!(p > 0) || point.x() < gutter || point.y() < yearTopGutter)
        return std::nullopt;
    // A cell's area includes the gap after it, so the hover does not drop out between neighbours.
    // With a pitch of 10, a point 47 past the gutter is in column 4.
    const int column = int(std::floor((point.x() - gutter) / p));
    const int row = int(std::floor((point.y() - yearTopGutter) / p));
    // The cells are searched by week and weekday, so their order in the list does not matter, and
    // a place without a cell gives no result.
    for (const UsageStatistics::YearCell &cell : stats.yearCells) {
        if (cell.week == column && cell.weekday == row)
            return cell;
    }
    return std::nullopt;
}

std::optional<UsageStatistics::WeekHourCell> weekHourCellAt(const UsageStatistics &stats, double width, QPointF point)
{
    const double c = weekHourPitch(width);
    if (!(c > 0) || point.x() < gutter)
        return std::nullopt;
    // Only the columns depend on the width; the rows have a fixed pitch and start at the top edge,
    // since the hour labels stand below the grid.
    const int column = int(std::floor((point.x() - gutter) / c));
    const int row = int(std::floor(point.y() / weekHourRowPitch));
    for (const UsageStatistics::WeekHourCell &cell : stats.weekHourCells) {
        if (cell.weekday == row && cell.hour == column)
            return cell;
    }
    return std::nullopt;
}

} // namespace usagegrid

// The year grid's drawing surface; the pointer over it moves the section's hover.
class UsageYearCanvas : public QWidget {
public:
    explicit UsageYearCanvas(UsageYearSection &section)
        : m_section(section)
    {
        // Lets move events come without a pressed button, which hovering needs.
        setMouseTracking(true);
        setFixedHeight(usagegrid::yearAreaHeight);
        // Goes with the upper limit in yearPitch(): past it the cells stop growing, so more width
        // would only stay empty.
        setMaximumWidth(usagegrid::yearAreaMaxWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Grid of active time per day for the last 12 months"));
        section.m_theme.repaintOnChange(this);
    }

    QSize sizeHint() const override { return {usagegrid::yearAreaMaxWidth, usagegrid::yearAreaHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        using namespace usagegrid;
        const Theme &theme = m_section.m_theme;
        const UsageStatistics &stats = m_section.m_stats;
        const double p = yearPitch(width());
        // Cells are drawn p - gap wide, so a pitch no larger than the gap leaves nothing to draw.
        if (!(p > gap))
            return;
        QPainter painter(this);
        painter.setFont(gridLabelFont());
        painter.setPen(theme.textTertiary());
        const QLocale locale;
        for (const UsageStatistics::MonthMark &mark : stats.yearMonthMarks) {
            // A month that starts in the last of the 53 columns gets no label, because its text
            // would have only one cell's width left.
            if (mark.week >= 52)
                continue;
            painter.drawText(QRectF(gutter + mark.week * p, 0, 60, yearTopGutter), Qt::AlignLeft | Qt::AlignTop,
                             locale.toString(mark.date, QStringLiteral("MMM")));
        }
        // Only every other row is named, which leaves room for text taller than a cell. The test
        // below covers a list of names shorter than seven.
        for (int row : {0, 2, 4, 6}) {
            if (row >= stats.weekdayNames.size())
                continue;
            // The middle of the row's cell, without the gap: with a pitch of 15 and a gap of 3,
            // row 2 has its middle 30 + 6 = 36 below the top gutter.
            const double middle = yearTopGutter + row * p + (p - gap) / 2;
            painter.drawText(QRectF(0, middle - 8, gutter, 16), Qt::AlignLeft | Qt::AlignVCenter,
                             usageWeekdayAbbreviation(stats.weekdayNames[row]));
        }
        for (const UsageStatistics::YearCell &cell : stats.yearCells) {
            painter.fillRect(QRectF(gutter + cell.week * p, yearTopGutter + cell.weekday * p, p - gap, p - gap),
                             usageLevelColor(theme, cell.level));
        }
        // Drawn after all cells, because the ring lies outside its cell and a neighbour filled
        // later would cover part of it.
        if (const auto &hovered = m_section.m_hovered) {
            outlineCell(painter,
                        QRectF(gutter + hovered->week * p, yearTopGutter + hovered->weekday * p, p - gap, p - gap),
                        theme.textStrong());
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_section.hoverAt(event->position()); }
    void leaveEvent(QEvent *) override { m_section.hoverAt(std::nullopt); }

private:
    UsageYearSection &m_section;
};

UsageYearSection::UsageYearSection(Theme &theme, UsageStatistics stats, bool fillsWidth, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_stats(std::move(stats))
{
    setFillsWidth(fillsWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new UsageSectionHeader(theme, QStringLiteral("Last 12 months"));
    m_readout = makeUsageReadout(theme, QString());
    header->trailingLayout()->addWidget(headerTrailing(theme, m_readout));
    column->addWidget(header);
    m_area = new UsageYearCanvas(*this);
    auto *areaBox = new QHBoxLayout;
    areaBox->setContentsMargins(14, 4, 14, 14);
    areaBox->addWidget(m_area, 1);
    // The canvas has the only stretch factor, so it takes the width first, up to its maximum, and
    // the empty stretch gets what is left.
    areaBox->addStretch(0); // past 825 pixels the grid stays at the leading side
    column->addLayout(areaBox);
    updateReadout();
}

void UsageYearSection::setStats(UsageStatistics stats)
{
    m_stats = std::move(stats);
    m_area->update();
}

void UsageYearSection::setFillsWidth(bool fills)
{
    // setFixedWidth() in the other branch sets both the minimum and the maximum, so both have to
    // be lifted here for the section to grow again after a switch.
    if (fills) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        setFixedWidth(usagegrid::yearSectionWidth);
    }
}

void UsageYearSection::hoverAt(std::optional<QPointF> point)
{
    // Uses the canvas's width, as its paintEvent() does; the section's own width includes the
    // margins and would give another pitch.
    const auto next = point ? usagegrid::yearCellAt(m_stats, m_area->width(), *point) : std::nullopt;
    // Moves within one cell end here without a repaint.
    if (next == m_hovered)
        return;
    m_hovered = next;
    updateReadout();
    m_area->update();
}

// With no cell hovered the text says what the colours stand for. Otherwise it gives the day, its
// active time and its number of events, with date and count written in the user's locale.
QString UsageYearSection::readoutText() const
{
    if (!m_hovered)
        return QStringLiteral("Active time per day");
    const QLocale locale;
    return locale.toString(m_hovered->date, QStringLiteral("ddd, MMM d, yyyy")) + QStringLiteral(": ") +
        formatUsageDuration(m_hovered->activeSeconds) + QStringLiteral(", ") + locale.toString(m_hovered->eventCount) +
        QStringLiteral(" events");
}

void UsageYearSection::updateReadout()
{
    m_readout->setText(readoutText());
}

// The weekday-by-hour grid's drawing surface.
class UsageWeekHourCanvas : public QWidget {
public:
    explicit UsageWeekHourCanvas(UsageWeekHourSection &section)
        : m_section(section)
    {
        setMouseTracking(true);
        setFixedHeight(usagegrid::weekHourAreaHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Grid of events by weekday and hour"));
        section.m_theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        using namespace usagegrid;
        const Theme &theme = m_section.m_theme;
        const UsageStatistics &stats = m_section.m_stats;
        const double c = weekHourPitch(width());
        // The same limit as in the year grid: no cell is drawn unless the pitch leaves some width
        // after the gap.
        if (!(c > gap))
            return;
        QPainter painter(this);
        painter.setFont(gridLabelFont());
        painter.setPen(theme.textTertiary());
        for (int row = 0; row < 7 && row < stats.weekdayNames.size(); ++row) {
            // 11 is half of a cell's height of 22 and 8 half of the text box's 16, so the first
            // label spans 3 to 19, centred on its row.
            painter.drawText(QRectF(0, row * weekHourRowPitch + 11 - 8, gutter, 16), Qt::AlignLeft | Qt::AlignVCenter,
                             usageWeekdayAbbreviation(stats.weekdayNames[row]));
        }
        for (int hour : {0, 6, 12, 18}) {
            // The height 171 is a fixed number and does not follow from weekHourRowPitch: change
            // the two together. The hour is padded to two digits, so 6 gives "06:00".
            painter.drawText(QRectF(gutter + hour * c, 171, 60, 13), Qt::AlignLeft | Qt::AlignTop,
                             QString::asprintf("%02d:00", hour));
        }
        for (const UsageStatistics::WeekHourCell &cell : stats.weekHourCells) {
            // Only the width scales. The height of 22 is used again for the outline below and,
            // halved, for the weekday labels, so the three must change together.
            painter.fillRect(QRectF(gutter + cell.hour * c, cell.weekday * weekHourRowPitch, c - gap, 22),
                             usageLevelColor(theme, cell.level));
        }
        if (const auto &hovered = m_section.m_hovered) {
            outlineCell(painter, QRectF(gutter + hovered->hour * c, hovered->weekday * weekHourRowPitch, c - gap, 22),
                        theme.textStrong());
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_section.hoverAt(event->position()); }
    void leaveEvent(QEvent *) override { m_section.hoverAt(std::nullopt); }

private:
    UsageWeekHourSection &m_section;
};

UsageWeekHourSection::UsageWeekHourSection(Theme &theme, UsageStatistics stats, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_stats(std::move(stats))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new UsageSectionHeader(theme, QStringLiteral("By weekday and hour"));
    m_readout = makeUsageReadout(theme, QString());
    header->trailingLayout()->addWidget(headerTrailing(theme, m_readout));
    column->addWidget(header);
    m_area = new UsageWeekHourCanvas(*this);
    auto *areaBox = new QHBoxLayout;
    areaBox->setContentsMargins(14, 4, 14, 14);
    // This canvas has no maximum width, so no stretch is needed beside it.
    areaBox->addWidget(m_area, 1);
    column->addLayout(areaBox);
    updateReadout();
}

void UsageWeekHourSection::setStats(UsageStatistics stats)
{
    m_stats = std::move(stats);
    m_area->update();
}

void UsageWeekHourSection::hoverAt(std::optional<QPointF> point)
{
    // Asks with the canvas's width, from which the painted columns are also worked out.
    const auto next = point ? usagegrid::weekHourCellAt(m_stats, m_area->width(), *point) : std::nullopt;
    if (next == m_hovered)
        return;
    m_hovered = next;
    updateReadout();
    m_area->update();
}

QString UsageWeekHourSection::readoutText() const
{
    if (!m_hovered)
        return QStringLiteral("Events per hour");
    // The cell is a copy that can be older than the current statistics, so its weekday is checked
    // against the present list of names; outside it the name is empty.
    const QString name = m_hovered->weekday >= 0 && m_hovered->weekday < m_stats.weekdayNames.size()
        ? m_stats.weekdayNames[m_hovered->weekday]
        : QString();
    // Gives, for example, "Monday 09:00: 42 events"; the hour is the one in which the cell starts.
    return name + QLatin1Char(' ') + QString::asprintf("%02d:00", m_hovered->hour) + QStringLiteral(": ") +
        QLocale().toString(m_hovered->eventCount) + QStringLiteral(" events");
}

void UsageWeekHourSection::updateReadout()
{
    m_readout->setText(readoutText());
}

} // namespace bramblet
