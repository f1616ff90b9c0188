// Detaching agent and browser panes into floating windows.

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "state/AppState.h"

namespace bramblet {

void AppState::detachPanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(panelId);
    if (!panel) {
        return;
    }
    if (fullscreenPanelId() == panelId) {
        setFullscreenPanelId(std::nullopt);
    }
    if (panel->isMinimized) {
        // Shown in its view again first, so it is not hidden there when the window gives it back.
        togglePanelMinimized(layoutId, panelId);
    }
    const SessionStorePort &sessions = *m_neighbours.sessions;
    QString title;
    QSizeF size;
    if (const PanelContent::Agent *agent = panel->content.asAgent()) {
        QString name = QStringLiteral("Agent");
        title.clear();
        if (const auto it = sessions.agentSessions.constFind(agent->id); it != sessions.agentSessions.cend()) {
            if (!AgentTypeInfo::runsProgram(it->agentType)) {
                // A plain terminal is no agent: its window says what it is, then the name given to it.
                const QString kind = AgentTypeInfo::displayName(it->agentType);
                title = it->name ? kind + QStringLiteral(" — ") + *it->name : kind;
            } else if (it->name) {
                name = *it->name;
            } else if (const auto definition = HarnessRegistry::shared().definition(it->agentType.id())) {
                name = definition->name;
            } else {
                name = it->agentType.id();
            }
        }
        if (title.isEmpty())
            title = QStringLiteral("Agent — ") + name;
        size = m_neighbours.terminals->terminalHostSize(agent->id).value_or(QSizeF(700, 500));
    } else if (const BrowserTabsState *tabs = panel->content.asBrowser()) {
        QString name = QStringLiteral("Browser");
        if (const auto it = sessions.browserSessions.constFind(tabs->activeTabId);
            it != sessions.browserSessions.cend()) {
            name = it->title.isEmpty() ? it->url : it->title;
        }
        title = QStringLiteral("Browser — ") + name;
        size = m_neighbours.browsers->webViewHostSize(tabs->activeTabId).value_or(QSizeF(900, 600));
    } else {
        return;
    }
    m_neighbours.panels->detachPanel(panelId, layoutId, panel->content, title, size.width(), size.height());
}

} // namespace bramblet
