/*
 * Draws a chart with one bar per day and a read-out that follows the pointer. The section owns the
 * state, which is the statistics, the metric and the hovered day, and works out the geometry; the
 * chart widget paints from it and reports pointer positions back through hoverAt(). A change of
 * state ends in refresh(), which renews the read-out and asks for a repaint. Ticks, plot frame and
 * bars are not stored but computed on each call, so they follow the current metric and chart
 * width.
 */
#include "metrics_views/UsageActivitySection.h"

#include "model/EnumText.h"
#include "ui/KitPainting.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageSmallViews.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// The strip below the plot for the day labels; plotFrame() leaves it free and paintEvent() writes
// into it.
constexpr double kAxisLabelHeight = 18;
constexpr double kAxisLabelGap = 6;

QFont activityAxisFont()
{
    return systemFont(11);
}

// The width of the leading column that holds the tick labels.
double tickColumnWidth(UsageActivityMetric metric, const UsageAxisTicks &ticks)
{
    // Measured in the font that paintEvent() draws with. A widest label of 21.3 pixels gives 22 +
    // 6 = 28, so the plot's left edge moves with the metric and its largest value.
    const QFontMetricsF fm(activityAxisFont());
    double widest = 0;
    for (double tick : ticks.ticks)
        widest = std::max(widest, fm.horizontalAdvance(usageMetricAxisLabel(metric, tick)));
    return std::ceil(widest) + kAxisLabelGap;
}

} // namespace

namespace usageactivity {

double dayValue(UsageActivityMetric metric, const UsageStatistics::Day &day)
{
    // Active time becomes hours, so 5400 seconds give 1.5. Sessions leave the switch and use the
    // return below it, which also gives the function a result for a value outside the enum.
    switch (metric) {
    case UsageActivityMetric::activeTime:
        return double(day.activeSeconds) / 3600.0;
    case UsageActivityMetric::events:
        return double(day.eventCount);
    case UsageActivityMetric::agentSessions:
        break;
    }
    return double(day.agentSessions);
}

double barWidth(double width, qsizetype days)
{
    // A bar takes 72 % of a day's share, between 1.5 and 48 pixels. At a width of 800, 30 days
    // give 19.2; 7 days would give 82.3 and are held to 48; 400 days would give 1.44 and are
    // raised to 1.5. Zero days count as one, which avoids a division by zero.
    return std::clamp(width / double(std::max<qsizetype>(days, 1)) * 0.72, 1.5, 48.0);
}

QList<AxisMark> axisMarks(const QList<UsageStatistics::Day> &days)
{
    QList<AxisMark> marks;
    const qsizetype n = days.size();
    if (n == 0)
        return marks;
    const QLocale locale;
    const QString dayFormat = QStringLiteral("MMM d");
    // Long ranges are marked at the first of each month, starting with the first one inside the
    // range: a range from 10 March starts at April, one from 1 March at March. The days must be in
    // ascending order, since the loop runs up to the last one.
    if (n > 100) {
        const QDate first = days.first().date;
        QDate month(first.year(), first.month(), 1);
        if (month < first)
            month = month.addMonths(1);
        for (; month <= days.last().date; month = month.addMonths(1))
            marks.append({month, locale.toString(month, QStringLiteral("MMM")), false});
        return marks;
    }
    // 30 days take every fifth, the indexes 0 to 25, which makes six marks; 60 days take 0, 14,
    // 28, 42 and 56. Only labels for single days are centred under their bar; the others start at
    // the left edge of their day.
    const int stride = n <= 10 ? 1 : n <= 31 ? 5 : 14;
    for (qsizetype i = 0; i < n; i += stride)
        marks.append({days[i].date, locale.toString(days[i].date, dayFormat), stride == 1});
    return marks;
}

} // namespace usageactivity

