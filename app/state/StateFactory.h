#pragma once

// Making the program's one state without its header: the application object builds the state
// from its options and owns it through this handle, and reaches it afterwards through the stores
// (StateAccess.h) and the operation headers. A change of AppState.h then leaves the application
// object alone.

#include "state/AppStateOptions.h"

#include <memory>

namespace bramblet {

class AppState;

struct AppStateDeleter {
    void operator()(AppState *state) const;
};

using AppStateHandle = std::unique_ptr<AppState, AppStateDeleter>;

AppStateHandle makeAppState(AppStateOptions options);

} // namespace bramblet
