/*
 * Draws a tab's close button as a dot, a cross or an empty square, over a rounded background while
 * the pointer is on it. The tab's state comes in through setState, which stores it and schedules a
 * repaint; paintEvent then picks the shape.
 */
#include "file_views/DrawerTabCloseButton.h"

#include "ui/PressButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QPainter>

namespace bramblet {

DrawerTabCloseButton::DrawerTabCloseButton(Theme &theme, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_press(new PressButtonStyle(this, 0.92))
{
    setObjectName(QStringLiteral("drawerTabClose"));
    setFixedSize(side, side);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
}

void DrawerTabCloseButton::setState(bool edited, bool tabHovered, bool tabSelected)
{
    m_edited = edited;
    m_tabHovered = tabHovered;
    m_tabSelected = tabSelected;
    // A text given to setFixedToolTip wins; without one, an edited tab gets "Close (not saved)".
    setToolTip(m_toolTip.isEmpty() ? (edited ? QStringLiteral("Close (not saved)") : QStringLiteral("Close"))
                                   : m_toolTip);
    update();
}

void DrawerTabCloseButton::setFixedToolTip(const QString &text)
{
    // Kept as well as shown, since the next setState sets the tooltip again from it.
    m_toolTip = text;
    setToolTip(text);
}

void DrawerTabCloseButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_press->apply(p);
    const bool hovered = underMouse();
    if (hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.hover());
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QPointF centre = QRectF(rect()).center();
    // The dot goes first and returns, so it is never drawn together with the cross.
    if (showsDot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.textSecondary());
        p.drawEllipse(centre, 3.5, 3.5);
        return;
    }
    if (!showsMark())
        return;
    const qreal mark = SymbolIcon::sideForPointSize(9);
    SymbolIcon::paint(p, QRectF(centre.x() - mark / 2, centre.y() - mark / 2, mark, mark), QStringLiteral("xmark"),
                      hovered ? m_theme.textStrong() : m_theme.textSecondary());
}

void DrawerTabCloseButton::enterEvent(QEnterEvent *event)
{
    // The hover look is read from underMouse during painting, so a crossing needs a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void DrawerTabCloseButton::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