// The painted bar chart; the pointer over it moves the section's hovered day.
class UsageActivityChart : public QWidget {
public:
    explicit UsageActivityChart(UsageActivitySection &section)
        : m_section(section)
    {
        // Without tracking, move events come only while a button is held, and hovering would not
        // work.
        setMouseTracking(true);
        setFixedHeight(UsageActivitySection::chartHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        section.m_theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = m_section.m_theme;
        const UsageActivityMetric metric = m_section.m_metric;
        const UsageAxisTicks ticks = m_section.ticks();
        const QRectF plot = m_section.plotFrame();
        QPainter painter(this);
        painter.setFont(activityAxisFont());
        for (double tick : ticks.ticks) {
            // With a top of 8 and a plot 174 high, the tick 2 lies 43.5 above the bottom. A top of
            // 0 puts the line on the bottom instead of dividing by zero.
            const double y = plot.bottom() - (ticks.top > 0 ? tick / ticks.top : 0) * plot.height();
            paintHairline(painter, QRectF(plot.left(), y, plot.width(), 1), theme.hairline());
            if (!std::isfinite(tick))
                continue;
            painter.setPen(theme.textTertiary());
            painter.drawText(QRectF(0, y - 8, plot.left() - kAxisLabelGap, 16), Qt::AlignRight | Qt::AlignVCenter,
                             usageMetricAxisLabel(metric, tick));
        }
        const QList<UsageStatistics::Day> &days = m_section.m_stats.days;
        const QList<QRectF> bars = m_section.barRects();
        const std::optional<QDate> &hovered = m_section.m_hoveredDate;
        QColor dimmed = theme.accent();
        // Scales the accent's own alpha, so an accent that is already translucent gets fainter
        // too.
        dimmed.setAlphaF(0.45f * dimmed.alphaF());
        for (qsizetype i = 0; i < bars.size() && i < days.size(); ++i)
            painter.fillRect(bars[i], !hovered || *hovered == days[i].date ? theme.accent() : dimmed);
        // Without days there is no first date and no slot width for the labels below.
        if (days.isEmpty())
            return;
        const double slot = plot.width() / double(days.size());
        const QDate first = days.first().date;
        painter.setPen(theme.textTertiary());
        double lastRight = -1;
        for (const usageactivity::AxisMark &mark : usageactivity::axisMarks(days)) {
            // Placed by the distance in days from the first, because a mark holds a date and no
            // index. It meets its bar only if the list has an entry for each date in between;
            // hoverAt() relies on the same.
            const double x = plot.left() + double(first.daysTo(mark.date)) * slot;
            const double advance = QFontMetricsF(painter.font()).horizontalAdvance(mark.label);
            const double left = mark.centred ? x + slot / 2 - advance / 2 : x;
            // After a label that ends at 90 the next has to start at 94 or later. Labels that
            // would pass the right edge are dropped whole, not cut.
            if (left < lastRight + 4 || left + advance > width())
                continue; // never let two labels run together
            painter.drawText(QRectF(left, plot.bottom() + 4, advance + 1, kAxisLabelHeight - 4),
                             Qt::AlignLeft | Qt::AlignTop, mark.label);
            lastRight = left + advance;
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_section.hoverAt(event->position()); }
    void leaveEvent(QEvent *) override { m_section.hoverAt(std::nullopt); }

private:
    UsageActivitySection &m_section;
};

UsageActivitySection::UsageActivitySection(Theme &theme, UsageStatistics stats, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_stats(std::move(stats))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    auto *header = new UsageSectionHeader(theme, QStringLiteral("Activity"));
    m_readout = makeUsageReadout(theme, QString());
    header->trailingLayout()->addWidget(m_readout);
    // The picker deals in QVariant, so the metrics travel as ints and are cast back in both
    // lambdas.
    QList<QVariant> options;
    for (UsageActivityMetric metric : enumCases<UsageActivityMetric>())
        options.append(QVariant::fromValue(int(metric)));
    m_picker = new SettingsSegmentedPicker(theme, options, QVariant::fromValue(int(m_metric)),
                                           [](const QVariant &v) { return enumText(UsageActivityMetric(v.toInt())); });
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setMetric(UsageActivityMetric(v.toInt())); });
    header->trailingLayout()->addWidget(m_picker);
    column->addWidget(header);
    m_chart = new UsageActivityChart(*this);
    auto *chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(14, 8, 14, 12);
    chartBox->addWidget(m_chart);
    column->addLayout(chartBox);
    // Needs the read-out and the chart, so it runs after both are made.
    refresh();
}

void UsageActivitySection::setStats(UsageStatistics stats)
{
    // The hovered day is kept as a date, not an index, so it still means the same day in the new
    // statistics.
    m_stats = std::move(stats);
    refresh();
}

