#pragma once

// The agent terminal manager the program runs with, joined to the application state. The port is
// made first and goes into the state's neighbours; once the state is built (and has attached its
// live session store to the configuration) `connect` makes the manager over that store, with its
// hooks into the state: the launch settings, agent exits and the focus bookkeeping; and the shared
// quick-action store saves into the state's settings. The store starts and ends terminals through
// the port. GUI thread only.

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/AgentTerminalPortAdapter.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace bramblet {

class AppState;

class LiveAgentTerminals {
public:
    struct Options {
        const HarnessRegistry *registry = nullptr; // null: the shared registry
        // BRAMBLET_API_TOKEN_FILE and BRAMBLET_API_PORT of the running API for the agents.
        std::function<QMap<QString, QString>()> apiEnvironment;
        // Empty: the launcher next to the program.
        std::function<QString()> launcherPath;
        // Empty: ~/.claude/projects.
        QString claudeProjectsFolder;
        // Runs after the state's own bookkeeping when a terminal takes the keyboard (the window's
        // navigation and drawer focus).
        std::function<void(const QUuid &)> terminalBecameFocused;
    };

    LiveAgentTerminals();
    explicit LiveAgentTerminals(Options options);
    ~LiveAgentTerminals();

    // For StateNeighbours::terminals, before the state is built.
    std::shared_ptr<AgentTerminalPortAdapter> port() const { return m_port; }

    // Makes the manager over the state's live session store. False (and nothing made) when the
    // state's session store is not a live, attached one.
    bool connect(AppState &state);

    // Null until connected.
    AgentTerminalManager *manager() const { return m_manager.get(); }

    // The state's idle sweep, probing the terminals' agent processes and their transcripts (in
    // the claude projects folder of the options). False when the state's store is not the live one.
    static bool startIdleAgentSweep(AppState &state, const QString &claudeProjectsFolder = {});

private:
    Options m_options;
    std::shared_ptr<AgentTerminalPortAdapter> m_port;
    std::unique_ptr<AgentTerminalManager> m_manager;
    bool m_savesQuickActions = false;
};

} // namespace bramblet
