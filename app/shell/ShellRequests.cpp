/*
 * Makes the one request hub on first use and never deletes it, so a late post still finds it.
 */
#include "shell/ShellRequests.h"

namespace bramblet {

ShellRequests &ShellRequests::shared()
{
    static ShellRequests *instance = new ShellRequests;
    return *instance;
}

} // namespace bramblet
