/*
 * Adapts two abstract interfaces to one BrowserManager, translating names and types where the two
 * sides differ. Both classes hold the manager through a QPointer, which turns null by itself when
 * the manager is destroyed, so calls test it first and otherwise do nothing or answer false, zero
 * or empty. Whether a tab may sleep is decided by a callback given at construction and does not
 * involve the manager. Screenshots answer through a callback, which also receives the failures.
 */
#include "browser/BrowserManagerPort.h"

#include "browser/BrowserManager.h"

#include <QBuffer>
#include <QImage>
#include <QWebEngineView>

namespace bramblet {

// The manager is taken by reference, so it must exist now, but it is not owned and may be
// destroyed earlier than the port.
BrowserManagerPort::BrowserManagerPort(BrowserManager &manager, std::function<bool(const QUuid &)> canSleep)
    : m_manager(&manager)
    , m_canSleep(std::move(canSleep))
{}

bool BrowserManagerPort::canSleepSession(const QUuid &sessionId) const
{
    // The first test also keeps an unset function from being called, which would throw
    // std::bad_function_call. The answer does not depend on the manager still being there.
    return !m_canSleep || m_canSleep(sessionId);
}

int BrowserManagerPort::liveBrowserCount() const
{
    return m_manager ? m_manager->liveBrowserCount() : 0;
}

QList<QPair<QUuid, qint32>> BrowserManagerPort::webContentProcessIds() const
{
    return m_manager ? m_manager->webContentProcessIds() : QList<QPair<QUuid, qint32>>();
}

bool BrowserManagerPort::hasLiveBrowser(const QUuid &sessionId) const
{
    return m_manager && m_manager->hasLiveBrowser(sessionId);
}

bool BrowserManagerPort::hasWebView(const QUuid &sessionId) const
{
    // Puts the same question to the manager as hasLiveBrowser, so the two queries of the interface
    // agree.
    return m_manager && m_manager->hasLiveBrowser(sessionId);
}

bool BrowserManagerPort::isWebViewHostVisible(const QUuid &sessionId) const
{
    // Visibility is taken from the manager's attached state; no widget is asked here.
    return m_manager && m_manager->isAttached(sessionId);
}

void BrowserManagerPort::createBrowser(const QUuid &sessionId)
{
    if (m_manager) {
        m_manager->createBrowser(sessionId);
    }
}

void BrowserManagerPort::parkWebView(const QUuid &sessionId)
{
    if (m_manager) {
        m_manager->parkWebView(sessionId);
    }
}

void BrowserManagerPort::setFloating(const QUuid &sessionId, bool floating)
{
    if (m_manager) {
        m_manager->setFloating(sessionId, floating);
    }
}

void BrowserManagerPort::markAttached(const QUuid &sessionId)
{
    if (m_manager) {
        m_manager->markAttached(sessionId);
    }
}

QList<ConsoleLogEntry> BrowserManagerPort::consoleLogs(const QUuid &sessionId) const
{
    return m_manager ? m_manager->consoleLogs(sessionId) : QList<ConsoleLogEntry>();
}

void BrowserManagerPort::takeScreenshot(const QUuid &sessionId, int maxSide,
                                        std::function<void(std::optional<QByteArray>, QString)> done)
{
    // The caller learns the result only through `done`, so it must run on this path too. Here it
    // runs before takeScreenshot returns.
    if (!m_manager) {
        done(std::nullopt, QStringLiteral("No web view for session"));
        return;
    }
    // Captures `done` by copy and not `this`, so the answer can still be delivered if the port is
    // gone by then.
    m_manager->takeScreenshot(sessionId, maxSide, [done](const QImage &image, const QString &error) {
        // A null image is how a failed capture shows; the manager's error text is passed on
        // unchanged.
        if (image.isNull()) {
            done(std::nullopt, error);
            return;
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // JPEG has no transparency, so the alpha channel is dropped by the conversion first. The
        // buffer writes straight into `jpeg`, which holds the complete file once save returns
        // true.
        if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 80)) {
            done(std::nullopt, QStringLiteral("The image could not be encoded"));
            return;
        }
        done(jpeg, {});
    });
}

void BrowserManagerPort::scrollToText(const QUuid &sessionId, const QString &text)
{
    if (m_manager) {
        m_manager->scrollToText(sessionId, text);
    }
}

void BrowserManagerPort::resetRetryState(const QUuid &serviceId)
{
    if (m_manager) {
        m_manager->cancelRetriesOfService(serviceId);
    }
}

bool BrowserManagerPort::holdProjectPagesForRestart(const QUuid &serviceId, bool park)
{
    return m_manager && m_manager->holdProjectPagesForRestart(serviceId, park);
}

void BrowserManagerPort::forceReattachProject(const QUuid &serviceId)
{
    if (m_manager) {
        m_manager->forceReattachProject(serviceId);
    }
}

void BrowserManagerPort::performDeferredReloads(const QUuid &serviceId)
{
    if (m_manager) {
        m_manager->performDeferredReloads(serviceId);
    }
}

bool BrowserManagerPort::showsLocalPage(const QUuid &sessionId) const
{
    return m_manager && m_manager->usesLocalServer(sessionId);
}

bool BrowserManagerPort::showsPagesInPanes() const
{
    return m_manager != nullptr;
}

std::optional<QSizeF> BrowserManagerPort::webViewHostSize(const QUuid &sessionId) const
{
    // A view outside a pane can still have a widget size, so being shown is checked before the
    // size is read.
    if (!m_manager || !m_manager->isWebViewShownInPane(sessionId)) {
        return std::nullopt;
    }
    // The view may be null even after the check above. Its size is in device-independent pixels,
    // not physical ones.
    const QWebEngineView *view = m_manager->webViewForSession(sessionId);
    return view ? std::optional<QSizeF>(QSizeF(view->size())) : std::nullopt;
}

BrowserManagerHost::BrowserManagerHost(BrowserManager &manager, std::function<bool(const QUuid &)> canSleep)
    : m_manager(&manager)
    , m_canSleep(std::move(canSleep))
{}

void BrowserManagerHost::createBrowser(const BrowserSession &session)
{
    if (m_manager) {
        // The session's id is all that is passed on; the manager gets none of its other fields.
        m_manager->createBrowser(session.id);
    }
}

void BrowserManagerHost::releaseSessionState(const QUuid &id)
{
    if (m_manager) {
        // Closes the inspector and leaves the page alone; removing the page is a separate call to
        // destroyBrowser.
        m_manager->closeInspector(id);
    }
}

void BrowserManagerHost::destroyBrowser(const QUuid &id)
{
    if (m_manager) {
        m_manager->destroyBrowser(id);
    }
}

bool BrowserManagerHost::hasWebView(const QUuid &id) const
{
    return m_manager && m_manager->hasLiveBrowser(id);
}

bool BrowserManagerHost::isWebViewLoading(const QUuid &id) const
{
    return m_manager && m_manager->isLoading(id);
}

bool BrowserManagerHost::canSleepSession(const QUuid &id) const
{
    return !m_canSleep || m_canSleep(id);
}

void BrowserManagerHost::reload(const QUuid &id, bool automatic)
{
    if (m_manager) {
        m_manager->reload(id, automatic);
    }
}

void BrowserManagerHost::runDeferredReload(const QUuid &id)
{
    if (m_manager) {
        m_manager->reloadAfterServerReady(id);
    }
}

} // namespace bramblet
