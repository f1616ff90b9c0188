/*
 * Draws an item's state as a small round mark and turns a permitted click into a signal. A click
 * changes nothing here: the owner answers checkRequested() by calling setState(), which stores the
 * state, moves m_progress towards 0 or 1 and starts or stops the spinner. Both animations only
 * write a number and ask for a repaint, and paintEvent() derives the picture from those numbers
 * and the kind.
 */
#include "job_views/JobItemCheckCircle.h"

#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

namespace bramblet {

// m_progress starts at its final value, so a circle created as done appears without an animation.
// Its initialiser calls isCheckedLook(), so m_kind and m_isChecked must stay declared before it.
JobItemCheckCircle::JobItemCheckCircle(Theme &theme, Kind kind, bool isChecked, bool canCheck, const QString &help,
                                       bool reduceMotion, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_kind(kind)
    , m_isChecked(isChecked)
    , m_canCheck(canCheck)
    , m_reduceMotion(reduceMotion)
    , m_progress(isCheckedLook() ? 1 : 0)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    setToolTip(help);
    // Clicking the circle leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // Needed here because setState() touches the cursor only when m_canCheck changes, and it
    // already holds the new value.
    if (canCheck)
        setHoverCursor(this);
    theme.repaintOnChange(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_canCheck)
            emit checkRequested();
    });
    setState(kind, isChecked, canCheck, help);
}

void JobItemCheckCircle::setState(Kind kind, bool isChecked, bool canCheck, const QString &help)
{
    m_kind = kind;
    m_isChecked = isChecked;
    if (m_canCheck != canCheck) {
        m_canCheck = canCheck;
        if (canCheck)
            setHoverCursor(this);
        else
            unsetCursor();
    }
    setToolTip(help);
    animateTo(isCheckedLook() ? 1 : 0);
    // A repeated running state keeps the spinner it has. With reduced motion none is started and
    // the arc stands still at angle 0.
    if (m_kind == Kind::running && !m_spinner && !m_reduceMotion) {
        auto *spinner = new QVariantAnimation(this);
        spinner->setStartValue(0.0);
        spinner->setEndValue(360.0);
        spinner->setDuration(900);
        spinner->setLoopCount(-1);
        connect(spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_spin = value.toReal();
            update();
        });
        spinner->start();
        m_spinner = spinner;
    } else if (m_kind != Kind::running && m_spinner) {
        m_spinner->stop();
        m_spinner->deleteLater();
    }
    update();
}

void JobItemCheckCircle::animateTo(qreal target)
{
    // qFuzzyCompare() is of no use near zero, so both sides are shifted by 1. A running animation
    // rules out the early return, since its value may just be passing this target on the way to
    // another.
    if (qFuzzyCompare(m_progress + 1, target + 1) && !m_animation)
        return;
    // An animation stopped midway does not emit finished(), so the old target is not written over
    // the new one.
    if (m_animation)
        m_animation->stop();
    if (m_reduceMotion || !isVisible()) {
        m_progress = target;
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_progress);
    animation->setEndValue(target);
    animation->setDuration(260);
    // OutBack runs past its target before settling. On the way to 1 the disc swells briefly; on
    // the way to 0 the clamp below holds back the negative values. The finished handler then sets
    // the exact target.
    animation->setEasingCurve(QEasingCurve::OutBack);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = std::clamp(value.toReal(), 0.0, 1.2);
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target] {
        m_progress = target;
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The order matters: a dismissed or failed item keeps its colour even when it is hovered and can
// be checked.
QColor JobItemCheckCircle::ringColor(const Theme &theme, Kind kind, bool canCheck, bool isHovered)
{
    if (kind == Kind::dismissed)
        return theme.textFaint();
    if (kind == Kind::failed)
        return fixedColor(FixedColor::dangerRed, theme.isLight());
    if (canCheck && isHovered)
        return theme.accent();
    return theme.textTertiary();
}

QPainterPath JobItemCheckCircle::tickPath(qreal sideLength)
{
    // The points are given for a side of 18; a side of 36 doubles them, so the tick starts at
    // (11.2, 18.6).
    const qreal s = sideLength / 18.0;
    QPainterPath path;
    path.moveTo(5.6 * s, 9.3 * s);
    path.lineTo(7.9 * s, 11.6 * s);
    path.lineTo(12.5 * s, 6.7 * s);
    return path;
}

// When this is false QAbstractButton ignores the press, so it goes on to the parent row instead of
// becoming a click.
bool JobItemCheckCircle::hitButton(const QPoint &pos) const
{
    return m_canCheck && rect().contains(pos);
}

void JobItemCheckCircle::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void JobItemCheckCircle::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void JobItemCheckCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    const QPointF centre = box.center();
    if (m_kind == Kind::question) {
        p.setPen(Qt::NoPen);
        p.setBrush(fixedColor(FixedColor::warningOrange, m_theme.isLight()));
        p.drawEllipse(centre, 4, 4);
        return;
    }
    if (m_kind == Kind::running) {
        // A small spinning arc: the indeterminate progress mark.
        QPen track(m_theme.hairline(), 2);
        p.setPen(track);
        p.drawEllipse(centre, 6, 6);
        QPen arc(m_theme.accent(), 2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        // Qt counts in sixteenths of a degree, counter-clockwise from three o'clock. The minus
        // sign makes the 100-degree arc turn clockwise: at m_spin 90 it starts at six o'clock.
        p.drawArc(QRectF(centre.x() - 6, centre.y() - 6, 12, 12), int(-m_spin * 16), 100 * 16);
        return;
    }
    const qreal ring = 1.4;
    p.setPen(QPen(ringColor(m_theme, m_kind, m_canCheck, m_hovered), ring));
    p.setBrush(Qt::NoBrush);
    // Moved in by half the pen width, 0.7, so the stroke is not clipped at the widget's edge.
    p.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    const qreal scale = std::max(0.0, m_progress);
    if (scale > 0.001) {
        // Limits the overshoot: at progress 1.1 the radius would be 9.9 and is held at 9.72.
        const qreal radius = std::min(side / 2.0 * scale, side / 2.0 * 1.08);
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.accent());
        p.drawEllipse(centre, radius, radius);
    }
    // The tick is drawn after the disc has mostly grown, the way a pen would.
    const qreal trim = std::clamp((m_progress - 0.35) / 0.65, 0.0, 1.0);
    if (trim > 0) {
        QPainterPath tick = tickPath(side);
        QPainterPath trimmed;
        const int steps = 24;
        trimmed.moveTo(tick.pointAtPercent(0));
        // Samples the path up to the trimmed length: at trim 0.5, step 12 of 24 lies a quarter of
        // the way along the tick.
        for (int i = 1; i <= steps; ++i)
            trimmed.lineTo(tick.pointAtPercent(trim * i / steps));
        QPen pen(m_theme.onAccent(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(trimmed);
    }
    // A dismissed item that is also checked already shows the tick in this place.
    if (m_kind == Kind::dismissed && !isCheckedLook()) {
        const qreal mark = SymbolIcon::sideForPointSize(8);
        SymbolIcon::paint(p, QRectF(centre.x() - mark / 2, centre.y() - mark / 2, mark, mark), QStringLiteral("xmark"),
                          m_theme.textTertiary());
    }
}

} // namespace bramblet
