/*
 * Draws the bars or the line of a chart block with QPainter and puts the labels for them around
 * the plot. The plot keeps a copy of the points to draw and works out its geometry from its
 * present size, so a resize needs no extra bookkeeping. Values go through valueScale() and
 * plotArea() to pointPositions(), and from there to bars, labels or the line's path. The label
 * functions return rectangles that the paint methods match to points by index, with a null
 * rectangle for a label left out. The outer view adds the rows under the plot as ordinary labels.
 */
#include "job_views/JobReportChartView.h"

#include "job_views/JobReportEnvironment.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

constexpr int kBarChartHeight = 150;
constexpr int kLineChartHeight = 130;
constexpr int kMostValueLabels = 14;
constexpr qreal kLineDotRadius = 3.5;
constexpr qreal kAxisLabelGap = 6;

// A round step near range / parts: 1, 2, 2.5 or 5 times a power of ten.
double chartNiceStep(double range, int parts)
{
    // Written as a negation so that NaN, as well as zero, gives the step 1 and never reaches the
    // logarithm.
    if (!(range > 0))
        return 1;
    // The result is the smallest listed step that is not below raw. A range of 7 in 3 parts gives
    // raw 2.33 and magnitude 1; 1 and 2 are too small, so the step is 2.5.
    const double raw = range / parts;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (factor * magnitude >= raw)
            return factor * magnitude;
    }
    return 10 * magnitude;
}

QFont chartLabelFont()
{
    return reportDigitsFont(12);
}

// A label centred on `x`, moved sideways as little as keeps it within 0...width.
QRectF chartLabelRect(qreal x, qreal top, qreal textWidth, qreal textHeight, qreal width)
{
    QRectF place(x - textWidth / 2, top, textWidth + 1, textHeight);
    // The left edge is corrected last and wins: a label wider than the plot starts at 0 and still
    // ends beyond `width`. The callers rely on this when they test right() to leave such a label
    // out.
    if (place.right() > width)
        place.moveRight(width);
    if (place.left() < 0)
        place.moveLeft(0);
    return place;
}

} // namespace

QColor JobReportChartPlot::chartColor()
{
    static const QColor color = Theme::colorFromHex(u"6EA8FE");
    return color;
}

QList<int> JobReportChartPlot::axisLabelIndexes(int count)
{
    // Integer division rounded up: 14 points give step 1, 15 give step 2 with 8 labels, and 60
    // give step 5 with 12 labels.
    const int step = std::max(1, (count + kMostValueLabels - 1) / kMostValueLabels);
    QList<int> indexes;
    for (int i = 0; i < count; i += step)
        indexes.append(i);
    return indexes;
}

QList<int> JobReportChartPlot::axisLabelIndexes(int count, qreal slotWidth, qreal widestLabel)
{
    // Starts from the step that the label limit asks for and only widens it. With slots 20 wide
    // and a widest label of 50, labels need 56 from start to start, so the step grows to 3.
    // Stopping at `count` ends the search, and then index 0 alone is labelled.
    int step = std::max(1, (count + kMostValueLabels - 1) / kMostValueLabels);
    if (slotWidth > 0) {
        // Neighbouring labels keep a gap of a few points between them.
        while (step < count && step * slotWidth < widestLabel + kAxisLabelGap)
            ++step;
    }
    QList<int> indexes;
    for (int i = 0; i < count; i += step)
        indexes.append(i);
    return indexes;
}

QList<int> JobReportChartPlot::shownAxisLabelIndexes() const
{
    // Measures all the points, not just those that end up labelled, because which ones are
    // labelled depends on the step this width decides. It has to use the font the labels are
    // painted in.
    const QFontMetricsF metrics(chartLabelFont());
    qreal widest = 0;
    for (const JobReportBlock::Point &point : m_points)
        widest = std::max(widest, metrics.horizontalAdvance(point.label));
    const qreal slot = m_points.isEmpty() ? 0 : plotArea().width() / m_points.size();
    return axisLabelIndexes(int(m_points.size()), slot, widest);
}

JobReportChartPlot::JobReportChartPlot(Theme &theme, const JobReportBlock::Chart &chart, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_chart(chart)
    , m_points(chart.shownPoints())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(chart.type == JobReportChartType::bar ? kBarChartHeight : kLineChartHeight);
    theme.repaintOnChange(this);
}

