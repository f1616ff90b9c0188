// Where the layout area reaches the state's operations: the pane operations, the pane actions and
// the stores a PaneContext holds, and installing a preset. The views see only the interfaces and
// the stores.

#include "layout/StateBindings.h"
#include "layout/LayoutPresetPicker.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"

#include "agents/SessionStore.h"
#include "state/AgentOperations.h"
#include "state/FloatingPaneManager.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

#include <qcoro/qcorotask.h>

namespace bramblet {

void openServiceLink(AppState &state, const ProjectLink &link, const QUuid &serviceId, LinkOpenPreference preference,
                     LinkOpenPreference askChoice, const QString &source)
{
    workspaceops::openProjectLink(state, link, serviceId, preference, askChoice, source);
}

void openWorkspaceLink(AppState &state, const ProjectLink &link, const QUuid &workspaceId,
                       LinkOpenPreference preference, const QString &source)
{
    workspaceops::openWorkspaceLink(state, link, workspaceId, preference, source);
}

void completeGuideTask(AppState &state, GuideTask task)
{
    settingsStoreOf(state).completeGuideTask(task);
}

void clearServiceLogs(AppState &state, const QUuid &serviceId)
{
    serviceRunStoreOf(state).clearServiceLogs(serviceId);
}

// Does nothing for a service that is in no workspace. The removal is a coroutine that isn't
// awaited, so this may return before the service is gone; the workspace store is the context
// object for the empty completion callback.
void removeServiceFromItsWorkspace(AppState &state, const QUuid &serviceId)
{
    if (const std::optional<QUuid> workspaceId = workspaceStoreOf(state).workspaceContainingService(serviceId)) {
        QCoro::connect(workspaceops::removeService(state, serviceId, *workspaceId), &workspaceStoreOf(state), [] {});
    }
}

// Keeps a reference and no copies, so the state has to outlive this object, and every query below
// asks the stores afresh.
AppStatePaneOperations::AppStatePaneOperations(AppState &state)
    : m_state(state)
{}

// Ratios, collapses, swaps and whole layouts go straight to the layout store. Moving, removing and
// minimizing panels go through viewops, which is given the whole state instead of one store.
void AppStatePaneOperations::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    layoutStoreOf(m_state).updateLayoutRatio(layoutId, splitId, ratio);
}

void AppStatePaneOperations::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target)
{
    layoutStoreOf(m_state).collapseGroup(layoutId, splitId, target);
}

void AppStatePaneOperations::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    viewops::removePanel(m_state, layoutId, panelId);
}

void AppStatePaneOperations::movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId,
                                       DropZone zone)
{
    viewops::movePanel(m_state, layoutId, movedId, targetId, zone);
}

void AppStatePaneOperations::swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b)
{
    layoutStoreOf(m_state).swapPanels(layoutId, a, b);
}

bool AppStatePaneOperations::isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const
{
    return viewops::isPanelMinimizable(m_state, layoutId, panelId);
}

// Passes the request on without asking isPanelMinimizable here; handlePaneHeaderTap asks before it
// calls this or toggleCollapsePanel.
void AppStatePaneOperations::toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId)
{
    viewops::toggleMinimizePanel(m_state, layoutId, panelId);
}

void AppStatePaneOperations::toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId)
{
    viewops::toggleCollapsePanel(m_state, layoutId, panelId);
}

int AppStatePaneOperations::layoutsContainingService(const QUuid &serviceId) const
{
    return workspaceStoreOf(m_state).layoutsContainingService(serviceId);
}

QSet<QUuid> AppStatePaneOperations::draggedPaneGroup(const QUuid &layoutId) const
{
    return viewops::draggedPanelGroup(m_state, layoutId);
}

void AppStatePaneOperations::persistLayout(const Layout &layout)
{
    layoutStoreOf(m_state).persistLayout(layout);
}

std::optional<AgentSession> AppStatePaneOperations::startAgentSession(const QUuid &serviceId, const AgentType &type,
                                                                      const QString &folder)
{
    return agentops::startAgentSession(m_state, serviceId, type, folder);
}

