// The links of services and workspaces: their edits (the workspace store's) and opening a link in a
// pane or outside the application.

#include "state/AppState.h"
#include "state/BrowserPaneStore.h"
#include "state/InterfaceFlagStore.h"
#include "state/WorkspaceStore.h"

#include "model/Log.h"

#include <QUrl>

#include <algorithm>

namespace bramblet {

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
    if (inForce == LinkOpenPreference::panel && m_neighbours.browsers->showsPagesInPanes()) {
        // The pane takes whatever text the link holds; the built-in browser deals with it.
        m_browserPaneStore->openProjectLinkInBrowserPanel(link, serviceId);
        m_neighbours.metrics->recordLinkOpened(false, serviceId, workspaceId, source);
        m_neighbours.telemetry->track(QStringLiteral("link_opened"),
                                      {{QStringLiteral("destination"), QStringLiteral("internal")}});
        return LinkOpenOutcome::pane;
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
    // A desktop without a browser for the address says so itself; nothing was opened then.
    if (!m_neighbours.desktop->openUrl(url)) {
        return LinkOpenOutcome::none;
    }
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

} // namespace bramblet
