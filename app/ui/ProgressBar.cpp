/*
 * Draws a progress capsule whose accent part comes from filledSpan(): a fixed share of the width
 * when a fraction is set, otherwise a segment placed by the clock. A timer only triggers repaints;
 * the position depends on the time alone, so late or dropped frames do not slow the segment.
 */
#include "ui/ProgressBar.h"

#include "ui/Theme.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace bramblet {

ProgressBar::ProgressBar(Theme &theme, std::optional<double> fraction, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_frames(new QTimer(this))
    , m_seconds([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    theme.repaintOnChange(this);
    setFraction(fraction);
}

void ProgressBar::setFraction(std::optional<double> fraction)
{
    m_fraction = fraction;
    // The moving segment redraws every frame, but only while it can be seen.
    if (fraction || !isVisible())
        m_frames->stop();
    else
        m_frames->start();
    update();
}

void ProgressBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // setFraction() does not start the timer on a hidden widget, as in the constructor, so the
    // start is made up for here.
    if (!m_fraction)
        m_frames->start();
}

void ProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames->stop();
}

std::pair<qreal, qreal> ProgressBar::filledSpan(double seconds) const
{
    const qreal w = width();
    if (m_fraction) {
        const double f = std::clamp(*m_fraction, 0.0, 1.0);
        return {0, w * f};
    }
    // The segment travels from just outside the left end to just outside the right. At a width of
    // 100 and 0.6 seconds, t is 0.5 and the span is 130 * 0.5 - 30 = 35 to 65.
    const qreal segment = 0.3 * w;
    const double t = std::fmod(seconds, 1.2) / 1.2;
    const qreal x = (w + segment) * t - segment;
    return {x, x + segment};
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF r(rect());
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    // Cuts off the parts of the segment that lie beyond the ends, where filledSpan() goes below 0
    // or past the width.
    p.setClipPath(capsule);
    p.fillRect(r, m_theme.hairline());
    const auto [from, to] = filledSpan(m_seconds());
    if (to > from) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(from, 0, to - from, r.height()), r.height() / 2, r.height() / 2);
        p.fillPath(fill, m_theme.accent());
    }
}

} // namespace bramblet
