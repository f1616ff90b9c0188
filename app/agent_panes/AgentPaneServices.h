#pragma once

// What an agent pane's header, banners and covers act through besides the pane context: the
// session store, the terminal manager, the harness and quick-action stores, and the hooks for the
// parts of the program that live above the panes (the process manager window, memory-growth
// notices, git worktrees and change review). An empty hook stands for "not available": the piece
// that needs it is left out.

#include "agents/MemoryGrowth.h"
#include "model/GitWorktree.h"
#include "model/Project.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class AgentQuickActionStore;
class AgentTerminalManager;
class HarnessIconStore;
class HarnessRegistry;
class SessionStore;

// Memory-growth notices of agent sessions.
struct AgentMemoryNotices {
    // The notice the banner shows for the session; none when there is none or it was dismissed.
    std::function<std::optional<MemoryGrowth>(const QUuid &sessionId)> notice;
    // "Restart": restarts the agent, which frees the memory and resumes the conversation.
    std::function<void(const MemoryGrowth &)> restart;
    std::function<void(const MemoryGrowth &)> dismiss;
};

// The git worktrees of the session's project.
struct AgentWorktrees {
    // The project's folder is a git repository the worktree store knows.
    std::function<bool(const Project &)> isRepositoryProject;
    // The worktree whose folder is `folder` or lies above it.
    std::function<std::optional<GitWorktree>(const QString &folder, const Project &)> worktreeContaining;
    // Worktree features are switched on.
    std::function<bool()> isEnabled;
    // Opens the change review of a folder under a title; a refusal is not shown.
    std::function<void(const QString &folder, const QString &title)> openChangesReview;
};

struct AgentPaneServices {
    explicit AgentPaneServices(SessionStore &store, AgentTerminalManager *manager = nullptr)
        : sessions(store)
        , terminals(manager)
    {}

    SessionStore &sessions;
    AgentTerminalManager *terminals = nullptr;
    const HarnessRegistry *registry = nullptr;     // null: the shared registry
    AgentQuickActionStore *quickActions = nullptr; // null: the shared store
    HarnessIconStore *icons = nullptr;             // null: the shared store
    std::function<void()> openProcessManager;
    AgentMemoryNotices memory;
    AgentWorktrees worktrees;
};

} // namespace bramblet
