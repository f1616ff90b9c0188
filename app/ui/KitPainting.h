#pragma once

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

namespace bramblet {

// Painting steps shared by the settings and sheet controls.

// Device pixels per unit of the painter: 1, 1.5, 2 ... whatever the screen or image asks for.
qreal deviceScale(const QPainter &painter);
// The rectangle with its edges moved onto whole device pixels, so borders and lines stay crisp at
// fractional scale factors.
QRectF snapToDevice(const QPainter &painter, const QRectF &rect);
// The width of a "1 pixel" line in painter units: a whole number of device pixels (1 at 1x and
// 1.5x, 2 at 2x), never the 1.5 device pixels that blur.
qreal hairlineWidth(const QPainter &painter);

// A 1-pixel line filling the thin rectangle `rect` (1 high for a horizontal line, 1 wide for a
// vertical one), snapped to device pixels so every divider is equally thick.
void paintHairline(QPainter &painter, const QRectF &rect, const QColor &color);

// A rounded rectangle filled with `fill` and, when given, a 1-pixel border drawn inside its bounds.
void paintRoundedFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                       std::optional<QColor> border = std::nullopt);

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

// The opacity the kit draws disabled controls and rows at.
inline constexpr qreal disabledOpacity = 0.45;

// Disabled content is dimmed once. A container that dims everything inside it (a settings row)
// marks itself while it does; a control then dims itself only when it is disabled and no
// container above it already dims it.
void setDimsContent(QWidget *container, bool dims);
qreal contentOpacity(const QWidget *widget);

// Keyboard focus is always visible: a control shows its ring while it has focus that came from
// the keyboard (Tab, Shift+Tab, a shortcut), as the desktop does.
bool showsFocusRing(const QWidget *widget);
// A 2-pixel ring in `accent` inside `rect`; when the control's fill is the accent itself, an
// inner line in `onFill` keeps the ring visible.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &accent,
                    std::optional<QColor> onFill = std::nullopt);

} // namespace bramblet
