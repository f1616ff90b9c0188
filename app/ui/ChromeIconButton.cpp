/*
 * Paints a fixed-size icon button whose look depends on the enabled state, the hover flag and an
 * optional tint. The enter and leave events keep the flag up to date and ask for a repaint, and
 * paintEvent() then draws the hover shape, the symbol and the focus ring. The help text serves as
 * both tooltip and accessible name.
 */
#include "ui/ChromeIconButton.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PressButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace bramblet {

ChromeIconButton::ChromeIconButton(Theme &theme, const QString &icon, const QString &help, std::optional<QColor> tint,
                                   QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_icon(icon)
    , m_tint(tint)
    , m_press(new PressButtonStyle(this, 0.92))
{
    setFixedSize(side, side);
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

void ChromeIconButton::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

void ChromeIconButton::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

QColor ChromeIconButton::glyphColor() const
{
    // Disabled comes first, so a tint does not hide that the button is off.
    if (!isEnabled())
        return m_theme.textFaint();
    if (m_tint)
        return *m_tint;
    return m_hovered ? m_theme.textStrong() : m_theme.textSecondary();
}

void ChromeIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Must come before the drawing, since painter state affects only what is drawn after it.
    m_press->apply(p);
    if (m_hovered && isEnabled()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        p.fillPath(shape, m_theme.hover());
    }
    const qreal glyphSide = SymbolIcon::sideForPointSize(glyphSize);
    QRectF glyph(0, 0, glyphSide, glyphSide);
    // The conversion to QRectF matters: its centre in a 28-pixel square is 14, while QRect's
    // integer centre is 13.
    glyph.moveCenter(QRectF(rect()).center());
    SymbolIcon::paint(p, glyph, m_icon, glyphColor());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), cornerRadius, m_theme.accent());
}

void ChromeIconButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChromeIconButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
