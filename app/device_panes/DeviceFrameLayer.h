#pragma once

// The simple device outline behind a screen picture: a dark rounded slab a bezel wider than the
// picture on every side, with a thin light border. It holds only geometry; the screen view sizes it
// for the picture it shows, places it at the picture's centre and paints it before the picture.
// Nothing about it animates: every change shows on the next paint.

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace bramblet {

class DeviceFrameLayer {
public:
    static QColor backgroundColor();
    static QColor borderColor();
    // The bezel for a picture of that size: 11/402 of its shorter side, at least 1.
    static double bezel(double width, double height);

    // Hides the frame when `showsFrame` is false; else shows it sized for a picture of width x height
    // whose corners are rounded to `cornerShare` of its shorter side.
    void update(bool showsFrame, double width, double height, double cornerShare);
    void setHidden(bool hidden) { m_hidden = hidden; }
    void setPosition(QPointF centre) { m_position = centre; }

    bool isHidden() const { return m_hidden; }
    QRectF bounds() const { return m_bounds; }
    double cornerRadius() const { return m_cornerRadius; }
    double borderWidth() const { return m_borderWidth; }
    QPointF position() const { return m_position; }
    // The bounds placed at the position, in the view's coordinates.
    QRectF frame() const;

    void paint(QPainter &painter) const;

private:
    bool m_hidden = true;
    QRectF m_bounds;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    QPointF m_position;
};

} // namespace bramblet
