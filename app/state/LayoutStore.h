#pragma once

// The views and the state of their panes that lives only in this run: the stored views in their
// order with an index by id, the order in which views with something running became active, and
// which pane, service and browser tab the view operations focus. AppState owns the one store
// (layoutStore()) and edits the views through it: an edit changes the list, rebuilds the index
// (AppState::rebuildLayoutIndex, which also follows the selected view's sessions) and sends
// `layoutsChanged`. The views' own operations (adding, saving, reordering, moving) and the tab
// bars' questions (order, colour, unread marks) are answered here, reading the rest of the state
// through its AppState. A pane or window that shows views includes this header.

#include "model/CollapseTarget.h"
#include "model/Layout.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;

// Sorts views by their order, keeping the given order among equal ones.
void sortLayouts(QList<Layout> &layouts);

class LayoutStore : public QObject {
    Q_OBJECT

public:
    explicit LayoutStore(AppState &state, QObject *parent = nullptr);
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

    // Stores a new view at the end, one past the highest order of its workspace; a view of Focus
    // itself joins the Focus list. Always true.
    bool addLayout(const Layout &layout);
    // Writes an edited view back in place (normalised, updatedAt now); an unknown id is dropped.
    void persistLayout(const Layout &layout);
    // The New View command: a new empty view in the workspace (or Focus), selected. The first is
    // refused (false) when nothing or an unknown workspace is selected.
    bool newViewInSelectedWorkspace();
    void createNewView(const QUuid &workspaceId);
    // Tab order within a workspace (offsets count the workspace's own views) and moving a view,
    // with the services it shows that the target lacks, to another workspace, where it is selected.
    void reorderLayouts(const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId);
    void moveLayoutToWorkspace(const QUuid &layoutId, const QUuid &targetWorkspaceId);

    // Pane tree edits of one view, each saved at once; an unknown view or pane changes nothing.
    // Taking a pane out; the last one leaves an empty pane behind.
    void removePanel(const QUuid &layoutId, const QUuid &panelId);
    void swapPanels(const QUuid &layoutId, const QUuid &panelId, const QUuid &otherPanelId);
    // The ratio as handed over: limits are the split view's business.
    void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio);
    void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget side);
    // Shows the outermost collapsed split around the pane again; nothing is saved without one.
    void expandPanel(const QUuid &layoutId, const QUuid &panelId);
    // The axis of the unit split pairing a device pane with its service pane.
    std::optional<SplitAxis> deviceUnitAxis(const QUuid &layoutId, const QUuid &panelId) const;
    void setDeviceUnitAxis(const QUuid &layoutId, const QUuid &panelId, SplitAxis axis);

    // Views with something running, oldest activation first; kept by updateLayoutActivationOrder.
    const QList<QUuid> &layoutActivationOrder() const { return m_layoutActivationOrder; }
    // Sends layoutActivationOrderChanged when the order differs.
    void setLayoutActivationOrder(QList<QUuid> order);
    void updateLayoutActivationOrder();
    bool isLayoutActive(const Layout &layout) const;
    // The view tabs of a workspace (or Focus): with collapseInactiveViews, active views first.
    QList<Layout> layoutsForTabBar(const QUuid &workspaceId) const;
    // The colour a view is drawn with, and the one-time clean-up of colours once chosen for views.
    QString colorOfLayout(const Layout &layout) const;
    void clearAutoPickedLayoutColors();

    // The questions the tab bars ask for their unread marks.
    QSet<QUuid> attentionAgentSessionIds() const;
    QSet<QUuid> agentSessionIdsOfWorkspace(const QUuid &workspaceId) const;
    bool layoutHasUnread(const Layout &layout) const;
    bool workspaceHasUnread(const QUuid &workspaceId) const;
    bool focusHasUnread() const;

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
    AppState &m_state;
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
