// The order of view tabs: which views have something running and when they became active, the
// tab order with active views first, the colour a view is drawn with, the one-time clean-up of
// colours once filled in automatically, and the sort of views by their order.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/ResumeStore.h"

#include <QPointer>

#include <algorithm>

namespace bramblet {

namespace {

const QString kFocusViewColor = QStringLiteral("7C93FF");
const QString kFallbackViewColor = QStringLiteral("667eea");
const QString kClearedColorsKey = QStringLiteral("didClearAutoPickedViewColors");

} // namespace

void sortLayouts(QList<Layout> &layouts)
{
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const Layout &a, const Layout &b) { return a.order < b.order; });
}

bool AppState::isLayoutActive(const Layout &layout) const
{
    const SessionStorePort &sessions = *m_neighbours.sessions;
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (!sessions.exitedAgentSessions.contains(id)) {
            return true;
        }
    }
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (!sessions.stoppedBrowserSessions.contains(id)) {
            return true;
        }
    }
    // Services count only when every one with a command is up, failing, restarting or waiting to
    // be resumed; one plainly stopped service makes the view inactive.
    bool anyService = false;
    for (const QUuid &id : layout.root.projectIds()) {
        const std::optional<Service> service = serviceWithId(id);
        if (!service || service->command.isEmpty()) {
            continue;
        }
        anyService = true;
        const bool up = service->state.isRunningOrStarting() || service->state.isFailedOrCrashed() ||
            m_serviceRunStore->restartingServiceIds().contains(id) || m_resumeStore->isPendingResume(id);
        if (!up) {
            return false;
        }
    }
    return anyService;
}

void AppState::updateLayoutActivationOrder()
{
    QList<QUuid> active;
    QSet<QUuid> activeSet;
    for (const Layout &layout : m_layoutStore->layouts()) {
        if (!activeSet.contains(layout.id) && isLayoutActive(layout)) {
            active.append(layout.id);
            activeSet.insert(layout.id);
        }
    }
    QList<QUuid> order;
    QSet<QUuid> kept;
    for (const QUuid &id : m_layoutStore->layoutActivationOrder()) {
        if (activeSet.contains(id) && !kept.contains(id)) {
            order.append(id);
            kept.insert(id);
        }
    }
    for (const QUuid &id : active) {
        if (!kept.contains(id)) {
            order.append(id);
        }
    }
    if (m_resumeStore->isResumingProjects()) {
        // While the launch resume runs, views line up as stored, not by when their services came up.
        QHash<QUuid, qsizetype> position;
        for (qsizetype i = 0; i < m_layoutStore->layouts().size(); ++i) {
            position.insert(m_layoutStore->layouts().at(i).id, i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](const QUuid &a, const QUuid &b) { return position.value(a, 0) < position.value(b, 0); });
    }
    m_layoutStore->setLayoutActivationOrder(order);
}

void AppState::sessionRunStatesChanged()
{
    postLayoutActivationRefresh();
    m_layoutStore->noteRunStatesChanged();
}

QList<Layout> AppState::layoutsForTabBar(const QUuid &workspaceId) const
{
    const QList<Layout> views = workspaceId == focusWorkspaceId ? focusLayouts() : layoutsInWorkspace(workspaceId);
    if (!settings().collapseInactiveViews) {
        return views;
    }
    const QList<QUuid> &order = m_layoutStore->layoutActivationOrder();
    const QSet<QUuid> active(order.cbegin(), order.cend());
    QList<Layout> ordered;
    QList<Layout> inactive;
    for (const Layout &layout : views) {
        (active.contains(layout.id) ? ordered : inactive).append(layout);
    }
    ordered.append(inactive);
    return ordered;
}

QString AppState::colorOfLayout(const Layout &layout) const
{
    if (layout.color) {
        return *layout.color;
    }
    if (layout.workspaceId == focusWorkspaceId) {
        return kFocusViewColor;
    }
    for (const Workspace &workspace : storedWorkspaces()) {
        if (workspace.id == layout.workspaceId) {
            return workspace.color;
        }
    }
    return kFallbackViewColor;
}

void AppState::clearAutoPickedLayoutColors()
{
    if (m_userDefaults->value(kClearedColorsKey, false).toBool()) {
        return;
    }
    QList<Layout> changed;
    for (qsizetype i = 0; i < m_layoutStore->layouts().size(); ++i) {
        const Layout &layout = m_layoutStore->layouts().at(i);
        if (!layout.color) {
            continue;
        }
        const auto workspace = std::find_if(storedWorkspaces().cbegin(), storedWorkspaces().cend(),
                                            [&](const Workspace &w) { return w.id == layout.workspaceId; });
        // Exact text comparison: a colour that differs in letter case was chosen by the user.
        const bool automatic = *layout.color == kFallbackViewColor ||
            (workspace != storedWorkspaces().cend() && *layout.color == workspace->color);
        if (!automatic) {
            continue;
        }
        m_layoutStore->editableLayouts()[i].color = std::nullopt;
        rebuildLayoutIndex();
        Q_EMIT m_layoutStore->layoutsChanged();
        changed.append(m_layoutStore->layouts().at(i));
    }
    if (!changed.isEmpty()) {
        m_configManager->reorderLayouts(changed);
    }
    m_userDefaults->setValue(kClearedColorsKey, true);
}

} // namespace bramblet
