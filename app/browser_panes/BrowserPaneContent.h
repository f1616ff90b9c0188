#pragma once

// The window's builder of browser panes: a browser pane whose shown tab the session store holds
// gets a BrowserPaneView over the manager's page; anything else goes to the next builder, and null
// leaves the pane to its stand-in.

#include "browser/BrowserManager.h"
#include "layout/PaneContext.h"

#include <QDateTime>

#include <functional>

namespace bramblet {

class BrowserManager;
struct BrowserInspectorServices;
struct BrowserPaneServices;

// The pane's reach into the application state: records, stopped tabs, services and links.
BrowserPaneServices browserPaneServices(AppState &state, BrowserManager &manager);

// The inspector of the tab over the state: its width in the panes' store, the running agents
// "Send to agent" offers, the paste into one of them. The pane and the tab's floating window use it.
BrowserInspectorServices browserInspectorServices(AppState &state, const QUuid &tab);

// The manager's inspector hooks over the state (null while there is none): the panel state in the
// panes' store, the inspector's analytics events and guide tasks.
void addInspectorHooks(BrowserManager::Hooks &hooks, std::function<AppState *()> state);

// `wakeSuppressedUntil`: until when the program's activation does not move pages into panes (a
// notification was just clicked); unset: never held back. `reduceMotion`: the desktop asks for
// reduced motion; unset: never.
PaneContentFactory makeBrowserPaneContentFactory(BrowserManager &manager, PaneContentFactory next = {},
                                                 std::function<QDateTime()> wakeSuppressedUntil = {},
                                                 std::function<bool()> reduceMotion = {});

} // namespace bramblet
