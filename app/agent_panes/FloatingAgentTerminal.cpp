#include "agent_panes/FloatingAgentTerminal.h"

#include "agent_panes/AgentPaneServices.h"
#include "agent_panes/AgentTerminalPortal.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agents/SessionStore.h"
#include "ui/Theme.h"

namespace bramblet {

namespace {

// The same breathing room a pane leaves before the terminal's first column.
constexpr double kFloatingLeadingInset = 4;

} // namespace

FloatingAgentTerminal::FloatingAgentTerminal(std::shared_ptr<AgentPaneServices> services, Theme &theme,
                                             const QUuid &sessionId, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_services(std::move(services))
    , m_sessionId(sessionId)
    , m_portal(new AgentTerminalPortal(m_services->terminals, &m_services->sessions, this))
{
    setObjectName(QStringLiteral("floatingAgentTerminal"));
    // The window is the one place that shows the session while it floats: nothing else holds it,
    // so closing the window leaves the terminal to the manager, which parks it for the pane.
    AgentTerminalPortal::Inputs inputs;
    inputs.sessionId = sessionId;
    inputs.leadingInset = kFloatingLeadingInset;
    m_portal->apply(inputs);
    // A session started again (Start or Restart in the window's header) gets a new terminal: it
    // shows here in place of the one that ended.
    if (m_services->terminals != nullptr) {
        connect(m_services->terminals, &AgentTerminalManager::terminalCreated, this, [this](const QUuid &id) {
            if (id != m_sessionId)
                return;
            AgentTerminalPortal::Inputs again = m_portal->inputs();
            ++again.refreshEpoch;
            m_portal->apply(again);
        });
    }
}

FloatingAgentTerminal::~FloatingAgentTerminal() = default;

AgentTerminalManager *FloatingAgentTerminal::terminals() const
{
    return m_services->terminals;
}

bool FloatingAgentTerminal::isLive() const
{
    return m_services->terminals != nullptr && m_portal->isAttached() &&
        m_services->terminals->processId(m_sessionId).has_value();
}

void FloatingAgentTerminal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_portal->setGeometry(rect());
}

std::function<QWidget *(const FloatingPaneManager::FloatingPanelInfo &)> makeFloatingAgentContentProvider(
    std::shared_ptr<AgentPaneServices> services, Theme &theme)
{
    return [services, &theme](const FloatingPaneManager::FloatingPanelInfo &info) -> QWidget * {
        const auto *agent = info.content.asAgent();
        if (agent == nullptr || services->terminals == nullptr || !services->terminals->hasTerminal(agent->id))
            return nullptr;
        return new FloatingAgentTerminal(services, theme, agent->id);
    };
}

} // namespace bramblet
