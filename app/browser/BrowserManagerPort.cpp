#include "browser/BrowserManagerPort.h"

#include "browser/BrowserManager.h"

namespace bramblet {

BrowserManagerPort::BrowserManagerPort(BrowserManager &manager)
    : m_manager(manager)
{}

int BrowserManagerPort::liveBrowserCount() const
{
    return m_manager.liveBrowserCount();
}

bool BrowserManagerPort::hasLiveBrowser(const QUuid &sessionId) const
{
    return m_manager.hasLiveBrowser(sessionId);
}

bool BrowserManagerPort::hasWebView(const QUuid &sessionId) const
{
    return m_manager.hasLiveBrowser(sessionId);
}

bool BrowserManagerPort::isWebViewHostVisible(const QUuid &sessionId) const
{
    return m_manager.isAttached(sessionId);
}

void BrowserManagerPort::createBrowser(const QUuid &sessionId)
{
    m_manager.createBrowser(sessionId);
}

void BrowserManagerPort::parkWebView(const QUuid &sessionId)
{
    m_manager.park(sessionId);
}

} // namespace bramblet
