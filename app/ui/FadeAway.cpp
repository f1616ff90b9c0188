#include "ui/FadeAway.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace bramblet {

namespace {

// Takes the widget out of reach: no clicks, no focus, nothing that keys could go to.
void makeUnreachable(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget *focused = QApplication::focusWidget(); focused && (focused == widget || widget->isAncestorOf(focused)))
        focused->clearFocus();
    widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

QPropertyAnimation *easeOut(QObject *target, const QByteArray &property, const QVariant &from, const QVariant &to,
                            int durationMs, QObject *parent)
{
    auto *animation = new QPropertyAnimation(target, property, parent);
    animation->setDuration(durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

} // namespace

void fadeAwayAndDelete(QWidget *widget, bool animated, int durationMs)
{
    if (!widget)
        return;
    if (!animated || !widget->isVisible()) {
        widget->hide();
        widget->deleteLater();
        return;
    }
    makeUnreachable(widget);
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    QPropertyAnimation *fade = easeOut(effect, "opacity", 1.0, 0.0, durationMs, widget);
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [widget] {
        widget->hide();
        widget->deleteLater();
    });
    fade->start();
}

void fadeIn(QWidget *widget, bool animated, int durationMs)
{
    if (!widget || !animated)
        return;
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    QPropertyAnimation *fade = easeOut(effect, "opacity", 0.0, 1.0, durationMs, widget);
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [widget, effect] {
        if (widget->graphicsEffect() == effect)
            widget->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void slideInFromTrailingEdge(QWidget *widget, bool animated, int durationMs)
{
    if (!widget || !animated || !widget->parentWidget())
        return;
    const QPoint target = widget->pos();
    const QPoint start(widget->parentWidget()->width(), target.y());
    widget->move(start);
    easeOut(widget, "pos", start, target, durationMs, widget)->start(QAbstractAnimation::DeleteWhenStopped);
}

void slideAwayAndDelete(QWidget *widget, bool animated, int durationMs)
{
    if (!widget)
        return;
    if (!animated || !widget->isVisible() || !widget->parentWidget()) {
        widget->hide();
        widget->deleteLater();
        return;
    }
    makeUnreachable(widget);
    const QPoint end(widget->parentWidget()->width(), widget->y());
    QPropertyAnimation *slide = easeOut(widget, "pos", widget->pos(), end, durationMs, widget);
    QObject::connect(slide, &QPropertyAnimation::finished, widget, [widget] {
        widget->hide();
        widget->deleteLater();
    });
    slide->start();
}

} // namespace bramblet
