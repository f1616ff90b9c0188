/*
 * Builds and deletes the application state where AppState is a complete type, as delete requires.
 */
#include "state/StateFactory.h"

#include "state/AppState.h"

namespace bramblet {

void AppStateDeleter::operator()(AppState *state) const
{
    delete state;
}

AppStateHandle makeAppState(AppStateOptions options)
{
    return AppStateHandle(new AppState(std::move(options)));
}

} // namespace bramblet
