#include "browser/BrowserManager.h"

#include "browser/AddressRules.h"
#include "browser/BrowserCoordinator.h"
#include "browser/BrowserDownloads.h"
#include "browser/BrowserPageDialogs.h"
#include "browser/BrowserPageScripts.h"
#include "browser/ClickLog.h"
#include "browser/LogText.h"
#include "browser/ServerRetry.h"
#include "browser/ShutterSound.h"
#include "browser/TracedWebView.h"
#include "model/Json.h"
#include "model/Log.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <limits>
#include <utility>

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
constexpr int parkingPosition = -20000;
constexpr int sweepIntervalMs = 60000;

// Puts a page back to where it was read, patiently: the page may still be growing (a list that
// arrives after the load), so the position is tried at once and every 100 ms until it fits, at
// most 5 s, and then set as far as it goes. The reader comes first: a wheel, a key, a click or a
// touch ends the attempts where the user put the page. The result is the offset before.
QString scrollRestoreScript(const BrowserManager::ScrollPosition &position)
{
    QJsonObject target{{QStringLiteral("x"), position.x}, {QStringLiteral("y"), position.y}};
    target.insert(QStringLiteral("path"), position.elementPath ? QJsonValue(*position.elementPath) : QJsonValue());
    const QString json = QString::fromUtf8(QJsonDocument(target).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(function (p) { var deadline = Date.now() + 5000; var cancelled = false; "
               "var kinds = ['wheel', 'keydown', 'mousedown', 'touchstart']; "
               "var cancel = function () { cancelled = true; }; "
               "kinds.forEach(function (k) { window.addEventListener(k, cancel, {capture: true, once: true}); }); "
               "var finish = function () { kinds.forEach(function (k) { "
               "window.removeEventListener(k, cancel, {capture: true}); }); }; "
               "var find = function () { try { return p.path ? document.querySelector(p.path) : "
               "(document.scrollingElement || document.documentElement); } catch (e) { return null; } }; "
               "var first = p.path ? find() : null; "
               "var before = p.path ? (first ? first.scrollTop : -1) : window.scrollY; "
               "var attempt = function () { if (cancelled) { finish(); return; } var t = find(); "
               "var fits = !!t && t.scrollHeight - t.clientHeight >= p.y && t.scrollWidth - t.clientWidth >= p.x; "
               "var late = Date.now() >= deadline; "
               "if (t && (fits || late)) { var behavior = t.style.scrollBehavior; t.style.scrollBehavior = 'auto'; "
               "t.scrollLeft = p.x; t.scrollTop = p.y; t.style.scrollBehavior = behavior; } "
               "if (fits || late) { finish(); return; } setTimeout(attempt, 100); }; "
               "try { attempt(); } catch (e) { finish(); } return before; })(") +
        json + QStringLiteral(")");
}

} // namespace

struct BrowserManager::LiveBrowser {
    std::unique_ptr<BrowserPageBridge> bridge;
    std::unique_ptr<BrowserCoordinator> page;
    std::unique_ptr<TracedWebView> parking;
    std::unique_ptr<ServerRetry> retry;
    std::optional<QUuid> projectId;
    // The session's address when the page was made (none when it did not parse): the last answer
    // to where the tab belongs while its page has no address and the record none either.
    std::optional<QUrl> originalURL;
    bool asleep = false;
    // The last load failed and the engine shows its error page in the page's place: the page has
    // no reader's place to keep.
    bool showsErrorPage = false;

    ~LiveBrowser()
    {
        // The views let go of the page before it goes.
        retry.reset();
        parking.reset();
        page.reset();
        bridge.reset();
    }
};

BrowserManager::BrowserManager(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_pageDialogs(std::make_unique<BrowserPageDialogs>())
    , m_downloads(std::make_unique<BrowserDownloads>())
{
    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setInterval(sweepIntervalMs);
    connect(m_sweepTimer, &QTimer::timeout, this, [this] { sweepParkedTabs(false); });
    m_sweepTimer->start();
}

BrowserManager::~BrowserManager()
{
    // Pages going away report nothing more to a manager that is going too.
    for (const auto &browser : std::as_const(m_browsers)) {
        browser->page->disconnect(this);
    }
    // The tools' pages go before the profile they were made in.
    qDeleteAll(std::exchange(m_devToolsSessions, {}));
    // Pages waiting in a dialog call hear "cancelled" first.
    m_pageDialogs.reset();
    m_browsers.clear();
    m_closing.clear();
    m_downloads.reset();
    delete m_profile;
}

QWebEngineProfile *BrowserManager::profile()
{
    if (!m_profile) {
        m_profile = new QWebEngineProfile(QStringLiteral("Bramblet"));
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // The engine removes cookies one by one only: the manager keeps the list it was told of.
        QWebEngineCookieStore *cookies = m_profile->cookieStore();
        connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie &cookie) { m_cookies.append(cookie); });
        connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
            m_cookies.removeIf([&cookie](const QNetworkCookie &each) { return each.hasSameIdentifier(cookie); });
        });
        cookies->loadAllCookies();
        connect(m_profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *request) {
            for (auto it = m_browsers.cbegin(); it != m_browsers.cend(); ++it) {
                if (request->page() == (*it)->page.get()) {
                    const QUuid sessionId = it.key();
                    trace(sessionId, QStringLiteral("download url=") + logtext::address(request->url()));
                    m_downloads->track(request, sessionId);
                    // A tab opened only to fetch a file shows nothing: it goes back to its opener.
                    const std::optional<QUuid> opener = openerOf(sessionId);
                    if (opener && !(*it)->page->history()->currentItem().isValid()) {
                        QTimer::singleShot(0, this, [this, sessionId, opener = *opener] {
                            if (!live(sessionId) || !m_hooks.returnDownloadTabToOpener) {
                                return;
                            }
                            trace(sessionId, QStringLiteral("download-only tab returns to its opener"));
                            m_hooks.returnDownloadTabToOpener(sessionId, opener, [this, sessionId, opener] {
                                m_downloads->moveDownloads(sessionId, opener);
                            });
                        });
                    } else if (!opener && !(*it)->page->history()->currentItem().isValid()) {
                        // A tab of its own whose first address was a file: it shows an empty page,
                        // not a load that never ends.
                        const QUrl address = request->url();
                        QTimer::singleShot(0, this, [this, sessionId, address] {
                            LiveBrowser *each = live(sessionId);
                            if (!each || each->page->history()->currentItem().isValid()) {
                                return;
                            }
                            setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, std::nullopt);
                            trace(sessionId,
                                  QStringLiteral("didFailProvisional not a page url=") + logtext::address(address));
                            each->page->load(QUrl(QStringLiteral("about:blank")));
                        });
                    }
                    return;
                }
            }
            // Not from a tab (a pop-up window): still saved, under no tab.
            m_downloads->track(request, QUuid());
        });
        emit profileCreated(m_profile);
    }
    return m_profile;
}

// A local tab of a service that is going away: no retries, no load, and a state that says what
// the page last managed rather than an error of the dying server.
void BrowserManager::stopLocalTab(const QUuid &sessionId, LiveBrowser &browser)
{
    browser.retry->reset(true);
    browser.page->stopLoading();
    settleAfterStop(sessionId, BrowserSession::LifecycleState::waitingForServer);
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

QList<QPair<QUuid, qint32>> BrowserManager::webContentProcessIds() const
{
    QList<QPair<QUuid, qint32>> ids;
    for (auto it = m_browsers.cbegin(); it != m_browsers.cend(); ++it) {
        const qint64 pid = (*it)->page ? (*it)->page->renderProcessPid() : 0;
        if (pid >= 1 && pid <= std::numeric_limits<qint32>::max()) {
            ids.append({it.key(), qint32(pid)});
        }
    }
    return ids;
}

void BrowserManager::setPageZoom(const QUuid &sessionId, double factor)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->page->setZoomFactor(factor);
    }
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

QWebEngineView *BrowserManager::webViewForSession(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return nullptr;
    }
    QWebEngineView *view = QWebEngineView::forPage(browser->page.get());
    return view ? view : browser->parking.get();
}

const ServerRetry *BrowserManager::serverRetry(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser ? browser->retry.get() : nullptr;
}

BrowserCoordinator *BrowserManager::coordinator(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser ? browser->page.get() : nullptr;
}

bool BrowserManager::belongsToProject(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser && browser->projectId.has_value();
}

void BrowserManager::openExternally(const QUrl &url, const QUuid &sessionId)
{
    const QString scheme = url.scheme().toLower();
    const QString shown = url.toString(QUrl::FullyEncoded).left(300);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        trace(sessionId, QStringLiteral("open externally url=") + logtext::address(url));
        if (m_hooks.openExternally) {
            m_hooks.openExternally(url);
        }
        return;
    }
    // What would only show the program's own files or run code never leaves the page.
    static const QStringList refused{QString(),
                                     QStringLiteral("file"),
                                     QStringLiteral("about"),
                                     QStringLiteral("blob"),
                                     QStringLiteral("data"),
                                     QStringLiteral("javascript")};
    if (refused.contains(scheme)) {
        managerLog(QStringLiteral("external open refused url=") + shown);
        return;
    }
    const std::optional<SchemeHandler> handler =
        m_hooks.schemeHandler ? m_hooks.schemeHandler(scheme) : defaultSchemeHandler(scheme);
    if (!handler) {
        managerLog(QStringLiteral("external open refused, no app for url=") + shown);
        return;
    }
    // Another program opens only when the person says so: a page cannot start one on its own.
    BrowserPageDialog dialog;
    dialog.kind = BrowserPageDialog::Kind::confirm;
    dialog.title = QStringLiteral("Open in ") + handler->name + u'?';
    dialog.message = shown;
    dialog.acceptTitle = QStringLiteral("Open");
    dialog.cancelTitle = QStringLiteral("Cancel");
    QPointer<BrowserManager> self(this);
    dialog.answer = [self, url](const BrowserPageDialog::Answer &answer) {
        if (self && answer.accepted && !answer.dismissed && self->m_hooks.openExternally) {
            self->m_hooks.openExternally(url);
        }
    };
    m_pageDialogs->add(sessionId, std::move(dialog));
}

