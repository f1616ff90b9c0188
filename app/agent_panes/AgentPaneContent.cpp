/*
 * Decides for each panel whether an agent's terminal view or the next builder in the chain fills
 * it. The returned function shares ownership of the services and parts, so both live at least as
 * long as it does.
 */
#include "agent_panes/AgentPaneContent.h"

#include "agents/SessionStore.h"

namespace bramblet {

PaneContentFactory makeAgentPaneContentFactory(std::shared_ptr<AgentPaneServices> services,
                                               std::shared_ptr<const AgentPaneParts> parts, PaneContentFactory next)
{
    return [services, parts, next](const LayoutNode::PanelNode &panel, const QUuid &layoutId, PaneContext &context,
                                   LayoutEnvironment *environment, QWidget *parent) -> QWidget * {
        if (const auto *agent = panel.content.asAgent()) {
            // Null ends the search here: an agent panel without a terminal manager or a stored
            // session is not offered to the next builder.
            if (services->terminals == nullptr || !services->sessions.agentSessions().contains(agent->id))
                return nullptr;
            return new AgentPaneView(context, services, parts, panel, layoutId, environment, parent);
        }
        return next ? next(panel, layoutId, context, environment, parent) : nullptr;
    };
}

} // namespace bramblet
