/*
 * Shrinks a button's drawing while it is pressed. The button's pressed and released signals start
 * an animation of the scale, each new value asks the button to repaint, and apply() then hands
 * that scale to the button's painter.
 */
#include "ui/PressButtonStyle.h"

#include "ui/ThemeAnimation.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVariantAnimation>

namespace bramblet {

PressButtonStyle::PressButtonStyle(QAbstractButton *button, qreal pressedScale)
    : QObject(button)
    , m_button(button)
    , m_pressedScale(pressedScale)
    , m_animation(nullptr)
{
    connect(button, &QAbstractButton::pressed, this, [this] { animateTo(m_pressedScale); });
    connect(button, &QAbstractButton::released, this, [this] { animateTo(1); });
}

void PressButtonStyle::animateTo(qreal target)
{
    // Made at the first press: most buttons of a window are never pressed.
    if (m_animation == nullptr) {
        m_animation = new QVariantAnimation(this);
        const ThemeAnimation hover = ThemeAnimation::hover();
        m_animation->setDuration(hover.durationMs);
        m_animation->setEasingCurve(hover.curve);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_scale = value.toReal();
            if (m_button)
                m_button->update();
        });
    }
    // The new run starts from the scale reached so far, so a release halfway through the shrink,
    // at 0.97 say, grows back from 0.97 without a jump.
    m_animation->stop();
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(target);
    m_animation->start();
}

void PressButtonStyle::apply(QPainter &painter) const
{
    if (!m_button || qFuzzyCompare(m_scale, 1.0))
        return;
    // Moving the centre to the origin, scaling and moving back leaves the centre where it was.
    const QPointF centre = QRectF(m_button->rect()).center();
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);
}

} // namespace bramblet
