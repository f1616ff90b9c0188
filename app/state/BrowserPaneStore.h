#pragma once

// Browser panes, their tabs and the saved browser sessions: opening a session and placing it in a
// view, the tab operations of a pane, and the saved sessions at load. AppState owns the one store
// (browserPaneStore()); the sessions themselves live in the session store behind StateNeighbours.

#include "model/BrowserSession.h"
#include "model/Layout.h"
#include "model/LayoutNode.h"
#include "model/ProjectLink.h"
#include "model/Service.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bramblet {

class AppState;
class PendingTimer;

class BrowserPaneStore : public QObject {
    Q_OBJECT

public:
    explicit BrowserPaneStore(AppState &state, QObject *parent = nullptr);
    ~BrowserPaneStore() override;

    // Each makes, registers, starts and saves a new session; the first two also place it.
    BrowserSession openBrowserPanel(const QString &url, std::optional<QUuid> serviceId = std::nullopt,
                                    std::optional<QUuid> targetLayoutId = std::nullopt);
    BrowserSession openProjectLinkInBrowserPanel(const ProjectLink &link, const QUuid &serviceId);
    // The link is (service id, optional link id). The caller fills its pane itself.
    BrowserSession createBrowserSession(const QString &url, const QString &title,
                                        std::optional<std::pair<QUuid, std::optional<QUuid>>> link,
                                        const QUuid &workspaceId);
    void openNewBrowserTab();
    // A page's link or new window as a shown tab of the pane that holds `besideSessionId` in the
    // selected view (with that tab's service when `inheritProject`); the pane's shown tab is
    // parked. False, and nothing changes, when the selected view holds no such pane.
    bool openLinkBesideTab(const QUrl &url, const QUuid &besideSessionId, bool inheritProject);
    // As a tab of a fitting browser pane, else a pane beside the browsers, else a new column or
    // the view's only empty pane; with no view shown, a new view for the selected service.
    void placeBrowserSession(const BrowserSession &session, std::optional<QUuid> serviceId,
                             std::optional<QUuid> targetLayoutId);
    // Some tab of the pane belongs to that service (none: a tab without service or unregistered).
    bool browserPanelMatchesProject(const LayoutNode::PanelNode &panel, std::optional<QUuid> serviceId) const;

    void closeBrowserPanel(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId);
    void closeBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId);
    void activateBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId);
    void breakOutBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId);
    // A new tab on the address (and service) as the pane's shown tab; none when the pane is not a
    // browser pane of that view. `focusAddress`: the toolbar's new tab, counted as opened, whose
    // address field takes the keyboard shortly after.
    std::optional<QUuid> addBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QString &url,
                                       std::optional<QUuid> serviceId, bool focusAddress = false);
    // A tab that only started a download: when it and its opener are tabs of one pane,
    // `moveDownloads` runs, the opener is shown and the tab closes.
    void returnDownloadTabToOpener(const QUuid &tabId, const QUuid &openerId,
                                   const std::function<void()> &moveDownloads);
    // The tab taken out and put back at the index (clamped); the shown tab stays.
    void reorderBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId, int index);
    void sendBrowserTab(const QUuid &sessionId, const QUuid &sourceLayoutId, const QUuid &sourcePanelId,
                        const QUuid &targetLayoutId);

    // Once per load, after the agent sessions: registers the saved sessions some view shows and
    // deletes the others, unless a view could not be read (its tabs would look orphaned).
    void restoreBrowserSessions();
    // The first link of the workspace's services whose address has the same host and port.
    std::optional<std::pair<Service, ProjectLink>> projectLinkForURL(const QUrl &url, const QUuid &workspaceId) const;

    // The pane that opens a browser instead of offering its chooser.
    std::optional<QUuid> panelOpeningBrowser() const { return m_panelOpeningBrowser; }
    void setPanelOpeningBrowser(std::optional<QUuid> id) { m_panelOpeningBrowser = id; }

Q_SIGNALS:
    // A new tab's address field should take the focus.
    void focusURLBarRequested(const QUuid &sessionId);

private:
    void registerBrowserSession(const BrowserSession &session);
    void focusAddressSoon(const QUuid &sessionId);
    void recordBrowserOpened(bool withBreadcrumb);
    void forgetBrowserPageState(const QUuid &sessionId);
    void clearFullscreenUnless(const QUuid &panelId);
    // Takes a browser pane out of its view; the view keeps an empty pane when it was the last.
    void storeBrowserTree(Layout layout, const LayoutNode &tree);

    AppState &m_state;
    std::optional<QUuid> m_panelOpeningBrowser;
    std::unique_ptr<PendingTimer> m_focusURLBarTimer;
};

} // namespace bramblet
