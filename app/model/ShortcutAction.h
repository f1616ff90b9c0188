#pragma once

#include "model/EnumText.h"
#include "model/KeyBinding.h"

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// The application's rebindable keyboard commands, in the order every list shows them.
enum class ShortcutAction {
    startStopProject,
    restartProject,
    clearProjectLogs,
    clearAllLogsInView,
    toggleDashboard,
    toggleDashboardExpanded,
    toggleZenMode,
    toggleSidebar,
    newView,
    quickAddTask,
    commandPalette,
    splitPaneRight,
    splitPaneDown,
    closePane,
    reopenClosedPane,
    toggleFileDrawer,
    toggleProcessManager,
    toggleDevTools,
    reloadBrowserPage,
    hardReloadBrowserPage,
    browserBack,
    browserForward,
    focusURLBar,
    openInExternalBrowser,
    toggleBrowserFullscreen,
    findInPage,
    zoomInActivePanel,
    zoomOutActivePanel,
    resetActivePanelZoom,
    zoomInAllPanels,
    zoomOutAllPanels,
    resetAllPanelsZoom,
    toggleVoiceRecording,
    pasteLastTranscription,
};

// Groups of the shortcut settings page; the raw value is the group's title.
enum class ShortcutCategory { projectControl, app, browser, zoom, voice };

const QList<ShortcutAction> &allShortcutActions();

EnumNames<ShortcutAction> enumNames(ShortcutAction); // the stored identifiers
QString title(ShortcutAction action);
ShortcutCategory category(ShortcutAction action);
KeyBinding defaultBinding(ShortcutAction action);

EnumNames<ShortcutCategory> enumNames(ShortcutCategory); // "Project", "App", "Browser", "Zoom", "Voice"

} // namespace bramblet
