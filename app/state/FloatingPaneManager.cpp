/*
 * Keeps the record of which panes float and hands their live terminal or web view over through the
 * neighbour ports. detachPanel parks the view, marks it as floating and records the pane;
 * closeWindow undoes this for reattached and orphaned panes alike. Signals tell the windows what
 * changed, and layoutsDidChange compares the records with the current views to close windows or
 * swap their tab. bind has to run before resizes are reported, because it supplies the timer
 * source.
 */
#include "state/FloatingPaneManager.h"

#include <QPointer>

namespace bramblet {

FloatingPaneManager::FloatingPaneManager(QObject *parent)
    : QObject(parent)
{}

void FloatingPaneManager::bind(Neighbours neighbours)
{
    m_neighbours = std::move(neighbours);
    // panelDidEndResize counts on a timer source being there, so a missing one is replaced by the
    // system's.
    if (!m_neighbours.timers) {
        m_neighbours.timers = TimerSource::system();
    }
}

std::optional<QUuid> FloatingPaneManager::floatingBrowserTab(const QUuid &panelId) const
{
    const auto it = m_floatingBrowserTabs.constFind(panelId);
    if (it == m_floatingBrowserTabs.cend()) {
        return std::nullopt;
    }
    return *it;
}

bool FloatingPaneManager::detachPanel(const QUuid &panelId, const QUuid &layoutId, const PanelContent &content,
                                      const QString &title, double width, double height)
{
    if (m_detachedPanels.contains(panelId)) {
        return false; // a pane floats at most once
    }
    double contentHeight = height;
    std::optional<QUuid> browserSession;
    if (const auto *agent = content.asAgent()) {
        AgentTerminalPort *terminals = m_neighbours.terminals.get();
        if (terminals == nullptr) {
            return false;
        }
        // Parked first, then checked: without a live view the call ends before anything is marked
        // as floating or recorded.
        terminals->parkTerminal(agent->id);
        if (!terminals->hasTerminalView(agent->id)) {
            return false;
        }
        terminals->setFloating(agent->id, true);
    } else if (const auto *tabs = content.asBrowser()) {
        BrowserPort *browsers = m_neighbours.browsers.get();
        if (browsers == nullptr) {
            return false;
        }
        browsers->parkWebView(tabs->activeTabId);
        if (!browsers->hasWebView(tabs->activeTabId)) {
            return false;
        }
        browsers->setFloating(tabs->activeTabId, true);
        browserSession = tabs->activeTabId;
        if (tabs->tabs.size() >= 2) {
            // A pane 500 high with two tabs gets a content height of 533, and windowHeight then
            // gives 570 with the header.
            contentHeight += kTabStripHeight;
        }
    } else {
        return false; // service and device panes stay in the window
    }
    if (m_neighbours.telemetry) {
        m_neighbours.telemetry->trackFeatureUse(QStringLiteral("floatingWindow"), QStringLiteral("ui"));
    }
    // Recorded before the signals go out, so a slot that asks isPanelDetached gets true.
    // webViewShown follows panelDetached, so a window opened on the first can take the web view on
    // the second.
    m_detachedPanels.insert(panelId, FloatingPanelInfo{panelId, layoutId, content, title, width, contentHeight});
    m_resizeLabels.insert(panelId, ResizeLabel{});
    Q_EMIT panelDetached(panelId);
    if (browserSession) {
        showWebView(panelId, *browserSession);
    }
    Q_EMIT detachedPanelsChanged();
    return true;
}

void FloatingPaneManager::showWebView(const QUuid &panelId, const QUuid &sessionId)
{
    // Noted even when there is no web view yet, so rehostWebView can find this window once the
    // browser has rebuilt it.
    m_floatingBrowserTabs.insert(panelId, sessionId);
    if (m_neighbours.browsers && m_neighbours.browsers->hasWebView(sessionId)) {
        m_neighbours.browsers->markAttached(sessionId);
        Q_EMIT webViewShown(panelId, sessionId);
    }
}

void FloatingPaneManager::reattachPanel(const QUuid &panelId)
{
    const auto it = m_detachedPanels.constFind(panelId);
    if (it == m_detachedPanels.cend()) {
        return;
    }
    // The window may have changed tabs since it opened, so its current tab is the one to park; the
    // content stored at detaching is only the fallback.
    std::optional<QUuid> session = floatingBrowserTab(panelId);
    if (!session) {
        if (const auto *tabs = it->content.asBrowser()) {
            session = tabs->activeTabId;
        }
    }
    closeWindow(panelId, session, true);
}

void FloatingPaneManager::closeOrphanedPanel(const QUuid &panelId)
{
    if (m_detachedPanels.contains(panelId)) {
        closeWindow(panelId, floatingBrowserTab(panelId), false);
    }
}

void FloatingPaneManager::closeWindow(const QUuid &panelId, const std::optional<QUuid> &browserSessionToPark,
                                      bool refreshHosts)
{
    const FloatingPanelInfo info = m_detachedPanels.value(panelId);
    if (const auto *agent = info.content.asAgent()) {
        if (m_neighbours.terminals) {
            m_neighbours.terminals->setFloating(agent->id, false);
            m_neighbours.terminals->parkTerminal(agent->id);
        }
    } else if (info.content.asBrowser() != nullptr && browserSessionToPark && m_neighbours.browsers) {
        m_neighbours.browsers->setFloating(*browserSessionToPark, false);
        m_neighbours.browsers->parkWebView(*browserSessionToPark);
    }
    // The records are cleared before the signals, so a slot already sees the pane as no longer
    // floating.
    m_floatingBrowserTabs.remove(panelId);
    m_resizeHideWork.erase(panelId);
    m_resizeLabels.remove(panelId);
    m_detachedPanels.remove(panelId);
    Q_EMIT panelClosed(panelId);
    Q_EMIT detachedPanelsChanged();
    // The pane hosts rebuild and take the parked view back; a pane that is gone has no host.
    if (refreshHosts && m_neighbours.panels) {
        m_neighbours.panels->bumpRefreshEpoch();
    }
}

void FloatingPaneManager::closeAllPanels()
{
    // The ids are copied because each reattach removes an entry from the map.
    const QList<QUuid> ids = m_detachedPanels.keys();
    for (const QUuid &id : ids) {
        reattachPanel(id);
    }
}

void FloatingPaneManager::layoutsDidChange(const QList<Layout> &layouts)
{
    // A copy, since closing an orphaned window removes its entry while the loop still uses the
    // info and its id.
    const QMap<QUuid, FloatingPanelInfo> snapshot = m_detachedPanels;
    for (const FloatingPanelInfo &info : snapshot) {
        const Layout *layout = nullptr;
        for (const Layout &l : layouts) {
            if (l.id == info.layoutId) {
                layout = &l;
                break;
            }
        }
        // A missing view and a missing pane both end up as no pane, and the window closes without
        // a refresh of the hosts.
        const auto pane = layout != nullptr ? layout->root.findPanel(info.panelId) : std::nullopt;
        if (!pane) {
            closeOrphanedPanel(info.panelId);
            continue;
        }
        const auto *tabs = pane->content.asBrowser();
        const auto shown = floatingBrowserTab(info.panelId);
        // Agent panes stop here as they have no tabs, and so does a browser window that already
        // shows the active tab.
        if (tabs == nullptr || !shown || *shown == tabs->activeTabId) {
            continue;
        }
        // Another tab was chosen in the window's tab strip: swap the web view it shows.
        if (m_neighbours.browsers) {
            m_neighbours.browsers->setFloating(*shown, false);
            m_neighbours.browsers->parkWebView(*shown);
            m_neighbours.browsers->setFloating(tabs->activeTabId, true);
        }
        showWebView(info.panelId, tabs->activeTabId);
    }
}

void FloatingPaneManager::applyTheme(const ThemeColors &theme)
{
    m_theme = theme;
    Q_EMIT themeApplied();
}

bool FloatingPaneManager::rehostWebView(const QUuid &sessionId)
{
    for (auto it = m_floatingBrowserTabs.cbegin(); it != m_floatingBrowserTabs.cend(); ++it) {
        if (*it == sessionId && m_detachedPanels.contains(it.key())) {
            showWebView(it.key(), sessionId);
            return true;
        }
    }
    return false;
}

void FloatingPaneManager::panelDidResize(const QUuid &panelId, double containerWidth, double containerHeight)
{
    if (!m_detachedPanels.contains(panelId)) {
        return;
    }
    // Fractions are cut off, so widths of 640.2 and 640.9 give the same text and the comparison
    // below sends no second signal.
    const QString text =
        QString::number(qint64(containerWidth)) + QStringLiteral(" \u00D7 ") + QString::number(qint64(containerHeight));
    // Drops a hide still pending from an earlier resize, which would otherwise take the label away
    // in the middle of this one.
    m_resizeHideWork.erase(panelId);
    const ResizeLabel label{text, true};
    if (m_resizeLabels.value(panelId) != label) {
        m_resizeLabels.insert(panelId, label);
        Q_EMIT resizeLabelChanged(panelId);
    }
}

void FloatingPaneManager::panelDidEndResize(const QUuid &panelId)
{
    // Turns null when the manager is destroyed, so a late timer call does nothing.
    QPointer<FloatingPaneManager> self(this);
    // A new resize step or end within the linger period keeps the label up.
    m_resizeHideWork[panelId] = m_neighbours.timers->start(kResizeLabelLinger, Qt::CoarseTimer, [self, panelId] {
        if (self) {
            self->hideResizeLabel(panelId);
        }
    });
}

void FloatingPaneManager::hideResizeLabel(const QUuid &panelId)
{
    const auto it = m_resizeLabels.find(panelId);
    if (it != m_resizeLabels.end() && it->isShown) {
        // The text stays and only the flag goes off. The next resize step then differs from the
        // stored label even at the same size, so the label comes back.
        it->isShown = false;
        Q_EMIT resizeLabelChanged(panelId);
    }
    // Removed last: the timer being erased here is the one running this call.
    m_resizeHideWork.erase(panelId);
}

bool FloatingPaneManager::pasteDroppedText(const QUuid &sessionId, const QString &text)
{
    if (text.isEmpty() || !m_neighbours.terminals) {
        return false;
    }
    // The focus is asked for only when the terminal took the text.
    if (!m_neighbours.terminals->sendText(sessionId, text)) {
        return false;
    }
    Q_EMIT terminalFocusRequested(sessionId);
    return true;
}

} // namespace bramblet
