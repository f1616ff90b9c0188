#pragma once

// The main window's menu bar: File (new view, splits, closing and reopening panes), Edit (find),
// View (logs and zen mode), the application menu (updates, restart, dashboard, Process Manager) and Help. Items of
// rebindable actions show the user's binding in its Ctrl form and follow a rebinding at once; every
// item acts through one call of the state or of the hooks the program gives. No item is ever
// disabled: an action with nothing to act on does nothing.

#include "model/KeyBinding.h"
#include "model/ShortcutAction.h"
#include "shell/ServerMessages.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace bramblet {

class AppState;

class MainMenus : public QObject {
    Q_OBJECT

public:
    // What the menus ask of the program beyond the state; an empty hook leaves its item inert.
    struct Actions {
        // Closes what has the focus in the main window (the key window, which may be absent).
        std::function<void(QWidget *keyWindow)> closeActivePane;
        std::function<void()> reopenClosedPane;
        std::function<void()> toggleZenMode;
        std::function<void()> toggleDashboard;
        std::function<void()> toggleDashboardExpanded;
        // Edit's find items: the find bar of what has the keyboard (a log, a terminal) or the
        // view's page; the next and previous match there.
        std::function<void()> find;
        std::function<void()> findNext;
        std::function<void()> findPrevious;
        // The software updater's own check (it shows its progress and result).
        std::function<void()> checkForUpdates;
        std::function<void()> relaunch;
        std::function<void()> openProcessManager;
        // The settings window (the application menu's item below About, Ctrl+,).
        std::function<void()> openSettings;
        std::function<void()> openGuide;
        std::function<void()> showWhatsNew;
        std::function<void()> showMailingList;
        std::function<void()> showFeedback;
        std::function<void()> openDocs;
        std::function<void()> openCommunity;
        std::function<void()> about;
        std::function<void()> quit;
        // Asked for a fetch when the user checks for updates.
        QPointer<ServerMessages> announcements;
        // The window that has the keyboard; the active window by default.
        std::function<QWidget *()> keyWindow;
    };

    static constexpr const char *productName = "Bramblet";

    // Builds the menus into the window's menu bar (replacing what it held) and keeps them current.
    static MainMenus *install(QMainWindow *window, AppState &state, Actions actions = {});

    // The key equivalent of a binding: its first character with its modifiers; none for an empty key.
    static std::optional<QKeySequence> commandShortcut(const KeyBinding &binding);
    // Ctrl+W exactly: key "w" in either case, Command alone.
    static bool isPlainCommandW(const KeyBinding &binding);

    QMenuBar *menuBar() const { return m_menuBar; }
    // The item with this title, if the menus hold one now.
    QAction *action(const QString &title) const;
    // Runs the item whose key equivalent is this key press; false when none has it.
    bool triggerKeyEquivalent(const KeyPress &press);

private:
    MainMenus(QMainWindow *window, AppState &state, Actions actions);
    void rebuild();
    QAction *addItem(QMenu *menu, const QString &title, std::optional<ShortcutAction> binding,
                     std::function<void()> perform, const QKeySequence &fixed = {});
    void closeKeyWindowOr(const std::function<void(QWidget *)> &otherwise);
    QWidget *keyWindow() const;

    QPointer<QMainWindow> m_window;
    QPointer<QMenuBar> m_menuBar;
    AppState &m_state;
    Actions m_actions;
    QList<QAction *> m_items;
};

} // namespace bramblet
