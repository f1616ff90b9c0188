#include "browser/BrowserDevToolsSession.h"

#include "browser/BrowserManager.h"
#include "browser/PasteText.h"
#include "model/EnumText.h"

#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace bramblet {

namespace {

// The front end's page: every navigation it starts is vetted by its session.
class FrontEndPage : public QWebEnginePage {
public:
    FrontEndPage(QWebEngineProfile *profile, BrowserDevToolsSession *session)
        : QWebEnginePage(profile, session)
        , m_session(session)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return m_session && m_session->allowsFrontEndNavigation(url);
    }

private:
    QPointer<BrowserDevToolsSession> m_session;
};

} // namespace

std::optional<QString> browserInspectorContext(const BrowserManager &manager, const QUuid &sessionId,
                                               const QString &address, const QString &kind)
{
    QStringList lines;
    if (kind == u"errors" || kind == u"console") {
        const QList<ConsoleLogEntry> entries = manager.consoleLogs(sessionId);
        QList<ConsoleLogEntry> chosen;
        for (const ConsoleLogEntry &entry : entries) {
            if (kind == u"console" || entry.level == ConsoleLogEntry::Level::error ||
                entry.level == ConsoleLogEntry::Level::warn) {
                chosen.append(entry);
            }
        }
        // The newest 50, oldest first.
        chosen = chosen.mid(std::max<qsizetype>(0, chosen.size() - 50));
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        lines.append((kind == u"errors" ? QStringLiteral("Console errors and warnings of ")
                                        : QStringLiteral("Recent console output of ")) +
                     address + QLatin1Char(':'));
        for (const ConsoleLogEntry &entry : std::as_const(chosen)) {
            lines.append(QLatin1Char('[') + enumText(entry.level) + QStringLiteral("] ") + entry.message +
                         (entry.source ? QStringLiteral(" (") + *entry.source + QLatin1Char(')') : QString()));
        }
    } else if (kind == u"network") {
        const QList<QJsonObject> failed = manager.failedRequests(sessionId);
        if (failed.isEmpty()) {
            return std::nullopt;
        }
        lines.append(QStringLiteral("Failed network requests of ") + address + QLatin1Char(':'));
        for (const QJsonObject &request : failed) {
            const QJsonValue status = request.value(QStringLiteral("status"));
            QString line = request.value(QStringLiteral("method")).toString(QStringLiteral("GET")).toUpper() +
                QLatin1Char(' ') + request.value(QStringLiteral("url")).toString();
            if (status.isDouble() && status.toInt() > 0) {
                line += QStringLiteral(" → ") + QString::number(status.toInt());
            }
            if (request.value(QStringLiteral("error")).isString()) {
                line += QStringLiteral(" — ") + request.value(QStringLiteral("error")).toString();
            }
            lines.append(line);
        }
    } else if (kind == u"element") {
        const std::optional<QString> element = manager.selectedElement(sessionId);
        if (!element) {
            return std::nullopt;
        }
        lines.append(*element);
    } else {
        return std::nullopt;
    }
    // Page text: nothing a terminal acts on reaches the prompt.
    return cleanPageTextForTerminal(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QList<BrowserDevToolsSession::AgentContextKind> BrowserDevToolsSession::agentContextKinds()
{
    return {AgentContextKind::errors, AgentContextKind::console, AgentContextKind::network, AgentContextKind::element};
}

QString BrowserDevToolsSession::agentContextKindText(AgentContextKind kind)
{
    switch (kind) {
    case AgentContextKind::errors:
        return QStringLiteral("errors");
    case AgentContextKind::console:
        return QStringLiteral("console");
    case AgentContextKind::network:
        return QStringLiteral("network");
    case AgentContextKind::element:
        return QStringLiteral("element");
    }
    return {};
}

std::optional<BrowserDevToolsSession::AgentContextKind> BrowserDevToolsSession::agentContextKindFromText(
    const QString &text)
{
    for (const AgentContextKind kind : agentContextKinds()) {
        if (agentContextKindText(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

QList<BrowserDevToolsSession::AgentContextKind> BrowserDevToolsSession::availableContext() const
{
    QList<AgentContextKind> kinds;
    for (const AgentContextKind kind : agentContextKinds()) {
        if (agentContext(kind)) {
            kinds.append(kind);
        }
    }
    return kinds;
}

std::optional<QString> BrowserDevToolsSession::agentContext(AgentContextKind kind) const
{
    return contextSource ? contextSource(kind) : std::nullopt;
}

bool BrowserDevToolsSession::allowsFrontEndNavigation(const QUrl &url)
{
    if (url.isEmpty()) {
        return false;
    }
    // The engine's front end lives under its own scheme, as ours would.
    const QString scheme = url.scheme();
    if (scheme == u"devtools" || scheme == u"about") {
        return true;
    }
    if (!scheme.isEmpty()) {
        openOutside(url);
    }
    return false;
}

void BrowserDevToolsSession::openOutside(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && openExternally) {
        openExternally(url);
    }
}

void BrowserDevToolsSession::frontEndEnded()
{
    if (m_closed) {
        return;
    }
    // The tools start afresh: ready again once loaded and styled, connected to the page as before.
    m_loaded = false;
    m_shownDark.reset();
    setReady(false);
    QPointer<QWebEnginePage> page(m_inspected);
    QTimer::singleShot(0, this, [this, page] {
        if (m_closed || !m_frontEnd) {
            return;
        }
        if (page && page == m_inspected) {
            page->setDevToolsPage(nullptr);
            page->setDevToolsPage(m_frontEnd);
        } else {
            m_frontEnd->triggerAction(QWebEnginePage::Reload);
        }
    });
}

BrowserDevToolsSession::BrowserDevToolsSession(const QUuid &sessionId, QWebEngineProfile *profile,
                                               QWebEnginePage *inspected, std::optional<Look> look, QObject *parent)
    : QObject(parent)
    , m_sessionId(sessionId)
    , m_frontEnd(new FrontEndPage(profile, this))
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
    // The tools open no windows: a web address they wanted goes to the desktop's browser.
    connect(m_frontEnd, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { openOutside(request.requestedUrl()); });
    connect(m_frontEnd, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus) {
                    frontEndEnded();
                }
            });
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