void AppStatePaneOperations::openAgentSessionPanel(const AgentSession &session, const QUuid &serviceId)
{
    viewops::openAgentSessionPanel(m_state, session, serviceId);
}

void AppStatePaneOperations::restartAgentSession(const QUuid &sessionId)
{
    agentops::restartAgentSession(m_state, sessionId);
}

void AppStatePaneOperations::sessionRunStatesChanged()
{
    viewops::sessionRunStatesChanged(m_state);
}

// Asked of the settings store at each call, with nothing cached, so a caller that keeps the answer
// has to ask again after a settings change.
bool AppStatePaneOperations::worktreesEnabled() const
{
    return settingsStoreOf(m_state).settings().experimental.worktrees;
}

QString AppStatePaneOperations::effectiveWorkingDirectory(const Service &service) const
{
    return workspaceops::effectiveWorkingDirectory(m_state, service);
}

std::optional<Project> AppStatePaneOperations::projectOfService(const Service &service) const
{
    return workspaceStoreOf(m_state).projectOfService(service);
}

RunFromOptions AppStatePaneOperations::runFromOptions(const Service &service, const QList<GitWorktree> &worktrees) const
{
    return workspaceops::runFromOptions(m_state, service, worktrees);
}

// The operation takes a list of services with their folders, and this hands it a list of one. The
// task isn't awaited and the completion callback is empty, so the caller learns nothing about the
// outcome from here.
void AppStatePaneOperations::runServiceFromProjectFolder(const QUuid &serviceId)
{
    QCoro::connect(workspaceops::runServicesFromFolders(m_state, {{serviceId, QString()}}), &workspaceStoreOf(m_state),
                   [] {});
}

void AppStatePaneOperations::completeGuideTask(GuideTask task)
{
    settingsStoreOf(m_state).completeGuideTask(task);
}

