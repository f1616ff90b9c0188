#include "ui/KitPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace bramblet {

void paintRoundedFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                       std::optional<QColor> border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    if (border && border->alpha() > 0) {
        QPainterPath line;
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        line.addRoundedRect(inner, std::max<qreal>(0, radius - 0.5), std::max<qreal>(0, radius - 0.5));
        painter.setPen(QPen(*border, 1));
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

} // namespace bramblet
