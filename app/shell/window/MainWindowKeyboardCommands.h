#pragma once

// Window-level keyboard shortcuts for twelve rebindable commands: the focused browser's inspector,
// reload, external open and full screen; zoom in, out and reset of the focused pane and of every
// pane of the selected view; start/stop and restart of the selected view. The keys are read from
// the user's bindings at each press, so a changed binding takes effect at once.
//
// The application-wide shortcut monitor sees every key first and keeps those it acts on; a key
// reaches these commands only when it passed. While a terminal has the focus, only the Shift form
// of a command is taken (matched as the command without Shift), as everywhere else.

#include "model/ShortcutAction.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace bramblet {

class AppState;
class NavigationStore;
struct KeyPress;

class MainWindowKeyboardCommands : public QObject {
    Q_OBJECT

public:
    // What the commands ask of browsers and agent terminals; an empty hook skips its step.
    struct Hooks {
        std::function<void(const QUuid &)> toggleInspector;
        std::function<void(const QUuid &)> reloadBrowser; // marked as not automatic
        std::function<bool(const QUuid &)> hasLiveBrowser;
        std::function<void(const QUuid &, double)> setPageZoom;
        std::function<void(const QUuid &, double)> setTerminalZoom;
        std::function<QString(const QUuid &)> browserUrl; // the session's address text
        std::function<void(const QUrl &)> openExternally;
    };

    // The twelve commands, in their order.
    static const QList<ShortcutAction> &actions();

    MainWindowKeyboardCommands(AppState &state, QWidget *window, NavigationStore *navigation, Hooks hooks = {},
                               QObject *parent = nullptr);
    ~MainWindowKeyboardCommands() override;

    // The browser and terminal parts fill in their hooks once they exist; an empty hook given here
    // keeps the one set before.
    void setHooks(const Hooks &hooks);

    // The command the press names under the current bindings (a binding with no key names none).
    std::optional<ShortcutAction> commandFor(const KeyPress &press) const;
    // Runs one command; false for an action that is not one of the twelve.
    bool perform(ShortcutAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Focus {
        std::optional<QUuid> project, browser, agent;
    };
    Focus focus() const;
    void zoomFocused(double delta);
    void resetFocused();
    void zoomAll(double delta);
    void resetAll();

    AppState &m_state;
    QWidget *m_window;
    NavigationStore *m_navigation;
    Hooks m_hooks;
};

} // namespace bramblet
