#pragma once

// What every sidebar row reaches: the application state, the theme, the window's actions and the
// worktree lists. The sidebar owns it; rows keep a reference.

#include "shell/sidebar/SidebarActions.h"

namespace bramblet {

class AppState;
class SidebarWorktrees;
class Theme;

struct SidebarContext {
    AppState &state;
    Theme &theme;
    SidebarActions &actions;
    SidebarWorktrees &worktrees;
};

} // namespace bramblet
