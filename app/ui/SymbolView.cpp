/*
 * Draws one named symbol in a fixed square sized from a font point size. The colour is kept as a
 * function of the theme and worked out at each paint, so a theme change needs just a repaint to
 * show.
 */
#include "ui/SymbolView.h"

#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QPainter>

namespace bramblet {

SymbolView::SymbolView(Theme &theme, const QString &name, qreal pointSize, ColorRole color, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_name(name)
    , m_color(std::move(color))
{
    const int side = SymbolIcon::sideForPointSize(pointSize);
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    theme.repaintOnChange(this);
}

void SymbolView::setName(const QString &name)
{
    m_name = name;
    update();
}

void SymbolView::setColorRole(ColorRole color)
{
    m_color = std::move(color);
    update();
}

QColor SymbolView::color() const
{
    // The role must hold a function, as calling an empty std::function throws.
    return m_color(m_theme);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    SymbolIcon::paint(p, QRectF(rect()), m_name, color());
}

} // namespace bramblet
