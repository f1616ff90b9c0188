/*
 * Opens and closes overlay widgets with eased animations of opacity, position or scale. The
 * closing functions share one path: a widget that can't be animated is hidden and deleted straight
 * away, any other is first cut off from input and then deleted by the handler of the animation's
 * end. The two scaling functions drive a painted picture beside the widget from a progress of 0 to
 * 1, while the others animate a property of the widget or of its opacity effect. A widget holds
 * one graphics effect at a time, so a later call replaces the effect of an earlier one.
 */
#include "ui/FadeAway.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace bramblet {

namespace {

// Takes the widget out of reach: no clicks, no focus, nothing that keys could go to.
void makeUnreachable(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Changing the focus policy doesn't take away focus that is already held, so it is cleared
    // first.
    if (QWidget *focused = QApplication::focusWidget(); focused && (focused == widget || widget->isAncestorOf(focused)))
        focused->clearFocus();
    widget->setFocusPolicy(Qt::NoFocus);
    // Mouse transparency covers the children too, but a focus policy belongs to one widget, so
    // each descendant is set by itself.
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

// The animation is returned unstarted, so that callers can connect to its end first; `parent` owns
// it.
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

// The stand-in of a widget while it scales: its picture drawn at a scale about an anchor, faded.
class ScaledPicture : public QWidget {
public:
    // A sibling of the widget rather than a child: hiding the widget or drawing it at opacity 0
    // must not affect its picture.
    ScaledPicture(QWidget *of, QPixmap picture)
        : QWidget(of->parentWidget())
        , m_picture(std::move(picture))
    {
        setObjectName(of->objectName() + QStringLiteral("Picture"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(of->geometry());
        // Children lying at (100, 40), 200 wide, in a wider transparent layer give the anchor
        // (199, 40), so the scaling centres on them and not on the layer. Without visible children
        // the whole widget counts.
        const QRect held = of->childrenRect().isEmpty() ? of->rect() : of->childrenRect();
        m_anchor = QPointF(held.center().x(), held.top());
    }

    void setProgress(qreal scale, qreal opacity)
    {
        m_scale = scale;
        m_opacity = opacity;
        setProperty("scale", scale);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(std::clamp(m_opacity, 0.0, 1.0));
        // Keeps the anchor fixed and scales the rest towards it: at scale 0.9 with the anchor at x
        // 199, the pixel at 299 is drawn at 289.
        painter.translate(m_anchor);
        painter.scale(m_scale, m_scale);
        painter.translate(-m_anchor);
        painter.drawPixmap(QPoint(0, 0), m_picture);
    }

private:
    QPixmap m_picture;
    QPointF m_anchor;
    qreal m_scale = 1;
    qreal m_opacity = 1;
};

QVariantAnimation *progressAnimation(int durationMs, QObject *parent)
{
    auto *animation = new QVariantAnimation(parent);
    animation->setDuration(durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

} // namespace

void scaleFadeIn(QWidget *widget, qreal fromScale, bool animated, int durationMs)
{
    if (!widget || !animated || !widget->isVisible() || !widget->parentWidget())
        return;
    // A layout may still be pending on a widget just shown; it is applied now so that the picture
    // has the final positions.
    if (widget->layout())
        widget->layout()->activate();
    // Grabbed before the widget gets its opacity 0 effect, which would otherwise leave the picture
    // blank.
    auto *picture = new ScaledPicture(widget, widget->grab());
    picture->setProgress(fromScale, 0);
    picture->show();
    picture->raise();
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    // Owned by the picture, so the animation can't outlive what it draws.
    QVariantAnimation *grow = progressAnimation(durationMs, picture);
    QObject::connect(grow, &QVariantAnimation::valueChanged, picture, [picture, fromScale](const QVariant &value) {
        const qreal progress = value.toReal();
        // From scale 0.9, half progress gives scale 0.95 at opacity 0.5.
        picture->setProgress(fromScale + (1 - fromScale) * progress, progress);
    });
    QPointer<QWidget> target(widget);
    QObject::connect(grow, &QVariantAnimation::finished, picture, [picture, target, effect] {
        // The effect may have been replaced and deleted by a close during the opening, so the
        // pointer is only compared, not followed.
        if (target && target->graphicsEffect() == effect)
            target->setGraphicsEffect(nullptr);
        picture->deleteLater();
    });
    // A widget that goes before the end takes its picture with it.
    QObject::connect(widget, &QObject::destroyed, picture, &QObject::deleteLater);
    grow->start();
}

void scaleFadeAwayAndDelete(QWidget *widget, qreal toScale, bool animated, int durationMs)
{
    if (!widget)
        return;
    if (!animated || !widget->isVisible() || !widget->parentWidget()) {
        widget->hide();
        widget->deleteLater();
        return;
    }
    makeUnreachable(widget);
    // What the widget shows now, fully opaque: an opening still under way is cut short.
    if (widget->graphicsEffect())
        widget->setGraphicsEffect(nullptr);
    if (widget->layout())
        widget->layout()->activate();
    auto *picture = new ScaledPicture(widget, widget->grab());
    picture->setProgress(1, 1);
    picture->show();
    picture->raise();
    // Hidden only once the picture is taken and up, so there is no gap on screen.
    widget->hide();
    QVariantAnimation *shrink = progressAnimation(durationMs, picture);
    QObject::connect(shrink, &QVariantAnimation::valueChanged, picture, [picture, toScale](const QVariant &value) {
        const qreal progress = value.toReal();
        // To scale 0.9, half progress gives scale 0.95 at opacity 0.5.
        picture->setProgress(1 - (1 - toScale) * progress, 1 - progress);
    });
    QPointer<QWidget> closed(widget);
    QObject::connect(shrink, &QVariantAnimation::finished, picture, [picture, closed] {
        if (closed)
            closed->deleteLater();
        picture->hide();
        picture->deleteLater();
    });
    shrink->start();
}

void fadeAwayAndDelete(QWidget *widget, bool animated, int durationMs)
{
    if (!widget)
        return;
    // A parent isn't needed here, unlike for scaling and sliding, so a top-level widget fades too.
    if (!animated || !widget->isVisible()) {
        widget->hide();
        widget->deleteLater();
        return;
    }
    makeUnreachable(widget);
    auto *effect = new QGraphicsOpacityEffect(widget);
    // This deletes the effect of an opening still under way; the fade then starts from full
    // opacity.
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
    // The widget lives on after opening, so the animation deletes itself instead of staying on as
    // its child.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void slideInFromTrailingEdge(QWidget *widget, bool animated, int durationMs)
{
    if (!widget || !animated || !widget->parentWidget())
        return;
    const QPoint target = widget->pos();
    // Just past the right edge: in a parent 1000 wide, a panel placed at x 700 travels from 1000
    // to 700. The target is read before the move.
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
