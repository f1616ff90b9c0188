/*
 * Toggles a panel next to the tray icon. Each opening works out the place afresh: the icon's
 * rectangle, or the pointer if that is not valid, gives an anchor, the anchor gives the screen,
 * and the screen's available area limits the position.
 */
#include "shell/TrayIconPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace bramblet {

TrayIconPanel::TrayIconPanel(QObject *parent)
    : QObject(parent)
    , m_iconGeometry([this] { return m_statusItem ? m_statusItem->geometry() : QRect(); })
{}

void TrayIconPanel::togglePopover()
{
    // Both are QPointers, so this also covers an icon or panel deleted since it was set.
    if (!m_statusItem || !m_popover) {
        return;
    }
    if (m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    const QRect icon = m_iconGeometry ? m_iconGeometry() : QRect();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QSize size = m_popover->sizeHint().expandedTo(m_popover->minimumSize());
    QPoint topLeft(anchor.x() - size.width() / 2, icon.isValid() ? icon.bottom() + 1 : anchor.y());
    if (area.isValid()) {
        // A tray at the bottom of the screen opens the panel above the icon.
        if (topLeft.y() + size.height() > area.bottom()) {
            topLeft.setY((icon.isValid() ? icon.top() : anchor.y()) - size.height());
        }
        // right() is the last column inside: with an area from 0 to 1919 and a width of 300, the
        // largest left is 1919 - 300 + 1 = 1620. For a panel wider than the area, std::max keeps
        // the upper bound from falling below the lower one, which std::clamp does not allow.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    }
    m_popover->resize(size);
    m_popover->move(topLeft);
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

} // namespace bramblet