bool BrowserManager::openLinkInNewTab(const QUrl &url, const QUuid &besideSessionId, bool inheritProject)
{
    if (!m_hooks.openLinkInNewTab) {
        return false;
    }
    // The tab made during the call remembers where it came from.
    m_pendingOpener = besideSessionId;
    const bool opened = m_hooks.openLinkInNewTab(url, besideSessionId, inheritProject);
    m_pendingOpener.reset();
    return opened;
}

void BrowserManager::trace(const QUuid &sessionId, const QString &text) const
{
    const QString tab = sessionId.toString(QUuid::WithoutBraces).left(8);
    logLine(QStringLiteral("[Browser] [") + tab.toUpper() + QStringLiteral("] ") + text);
    clicklog::record(tab.toLower(), text);
}

void BrowserManager::managerLog(const QString &text) const
{
    logLine(QStringLiteral("[Browser] ") + text);
    clicklog::record(QStringLiteral("manager"), text);
}

QString BrowserManager::shortSessionId(const QUuid &sessionId)
{
    return sessionId.toString(QUuid::WithoutBraces).toUpper().left(8);
}

void BrowserManager::requestLocationAuthorization()
{
    if (std::exchange(m_didRequestLocationAuthorization, true)) {
        return;
    }
    if (!m_locationManager) {
        m_locationManager = m_positionSourceFactory ? m_positionSourceFactory() : makeLivePositionSource();
        if (!m_locationManager) {
            emit locationAuthorizationChanged();
            return;
        }
        connect(m_locationManager.get(), &PositionSource::authorizationChanged, this,
                &BrowserManager::locationAuthorizationChanged);
    }
    if (m_locationManager->authorization() == LocationAuthorization::notDetermined) {
        m_locationManager->requestAuthorization();
    } else {
        // A source that knows its answer already: pages waiting for it hear it now.
        emit locationAuthorizationChanged();
    }
}

LocationAuthorization BrowserManager::locationAuthorization() const
{
    if (!m_locationManager) {
        return m_didRequestLocationAuthorization ? LocationAuthorization::unavailable
                                                 : LocationAuthorization::notDetermined;
    }
    return m_locationManager->authorization();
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
    if (const QUrl original(session->url); original.isValid() && !original.isEmpty()) {
        browser->originalURL = original;
    }
    if (m_pendingOpener && *m_pendingOpener != sessionId) {
        m_openers.insert(sessionId, *m_pendingOpener);
    }
    browser->page = std::make_unique<BrowserCoordinator>(*this, sessionId, profile());
    browser->bridge = std::make_unique<BrowserPageBridge>([this, sessionId](const QString &message) {
        if (BrowserCoordinator *page = coordinator(sessionId)) {
            const QJsonObject envelope = QJsonDocument::fromJson(message.toUtf8()).object();
            page->receiveBridgeMessage(message, envelope.value(QStringLiteral("mainFrame")).toBool(true));
        }
    });
    installPageScripts(*browser->page, browser->bridge.get());
    // Media may start without a click, as a development page's preview or video expects.
    browser->page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // A tab that emulates a device keeps doing so in its new page.
    applyDeviceEmulation(sessionId, *browser->page);
    browser->parking = std::make_unique<TracedWebView>();
    browser->parking->setAttribute(Qt::WA_DontShowOnScreen);
    // The engine's view makes a window of the display all the same (it is mapped): kept off every
    // screen, outside the window manager and transparent for the pointer, it never covers the
    // program or takes its clicks, and it still renders for grabs.
    browser->parking->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                     Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    browser->parking->setAttribute(Qt::WA_ShowWithoutActivating);
    browser->parking->move(parkingPosition, parkingPosition);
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
    // A new page starts from nothing: what the record said of an earlier page does not hold.
    update(sessionId, [](BrowserSession &record) {
        record.canGoBack = false;
        record.canGoForward = false;
        record.isLoading = false;
        record.isRetrying = false;
        record.hasLoadedSuccessfully = false;
        record.scriptNavigationURL.reset();
        record.lastNavigationError.reset();
        record.lastAttachFailureReason.reset();
        record.lifecycleState = BrowserSession::LifecycleState::waitingForServer;
        record.attachmentState = BrowserSession::AttachmentState::parked;
        record.attachAttemptCount = 0;
    });
    updateAttachmentState(sessionId, BrowserSession::AttachmentState::parked);
    // The tab's open inspector inspects its new page.
    if (BrowserDevToolsSession *tools = m_devToolsSessions.value(sessionId)) {
        tools->setInspectedPage(browser->page.get());
    }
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
    m_reloadWatchdogs.remove(sessionId);
    m_staleReloadRecoveries.remove(sessionId);
    m_openers.remove(sessionId);
    m_deferredReloads.remove(sessionId);
    forgetAttachmentState(sessionId);
    m_mediaCaptureGranted.remove(sessionId);
    m_unloadChecksInFlight.remove(sessionId);
    browser->page->disconnect(this);
    browser->page->closePopupWindow();
    // The tab's inspector stays, waiting for the tab's next page.
    if (BrowserDevToolsSession *tools = m_devToolsSessions.value(sessionId)) {
        tools->setInspectedPage(nullptr);
    }
    m_pageDialogs->dismissAll(sessionId);
    m_editableFocused.remove(sessionId);
    m_hoveredLinks.remove(sessionId);
    m_selectedElements.remove(sessionId);
    if (browser->page->dialogDepth() > 0) {
        // Its page still waits in a dialog call of the engine; it goes once that returned.
        m_closing.append(browser);
        connect(
            browser->page.get(), &BrowserCoordinator::dialogsEnded, this,
            [this, raw = browser.get()] {
                m_closing.removeIf([raw](const std::shared_ptr<LiveBrowser> &each) { return each.get() == raw; });
            },
            Qt::QueuedConnection);
    }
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
            satisfyReloadWatchdog(sessionId);
            each->page->noteLoadStarted();
            each->retry->reset(false);
            setLifecycle(sessionId, BrowserSession::LifecycleState::loading, std::nullopt, std::nullopt);
            trace(sessionId, QStringLiteral("didStart url=") + logtext::address(info.url()));
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            each->showsErrorPage = false;
            each->retry->reset(true);
            each->page->noteCommit();
            setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, true);
            trace(sessionId, QStringLiteral("didFinish url=") + logtext::address(info.url()));
            restoreScrollPosition(sessionId);
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            trace(sessionId, QStringLiteral("didFail cancelled url=") + logtext::address(info.url()));
            // Stopped, replaced by a download or handed to another program: the page that was
            // shown stays and counts as loaded.
            if (each->page->history()->count() > 0) {
                setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, std::nullopt);
            }
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            const int code = info.errorCode();
            ConsoleLogEntry entry;
            entry.level = ConsoleLogEntry::Level::error;
            entry.message = QStringLiteral("Navigation failed: ") + info.errorString();
            entry.source = info.url().toString();
            appendConsoleLog(sessionId, entry);
            // Aborted: a newer load replaced it, or the response became a download.
            if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain ||
                (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain && code == -3)) {
                trace(sessionId, QStringLiteral("didFailProvisional cancelled url=") + logtext::address(info.url()));
                if (each->page->history()->count() > 0 || !each->page->url().isEmpty()) {
                    setLifecycle(sessionId, BrowserSession::LifecycleState::loaded, std::nullopt, std::nullopt);
                }
                break;
            }
            trace(sessionId, QStringLiteral("didFailProvisional code=%1 message=%2").arg(code).arg(info.errorString()));
            each->showsErrorPage = info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain;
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
    connect(page, &QWebEnginePage::urlChanged, this, [this, sessionId] {
        // The first address change after a start is the new page's commit.
        if (BrowserCoordinator *each = coordinator(sessionId)) {
            each->noteCommit();
        }
    });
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
    if (QWebEngineView::forPage(browser->page.get()) != host) {
        host->setPage(browser->page.get());
    }
    trace(sessionId, QStringLiteral("attached"));
    // A view that is hidden (a pane of a view that is not the selected one) holds the page without
    // showing it: the tab counts as parked there.
    const bool shown = !host->isHidden() && host->isVisibleTo(host->window());
    updateAttachmentState(sessionId,
                          shown ? BrowserSession::AttachmentState::attached : BrowserSession::AttachmentState::parked);
}

bool BrowserManager::isAttached(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    const QWebEngineView *view = browser ? QWebEngineView::forPage(browser->page.get()) : nullptr;
    return view && view != browser->parking.get() && view->isVisible();
}

void BrowserManager::update(const QUuid &sessionId, const std::function<void(BrowserSession &)> &change)
{
    if (m_hooks.updateSession) {
        m_hooks.updateSession(sessionId, change);
    }
    emit sessionChanged(sessionId);
}

