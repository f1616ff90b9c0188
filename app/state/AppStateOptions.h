#pragma once

// What the application state is built with: the profile, the timers, the neighbours and the
// processes' settings. Kept apart from AppState.h so that whoever only builds a state (the
// application object, a test's harness) need not see the whole state.

#include "config/ConfigurationManager.h"
#include "config/TimerSource.h"
#include "processes/ProcessManager.h"
#include "state/StateNeighbours.h"
#include "state/StatePieces.h"

#include <QString>

#include <memory>

class QSettings;

namespace bramblet {

struct AppStateOptions {
    // Profile root, user defaults and the configuration's own timers.
    ConfigurationManager::Options configuration;
    // Paces the 300 ms saves and the pane refresh after the first load; null: real timers.
    std::shared_ptr<TimerSource> timers;
    // Empty slots get the detached stand-ins.
    StateNeighbours neighbours;
    // The theme remembered between launches lives here; null: the application's defaults.
    QSettings *userDefaults = nullptr;
    ProcessManager::Options processes;
    // The shell services run in; empty: the user's login shell.
    QString shellPath;
    // The start-up pieces when neighbours.pieces is empty.
    StatePieces::Options pieces;
};

} // namespace bramblet
