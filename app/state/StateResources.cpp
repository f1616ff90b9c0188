#include "state/StateResources.h"

#include <QtGlobal>

#include <mutex>

// Outside any namespace, as the resource registration requires.
static void registerStateResources()
{
    Q_INIT_RESOURCE(bramblet_state_resources);
}

namespace bramblet {

void initStateResources()
{
    static std::once_flag once;
    std::call_once(once, registerStateResources);
}

} // namespace bramblet
