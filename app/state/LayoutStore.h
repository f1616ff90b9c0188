#pragma once

// The views and the state of their panes that lives only in this run: the stored views in their
// order with an index by id, the order in which views with something running became active, and
// which pane, service and browser tab the view operations focus. AppState owns the one store
// (layoutStore()) and edits the views through it: an edit changes the list, rebuilds the index
// (AppState::rebuildLayoutIndex, which also follows the selected view's sessions) and sends
// `layoutsChanged`. A pane or window that shows views includes this header.

#include "model/Layout.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace bramblet {

class LayoutStore : public QObject {
    Q_OBJECT

public:
    explicit LayoutStore(QObject *parent = nullptr);
    ~LayoutStore() override;

    // The views in their stored order.
    const QList<Layout> &layouts() const { return m_layouts; }
    // Replaces the list and sends layoutsChanged; the index is rebuilt separately.
    void setLayouts(QList<Layout> layouts);
    // For edits in place; the editor rebuilds the index and sends layoutsChanged.
    QList<Layout> &editableLayouts() { return m_layouts; }

    // The views by id as of the last rebuild; a later duplicate replaces an earlier one.
    const QHash<QUuid, Layout> &index() const { return m_layoutsById; }
    void rebuildIndex();
    std::optional<Layout> layoutWithId(const QUuid &id) const;

    // Views with something running, oldest activation first; AppState keeps it current.
    const QList<QUuid> &layoutActivationOrder() const { return m_layoutActivationOrder; }
    // Sends layoutActivationOrderChanged when the order differs.
    void setLayoutActivationOrder(QList<QUuid> order);

    // The views of one workspace in their tab order (a stable sort by order).
    QList<Layout> layoutsInWorkspace(const QUuid &workspaceId) const;

    // Agents exited or started, browser tabs slept or woke: sends runStatesChanged.
    void noteRunStatesChanged() { Q_EMIT runStatesChanged(); }

    // What the pane host focuses next, the service, browser tab and agent the view operations treat
    // as active, and the agent each view had focused when it was left; never saved. The state's
    // setActiveAgentSessionId also clears the agent's idle notice: change the agent through it.
    std::optional<QUuid> panelAwaitingFocus() const { return m_panelAwaitingFocus; }
    void setPanelAwaitingFocus(std::optional<QUuid> id) { m_panelAwaitingFocus = id; }
    std::optional<QUuid> activeProjectId() const { return m_activeProjectId; }
    void setActiveProjectId(std::optional<QUuid> id) { m_activeProjectId = id; }
    std::optional<QUuid> activeBrowserSessionId() const { return m_activeBrowserSessionId; }
    void setActiveBrowserSessionId(std::optional<QUuid> id) { m_activeBrowserSessionId = id; }
    std::optional<QUuid> activeAgentSessionId() const { return m_activeAgentSessionId; }
    void setActiveAgentSessionId(std::optional<QUuid> id) { m_activeAgentSessionId = id; }
    const QHash<QUuid, QUuid> &lastFocusedAgentPerLayout() const { return m_lastFocusedAgentPerLayout; }
    void setLastFocusedAgent(const QUuid &layoutId, const QUuid &sessionId)
    {
        m_lastFocusedAgentPerLayout.insert(layoutId, sessionId);
    }

Q_SIGNALS:
    void layoutsChanged();
    void layoutActivationOrderChanged();
    void runStatesChanged();

private:
    QList<Layout> m_layouts;
    QHash<QUuid, Layout> m_layoutsById;
    QList<QUuid> m_layoutActivationOrder;
    std::optional<QUuid> m_panelAwaitingFocus;
    std::optional<QUuid> m_activeProjectId;
    std::optional<QUuid> m_activeBrowserSessionId;
    std::optional<QUuid> m_activeAgentSessionId;
    QHash<QUuid, QUuid> m_lastFocusedAgentPerLayout;
};

} // namespace bramblet
