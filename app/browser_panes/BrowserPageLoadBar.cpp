/*
 * Draws the moving or steady bar, computing the segment's place afresh from the clock in each
 * paint. The timer only asks for repaints: showing starts it, hiding stops it, and the paint
 * itself stops or restarts it when the motion setting has changed.
 */
#include "browser_panes/BrowserPageLoadBar.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

namespace bramblet {

BrowserPageLoadBar::BrowserPageLoadBar(QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(barHeight);
    // At most 30 frames a second.
    m_frames.setInterval(1000 / 30);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // Reduced motion asked for while the bar runs: it stands still from the next frame.
        if (reducesMotion()) {
            m_frames.stop();
        }
        update();
    });
}

// The travel is the bar plus one segment, so the segment enters and leaves fully out of sight. For
// width 100 it is 30 wide: x is -30 at 0 s and 35 at 0.6 s.
QRectF BrowserPageLoadBar::segmentRect(double width, double height, double seconds)
{
    const double phase = std::fmod(seconds, period) / period;
    const double segment = width * segmentFraction;
    return QRectF((width + segment) * phase - segment, 0, segment, height);
}

void BrowserPageLoadBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (reducesMotion()) {
        m_frames.stop();
        painter.fillRect(rect(), m_color);
        return;
    }
    if (!m_frames.isActive()) {
        m_frames.start();
    }
    QColor track = m_color;
    track.setAlphaF(0.2);
    painter.fillRect(rect(), track);
    // A day holds exactly 72000 periods of 1.2 s, so the wrap causes no jump.
    const double seconds = double(QDateTime::currentMSecsSinceEpoch() % 86400000) / 1000.0;
    painter.fillRect(segmentRect(width(), height(), seconds), m_color);
}

void BrowserPageLoadBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!reducesMotion()) {
        m_frames.start();
    }
}

void BrowserPageLoadBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}

} // namespace bramblet
