#pragma once

// The state's window on the live pages: the application state asks through BrowserPort, the
// manager answers.

#include "agents/SessionStore.h"
#include "state/StateNeighbours.h"

#include <QPointer>

#include <functional>

namespace bramblet {

class BrowserManager;

class BrowserManagerPort : public BrowserPort {
public:
    // `canSleep`: whether a tab may stay without a page until it is shown (see
    // BrowserManagerPort::canSleepSession); unset: every tab may.
    explicit BrowserManagerPort(BrowserManager &manager, std::function<bool(const QUuid &)> canSleep = {});

    int liveBrowserCount() const override;
    QList<QPair<QUuid, qint32>> webContentProcessIds() const override;
    bool hasLiveBrowser(const QUuid &sessionId) const override;
    bool hasWebView(const QUuid &sessionId) const override;
    bool isWebViewHostVisible(const QUuid &sessionId) const override;
    // A tab sleeps (has no page) when its sleep delay is not "never", some pane holds it and no
    // pane shows it.
    bool canSleepSession(const QUuid &sessionId) const override;
    void createBrowser(const QUuid &sessionId) override;
    void parkWebView(const QUuid &sessionId) override;
    void setFloating(const QUuid &sessionId, bool floating) override;
    void markAttached(const QUuid &sessionId) override;
    QList<ConsoleLogEntry> consoleLogs(const QUuid &sessionId) const override;
    // JPEG at quality 80.
    void takeScreenshot(const QUuid &sessionId, int maxSide,
                        std::function<void(std::optional<QByteArray>, QString)> done) override;
    void scrollToText(const QUuid &sessionId, const QString &text) override;
    void resetRetryState(const QUuid &serviceId) override;
    bool holdProjectPagesForRestart(const QUuid &serviceId, bool park) override;
    void forceReattachProject(const QUuid &serviceId) override;
    void performDeferredReloads(const QUuid &serviceId) override;
    bool showsLocalPage(const QUuid &sessionId) const override;
    // True while the manager lives: every page it makes can be shown in a pane.
    bool showsPagesInPanes() const override;
    // The size of the view that shows the tab's page in a pane; none while it is parked or hidden.
    std::optional<QSizeF> webViewHostSize(const QUuid &sessionId) const override;

private:
    // The manager may go before the state that holds this port; then the port answers as empty.
    QPointer<BrowserManager> m_manager;
    std::function<bool(const QUuid &)> m_canSleep;
};

// The session store's window on the same pages: it wakes tabs and reloads them once their server
// answers.
class BrowserManagerHost : public BrowserSessionHost {
public:
    BrowserManagerHost(BrowserManager &manager, std::function<bool(const QUuid &)> canSleep = {});

    void createBrowser(const BrowserSession &session) override;
    void destroyBrowser(const QUuid &id) override;
    bool hasWebView(const QUuid &id) const override;
    bool isWebViewLoading(const QUuid &id) const override;
    bool canSleepSession(const QUuid &id) const override;
    void forgetScrollPosition(const QUuid &) override {}
    // A closed tab's inspector goes with it.
    void releaseSessionState(const QUuid &id) override;
    void reload(const QUuid &id, bool automatic) override;
    // The tab's server answers again after its service started: its page loads afresh (see
    // BrowserManager::reloadAfterServerReady).
    void runDeferredReload(const QUuid &id) override;
    void forgetDownloads(const QUuid &) override {}

private:
    QPointer<BrowserManager> m_manager;
    std::function<bool(const QUuid &)> m_canSleep;
};

} // namespace bramblet
