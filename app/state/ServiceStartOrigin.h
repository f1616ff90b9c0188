#pragma once

// Why a service starts; recorded with its analytics event.

namespace bramblet {

enum class ServiceStartOrigin { user, restore, agent, workspaceStart, dependency, worktree };

} // namespace bramblet
