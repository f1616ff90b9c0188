/*
 * Draws a progress bar from two animations that never run together. Setting a new state stores it
 * with its percentage, then starts the growing bar or the sliding segment and stops the other;
 * their values feed barRect, which painting fills. The remove state hides the widget and stops
 * both. Repaints are requested as QWidget::update, since the two-argument update declared here
 * hides the inherited one.
 */
#include "terminal/view/TerminalProgressBarView.h"

#include <QPainter>

namespace Gossamvex {

namespace {
const QColor red(0xFF, 0x3B, 0x30);
const QColor orange(0xFF, 0x95, 0x00);
} // namespace

TerminalProgressBarView::TerminalProgressBarView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_grow.setDuration(determinateDurationMs);
    m_grow.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_barWidth = v.toDouble();
        QWidget::update();
    });
    // One cycle goes there and back, so each direction takes indeterminateDurationMs; a loop count
    // of -1 repeats it until stopped.
    m_slide.setDuration(indeterminateDurationMs * 2);
    m_slide.setEasingCurve(QEasingCurve::InOutQuad);
    m_slide.setLoopCount(-1);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_segmentCentre = v.toDouble();
        QWidget::update();
    });
}

QColor TerminalProgressBarView::barColor() const
{
    switch (m_state) {
    case ProgressReportState::error:
        return red;
    case ProgressReportState::pause:
        return orange;
    default:
        return accent;
    }
}

void TerminalProgressBarView::update(ProgressReportState state, std::optional<uint8_t> progress)
{
    // A known bar grows from where it is; a new one from the left edge.
    const double from = m_state != ProgressReportState::remove && m_progress ? barRect().width() : 0.0;
    // Assigned only after the starting width is taken, because barRect reads the old state and
    // percentage.
    m_state = state;
    m_progress = progress;
    setVisible(state != ProgressReportState::remove);
    if (state == ProgressReportState::remove) {
        m_slide.stop();
        m_grow.stop();
        return;
    }
    if (!progress) {
        m_grow.stop();
        restartSlide();
    } else {
        m_slide.stop();
        // At 400 pixels wide, 50 percent ends at 200.
        const double target = width() * *progress / 100.0;
        m_grow.stop();
        m_grow.setStartValue(from);
        m_grow.setEndValue(target);
        m_grow.start();
    }
    QWidget::update();
}

void TerminalProgressBarView::restartSlide()
{
    // At 400 pixels wide the segment is 100 wide and its centre runs from 50 to 350 and back, so
    // its edges stay inside the widget. A width of 0 starts no animation.
    const double s = width() * barWidthRatio;
    m_slide.stop();
    m_segmentCentre = s / 2;
    if (s > 0 && width() > s) {
        // Left to right and back, as one repeating cycle.
        m_slide.setStartValue(s / 2);
        m_slide.setKeyValueAt(0.5, width() - s / 2);
        m_slide.setEndValue(s / 2);
        m_slide.start();
    }
}

QRectF TerminalProgressBarView::barRect() const
{
    if (m_state == ProgressReportState::remove)
        return {};
    if (!m_progress) {
        const double s = width() * barWidthRatio;
        return QRectF(m_segmentCentre - s / 2, 0, s, height());
    }
    // Between animations the bar follows the current width, so a resize shows at once.
    const double w = m_grow.state() == QAbstractAnimation::Running ? m_barWidth : width() * *m_progress / 100.0;
    return QRectF(0, 0, w, height());
}

void TerminalProgressBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state == ProgressReportState::remove)
        return;
    // A new size shows at once, never animated; an unknown amount slides over the new width.
    if (m_progress)
        m_grow.stop();
    else
        restartSlide();
}

void TerminalProgressBarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    const QColor color = barColor();
    // The faint track goes down first so the segment is painted over it.
    if (!m_progress) {
        QColor track = color;
        track.setAlphaF(0.3f);
        p.fillRect(rect(), track);
    }
    p.fillRect(barRect(), color);
}

} // namespace Gossamvex
