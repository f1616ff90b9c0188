#pragma once

// A loaded application state wired to live agent terminals the way the program wires them: the
// live session store and the terminals' port go into the state, the start view counts as made,
// and the terminals are connected before the load. Shared by the agent terminal and agent pane
// fixtures that run real agents.

#include "agent_terminals/LiveAgentTerminals.h"
#include "state/LiveSessionStore.h"
#include "state/StateHarness.h"

#include <memory>

namespace bramblet::test {

// The store's options with the analytics events and breadcrumbs dropped.
inline LiveSessionStore::Options quietStoreOptions(const HarnessRegistry *registry)
{
    LiveSessionStore::Options options;
    options.registry = registry;
    options.track = [](const QString &, const QMap<QString, QString> &) {};
    options.breadcrumb = [](CrashBreadcrumbCategory, const QString &, const QMap<QString, QString> &) {};
    return options;
}

// Makes the harness's state over `live` and `wiring` into `state` and loads it; false, before the
// load, when the terminals could not be connected to it.
inline bool startStateWithLiveAgents(StateHarness &h, LiveAgentTerminals &wiring,
                                     std::shared_ptr<LiveSessionStore> live, AppState *&state)
{
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        seed->manager->updateSettings(settings);
    }
    h.sessions = std::move(live);
    h.terminals = wiring.port();
    state = &h.make();
    if (!wiring.connect(*state))
        return false;
    h.load();
    StateHarness::settle();
    return true;
}

} // namespace bramblet::test
