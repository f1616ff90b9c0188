/*
 * Supplies shared drawing steps that keep edges sharp at any scale, and the rules for dimming and
 * focus rings. The painting functions read the painter's device transform, move rectangles onto
 * device pixels and size thin lines with `hairlineWidth`. Those that change painter state restore
 * it before returning. Dimming works through a dynamic property that `setDimsContent` writes on a
 * container and `contentOpacity` looks for among a widget's ancestors.
 */
#include "ui/KitPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace bramblet {

namespace {

const char *const dimsContentProperty = "brambletDimsContent";

} // namespace

qreal deviceScale(const QPainter &painter)
{
    // The device transform holds the device pixel ratio, also while a widget renders into an image
    // of another ratio than its screen's.
    const QTransform t = painter.deviceTransform();
    // The length of a transformed horizontal unit, so rotation does not matter: a quarter turn at
    // 2x has m11 = 0 and m12 = 2 and still gives 2.
    const qreal scale = std::sqrt(t.m11() * t.m11() + t.m12() * t.m12());
    return scale > 0 ? scale : 1.0;
}

QRectF snapToDevice(const QPainter &painter, const QRectF &rect)
{
    const QTransform t = painter.deviceTransform();
    bool invertible = false;
    const QTransform back = t.inverted(&invertible);
    if (!invertible || t.isRotating())
        return rect;
    const QRectF device = t.mapRect(rect);
    // Each edge is rounded by itself, so the size can change slightly. At 1.5x a left edge at 3
    // maps to 4.5, rounds to 5 and returns as 3.33.
    const QRectF snapped(QPointF(std::round(device.left()), std::round(device.top())),
                         QPointF(std::round(device.right()), std::round(device.bottom())));
    return back.mapRect(snapped);
}

qreal hairlineWidth(const QPainter &painter)
{
    const qreal scale = deviceScale(painter);
    // The small addend keeps a scale computed as 1.9999999 from dropping to 1. At 1.5x the result
    // is 1 / 1.5, one device pixel.
    return std::max<qreal>(1.0, std::floor(scale + 1e-6)) / scale;
}

void paintHairline(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const qreal width = hairlineWidth(painter);
    QRectF line = snapToDevice(painter, rect);
    // Snapping alone can give uneven thickness: at 1.5x a line from 0 to 1 becomes two device
    // pixels, one from 1 to 2 only one. The thin side is therefore set explicitly.
    if (rect.height() <= rect.width())
        line.setHeight(width);
    else
        line.setWidth(width);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(line, color);
    painter.restore();
}

void paintRoundedFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                       std::optional<QColor> border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = snapToDevice(painter, rect);
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    painter.fillPath(shape, fill);
    if (border && border->alpha() > 0) {
        const qreal width = hairlineWidth(painter);
        const qreal half = width / 2;
        QPainterPath line;
        // A pen straddles its path, so moving the path in by half the width keeps the border
        // within the bounds.
        const QRectF inner = outer.adjusted(half, half, -half, -half);
        line.addRoundedRect(inner, std::max<qreal>(0, radius - half), std::max<qreal>(0, radius - half));
        painter.setPen(QPen(*border, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    }
    painter.restore();
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

void setDimsContent(QWidget *container, bool dims)
{
    container->setProperty(dimsContentProperty, dims);
}

qreal contentOpacity(const QWidget *widget)
{
    if (widget->isEnabled())
        return 1.0;
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        // An ancestor without the property yields false. The window itself is still checked before
        // the loop stops there.
        if (w->property(dimsContentProperty).toBool())
            return 1.0;
        if (w->isWindow())
            break;
    }
    return disabledOpacity;
}

bool showsFocusRing(const QWidget *widget)
{
    // Qt sets this attribute on the window when focus moves by keyboard.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &accent,
                    std::optional<QColor> onFill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer = snapToDevice(painter, rect);
    painter.setPen(QPen(accent, 2));
    painter.drawRoundedRect(outer.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1),
                            std::max<qreal>(0, radius - 1));
    if (onFill) {
        painter.setPen(QPen(*onFill, 1));
        // The ring covers 0 to 2 from the edge, and this line, centred at 2.5, covers 2 to 3,
        // right inside it.
        painter.drawRoundedRect(outer.adjusted(2.5, 2.5, -2.5, -2.5), std::max<qreal>(0, radius - 2.5),
                                std::max<qreal>(0, radius - 2.5));
    }
    painter.restore();
}

} // namespace bramblet
