#include "browser_panes/BrowserPortal.h"

#include "browser/BrowserManager.h"
#include "model/Log.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace bramblet {

namespace {

using PortalState = BrowserSession::AttachmentState;

// The view has room to show a page: more than a point each way.
bool portalHasRoom(const QWidget &container)
{
    return container.width() > 1 && container.height() > 1;
}

} // namespace

BrowserPortal::BrowserPortal(BrowserManager *manager, QWebEngineView *container, const QUuid &sessionId,
                             QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_container(container)
    , m_sessionId(sessionId)
    , m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryDelayMs);
    connect(m_retry, &QTimer::timeout, this, &BrowserPortal::attach);
    if (m_container) {
        m_container->installEventFilter(this);
        m_active = isActive();
        m_everShown = m_container->isVisible();
        watchKeyHolder();
    }
}

void BrowserPortal::watchKeyHolder()
{
    QWidget *parent = m_container && !m_dismantled ? m_container->parentWidget() : nullptr;
    if (parent == m_keyHolder) {
        return;
    }
    if (m_keyHolder) {
        m_keyHolder->removeEventFilter(this);
    }
    m_keyHolder = parent;
    if (m_keyHolder) {
        m_keyHolder->installEventFilter(this);
    }
}

BrowserPortal::~BrowserPortal()
{
    dismantleView();
}

void BrowserPortal::dismantleView()
{
    if (m_dismantled) {
        return;
    }
    m_dismantled = true;
    cancelRetry();
    removeWakeObservers();
    if (m_container) {
        m_container->removeEventFilter(this);
    }
    watchKeyHolder();
    dismantleHost(m_manager, m_container, m_sessionId);
}

void BrowserPortal::dismantleHost(BrowserManager *manager, const QWebEngineView *host, const QUuid &sessionId)
{
    if (!manager || sessionId.isNull()) {
        return;
    }
    const QString prefix = QStringLiteral("[Browser] [") + BrowserManager::shortSessionId(sessionId) +
        QStringLiteral("] attach dismantle ");
    QWebEnginePage *page = manager->page(sessionId);
    if (page && host && QWebEngineView::forPage(page) == host) {
        logLine(prefix + QStringLiteral("parking browser from host"));
        manager->parkWebView(sessionId);
        postWebViewParked(*manager, sessionId);
    } else {
        // Another pane has the page already (or there is none): it stays where it is.
        logLine(prefix + QStringLiteral("skipped parking because host already changed"));
    }
}

void BrowserPortal::postWebViewParked(BrowserManager &manager, const QUuid &sessionId)
{
    // On the next turn: the removal finishes first, and a view rebuilding its panes has made the
    // pane that is to take the page.
    QPointer<BrowserManager> guarded(&manager);
    QMetaObject::invokeMethod(
        &manager,
        [guarded, sessionId] {
            if (guarded) {
                Q_EMIT guarded->webViewParkedByRemovedPortal(sessionId);
            }
        },
        Qt::QueuedConnection);
}

void BrowserPortal::installWakeObservers()
{
    if (!m_wakeObservers.isEmpty()) {
        return;
    }
    m_wakeObservers << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState state) {
                                   if (state == Qt::ApplicationActive) {
                                       wake();
                                   }
                               });
    if (m_manager) {
        // Another view of this tab parked the page as it went: take it now, whatever holds the
        // other wake-ups back, with a fresh series of attempts.
        m_wakeObservers << connect(m_manager, &BrowserManager::webViewParkedByRemovedPortal, this,
                                   [this](const QUuid &sessionId) {
                                       if (!m_sessionId.isNull() && sessionId == m_sessionId) {
                                           m_attachAttemptCount = 0;
                                           attach();
                                       }
                                   });
    }
}

void BrowserPortal::removeWakeObservers()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_wakeObservers)) {
        disconnect(observer);
    }
    m_wakeObservers.clear();
}

bool BrowserPortal::isRetryPending() const
{
    return m_retry->isActive();
}

bool BrowserPortal::holdsPage() const
{
    QWebEnginePage *page = m_manager ? m_manager->page(m_sessionId) : nullptr;
    return page && m_container && QWebEngineView::forPage(page) == m_container;
}

bool BrowserPortal::isPageShownElsewhere() const
{
    return m_manager && !holdsPage() && m_manager->isWebViewShownInPane(m_sessionId);
}

// Shown, or shown once its window is: a hidden view (its pane's view is not the selected one, the
// tab is stopped) takes nothing.
bool BrowserPortal::isActive() const
{
    return m_container && !m_container->isHidden() && m_container->isVisibleTo(m_container->window());
}

