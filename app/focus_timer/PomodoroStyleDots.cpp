/*
 * Draws a row of round buttons, one for each background look in the list below, and marks the
 * chosen one. A click only calls the callback given to the row; the mark moves through
 * setSelectedStyle, which tells each dot whether it is now the chosen one. A dot turns that into a
 * target scale, animates towards it or jumps there, and repaints from its current scale at each
 * step.
 */
#include "focus_timer/PomodoroStyleDots.h"

#include "model/PomodoroStyleTitle.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace bramblet {

namespace {

// The dots enter the row in this order. A look left out here gets no dot, and selecting it would
// leave no dot marked.
constexpr PomodoroVisualStyle allStyles[] = {PomodoroVisualStyle::floatingBubbles, PomodoroVisualStyle::softPulsate,
                                             PomodoroVisualStyle::etherealDrift, PomodoroVisualStyle::gentleGlow};

} // namespace

PomodoroStyleDot::PomodoroStyleDot(PomodoroVisualStyle style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_animation(new QVariantAnimation(this))
{
    setToolTip(title(style));
    setAccessibleName(title(style));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // A spring that settles a little past its mark.
    m_animation->setDuration(400);
    m_animation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        update();
    });
}

QColor PomodoroStyleDot::color(PomodoroVisualStyle style)
{
    switch (style) {
    case PomodoroVisualStyle::floatingBubbles:
        return QColor(0x79, 0xCB, 0xFF);
    case PomodoroVisualStyle::softPulsate:
        return QColor(0xA6, 0xB0, 0xFF);
    case PomodoroVisualStyle::etherealDrift:
        return QColor(0xFF, 0xC1, 0x07);
    case PomodoroVisualStyle::gentleGlow:
        return QColor(0xE4, 0xAA, 0xFF);
    }
    return Qt::white;
}

QString PomodoroStyleDot::title(PomodoroVisualStyle style)
{
    return pomodoroVisualStyleTitle(style);
}

void PomodoroStyleDot::setSelected(bool selected, bool animated)
{
    // While the animation runs, a call with an unchanged flag still goes on, so a call without
    // animation can end the movement at once.
    if (m_selected == selected && m_animation->state() != QAbstractAnimation::Running)
        return;
    m_selected = selected;
    const double target = selected ? 1.2 : 1.0;
    m_animation->stop();
    if (animated && isVisible()) {
        // Starting from the scale on screen avoids a jump when the choice flips midway: a dot
        // deselected at 1.1 shrinks from 1.1 to 1.0.
        m_animation->setStartValue(m_scale);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_scale = target;
        update();
    }
}

QSize PomodoroStyleDot::sizeHint() const
{
    // The dot, its ring 3 px out and the glow, at the enlarged scale.
    return {24, 24};
}

void PomodoroStyleDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(m_scale, m_scale);
    const QColor dot = color(m_style);
    if (m_selected) {
        // The glow: the dot's colour fading out over 4 px beyond the ring.
        QRadialGradient glow(QPointF(0, 0), 12);
        QColor inner = dot;
        inner.setAlphaF(0.6f);
        QColor outer = dot;
        outer.setAlphaF(0);
        // The gradient's radius is 12, so the fade starts 8 units out, on the ring's centre line;
        // everything nearer keeps the 0.6 opacity.
        glow.setColorAt(8.0 / 12.0, inner);
        glow.setColorAt(1, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), 12, 12);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QPointF(0, 0), 5, 5);
    if (m_selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2));
        // The 2-unit pen covers 7 to 9 units, which leaves a gap to the dot's edge at 5; at scale
        // 1.2 the ring ends 10.8 px out.
        p.drawEllipse(QPointF(0, 0), 8, 8);
    }
}

PomodoroStyleDots::PomodoroStyleDots(PomodoroVisualStyle selected, std::function<void(PomodoroVisualStyle)> onSelect,
                                     QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("pomodoroStyleDots"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    for (PomodoroVisualStyle style : allStyles) {
        auto *dot = new PomodoroStyleDot(style, this);
        dot->setSelected(style == selected, false);
        connect(dot, &QAbstractButton::clicked, this, [this, style] {
            if (m_onSelect)
                m_onSelect(style);
        });
        row->addWidget(dot, 0, Qt::AlignVCenter);
        m_dots.append(dot);
    }
}

void PomodoroStyleDots::setSelectedStyle(PomodoroVisualStyle style)
{
    if (m_selected == style)
        return;
    m_selected = style;
    for (PomodoroStyleDot *dot : m_dots)
        dot->setSelected(dot->style() == style);
}

void PomodoroStyleDots::paintEvent(QPaintEvent *)
{
    // A thin translucent capsule behind the dots.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px outline is centred on the path, so half a pixel inwards keeps it within the widget.
    // At the hinted height of 48 (a 24 px dot and two 12 px margins) the path is 47 high and the
    // end radius 23.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
    p.drawRoundedRect(r, radius, radius);
}

} // namespace bramblet
