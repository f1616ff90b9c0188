#include "browser/BrowserManager.h"

#include "browser/ClickLog.h"
#include "browser/LogText.h"
#include "browser/ServerRetry.h"
#include "model/Log.h"

#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace bramblet {

namespace {

// Chromium's network errors that mean "nothing answers there yet": refused, closed, reset, name
// not resolved, timed out, connection timed out.
bool meansServerNotReachable(int code)
{
    return code == -102 || code == -100 || code == -101 || code == -105 || code == -7 || code == -118;
}

constexpr int parkingWidth = 600;
constexpr int parkingHeight = 400;

} // namespace

struct BrowserManager::LiveBrowser {
    std::unique_ptr<QWebEnginePage> page;
    std::unique_ptr<QWebEngineView> parking;
    QPointer<QWebEngineView> host;
    // Panes that showed the page before `host` and are still there, the latest last: when a pane
    // goes (a view rebuilds its content, a tab moves) the page returns to the one before.
    QList<QPointer<QWebEngineView>> earlierHosts;
    std::unique_ptr<ServerRetry> retry;
    std::optional<QUuid> projectId;

    ~LiveBrowser()
    {
        // The views let go of the page before it goes.
        retry.reset();
        parking.reset();
        page.reset();
    }
};

BrowserManager::BrowserManager(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{}

BrowserManager::~BrowserManager()
{
    // Pages going away report nothing more to a manager that is going too.
    for (const auto &browser : std::as_const(m_browsers)) {
        browser->page->disconnect(this);
    }
    m_browsers.clear();
    delete m_profile;
}

QWebEngineProfile *BrowserManager::profile()
{
    if (!m_profile) {
        m_profile = new QWebEngineProfile(QStringLiteral("Bramblet"));
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    return m_profile;
}

BrowserManager::LiveBrowser *BrowserManager::live(const QUuid &sessionId) const
{
    const auto found = m_browsers.constFind(sessionId);
    return found == m_browsers.cend() ? nullptr : found->get();
}

bool BrowserManager::hasLiveBrowser(const QUuid &sessionId) const
{
    return live(sessionId) != nullptr;
}

int BrowserManager::liveBrowserCount() const
{
    return static_cast<int>(m_browsers.size());
}

QWebEnginePage *BrowserManager::page(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser ? browser->page.get() : nullptr;
}

QWebEngineView *BrowserManager::parkingView(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser ? browser->parking.get() : nullptr;
}

const ServerRetry *BrowserManager::serverRetry(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser ? browser->retry.get() : nullptr;
}

void BrowserManager::trace(const QUuid &sessionId, const QString &text) const
{
    const QString tab = sessionId.toString(QUuid::WithoutBraces).left(8);
    logLine(QStringLiteral("[Browser] [") + tab.toUpper() + QStringLiteral("] ") + text);
    clicklog::record(tab.toLower(), text);
}

void BrowserManager::createBrowser(const QUuid &sessionId)
{
    if (hasLiveBrowser(sessionId)) {
        return;
    }
    const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt;
    if (!session) {
        return;
    }
    auto browser = std::make_shared<LiveBrowser>();
    browser->projectId = session->projectId;
    browser->page = std::make_unique<QWebEnginePage>(profile());
    browser->parking = std::make_unique<QWebEngineView>();
    browser->parking->setAttribute(Qt::WA_DontShowOnScreen);
    browser->parking->resize(parkingWidth, parkingHeight);
    browser->parking->setPage(browser->page.get());
    browser->parking->show();

    ServerRetry::Hooks retryHooks;
    retryHooks.canRetry = [this, sessionId] {
        LiveBrowser *each = live(sessionId);
        return each && each->projectId && m_hooks.serviceRunning && m_hooks.serviceRunning(*each->projectId);
    };
    retryHooks.isVisible = [this, sessionId] { return isAttached(sessionId); };
    retryHooks.belongsToProject = [this, sessionId] {
        LiveBrowser *each = live(sessionId);
        return each && each->projectId.has_value();
    };
    retryHooks.reload = [this, sessionId] { reload(sessionId, true); };
    retryHooks.trace = [this, sessionId](const QString &line) { trace(sessionId, line); };
    browser->retry = std::make_unique<ServerRetry>(std::move(retryHooks), makeQtRetryTimer());

    m_browsers.insert(sessionId, browser);
    connectPage(sessionId, *browser);
    emit browserCreated(sessionId);
    trace(sessionId, QStringLiteral("created url=") + logtext::address(session->url));
    if (!session->url.isEmpty()) {
        load(sessionId, QUrl(session->url));
    }
}

void BrowserManager::destroyBrowser(const QUuid &sessionId)
{
    const auto browser = m_browsers.take(sessionId);
    if (!browser) {
        return;
    }
    trace(sessionId, QStringLiteral("destroyed"));
    emit browserDestroyed(sessionId);
}

void BrowserManager::connectPage(const QUuid &sessionId, LiveBrowser &browser)
{
    QWebEnginePage *page = browser.page.get();
    connect(page, &QWebEnginePage::loadingChanged, this, [this, sessionId](const QWebEngineLoadingInfo &info) {
        LiveBrowser *each = live(sessionId);
        if (!each) {
            return;
        }
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            each->retry->reset(false);
            setLifecycle(sessionId, BrowserSession::LifecycleState::loading, std::nullopt, std::nullopt);
            trace(sessionId, QStringLiteral("didStart url=") + logtext::address(info.url()));
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            each->retry->reset(true);
            setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, true);
            trace(sessionId, QStringLiteral("didFinish url=") + logtext::address(info.url()));
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            trace(sessionId, QStringLiteral("didFail cancelled url=") + logtext::address(info.url()));
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            const int code = info.errorCode();
            trace(sessionId, QStringLiteral("didFailProvisional code=%1 message=%2").arg(code).arg(info.errorString()));
            if (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain && meansServerNotReachable(code)) {
                const ServerRetry::Step step = each->retry->schedule(info.errorString());
                if (step.scheduled) {
                    setLifecycle(sessionId, BrowserSession::LifecycleState::retrying,
                                 QStringLiteral("Waiting for the server to respond"), std::nullopt);
                } else {
                    setLifecycle(sessionId, BrowserSession::LifecycleState::failed, step.failure, std::nullopt);
                }
            } else if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                each->retry->reset(true);
                setLifecycle(sessionId, BrowserSession::LifecycleState::failed, info.errorString(), std::nullopt);
            } else {
                // An error status still shows the server's page.
                each->retry->reset(true);
                setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, true);
            }
            break;
        }
        }
    });
    const auto sync = [this, sessionId] {
        // Also the history buttons' state.
        LiveBrowser *each = live(sessionId);
        if (!each) {
            return;
        }
        QWebEnginePage *page = each->page.get();
        const QString url = page->url().toString();
        const QString title = page->title();
        update(sessionId, [url, title](BrowserSession &session) {
            if (!url.isEmpty()) {
                session.url = url;
            }
            session.title = title;
            if (!title.isEmpty()) {
                session.lastPageTitle = title;
            }
        });
        const bool back = page->history()->canGoBack();
        const bool forward = page->history()->canGoForward();
        update(sessionId, [back, forward](BrowserSession &session) {
            session.canGoBack = back;
            session.canGoForward = forward;
        });
    };
    connect(page, &QWebEnginePage::urlChanged, this, sync);
    connect(page, &QWebEnginePage::titleChanged, this, sync);
    connect(page, &QWebEnginePage::loadFinished, this, sync);
}

