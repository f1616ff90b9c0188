/*
 * A web view that lends itself to one developer tools session at a time. Binding leaves the old
 * session before joining the new one, showing the view registers it again, and destroying it
 * withdraws it. The session pointer is guarded, so a session that dies first is simply skipped.
 */
#include "browser_panes/BrowserDevToolsHost.h"

#include "browser/BrowserDevToolsSession.h"

namespace bramblet {

BrowserDevToolsHost::BrowserDevToolsHost(QWidget *parent)
    : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("browserInspector"));
}

BrowserDevToolsHost::~BrowserDevToolsHost()
{
    // Before the engine's view goes: the tools move on to another shown host, if there is one.
    if (m_session) {
        m_session->detachHost(this);
    }
}

void BrowserDevToolsHost::bind(BrowserDevToolsSession *session)
{
    if (m_session == session) {
        return;
    }
    if (m_session) {
        m_session->detachHost(this);
    }
    m_session = session;
    if (session) {
        session->attachHost(this);
    }
}

bool BrowserDevToolsHost::showsTools() const
{
    // Being bound is not enough: the session may be showing its tools in another host.
    return m_session && m_session->shownIn() == this;
}

void BrowserDevToolsHost::showEvent(QShowEvent *event)
{
    QWebEngineView::showEvent(event);
    if (m_session) {
        m_session->attachHost(this);
    }
}

void BrowserDevToolsHost::hideEvent(QHideEvent *event)
{
    QWebEngineView::hideEvent(event);
    if (m_session) {
        m_session->attachHost(this);
    }
}

} // namespace bramblet
