#pragma once

// What every sidebar row reaches: the application state, the theme, the window's actions and the
// worktree lists, and the state's views and agent sessions for rows that need nothing else of the
// state (they include those headers, not AppState.h). The sidebar owns it; rows keep a reference.

#include "shell/sidebar/SidebarActions.h"

namespace bramblet {

class AppState;
class LayoutStore;
class SessionStorePort;
class SidebarWorktrees;
class Theme;

struct SidebarContext {
    AppState &state;
    Theme &theme;
    SidebarActions &actions;
    SidebarWorktrees &worktrees;
    LayoutStore &layouts;
    SessionStorePort &sessions;
};

} // namespace bramblet
