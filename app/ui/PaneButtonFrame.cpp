/*
 * Paints the icon buttons of a pane header and the line between groups of them. A button holds
 * only its state; each paint turns that state into a glyph record, draws the frame first and the
 * glyph over it, and asks the theme for its colours at that moment. The setters therefore just
 * store a value and request a repaint.
 */
#include "ui/PaneButtonFrame.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PressButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QPainter>

#include <cmath>

namespace bramblet {

// At the full size of 28 a plain symbol gets 15 points and a filled one 12; at size 14 they get
// 7.5 and 6.
qreal PaneButtonGlyph::pointSize() const
{
    return (icon.endsWith(QLatin1String(".fill")) ? 12.0 : 15.0) * size / 28.0;
}

// The order of the tests matters: a disabled button is faint even with a tint, and a tinted one
// keeps its tint under the pointer.
QColor PaneButtonGlyph::color(const Theme &theme) const
{
    if (!isEnabled)
        return theme.textFaint();
    if (tint)
        return *tint;
    return isHovered ? theme.textStrong() : theme.textSecondary();
}

void PaneButtonGlyph::paint(QPainter &painter, const QRectF &square, const Theme &theme) const
{
    const qreal side = SymbolIcon::sideForPointSize(pointSize());
    const QRectF r(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    SymbolIcon::paint(painter, r, icon, color(theme));
}

QColor PaneButtonFrame::background(bool isOn, bool isHovered, const Theme &theme)
{
    if (isOn)
        return theme.selection();
    return isHovered ? theme.hover() : QColor(Qt::transparent);
}

void PaneButtonFrame::paint(QPainter &painter, const QRectF &square, bool isOn, bool isHovered, const Theme &theme)
{
    paintRoundedFrame(painter, square, 6, background(isOn, isHovered, theme));
    // On a 28-pixel square at the origin the bar runs from x 4 to 24 and from y 26 to 28.
    if (isOn)
        painter.fillRect(QRectF(square.left() + 4, square.bottom() - 2, square.width() - 8, 2), theme.accent());
}

PaneIconButton::PaneIconButton(Theme &theme, const QString &icon, std::optional<QColor> tint, bool isOn, bool isEnabled,
                               qreal size, const QString &help, QWidget *parent)
    : HoverButton(parent)
    , m_theme(theme)
    , m_icon(icon)
    , m_tint(tint)
    , m_on(isOn)
    , m_size(size)
    , m_press(new PressButtonStyle(this, 0.92))
{
    setEnabled(isEnabled);
    setFixedSize(sizeHint());
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

QSize PaneIconButton::sizeHint() const
{
    const int side = int(std::lround(m_size));
    return {side, side};
}

void PaneIconButton::setOn(bool on)
{
    m_on = on;
    update();
}

void PaneIconButton::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void PaneIconButton::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

PaneButtonGlyph PaneIconButton::glyph() const
{
    // An "on" button counts as hovered here, so its untinted symbol stays in the strong colour
    // after the pointer leaves.
    return PaneButtonGlyph{m_icon, m_tint, isHovered() || m_on, isEnabled(), m_size};
}

void PaneIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applied to the painter before anything is drawn, so that frame, glyph and focus ring all
    // follow the press.
    m_press->apply(p);
    PaneButtonFrame::paint(p, QRectF(rect()), m_on, isHovered(), m_theme);
    glyph().paint(p, QRectF(rect()), m_theme);
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
}

PaneHeaderSeparator::PaneHeaderSeparator(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setFixedSize(13, 16);
    theme.repaintOnChange(this);
}

void PaneHeaderSeparator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintHairline(p, QRectF(6, 0, 1, 16), m_theme.separator());
}

} // namespace bramblet
