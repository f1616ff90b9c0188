// Workspace operations, the views the state core adds and removes itself, the first workspace of a
// new profile, and the active agent (the links are in AppStateLinks.cpp).

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include "state/InterfaceFlagStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

namespace bramblet {

void AppState::addWorkspace(Workspace workspace)
{
    m_workspaceStore->addWorkspace(std::move(workspace));
}

void AppState::expandWorkspace(const QUuid &id)
{
    m_workspaceStore->expandWorkspace(id);
}

void AppState::selectWorkspace(const QUuid &id)
{
    m_selectionStore->selectWorkspace(id);
}

void AppState::reorderWorkspaces(const QList<int> &sourceIndices, int destination)
{
    m_workspaceStore->reorderWorkspaces(sourceIndices, destination);
}

std::optional<QUuid> AppState::workspaceContainingService(const QUuid &serviceId) const
{
    return m_workspaceStore->workspaceContainingService(serviceId);
}

void AppState::touchWorkspace(const Workspace &workspace)
{
    m_workspaceStore->touchWorkspace(workspace);
}

QCoro::Task<> AppState::deleteWorkspace(Workspace workspace)
{
    const QUuid workspaceId = workspace.id;
    // While it goes, nothing may be added to it; its services are read when the stops run, so a
    // service added after the caller took the record is stopped too.
    m_workspaceStore->setWorkspaceBeingDeleted(workspaceId, true);
    QPointer<AppState> self(this);
    QSet<QUuid> serviceIds;
    for (const Service &service : workspace.projects) {
        serviceIds.insert(service.id);
    }

    // Its views leave memory and their sessions close; their files go to the backups with the
    // workspace's folder below.
    for (const Layout &layout : layoutsInWorkspace(workspaceId)) {
        discardLayout(layout, true);
    }

    QSet<QUuid> stopped;
    for (;;) {
        QList<QUuid> toStop;
        for (const Service &service : workspace.projects) {
            toStop.append(service.id);
        }
        for (const Workspace &current : storedWorkspaces()) {
            if (current.id == workspaceId) {
                for (const Service &service : current.projects) {
                    if (!toStop.contains(service.id)) {
                        toStop.append(service.id);
                    }
                }
            }
        }
        toStop.removeIf([&](const QUuid &id) { return stopped.contains(id); });
        if (toStop.isEmpty()) {
            break;
        }
        for (const QUuid &id : toStop) {
            stopped.insert(id);
            serviceIds.insert(id);
            co_await stopService(id);
            if (!self) {
                co_return;
            }
        }
    }

    SessionStorePort &sessions = *m_neighbours.sessions;
    QList<QUuid> agentIds;
    for (auto it = sessions.agentSessions.cbegin(); it != sessions.agentSessions.cend(); ++it) {
        if (it->projectId && serviceIds.contains(*it->projectId)) {
            agentIds.append(it.key());
        }
    }
    for (const QUuid &id : agentIds) {
        sessions.closeAgentSession(id);
    }
    QList<QUuid> browserIds;
    for (auto it = sessions.browserSessions.cbegin(); it != sessions.browserSessions.cend(); ++it) {
        if (it->projectId && serviceIds.contains(*it->projectId)) {
            browserIds.append(it.key());
        }
    }
    for (const QUuid &id : browserIds) {
        sessions.closeBrowserSession(id);
    }

    for (const QUuid &id : serviceIds) {
        m_serviceRunStore->removeServiceState(id);
    }
    Q_EMIT m_serviceRunStore->viewModelsChanged();
    m_interfaceFlagStore->forgetWorkspace(workspaceId, serviceIds);

    if (m_selectionStore->selectedProjectId() && serviceIds.contains(*m_selectionStore->selectedProjectId())) {
        m_selectionStore->setSelectedProjectId(std::nullopt);
        // A cleared service does not run the observer's work; the view was not this service's.
    }
    // The record as stored now, so the configuration forgets every service it holds.
    for (const Workspace &current : storedWorkspaces()) {
        if (current.id == workspaceId) {
            workspace = current;
        }
    }
    storedWorkspaces().removeIf([&](const Workspace &w) { return w.id == workspaceId; });
    Q_EMIT m_workspaceStore->workspacesChanged();
    m_configManager->deleteWorkspace(workspace);
    // Other views (Focus's, or views that showed these services) lose the panes of the services.
    pruneLayouts(serviceIds);
    m_workspaceStore->setWorkspaceBeingDeleted(workspaceId, false);

    if (m_selectionStore->selectedWorkspaceId() == workspaceId) {
        m_selectionStore->setSelectedWorkspaceId(
            storedWorkspaces().isEmpty() ? std::nullopt : std::optional(storedWorkspaces().first().id));
    }
    if (!m_selectionStore->selectedWorkspaceId()) {
        m_selectionStore->setSelectedLayoutId(std::nullopt);
        m_selectionStore->setSelectedProjectId(std::nullopt);
    } else if (!m_selectionStore->selectedLayoutId() && !m_selectionStore->selectedProjectId()) {
        restoreSelectionForWorkspace(*m_selectionStore->selectedWorkspaceId());
    }
    m_neighbours.telemetry->track(QStringLiteral("workspace_deleted"));
}

void AppState::removeLayout(const Layout &layout)
{
    for (const QUuid &id : layout.root.agentSessionIds()) {
        m_neighbours.sessions->closeAgentSession(id);
    }
    for (const QUuid &id : layout.root.browserSessionIds()) {
        m_neighbours.sessions->closeBrowserSession(id);
    }
    m_layoutStore->editableLayouts().removeIf([&](const Layout &l) { return l.id == layout.id; });
    Q_EMIT m_layoutStore->layoutsChanged();
    rebuildLayoutIndex();
    m_configManager->deleteLayout(layout);
    if (m_selectionStore->selectedLayoutId() == layout.id) {
        m_selectionStore->setSelectedLayoutId(std::nullopt);
    }
}

void AppState::createStartViewIfNeeded()
{
    if (settings().guide.didCreateStartView) {
        return;
    }
    Configuration::Settings settings = this->settings();
    settings.guide.didCreateStartView = true;
    setSettings(settings);
    m_configManager->saveStartViewCreated();
    if (!storedWorkspaces().isEmpty()) {
        return;
    }
    m_neighbours.pieces->markWhatsNewSeen(*this);

    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = QStringLiteral("My Workspace");
    workspace.color = QStringLiteral("5b7fff");
    workspace.sortOrder = 0;
    workspace.createdAt = QDateTime::currentDateTimeUtc();
    workspace.updatedAt = QDateTime::currentDateTimeUtc();
    addWorkspace(workspace);

    // Four ids in order: the workspace (above), the pane's service reference (which names no
    // service, so the pane opens empty), the pane, the view.
    const QUuid emptyServiceRef = QUuid::createUuid();
    const QUuid paneId = QUuid::createUuid();
    const QDateTime created = QDateTime::currentDateTimeUtc();
    const Layout layout{QUuid::createUuid(),
                        QStringLiteral("My View"),
                        workspace.id,
                        LayoutNode::panel(paneId, PanelContent::project(emptyServiceRef), false),
                        0,
                        QStringLiteral("square.grid.2x2"),
                        std::nullopt,
                        std::nullopt,
                        created,
                        QDateTime::currentDateTimeUtc()};
    addLayout(layout);

    m_selectionStore->setSelectedWorkspaceId(workspace.id);
    m_selectionStore->setSelectedLayoutId(layout.id);

    settings = this->settings();
    settings.guide.firstLaunch = GuideSettings::FirstLaunchStage::welcome;
    setSettings(settings);
    m_configManager->startFirstLaunchWelcome();
}

std::optional<QUuid> AppState::activeAgentSessionId() const
{
    return m_layoutStore->activeAgentSessionId();
}

void AppState::setActiveAgentSessionId(std::optional<QUuid> id)
{
    m_layoutStore->setActiveAgentSessionId(id);
    if (id) {
        m_neighbours.desktop->removeIdleNotification(*id);
    }
}

} // namespace bramblet