bool BrowserPortal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_keyHolder && m_keyHolder != m_container &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && m_container) {
        // Only what comes from the page: the focus is in the view. Other children of the parent
        // keep their keys.
        QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == m_container || m_container->isAncestorOf(focus))) {
            event->accept();
            return true;
        }
    }
    if (watched == m_container) {
        switch (event->type()) {
        case QEvent::Hide:
            // Hidden itself or with its pane, or its window is closing: nothing to take now.
            if (!syncActive()) {
                cancelRetry();
            }
            break;
        case QEvent::Show:
            m_everShown = true;
            update(false);
            break;
        case QEvent::ParentChange:
            watchKeyHolder();
            update(false);
            break;
        case QEvent::Resize:
            update(false);
            break;
        case QEvent::WindowActivate:
            wake();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool BrowserPortal::syncActive()
{
    const bool active = isActive();
    if (active != m_active) {
        m_active = active;
        // Hidden with the page in it: the tab counts as parked, and the page stays where it is.
        if (!active && m_manager && holdsPage()) {
            m_manager->updateAttachmentState(m_sessionId, PortalState::parked);
        }
    }
    return active;
}

void BrowserPortal::update(bool forceRefresh)
{
    if (m_dismantled) {
        return;
    }
    installWakeObservers();
    if (!syncActive()) {
        cancelRetry();
        return;
    }
    if (holdsPage() && m_container->window()->isVisible() && portalHasRoom(*m_container)) {
        // In place: a forced refresh does not move it.
        if (m_manager) {
            m_manager->updateAttachmentState(m_sessionId, PortalState::attached);
        }
        m_attachAttemptCount = 0;
        cancelRetry();
        return;
    }
    if (forceRefresh && m_manager && !m_sessionId.isNull() && !m_manager->isFloating(m_sessionId)) {
        m_attachAttemptCount = 0;
        if (!isPageShownElsewhere()) {
            m_manager->updateAttachmentState(m_sessionId, PortalState::attaching, std::nullopt, 0);
        }
        log(QStringLiteral("forced attach refresh host=") + m_manager->webViewStateDescription(m_sessionId));
    }
    attach();
}

void BrowserPortal::attach()
{
    if (m_dismantled || !m_manager || !m_container || m_sessionId.isNull()) {
        return;
    }
    if (!isActive()) {
        cancelRetry();
        return;
    }
    // The floating window that shows the tab keeps its page.
    if (m_manager->isFloating(m_sessionId)) {
        return;
    }
    QWebEnginePage *page = m_manager->page(m_sessionId);
    if (!page) {
        deferAttach(QStringLiteral("no webview for session"));
        return;
    }
    const bool inWindow = m_container->window()->isVisible();
    if (!inWindow || !portalHasRoom(*m_container)) {
        deferAttach(QStringLiteral("container not ready window=%1 size=%2x%3")
                        .arg(inWindow ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(m_container->width())
                        .arg(m_container->height()));
        return;
    }
    if (QWebEngineView::forPage(page) != m_container) {
        log(QStringLiteral("attaching main webview from %1 to %2 size=%3x%4")
                .arg(m_manager->webViewStateDescription(m_sessionId), containerDescription())
                .arg(m_container->width())
                .arg(m_container->height()));
        m_manager->attach(m_sessionId, m_container);
        if (QWebEngineView::forPage(page) == m_container && onAttached) {
            onAttached();
        }
    }
    if (QWebEngineView::forPage(page) == m_container) {
        m_attachAttemptCount = 0;
        m_manager->updateAttachmentState(m_sessionId, PortalState::attached);
        log(QStringLiteral("attached host=") + containerDescription());
        cancelRetry();
    } else {
        deferAttach(QStringLiteral("attach verification failed host=") +
                    m_manager->webViewStateDescription(m_sessionId));
    }
}

void BrowserPortal::deferAttach(const QString &reason)
{
    if (!m_manager || m_sessionId.isNull()) {
        return;
    }
    ++m_attachAttemptCount;
    // While another pane shows the page (this one is collapsed, say), the tab is attached as far
    // as anyone can see: this pane's wait is not the tab's state.
    const bool reports = !isPageShownElsewhere();
    if (m_attachAttemptCount < maxAttachAttempts) {
        // A pane made before it is shown (a layout shows its new panes a moment later) waits
        // quietly: the tab would flash "reattaching" for nothing. A series that runs out is
        // reported all the same.
        if (m_everShown && reports) {
            m_manager->updateAttachmentState(m_sessionId, PortalState::attaching, reason, m_attachAttemptCount);
        }
        log(QStringLiteral("attach deferred attempt %1/%2 reason=%3")
                .arg(m_attachAttemptCount)
                .arg(maxAttachAttempts)
                .arg(reason));
        scheduleRetry();
    } else {
        if (reports) {
            m_manager->updateAttachmentState(m_sessionId, PortalState::attachFailed, reason, m_attachAttemptCount);
        }
        log(QStringLiteral("attach failed attempts=%1 reason=%2").arg(m_attachAttemptCount).arg(reason));
        cancelRetry();
    }
}

void BrowserPortal::scheduleRetry()
{
    // One retry at a time.
    if (!m_retry->isActive()) {
        m_retry->start();
    }
}

void BrowserPortal::cancelRetry()
{
    m_retry->stop();
}

void BrowserPortal::wake()
{
    if (wakeSuppressedUntil && QDateTime::currentDateTimeUtc() < wakeSuppressedUntil()) {
        log(QStringLiteral("attach skipped reason=notificationNavigationSuppressed"));
        return;
    }
    attach();
}

QString BrowserPortal::containerDescription() const
{
    if (!m_container) {
        return QStringLiteral("missing-container");
    }
    return QStringLiteral("%1@0x%2")
        .arg(QString::fromLatin1(m_container->metaObject()->className()).section(u':', -1))
        .arg(quintptr(m_container.data()), 16, 16, QChar(u'0'));
}

void BrowserPortal::log(const QString &message) const
{
    if (m_sessionId.isNull()) {
        return;
    }
    logLine(QStringLiteral("[Browser ") + BrowserManager::shortSessionId(m_sessionId) + QStringLiteral("] attach ") +
            message);
}

} // namespace bramblet
