#pragma once

// Puts the window's rows into the main window view: the title row with the workspace tabs and the
// trailing announcement and update buttons, the view tab bar of the selected workspace with the
// arrangement picker, the status bar carrying the tasks badge, and the sidebar. The sidebar's and
// the tab bars' sheets open over the view's window (add service, service edit, quick command edit),
// and revealing a service or an agent goes through the navigation manager.

#include "layout/PaneContext.h"
#include "shell/sidebar/SidebarActions.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace bramblet {

class AppState;
class KeyboardMonitor;
class LayoutTabBar;
class MainWindowView;
class NavigationManager;
class NavigationStore;
class Theme;
class WindowStatusBar;
class WindowTitleRow;
class WorkspaceListView;

struct MainWindowChrome {
    struct Options {
        // Null: revealing a service or an agent does nothing.
        NavigationManager *navigation = nullptr;
        // The window's focus record; the drawer's agents mark the active agent's row. Null: none.
        NavigationStore *navigationStore = nullptr;
        // Null: the process's own monitor.
        KeyboardMonitor *keyboard = nullptr;
        // Placed at the title row's trailing end in this order (the announcement, then the update).
        QList<QWidget *> trailingButtons;
        // The file drawer's view of a job run tab; empty: a stand-in.
        std::function<QWidget *(const QUuid &jobId, const QUuid &runId)> jobRunView;
        // A job's name for a job run tab; the desktop's reduce-motion wish.
        std::function<std::optional<QString>(const QUuid &jobId)> jobName;
        std::function<bool()> reduceMotion;
        // The guide's "Set Up Voice Input"; empty: the step does nothing.
        std::function<void()> showVoiceSetup;
    };

    WindowTitleRow *titleRow = nullptr;
    LayoutTabBar *tabBar = nullptr;
    WindowStatusBar *statusBar = nullptr;
    WorkspaceListView *sidebar = nullptr;

    static MainWindowChrome install(MainWindowView &view, AppState &state, Theme &theme, Options options);

    // What the window shows, read from its drawn rows: "workspaces: A, B | views: V | sidebar: s1,
    // s2 | panes: 3" (hidden rows list nothing). The program prints it for its end-to-end tests.
    static QString describe(const MainWindowView &view);
    // The agents whose terminal the window shows with their program running, in a pane or in a
    // floating window: the sessions' ids, first eight characters, sorted.
    static QStringList liveAgents(const MainWindowView &view);

    // The sidebar's sheets and navigation, presented over `window`.
    static SidebarActions sidebarActions(QWidget *window, AppState &state, Theme &theme, NavigationManager *navigation);
    // The new-pane chooser of empty panes, whose "Add a project" runs the sidebar's folder picker.
    static PaneChooserFactory paneChooser();
};

} // namespace bramblet
