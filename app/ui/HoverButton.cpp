#include "ui/HoverButton.h"

namespace bramblet {

void HoverButton::setHovered(bool hovered)
{
    if (!m_splitDragging) {
        m_hovered = hovered;
        update();
    }
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
