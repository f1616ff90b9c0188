// Where the layout area reaches AppState itself: the pane operations, the pane actions and the
// stores a PaneContext holds, and installing a preset. The views see only the interfaces and the
// stores; this file compiles on its own (see CMakeLists.txt), so a change of AppState.h recompiles
// it and not the views' batches.

#include "layout/StateBindings.h"
#include "layout/LayoutPresetPicker.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"

#include "agents/SessionStore.h"
#include "state/AppState.h"
#include "state/FloatingPaneManager.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <qcoro/qcorotask.h>

namespace bramblet {

void openServiceLink(AppState &state, const ProjectLink &link, const QUuid &serviceId, LinkOpenPreference preference,
                     LinkOpenPreference askChoice, const QString &source)
{
    state.openProjectLink(link, serviceId, preference, askChoice, source);
}

void openWorkspaceLink(AppState &state, const ProjectLink &link, const QUuid &workspaceId,
                       LinkOpenPreference preference, const QString &source)
{
    state.openWorkspaceLink(link, workspaceId, preference, source);
}

void completeGuideTask(AppState &state, GuideTask task)
{
    state.completeGuideTask(task);
}

void clearServiceLogs(AppState &state, const QUuid &serviceId)
{
    state.clearServiceLogs(serviceId);
}

void removeServiceFromItsWorkspace(AppState &state, const QUuid &serviceId)
{
    if (const std::optional<QUuid> workspaceId = state.workspaceContainingService(serviceId)) {
        QCoro::connect(state.removeService(serviceId, *workspaceId), &state, [] {});
    }
}

AppStatePaneOperations::AppStatePaneOperations(AppState &state)
    : m_state(state)
{}

void AppStatePaneOperations::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    m_state.updateLayoutRatio(layoutId, splitId, ratio);
}

void AppStatePaneOperations::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target)
{
    m_state.collapseGroup(layoutId, splitId, target);
}

void AppStatePaneOperations::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_state.removePanel(layoutId, panelId);
}

void AppStatePaneOperations::movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId,
                                       DropZone zone)
{
    m_state.movePanel(layoutId, movedId, targetId, zone);
}

void AppStatePaneOperations::swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b)
{
    m_state.swapPanels(layoutId, a, b);
}

bool AppStatePaneOperations::isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const
{
    return m_state.isPanelMinimizable(layoutId, panelId);
}

void AppStatePaneOperations::toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_state.toggleMinimizePanel(layoutId, panelId);
}

void AppStatePaneOperations::toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_state.toggleCollapsePanel(layoutId, panelId);
}

int AppStatePaneOperations::layoutsContainingService(const QUuid &serviceId) const
{
    return m_state.layoutsContainingService(serviceId);
}

QSet<QUuid> AppStatePaneOperations::draggedPaneGroup(const QUuid &layoutId) const
{
    return m_state.draggedPanelGroup(layoutId);
}

void AppStatePaneOperations::persistLayout(const Layout &layout)
{
    m_state.persistLayout(layout);
}

std::optional<AgentSession> AppStatePaneOperations::startAgentSession(const QUuid &serviceId, const AgentType &type,
                                                                      const QString &folder)
{
    return m_state.startAgentSession(serviceId, type, folder);
}

void AppStatePaneOperations::openAgentSessionPanel(const AgentSession &session, const QUuid &serviceId)
{
    m_state.openAgentSessionPanel(session, serviceId);
}

void AppStatePaneOperations::restartAgentSession(const QUuid &sessionId)
{
    m_state.restartAgentSession(sessionId);
}

void AppStatePaneOperations::sessionRunStatesChanged()
{
    m_state.sessionRunStatesChanged();
}

bool AppStatePaneOperations::worktreesEnabled() const
{
    return m_state.settings().experimental.worktrees;
}

QString AppStatePaneOperations::effectiveWorkingDirectory(const Service &service) const
{
    return m_state.effectiveWorkingDirectory(service);
}