QSize JobReportChartPlot::sizeHint() const
{
    return {320, height()};
}

QSize JobReportChartPlot::minimumSizeHint() const
{
    return {60, height()};
}

// The value range from the plot's bottom to its top. `high` always ends up above `low`, which
// pointPositions() and barRect() need because they divide by the difference.
JobReportChartPlot::Scale JobReportChartPlot::valueScale() const
{
    // Starting both at zero keeps zero inside a bar chart's scale, so bars have a base line even
    // when the values all have one sign.
    double low = 0;
    double high = 0;
    for (const JobReportBlock::Point &point : m_points) {
        low = std::min(low, point.value);
        high = std::max(high, point.value);
    }
    if (m_chart.type == JobReportChartType::line && !m_points.isEmpty()) {
        // A line needs no zero: it shows the change between the points.
        low = high = m_points.first().value;
        for (const JobReportBlock::Point &point : m_points) {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
    }
    // A flat range is opened up so that it can be divided by. A line of 40s becomes 20 to 60 and
    // runs through the middle; values that are all zero get 0 to 1.
    if (low == high) {
        low -= low == 0 ? 0 : std::fabs(low) * 0.5;
        high += high == 0 ? 1 : std::fabs(high) * 0.5;
    }
    // Rounded out to a step of about a fifth of the range, so the bars keep most of the height; a
    // line's to the step of its three grid lines, so they fall on round values and both edges.
    const double step = chartNiceStep(high - low, m_chart.type == JobReportChartType::line ? 3 : 5);
    // Line values 98, 102 and 105 have the range 7 and the step 2.5, so the scale is 97.5 to 105.
    // Bars of 3, 12 and 18 have the range 18 and the step 5, so theirs is 0 to 20.
    return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

// Repeats the line chart's range and step from valueScale(). The two must stay in agreement: if
// they differ, the grid lines no longer end on the top edge of the scale.
double JobReportChartPlot::gridStep() const
{
    double low = 0;
    double high = 0;
    if (!m_points.isEmpty()) {
        low = high = m_points.first().value;
        for (const JobReportBlock::Point &point : m_points) {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
    }
    if (low == high) {
        low -= low == 0 ? 0 : std::fabs(low) * 0.5;
        high += high == 0 ? 1 : std::fabs(high) * 0.5;
    }
    return chartNiceStep(high - low, 3);
}

QList<double> JobReportChartPlot::gridValues() const
{
    QList<double> values;
    if (m_chart.type != JobReportChartType::line)
        return values;
    const Scale scale = valueScale();
    const double step = gridStep();
    // Repeated addition can overshoot `high` by a rounding error, which would lose the top line;
    // the extra half step lets it in without admitting another. A scale of 97.5 to 105 with step
    // 2.5 gives 97.5, 100, 102.5 and 105.
    for (double v = scale.low; v <= scale.high + step / 2; v += step)
        values.append(v);
    return values;
}

// The part of the widget that values are mapped to, with the room for labels already taken off.
// The gaps here belong together with those in valueLabelRects() and axisLabelRects().
QRectF JobReportChartPlot::plotArea() const
{
    const qreal labelHeight = QFontMetricsF(chartLabelFont()).height();
    QRectF area(rect());
    // The inset leaves room for the dot on the last point, which sits on the right edge and may
    // also lie at the very top or bottom.
    if (m_chart.type == JobReportChartType::line)
        return area.adjusted(kLineDotRadius, kLineDotRadius + 1, -kLineDotRadius, -kLineDotRadius - 1);
    area.setBottom(area.bottom() - labelHeight - 4);
    // Value labels are drawn up to this number of points only, so a chart with more bars keeps the
    // full height. Zero counts as above, just as it does where the labels are placed.
    if (m_points.size() <= kMostValueLabels) {
        const bool anyAbove = std::any_of(m_points.begin(), m_points.end(), [](const auto &p) { return p.value >= 0; });
        const bool anyBelow = std::any_of(m_points.begin(), m_points.end(), [](const auto &p) { return p.value < 0; });
        if (anyAbove)
            area.setTop(area.top() + labelHeight + 3);
        if (anyBelow)
            area.setBottom(area.bottom() - labelHeight - 3);
    }
    return area;
}

QList<QPointF> JobReportChartPlot::pointPositions() const
{
    const QRectF area = plotArea();
    const Scale scale = valueScale();
    // Turned upside down because widget coordinates grow downwards: `high` lands on the top edge
    // and `low` on the bottom edge.
    const auto y = [&](double v) { return area.top() + (scale.high - v) / (scale.high - scale.low) * area.height(); };
    QList<QPointF> positions;
    const qsizetype n = m_points.size();
    for (qsizetype i = 0; i < n; ++i) {
        qreal x;
        // Bars stand in the middle of equal slots: three bars over a width of 300 are at 50, 150
        // and 250. A line runs from edge to edge: four points are at 0, 100, 200 and 300. A single
        // line point would divide by zero, so the divisor is at least 1 and the point sits at the
        // left edge.
        if (m_chart.type == JobReportChartType::bar)
            x = area.left() + (i + 0.5) * area.width() / n;
        else
            x = area.left() + area.width() * i / std::max<qsizetype>(1, n - 1);
        positions.append({x, y(m_points.at(i).value)});
    }
    return positions;
}

void JobReportChartPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The paint methods need at least one point: paintLine() takes the first and last position,
    // and barRect() divides by the number of points.
    if (m_points.isEmpty())
        return;
    if (m_chart.type == JobReportChartType::bar)
        paintBars(p);
    else
        paintLine(p);
}

QRectF JobReportChartPlot::barRect(const QPointF &top) const
{
    const QRectF area = plotArea();
    const Scale scale = valueScale();
    // Where zero falls in the plot: with a scale of -10 to 30 it is three quarters of the way
    // down. A negative bar hangs from this line, so the smaller y is taken as the top and the
    // height stays positive.
    const qreal zero = area.top() + scale.high / (scale.high - scale.low) * area.height();
    const qreal barWidth = area.width() / m_points.size() * 0.7;
    return {top.x() - barWidth / 2, std::min(top.y(), zero), barWidth, std::fabs(zero - top.y())};
}

QList<QRectF> JobReportChartPlot::valueLabelRects() const
{
    QList<QRectF> places;
    if (m_chart.type != JobReportChartType::bar || m_points.size() > kMostValueLabels)
        return places;
    const QFontMetricsF metrics(chartLabelFont());
    const QList<QPointF> positions = pointPositions();
    // Holds just the labels that were kept, so a label left out does not push out the ones after
    // it. `places` still gets an entry for every point, because paintBars() looks up the value by
    // the same index.
    QList<QRectF> drawn;
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const double value = m_points.at(i).value;
        const QRectF bar = barRect(positions.at(i));
        const QString text = reportvalue::displayText(value, m_chart.format, m_chart.currency);
        const qreal top = value >= 0 ? bar.top() - 3 - metrics.height() : bar.bottom() + 3;
        const QRectF place =
            chartLabelRect(positions.at(i).x(), top, metrics.horizontalAdvance(text), metrics.height(), width());
        // Two labels over each other read as neither: the later one is left out, and so is one
        // wider than the whole plot, which would be cut off.
        const QRectF apart = place.adjusted(-2, 0, 2, 0);
        const bool overlaps = place.right() > width() ||
            std::any_of(drawn.begin(), drawn.end(), [&apart](const QRectF &other) { return other.intersects(apart); });
        places.append(overlaps ? QRectF() : place);
        if (!overlaps)
            drawn.append(place);
    }
    return places;
}

QList<QRectF> JobReportChartPlot::axisLabelRects() const
{
    QList<QRectF> places;
    if (m_chart.type != JobReportChartType::bar)
        return places;
    const QFontMetricsF metrics(chartLabelFont());
    const QList<QPointF> positions = pointPositions();
    // QRect::bottom() is the last pixel row inside the widget, so 1 is added to reach its lower
    // edge.
    const qreal top = rect().bottom() + 1 - metrics.height();
    // The last label kept, not the last one tried. All labels share one row and come from left to
    // right, so comparing with this one is enough.
    QRectF previous;
    for (int index : shownAxisLabelIndexes()) {
        const QRectF place =
            chartLabelRect(positions.at(index).x(), top, metrics.horizontalAdvance(m_points.at(index).label),
                           metrics.height(), width());
        // An edge label moved inwards can reach its neighbour: then the neighbour is left out. A label
        // wider than the plot would be cut off, and is left out too.
        const bool overlaps =
            place.right() > width() || (!previous.isNull() && previous.adjusted(-2, 0, 2, 0).intersects(place));
        places.append(overlaps ? QRectF() : place);
        if (!overlaps)
            previous = place;
    }
    return places;
}

void JobReportChartPlot::paintBars(QPainter &p)
{
    const QList<QPointF> positions = pointPositions();
    for (qsizetype i = 0; i < m_points.size(); ++i)
        p.fillRect(barRect(positions.at(i)), chartColor());
    p.setFont(chartLabelFont());
    p.setPen(m_theme.text());
    // The list is empty when there are too many bars for value labels, and then the loop draws
    // nothing.
    const QList<QRectF> values = valueLabelRects();
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values.at(i).isNull())
            p.drawText(values.at(i), Qt::AlignCenter,
                       reportvalue::displayText(m_points.at(i).value, m_chart.format, m_chart.currency));
    }
    p.setPen(m_theme.textSecondary());
    // Both lists come from the same index selection at the same width, so entry k of one belongs
    // to entry k of the other.
    const QList<int> indexes = shownAxisLabelIndexes();
    const QList<QRectF> axis = axisLabelRects();
    for (qsizetype k = 0; k < axis.size(); ++k) {
        if (!axis.at(k).isNull())
            p.drawText(axis.at(k), Qt::AlignCenter | Qt::TextSingleLine, m_points.at(indexes.at(k)).label);
    }
}