void BrowserManager::navigateHistory(const QUuid &sessionId, bool forward)
{
    // A dialog waiting over the page is answered first, with or without a page.
    m_pageDialogs->dismissAll(sessionId);
    if (LiveBrowser *browser = live(sessionId)) {
        browser->retry->reset(true);
        browser->page->clearRequestedNavigation();
        browser->page->triggerAction(forward ? QWebEnginePage::Forward : QWebEnginePage::Back);
    }
}

void BrowserManager::goBack(const QUuid &sessionId)
{
    navigateHistory(sessionId, false);
}

void BrowserManager::goForward(const QUuid &sessionId)
{
    navigateHistory(sessionId, true);
}

// After a stop or a cancelled wait the tab shows what it last managed, without an error; a tab
// that never loaded takes `neverLoaded`.
void BrowserManager::settleAfterStop(const QUuid &sessionId, BrowserSession::LifecycleState neverLoaded)
{
    update(sessionId, [neverLoaded](BrowserSession &session) {
        session.isLoading = false;
        session.isRetrying = false;
        session.lastNavigationError.reset();
        session.lifecycleState = session.hasLoadedSuccessfully ? BrowserSession::LifecycleState::loaded : neverLoaded;
    });
}

void BrowserManager::cancelRetry(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    browser->retry->reset(true);
    settleAfterStop(sessionId);
}

bool BrowserManager::usesLocalServer(const QUuid &sessionId) const
{
    const LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return true;
    }
    std::optional<QUrl> address;
    if (!browser->page->url().isEmpty()) {
        address = browser->page->url();
    } else if (const std::optional<BrowserSession> session =
                   m_hooks.session ? m_hooks.session(sessionId) : std::nullopt) {
        const QUrl stored(session->url);
        address = stored.isValid() && !stored.isEmpty() ? std::optional<QUrl>(stored) : std::nullopt;
    }
    if (!address) {
        address = browser->originalURL;
    }
    return isLocalDevelopmentURL(address);
}

void BrowserManager::cancelRetriesOfService(const QUuid &serviceId)
{
    for (auto it = m_browsers.cbegin(); it != m_browsers.cend(); ++it) {
        LiveBrowser &browser = **it;
        if (browser.projectId != serviceId || !usesLocalServer(it.key())) {
            continue;
        }
        browser.retry->reset(true);
        update(it.key(), [](BrowserSession &session) { session.isRetrying = false; });
    }
}

bool BrowserManager::holdProjectPagesForRestart(const QUuid &serviceId, bool parkShown)
{
    bool parked = false;
    // Until the service runs again, a reload of its pages waits: its process may still be the old
    // one, answering for a moment before it goes.
    m_heldServices.insert(serviceId);
    const QList<QUuid> ids = m_browsers.keys();
    for (const QUuid &sessionId : ids) {
        LiveBrowser *browser = live(sessionId);
        if (!browser || browser->projectId != serviceId || !usesLocalServer(sessionId)) {
            continue;
        }
        stopLocalTab(sessionId, *browser);
        if (parkShown && isWebViewShownInPane(sessionId)) {
            parkWebView(sessionId);
            parked = true;
        }
    }
    return parked;
}

void BrowserManager::forceReattach(const QUuid &sessionId)
{
    if (queuedToOwnThread([sessionId](BrowserManager &self) { self.forceReattach(sessionId); })) {
        return;
    }
    if (!live(sessionId)) {
        if (!m_hooks.session || !m_hooks.session(sessionId)) {
            return;
        }
        managerLog(QStringLiteral("forceReattach creating missing webview for session=") +
                   sessionId.toString(QUuid::WithoutBraces).toUpper().left(8));
        createBrowser(sessionId);
    }
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    browser->retry->reset(true);
    update(sessionId, [](BrowserSession &session) { session.isRetrying = false; });
    // A floating window puts the page back into itself and reports it attached.
    if (m_floatingSessions.contains(sessionId) && m_hooks.rehostFloating && m_hooks.rehostFloating(sessionId)) {
        return;
    }
    // The pane that shows the tab answers within this turn (its report replaces this one);
    // without an answer the attaching watchdog counts the tab as parked again.
    updateAttachmentState(sessionId, BrowserSession::AttachmentState::attaching, std::nullopt, 0);
    emit reattachRequested(sessionId);
}

QList<QUuid> BrowserManager::browserSessionIdsOfProject(const QUuid &serviceId) const
{
    if (m_hooks.sessionIdsOfService) {
        return m_hooks.sessionIdsOfService(serviceId);
    }
    QList<QUuid> ids;
    for (auto it = m_browsers.cbegin(); it != m_browsers.cend(); ++it) {
        if ((*it)->projectId == serviceId) {
            ids.append(it.key());
        }
    }
    return ids;
}

void BrowserManager::forceReattachProject(const QUuid &serviceId)
{
    if (queuedToOwnThread([serviceId](BrowserManager &self) { self.forceReattachProject(serviceId); })) {
        return;
    }
    m_heldServices.remove(serviceId);
    const QList<QUuid> ids = browserSessionIdsOfProject(serviceId);
    for (const QUuid &sessionId : ids) {
        const bool hasPage = hasLiveBrowser(sessionId);
        // A background tab that sleeps stays asleep; it wakes when it is shown.
        if (!hasPage && m_hooks.sleepsInBackground && m_hooks.sleepsInBackground(sessionId)) {
            continue;
        }
        // A live tab on a remote site keeps its page as it is.
        if (hasPage && !usesLocalServer(sessionId)) {
            continue;
        }
        managerLog(QStringLiteral("forceReattach project=%1 session=%2 currentHost=%3")
                       .arg(json::uuidText(serviceId).left(8), json::uuidText(sessionId).left(8),
                            webViewStateDescription(sessionId)));
        forceReattach(sessionId);
    }
}

void BrowserManager::setFloating(const QUuid &sessionId, bool floating)
{
    if (floating) {
        m_floatingSessions.insert(sessionId);
    } else {
        m_floatingSessions.remove(sessionId);
    }
}

void BrowserManager::markAttached(const QUuid &sessionId)
{
    updateAttachmentState(sessionId, BrowserSession::AttachmentState::attached);
}

void BrowserManager::reloadAfterServerReady(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt;
    const bool loaded = session && session->lifecycleState == BrowserSession::LifecycleState::loaded;
    // A reload the user asked for while the service restarted is done whatever the page keeps.
    const std::optional<bool> deferred = deferredReload(sessionId);
    m_deferredReloads.remove(sessionId);
    if (!deferred && loaded && browser->page->hasDevServerClient() && !browser->page->loadWasStoppedBeforeStart()) {
        managerLog(
            QStringLiteral("reload skipped session=%1 reason=devServerClient").arg(json::uuidText(sessionId).left(8)));
        return;
    }
    // A page still loading is not watched: its navigation has begun already.
    scheduleReload(sessionId, {.bypassCache = deferred.value_or(false), .watchdog = !browser->page->isLoading()});
}

void BrowserManager::performDeferredReloads(const QUuid &serviceId)
{
    m_heldServices.remove(serviceId);
    const QList<QUuid> waiting = m_deferredReloads.keys();
    for (const QUuid &sessionId : waiting) {
        const LiveBrowser *browser = live(sessionId);
        if (!browser || browser->projectId != serviceId) {
            continue;
        }
        const bool bypassCache = m_deferredReloads.take(sessionId);
        scheduleReload(sessionId, {.bypassCache = bypassCache, .watchdog = !browser->page->isLoading()});
    }
}

bool BrowserManager::deferReloadIfServiceChanges(const QUuid &sessionId, bool bypassCache)
{
    LiveBrowser *browser = live(sessionId);
    const bool changing = browser && browser->projectId &&
        (m_heldServices.contains(*browser->projectId) ||
         (m_hooks.serviceChanging && m_hooks.serviceChanging(*browser->projectId)));
    if (!changing || !usesLocalServer(sessionId)) {
        return false;
    }
    // A request that bypassed the cache is never downgraded by a later plain one.
    m_deferredReloads[sessionId] = m_deferredReloads.value(sessionId) || bypassCache;
    trace(sessionId,
          QStringLiteral("reload deferred until the service runs hard=%1")
              .arg(m_deferredReloads.value(sessionId) ? QStringLiteral("true") : QStringLiteral("false")));
    stopLocalTab(sessionId, *browser);
    return true;
}

void BrowserManager::scheduleReload(const QUuid &sessionId, ReloadFlags flags)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    // The reader's place is read first, but a busy page does not hold the reload up: whichever of
    // the capture and the deadline comes first goes on, the other does nothing.
    auto once = std::make_shared<bool>(false);
    QPointer<BrowserManager> self(this);
    const QPointer<BrowserCoordinator> page(browser->page.get());
    ++m_reloadsWaitingForScroll[sessionId];
    const auto proceed = [self, sessionId, page, flags, once](std::optional<ScrollPosition> position) {
        if (!self || std::exchange(*once, true)) {
            return;
        }
        if (--self->m_reloadsWaitingForScroll[sessionId] <= 0) {
            self->m_reloadsWaitingForScroll.remove(sessionId);
        }
        self->saveScrollPositionAndReload(position, sessionId, page, flags);
    };
    QTimer::singleShot(reloadScrollCaptureLimitMs, this, [proceed] { proceed(std::nullopt); });
    captureScrollPosition(sessionId, proceed);
}

