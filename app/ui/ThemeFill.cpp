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

void ThemeFill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_hairline)
        paintHairline(p, QRectF(rect()), m_color(m_theme));
    else
        p.fillRect(snapToDevice(p, QRectF(rect())), m_color(m_theme));
}

} // namespace bramblet