void JobReportChartPlot::paintLine(QPainter &p)
{
    const QRectF area = plotArea();
    const Scale scale = valueScale();
    const double step = gridStep();
    // Must visit the same values as gridValues(), which reports these lines. Each y is rounded so
    // that the hairline covers whole pixels and is not blurred by antialiasing.
    for (double v = scale.low; v <= scale.high + step / 2; v += step) {
        const qreal y = area.top() + (scale.high - v) / (scale.high - scale.low) * area.height();
        paintHairline(p, QRectF(0, std::round(y), width(), 1), m_theme.hairline());
    }
    const QList<QPointF> positions = pointPositions();
    QPainterPath path(positions.first());
    for (qsizetype i = 1; i < positions.size(); ++i)
        path.lineTo(positions.at(i));
    p.setPen(QPen(chartColor(), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Without an outline the dot keeps exactly the radius that plotArea() leaves room for.
    p.setPen(Qt::NoPen);
    p.setBrush(chartColor());
    p.drawEllipse(positions.last(), kLineDotRadius, kLineDotRadius);
}

JobReportChartView::JobReportChartView(Theme &theme, const JobReportBlock::Chart &chart, QWidget *parent)
    : QWidget(parent)
    , m_plot(new JobReportChartPlot(theme, chart))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_plot);
    const QList<JobReportBlock::Point> shown = chart.shownPoints();
    const auto secondary = [](const Theme &t) { return t.textSecondary(); };
    // Bars carry their labels inside the plot; a line names just its two ends here. Without points
    // the first label is empty and the last one is not created.
    if (chart.type == JobReportChartType::line) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        m_first =
            new ThemedLabel(theme, shown.isEmpty() ? QString() : shown.first().label, chartLabelFont(), secondary);
        row->addWidget(m_first);
        row->addStretch(1);
        if (!shown.isEmpty()) {
            m_last = new ThemedLabel(theme,
                                     shown.last().label + QStringLiteral(": ") +
                                         reportvalue::displayText(shown.last().value, chart.format, chart.currency),
                                     chartLabelFont(), secondary);
            row->addWidget(m_last);
        }
        layout->addLayout(row);
    }
    // Compares the full list, while the text counts the points drawn: 75 points with a limit of 60
    // read "the last 60 of 75".
    if (chart.points.size() > JobReportBlock::Chart::shownPointLimit) {
        m_note = new ThemedLabel(
            theme,
            QStringLiteral("Bramblet draws the last %1 of %2 points.").arg(shown.size()).arg(chart.points.size()),
            systemFont(13), secondary);
        m_note->setWrapping(true);
        layout->addWidget(m_note);
    }
}

QString JobReportChartView::firstLabelText() const
{
    return m_first ? m_first->text() : QString();
}

QString JobReportChartView::lastLabelText() const
{
    return m_last ? m_last->text() : QString();
}

} // namespace bramblet
