/*
 * Forwards the application state's terminal calls to the manager, held through a QPointer that
 * becomes null when the manager is destroyed. Each forwarding method checks it first; without a
 * manager, commands do nothing and queries answer false or an empty optional. Only the settling
 * provider is remembered for a manager that comes later. The brand icon and quick-action settings
 * go to shared stores and work without a manager.
 */
#include "agent_terminals/AgentTerminalPortAdapter.h"

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agents/AgentQuickActionStore.h"
#include "agents/HarnessIconStore.h"

#include <limits>

namespace bramblet {

AgentTerminalPortAdapter::AgentTerminalPortAdapter(AgentTerminalManager &manager)
    : m_manager(&manager)
{}

void AgentTerminalPortAdapter::setManager(AgentTerminalManager *manager)
{
    m_manager = manager;
    // A provider given earlier is replayed to the new manager. Other calls made while there was
    // none, such as setPanelZoomLevels, are not repeated.
    if (m_manager && m_settlingProvider) {
        m_manager->setSettlingProvider(m_settlingProvider);
    }
}

void AgentTerminalPortAdapter::setSettlingProvider(std::function<bool()> provider)
{
    // Keeps a copy before the original is moved below, so a manager set later gets the provider
    // too.
    m_settlingProvider = provider;
    if (m_manager) {
        m_manager->setSettlingProvider(std::move(provider));
    }
}

void AgentTerminalPortAdapter::finishInitialSettling()
{
    if (m_manager) {
        m_manager->finishInitialSettling();
    }
}

void AgentTerminalPortAdapter::setPanelZoomLevels(const QMap<QUuid, double> &levels)
{
    if (m_manager) {
        m_manager->setPanelZoomLevels(levels);
    }
}

bool AgentTerminalPortAdapter::sendText(const QUuid &sessionId, const QString &text)
{
    return m_manager && m_manager->sendText(sessionId, text);
}

void AgentTerminalPortAdapter::createTerminal(const AgentSession &session)
{
    if (m_manager) {
        m_manager->createTerminal(session);
    }
}

void AgentTerminalPortAdapter::destroyTerminal(const QUuid &sessionId)
{
    if (m_manager) {
        m_manager->destroyTerminal(sessionId);
    }
}

void AgentTerminalPortAdapter::requestFocusWhenShown(const QUuid &sessionId)
{
    if (m_manager) {
        m_manager->requestFocusWhenShown(sessionId);
    }
}

bool AgentTerminalPortAdapter::pasteText(const QUuid &sessionId, const QString &text)
{
    // The manager takes the text first and the session second here and in pasteAndSubmit, the
    // reverse of this port and of sendText.
    return m_manager && m_manager->pasteText(text, sessionId);
}

bool AgentTerminalPortAdapter::isBracketedPasteOn(const QUuid &sessionId) const
{
    return m_manager && m_manager->isBracketedPasteOn(sessionId);
}

bool AgentTerminalPortAdapter::pasteAndSubmit(const QUuid &sessionId, const QString &text)
{
    return m_manager && m_manager->pasteAndSubmit(text, sessionId);
}

std::optional<qint64> AgentTerminalPortAdapter::processId(const QUuid &sessionId) const
{
    // An empty result stays empty instead of turning into a process id of 0.
    const auto pid = m_manager ? m_manager->processId(sessionId) : std::nullopt;
    return pid ? std::optional<qint64>(*pid) : std::nullopt;
}

bool AgentTerminalPortAdapter::isSessionProcess(const QUuid &sessionId, qint64 pid) const
{
    // The range is checked before the cast to qint32, which would otherwise wrap: 4294967297 would
    // become 1 and be compared as another process.
    if (!m_manager || pid <= 0 || pid > std::numeric_limits<qint32>::max()) {
        return false;
    }
    return m_manager->isSessionProcess(qint32(pid), sessionId);
}

bool AgentTerminalPortAdapter::focusTerminal(const QUuid &sessionId)
{
    return m_manager && m_manager->focusTerminal(sessionId);
}

std::optional<QUuid> AgentTerminalPortAdapter::focusedSessionId() const
{
    return m_manager ? m_manager->focusedSessionId() : std::nullopt;
}

std::optional<QSizeF> AgentTerminalPortAdapter::terminalHostSize(const QUuid &sessionId) const
{
    auto *view = m_manager ? m_manager->terminalView(sessionId) : nullptr;
    // The size is that of the widget holding the view, not of the view itself, so it exists only
    // while the session is among the visible ones and its view has a parent.
    if (view == nullptr || !m_manager->visibleSessions().contains(sessionId) || view->parentWidget() == nullptr) {
        return std::nullopt;
    }
    return QSizeF(view->parentWidget()->size());
}

void AgentTerminalPortAdapter::parkTerminal(const QUuid &sessionId)
{
    if (m_manager) {
        m_manager->parkTerminal(sessionId);
    }
}

bool AgentTerminalPortAdapter::hasTerminalView(const QUuid &sessionId) const
{
    // Whether the session has a terminal, shown or parked.
    return m_manager && m_manager->hasTerminal(sessionId);
}

void AgentTerminalPortAdapter::setFloating(const QUuid &sessionId, bool floating)
{
    if (m_manager) {
        m_manager->setFloating(sessionId, floating);
    }
}

void AgentTerminalPortAdapter::setUsesBrandIcons(bool value)
{
    HarnessIconStore::shared().setUsesBrandIcons(value);
}

void AgentTerminalPortAdapter::setUserQuickActions(const QMap<QString, QList<HarnessDefinition::QuickAction>> &actions)
{
    // The base class receives the actions as well as the shared store, so both hold the same set.
    AgentTerminalPort::setUserQuickActions(actions);
    AgentQuickActionStore::shared().setUserActions(actions);
}

} // namespace bramblet
