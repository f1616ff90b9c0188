#include "browser/BrowserDevToolsSession.h"

#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace bramblet {

BrowserDevToolsSession::BrowserDevToolsSession(const QUuid &sessionId, QWebEngineProfile *profile,
                                               QWebEnginePage *inspected, std::optional<Look> look, QObject *parent)
    : QObject(parent)
    , m_sessionId(sessionId)
    , m_frontEnd(new QWebEnginePage(profile, this))
    , m_look(std::move(look))
{
    if (m_look) {
        m_frontEnd->setBackgroundColor(m_look->background);
    }
    // Every load (the first, one for another appearance, one for a new inspected page) starts
    // the tools afresh: they are ready again once styled.
    connect(m_frontEnd, &QWebEnginePage::loadStarted, this, [this] {
        m_loaded = false;
        m_shownDark.reset();
        setReady(false);
    });
    connect(m_frontEnd, &QWebEnginePage::loadFinished, this, &BrowserDevToolsSession::frontEndLoaded);
    connect(m_frontEnd, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (!m_closed) {
            emit closeRequested();
        }
    });
    setInspectedPage(inspected);
}

BrowserDevToolsSession::~BrowserDevToolsSession()
{
    close();
}

QWebEnginePage *BrowserDevToolsSession::inspectedPage() const
{
    return m_inspected;
}

void BrowserDevToolsSession::setInspectedPage(QWebEnginePage *page)
{
    if (m_closed || m_inspected == page) {
        return;
    }
    if (m_inspected && m_inspected->devToolsPage() == m_frontEnd) {
        m_inspected->setDevToolsPage(nullptr);
    }
    m_inspected = page;
    if (page != nullptr) {
        page->setDevToolsPage(m_frontEnd);
    }
}

void BrowserDevToolsSession::inspectContextTarget()
{
    if (!m_closed && m_inspected) {
        m_inspected->triggerAction(QWebEnginePage::InspectElement);
    }
}

void BrowserDevToolsSession::applyLook(const Look &look)
{
    if (m_closed || (m_look == look && m_ready)) {
        return;
    }
    m_look = look;
    m_frontEnd->setBackgroundColor(look.background);
    style();
}

void BrowserDevToolsSession::close()
{
    if (m_closed) {
        return;
    }
    setInspectedPage(nullptr);
    m_closed = true;
    m_ready = false;
    m_inspectWhenReady = false;
    m_hosts.clear();
    // A view that shows the tools lets go of them as they go.
    delete std::exchange(m_frontEnd, nullptr);
}

void BrowserDevToolsSession::attachHost(QWebEngineView *host)
{
    if (m_closed || host == nullptr) {
        return;
    }
    if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) {
        m_hosts.emplace_back(host);
    }
    if (host->isVisible()) {
        moveInto(host);
    } else if (shownIn() == host) {
        rehomeView(host);
    }
}

void BrowserDevToolsSession::detachHost(QWebEngineView *host)
{
    // Hosts that went without saying so are dropped too.
    std::erase_if(m_hosts, [host](const QPointer<QWebEngineView> &each) { return each == host || each.isNull(); });
    if (!m_closed && host != nullptr && shownIn() == host) {
        rehomeView(host);
    }
}

void BrowserDevToolsSession::rehomeView(QWebEngineView *skip)
{
    if (m_closed) {
        return;
    }
    for (const QPointer<QWebEngineView> &host : std::as_const(m_hosts)) {
        if (host && host != skip && host->isVisible()) {
            moveInto(host);
            return;
        }
    }
}

QList<QWebEngineView *> BrowserDevToolsSession::hosts() const
{
    QList<QWebEngineView *> list;
    for (const QPointer<QWebEngineView> &host : m_hosts) {
        if (host) {
            list.append(host);
        }
    }
    return list;
}

QWebEngineView *BrowserDevToolsSession::shownIn() const
{
    return m_frontEnd ? QWebEngineView::forPage(m_frontEnd) : nullptr;
}

void BrowserDevToolsSession::moveInto(QWebEngineView *host)
{
    // The view that had the tools is left without a page; it is never asked for one (asking would
    // make it a spare page of its own).
    if (shownIn() != host) {
        host->setPage(m_frontEnd);
    }
}

void BrowserDevToolsSession::frontEndLoaded(bool ok)
{
    if (!ok || m_closed) {
        return;
    }
    m_loaded = true;
    m_frontEnd->runJavaScript(selectionScript());
    if (!m_look) {
        setReady(true); // nothing to match: the tools keep their own look
        return;
    }
    readAppearance(appearanceTries);
}

