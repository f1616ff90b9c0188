#include "state/SelectionStore.h"

#include "model/GuideTask.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SettingsStore.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"

#include <QSet>

#include <algorithm>

namespace bramblet {

SelectionStore::SelectionStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

SelectionStore::~SelectionStore() = default;

void SelectionStore::setSelectedWorkspaceId(std::optional<QUuid> id)
{
    const auto old = m_selectedWorkspaceId;
    m_selectedWorkspaceId = id;
    if (old != id) {
        Q_EMIT selectedWorkspaceIdChanged();
    }
    m_state.selectedWorkspaceIdDidSet(old);
}

void SelectionStore::setSelectedLayoutId(std::optional<QUuid> id)
{
    const auto old = m_selectedLayoutId;
    m_selectedLayoutId = id;
    if (old != id) {
        Q_EMIT selectedLayoutIdChanged();
    }
    m_state.selectedLayoutIdDidSet(old);
}

void SelectionStore::setSelectedProjectId(std::optional<QUuid> id)
{
    const auto old = m_selectedProjectId;
    m_selectedProjectId = id;
    if (old != id) {
        Q_EMIT selectedProjectIdChanged();
    }
    m_state.selectedProjectIdDidSet(old);
}

void SelectionStore::selectWorkspace(const QUuid &id)
{
    if (m_selectedWorkspaceId == id) {
        return;
    }
    setSelectedWorkspaceId(id);
    m_state.settingsStore().completeGuideTask(GuideTask::switchWorkspace);
}

std::optional<Workspace> SelectionStore::selectedWorkspace() const
{
    if (!m_selectedWorkspaceId) {
        return std::nullopt;
    }
    for (const Workspace &workspace : m_state.workspaceStore().workspaces()) {
        if (workspace.id == *m_selectedWorkspaceId) {
            return workspace;
        }
    }
    return std::nullopt;
}

std::optional<Layout> SelectionStore::selectedLayout() const
{
    if (!m_selectedLayoutId) {
        return std::nullopt;
    }
    return m_state.layoutStore().layoutWithId(*m_selectedLayoutId);
}

QList<Layout> SelectionStore::focusLayouts() const
{
    const LayoutStore &layouts = m_state.layoutStore();
    QList<Layout> result;
    QSet<QUuid> listed;
    for (const QUuid &id : m_state.settingsStore().settings().focusLayoutIds) {
        if (const auto it = layouts.index().constFind(id); it != layouts.index().cend()) {
            result.append(*it);
            listed.insert(id);
        }
    }
    for (const Layout &layout : layouts.layouts()) {
        if (layout.workspaceId == focusWorkspaceId && !listed.contains(layout.id)) {
            result.append(layout);
        }
    }
    return result;
}

namespace {

// Takes the first occurrence of each id out of the list and puts them, in the order given, before
// the first occurrence of the anchor, or at the end without one.
void moveFocusIds(QList<QUuid> &list, const QList<QUuid> &moved, const std::optional<QUuid> &anchor)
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

void SelectionStore::addLayoutToFocus(const QUuid &layoutId)
{
    if (m_state.settingsStore().settings().focusLayoutIds.contains(layoutId)) {
        return;
    }
    const std::optional<Layout> layout = m_state.layoutStore().layoutWithId(layoutId);
    const std::optional<QUuid> workspaceId = layout ? std::optional(layout->workspaceId) : std::nullopt;
    SettingsStore &store = m_state.settingsStore();
    Configuration::Settings settings = store.settings();
    settings.focusLayoutIds.append(layoutId);
    store.setSettings(settings);
    m_state.configManager().modifySettings([layoutId](Configuration::Settings &stored) {
        if (!stored.focusLayoutIds.contains(layoutId)) {
            stored.focusLayoutIds.append(layoutId);
        }
    });
    m_state.settingsStore().completeGuideTask(GuideTask::addToFocus);
    m_state.neighbours().metrics->recordFocusLayoutAdded(layoutId, workspaceId);
    m_state.neighbours().telemetry->track(QStringLiteral("focus_layout_added"));
}

void SelectionStore::removeLayoutFromFocus(const QUuid &layoutId)
{
    if (const std::optional<Layout> layout = m_state.layoutStore().layoutWithId(layoutId);
        layout && layout->workspaceId == focusWorkspaceId) {
        return;
    }
    takeOffFocusList(layoutId);
}

void SelectionStore::takeOffFocusList(const QUuid &layoutId)
{
    // The neighbour is a tab the user sees: taken from the Focus list as shown, so an entry of a
    // deleted view is never selected.
    const QList<Layout> tabsBefore = focusLayouts();
    const auto removedTab =
        std::find_if(tabsBefore.cbegin(), tabsBefore.cend(), [&](const Layout &l) { return l.id == layoutId; });
    SettingsStore &store = m_state.settingsStore();
    Configuration::Settings settings = store.settings();
    settings.focusLayoutIds.removeAll(layoutId);
    store.setSettings(settings);
    m_state.configManager().modifySettings(
        [layoutId](Configuration::Settings &stored) { stored.focusLayoutIds.removeAll(layoutId); });

    // Outside Focus the view is shown by its own workspace and stays selected; a Focus neighbour
    // there would show a view of another workspace.
    if (m_selectedLayoutId == layoutId && isFocusWorkspaceSelected()) {
        // A view of Focus itself that is being deleted still shows until it is gone.
        QList<Layout> tabs = focusLayouts();
        tabs.removeIf([&](const Layout &l) { return l.id == layoutId; });
        std::optional<QUuid> next;
        if (removedTab != tabsBefore.cend() && !tabs.isEmpty()) {
            const qsizetype position = removedTab - tabsBefore.cbegin();
            next = tabs.at(std::min(tabs.size() - 1, std::max<qsizetype>(position - 1, 0))).id;
        }
        setSelectedLayoutId(next);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("focus_layout_removed"));
}

bool SelectionStore::moveFocusLayouts(const QSet<int> &offsets, int target)
{
    const QList<Layout> tabs = focusLayouts();
    if (offsets.isEmpty() || target < 0 || target > tabs.size()) {
        return false;
    }
    // Tab i of the listed part is the i-th entry of the stored list that names a view; the tabs of
    // Focus's own views that are not listed follow and cannot be moved.
    QList<qsizetype> entryOfTab;
    const QList<QUuid> &listed = m_state.settingsStore().settings().focusLayoutIds;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (m_state.layoutStore().index().contains(listed.at(i))) {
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
    SettingsStore &store = m_state.settingsStore();
    Configuration::Settings settings = store.settings();
    settings.focusLayoutIds = reordered;
    store.setSettings(settings);
    m_state.configManager().modifySettings(
        [moved, anchor](Configuration::Settings &stored) { moveFocusIds(stored.focusLayoutIds, moved, anchor); });
    return true;
}

} // namespace bramblet
