/*
 * Computes and paints a device outline from the picture's size. update() derives the slab, corner
 * and border, setPosition() moves the slab without resizing it, and paint() draws nothing while
 * hidden or before a first size.
 */
#include "device_panes/DeviceFrameLayer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace bramblet {

QColor DeviceFrameLayer::backgroundColor()
{
    return QColor::fromRgbF(0.055f, 0.055f, 0.065f, 1.0f);
}

QColor DeviceFrameLayer::borderColor()
{
    return QColor::fromRgbF(0.36f, 0.36f, 0.39f, 1.0f);
}

double DeviceFrameLayer::bezel(double width, double height)
{
    return std::max(std::floor(std::min(width, height) * 11.0 / 402.0), 1.0);
}

void DeviceFrameLayer::update(bool showsFrame, double width, double height, double cornerShare)
{
    if (!showsFrame) {
        m_hidden = true;
        return;
    }
    m_hidden = false;
    const double b = bezel(width, height);
    // For a 351x780 picture the bezel is 9 (9.6 rounded down) and the slab 369x798. A corner share
    // of 0.1 gives a radius of 35.1 + 9 = 44.1, and the border is about 0.68 wide.
    m_bounds = QRectF(0, 0, width + 2 * b, height + 2 * b);
    m_cornerRadius = cornerShare * std::min(width, height) + b;
    m_borderWidth = b * 5.0 / 66.0;
}

QRectF DeviceFrameLayer::frame() const
{
    QRectF placed = m_bounds;
    placed.moveCenter(m_position);
    return placed;
}

void DeviceFrameLayer::paint(QPainter &painter) const
{
    if (m_hidden || m_bounds.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = frame();
    QPainterPath slab;
    slab.addRoundedRect(outer, m_cornerRadius, m_cornerRadius);
    painter.fillPath(slab, backgroundColor());
    if (m_borderWidth > 0) {
        // The border lies inside the slab's edge, as a layer's border does.
        const double half = m_borderWidth / 2;
        QPen pen(borderColor(), m_borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen's centre line runs half a border inside the edge, so its radius shrinks by the
        // same amount.
        const double radius = std::max(m_cornerRadius - half, 0.0);
        painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), radius, radius);
    }
    painter.restore();
}

} // namespace bramblet
