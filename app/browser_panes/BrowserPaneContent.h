#pragma once

// The window's builder of browser panes: a browser pane whose shown tab the session store holds
// gets a BrowserPaneView over the manager's page; anything else goes to the next builder, and null
// leaves the pane to its stand-in.

#include "layout/PaneContext.h"

namespace bramblet {

class BrowserManager;
struct BrowserPaneServices;

// The pane's reach into the application state: records, stopped tabs, services and links.
BrowserPaneServices browserPaneServices(AppState &state, BrowserManager &manager);

PaneContentFactory makeBrowserPaneContentFactory(BrowserManager &manager, PaneContentFactory next = {});

} // namespace bramblet
