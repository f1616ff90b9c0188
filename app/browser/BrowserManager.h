#pragma once

// The one owner of the tabs' live pages. Each awake tab has one page in the one persistent
// profile; a pane borrows it by showing it in its own view, and a tab no pane shows is parked in a
// hidden 600x400 view of its own, where it keeps running and rendering (so it can be grabbed) and
// is never loaded again by the move. The manager mirrors each page's load into the tab's record
// through `updateSession` and waits for a development server that does not listen yet (see
// ServerRetry) while the tab's service runs. Callers name tabs by session id and never keep a page.

#include "model/BrowserSession.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace bramblet {

class ServerRetry;

class BrowserManager : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<BrowserSession>(const QUuid &)> session;
        // Changes a tab's record; nothing for a closed tab.
        std::function<void(const QUuid &, const std::function<void(BrowserSession &)> &)> updateSession;
        // The tab's service runs, so a refused connection means "not yet".
        std::function<bool(const QUuid &serviceId)> serviceRunning;
    };

    explicit BrowserManager(Hooks hooks, QObject *parent = nullptr);
    ~BrowserManager() override;

    // The profile every tab shares; a named one keeps cookies and storage between runs.
    QWebEngineProfile *profile();

    // Makes the tab's page (parked) and loads its address; nothing when it has one.
    void createBrowser(const QUuid &sessionId);
    void destroyBrowser(const QUuid &sessionId);
    bool hasLiveBrowser(const QUuid &sessionId) const;
    int liveBrowserCount() const;
    QWebEnginePage *page(const QUuid &sessionId) const;

    // Shows the tab's page in a pane's view (the page is not loaded again).
    void attach(const QUuid &sessionId, QWebEngineView *host);
    // Back to the tab's hidden parking view; the page keeps running.
    void park(const QUuid &sessionId);
    bool isAttached(const QUuid &sessionId) const;
    bool isLoading(const QUuid &sessionId) const;
    QWebEngineView *parkingView(const QUuid &sessionId) const;

    // Parks whichever tab `host` shows: a pane's view is going away.
    void releaseHost(QWebEngineView *host);

    void load(const QUuid &sessionId, const QUrl &url);
    void goBack(const QUuid &sessionId);
    void goForward(const QUuid &sessionId);
    // The user gives up on the server wait; the page stays as it is.
    void cancelRetry(const QUuid &sessionId);
    // A failed later navigation is dismissed: the page that is shown counts as loaded.
    void dismissNavigationError(const QUuid &sessionId);
    // `automatic`: a retry, not the user; the retry count stays.
    void reload(const QUuid &sessionId, bool automatic = false);
    void stop(const QUuid &sessionId);
    const ServerRetry *serverRetry(const QUuid &sessionId) const;

signals:
    // The tab's record was changed by the manager (load state, address, attachment).
    void sessionChanged(const QUuid &sessionId);
    void browserCreated(const QUuid &sessionId);
    void browserDestroyed(const QUuid &sessionId);

private:
    struct LiveBrowser;

    LiveBrowser *live(const QUuid &sessionId) const;
    void connectPage(const QUuid &sessionId, LiveBrowser &browser);
    void setLifecycle(const QUuid &sessionId, BrowserSession::LifecycleState state, std::optional<QString> error,
                      std::optional<bool> loaded);
    void trace(const QUuid &sessionId, const QString &text) const;
    void update(const QUuid &sessionId, const std::function<void(BrowserSession &)> &change);

    Hooks m_hooks;
    QWebEngineProfile *m_profile = nullptr;
    QHash<QUuid, std::shared_ptr<LiveBrowser>> m_browsers;
};

} // namespace bramblet
