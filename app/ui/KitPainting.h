#pragma once

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

namespace bramblet {

// Painting steps shared by the settings and sheet controls.

// A rounded rectangle filled with `fill` and, when given, a 1-pixel border drawn inside its bounds.
void paintRoundedFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                       std::optional<QColor> border = std::nullopt);

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

// The opacity the kit draws disabled controls and rows at.
inline constexpr qreal disabledOpacity = 0.45;

} // namespace bramblet
