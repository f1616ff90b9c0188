#pragma once

// The window's new-pane chooser for empty panes and for workspaces without a view: folders are
// asked for with the platform's folder dialog, new services through the window's project dialogs.

#include "layout/PaneContext.h"

namespace bramblet {

PaneChooserFactory makePaneChooserFactory();

} // namespace bramblet
