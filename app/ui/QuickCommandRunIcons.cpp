/*
 * Draws the icons for a command run: a terminal symbol whose outline is circled by a bright
 * segment while running, and a status icon that shows this one or a result symbol. The segment's
 * place is computed from the clock at each paint, and a timer merely asks for repaints while the
 * icon is running, visible and allowed to move. The status icon owns a terminal icon as a child
 * and switches it on and off in setStatus().
 */
#include "ui/QuickCommandRunIcons.h"

#include "ui/FixedColor.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace bramblet {

namespace {

constexpr QSizeF iconFrame{20, 15};
const QString terminalSymbol = QStringLiteral("terminal");

// The points of the outline between two fractions of its length, for a trimmed stroke.
QPolygonF trimmedOutline(const QPainterPath &outline, qreal from, qreal to)
{
    QPolygonF points;
    const qreal length = outline.length();
    // One step for each half unit of length, and at least two, so that the polyline follows the
    // rounded corners. A stretch of 10 units gets 20 steps.
    const int steps = std::max(2, int(std::ceil((to - from) * length / 0.5)));
    for (int i = 0; i <= steps; ++i) {
        const qreal at = std::clamp(from + (to - from) * i / steps, 0.0, 1.0);
        // pointAtPercent() is not even along curves, so the length is converted first; otherwise
        // the points would bunch up or spread out at the corners.
        points << outline.pointAtPercent(outline.percentAtLength(at * length));
    }
    return points;
}

} // namespace

