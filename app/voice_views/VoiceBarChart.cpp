/*
 * Draws a bar chart with a value axis on the left and labels under chosen bars, and reports which
 * bar the mouse is over. plotArea() sets the geometry the rest relies on: barRect() places bars in
 * equal slots across it, and mouseMoveEvent() uses barAt() to turn a position back into a slot.
 * Heights and grid lines share scaleTop(), so they stay in line. A hover change goes through
 * setHovered(), which repaints with the other bars dimmed and emits the signal.
 */
#include "voice_views/VoiceBarChart.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

constexpr double kChartLabelHeight = 16;
constexpr double kChartAxisGap = 6;

// 11.5 device-independent pixels: between the kit's whole sizes, so set as points at the screen's
// own density, which Qt turns back into the same 11.5 pixels.
QFont chartFont()
{
    QFont font = systemFont(11);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dots per inch this is 8.625 points. A missing screen or a density of zero falls back
    // to 96, which avoids dividing by zero.
    font.setPointSizeF(11.5 * 72.0 / (dpi > 0 ? dpi : 96.0));
    return font;
}

} // namespace

VoiceBarChart::VoiceBarChart(Theme &theme, Data data, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_data(std::move(data))
{
    setObjectName(QStringLiteral("VoiceBarChart"));
    // Without tracking, move events would come only while a button is held.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Bar chart: ") + m_data.accessibilityName);
    theme.repaintOnChange(this);
}

void VoiceBarChart::setData(Data data)
{
    m_data = std::move(data);
    setAccessibleName(QStringLiteral("Bar chart: ") + m_data.accessibilityName);
    update();
}

void VoiceBarChart::setHovered(std::optional<int> index)
{
    // Moves within one bar end here, so they neither repaint nor emit.
    if (m_hovered == index)
        return;
    m_hovered = index;
    update();
    emit hoveredChanged(index);
}

double VoiceBarChart::barWidth(double width, int bars)
{
    // A bar takes 72% of its slot within limits: 24 bars on 720 pixels are 21.6 wide, while 12
    // bars on 1200 would be 72 and are held to 48.
    return std::clamp(width / double(std::max(bars, 1)) * 0.72, 1.5, 48.0);
}

// Needs a plot width above zero, which mouseMoveEvent() checks. With 24 bars on 240 pixels, x = 25
// gives 2.0, the centre of bar 2; x = 240 rounds to 24 and is held to 23.
int VoiceBarChart::barAt(double x, double plotWidth, int bars)
{
    const int count = std::max(bars, 1);
    // The scale runs from -0.5 to bars - 0.5 across the plot.
    const double position = x / plotWidth * count - 0.5;
    const int nearest = int(std::lround(position));
    return std::min(std::max(nearest, 0), bars - 1);
}

double VoiceBarChart::scaleTop() const
{
    // The last tick is the top of the scale. The fallback of 4 keeps the divisions by this value
    // from meeting zero when there are no ticks or they end at zero.
    return m_data.ticks.isEmpty() || m_data.ticks.last() <= 0 ? 4.0 : m_data.ticks.last();
}

double VoiceBarChart::axisWidth() const
{
    const QFontMetricsF metrics(chartFont());
    double widest = 0;
    for (double tick : m_data.ticks)
        widest = std::max(widest, metrics.horizontalAdvance(m_data.axisValue ? m_data.axisValue(tick) : QString()));
    // Without ticks or a formatter there is no text, so the gap goes too and the plot starts at
    // the left edge.
    return widest > 0 ? widest + kChartAxisGap : 0;
}

QRectF VoiceBarChart::plotArea() const
{
    const double left = axisWidth();
    // Room for the top tick's label, which is centred on its grid line.
    const double top = std::ceil(QFontMetricsF(chartFont()).height() / 2) + 1;
    return QRectF(left, top, std::max(0.0, width() - left), std::max(0.0, height() - top - kChartLabelHeight));
}

QRectF VoiceBarChart::barRect(int index) const
{
    const QRectF plot = plotArea();
    const int bars = int(m_data.values.size());
    const double slot = plot.width() / double(std::max(bars, 1));
    const double w = barWidth(plot.width(), bars);
    const double value = std::max(0.0, m_data.values.value(index));
    // A value of 6 on a scale up to 8 fills 75 of 100 pixels. Values beyond the top are cut to the
    // full height, and negative ones were raised to zero above.
    const double h = std::min(value / scaleTop(), 1.0) * plot.height();
    const double centre = plot.left() + slot * (index + 0.5);
    return QRectF(centre - w / 2, plot.bottom() - h, w, h);
}

QColor VoiceBarChart::barColor(int index) const
{
    QColor color = m_theme.accent();
    if (m_hovered && *m_hovered != index)
        color = withOpacity(color, 0.45);
    return color;
}

void VoiceBarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotArea();
    p.setFont(chartFont());
    const QColor labels = m_theme.textTertiary();
    // Value axis: a grid line and a label at every tick.
    for (double tick : m_data.ticks) {
        const double y = plot.bottom() - std::min(tick / scaleTop(), 1.0) * plot.height();
        // Rounded to a whole pixel, since antialiasing would smear a line that falls between two.
        paintHairline(p, QRectF(plot.left(), std::round(y), plot.width(), 1), m_theme.hairline());
        p.setPen(labels);
        p.drawText(QRectF(0, y - 8, plot.left() - kChartAxisGap, 16), Qt::AlignRight | Qt::AlignVCenter,
                   m_data.axisValue ? m_data.axisValue(tick) : QString());
    }
    for (int i = 0; i < m_data.values.size(); ++i) {
        const QRectF bar = barRect(i);
        if (bar.height() <= 0)
            continue;
        p.setPen(Qt::NoPen);
        p.setBrush(barColor(i));
        p.drawRect(bar);
    }
    // Bar axis: labels only under the chosen bars.
    p.setPen(labels);
    for (int index : m_data.labelledIndexes) {
        // Indexes outside the data are skipped, so a label list that doesn't fit the values does
        // no harm.
        if (index < 0 || index >= m_data.values.size() || !m_data.label)
            continue;
        const QRectF bar = barRect(index);
        p.drawText(QRectF(bar.center().x() - 30, plot.bottom() + 2, 60, kChartLabelHeight - 2),
                   Qt::AlignHCenter | Qt::AlignTop, m_data.label(index));
    }
}

void VoiceBarChart::mouseMoveEvent(QMouseEvent *event)
{
    const QRectF plot = plotArea();
    if (plot.width() <= 0)
        return;
    // Positions over the axis labels come out negative here and count as the first bar.
    setHovered(barAt(event->position().x() - plot.left(), plot.width(), int(m_data.values.size())));
}

void VoiceBarChart::leaveEvent(QEvent *)
{
    setHovered(std::nullopt);
}

} // namespace bramblet
