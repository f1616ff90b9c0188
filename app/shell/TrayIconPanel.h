#pragma once

// The tray icon's popover panel: the shell makes the icon and the panel and hands both in; the
// icon's action opens the panel next to the icon, on screen, and closes it again. The counts and
// the icon's mode are the state's (state/TrayIconState.h).

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

namespace bramblet {

class TrayIconPanel : public QObject {
    Q_OBJECT
public:
    explicit TrayIconPanel(QObject *parent = nullptr);

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QWidget *popover() const { return m_popover; }
    // Set by the shell once it has made them; the panel does not own either.
    void setStatusItem(QSystemTrayIcon *item) { m_statusItem = item; }
    void setPopover(QWidget *popover) { m_popover = popover; }
    // Where the icon sits on screen. The tray icon's own geometry by default; empty when the desktop's
    // tray does not say, and then the panel opens at the pointer.
    void setIconGeometryReader(std::function<QRect()> reader) { m_iconGeometry = std::move(reader); }

    // The tray icon's action: closes the panel when it is shown, else opens it below (or, at the
    // bottom of the screen, above) the icon and gives it the keyboard. Does nothing before the shell
    // has made the icon and the panel.
    void togglePopover();

private:
    QPointer<QSystemTrayIcon> m_statusItem;
    QPointer<QWidget> m_popover;
    std::function<QRect()> m_iconGeometry;
};

} // namespace bramblet