void BrowserManager::saveScrollPositionAndReload(const std::optional<ScrollPosition> &position, const QUuid &sessionId,
                                                 const QPointer<BrowserCoordinator> &page, ReloadFlags flags)
{
    if (position) {
        m_scrollPositions.insert(sessionId, *position);
        managerLog(QStringLiteral("reload saved scroll session=%1 y=%2 element=%3")
                       .arg(shortSessionId(sessionId))
                       .arg(qint64(position->y))
                       .arg(logtext::boolText(position->elementPath.has_value())));
    }
    // A tab that got a new page meanwhile (or lost it) is not reloaded for the old one.
    LiveBrowser *browser = live(sessionId);
    if (browser && page && browser->page.get() == page.data()) {
        performReload(sessionId, flags);
    }
}

void BrowserManager::performReload(const QUuid &sessionId, ReloadFlags flags)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    if (!flags.automatic) {
        browser->retry->reset(true);
    }
    browser->page->clearRequestedNavigation();
    m_pageDialogs->dismissAll(sessionId);
    update(sessionId, [](BrowserSession &session) {
        session.lastNavigationError.reset();
        const bool busy = session.lifecycleState == BrowserSession::LifecycleState::loading ||
            session.lifecycleState == BrowserSession::LifecycleState::retrying;
        if (session.hasLoadedSuccessfully || !busy) {
            session.isLoading = false;
            session.isRetrying = false;
        }
        // A page that never loaded waits for its server, unless it is loading or retrying already.
        if (!session.hasLoadedSuccessfully && !busy) {
            session.lifecycleState = BrowserSession::LifecycleState::waitingForServer;
        }
    });
    // A load stopped before it began left the engine no entry to reload: the address is loaded
    // again, and watched, since such a page is the one most likely to start nothing.
    const bool stopped = browser->page->loadWasStoppedBeforeStart();
    const bool watched = flags.watchdog || stopped;
    managerLog(QStringLiteral("reload requested session=%1 host=%2 hard=%3 watchdog=%4 stoppedBeforeStart=%5")
                   .arg(json::uuidText(sessionId).left(8), webViewStateDescription(sessionId),
                        logtext::boolText(flags.bypassCache), logtext::boolText(watched), logtext::boolText(stopped)));
    if (watched) {
        armReloadWatchdog(sessionId);
    } else {
        cancelReloadWatchdog(sessionId);
    }
    browser->page->noteLoadRequested();
    // A retry loads the address that failed, not the engine's error page shown in its place.
    if (stopped || flags.automatic) {
        browser->page->load(reloadAddress(sessionId));
    } else {
        browser->page->triggerAction(flags.bypassCache ? QWebEnginePage::ReloadAndBypassCache : QWebEnginePage::Reload);
    }
}

QUrl BrowserManager::reloadAddress(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return {};
    }
    // A failed load shows the engine's error page; the address that failed is loaded, not that page.
    QUrl url = browser->page->requestedUrl().isEmpty() ? browser->page->url() : browser->page->requestedUrl();
    if (url.isEmpty()) {
        if (const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt) {
            url = QUrl(session->url);
        }
    }
    if (url.isEmpty() && browser->originalURL) {
        url = *browser->originalURL;
    }
    return url;
}

QString BrowserManager::webViewStateDescription(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return QStringLiteral("missing-webview");
    }
    const QWebEngineView *view = QWebEngineView::forPage(browser->page.get());
    if (view == nullptr) {
        return QStringLiteral("detached");
    }
    if (view == browser->parking.get()) {
        return QStringLiteral("hiddenContainer");
    }
    return QStringLiteral("%1@0x%2")
        .arg(QString::fromLatin1(view->metaObject()->className()).section(u':', -1))
        .arg(quintptr(view), 16, 16, QChar(u'0'));
}

// Parking and attachment states.

void BrowserManager::parkWebView(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    QWebEngineView *view = QWebEngineView::forPage(browser->page.get());
    if (view == browser->parking.get()) {
        // Parked already: recorded again, not moved, resized or logged.
        updateAttachmentState(sessionId, BrowserSession::AttachmentState::parked);
        return;
    }
    // The page keeps the width and height it was laid out at, each at least 600 x 400, so it is
    // not laid out again while parked and grabs of it look as they did in the pane.
    const QSize was = view ? view->size() : browser->parking->size();
    browser->parking->resize(was.width() > parkingWidth ? was.width() : parkingWidth,
                             was.height() > parkingHeight ? was.height() : parkingHeight);
    browser->parking->setPage(browser->page.get());
    updateAttachmentState(sessionId, BrowserSession::AttachmentState::parked);
    managerLog(QStringLiteral("parked session=") + shortSessionId(sessionId));
}

bool BrowserManager::isWebViewShownInPane(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return false;
    }
    const QWebEngineView *view = QWebEngineView::forPage(browser->page.get());
    return view && view != browser->parking.get() && !view->isHidden() && view->isVisibleTo(view->window());
}

void BrowserManager::updateAttachmentState(const QUuid &sessionId, BrowserSession::AttachmentState state,
                                           std::optional<QString> reason, std::optional<qint64> attemptCount)
{
    LiveBrowser *browser = live(sessionId);
    // A tab without a page is in no view: there is nothing to record.
    if (!browser) {
        return;
    }
    if (state == BrowserSession::AttachmentState::attached) {
        // Seen again: a server wait held back while hidden tries at once, and a sleeping page wakes.
        browser->retry->resumeHidden();
        if (browser->asleep) {
            wake(sessionId);
        }
    }
    PendingAttachmentState report;
    report.state = state;
    report.reason = std::move(reason);
    if (attemptCount) {
        report.attemptCount = *attemptCount;
    } else if (state != BrowserSession::AttachmentState::attached) {
        report.attemptCount = m_committedAttachmentStateBySession.value(sessionId).attemptCount;
    }
    const auto pending = m_pendingAttachmentStateBySession.constFind(sessionId);
    if (pending != m_pendingAttachmentStateBySession.cend() && *pending == report) {
        return;
    }
    m_pendingAttachmentStateBySession.insert(sessionId, report);
    if (m_scheduledAttachmentCommits.contains(sessionId)) {
        return;
    }
    m_scheduledAttachmentCommits.insert(sessionId);
    // Later in this turn's queue: a report overtaken before then never takes effect.
    QMetaObject::invokeMethod(
        this, [this, sessionId] { commitAttachmentState(sessionId); }, Qt::QueuedConnection);
}

void BrowserManager::commitAttachmentState(const QUuid &sessionId)
{
    m_scheduledAttachmentCommits.remove(sessionId);
    const auto pending = m_pendingAttachmentStateBySession.find(sessionId);
    if (pending == m_pendingAttachmentStateBySession.end()) {
        return;
    }
    const PendingAttachmentState next = *pending;
    m_pendingAttachmentStateBySession.erase(pending);
    const auto committed = m_committedAttachmentStateBySession.constFind(sessionId);
    if (committed != m_committedAttachmentStateBySession.cend() && *committed == next) {
        return;
    }
    m_committedAttachmentStateBySession.insert(sessionId, next);
    using State = BrowserSession::AttachmentState;
    if (next.state == State::parked) {
        // Parked again while parked: the sleep clock keeps running from the first time.
        if (!m_parkedSince.contains(sessionId)) {
            m_parkedSince.insert(sessionId, QDateTime::currentDateTimeUtc());
        }
        cancelAttachingWatchdog(sessionId);
    } else {
        m_parkedSince.remove(sessionId);
        if (next.state == State::attaching) {
            armAttachingWatchdog(sessionId);
        } else {
            cancelAttachingWatchdog(sessionId);
        }
    }
    update(sessionId, [next](BrowserSession &session) {
        session.attachmentState = next.state;
        session.attachAttemptCount = next.attemptCount;
        // A failure reported without a reason keeps the one the tab had.
        if (next.reason || next.state != State::attachFailed) {
            session.lastAttachFailureReason = next.reason;
        }
    });
}

void BrowserManager::armAttachingWatchdog(const QUuid &sessionId)
{
    cancelAttachingWatchdog(sessionId);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, sessionId] { attachingWatchdogFired(sessionId); });
    m_attachingWatchdogs.insert(sessionId, timer);
    timer->start(m_attachingWatchdogTimeoutMs);
}

void BrowserManager::cancelAttachingWatchdog(const QUuid &sessionId)
{
    if (QTimer *timer = m_attachingWatchdogs.take(sessionId)) {
        timer->stop();
        timer->deleteLater();
    }
}

void BrowserManager::attachingWatchdogFired(const QUuid &sessionId)
{
    if (QTimer *timer = m_attachingWatchdogs.take(sessionId)) {
        timer->deleteLater();
    }
    const auto committed = m_committedAttachmentStateBySession.constFind(sessionId);
    if (committed == m_committedAttachmentStateBySession.cend() ||
        committed->state != BrowserSession::AttachmentState::attaching) {
        return;
    }
    // Only the record goes back to parked: the page stays in whatever view holds it.
    managerLog(QStringLiteral("attaching watchdog fired for session=") + shortSessionId(sessionId) +
               QStringLiteral(", recovering to parked"));
    updateAttachmentState(sessionId, BrowserSession::AttachmentState::parked, std::nullopt, 0);
}

void BrowserManager::forgetAttachmentState(const QUuid &sessionId)
{
    m_pendingAttachmentStateBySession.remove(sessionId);
    m_committedAttachmentStateBySession.remove(sessionId);
    m_scheduledAttachmentCommits.remove(sessionId);
    cancelAttachingWatchdog(sessionId);
    m_parkedSince.remove(sessionId);
}

void BrowserManager::dismissNavigationError(const QUuid &sessionId)
{
    update(sessionId, [](BrowserSession &session) {
        session.lastNavigationError.reset();
        session.lifecycleState = BrowserSession::LifecycleState::loaded;
    });
}

