// The Focus list (views gathered from every workspace on one tab bar) and detaching agent and
// browser panes into floating windows.

#include "agents/HarnessRegistry.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include <algorithm>

namespace bramblet {

namespace {

// Takes the first occurrence of each id out of the list and puts them, in the order given, before
// the first occurrence of the anchor, or at the end without one.
void moveIds(QList<QUuid> &list, const QList<QUuid> &moved, const std::optional<QUuid> &anchor)
{
    for (const QUuid &id : moved) {
        list.removeOne(id);
    }
    qsizetype at = anchor ? list.indexOf(*anchor) : -1;
    if (at < 0) {
        at = list.size();
    }
    for (const QUuid &id : moved) {
        list.insert(at++, id);
    }
}

} // namespace

void AppState::addLayoutToFocus(const QUuid &layoutId)
{
    if (settings().focusLayoutIds.contains(layoutId)) {
        return;
    }
    const std::optional<Layout> layout = layoutWithId(layoutId);
    const std::optional<QUuid> workspaceId = layout ? std::optional(layout->workspaceId) : std::nullopt;
    Configuration::Settings settings = this->settings();
    settings.focusLayoutIds.append(layoutId);
    setSettings(settings);
    m_configManager->modifySettings([layoutId](Configuration::Settings &stored) {
        if (!stored.focusLayoutIds.contains(layoutId)) {
            stored.focusLayoutIds.append(layoutId);
        }
    });
    completeGuideTask(GuideTask::addToFocus);
    m_neighbours.metrics->recordFocusLayoutAdded(layoutId, workspaceId);
    m_neighbours.telemetry->track(QStringLiteral("focus_layout_added"));
}

void AppState::removeLayoutFromFocus(const QUuid &layoutId)
{
    if (const std::optional<Layout> layout = layoutWithId(layoutId);
        layout && layout->workspaceId == focusWorkspaceId) {
        return;
    }
    takeOffFocusList(layoutId);
}

void AppState::takeOffFocusList(const QUuid &layoutId)
{
    // The neighbour is a tab the user sees: taken from the Focus list as shown, so an entry of a
    // deleted view is never selected.
    const QList<Layout> tabsBefore = focusLayouts();
    const auto removedTab =
        std::find_if(tabsBefore.cbegin(), tabsBefore.cend(), [&](const Layout &l) { return l.id == layoutId; });
    Configuration::Settings settings = this->settings();
    settings.focusLayoutIds.removeAll(layoutId);
    setSettings(settings);
    m_configManager->modifySettings(
        [layoutId](Configuration::Settings &stored) { stored.focusLayoutIds.removeAll(layoutId); });

    // Outside Focus the view is shown by its own workspace and stays selected; a Focus neighbour
    // there would show a view of another workspace.
    if (m_selectionStore->selectedLayoutId() == layoutId && isFocusWorkspaceSelected()) {
        // A view of Focus itself that is being deleted still shows until it is gone.
        QList<Layout> tabs = focusLayouts();
        tabs.removeIf([&](const Layout &l) { return l.id == layoutId; });
        std::optional<QUuid> next;
        if (removedTab != tabsBefore.cend() && !tabs.isEmpty()) {
            const qsizetype position = removedTab - tabsBefore.cbegin();
            next = tabs.at(std::min(tabs.size() - 1, std::max<qsizetype>(position - 1, 0))).id;
        }
        m_selectionStore->setSelectedLayoutId(next);
    }
    m_neighbours.telemetry->track(QStringLiteral("focus_layout_removed"));
}

bool AppState::moveFocusLayouts(const QSet<int> &offsets, int target)
{
    const QList<Layout> tabs = focusLayouts();
    if (offsets.isEmpty() || target < 0 || target > tabs.size()) {
        return false;
    }
    // Tab i of the listed part is the i-th entry of the stored list that names a view; the tabs of
    // Focus's own views that are not listed follow and cannot be moved.
    QList<qsizetype> entryOfTab;
    const QList<QUuid> &listed = settings().focusLayoutIds;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (m_layoutStore->index().contains(listed.at(i))) {
            entryOfTab.append(i);
        }
    }
    QList<int> sorted = offsets.values();
    std::sort(sorted.begin(), sorted.end());
    QList<qsizetype> movedEntries;
    for (int offset : sorted) {
        if (offset < 0 || offset >= entryOfTab.size()) {
            return false;
        }
        movedEntries.append(entryOfTab.at(offset));
    }
    // The anchor: the first entry at or after the target tab that does not move; none means the end.
    std::optional<qsizetype> anchorEntry;
    for (qsizetype tab = target; tab < entryOfTab.size(); ++tab) {
        if (!offsets.contains(int(tab))) {
            anchorEntry = entryOfTab.at(tab);
            break;
        }
    }
    QList<QUuid> list = listed;
    QList<QUuid> moved;
    for (qsizetype entry : movedEntries) {
        moved.append(list.at(entry));
    }
    QList<QUuid> reordered;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (anchorEntry ? i == *anchorEntry : i == list.size()) {
            reordered.append(moved);
        }
        if (i < list.size() && !movedEntries.contains(i)) {
            reordered.append(list.at(i));
        }
    }
    const std::optional<QUuid> anchor = anchorEntry ? std::optional(list.at(*anchorEntry)) : std::nullopt;
    Configuration::Settings settings = this->settings();
    settings.focusLayoutIds = reordered;
    setSettings(settings);
    m_configManager->modifySettings(
        [moved, anchor](Configuration::Settings &stored) { moveIds(stored.focusLayoutIds, moved, anchor); });
    return true;
}

// ---- Floating windows ---------------------------------------------------------------------------

void AppState::detachPanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(panelId);
    if (!panel) {
        return;
    }
    if (fullscreenPanelId() == panelId) {
        setFullscreenPanelId(std::nullopt);
    }
    if (panel->isMinimized) {
        // Shown in its view again first, so it is not hidden there when the window gives it back.
        togglePanelMinimized(layoutId, panelId);
    }
    const SessionStorePort &sessions = *m_neighbours.sessions;
    QString title;
    QSizeF size;
    if (const PanelContent::Agent *agent = panel->content.asAgent()) {
        QString name = QStringLiteral("Agent");
        if (const auto it = sessions.agentSessions.constFind(agent->id); it != sessions.agentSessions.cend()) {
            if (it->name) {
                name = *it->name;
            } else if (const auto definition = HarnessRegistry::shared().definition(it->agentType.id())) {
                name = definition->name;
            } else {
                name = it->agentType.id();
            }
        }
        title = QStringLiteral("Agent — ") + name;
        size = m_neighbours.terminals->terminalHostSize(agent->id).value_or(QSizeF(700, 500));
    } else if (const BrowserTabsState *tabs = panel->content.asBrowser()) {
        QString name = QStringLiteral("Browser");
        if (const auto it = sessions.browserSessions.constFind(tabs->activeTabId);
            it != sessions.browserSessions.cend()) {
            name = it->title.isEmpty() ? it->url : it->title;
        }
        title = QStringLiteral("Browser — ") + name;
        size = m_neighbours.browsers->webViewHostSize(tabs->activeTabId).value_or(QSizeF(900, 600));
    } else {
        return;
    }
    m_neighbours.panels->detachPanel(panelId, layoutId, panel->content, title, size.width(), size.height());
}

} // namespace bramblet
