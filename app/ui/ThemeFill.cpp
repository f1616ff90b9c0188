/*
 * Paints a widget's rectangle in a theme colour, as a fill or a hairline, with an optional
 * hairline over one edge, calling the colour functions at paint time so that the repaint after a
 * theme switch picks up the new colours.
 */
#include "ui/ThemeFill.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QPainter>

namespace bramblet {

ThemeFill::ThemeFill(Theme &theme, Color color, bool hairline, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_color(std::move(color))
    , m_hairline(hairline)
{
    theme.repaintOnChange(this);
}

void ThemeFill::setEdgeLine(Qt::Edge edge, Color color)
{
    m_edge = edge;
    m_edgeColor = std::move(color);
    update();
}

void ThemeFill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_hairline)
        paintHairline(p, QRectF(rect()), m_color(m_theme));
    else
        p.fillRect(snapToDevice(p, QRectF(rect())), m_color(m_theme));
    // Empty until setEdgeLine() is given a colour, and calling an empty std::function throws.
    if (!m_edgeColor)
        return;
    const qreal w = width();
    const qreal h = height();
    switch (m_edge) {
    case Qt::TopEdge:
        paintHairline(p, QRectF(0, 0, w, 1), m_edgeColor(m_theme));
        break;
    // At a height of 40 this strip covers y 39 to 40, just inside the widget's clip.
    case Qt::BottomEdge:
        paintHairline(p, QRectF(0, h - 1, w, 1), m_edgeColor(m_theme));
        break;
    case Qt::LeftEdge:
        paintHairline(p, QRectF(0, 0, 1, h), m_edgeColor(m_theme));
        break;
    case Qt::RightEdge:
        paintHairline(p, QRectF(w - 1, 0, 1, h), m_edgeColor(m_theme));
        break;
    }
}

} // namespace bramblet