bool BrowserManager::isLoading(const QUuid &sessionId) const
{
    const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt;
    return live(sessionId) && session && session->isLoading;
}

void BrowserManager::load(const QUuid &sessionId, const QUrl &url)
{
    if (!m_hooks.session || !m_hooks.session(sessionId)) {
        return;
    }
    const QString text = url.toString();
    update(sessionId, [text](BrowserSession &session) { session.url = text; });
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        // A tab without a page gets one, made for the new address.
        createBrowser(sessionId);
        return;
    }
    browser->retry->reset(true);
    browser->page->setRequestedNavigation(url);
    browser->page->noteLoadRequested();
    browser->page->load(url);
}

void BrowserManager::reload(const QUuid &sessionId, bool automatic)
{
    if (!live(sessionId)) {
        return;
    }
    // A retry or a page's recovery waits like the person's own reload while the service restarts.
    if (deferReloadIfServiceChanges(sessionId, false)) {
        return;
    }
    // Only a reload the person asks for is watched; an automatic one is watched only after a load
    // that was stopped before it began (see performReload).
    scheduleReload(sessionId, {.watchdog = !automatic, .automatic = automatic});
}

void BrowserManager::armReloadWatchdog(const QUuid &sessionId)
{
    if (!live(sessionId)) {
        return;
    }
    const QUuid token = QUuid::createUuid();
    m_reloadWatchdogs.insert(sessionId, token);
    QTimer::singleShot(m_reloadWatchdogDelayMs, this,
                       [this, sessionId, token] { reloadWatchdogExpired(sessionId, token); });
    managerLog(QStringLiteral("reload watchdog armed session=%1 timeout=%2s")
                   .arg(json::uuidText(sessionId).left(8))
                   .arg(m_reloadWatchdogDelayMs / 1000.0, 0, 'f', 1));
}

void BrowserManager::cancelReloadWatchdog(const QUuid &sessionId)
{
    m_reloadWatchdogs.remove(sessionId);
}

void BrowserManager::satisfyReloadWatchdog(const QUuid &sessionId)
{
    if (!m_reloadWatchdogs.contains(sessionId)) {
        return;
    }
    m_staleReloadRecoveries.insert(sessionId, 0);
    cancelReloadWatchdog(sessionId);
    managerLog(QStringLiteral("reload watchdog satisfied session=") + json::uuidText(sessionId).left(8));
}

void BrowserManager::reloadWatchdogExpired(const QUuid &sessionId, const QUuid &token)
{
    if (m_reloadWatchdogs.value(sessionId) != token || token.isNull()) {
        return;
    }
    managerLog(QStringLiteral("reload watchdog expired session=%1; recreating stale webview")
                   .arg(json::uuidText(sessionId).left(8)));
    recoverFromStalledReload(sessionId);
}

void BrowserManager::recoverFromStalledReload(const QUuid &sessionId)
{
    cancelReloadWatchdog(sessionId);
    const int count = m_staleReloadRecoveries.value(sessionId);
    if (count >= maxStaleReloadRecoveries) {
        managerLog(QStringLiteral("reload watchdog recovery exhausted session=") + json::uuidText(sessionId).left(8));
        update(sessionId, [](BrowserSession &session) {
            session.lifecycleState = BrowserSession::LifecycleState::failed;
            session.isLoading = false;
            session.isRetrying = false;
            session.lastNavigationError = QStringLiteral("Embedded browser did not begin navigation after reload");
        });
        return;
    }
    if (!m_hooks.session || !m_hooks.session(sessionId)) {
        return;
    }
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    // The pane that showed the stalled page shows the new one.
    const QPointer<QWebEngineView> host =
        isWebViewShownInPane(sessionId) ? QWebEngineView::forPage(browser->page.get()) : nullptr;
    const QString previousHost = webViewStateDescription(sessionId);
    if (host) {
        managerLog(QStringLiteral("reload watchdog detaching visible stale webview session=") +
                   json::uuidText(sessionId).left(8));
        parkWebView(sessionId);
    }
    destroyBrowser(sessionId);
    m_staleReloadRecoveries.insert(sessionId, count + 1);
    createBrowser(sessionId);
    managerLog(QStringLiteral("recreated stale webview session=%1 previousHost=%2 visible=%3")
                   .arg(json::uuidText(sessionId).left(8), previousHost, logtext::boolText(host)));
    if (host) {
        QTimer::singleShot(0, this, [this, sessionId, host] {
            if (host && live(sessionId)) {
                managerLog(QStringLiteral("reload watchdog scheduling visible reattach session=") +
                           json::uuidText(sessionId).left(8));
                attach(sessionId, host);
            }
        });
    }
}

void BrowserManager::stop(const QUuid &sessionId)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->retry->reset(true);
        browser->page->clearRequestedNavigation();
        browser->page->stopLoading();
        settleAfterStop(sessionId);
    }
}

void BrowserManager::clearSiteData(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    const QUrl url = browser->page->url();
    const QString host = url.host().toLower();
    managerLog(QStringLiteral("clear site data session=%1 host=%2")
                   .arg(shortSessionId(sessionId), host.isEmpty() ? QStringLiteral("nil") : host));
    // The cookie store and the page's storage are cleared asynchronously; the page loads again only
    // once both are done, or it would send the old cookies and find the old storage.
    struct Clearing {
        QList<QNetworkCookie> cookies;
        bool storageDone = false;
        bool reloaded = false;
        QMetaObject::Connection removed;
        QMetaObject::Connection added;
        QPointer<QTimer> settle;
    };
    auto clearing = std::make_shared<Clearing>();
    if (!host.isEmpty()) {
        for (const QNetworkCookie &cookie : std::as_const(m_cookies)) {
            QString domain = cookie.domain().toLower();
            if (domain.startsWith(u'.')) {
                domain.remove(0, 1);
            }
            if (domain == host || host.endsWith(u'.' + domain)) {
                clearing->cookies.append(cookie);
            }
        }
    }
    QPointer<BrowserManager> self(this);
    // A page that sets a cookie again while it is cleared makes the store report the old one removed
    // before the new one arrives, and our own deletion may still be on its way: the page loads again
    // once everything is cleared and the store has been quiet for a moment.
    clearing->settle = new QTimer(this);
    clearing->settle->setSingleShot(true);
    clearing->settle->setInterval(150);
    const auto cleared = [self, clearing] {
        return clearing->storageDone &&
            std::none_of(clearing->cookies.cbegin(), clearing->cookies.cend(), [&self](const QNetworkCookie &doomed) {
                   return std::any_of(self->m_cookies.cbegin(), self->m_cookies.cend(),
                                      [&doomed](const QNetworkCookie &each) { return each.hasSameIdentifier(doomed); });
               });
    };
    const auto reload = [self, sessionId, clearing] {
        if (!self || clearing->reloaded) {
            return;
        }
        clearing->reloaded = true;
        QObject::disconnect(clearing->removed);
        QObject::disconnect(clearing->added);
        clearing->settle->deleteLater();
        self->hardReload(sessionId);
    };
    const auto reloadWhenCleared = [self, clearing, cleared] {
        if (!self || clearing->reloaded) {
            return;
        }
        if (cleared()) {
            clearing->settle->start(); // (re)starts the quiet interval
        } else {
            clearing->settle->stop();
        }
    };
    connect(clearing->settle, &QTimer::timeout, this, [cleared, reload] {
        if (cleared()) {
            reload();
        }
    });
    clearing->removed = connect(profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved, this,
                                reloadWhenCleared, Qt::QueuedConnection);
    clearing->added = connect(profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, this, reloadWhenCleared,
                              Qt::QueuedConnection);
    for (const QNetworkCookie &cookie : std::as_const(clearing->cookies)) {
        profile()->cookieStore()->deleteCookie(cookie);
    }
    // Storage is the page's own. The HTTP cache is the profile's, for every site, and cannot be
    // cleared for one host: the reload goes to the origin instead (and clearing the whole cache
    // while the page loads again can leave that load waiting for good).
    browser->page->runJavaScript(
        QStringLiteral("try { localStorage.clear(); sessionStorage.clear(); } catch (e) {} "
                       "try { if (window.caches) { caches.keys().then(function (k) { k.forEach(function (n) { "
                       "caches.delete(n); }); }); } } catch (e) {} "
                       "try { if (indexedDB.databases) { indexedDB.databases().then(function (d) { "
                       "d.forEach(function (x) { indexedDB.deleteDatabase(x.name); }); }); } } catch (e) {}"),
        bridgeWorldId, [clearing, reloadWhenCleared](const QVariant &) {
            clearing->storageDone = true;
            reloadWhenCleared();
        });
    // A store that never answers does not keep the page from loading.
    QTimer::singleShot(3000, this, reload);
}

void BrowserManager::hardReload(const QUuid &sessionId)
{
    if (live(sessionId) && !deferReloadIfServiceChanges(sessionId, true)) {
        scheduleReload(sessionId, {.bypassCache = true});
    }
}

void BrowserManager::appendConsoleLog(const QUuid &sessionId, const ConsoleLogEntry &entry)
{
    QList<ConsoleLogEntry> &entries = m_consoleLogs[sessionId];
    entries.append(entry);
    if (entries.size() > consoleLogLimit) {
        entries.remove(0, entries.size() - consoleLogLimit);
    }
    emit consoleLogChanged(sessionId);
}

void BrowserManager::clearConsoleLogs(const QUuid &sessionId)
{
    if (m_consoleLogs.remove(sessionId) > 0) {
        emit consoleLogChanged(sessionId);
    }
}

