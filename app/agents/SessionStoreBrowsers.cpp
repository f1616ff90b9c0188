// The browser-tab share of the session store: the tab records, which tabs sleep, and the server
// check that holds a woken tab's page back until its local server accepts connections.

#include "agents/SessionStore.h"

#include "config/ConfigurationManager.h"
#include "processes/PortReadiness.h"

#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bramblet {

// Out of line in the file that drives the browser host, which gives the interface's virtual
// destructor one definition.
BrowserSessionHost::~BrowserSessionHost() = default;

namespace {
constexpr std::chrono::milliseconds kFirstWait{250};
constexpr std::chrono::milliseconds kLongestWait{2000};
constexpr std::chrono::milliseconds kSettleAfterReached{500};
constexpr double kProbeMaximumAgeSeconds = 0.2;
} // namespace

// One tab's wait for its server. Callbacks hold it weakly and lock it for the length of a call, so
// it stays valid through a call that removes its map entry.
struct SessionStore::ServerCheck {
    QUuid id;
    ServerEndpoint endpoint;
    bool reloadWhenReached = false;
    QDateTime deadline;
    std::chrono::milliseconds wait = kFirstWait;
    std::unique_ptr<PendingTimer> timer;
};

// An explicit port wins: https with port 8443 gives 8443, https without one gives 443. A bare
// "localhost:3000" is read as scheme and path, so it has no host and gives none.
std::optional<SessionStore::ServerEndpoint> SessionStore::serverEndpoint(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const int fallback = url.scheme() == u"https" ? 443 : 80;
    return ServerEndpoint{url.host(), url.port(fallback)};
}

void SessionStore::setBrowserSessions(QMap<QUuid, BrowserSession> sessions)
{
    m_browserSessions = std::move(sessions);
    emit changed(Field::browserSessions);
}

void SessionStore::insertBrowserSession(const BrowserSession &session)
{
    m_browserSessions.insert(session.id, session);
    emit changed(Field::browserSessions);
}

void SessionStore::saveBrowser(const BrowserSession &session)
{
    if (m_options.config)
        m_options.config->saveBrowserSession(session);
}

void SessionStore::startBrowserSession(const QUuid &id, bool force)
{
    const auto found = m_browserSessions.constFind(id);
    if (found == m_browserSessions.cend())
        return;
    // A copy, because the signal and the host calls below may run code that changes the map and
    // leaves the iterator dangling.
    const BrowserSession session = *found;
    removeFrom(m_stoppedBrowsers, Field::stoppedBrowserSessions, id);
    if (auto *browsers = m_options.browsers; browsers && !browsers->hasWebView(id)) {
        // Without force, a tab that may sleep gets no web view here, yet its server check still
        // starts below.
        if (force || !browsers->canSleepSession(id))
            browsers->createBrowser(session);
    }
    startServerCheck(session, false);
}

void SessionStore::cancelServerCheck(const QUuid &id)
{
    // The check's timer and its probe callback die with the entry.
    m_serverChecks.remove(id);
}

void SessionStore::stopBrowserSession(const QUuid &id)
{
    cancelServerCheck(id);
    // With the mark left in place, startServerCheck would return at once on the next start and the
    // page would not wait for its server.
    removeFrom(m_serverReached, Field::serverReachedSessionIds, id);
    insertInto(m_stoppedBrowsers, Field::stoppedBrowserSessions, id);
    if (const auto found = m_browserSessions.constFind(id); found != m_browserSessions.cend())
        saveBrowser(*found);
    if (m_options.browsers)
        m_options.browsers->destroyBrowser(id);
}

void SessionStore::closeBrowserSession(const QUuid &id)
{
    cancelServerCheck(id);
    removeFrom(m_serverReached, Field::serverReachedSessionIds, id);
    removeFrom(m_stoppedBrowsers, Field::stoppedBrowserSessions, id);
    breadcrumb(CrashBreadcrumbCategory::browser, QStringLiteral("Closed browser panel"));
    track(QStringLiteral("browser_panel_closed"), {});
    if (auto *browsers = m_options.browsers) {
        browsers->destroyBrowser(id);
        browsers->forgetScrollPosition(id);
        browsers->releaseSessionState(id);
        browsers->forgetDownloads(id);
    }
    // Copied out before the removal, which invalidates the iterator. It stays empty for an unknown
    // id, and then nothing is deleted from the configuration.
    std::optional<QUuid> projectId;
    if (const auto found = m_browserSessions.constFind(id); found != m_browserSessions.cend()) {
        projectId = found->projectId;
        m_browserSessions.remove(id);
        emit changed(Field::browserSessions);
    }
    if (projectId && m_options.config)
        m_options.config->deleteBrowserSession(id, projectId);
}

