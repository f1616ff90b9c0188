/*
 * Ties the abstract BrowserAgentWorld to the live application without owning it: the state,
 * manager, approval gate and cookie mirror are borrowed, and only the page wrappers belong to this
 * class. The mirror is not a constructor argument; it arrives through setCookies, and until then
 * cookies() gives null, so callers have to test it.
 */
#pragma once

// The agents' browser tools over the running application: the application state's views, tabs
// and settings, the browser manager's pages and the approval gate that the approval cards show.

#include "browser_agent/BrowserAgentWorld.h"
#include "browser_agent/BrowserCookieMirror.h"
#include "state/StateAccess.h"

#include <QHash>
#include <QPointer>

#include <memory>

namespace bramblet {

class AppState;
class BrowserManager;
class WebEngineAgentPage;

class AppBrowserAgentWorld : public BrowserAgentWorld {
public:
    // `approvals` stays the caller's; it outlives this world.
    AppBrowserAgentWorld(AppState &state, BrowserManager &browsers, BrowserAgentApprovals &approvals);
    ~AppBrowserAgentWorld() override;

    BrowserAgentSettings settings() const override;
    QList<Layout> layouts() const override;
    QList<Workspace> workspaces() const override;
    std::optional<QUuid> selectedLayoutId() const override;
    std::optional<QUuid> activeBrowserSessionId() const override;
    QMap<QUuid, BrowserSession> browserSessions() const override;
    QMap<QUuid, AgentSession> agentSessions() const override;
    QString agentProgramName(const AgentSession &session) const override;
    std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const override;
    std::optional<QUuid> serviceWithLinkFor(const QUrl &url, const QUuid &workspaceId) const override;
    // Not const, because a lookup may replace or drop an entry of m_pages.
    BrowserAgentPage *page(const QUuid &sessionId) override;
    void startBrowserSession(const QUuid &sessionId) override;
    void activateBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId) override;
    void closeBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId) override;
    QUuid openTab(const QUrl &url, const std::optional<QUuid> &serviceId, const QUuid &layoutId,
                  const std::optional<QUuid> &panelId) override;
    void setActiveBrowserSessionId(const QUuid &sessionId) override;
    void completeGuideTask(GuideTask::Value task) override;
    BrowserAgentApprovals *approvals() override;
    std::optional<BrowserDeviceEmulationState> deviceEmulation(const QUuid &sessionId) const override;
    void setDeviceEmulation(const QUuid &sessionId, const std::optional<BrowserDeviceEmulationState> &state) override;
    BrowserCookieMirror *cookies() override { return m_cookies.data(); }
    void setCookies(BrowserCookieMirror *cookies) { m_cookies = cookies; }
    std::optional<QString> checkCanRecord(const QUuid &sessionId) override;
    void screenshotTaken(const QUuid &sessionId) override;
    void clearConsole(const QUuid &sessionId) override;
    // Holds either the running recorder or the reason it could not start, so callers check which
    // of the two they got.
    std::variant<std::shared_ptr<BrowserRecorder>, QString> startRecording(const QUuid &sessionId) override;

    // The gate's window on the application: settings, services, agent titles.
    static std::function<void(BrowserAgentSettings)> settingsWriter(AppState &state);

private:
    // Tested before each use, since the state may go away before this world does.
    StateGuard m_state;
    // The QPointers turn null by themselves when their object is deleted, which is what the null
    // checks in the methods rely on.
    QPointer<BrowserManager> m_browsers;
    QPointer<BrowserAgentApprovals> m_approvals;
    QPointer<BrowserCookieMirror> m_cookies;
    // The key is the browser session's id. page() retires an entry whose engine page changed, and
    // the destructor deletes what is left.
    QHash<QUuid, WebEngineAgentPage *> m_pages; // owned, one per live page
};

} // namespace bramblet