void BrowserManager::setLifecycle(const QUuid &sessionId, BrowserSession::LifecycleState state,
                                  std::optional<QString> error, std::optional<bool> loaded)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    const bool retrying = browser->retry->isRetrying();
    update(sessionId, [=](BrowserSession &session) {
        session.lifecycleState = state;
        session.lastNavigationError = error;
        if (loaded) {
            session.hasLoadedSuccessfully = *loaded;
        }
        session.isLoading = state == BrowserSession::LifecycleState::loading;
        session.isRetrying = state == BrowserSession::LifecycleState::retrying && retrying;
    });
}

void BrowserManager::attach(const QUuid &sessionId, QWebEngineView *host)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser || !host) {
        return;
    }
    // The page leaves its previous view (pane or parking) by being set on this one.
    browser->earlierHosts.removeIf([host](const QPointer<QWebEngineView> &each) { return !each || each == host; });
    if (browser->host && browser->host != host) {
        browser->earlierHosts << browser->host;
    }
    browser->host = host;
    host->setPage(browser->page.get());
    update(sessionId,
           [](BrowserSession &session) { session.attachmentState = BrowserSession::AttachmentState::attached; });
    trace(sessionId, QStringLiteral("attached"));
    browser->retry->resumeHidden();
}

void BrowserManager::park(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    browser->host = nullptr;
    browser->earlierHosts.clear();
    browser->parking->setPage(browser->page.get());
    update(sessionId,
           [](BrowserSession &session) { session.attachmentState = BrowserSession::AttachmentState::parked; });
    trace(sessionId, QStringLiteral("parked"));
}

