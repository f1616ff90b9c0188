#pragma once

// The state's operations on views and panes that windows, bars and menus call: selecting,
// showing, adding, closing, reordering and moving views, the Focus list, the pane commands of the
// window, and the questions the tab bars ask (their order, colours, activity and unread marks).
// Each is done by the store that owns its data (the views' own edits and the tab bars' questions
// by LayoutStore, the Focus list by SelectionStore) or, where it reaches across the stores, by
// AppState; this header is the one entry point for callers that hold only the state, so that they
// need neither AppState.h nor what it includes. Each function does exactly what AppState's member
// of the same name does. GUI thread only.

#include "model/DropZone.h"
#include "model/Layout.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;
class PaneCloseHost;
struct AgentSession;
enum class LayoutSwitchSource;

namespace viewops {

// Views.
bool addLayout(AppState &state, const Layout &layout);
void persistLayout(AppState &state, const Layout &layout);
void selectLayout(AppState &state, const QUuid &layoutId, LayoutSwitchSource source);
void revealLayout(AppState &state, const Layout &layout);
void closeLayout(AppState &state, const Layout &layout, bool remember);
// A pane tree that is one service pane whose service no longer exists.
bool isOrphanedServicePanel(const AppState &state, const LayoutNode &node);
void createNewView(AppState &state, const QUuid &workspaceId);
bool newViewInSelectedWorkspace(AppState &state);
void reorderLayouts(AppState &state, const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId);
void moveLayoutToWorkspace(AppState &state, const QUuid &layoutId, const QUuid &targetWorkspaceId);

// The Focus list.
void addLayoutToFocus(AppState &state, const QUuid &layoutId);
void removeLayoutFromFocus(AppState &state, const QUuid &layoutId);
bool moveFocusLayouts(AppState &state, const QSet<int> &offsets, int target);

// What the tab bars show.
QList<Layout> layoutsForTabBar(const AppState &state, const QUuid &workspaceId);
QString colorOfLayout(const AppState &state, const Layout &layout);
bool isLayoutActive(const AppState &state, const Layout &layout);
bool layoutHasUnread(const AppState &state, const Layout &layout);
bool workspaceHasUnread(const AppState &state, const QUuid &workspaceId);
bool focusHasUnread(const AppState &state);
QSet<QUuid> agentSessionIdsOfWorkspace(const AppState &state, const QUuid &workspaceId);

// Panes.
void splitActivePanel(AppState &state, DropZone edge);
void removePanel(AppState &state, const QUuid &layoutId, const QUuid &panelId);
void detachPanel(AppState &state, const QUuid &layoutId, const QUuid &panelId);
void movePanelsToLayout(AppState &state, const QUuid &panelId, const QUuid &targetLayoutId);
void createLayoutFromPanel(AppState &state, const QUuid &panelId, const QUuid &workspaceId);
void performCloseCommand(AppState &state, PaneCloseHost *host);
void reopenClosedLayout(AppState &state);
bool toggleActiveBrowserFullscreen(AppState &state);
void setFullscreenPanelId(AppState &state, std::optional<QUuid> id);
// Also clears the agent's idle notice.
void setActiveAgentSessionId(AppState &state, std::optional<QUuid> id);
// In the given view, else the selected one.
void openAgentSessionPanel(AppState &state, const AgentSession &session, const std::optional<QUuid> &projectId,
                           const std::optional<QUuid> &layoutId = std::nullopt);
void recordMemoryFootprintContext(AppState &state);
// The agent sessions the selected view shows.
const QSet<QUuid> &selectedLayoutAgentSessionIds(const AppState &state);

// The pane actions of a view's panes and headers.
void splitPanel(AppState &state, const QUuid &layoutId, const QUuid &panelId, const QUuid &serviceId, DropZone edge);
void setPanelContent(AppState &state, const QUuid &layoutId, const QUuid &panelId, const PanelContent &content);
void movePanel(AppState &state, const QUuid &layoutId, const QUuid &movedPanelId, const QUuid &targetPanelId,
               DropZone edge);
void closePanel(AppState &state, const LayoutNode::PanelNode &panel, const Layout &layout);
bool isPanelMinimizable(const AppState &state, const QUuid &layoutId, const QUuid &panelId);
void toggleMinimizePanel(AppState &state, const QUuid &layoutId, const QUuid &panelId);
void toggleCollapsePanel(AppState &state, const QUuid &layoutId, const QUuid &panelId);
QSet<QUuid> draggedPanelGroup(const AppState &state, const QUuid &layoutId);
// Agents exited or started, browser tabs slept or woke: the views' activity is looked at again.
void sessionRunStatesChanged(AppState &state);

} // namespace viewops

} // namespace bramblet
