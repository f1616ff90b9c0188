/*
 * Enter and leave events go through setHovered(), which aims one reused animation at 1 or 0; each
 * of its steps stores m_hoverAmount and repaints.
 */
#include "ui/HoverButton.h"

#include "ui/ThemeAnimation.h"

#include <QVariantAnimation>

namespace bramblet {

bool HoverButton::isHoverEasing() const
{
    return m_hoverEase && m_hoverEase->state() == QAbstractAnimation::Running;
}

void HoverButton::setHovered(bool hovered)
{
    // During a split drag a change is dropped, not kept for later; the next enter or leave event
    // after it counts again.
    if (m_splitDragging || hovered == m_hovered) {
        return;
    }
    m_hovered = hovered;
    // Made on the first hover, which is why isHoverEasing() has to check for null.
    if (!m_hoverEase) {
        const ThemeAnimation ease = ThemeAnimation::easeOut();
        m_hoverEase = new QVariantAnimation(this);
        m_hoverEase->setDuration(ease.durationMs);
        m_hoverEase->setEasingCurve(ease.curve);
        connect(m_hoverEase, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_hoverAmount = value.toReal();
            update();
        });
    }
    // From wherever the look is now, so a quick in-and-out reverses smoothly.
    m_hoverEase->stop();
    m_hoverEase->setStartValue(m_hoverAmount);
    m_hoverEase->setEndValue(hovered ? 1.0 : 0.0);
    // A reversal at 0.4 runs from 0.4 to 0 over the full duration.
    m_hoverEase->start();
    update();
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
