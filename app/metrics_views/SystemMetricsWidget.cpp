/*
 * Draws a compact CPU and memory readout, each as an icon, ring gauge or sparkline followed by its
 * value as text. The numbers come from the inspector's history: its changed signal retargets the
 * two gauge animations, then asks for a new layout and a repaint. Texts and sparklines read the
 * history directly at paint time, while the rings use the animated copies in m_shownCpu and
 * m_shownMemory. The size hint and the painting add up the same widths separately, so they must be
 * changed together. Clicks and menu choices only call the supplied actions; the mode itself
 * changes through setDisplayMode.
 */
#include "metrics_views/SystemMetricsWidget.h"

#include "processes/ProcessInspector.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// The sparklines show at most this many of the newest samples.
constexpr int kSeriesLength = 30;
constexpr int kGauge = 16;
constexpr int kSparkWidth = 40;
constexpr int kSparkHeight = 16;
constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr int kBetweenGroups = 8;

QColor cpuColor()
{
    return QColor(0x66, 0x7e, 0xea);
}

QColor memoryColor()
{
    return QColor(0xA8, 0x55, 0xF7);
}

// Both the width measurement and the painting take their font from here, so the reserved space
// fits the drawn text.
QFont valueFont()
{
    return systemFont(12, QFont::DemiBold, true);
}

