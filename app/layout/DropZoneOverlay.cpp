/*
 * Paints the landing hint over a pane from three values: zone, colour and edge share. The setters
 * store a value and ask for a repaint; painting then has shapes() compute the tint and bar for the
 * widget's current size, so a resize needs no stored geometry.
 */
#include "layout/DropZoneOverlay.h"

#include <QPainter>

namespace bramblet {

DropZoneOverlay::DropZoneOverlay(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DropZoneOverlay::setActiveZone(std::optional<DropZone> zone)
{
    // The same zone again asks for no repaint, which keeps repeated calls during a drag cheap.
    if (zone == m_zone)
        return;
    m_zone = zone;
    update();
}

void DropZoneOverlay::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void DropZoneOverlay::setEdgeSize(double edge)
{
    m_edge = edge;
    update();
}

// Depends on its arguments alone. With 400 by 300 and e = 0.25, top tints 400 by 75 and centres
// its 384 long bar on y = 75, from 73.5 to 76.5.
DropZoneOverlay::Shapes DropZoneOverlay::shapes(QSizeF size, std::optional<DropZone> zone, double e)
{
    Shapes s;
    if (!zone)
        return s;
    const double w = size.width();
    const double h = size.height();
    const double barLength = std::max(0.0, w - 16);
    // For a low pane e plays no part: left and right get the faint tint without a bar, and the bar
    // for top or bottom lies on the pane's outer edge.
    if (h < 64) {
        s.tint = QRectF(0, 0, w, h);
        s.tintOpacity = *zone == DropZone::center ? 0.3 : 0.15;
        if (*zone == DropZone::top)
            s.bar = QRectF(8, 0, barLength, 3);
        else if (*zone == DropZone::bottom)
            s.bar = QRectF(8, h - 3, barLength, 3);
        return s;
    }
    s.tintOpacity = 0.3;
    const double sideLength = std::max(0.0, h - 16);
    switch (*zone) {
    case DropZone::top:
        s.tint = QRectF(0, 0, w, h * e);
        s.bar = QRectF(8, h * e - 1.5, barLength, 3);
        break;
    case DropZone::bottom:
        s.tint = QRectF(0, h * (1 - e), w, h * e);
        s.bar = QRectF(8, h * (1 - e) - 1.5, barLength, 3);
        break;
    case DropZone::left:
        // Left and right tint just the band between the top and bottom zones: at 300 high with e =
        // 0.25, y runs from 75 to 225.
        s.tint = QRectF(0, h * e, w * e, h * (1 - 2 * e));
        s.bar = QRectF(w * e - 1.5, 8, 3, sideLength);
        break;
    case DropZone::right:
        s.tint = QRectF(w * (1 - e), h * e, w * e, h * (1 - 2 * e));
        s.bar = QRectF(w * (1 - e) - 1.5, 8, 3, sideLength);
        break;
    case DropZone::center:
        s.tint = QRectF(w * e, h * e, w * (1 - 2 * e), h * (1 - 2 * e));
        break;
    }
    return s;
}

void DropZoneOverlay::paintEvent(QPaintEvent *)
{
    const Shapes s = shapes(size(), m_zone, m_edge);
    QPainter p(this);
    if (s.tint) {
        QColor tint = m_color;
        tint.setAlphaF(s.tintOpacity);
        p.fillRect(*s.tint, tint);
    }
    if (s.bar)
        p.fillRect(*s.bar, m_color);
}

} // namespace bramblet