bool BrowserManager::isAttached(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser && browser->host && browser->host->page() == browser->page.get() && browser->host->isVisible();
}

void BrowserManager::update(const QUuid &sessionId, const std::function<void(BrowserSession &)> &change)
{
    if (m_hooks.updateSession) {
        m_hooks.updateSession(sessionId, change);
    }
    emit sessionChanged(sessionId);
}

void BrowserManager::releaseHost(QWebEngineView *host)
{
    for (auto it = m_browsers.cbegin(); it != m_browsers.cend(); ++it) {
        LiveBrowser &browser = **it;
        browser.earlierHosts.removeIf([host](const QPointer<QWebEngineView> &each) { return !each || each == host; });
        if (browser.host != host) {
            continue;
        }
        browser.host = nullptr;
        if (!browser.earlierHosts.isEmpty()) {
            QWebEngineView *previous = browser.earlierHosts.takeLast();
            attach(it.key(), previous);
        } else {
            park(it.key());
        }
        return;
    }
}

void BrowserManager::goBack(const QUuid &sessionId)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->retry->reset(true);
        browser->page->triggerAction(QWebEnginePage::Back);
    }
}

void BrowserManager::goForward(const QUuid &sessionId)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->retry->reset(true);
        browser->page->triggerAction(QWebEnginePage::Forward);
    }
}

void BrowserManager::cancelRetry(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser || !browser->retry->isRetrying()) {
        return;
    }
    browser->retry->reset(true);
    update(sessionId, [](BrowserSession &session) { session.isRetrying = false; });
}

void BrowserManager::dismissNavigationError(const QUuid &sessionId)
{
    if (live(sessionId)) {
        setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, std::nullopt);
    }
}

bool BrowserManager::isLoading(const QUuid &sessionId) const
{
    const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt;
    return live(sessionId) && session && session->isLoading;
}

void BrowserManager::load(const QUuid &sessionId, const QUrl &url)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    browser->retry->reset(true);
    browser->page->load(url);
}

void BrowserManager::reload(const QUuid &sessionId, bool automatic)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    if (!automatic) {
        browser->retry->reset(true);
    }
    // A failed load shows the engine's error page; load the address that failed, not that page.
    const QUrl url = browser->page->requestedUrl().isEmpty() ? browser->page->url() : browser->page->requestedUrl();
    if (automatic) {
        browser->page->load(url);
    } else {
        browser->page->triggerAction(QWebEnginePage::Reload);
    }
}

void BrowserManager::stop(const QUuid &sessionId)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->retry->reset(true);
        browser->page->triggerAction(QWebEnginePage::Stop);
    }
}

} // namespace bramblet