// Read once, on first use, and kept for the life of the process, a failed read included. The file
// gives kB, so 16318360 becomes about 15936 MB. Zero means the total is unknown, and
// memoryFraction() then reports an empty gauge.
double machineMemoryMB()
{
    static const double total = [] {
        QFile meminfo(QStringLiteral("/proc/meminfo"));
        if (!meminfo.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray line = meminfo.readLine(); // "MemTotal:   16318360 kB"
        const QList<QByteArray> words = line.simplified().split(' ');
        return words.size() >= 2 ? words[1].toDouble() / 1024.0 : 0.0;
    }();
    return total;
}

void paintGauge(QPainter &painter, const QRectF &square, double fraction, const QColor &color)
{
    // The 2-pixel pen is centred on the outline, so one pixel of inset keeps the stroke inside the
    // square.
    const QRectF ring = square.adjusted(1, 1, -1, -1);
    QColor track = color;
    track.setAlphaF(0.2f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(ring);
    // At zero only the faint track remains. Otherwise the arc's span is in sixteenths of a degree
    // and negative for clockwise: 0.25 gives -1440, a quarter turn.
    if (fraction <= 0)
        return;
    QPen arc(color, 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // From the top, clockwise.
    painter.drawArc(ring, 90 * 16, -int(std::round(std::min(fraction, 1.0) * 360 * 16)));
}

// Line and area follow one smooth curve through the points: a cardinal spline of tension 0.5,
// drawn as cubic segments.
QPainterPath smoothThrough(const QList<QPointF> &points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.front());
    const qsizetype n = points.size();
    // An inner point's tangent is a quarter of the step between its two neighbours; an end point
    // has one neighbour and takes half the step to it. With x at 0, 10 and 20 both come to 5, so
    // evenly spaced points keep an even pace. The clamped indices keep the ends inside the list.
    const auto tangent = [&](qsizetype i) {
        const QPointF before = points[std::max<qsizetype>(0, i - 1)];
        const QPointF after = points[std::min(n - 1, i + 1)];
        const double span = (i == 0 || i == n - 1) ? 1.0 : 2.0;
        return (after - before) * (0.5 / span);
    };
    // A third of the tangent on either side turns each pair of points into Bézier control points.
    // Neighbouring segments share the tangent at their common point, which keeps the joint smooth.
    for (qsizetype i = 0; i + 1 < n; ++i)
        path.cubicTo(points[i] + tangent(i) / 3.0, points[i + 1] - tangent(i + 1) / 3.0, points[i + 1]);
    return path;
}

void paintSparkline(QPainter &painter, const QRectF &frame, const QList<double> &data, const QColor &color)
{
    const QList<QPointF> points = SystemMetricsWidget::sparklinePoints(data, frame);
    if (points.isEmpty())
        return;
    const QPainterPath line = smoothThrough(points);
    // The area reaches down to zero, which the scale always holds: the frame's bottom.
    QPainterPath area = line;
    area.lineTo(QPointF(points.back().x(), frame.bottom()));
    area.lineTo(QPointF(points.front().x(), frame.bottom()));
    area.closeSubpath();
    QColor fill = color;
    fill.setAlphaF(0.15f);
    // Filled before the line is drawn, so the line stays on top at full strength.
    painter.fillPath(area, fill);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}

} // namespace

SystemMetricsWidget::SystemMetricsWidget(ProcessInspector &inspector, Theme &theme, DisplayMode mode, Actions actions,
                                         QWidget *parent)
    : QWidget(parent)
    , m_inspector(inspector)
    , m_theme(theme)
    , m_mode(mode)
    , m_actions(std::move(actions))
{
    setToolTip(QStringLiteral("System metrics \u2014 Click to open Process Manager"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Starting from the current values lets the first paint show them without an animation from
    // zero.
    m_shownCpu = cpuFraction();
    m_shownMemory = memoryFraction();
    // A gauge moves to its new value over 0.3 s.
    for (QVariantAnimation *gauge : {&m_cpuGauge, &m_memoryGauge}) {
        gauge->setDuration(300);
        gauge->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(&m_cpuGauge, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shownCpu = v.toDouble();
        update();
    });
    connect(&m_memoryGauge, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shownMemory = v.toDouble();
        update();
    });
    connect(&inspector, &ProcessInspector::changed, this, [this] {
        // Nothing to watch while hidden: the gauges just take the new values.
        const auto animate = [this](QVariantAnimation &gauge, double from, double to) {
            // Stopping first keeps a running animation from overwriting the value set below.
            // Because the start is the fraction currently shown, a change in mid-flight carries on
            // from there without a jump.
            gauge.stop();
            if (!isVisible()) {
                (&gauge == &m_cpuGauge ? m_shownCpu : m_shownMemory) = to;
                return;
            }
            gauge.setStartValue(from);
            gauge.setEndValue(to);
            gauge.start();
        };
        animate(m_cpuGauge, m_shownCpu, cpuFraction());
        animate(m_memoryGauge, m_shownMemory, memoryFraction());
        // The new texts may be wider or narrower, and with a fixed size policy the layout follows
        // the size hint.
        updateGeometry();
        update();
    });
    connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Does not call changeDisplayMode, so the owner can apply a choice from here without a loop. The
// modes differ in width, hence the new layout.
void SystemMetricsWidget::setDisplayMode(DisplayMode mode)
{
    m_mode = mode;
    updateGeometry();
    update();
}

// Spreads the samples evenly across the frame, oldest at the left. For 0, 50 and 100 in a 40 by 16
// frame at the origin the points are (0, 16), (20, 8) and (40, 0).
QList<QPointF> SystemMetricsWidget::sparklinePoints(const QList<double> &data, const QRectF &frame)
{
    QList<QPointF> points;
    if (data.isEmpty())
        return points;
    // The value scale runs from zero (or below, for a negative value) to the largest value.
    const double lowest = std::min(0.0, *std::min_element(data.cbegin(), data.cend()));
    double highest = std::max(0.0, *std::max_element(data.cbegin(), data.cend()));
    // All-zero data would divide by zero below; a range of one puts it on the bottom edge instead.
    // Equal positive values keep their range from zero and run along the top.
    if (highest - lowest < 1e-9)
        highest = lowest + 1;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // A single sample has no interval to divide by and sits in the middle.
        const double x =
            data.size() == 1 ? frame.center().x() : frame.left() + frame.width() * double(i) / double(data.size() - 1);
        const double y = frame.bottom() - (data[i] - lowest) / (highest - lowest) * frame.height();
        points.append(QPointF(x, y));
    }
    return points;
}

// From 100 up the decimal is dropped: 42.37 reads "42.4%", 137.6 reads "138%".
QString SystemMetricsWidget::formatCPU(double percent)
{
    return percent >= 100 ? QString::asprintf("%.0f%%", percent) : QString::asprintf("%.1f%%", percent);
}

// Switches to gigabytes at 1024: 512.4 reads "512M", 1536 reads "1.5G".
QString SystemMetricsWidget::formatCompactMB(double megabytes)
{
    return megabytes >= 1024 ? QString::asprintf("%.1fG", megabytes / 1024.0) : QString::asprintf("%.0fM", megabytes);
}

QString SystemMetricsWidget::cpuText() const
{
    const auto &history = m_inspector.history();
    return history.isEmpty() ? QStringLiteral("\u2014") : formatCPU(history.constLast().totalCPUPercent);
}

QString SystemMetricsWidget::memoryText() const
{
    const auto &history = m_inspector.history();
    return history.isEmpty() ? QStringLiteral("\u2014") : formatCompactMB(history.constLast().totalRSSMB);
}

// Clamped for the ring only: at 137.6 percent the gauge is full while cpuText() still shows the
// real figure.
double SystemMetricsWidget::cpuFraction() const
{
    const auto &history = m_inspector.history();
    return history.isEmpty() ? 0.0 : std::clamp(history.constLast().totalCPUPercent / 100.0, 0.0, 1.0);
}

double SystemMetricsWidget::memoryFraction() const
{
    const auto &history = m_inspector.history();
    // A supplied physicalMemoryMB replaces the reading of /proc/meminfo. With 4096 MB used of
    // 16384 the result is 0.25.
    const double total = m_actions.physicalMemoryMB ? m_actions.physicalMemoryMB() : machineMemoryMB();
    if (history.isEmpty() || total <= 0)
        return 0.0;
    return std::clamp(history.constLast().totalRSSMB / total, 0.0, 1.0);
}

QList<double> SystemMetricsWidget::cpuSeries() const
{
    QList<double> series;
    const auto &history = m_inspector.history();
    // Starts at the sample that leaves the newest 30: index 15 of 45, or 0 when there are fewer.
    for (qsizetype i = std::max<qsizetype>(0, history.size() - kSeriesLength); i < history.size(); ++i)
        series << history[i].totalCPUPercent;
    return series;
}

QList<double> SystemMetricsWidget::memorySeries() const
{
    QList<double> series;
    const auto &history = m_inspector.history();
    for (qsizetype i = std::max<qsizetype>(0, history.size() - kSeriesLength); i < history.size(); ++i)
        series << history[i].totalRSSMB;
    return series;
}

// Mirrors the advances in paintEvent: symbol width, gap, then text. A change to either must be
// made in both, or the second value is cut off or leaves a hole.
int SystemMetricsWidget::groupWidth(bool cpu) const
{
    const int text = QFontMetrics(valueFont()).horizontalAdvance(cpu ? cpuText() : memoryText());
    switch (m_mode) {
    case DisplayMode::text:
        return 10 + 3 + text;
    case DisplayMode::gauges:
        return kGauge + 4 + text;
    case DisplayMode::sparklines:
        break;
    }
    return kSparkWidth + 4 + text;
}

QSize SystemMetricsWidget::sizeHint() const
{
    const int height = std::max(kSparkHeight, QFontMetrics(valueFont()).height()) + 2 * kPadY;
    // In gauge mode this is 8 + 20 + 8 + 20 + 8, so 64 pixels plus the two text widths.
    return {kPadX + groupWidth(true) + kBetweenGroups + groupWidth(false) + kPadX, height};
}

void SystemMetricsWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = height() / 2.0;
    double x = kPadX;
    const QFont font = valueFont();
    const QFontMetrics metrics(font);
    // CPU first, then memory; x carries the left edge from one part to the next.
    for (bool cpu : {true, false}) {
        const QColor color = cpu ? cpuColor() : memoryColor();
        int gap = 3;
        switch (m_mode) {
        case DisplayMode::text:
            SymbolIcon::paint(painter, QRectF(x, centre - 5, 10, 10),
                              cpu ? QStringLiteral("cpu") : QStringLiteral("memorychip"), m_theme.textSecondary());
            x += 10;
            break;
        case DisplayMode::gauges:
            paintGauge(painter, QRectF(x, centre - kGauge / 2.0, kGauge, kGauge), cpu ? m_shownCpu : m_shownMemory,
                       color);
            x += kGauge;
            gap = 4;
            break;
        case DisplayMode::sparklines:
            paintSparkline(painter, QRectF(x, centre - kSparkHeight / 2.0, kSparkWidth, kSparkHeight),
                           cpu ? cpuSeries() : memorySeries(), color);
            x += kSparkWidth;
            gap = 4;
            break;
        }
        x += gap;
        const QString text = cpu ? cpuText() : memoryText();
        painter.setFont(font);
        painter.setPen(m_theme.text());
        // The extra pixel only gives the text rectangle some slack; it is not part of the advance
        // or of groupWidth().
        painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(text) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text);
        x += metrics.horizontalAdvance(text) + kBetweenGroups;
    }
}

void SystemMetricsWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release inside the widget, so dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_actions.openProcessManager)
        m_actions.openProcessManager();
}

// The check mark reflects the mode at the time of building. Choosing an entry only reports it
// through changeDisplayMode, and without that action it has no effect.
QMenu *SystemMetricsWidget::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const std::pair<DisplayMode, const char *> modes[] = {
        {DisplayMode::text, "Text"}, {DisplayMode::gauges, "Gauges"}, {DisplayMode::sparklines, "Sparklines"}};
    for (const auto &[mode, title] : modes) {
        QAction *action = menu->addAction(QString::fromLatin1(title));
        action->setCheckable(true);
        action->setChecked(mode == m_mode);
        // A plain copy, because C++17 lambdas cannot capture a structured binding; held by value,
        // it also outlives the local array.
        const DisplayMode chosen = mode;
        connect(action, &QAction::triggered, this, [this, chosen] {
            if (m_actions.changeDisplayMode)
                m_actions.changeDisplayMode(chosen);
        });
    }
    return menu;
}

void SystemMetricsWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildMenu(this);
    // popup() returns at once, so the menu must live on the heap and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace bramblet