void UsageActivitySection::setMetric(UsageActivityMetric metric)
{
    if (metric == m_metric)
        return;
    // Set before the picker is told: if the picker reports the change back, the call ends at the
    // test above.
    m_metric = metric;
    m_picker->setSelection(QVariant::fromValue(int(metric)));
    refresh();
}

void UsageActivitySection::hoverAt(std::optional<QPointF> point)
{
    std::optional<QDate> next;
    if (point) {
        const QRectF plot = plotFrame();
        if (m_stats.days.isEmpty() || plot.width() <= 0)
            return; // no plot to read a date from: nothing changes
        const double slot = plot.width() / double(m_stats.days.size());
        // floor() keeps points left of the plot out of the first day: half a slot to the left
        // gives -1, where plain truncation would give 0. With slots of 20, a point 45 into the
        // plot is index 2, the third day.
        const qint64 index = qint64(std::floor((point->x() - plot.left()) / slot));
        next = m_stats.days.first().date.addDays(index);
    }
    // Moves within one day's slot end here, so they cost no repaint.
    if (next == m_hoveredDate)
        return;
    m_hoveredDate = next;
    refresh();
}

UsageAxisTicks UsageActivitySection::ticks() const
{
    // Starts at 0, which is also what an empty range passes on. Lines, bars and label column all
    // take this one scale, so they agree.
    double maximum = 0;
    for (const UsageStatistics::Day &day : m_stats.days)
        maximum = std::max(maximum, usageactivity::dayValue(m_metric, day));
    return usageAxisTicks(true, maximum, 4);
}

QRectF UsageActivitySection::plotFrame() const
{
    // Depends on ticks(), which must therefore not depend on the plot frame. The plot is 200 - 8 -
    // 18 = 174 high, and its width stops at 0 when the chart is narrower than the label column.
    const double left = tickColumnWidth(m_metric, ticks());
    // Half a label's height above the top tick so its label is not cut.
    return QRectF(left, 8, std::max(0.0, m_chart->width() - left), chartHeight - 8 - kAxisLabelHeight);
}

QList<QRectF> UsageActivitySection::barRects() const
{
    QList<QRectF> bars;
    const qsizetype n = m_stats.days.size();
    if (n == 0)
        return bars;
    const QRectF plot = plotFrame();
    const UsageAxisTicks axis = ticks();
    const double slot = plot.width() / double(n);
    // The bar's width comes from the whole chart, the slot from the plot alone. A chart 800 wide
    // with a 40 pixel label column and 10 days has slots of 76 and bars of 48, so each bar starts
    // 14 into its slot.
    const double width = usageactivity::barWidth(m_chart->width(), n);
    for (qsizetype i = 0; i < n; ++i) {
        const double value = usageactivity::dayValue(m_metric, m_stats.days[i]);
        // Negative values count as 0, and so does every value while the axis has no height.
        const double h = axis.top > 0 ? std::max(0.0, value) / axis.top * plot.height() : 0;
        bars.append(QRectF(plot.left() + double(i) * slot + (slot - width) / 2, plot.bottom() - h, width, h));
    }
    return bars;
}

QString UsageActivitySection::readoutText() const
{
    // A hovered date that matches no day of the range falls through to the total.
    if (m_hoveredDate) {
        for (const UsageStatistics::Day &day : m_stats.days) {
            if (day.date == *m_hoveredDate) {
                return QLocale().toString(day.date, QStringLiteral("ddd, MMM d")) + QStringLiteral(": ") +
                    usageMetricValueText(m_metric, usageactivity::dayValue(m_metric, day));
            }
        }
    }
    double total = 0;
    for (const UsageStatistics::Day &day : m_stats.days)
        total += usageactivity::dayValue(m_metric, day);
    return usageMetricValueText(m_metric, total) + QStringLiteral(" in total");
}

void UsageActivitySection::refresh()
{
    m_readout->setText(readoutText());
    // Names the metric for assistive tools, which cannot read the painted bars, so it has to
    // change along with it.
    m_chart->setAccessibleName(QStringLiteral("Bar chart of ") + enumText(m_metric).toLower() +
                               QStringLiteral(" per day"));
    m_chart->update();
}

} // namespace bramblet
