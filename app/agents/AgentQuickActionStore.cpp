/*
 * Holds quick actions in one map keyed by harness id and announces changes through a signal. Edits
 * made by the user go through the add and remove methods, which change the map, emit and then call
 * the saver. A map loaded from outside comes in through the setter, which emits but does not save,
 * so loading does not write back. Panes read the result as two separate lists.
 */
#include "agents/AgentQuickActionStore.h"

#include "agents/HarnessRegistry.h"

namespace bramblet {

AgentQuickActionStore::AgentQuickActionStore(QObject *parent)
    : QObject(parent)
{}

AgentQuickActionStore &AgentQuickActionStore::shared()
{
    static AgentQuickActionStore *store = new AgentQuickActionStore;
    return *store;
}

void AgentQuickActionStore::setUserActions(const ActionMap &actions)
{
    // Setting an equal map stays silent, which stops a save that comes back as a reload from
    // signalling again.
    if (actions == m_userActionsByHarness)
        return;
    m_userActionsByHarness = actions;
    emit userActionsChanged();
}

QList<AgentQuickActionStore::Action> AgentQuickActionStore::userActions(const QString &harnessId) const
{
    return m_userActionsByHarness.value(harnessId);
}

void AgentQuickActionStore::addAction(const Action &action, const QString &harnessId)
{
    m_userActionsByHarness[harnessId].append(action);
    emit userActionsChanged();
    saveUserActions();
}

void AgentQuickActionStore::removeAction(const Action &action, const QString &harnessId)
{
    auto it = m_userActionsByHarness.find(harnessId);
    if (it != m_userActionsByHarness.end()) {
        it->removeAll(action);
        // An emptied list loses its key, so the saved map holds no empty entry for this harness.
        if (it->isEmpty())
            m_userActionsByHarness.erase(it);
        // Emitted whenever the harness had a list, even if no action in it was equal.
        emit userActionsChanged();
    }
    saveUserActions();
}

AgentQuickActionStore::Offered AgentQuickActionStore::offeredActions(const AgentType &type) const
{
    return offeredActions(type, HarnessRegistry::shared());
}

AgentQuickActionStore::Offered AgentQuickActionStore::offeredActions(const AgentType &type,
                                                                     const HarnessRegistry &registry) const
{
    Offered offered;
    // An unregistered type still gets its user actions; just the harness part stays empty.
    if (const auto definition = registry.definition(type.id()))
        offered.harnessActions = definition->actions.value_or(QList<Action>{});
    offered.userActions = userActions(type.id());
    return offered;
}

void AgentQuickActionStore::saveUserActions()
{
    if (m_saver)
        m_saver(m_userActionsByHarness);
}

} // namespace bramblet
