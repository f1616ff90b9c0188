#pragma once

// A tab's page in the web engine as the agents' tools drive it. Navigation goes through the
// browser manager, so the tab's record follows as for the user's own clicks. Script calls settle
// asynchronously: the engine's call neither awaits a promise nor reports an exception, so each call
// leaves its outcome under a call id of its own in the world's global store, and the page is asked
// for it until it is there or the time is up.

#include "browser_agent/BrowserAgentPage.h"

#include <QPointer>
#include <QUuid>
#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;

namespace bramblet {

class BrowserManager;

class WebEngineAgentPage : public BrowserAgentPage {
    Q_OBJECT
public:
    // The script world of the agents' page script; the page's own scripts never see it.
    static constexpr quint32 agentWorldId = 2u + 7u; // QWebEngineScript::UserWorld + 7

    // The page monitor the console and network tools read, in every page of the profile from its
    // start; once per profile.
    static void installPageMonitor(QWebEngineProfile &profile);

    WebEngineAgentPage(BrowserManager &manager, QUuid sessionId, QWebEnginePage *page, QObject *parent = nullptr);
    ~WebEngineAgentPage() override;

    QWebEnginePage *webPage() const { return m_page; }

    std::optional<QUrl> url() const override;
    QString title() const override;
    bool isLoading() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void load(const QUrl &url) override;
    void goBack() override;
    void goForward() override;
    void reload(bool ignoringCache) override;
    QCoro::Task<ScriptResult> callJS(QString body, QJsonObject arguments, World world, int timeoutMs) override;
    QCoro::Task<ScriptResult> evaluateJS(QString source, World world, int timeoutMs) override;
    QImage grabViewport() override;
    QSize viewportSize() const override;

private:
    QWebEngineView *view() const;
    quint32 worldId(World world) const;

    QPointer<BrowserManager> m_manager;
    QUuid m_sessionId;
    QPointer<QWebEnginePage> m_page;
    bool m_loading = false;
    // Counts the ends of the page's process, so that a call under way learns of one.
    int m_processEnds = 0;
};

} // namespace bramblet