QuickCommandTerminalIcon::QuickCommandTerminalIcon(Theme &theme, ColorRole tint, ColorRole segment, Geometry geometry,
                                                   qreal scale, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_tint(std::move(tint))
    , m_segment(std::move(segment))
    , m_geometry(geometry)
    , m_scale(scale)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_timer(new QTimer(this))
{
    // segmentStrokes() divides by tailSteps.
    Q_ASSERT(m_geometry.tailSteps >= 1);
    // The size is rounded to whole pixels while painting uses the exact scale: at 0.75 the 20 x 15
    // frame is 15 x 11.25, and the widget 15 x 11.
    setFixedSize(int(std::round(iconFrame.width() * scale)), int(std::round(iconFrame.height() * scale)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(1000 / 30);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    theme.repaintOnChange(this);
}

void QuickCommandTerminalIcon::setRunning(bool running)
{
    m_running = running;
    updateTimer();
    update();
}

void QuickCommandTerminalIcon::setReduceMotion(std::function<bool()> reduceMotion)
{
    m_reduceMotion = std::move(reduceMotion);
    updateTimer();
    update();
}

void QuickCommandTerminalIcon::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    update();
}

bool QuickCommandTerminalIcon::isAnimating() const
{
    return m_timer->isActive();
}

void QuickCommandTerminalIcon::updateTimer()
{
    // Every change to one of these conditions has to be followed by a call to this method. The
    // reduceMotion function is asked here and again in paintEvent; when it is empty, motion is
    // allowed.
    const bool animate = m_running && isVisible() && !(m_reduceMotion && m_reduceMotion());
    // Starting a QTimer that already runs would begin its interval anew, hence the check.
    if (animate && !m_timer->isActive())
        m_timer->start();
    else if (!animate)
        m_timer->stop();
}

void QuickCommandTerminalIcon::showEvent(QShowEvent *)
{
    updateTimer();
}

void QuickCommandTerminalIcon::hideEvent(QHideEvent *)
{
    updateTimer();
}

// The share of the current period that has passed, from 0 up to 1. Icons with the same clock and
// period move in step because the reference is fixed. With a period of 2, 2.5 seconds after the
// reference gives 0.25; half a second before it, fmod gives -0.25, which becomes 0.75.
qreal QuickCommandTerminalIcon::phaseAt(const QDateTime &time, qreal period)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const qreal seconds = reference.msecsTo(time) / 1000.0;
    const qreal phase = std::fmod(seconds, period) / period;
    return phase < 0 ? phase + 1 : phase;
}

QList<QuickCommandTerminalIcon::Stroke> QuickCommandTerminalIcon::segmentStrokes(qreal phase, const Geometry &geometry)
{
    QList<Stroke> strokes;
    // A piece that reaches back past the start of the outline is drawn as its end and its start.
    const auto piece = [&strokes](qreal a, qreal b, qreal opacity, bool round) {
        if (a < 0)
            strokes.append({1 + a, 1, opacity, round});
        if (b > 0)
            strokes.append({std::max(a, 0.0), b, opacity, round});
    };
    // The tail is made of overlapping layers that all end at the head, so their opacities add up
    // towards it and the tail fades out behind. With a segmentFraction of 0.2 and 4 steps, the
    // layers are 0.05, 0.1 and 0.15 long. At phase 0.1 the longest starts at -0.05 and is split
    // into 0.95 to 1 and 0 to 0.1.
    const qreal step = geometry.segmentFraction / geometry.tailSteps;
    for (int i = 1; i < geometry.tailSteps; ++i)
        piece(phase - i * step, phase, geometry.tailLayerOpacity, false);
    // The head comes last, so that it lies on top of the tail: a short, fully opaque piece with
    // round caps.
    piece(phase - 0.02, phase, 1, true);
    return strokes;
}

void QuickCommandTerminalIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the 20 x 15 frame, scaled about the centre to the widget.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(m_scale, m_scale);
    p.translate(-iconFrame.width() / 2, -iconFrame.height() / 2);
    const QRectF frame(QPointF(0, 0), iconFrame);
    const int side = SymbolIcon::sideForPointSize(14);
    const QRectF symbolRect(frame.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    const QColor tint = m_tint(m_theme);
    if (!m_running) {
        SymbolIcon::paint(p, symbolRect, terminalSymbol, tint);
        return;
    }
    // The outline dimmed, the prompt inside at full strength.
    p.setOpacity(m_geometry.dimmedBorderOpacity);
    SymbolIcon::paint(p, symbolRect, terminalSymbol, tint);
    p.setOpacity(1);
    // The clip lies 1 unit inside the border on each side, so the second, opaque drawing of the
    // symbol covers the prompt and leaves the outline dimmed.
    const QSizeF inner = m_geometry.borderSize - QSizeF(2, 2);
    p.save();
    p.setClipRect(QRectF(frame.center() - QPointF(inner.width() / 2, inner.height() / 2), inner));
    SymbolIcon::paint(p, symbolRect, terminalSymbol, tint);
    p.restore();

    const QSizeF border = m_geometry.borderSize;
    const QRectF borderRect(frame.center() - QPointF(border.width() / 2, border.height() / 2), border);
    QPainterPath outline;
    // Moved in by half the line width, so that the stroke's outer edge falls on borderSize.
    outline.addRoundedRect(borderRect.adjusted(m_geometry.lineWidth / 2, m_geometry.lineWidth / 2,
                                               -m_geometry.lineWidth / 2, -m_geometry.lineWidth / 2),
                           m_geometry.cornerSize, m_geometry.cornerSize);
    const QColor segment = m_segment(m_theme);
    QPen pen(segment, m_geometry.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setBrush(Qt::NoBrush);
    // With motion reduced, the whole outline is drawn in the segment colour, which still marks the
    // icon as running.
    if (m_reduceMotion && m_reduceMotion()) {
        p.setPen(pen);
        p.drawPath(outline);
        return;
    }
    for (const Stroke &stroke : segmentStrokes(phaseAt(m_clock(), m_geometry.period), m_geometry)) {
        pen.setCapStyle(stroke.roundCaps ? Qt::RoundCap : Qt::FlatCap);
        p.setPen(pen);
        p.setOpacity(stroke.opacity);
        p.drawPolyline(trimmedOutline(outline, stroke.from, stroke.to));
    }
}

// ---- The run tab's status icon.

QuickCommandRunStatusIcon::QuickCommandRunStatusIcon(Theme &theme, Status status, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_status(status)
    , m_terminal(new QuickCommandTerminalIcon(
          theme, [](const Theme &t) { return t.textSecondary(); }, [](const Theme &t) { return t.accent(); }, {}, 0.75,
          this))
{
    const int side = SymbolIcon::sideForPointSize(10.5);
    // Large enough for either the symbol or the terminal icon, so the size stays the same when the
    // status changes.
    setFixedSize(std::max(side, m_terminal->width()), std::max(side, m_terminal->height()));
    m_terminal->move((width() - m_terminal->width()) / 2, (height() - m_terminal->height()) / 2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    theme.repaintOnChange(this);
    // Run even for the initial status, because a child that is not hidden explicitly would appear
    // together with its parent.
    setStatus(status);
}

void QuickCommandRunStatusIcon::setStatus(Status status)
{
    m_status = status;
    m_terminal->setVisible(status == Status::running);
    m_terminal->setRunning(status == Status::running);
    update();
}

QString QuickCommandRunStatusIcon::symbolName() const
{
    switch (m_status) {
    case Status::running:
        // No symbol for this status: the terminal child does the drawing, and paintEvent returns
        // early.
        return {};
    case Status::succeeded:
        return QStringLiteral("checkmark");
    case Status::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Status::stopped:
        return QStringLiteral("stop.fill");
    }
    return {};
}

QColor QuickCommandRunStatusIcon::symbolColor() const
{
    switch (m_status) {
    case Status::running:
        return m_theme.accent();
    case Status::succeeded:
        return m_theme.fixed(FixedColor::successGreen);
    case Status::failed:
        return m_theme.fixed(FixedColor::errorRed);
    case Status::stopped:
        return m_theme.fixed(FixedColor::neutralGrey);
    }
    return {};
}

void QuickCommandRunStatusIcon::paintEvent(QPaintEvent *)
{
    if (m_status == Status::running)
        return;
    QPainter p(this);
    const int side = SymbolIcon::sideForPointSize(10.5);
    SymbolIcon::paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), symbolName(),
                      symbolColor());
}

} // namespace bramblet