void BrowserManager::noteNetworkMessage(const QUuid &sessionId, const QJsonObject &message)
{
    const bool failed =
        message.contains(QStringLiteral("error")) || message.value(QStringLiteral("status")).toInt() >= 400;
    if (!failed) {
        return;
    }
    QList<QJsonObject> &entries = m_failedRequests[sessionId];
    entries.append(message);
    if (entries.size() > failedRequestLimit) {
        entries.remove(0, entries.size() - failedRequestLimit);
    }
}

void BrowserManager::setEditableFocused(const QUuid &sessionId, bool focused)
{
    if (focused) {
        m_editableFocused.insert(sessionId);
    } else {
        m_editableFocused.remove(sessionId);
    }
}

namespace {

// Every request of one page carries the emulated device's user agent.
class DeviceUserAgent : public QWebEngineUrlRequestInterceptor {
public:
    DeviceUserAgent(QByteArray userAgent, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_userAgent(std::move(userAgent))
    {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { info.setHttpHeader("User-Agent", m_userAgent); }

private:
    QByteArray m_userAgent;
};

const QString deviceScriptName = QStringLiteral("bramblet-device-metrics");

} // namespace

QString BrowserManager::deviceMetricsScript(const BrowserDevicePreset &preset)
{
    // The values go in as JSON data, never as script.
    const QString values =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("userAgent"), preset.userAgent},
                                                    {QStringLiteral("ratio"), preset.devicePixelRatio},
                                                    {QStringLiteral("touch"), 5}})
                              .toJson(QJsonDocument::Compact));
    return QStringLiteral("(function (device) { try {"
                          " var define = function (target, name, value) {"
                          "  try { Object.defineProperty(target, name, {get: function () { return value; }, "
                          "configurable: true}); } catch (e) {} };"
                          " define(Navigator.prototype, 'userAgent', device.userAgent);"
                          " define(Navigator.prototype, 'appVersion', device.userAgent.replace(/^Mozilla\\//, ''));"
                          " define(Navigator.prototype, 'maxTouchPoints', device.touch);"
                          " define(window, 'devicePixelRatio', device.ratio);"
                          " } catch (e) {} })(") +
        values + QStringLiteral(");");
}

void BrowserManager::setDeviceEmulation(const QUuid &sessionId, const std::optional<BrowserDevicePreset> &preset)
{
    if (preset) {
        m_devicePresets.insert(sessionId, *preset);
    } else {
        m_devicePresets.remove(sessionId);
    }
    if (LiveBrowser *browser = live(sessionId)) {
        applyDeviceEmulation(sessionId, *browser->page);
        managerLog(QLatin1Char('[') + shortSessionId(sessionId) + QStringLiteral("] device emulation ") +
                   (preset ? QStringLiteral("on preset=") + preset->id : QStringLiteral("off")));
    }
}

void BrowserManager::applyDeviceEmulation(const QUuid &sessionId, QWebEnginePage &target)
{
    QWebEnginePage *page = &target;
    for (const QWebEngineScript &script : page->scripts().find(deviceScriptName)) {
        page->scripts().remove(script);
    }
    if (QObject *old = page->findChild<DeviceUserAgent *>(QString(), Qt::FindDirectChildrenOnly)) {
        page->setUrlRequestInterceptor(nullptr);
        old->deleteLater();
    }
    const auto found = m_devicePresets.constFind(sessionId);
    if (found == m_devicePresets.cend()) {
        return;
    }
    page->setUrlRequestInterceptor(new DeviceUserAgent(found->userAgent.toUtf8(), page));
    QWebEngineScript script;
    script.setName(deviceScriptName);
    script.setSourceCode(deviceMetricsScript(*found));
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);
}

void BrowserManager::setHoveredLink(const QUuid &sessionId, const std::optional<QString> &url)
{
    const QString shown = url ? url->left(2048) : QString();
    if (m_hoveredLinks.value(sessionId) == shown) {
        return;
    }
    if (shown.isEmpty()) {
        m_hoveredLinks.remove(sessionId);
    } else {
        m_hoveredLinks.insert(sessionId, shown);
    }
    emit hoveredLinkChanged(sessionId);
}

void BrowserManager::setScriptNavigationURL(const QUuid &sessionId, const std::optional<QString> &url)
{
    update(sessionId, [url](BrowserSession &session) { session.scriptNavigationURL = url; });
}

void BrowserManager::noteCommit(const QUuid &sessionId)
{
    m_editableFocused.remove(sessionId);
    if (m_hoveredLinks.remove(sessionId) > 0) {
        emit hoveredLinkChanged(sessionId);
    }
    m_failedRequests.remove(sessionId);
    m_selectedElements.remove(sessionId);
    // A camera or microphone grant belonged to the document that left.
    m_mediaCaptureGranted.remove(sessionId);
    update(sessionId, [](BrowserSession &session) { session.scriptNavigationURL.reset(); });
}

void BrowserManager::pickContextElement(const QUuid &sessionId, std::function<void(bool)> done)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        if (done) {
            done(false);
        }
        return;
    }
    // The private world's script keeps the clicked element where the page cannot swap it.
    QPointer<BrowserManager> self(this);
    browser->page->runJavaScript(QStringLiteral("window.__brambletInspect ? window.__brambletInspect.pick() : null"),
                                 bridgeWorldId, [self, sessionId, done = std::move(done)](const QVariant &value) {
                                     if (!self) {
                                         return;
                                     }
                                     const bool found =
                                         value.typeId() == QMetaType::QString && !value.toString().isEmpty();
                                     if (found) {
                                         self->m_selectedElements.insert(sessionId, value.toString());
                                     } else {
                                         self->m_selectedElements.remove(sessionId);
                                     }
                                     if (done) {
                                         done(found);
                                     }
                                 });
}

void BrowserManager::failAfterRepeatedProcessEnd(const QUuid &sessionId)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->retry->reset(true);
        setLifecycle(sessionId, BrowserSession::LifecycleState::failed,
                     QStringLiteral("The page's process ended twice in a row, so it wasn't reloaded again."), false);
    }
}

void BrowserManager::takeScreenshot(const QUuid &sessionId, int maxSide,
                                    std::function<void(const QImage &, const QString &)> done)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        done({}, QStringLiteral("No web view for session"));
        return;
    }
    QImage image = webViewForSession(sessionId)->grab().toImage();
    if (image.isNull() || image.width() == 0) {
        done({}, QStringLiteral("The page could not be drawn"));
        return;
    }
    if (maxSide > 0 && std::max(image.width(), image.height()) > maxSide) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    noteScreenshotTaken(sessionId, true);
    done(image, {});
}

QString BrowserManager::screenshotFileName(const QUrl &url)
{
    QString stem = url.host();
    if (stem.isEmpty() && !url.isEmpty()) {
        stem = QFileInfo(url.path()).completeBaseName();
    }
    QString kept;
    for (const QChar c : std::as_const(stem)) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') {
            kept.append(c);
        }
    }
    return kept.isEmpty() ? QStringLiteral("screenshot.png") : kept.left(60) + QStringLiteral("-screenshot.png");
}

void BrowserManager::saveScreenshot(const QUuid &sessionId, std::function<void()> bringForward,
                                    std::function<void(std::optional<QString>)> done)
{
    const auto attached = [this, sessionId] {
        const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt;
        return session && session->attachmentState == BrowserSession::AttachmentState::attached;
    };
    QPointer<BrowserManager> self(this);
    auto shoot = [self, sessionId, done] {
        if (!self) {
            done(std::nullopt);
            return;
        }
        QImage image;
        self->takeScreenshot(sessionId, 0, [&image](const QImage &taken, const QString &) { image = taken; });
        if (image.isNull()) {
            done(std::nullopt);
            return;
        }
        LiveBrowser *browser = self->live(sessionId);
        const QString folder = QDir::temp().filePath(QStringLiteral("bramblet-screenshot-") +
                                                     QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
        const QString path = QDir(folder).filePath(screenshotFileName(browser->page->url()));
        QString failure;
        // A new folder only this user may enter; one that exists already is not used.
        if (!QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            failure = QStringLiteral("the folder could not be made");
        } else {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
                failure = file.errorString();
            }
        }
        if (!failure.isEmpty()) {
            self->managerLog(QStringLiteral("screenshot write failed session=") +
                             sessionId.toString(QUuid::WithoutBraces).left(8) + QStringLiteral(": ") + failure);
            done(std::nullopt);
            return;
        }
        done(path);
    };
    if (attached()) {
        shoot();
        return;
    }
    if (bringForward) {
        bringForward();
    }
    // Up to 20 looks, 50 ms apart, for the tab to come on screen; then the picture is taken anyway.
    auto tries = std::make_shared<int>(0);
    auto *timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [timer, tries, attached, shoot] {
        if (attached() || ++*tries >= 20) {
            timer->stop();
            timer->deleteLater();
            shoot();
        }
    });
    timer->start();
}

void BrowserManager::noteScreenshotTaken(const QUuid &sessionId, bool withSound)
{
    if (m_hooks.screenshotFlashEnabled && m_hooks.screenshotFlashEnabled()) {
        if (withSound) {
            if (!m_shutter) {
                m_shutter = std::make_unique<ShutterSound>();
            }
            if (m_shutter->play()) {
                ++m_shutterSounds;
            }
        }
        emit screenshotCaptured(sessionId);
    }
}