void SessionStore::updateBrowserSession(const QUuid &id, const QString &address, const QString &pageTitle)
{
    const auto found = m_browserSessions.find(id);
    if (found == m_browserSessions.end())
        return;
    found->url = address;
    // An empty page title leaves title alone but still overwrites lastPageTitle: after "Docs", an
    // empty one keeps title at "Docs" and empties lastPageTitle.
    if (!pageTitle.isEmpty())
        found->title = pageTitle;
    found->lastPageTitle = pageTitle;
    // Copied before the signal, since a connected slot may change or remove the record that the
    // iterator points at.
    const BrowserSession session = *found;
    emit changed(Field::browserSessions);
    saveBrowser(session);
}

void SessionStore::setBrowserSessionSleep(const QUuid &id, BrowserSession::TabSleep sleep)
{
    const auto found = m_browserSessions.find(id);
    if (found == m_browserSessions.end() || found->sleep == sleep)
        return;
    found->sleep = sleep;
    const BrowserSession session = *found;
    emit changed(Field::browserSessions);
    saveBrowser(session);
}

void SessionStore::saveBrowserSessions()
{
    for (const auto &session : std::as_const(m_browserSessions))
        saveBrowser(session);
}

// A tab has one check at most. A call for a tab already reached or being checked is ignored, along
// with its reloadWhenReached.
void SessionStore::startServerCheck(const BrowserSession &session, bool reloadWhenReached)
{
    if (m_serverReached.contains(session.id) || m_serverChecks.contains(session.id))
        return;
    auto check = std::make_shared<ServerCheck>();
    check->id = session.id;
    check->reloadWhenReached = reloadWhenReached;
    check->deadline = now().addSecs(kServerCheckSeconds);
    // Entered before the first probe: the map keeps the check alive once this function returns,
    // and a probe callback that finds it gone does nothing.
    m_serverChecks.insert(session.id, check);
    const auto endpoint = serverEndpoint(session.url);
    if (!endpoint) {
        // Nothing to wait for: the page loads and shows whatever it gets.
        markServerReached(session.id, reloadWhenReached);
        return;
    }
    check->endpoint = *endpoint;
    probeServer(check);
}

void SessionStore::probeServer(const std::shared_ptr<ServerCheck> &check)
{
    // Past the deadline the tab is marked reached without an answer, so the mark means that
    // waiting is over, not that the server responded.
    if (now() >= check->deadline) {
        markServerReached(check->id, check->reloadWhenReached);
        return;
    }
    PortReadiness &ports = m_options.ports ? *m_options.ports : PortReadiness::shared();
    const std::weak_ptr<ServerCheck> weak = check;
    QCoro::connect(ports.isReachable(check->endpoint.host, check->endpoint.port, kProbeMaximumAgeSeconds), this,
                   [this, weak](bool reachable) {
                       const auto check = weak.lock();
                       if (!check)
                           return; // stopped or closed while the probe ran
                       if (reachable) {
                           waitForServer(check, kSettleAfterReached, true);
                           return;
                       }
                       const auto wait = check->wait;
                       // Each failure uses the current wait and stores one half longer, cut to
                       // whole milliseconds: 250, 375, 562, 843, 1264, 1896, then 2000 from there
                       // on.
                       check->wait =
                           std::min(std::chrono::duration_cast<std::chrono::milliseconds>(wait * 1.5), kLongestWait);
                       waitForServer(check, wait, false);
                   });
}

void SessionStore::waitForServer(const std::shared_ptr<ServerCheck> &check, std::chrono::milliseconds delay,
                                 bool settling)
{
    auto timers = m_options.timers ? m_options.timers : TimerSource::system();
    // Weak, because the check owns the timer: a shared pointer in the callback would form a cycle
    // and keep the check alive after its removal.
    const std::weak_ptr<ServerCheck> weak = check;
    check->timer = timers->start(delay, Qt::PreciseTimer, [this, weak, settling] {
        const auto check = weak.lock();
        if (!check)
            return;
        if (settling)
            markServerReached(check->id, check->reloadWhenReached);
        else
            probeServer(check);
    });
}

// The id may refer to the check's own field, so the caller must hold the check until this returns.
void SessionStore::markServerReached(const QUuid &id, bool reloadWhenReached)
{
    // Marked before the entry goes, so a slot that calls startServerCheck on this signal starts no
    // second check.
    insertInto(m_serverReached, Field::serverReachedSessionIds, id);
    // Removing the entry may destroy the timer that called us; nothing of it is used after this.
    m_serverChecks.remove(id);
    auto *browsers = m_options.browsers;
    if (!browsers)
        return;
    if (reloadWhenReached) {
        browsers->runDeferredReload(id);
        return;
    }
    const auto found = m_browserSessions.constFind(id);
    // Reloads only an existing web view that is not loading and whose tab has no successful load
    // on record. A sleeping tab has no view and is just marked.
    if (found != m_browserSessions.cend() && !found->hasLoadedSuccessfully && browsers->hasWebView(id) &&
        !browsers->isWebViewLoading(id))
        browsers->reload(id, true);
}

} // namespace bramblet
