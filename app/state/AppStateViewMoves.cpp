// The order of a workspace's view tabs, and moving a view to another workspace together with the
// services it shows that the target does not have.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include <algorithm>

namespace bramblet {

// Rearranges views inside a workspace or hands one over to another workspace. Both paths work on
// copies, write them back into the store's editable list, rebuild the index, announce the change
// and then pass it to the configuration. A move between workspaces first brings along the services
// the view needs, and ends by selecting the view in its new place.
void AppState::reorderLayouts(const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId)
{
    const QList<Layout> list = layoutsInWorkspace(workspaceId);
    QList<int> sources;
    // Offsets outside the list and repeated ones are dropped, so a view cannot be moved twice.
    for (int offset : sourceOffsets) {
        if (offset >= 0 && offset < list.size() && !sources.contains(offset)) {
            sources.append(offset);
        }
    }
    std::sort(sources.begin(), sources.end());
    // A list move: the destination counts positions before the move; the length means the end.
    destination = std::clamp<int>(destination, 0, int(list.size()));
    QList<Layout> moved;
    QList<Layout> rest;
    // Counts the staying views in front of the destination, which is the insert position once the
    // moved ones are taken out. With A B C D, source 0 and destination 3, B and C are counted,
    // insertAt is 2 and the result is B C A D.
    int insertAt = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (sources.contains(i)) {
            moved.append(list[i]);
        } else {
            if (i < destination) {
                ++insertAt;
            }
            rest.append(list[i]);
        }
    }
    for (int i = 0; i < moved.size(); ++i) {
        rest.insert(insertAt + i, moved[i]);
    }
    // One time for the whole list, and orders numbered from 0 without gaps.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < rest.size(); ++i) {
        rest[i].order = i;
        rest[i].updatedAt = now;
    }
    // Other workspaces' views keep their places; this workspace's places take the new order.
    qsizetype next = 0;
    // With a stored list of A1 B1 A2, where B1 belongs elsewhere, and the new order A2 A1, the
    // list becomes A2 B1 A1.
    for (Layout &layout : m_layoutStore->editableLayouts()) {
        if (layout.workspaceId == workspaceId && next < rest.size()) {
            layout = rest[next++];
        }
    }
    // Rebuilt before the signal, so handlers do not meet an index of the old arrangement.
    rebuildLayoutIndex();
    Q_EMIT m_layoutStore->layoutsChanged();
    m_configManager->reorderLayouts(rest);
}

void AppState::moveLayoutToWorkspace(const QUuid &layoutId, const QUuid &targetWorkspaceId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout || layout->workspaceId == targetWorkspaceId) {
        return;
    }
    // Kept because the copy is about to get the new workspace id, while the configuration is told
    // both ends of the move.
    const QUuid oldWorkspaceId = layout->workspaceId;
    QSet<QUuid> targetServices;
    for (const Workspace &workspace : storedWorkspaces()) {
        if (workspace.id == targetWorkspaceId) {
            for (const Service &service : workspace.projects) {
                targetServices.insert(service.id);
            }
        }
    }
    // Services the target already has are left alone; the others move before the view does, so the
    // view does not arrive ahead of what it shows.
    for (const QUuid &serviceId : layout->root.projectIds()) {
        if (!targetServices.contains(serviceId)) {
            moveServiceToWorkspace(serviceId, targetWorkspaceId);
        }
    }
    std::optional<qint64> highest;
    for (const Layout &other : m_layoutStore->layouts()) {
        if (other.workspaceId == targetWorkspaceId) {
            // Starts from the first order found and not from 0, so negative orders work too.
            // Orders 0, 1 and 4 give the moved view 5, and a target without views gives it 0.
            highest = std::max(highest.value_or(other.order), other.order);
        }
    }
    layout->workspaceId = targetWorkspaceId;
    layout->order = highest ? *highest + 1 : 0;
    layout->updatedAt = QDateTime::currentDateTimeUtc();
    for (Layout &stored : m_layoutStore->editableLayouts()) {
        if (stored.id == layoutId) {
            stored = *layout;
        }
    }
    rebuildLayoutIndex();
    Q_EMIT m_layoutStore->layoutsChanged();
    m_configManager->moveLayout(*layout, oldWorkspaceId);
    m_configManager->saveLastSelection(targetWorkspaceId, layoutId, std::nullopt);
    // The workspace is selected before the view, so that the view is chosen within the workspace
    // it now belongs to.
    m_selectionStore->setSelectedWorkspaceId(targetWorkspaceId);
    m_selectionStore->setSelectedLayoutId(layoutId);
    m_neighbours.telemetry->track(QStringLiteral("layout_moved"));
}

} // namespace bramblet