void BrowserManager::scrollToText(const QUuid &sessionId, const QString &text)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The text goes in as JSON data, never as script.
    const QString script =
        QStringLiteral("(function (needle) { if (!needle || !document.body) { return false; } "
                       "var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT); "
                       "for (var node = walker.nextNode(); node; node = walker.nextNode()) { "
                       "if (node.nodeValue.indexOf(needle) >= 0 && node.parentElement) { "
                       "node.parentElement.scrollIntoView({behavior: 'smooth', block: 'center'}); return true; } } "
                       "return false; })(") +
        json + QStringLiteral("[0])");
    browser->page->runJavaScript(script, bridgeWorldId);
}

void BrowserManager::pasteTextIntoFocusedField(const QUuid &sessionId, const QString &text,
                                               std::function<void(bool)> done)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        if (done) {
            done(false);
        }
        return;
    }
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The text goes in as JSON data, never as script. The native value setter is used so that a
    // page's framework, which watches its own setter, sees the change as typed.
    const QString script =
        QStringLiteral(
            "(function (text) { try { var el = document.activeElement; if (!el) { return false; } "
            "if (el.isContentEditable) { document.execCommand('insertText', false, text); return true; } "
            "var tag = (el.tagName || '').toLowerCase(); if (tag !== 'input' && tag !== 'textarea') { return false; } "
            "var value = el.value || ''; var start = el.selectionStart || 0; var end = el.selectionEnd || 0; "
            "var next = value.slice(0, start) + text + value.slice(end); "
            "var proto = tag === 'textarea' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype; "
            "var own = Object.getOwnPropertyDescriptor(proto, 'value'); "
            "if (own && own.set) { own.set.call(el, next); } else { el.value = next; } "
            "var caret = start + text.length; try { el.setSelectionRange(caret, caret); } catch (e) {} "
            "el.dispatchEvent(new Event('input', {bubbles: true})); "
            "el.dispatchEvent(new Event('change', {bubbles: true})); return true; "
            "} catch (e) { return 'error: ' + e; } })(") +
        json + QStringLiteral("[0])");
    browser->page->runJavaScript(script, bridgeWorldId, [done](const QVariant &result) {
        if (result.typeId() == QMetaType::QString) {
            log(u"BrowserManager", QStringLiteral("pasteTextIntoFocusedField error: ") + result.toString().mid(7));
        }
        if (done) {
            done(result.typeId() == QMetaType::Bool && result.toBool());
        }
    });
}

std::optional<QUuid> BrowserManager::focusedBrowser() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus) {
        return std::nullopt;
    }
    for (const QUuid &id : m_editableFocused) {
        const QWebEngineView *view = webViewForSession(id);
        if (view && (view == focus || view->isAncestorOf(focus))) {
            return id;
        }
    }
    return std::nullopt;
}

void BrowserManager::findInPage(const QUuid &sessionId, const QString &text, bool backward,
                                std::function<void(int, int)> done)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        if (done) {
            done(0, 0);
        }
        return;
    }
    browser->page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                            [done](const QWebEngineFindTextResult &result) {
                                if (done) {
                                    done(result.activeMatch(), result.numberOfMatches());
                                }
                            });
}

void BrowserManager::stopFinding(const QUuid &sessionId)
{
    if (LiveBrowser *browser = live(sessionId)) {
        browser->page->findText(QString());
    }
}

void BrowserManager::captureScrollPosition(const QUuid &sessionId,
                                           std::function<void(std::optional<ScrollPosition>)> done)
{
    LiveBrowser *browser = live(sessionId);
    // A failed load's error page is not where the reader was: a retry keeps the place saved before.
    if (!browser || browser->page->url().isEmpty() || browser->showsErrorPage) {
        done(std::nullopt);
        return;
    }
    const QString url = browser->page->url().toString();
    browser->page->runJavaScript(
        QString::fromUtf8(scrollCaptureScript()), bridgeWorldId, [done, url](const QVariant &value) {
            const QJsonObject object = QJsonDocument::fromJson(value.toString().toUtf8()).object();
            if (!object.value(QStringLiteral("x")).isDouble() || !object.value(QStringLiteral("y")).isDouble()) {
                done(std::nullopt);
                return;
            }
            ScrollPosition position;
            position.url = url;
            position.x = object.value(QStringLiteral("x")).toDouble();
            position.y = object.value(QStringLiteral("y")).toDouble();
            if (const QJsonValue path = object.value(QStringLiteral("path")); path.isString()) {
                position.elementPath = path.toString();
            }
            done(position);
        });
}

void BrowserManager::restoreScrollPosition(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    const auto saved = m_scrollPositions.constFind(sessionId);
    if (!browser || saved == m_scrollPositions.cend()) {
        return;
    }
    // Used by the first finished load, whether or not it lands on the same page.
    const ScrollPosition position = *saved;
    m_scrollPositions.erase(saved);
    if (browser->page->url().isEmpty() || browser->page->url().toString() != position.url) {
        return;
    }
    QPointer<BrowserManager> self(this);
    browser->page->runJavaScript(
        scrollRestoreScript(position), bridgeWorldId, [self, sessionId, position](const QVariant &value) {
            if (!self) {
                return;
            }
            bool number = false;
            const double loadedAt = value.toDouble(&number);
            self->managerLog(QStringLiteral("scroll restore session=%1 to=%2 loadedAt=%3 element=%4")
                                 .arg(json::uuidText(sessionId).left(8))
                                 .arg(qint64(position.y))
                                 .arg(number ? QString::number(qint64(loadedAt)) : QStringLiteral("?"))
                                 .arg(logtext::boolText(position.elementPath.has_value())));
        });
}

bool BrowserManager::isAsleep(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    return browser && browser->asleep;
}

void BrowserManager::sleepNow(const QUuid &sessionId)
{
    // A tab someone sees or an agent drives is not put to sleep.
    const auto mayNotSleep = [this](const QUuid &id) {
        LiveBrowser *each = live(id);
        return !each || each->asleep || isAttached(id) || m_floatingSessions.contains(id) ||
            m_agentHooks.agentActive(id) || m_devToolsSessions.contains(id);
    };
    if (mayNotSleep(sessionId)) {
        return;
    }
    QPointer<BrowserManager> self(this);
    // Held weakly: a new page of the tab may take the old one's address.
    const QPointer<BrowserCoordinator> page(live(sessionId)->page.get());
    captureScrollPosition(sessionId, [self, sessionId, page, mayNotSleep](std::optional<ScrollPosition> position) {
        if (!self || mayNotSleep(sessionId) || !page || self->live(sessionId)->page.get() != page.data()) {
            return;
        }
        self->managerLog(QStringLiteral("unloading session=%1 reason=sleep now").arg(shortSessionId(sessionId)));
        self->putToSleep(sessionId, position);
    });
}

void BrowserManager::putToSleep(const QUuid &sessionId, const std::optional<ScrollPosition> &position)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser) {
        return;
    }
    // What the page is put back to when it wakes; a page whose position could not be read wakes
    // at its top, not at an older place.
    if (position) {
        m_scrollPositions.insert(sessionId, *position);
    } else {
        m_scrollPositions.remove(sessionId);
    }
    browser->asleep = true;
    // Only a page nobody sees may be discarded.
    browser->parking->hide();
    // Discarded: the engine lets go of the page's document and memory and loads the page again
    // when it becomes active.
    browser->page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    trace(sessionId, QStringLiteral("asleep"));
    emit sleepChanged(sessionId);
}

void BrowserManager::wake(const QUuid &sessionId)
{
    LiveBrowser *browser = live(sessionId);
    if (!browser || !browser->asleep) {
        return;
    }
    browser->asleep = false;
    browser->parking->show();
    browser->page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    trace(sessionId, QStringLiteral("awake"));
    emit sleepChanged(sessionId);
}

bool BrowserManager::canUnloadParkedSession(const QUuid &sessionId) const
{
    LiveBrowser *browser = live(sessionId);
    // Kept awake: a page someone sees, one in a floating window, one that waits for an answer, one
    // being typed into or driven by an agent, one with its inspector open.
    return browser && !browser->asleep && !isAttached(sessionId) && !m_floatingSessions.contains(sessionId) &&
        browser->page->dialogDepth() == 0 && m_pageDialogs->count(sessionId) == 0 &&
        !m_editableFocused.contains(sessionId) && !m_agentHooks.agentActive(sessionId) &&
        !m_devToolsSessions.contains(sessionId);
}

void BrowserManager::sweepParkedTabs(bool underPressure)
{
    if (!m_hooks.sleepDelay) {
        return;
    }
    const QString reason = underPressure ? QStringLiteral("memory pressure") : QStringLiteral("unused");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QHash<QUuid, QDateTime> parked = m_parkedSince;
    for (auto it = parked.cbegin(); it != parked.cend(); ++it) {
        const QUuid id = it.key();
        const std::optional<qint64> delay = m_hooks.sleepDelay(id, underPressure);
        if (!delay || it.value().secsTo(now) < *delay || !canUnloadParkedSession(id) ||
            m_unloadChecksInFlight.contains(id)) {
            continue;
        }
        m_unloadChecksInFlight.insert(id);
        unloadParkedSession(id, it.value(), reason);
    }
}

