#pragma once

// What a double click on a title bar does on this desktop: the window manager's preference
// "action-double-click-titlebar" as the desktop portal's settings give it, read once without
// waiting and followed when it changes. Until the portal answers, or where there is none, a double
// click maximises or restores the window, as window managers do by default.

#include "shell/chrome/WindowTitleRow.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace bramblet {

class DesktopTitleBarPreference : public QObject {
    Q_OBJECT

public:
    using Action = WindowDragArea::DoubleClickAction;

    // `bus`: where the portal is asked; none: the session bus.
    explicit DesktopTitleBarPreference(std::optional<QDBusConnection> bus = std::nullopt, QObject *parent = nullptr);

    Action doubleClickAction() const { return m_action; }
    // "minimize" minimises and "none" does nothing; any other value maximises or restores.
    static Action actionForSetting(const QString &value);
    // Keeps the area's double-click action the desktop's, now and on every change, while both live.
    void apply(WindowDragArea &area);

signals:
    void changed();

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    void take(const QVariant &value);

    Action m_action = Action::maximize;
};

} // namespace bramblet
