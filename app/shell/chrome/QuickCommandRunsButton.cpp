/*
 * Draws a terminal-shaped button whose look and text come from closures that are asked anew each
 * time; no run state is kept here. refresh() sets the enabled state, tooltip and animation timer,
 * while paintEvent() asks for the failure flag and running count on its own. The timer only
 * advances m_phase and repaints, so refresh() has to be called for it to start or stop. Closures
 * that were not supplied read as no runs, no failure and available.
 */
#include "shell/chrome/QuickCommandRunsButton.h"

#include "processes/ServiceViewModel.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PressButtonStyle.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTimer>

#include <cmath>

namespace bramblet {

QuickCommandRunsButton::QuickCommandRunsButton(Theme &theme, Source source, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_source(std::move(source))
    , m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("QuickCommandRunsButton"));
    setFixedSize(side, side);
    setHoverCursor(this);
    theme.repaintOnChange(this);
    m_tick->setInterval(33);
    connect(m_tick, &QTimer::timeout, this, [this] {
        m_phase = std::fmod(m_phase + 0.033, 1.0); // one turn a second
        update();
    });
    // Toggling the output may change what the tooltip has to say, so the source is read again
    // straight after.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_source.toggleRunOutput)
            m_source.toggleRunOutput();
        refresh();
    });
    refresh();
}

int QuickCommandRunsButton::runningCount() const
{
    int count = 0;
    const QList<ServiceViewModel *> runs = m_source.runs ? m_source.runs() : QList<ServiceViewModel *>();
    for (ServiceViewModel *run : runs) {
        if (!run)
            continue;
        const ProcessState state = run->project().state;
        if (state == ProcessState::starting || state == ProcessState::running)
            ++count;
    }
    return count;
}

bool QuickCommandRunsButton::hasUnseenFailure() const
{
    return m_source.hasUnseenFailure && m_source.hasUnseenFailure();
}

// The first case that applies wins: no drawer, then an unseen failure, then the show or hide text.
// Hide needs the drawer visible, its bottom part open and a current run; with two runs going and
// one of these unmet the text is "Show command output (2 running)".
QString QuickCommandRunsButton::helpText() const
{
    if (!isAvailable())
        return QString::fromLatin1(unavailableText);
    if (hasUnseenFailure())
        return QStringLiteral("Show the failed command");
    const bool shown = m_source.isVisible && m_source.isVisible() &&
        !(m_source.isBottomCollapsed && m_source.isBottomCollapsed()) && m_source.hasCurrentRun &&
        m_source.hasCurrentRun();
    QString text = (shown ? QStringLiteral("Hide") : QStringLiteral("Show")) + QStringLiteral(" command output");
    if (const int running = runningCount(); running >= 1)
        text += QStringLiteral(" (%1 running)").arg(running);
    return text;
}

void QuickCommandRunsButton::refresh()
{
    setEnabled(isAvailable());
    setToolTip(helpText());
    const bool running = runningCount() > 0;
    // start() on a running QTimer restarts its interval, so without the isActive() check frequent
    // refreshes could hold back the tick. m_phase is kept on stopping, and the next animation goes
    // on from there.
    if (running && !m_tick->isActive())
        m_tick->start();
    else if (!running && m_tick->isActive())
        m_tick->stop();
    update();
}

void QuickCommandRunsButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity(this) * (isDown() ? 0.8 : 1.0));
    if (m_hovered)
        paintRoundedFrame(p, QRectF(rect()), 6, m_theme.hover());

    const bool failed = hasUnseenFailure();
    const QColor tint =
        failed ? m_theme.fixed(FixedColor::errorRed) : (m_hovered ? m_theme.textStrong() : m_theme.textSecondary());
    const QColor segment = failed ? m_theme.textStrong() : m_theme.accent();
    const QRectF frame(QPointF((side - 15.06) / 2, (side - 11.5) / 2), QSizeF(15.06, 11.5));
    const bool running = runningCount() > 0;

    QPainterPath border;
    border.addRoundedRect(frame, 2.1, 2.1);
    p.setPen(QPen(withOpacity(tint, running ? 0.25 : 1.0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
    if (running) {
        // The segment runs round the frame with a fading tail of eight steps.
        const qreal length = border.length();
        const qreal fraction = 0.45;
        // The faintest copy comes first, so the full-strength head is painted last and on top.
        // Step 8 has opacity 0.3 * (1/9), about 0.03, and step 1 about 0.27.
        for (int step = 8; step >= 0; --step) {
            // Adding 1.0 keeps the fmod argument positive: phase 0.1 at step 8 gives 0.94 rather
            // than -0.06.
            const qreal start = std::fmod(m_phase - step * 0.02 + 1.0, 1.0);
            const qreal opacity = step == 0 ? 1.0 : 0.3 * (1.0 - step / 9.0);
            QPainterPath piece;
            const int samples = 24;
            for (int i = 0; i <= samples; ++i) {
                // The segment may cross the path's starting point, so each sample wraps: from 0.94
                // the last one, 0.45 further on, lies at 0.39. Going by length spaces the samples
                // evenly, as a path's percent does not advance linearly along its curves.
                const qreal at = std::fmod(start + fraction * i / samples, 1.0);
                const QPointF point = border.pointAtPercent(border.percentAtLength(at * length));
                if (i == 0)
                    piece.moveTo(point);
                else
                    piece.lineTo(point);
            }
            p.setPen(QPen(withOpacity(segment, opacity), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(piece);
        }
    }
    // The prompt inside the frame: a chevron and a short line.
    p.setPen(QPen(tint, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF origin = frame.topLeft();
    p.drawPolyline(
        QPolygonF(QList<QPointF>{origin + QPointF(3.6, 3.4), origin + QPointF(5.8, 5.75), origin + QPointF(3.6, 8.1)}));
    p.drawLine(origin + QPointF(7.4, 8.1), origin + QPointF(10.8, 8.1));
}

void QuickCommandRunsButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void QuickCommandRunsButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

} // namespace bramblet