namespace {

// What keeps a parked page awake that only the page knows: media that plays or was paused, text
// the user typed, and the camera or microphone ("live": a track of the page still runs, muted or
// not; "ended": every track the page got has stopped; "none": the page got none).
const char *unloadProbeScript =
    "(function () { var typed = false; var capture = 'none'; var media = false; "
    // The top document and the frames of the same site (another site's frame cannot be read).
    "var views = []; (function collect(view, depth) { views.push(view); if (depth >= 8) { return; } "
    "for (var i = 0; i < view.frames.length; i++) { try { var f = view.frames[i]; void f.document; "
    "collect(f, depth + 1); } catch (x) {} } })(window, 0); "
    // Media in a document or in a component's open shadow root.
    "function hasMedia(root, depth) { if (depth > 8) { return false; } "
    "var all = root.querySelectorAll('*'); for (var i = 0; i < all.length; i++) { var e = all[i]; "
    "if ((e.tagName === 'VIDEO' || e.tagName === 'AUDIO') && !e.ended && (!e.paused || e.played.length > 0)) { "
    "return true; } "
    "if (e.shadowRoot && hasMedia(e.shadowRoot, depth + 1)) { return true; } } return false; } "
    "views.forEach(function (view) { "
    "try { typed = typed || (typeof view.__brambletHasTypedText === 'function' && "
    "view.__brambletHasTypedText() === true); } catch (x) {} "
    "try { media = media || hasMedia(view.document, 0); } catch (x) {} }); "
    "try { if (typeof window.__brambletMediaCapture === 'function') { capture = "
    "String(window.__brambletMediaCapture()); "
    "} } catch (e) {} "
    "return JSON.stringify({typed: typed, capture: capture, media: media}); })()";

} // namespace

void BrowserManager::unloadParkedSession(const QUuid &sessionId, const QDateTime &parkedAt, const QString &reason)
{
    LiveBrowser *browser = live(sessionId);
    const QPointer<BrowserCoordinator> page(browser->page.get());
    QPointer<BrowserManager> self(this);
    // Every way out lets the next pass look at the tab again.
    const auto done = [self, sessionId] {
        if (self) {
            self->m_unloadChecksInFlight.remove(sessionId);
        }
    };
    if (page->recentlyAudible()) {
        done();
        return;
    }
    browser->page->runJavaScript(
        QString::fromLatin1(unloadProbeScript), QWebEngineScript::MainWorld,
        [self, sessionId, page, parkedAt, reason, done](const QVariant &answer) {
            if (!self) {
                return;
            }
            const QJsonObject probe = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
            const QString capture = probe.value(QStringLiteral("capture")).toString();
            // A grant to this document counts as capturing until the page says its tracks ended
            // (a frame of another document may hold them).
            const bool capturing =
                capture == u"live" || (self->m_mediaCaptureGranted.contains(sessionId) && capture != u"ended");
            if (probe.value(QStringLiteral("typed")).toBool() || probe.value(QStringLiteral("media")).toBool() ||
                capturing) {
                done();
                return;
            }
            self->captureScrollPosition(
                sessionId, [self, sessionId, page, parkedAt, reason, done](std::optional<ScrollPosition> position) {
                    done();
                    // Shown, parked again, given a dialog, focused or driven meanwhile: it stays.
                    LiveBrowser *each = self ? self->live(sessionId) : nullptr;
                    if (!each || !page || each->page.get() != page.data() ||
                        self->m_parkedSince.value(sessionId) != parkedAt || !self->canUnloadParkedSession(sessionId)) {
                        return;
                    }
                    self->managerLog(QStringLiteral("unloading session=%1 parked %2m reason=%3")
                                         .arg(shortSessionId(sessionId))
                                         .arg(parkedAt.secsTo(QDateTime::currentDateTimeUtc()) / 60)
                                         .arg(reason));
                    self->putToSleep(sessionId, position);
                });
        });
}

void BrowserManager::noteMediaCaptureGranted(const QUuid &sessionId)
{
    if (live(sessionId)) {
        m_mediaCaptureGranted.insert(sessionId);
    }
}

// The inspector.

bool BrowserManager::queuedToOwnThread(std::function<void(BrowserManager &)> call)
{
    if (QThread::currentThread() == thread()) {
        return false;
    }
    // The manager is the call's context: the call is dropped when the manager goes first.
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)] { call(*this); }, Qt::QueuedConnection);
    return true;
}

bool BrowserManager::isInspectorOpen(const QUuid &sessionId) const
{
    return m_hooks.isInspectorOpen ? m_hooks.isInspectorOpen(sessionId) : m_openInspectors.contains(sessionId);
}

void BrowserManager::setInspectorOpen(const QUuid &sessionId, bool open)
{
    if (m_hooks.setInspectorOpen) {
        m_hooks.setInspectorOpen(sessionId, open);
    } else if (open) {
        m_openInspectors.insert(sessionId);
    } else {
        m_openInspectors.remove(sessionId);
    }
}

void BrowserManager::toggleInspector(const QUuid &sessionId)
{
    if (queuedToOwnThread([sessionId](BrowserManager &self) { self.toggleInspector(sessionId); })) {
        return;
    }
    const bool open = !isInspectorOpen(sessionId);
    setInspectorOpen(sessionId, open);
    if (m_hooks.track) {
        m_hooks.track(QStringLiteral("browserInspectorToggled"),
                      {{QStringLiteral("opened"), open ? QStringLiteral("true") : QStringLiteral("false")}});
    }
    if (m_hooks.completeGuideTask) {
        m_hooks.completeGuideTask(open ? GuideTask::browserInspector : GuideTask::closeBrowserInspector);
    }
    // The tools themselves are made when a pane asks for them.
    if (!open) {
        closeDevToolsSession(sessionId);
    }
    emit inspectorChanged(sessionId);
}

void BrowserManager::inspectElement(const QUuid &sessionId)
{
    if (queuedToOwnThread([sessionId](BrowserManager &self) { self.inspectElement(sessionId); })) {
        return;
    }
    // What "Send to agent" pastes as the selected element, read before the tools move on.
    pickContextElement(sessionId);
    setInspectorOpen(sessionId, true);
    if (m_hooks.completeGuideTask) {
        m_hooks.completeGuideTask(GuideTask::browserInspector);
    }
    if (m_hooks.trackFeatureUse) {
        m_hooks.trackFeatureUse(QStringLiteral("inspectElement"));
    }
    BrowserDevToolsSession *tools = devToolsSession(sessionId);
    if (tools != nullptr) {
        if (tools->isFrontendReady() && tools->inspectedPage() != nullptr) {
            tools->inspectContextTarget();
        } else {
            tools->setInspectWhenReady(true);
        }
    }
    emit inspectorChanged(sessionId);
}

BrowserDevToolsSession *BrowserManager::devToolsSession(const QUuid &sessionId)
{
    if (BrowserDevToolsSession *tools = m_devToolsSessions.value(sessionId)) {
        return tools;
    }
    LiveBrowser *browser = live(sessionId);
    if (!browser || !isInspectorOpen(sessionId)) {
        return nullptr;
    }
    auto *tools = new BrowserDevToolsSession(sessionId, profile(), browser->page.get(), m_inspectorLook, this);
    m_devToolsSessions.insert(sessionId, tools);
    tools->contextSource = [this, sessionId](BrowserDevToolsSession::AgentContextKind kind) {
        const std::optional<BrowserSession> session = m_hooks.session ? m_hooks.session(sessionId) : std::nullopt;
        const QWebEnginePage *shown = page(sessionId);
        const QString address = session && !session->url.isEmpty() ? session->url
            : shown != nullptr                                     ? shown->url().toString()
                                                                   : QString();
        return browserInspectorContext(*this, sessionId, address, BrowserDevToolsSession::agentContextKindText(kind));
    };
    tools->openExternally = [this](const QUrl &url) {
        if (m_hooks.openExternally) {
            m_hooks.openExternally(url);
        }
    };
    // Later: the request comes from inside the tools' page, which closing deletes.
    connect(
        tools, &BrowserDevToolsSession::closeRequested, this,
        [this, sessionId, tools] {
            if (m_devToolsSessions.value(sessionId) == tools && isInspectorOpen(sessionId)) {
                toggleInspector(sessionId);
            }
        },
        Qt::QueuedConnection);
    return tools;
}

void BrowserManager::closeDevToolsSession(const QUuid &sessionId)
{
    BrowserDevToolsSession *tools = m_devToolsSessions.take(sessionId);
    if (tools == nullptr) {
        return;
    }
    tools->close();
    tools->deleteLater();
    emit inspectorChanged(sessionId);
}

void BrowserManager::closeInspector(const QUuid &sessionId)
{
    if (queuedToOwnThread([sessionId](BrowserManager &self) { self.closeInspector(sessionId); })) {
        return;
    }
    if (m_hooks.forgetInspector) {
        m_hooks.forgetInspector(sessionId);
    }
    m_openInspectors.remove(sessionId);
    closeDevToolsSession(sessionId);
}

void BrowserManager::applyThemeToInspectors(const BrowserDevToolsSession::Look &look)
{
    m_inspectorLook = look;
    for (BrowserDevToolsSession *tools : std::as_const(m_devToolsSessions)) {
        tools->applyLook(look);
    }
}

// Permission cards of one site across tabs.

void BrowserManager::serveCardsOfAllowedSite(const QString &originKey)
{
    // Answering a card resumes its page, which may open or close tabs: the tabs are taken first.
    QList<QPointer<BrowserCoordinator>> pages;
    for (const auto &browser : std::as_const(m_browsers)) {
        pages.append(browser->page.get());
    }
    for (const QPointer<BrowserCoordinator> &page : std::as_const(pages)) {
        if (page) {
            page->serveCardsOfAllowedSite(originKey);
        }
    }
}

void BrowserManager::dropLocationCardsOfRefusedSite(const QString &originKey)
{
    for (const auto &browser : std::as_const(m_browsers)) {
        browser->page->dropLocationCardOfRefusedSite(originKey);
    }
}

} // namespace bramblet