std::optional<Project> AppStatePaneOperations::projectOfService(const Service &service) const
{
    return m_state.projectOfService(service);
}

RunFromOptions AppStatePaneOperations::runFromOptions(const Service &service, const QList<GitWorktree> &worktrees) const
{
    return m_state.runFromOptions(service, worktrees);
}

void AppStatePaneOperations::runServiceFromProjectFolder(const QUuid &serviceId)
{
    AppState *state = &m_state;
    QCoro::connect(state->runServicesFromFolders({{serviceId, QString()}}), state, [] {});
}

void AppStatePaneOperations::completeGuideTask(GuideTask task)
{
    m_state.completeGuideTask(task);
}

PaneActions makePanelActions(AppState &state, PaneOperations &operations)
{
    PanelUIStore &ui = state.panelUIStore();
    PaneActions a;
    a.collapseGroup = [&operations](QUuid layout, QUuid split, CollapseTarget target) {
        operations.collapseGroup(layout, split, target);
    };
    a.updateLayoutRatio = [&operations](QUuid layout, QUuid split, double ratio) {
        operations.updateLayoutRatio(layout, split, ratio);
    };
    a.removePanel = [&operations](QUuid layout, QUuid panel) { operations.removePanel(layout, panel); };
    a.splitPanel = [&state](QUuid layout, QUuid target, QUuid service, DropZone zone) {
        state.splitPanel(layout, target, service, zone);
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
    a.toggleFullscreenPanel = [&state](QUuid panel) {
        state.setFullscreenPanelId(state.fullscreenPanelId() == panel ? std::nullopt : std::optional(panel));
        Q_EMIT state.layoutStore().layoutsChanged();
    };
    a.setActiveProjectId = [&state](std::optional<QUuid> id) { state.setActiveProjectId(id); };
    a.setActiveBrowserSessionId = [&state](std::optional<QUuid> id) { state.setActiveBrowserSessionId(id); };
    a.setActiveAgentSessionId = [&state](std::optional<QUuid> id) { state.setActiveAgentSessionId(id); };
    // Agent sessions: starting and stopping go to the session store, which runs their terminals;
    // restarting, a new conversation and forking replace or add sessions in the views.
    a.startAgentSession = [&state](QUuid id) {
        state.neighbours().sessions->startAgentSessionTerminal(id, AgentStartOrigin::user);
    };
    a.stopAgentSession = [&state](QUuid id) { state.neighbours().sessions->stopAgentSession(id); };
    a.restartAgentSession = [&state](QUuid id) { state.restartAgentSession(id); };
    a.newAgentSession = [&state](QUuid id) { state.newAgentSession(id); };
    a.forkAgentSession = [&state](QUuid layout, QUuid panel, QUuid id) { state.forkAgentSession(layout, panel, id); };
    a.closeAgentPanel = [&state](QUuid layoutId, QUuid panelId, QUuid) {
        const std::optional<Layout> layout = state.layoutWithId(layoutId);
        if (!layout)
            return;
        if (const auto panel = layout->root.findPanel(panelId))
            state.closePanel(*panel, *layout);
    };
    // The stand-in's "Reattach" of a pane that floats: the same as the floating window's own.
    a.reattachPanel = [&state](QUuid panel) { state.floatingPanelManager().reattachPanel(panel); };
    a.updatePanelContent = [&state](QUuid layout, QUuid panel, const PanelContent &content) {
        state.setPanelContent(layout, panel, content);
    };
    return a;
}

void LayoutPresetPicker::applyToState(AppState &state, const QUuid &layoutId, const LayoutNode &tree)
{
    std::optional<Layout> layout = state.layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    layout->root = tree;
    state.persistLayout(*layout);
}

void handlePaneHeaderTap(PanelUIStore &ui, PaneOperations &operations, const QUuid &layoutId, const QUuid &panelId,
                         Qt::KeyboardModifiers modifiers)
{
    if (!ui.shouldHandleHeaderTap(panelId)) {
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        ui.togglePanelSelection(panelId, layoutId);
        return;
    }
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
