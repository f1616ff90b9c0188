#include "agent_terminals/AgentTerminalPortAdapter.h"

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"

#include <limits>

namespace bramblet {

void AgentTerminalPortAdapter::setSettlingProvider(std::function<bool()> provider)
{
    m_manager.setSettlingProvider(std::move(provider));
}

void AgentTerminalPortAdapter::finishInitialSettling()
{
    m_manager.finishInitialSettling();
}

void AgentTerminalPortAdapter::setPanelZoomLevels(const QMap<QUuid, double> &levels)
{
    m_manager.setPanelZoomLevels(levels);
}

bool AgentTerminalPortAdapter::sendText(const QUuid &sessionId, const QString &text)
{
    return m_manager.sendText(sessionId, text);
}

bool AgentTerminalPortAdapter::isSessionProcess(const QUuid &sessionId, qint64 pid) const
{
    if (pid <= 0 || pid > std::numeric_limits<qint32>::max())
        return false;
    return m_manager.isSessionProcess(qint32(pid), sessionId);
}

bool AgentTerminalPortAdapter::focusTerminal(const QUuid &sessionId)
{
    return m_manager.focusTerminal(sessionId);
}

void AgentTerminalPortAdapter::requestFocusWhenShown(const QUuid &sessionId)
{
    m_manager.requestFocusWhenShown(sessionId);
}

bool AgentTerminalPortAdapter::pasteText(const QUuid &sessionId, const QString &text)
{
    return m_manager.pasteText(text, sessionId);
}

bool AgentTerminalPortAdapter::pasteAndSubmit(const QUuid &sessionId, const QString &text)
{
    return m_manager.pasteAndSubmit(text, sessionId);
}

std::optional<QUuid> AgentTerminalPortAdapter::focusedSessionId() const
{
    return m_manager.focusedSessionId();
}

AgentTerminalLifecycle *AgentTerminalPortAdapter::lifecycle()
{
    return &m_manager;
}

std::optional<QSizeF> AgentTerminalPortAdapter::terminalHostSize(const QUuid &sessionId) const
{
    auto *view = m_manager.terminalView(sessionId);
    if (view == nullptr || !m_manager.visibleSessions().contains(sessionId) || view->parentWidget() == nullptr)
        return std::nullopt;
    return QSizeF(view->parentWidget()->size());
}

void AgentTerminalPortAdapter::parkTerminal(const QUuid &sessionId)
{
    m_manager.parkTerminal(sessionId);
}

bool AgentTerminalPortAdapter::hasTerminalView(const QUuid &sessionId) const
{
    return m_manager.terminalView(sessionId) != nullptr;
}

void AgentTerminalPortAdapter::setFloating(const QUuid &sessionId, bool floating)
{
    m_manager.setFloating(sessionId, floating);
}

} // namespace bramblet
