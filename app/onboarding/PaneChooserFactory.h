#pragma once

// The window's new-pane chooser for empty panes and for workspaces without a view: folders are
// asked for with the platform's folder dialog, new services through the window's project dialogs,
// and "Add a project" goes through the window's project folder picker, the same one the sidebar
// uses, so a detected run command becomes a service there too.

#include "layout/PaneContext.h"
#include "model/Project.h"

#include <functional>
#include <optional>

namespace bramblet {

// Picks a folder over `window` and adds it (and its detected service) to the workspace.
using ProjectFolderAdder =
    std::function<std::optional<Project>(AppState &state, Theme &theme, QWidget *window, const QUuid &workspaceId)>;

PaneChooserFactory makePaneChooserFactory(ProjectFolderAdder addProjectFolder = nullptr);

} // namespace bramblet
