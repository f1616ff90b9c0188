#pragma once

// The small pieces that tie the selection to the main window: what runs each time the window's
// content is shown, how pane zoom factors reach the saved state, and which view the window shows
// for a workspace. They keep nothing of their own.

#include "model/Layout.h"

#include <QMap>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;

namespace windowhooks {

// Follows native full screen, selects the first workspace when none is, and opens the sidebar
// when the selected workspace has services but neither a view nor a service is selected.
void onAppear(AppState &state);
// Mirrors the factors into the transient state; its delayed save writes a burst once.
void persistZoomLevels(AppState &state, const QMap<QUuid, double> &levels);
// The view shown for the workspace: the pending switch's view while one is under way, else the
// selected view, and only when it belongs to the workspace (or to the Focus list).
std::optional<Layout> layoutForWorkspace(AppState &state, const QUuid &workspaceId);

} // namespace windowhooks
} // namespace bramblet
