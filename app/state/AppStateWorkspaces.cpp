// Workspace operations, the views the state core adds and removes itself, service links, opening
// links, and the first workspace of a new profile.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include "model/Log.h"
#include "state/InterfaceFlagStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <QUrl>

#include <algorithm>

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

// Links.

void AppState::addServiceLink(const ProjectLink &link, const Service &service)
{
    m_workspaceStore->addServiceLink(link, service);
}

void AppState::updateServiceLink(const ProjectLink &link, const Service &service)
{
    m_workspaceStore->updateServiceLink(link, service);
}

void AppState::removeServiceLink(const QUuid &linkId, const Service &service)
{
    m_workspaceStore->removeServiceLink(linkId, service);
}

LinkOpenOutcome AppState::openProjectLink(const ProjectLink &link, const QUuid &serviceId,
                                          std::optional<LinkOpenPreference> preference,
                                          std::optional<LinkOpenPreference> askChoice, std::optional<QString> source)
{
    LinkOpenPreference inForce = preference.value_or(m_interfaceFlagStore->linkOpenPreference());
    if (inForce == LinkOpenPreference::ask) {
        if (askChoice == LinkOpenPreference::browser) {
            inForce = LinkOpenPreference::browser;
        } else if (!askChoice) {
            // The stored preference, with a stored "ask" opening in a pane.
            inForce = m_interfaceFlagStore->linkOpenPreference() == LinkOpenPreference::browser
                ? LinkOpenPreference::browser
                : LinkOpenPreference::panel;
        } else {
            inForce = LinkOpenPreference::panel;
        }
    }
    const std::optional<QUuid> workspaceId = workspaceContainingService(serviceId);
    if (inForce == LinkOpenPreference::panel) {
        if (m_neighbours.browsers->openLinkInPanel(link, serviceId)) {
            m_neighbours.metrics->recordLinkOpened(false, serviceId, workspaceId, source);
            m_neighbours.telemetry->track(QStringLiteral("link_opened"),
                                          {{QStringLiteral("destination"), QStringLiteral("internal")}});
            return LinkOpenOutcome::pane;
        }
    }
    // Without web pages in panes a link for a pane goes to the browser, and the window says so.
    const bool insteadOfPane = inForce == LinkOpenPreference::panel;
    const QUrl url(link.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return LinkOpenOutcome::none;
    }
    // Only web pages leave the application unasked; a stored link could name any program's scheme.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && !m_neighbours.desktop->confirmOpenOutside(url)) {
        log(u"AppState",
            QStringLiteral("Not opening '%1' outside the app: only http and https links open unasked").arg(link.url));
        return LinkOpenOutcome::none;
    }
    m_neighbours.desktop->openUrl(url);
    if (insteadOfPane) {
        m_neighbours.desktop->showNotice(QStringLiteral("Opening %1 in your web browser").arg(link.url));
    }
    m_neighbours.metrics->recordLinkOpened(true, serviceId, workspaceId, source);
    m_neighbours.telemetry->track(QStringLiteral("link_opened"),
                                  {{QStringLiteral("destination"), QStringLiteral("external")}});
    return LinkOpenOutcome::external;
}

void AppState::addWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId)
{
    m_workspaceStore->addWorkspaceLink(link, workspaceId);
}

void AppState::updateWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId)
{
    m_workspaceStore->updateWorkspaceLink(link, workspaceId);
}

void AppState::removeWorkspaceLink(const QUuid &linkId, const QUuid &workspaceId)
{
    m_workspaceStore->removeWorkspaceLink(linkId, workspaceId);
}

bool AppState::moveWorkspaceLink(const QUuid &linkId, const QUuid &targetId, const QUuid &workspaceId)
{
    return m_workspaceStore->moveWorkspaceLink(linkId, targetId, workspaceId);
}

LinkOpenOutcome AppState::openWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId,
                                            std::optional<LinkOpenPreference> preference, std::optional<QString> source)
{
    const QList<Workspace> &workspaces = storedWorkspaces();
    if (std::none_of(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.id == workspaceId; })) {
        return LinkOpenOutcome::none;
    }
    return openProjectLink(link, QUuid(), preference, LinkOpenPreference::panel, std::move(source));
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
