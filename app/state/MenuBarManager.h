#pragma once

// The tray icon's state: what the icon shows (a running count, a status colour or a plain icon), how
// many services run and whether one failed, and the popover panel the icon opens. The program's
// shell makes the tray icon, its panel and its menu, keeps the counts current and removes the icon at
// quit; this object only holds them and opens or closes the panel.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

namespace bramblet {

enum class MenuBarIconMode { processCount, statusColor, staticIcon };

class MenuBarManager : public QObject {
    Q_OBJECT
public:
    explicit MenuBarManager(QObject *parent = nullptr);

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QWidget *popover() const { return m_popover; }
    // Set by the shell once it has made them; the manager does not own either.
    void setStatusItem(QSystemTrayIcon *item) { m_statusItem = item; }
    void setPopover(QWidget *popover) { m_popover = popover; }
    // Where the icon sits on screen. The tray icon's own geometry by default; empty when the desktop's
    // tray does not say, and then the panel opens at the pointer.
    void setIconGeometryReader(std::function<QRect()> reader) { m_iconGeometry = std::move(reader); }

    MenuBarIconMode iconMode() const { return m_iconMode; }
    int processCount() const { return m_processCount; }
    bool hasErrors() const { return m_hasErrors; }
    void setIconMode(MenuBarIconMode mode);
    void setProcessCount(int count);
    void setHasErrors(bool errors);

    // The tray icon's action: closes the panel when it is shown, else opens it below (or, at the
    // bottom of the screen, above) the icon and gives it the keyboard. Does nothing before the shell
    // has made the icon and the panel.
    void togglePopover();

signals:
    void iconModeChanged(MenuBarIconMode mode);
    void processCountChanged(int count);
    void hasErrorsChanged(bool errors);

private:
    QPointer<QSystemTrayIcon> m_statusItem;
    QPointer<QWidget> m_popover;
    std::function<QRect()> m_iconGeometry;
    MenuBarIconMode m_iconMode = MenuBarIconMode::processCount;
    int m_processCount = 0;
    bool m_hasErrors = false;
};

} // namespace bramblet