// Bundles the pane actions as functions, so views can act without knowing AppState. The lambdas
// hold references to the state, the operations and the UI store, and all three must outlive every
// copy of the returned struct.
PaneActions makePanelActions(AppState &state, PaneOperations &operations)
{
    // Has to stay a reference: the lambdas capture it by reference and so bind to the store
    // itself. A local copy would be destroyed on return and leave them dangling.
    PanelUIStore &ui = panelUIStoreOf(state);
    PaneActions a;
    // A divider drag ends in this action or the next one: SplitContainerView::handleDragEnd calls
    // this if a collapse is pending, and updateLayoutRatio if there is just a new ratio.
    a.collapseGroup = [&operations](QUuid layout, QUuid split, CollapseTarget target) {
        operations.collapseGroup(layout, split, target);
    };
    a.updateLayoutRatio = [&operations](QUuid layout, QUuid split, double ratio) {
        operations.updateLayoutRatio(layout, split, ratio);
    };
    a.removePanel = [&operations](QUuid layout, QUuid panel) { operations.removePanel(layout, panel); };
    // Goes to viewops directly, unlike the move and swap actions beside it, so a different
    // PaneOperations passed in doesn't see splits.
    a.splitPanel = [&state](QUuid layout, QUuid target, QUuid service, DropZone zone) {
        viewops::splitPanel(state, layout, target, service, zone);
    };
    a.movePanel = [&operations](QUuid layout, QUuid moved, QUuid target, DropZone zone) {
        operations.movePanel(layout, moved, target, zone);
    };
    a.swapPanels = [&operations](QUuid layout, QUuid panel, QUuid other) {
        operations.swapPanels(layout, panel, other);
    };
    a.togglePanelMinimized = [&operations](QUuid layout, QUuid panel) {
        operations.toggleMinimizePanel(layout, panel);
    };
    a.startPanelDrag = [&ui](QUuid panel) { ui.beginPanelDrag(panel); };
    a.endPanelDrag = [&ui] { ui.endPanelDrag(); };
    a.toggleFullscreenPanel = [&state, &ui](QUuid panel) {
        // Toggling the panel that is already fullscreen ends fullscreen, and any other panel takes
        // its place. With A fullscreen, a toggle of A gives none and a toggle of B gives B.
        viewops::setFullscreenPanelId(state, ui.fullscreenPanelId() == panel ? std::nullopt : std::optional(panel));
        // The fullscreen id isn't part of the layout tree, and SplitLayoutView schedules its
        // rebuild on layoutsChanged, so the signal is sent by hand. It must follow the call above,
        // because the rebuild reads the id to choose its root.
        Q_EMIT layoutStoreOf(state).layoutsChanged();
    };
    a.setActiveProjectId = [&state](std::optional<QUuid> id) { layoutStoreOf(state).setActiveProjectId(id); };
    a.setActiveBrowserSessionId = [&state](std::optional<QUuid> id) {
        layoutStoreOf(state).setActiveBrowserSessionId(id);
    };
    a.setActiveAgentSessionId = [&state](std::optional<QUuid> id) { viewops::setActiveAgentSessionId(state, id); };
    // Agent sessions: starting and stopping go to the session store, which runs their terminals;
    // restarting, a new conversation and forking replace or add sessions in the views.
    a.startAgentSession = [&state](QUuid id) {
        // The origin marks this start as one the user asked for.
        neighboursOf(state).sessions->startAgentSessionTerminal(id, AgentStartOrigin::user);
    };
    a.stopAgentSession = [&state](QUuid id) { neighboursOf(state).sessions->stopAgentSession(id); };
    a.restartAgentSession = [&state](QUuid id) { agentops::restartAgentSession(state, id); };
    a.newAgentSession = [&state](QUuid id) { agentops::newAgentSession(state, id); };
    a.forkAgentSession = [&state](QUuid layout, QUuid panel, QUuid id) {
        agentops::forkAgentSession(state, layout, panel, id);
    };
    // The session id is left unnamed because closing works on the panel. Layout and panel are
    // looked up when the action runs, and if either has gone in the meantime the call does
    // nothing.
    a.closeAgentPanel = [&state](QUuid layoutId, QUuid panelId, QUuid) {
        const std::optional<Layout> layout = layoutStoreOf(state).layoutWithId(layoutId);
        if (!layout)
            return;
        if (const auto panel = layout->root.findPanel(panelId))
            viewops::closePanel(state, *panel, *layout);
    };
    // The stand-in's "Reattach" of a pane that floats: the same as the floating window's own.
    a.reattachPanel = [&state](QUuid panel) { floatingPanelManagerOf(state).reattachPanel(panel); };
    a.updatePanelContent = [&state](QUuid layout, QUuid panel, const PanelContent &content) {
        viewops::setPanelContent(state, layout, panel, content);
    };
    return a;
}

// Works on a copy: replacing the root changes nothing in the store until persistLayout hands the
// copy back. The other fields of the layout are kept, and a layout that no longer exists is not
// created again.
void LayoutPresetPicker::applyToState(AppState &state, const QUuid &layoutId, const LayoutNode &tree)
{
    LayoutStore &layouts = layoutStoreOf(state);
    std::optional<Layout> layout = layouts.layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    layout->root = tree;
    layouts.persistLayout(*layout);
}

// A plain tap toggles minimizing, Ctrl toggles collapsing and Shift changes the selection. Shift
// is tested first, so Shift with Ctrl selects. On macOS Qt reports the Command key as
// ControlModifier by default.
void handlePaneHeaderTap(PanelUIStore &ui, PaneOperations &operations, const QUuid &layoutId, const QUuid &panelId,
                         Qt::KeyboardModifiers modifiers)
{
    // Must come before everything else, so that a tap the UI store turns down changes neither the
    // selection nor the panel.
    if (!ui.shouldHandleHeaderTap(panelId)) {
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        ui.togglePanelSelection(panelId, layoutId);
        return;
    }
    // Happens before the minimizable test, so a tap on a panel that can't be minimized still
    // clears the selection.
    ui.clearPanelSelection();
    if (!operations.isPanelMinimizable(layoutId, panelId)) {
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        operations.toggleCollapsePanel(layoutId, panelId);
    } else {
        operations.toggleMinimizePanel(layoutId, panelId);
    }
}

} // namespace bramblet