void BrowserDevToolsSession::readAppearance(int triesLeft)
{
    if (m_closed || !m_loaded) {
        return;
    }
    // The tools' setting comes back through their host in a callback of its own; it is asked for
    // once and then read until it has arrived. Tools without that host keep their own set.
    const QString script = triesLeft == appearanceTries
        ? QStringLiteral("(function () { window.__brambletUiTheme = undefined; "
                         "if (typeof InspectorFrontendHost !== 'object' || "
                         "typeof InspectorFrontendHost.getPreferences !== 'function') { return 'none'; } "
                         "InspectorFrontendHost.getPreferences(function (p) { "
                         "window.__brambletUiTheme = String(p.uiTheme || ''); }); return null; })()")
        : QStringLiteral("window.__brambletUiTheme === undefined ? null : window.__brambletUiTheme");
    QPointer<BrowserDevToolsSession> self(this);
    QPointer<QWebEnginePage> asked(m_frontEnd);
    m_frontEnd->runJavaScript(script, [self, asked, triesLeft](const QVariant &value) {
        if (!self || !asked || self->m_frontEnd != asked || !self->m_loaded || self->m_shownDark) {
            return;
        }
        if (value.typeId() == QMetaType::QString || triesLeft <= 1) {
            const QString setting = value.toString();
            const bool wanted = !self->m_look || self->m_look->dark;
            self->m_shownDark = setting == u"none" || triesLeft <= 1 ? wanted : setting == u"\"dark\"";
            self->style();
            return;
        }
        QTimer::singleShot(50, self, [self, triesLeft] {
            if (self) {
                self->readAppearance(triesLeft - 1);
            }
        });
    });
}

void BrowserDevToolsSession::style()
{
    if (m_closed || !m_look || !m_loaded || !m_shownDark) {
        return; // the appearance is read once the tools have loaded
    }
    // The other set is shown: the setting is stored and the tools load again, once for each
    // change of appearance (the profile keeps the setting for the next tools).
    const bool dark = m_look->dark;
    if (*m_shownDark != dark && m_reloadedForDark != dark) {
        m_reloadedForDark = dark;
        m_loaded = false;
        m_shownDark.reset();
        setReady(false);
        m_frontEnd->runJavaScript(
            QStringLiteral("InspectorFrontendHost.setPreference('uiTheme', '%1'); location.reload();")
                .arg(dark ? QStringLiteral("\"dark\"") : QStringLiteral("\"default\"")));
        return;
    }
    m_frontEnd->runJavaScript(m_look->themeScript);
    setReady(true);
}

void BrowserDevToolsSession::setReady(bool ready)
{
    if (m_ready == ready) {
        return;
    }
    m_ready = ready;
    if (ready && std::exchange(m_inspectWhenReady, false)) {
        inspectContextTarget();
    }
    emit readyChanged(ready);
}

QString BrowserDevToolsSession::selectionScript()
{
    // The tools tell the page which element their Elements panel selected (`DOM.setInspectedNode`,
    // for a pick on the page and a click in the tree alike). Right after that message the tools
    // ask the page, through the same connection, to mark that element (`$0`) with an event our
    // page script hears; the answers to these requests carry ids of our own and are dropped
    // before the tools see them.
    return QStringLiteral(R"JS((function () {
    if (window.__brambletSelection || typeof InspectorFrontendHost === 'undefined' ||
        typeof DevToolsAPI === 'undefined') {
        return;
    }
    window.__brambletSelection = true;
    var host = InspectorFrontendHost;
    var send = host.sendMessageToBackend;
    var ours = new Set();
    var nextId = 1500000000;
    var mark = "(function (node) { if (node && node.nodeType === 1) { node.dispatchEvent(" +
        "new CustomEvent('__brambletInspected', {composed: true})); } })($0)";
    host.sendMessageToBackend = function (message) {
        var result = send.apply(host, arguments);
        try {
            var parsed = JSON.parse(message);
            if (parsed && parsed.method === 'DOM.setInspectedNode') {
                var request = {id: nextId++, method: 'Runtime.evaluate',
                               params: {expression: mark, includeCommandLineAPI: true, silent: true}};
                if (parsed.sessionId) {
                    request.sessionId = parsed.sessionId;
                }
                ours.add(request.id);
                send.call(host, JSON.stringify(request));
            }
        } catch (e) {
        }
        return result;
    };
    var dispatch = DevToolsAPI.dispatchMessage;
    DevToolsAPI.dispatchMessage = function (message) {
        try {
            var parsed = typeof message === 'string' ? JSON.parse(message) : message;
            if (parsed && ours.delete(parsed.id)) {
                return;
            }
        } catch (e) {
        }
        return dispatch.apply(this, arguments);
    };
})();)JS");
}

} // namespace bramblet
