#pragma once

// What every pane view of a window shares besides the layout environment: the application state,
// the theme, the pane operations and pane state of the window, the factory that builds the
// contents of later kinds of pane, and how addresses are opened. The window owns it and it
// outlives the views. It also holds the state's stores the views follow: a view that needs
// nothing else of the state includes those stores' headers, not AppState.h.

#include "layout/LinkOpener.h"
#include "model/LayoutNode.h"
#include "state/StateAccess.h"
#include "ui/PaneActions.h"

#include <QUuid>

#include <functional>
#include <optional>

class QLayout;
class QWidget;

namespace bramblet {

class AppState;
class FloatingPaneManager;
class LayoutEnvironment;
class LayoutStore;
class PaneOperations;
class PanelUIStore;
class ProjectDialogPresenter;
class QuickCommandRunStore;
class ServiceRunStore;
class Theme;
class WorkspaceStore;
struct PaneContext;
struct StateNeighbours;

// Builds the content of an agent, browser or device pane whose session exists; null leaves the
// pane to its stand-in (its header and a line saying what it holds).
using PaneContentFactory = std::function<QWidget *(const LayoutNode::PanelNode &, const QUuid &layoutId, PaneContext &,
                                                   LayoutEnvironment *, QWidget *parent)>;

// Builds the new-pane chooser of an empty pane (pane and view ids) or of a workspace without a
// view (workspace id only); null: the pane's plain hint.
using PaneChooserFactory =
    std::function<QWidget *(PaneContext &, const std::optional<QUuid> &panelId, const std::optional<QUuid> &layoutId,
                            const std::optional<QUuid> &workspaceId, LayoutEnvironment *, QWidget *parent)>;

struct PaneContext {
    AppState &state;
    Theme &theme;
    PaneOperations &operations;
    PanelUIStore &ui;
    LinkOpener links;
    PaneContentFactory contentFactory;
    PaneChooserFactory chooserFactory = nullptr;
    // The window's project dialogs; null: views show their sheets themselves.
    ProjectDialogPresenter *dialogs = nullptr;
    // Whether a pane is shown in a floating window right now.
    std::function<bool(const QUuid &panelId)> isPanelDetached = [](const QUuid &) { return false; };
    // The header's "Start Agent" button of a service's pane; empty: the header has none.
    std::function<QWidget *(const QUuid &serviceId, qreal size, QWidget *parent)> makeAgentButton = nullptr;
    // How long a dead pane stays before it is removed.
    int deadPaneDelayMs = 200;
    // The state's stores: the views, the quick-command runs, the floating panels, the workspaces
    // (with the load flags and the service edits), the services' view models; and its neighbours.
    LayoutStore &layouts = layoutStoreOf(state);
    QuickCommandRunStore &quickCommands = quickCommandRunStoreOf(state);
    FloatingPaneManager &floatingPanels = floatingPanelManagerOf(state);
    WorkspaceStore &workspaces = workspaceStoreOf(state);
    ServiceRunStore &services = serviceRunStoreOf(state);
    const StateNeighbours &neighbours = neighboursOf(state);
};

// The pane actions of a window, carried out by the state and the pane operations.
PaneActions makePanelActions(AppState &state, PaneOperations &operations);

// Empties a pane's row or column. The old widgets go on a later turn: one of them may be inside
// its own event (a click, a drag) right now.
void clearLayoutLater(QLayout *layout);

} // namespace bramblet
