// The views' operations that change only the views and what hangs off them: adding, saving and
// creating views, their tab order within a workspace and moving one to another workspace; and
// what the tab bars ask of the views: the order with active views first, the colour a view is
// drawn with, and the unread marks (the session store's unread and unseen-idle sets combined with
// the views that show the agents, read on every render, so each question stops at the first hit).

#include "config/ConfigurationManager.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"

#include <QDateTime>
#include <QSettings>

#include <algorithm>

namespace bramblet {

namespace {

const QString kFocusViewColor = QStringLiteral("7C93FF");
const QString kFallbackViewColor = QStringLiteral("667eea");
const QString kClearedColorsKey = QStringLiteral("didClearAutoPickedViewColors");

} // namespace

bool LayoutStore::addLayout(const Layout &layout)
{
    Layout added = layout;
    std::optional<qint64> highest;
    for (const Layout &existing : m_layouts) {
        if (existing.workspaceId == added.workspaceId) {
            highest = std::max(highest.value_or(existing.order), existing.order);
        }
    }
    // Orders are never renumbered, so gaps stay and the newest view always sorts last.
    added.order = highest ? *highest + 1 : 0;
    added.root = added.root.normalized();
    added.updatedAt = QDateTime::currentDateTimeUtc();
    m_layouts.append(added);
    m_state.rebuildLayoutIndex();
    Q_EMIT layoutsChanged();
    m_state.configManager().addLayout(added);

    if (added.workspaceId == SelectionStore::focusWorkspaceId &&
        !m_state.settingsStore().settings().focusLayoutIds.contains(added.id)) {
        Configuration::Settings settings = m_state.settingsStore().settings();
        settings.focusLayoutIds.append(added.id);
        m_state.settingsStore().setSettings(settings);
        const QUuid id = added.id;
        m_state.configManager().modifySettings([id](Configuration::Settings &stored) {
            if (!stored.focusLayoutIds.contains(id)) {
                stored.focusLayoutIds.append(id);
            }
        });
    }
    return true;
}

void LayoutStore::persistLayout(const Layout &layout)
{
    const auto it =
        std::find_if(m_layouts.begin(), m_layouts.end(), [&](const Layout &l) { return l.id == layout.id; });
    if (it == m_layouts.end()) {
        return;
    }
    Layout saved = layout;
    saved.root = saved.root.normalized();
    saved.updatedAt = QDateTime::currentDateTimeUtc();
    *it = saved;
    m_state.rebuildLayoutIndex();
    Q_EMIT layoutsChanged();
    m_state.configManager().updateLayout(saved);
}

bool LayoutStore::newViewInSelectedWorkspace()
{
    if (!m_state.selectionStore().selectedWorkspaceId()) {
        return false;
    }
    const QUuid id = *m_state.selectionStore().selectedWorkspaceId();
    const bool known = id == SelectionStore::focusWorkspaceId ||
        std::any_of(m_state.workspaceStore().workspaces().cbegin(), m_state.workspaceStore().workspaces().cend(),
                    [&](const Workspace &w) { return w.id == id; });
    if (!known) {
        return false;
    }
    createNewView(id);
    return true;
}

void LayoutStore::createNewView(const QUuid &workspaceId)
{
    const Layout layout = Layout::makeNew(workspaceId);
    addLayout(layout);
    m_state.selectionStore().setSelectedLayoutId(layout.id);
}

void LayoutStore::reorderLayouts(const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId)
{
    const QList<Layout> list = layoutsInWorkspace(workspaceId);
    QList<int> sources;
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
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < rest.size(); ++i) {
        rest[i].order = i;
        rest[i].updatedAt = now;
    }
    // Other workspaces' views keep their places; this workspace's places take the new order.
    qsizetype next = 0;
    for (Layout &layout : m_layouts) {
        if (layout.workspaceId == workspaceId && next < rest.size()) {
            layout = rest[next++];
        }
    }
    m_state.rebuildLayoutIndex();
    Q_EMIT layoutsChanged();
    m_state.configManager().reorderLayouts(rest);
}

void LayoutStore::moveLayoutToWorkspace(const QUuid &layoutId, const QUuid &targetWorkspaceId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout || layout->workspaceId == targetWorkspaceId) {
        return;
    }
    const QUuid oldWorkspaceId = layout->workspaceId;
    QSet<QUuid> targetServices;
    for (const Workspace &workspace : m_state.workspaceStore().workspaces()) {
        if (workspace.id == targetWorkspaceId) {
            for (const Service &service : workspace.projects) {
                targetServices.insert(service.id);
            }
        }
    }
    for (const QUuid &serviceId : layout->root.projectIds()) {
        if (!targetServices.contains(serviceId)) {
            m_state.moveServiceToWorkspace(serviceId, targetWorkspaceId);
        }
    }
    std::optional<qint64> highest;
    for (const Layout &other : m_layouts) {
        if (other.workspaceId == targetWorkspaceId) {
            highest = std::max(highest.value_or(other.order), other.order);
        }
    }
    layout->workspaceId = targetWorkspaceId;
    layout->order = highest ? *highest + 1 : 0;
    layout->updatedAt = QDateTime::currentDateTimeUtc();
    for (Layout &stored : m_layouts) {
        if (stored.id == layoutId) {
            stored = *layout;
        }
    }
    m_state.rebuildLayoutIndex();
    Q_EMIT layoutsChanged();
    m_state.configManager().moveLayout(*layout, oldWorkspaceId);
    m_state.configManager().saveLastSelection(targetWorkspaceId, layoutId, std::nullopt);
    m_state.selectionStore().setSelectedWorkspaceId(targetWorkspaceId);
    m_state.selectionStore().setSelectedLayoutId(layoutId);
    m_state.neighbours().telemetry->track(QStringLiteral("layout_moved"));
}

bool LayoutStore::isLayoutActive(const Layout &layout) const
{
    const SessionStorePort &sessions = *m_state.neighbours().sessions;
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
        const std::optional<Service> service = m_state.workspaceStore().serviceWithId(id);
        if (!service || service->command.isEmpty()) {
            continue;
        }
        anyService = true;
        const bool up = service->state.isRunningOrStarting() || service->state.isFailedOrCrashed() ||
            m_state.serviceRunStore().restartingServiceIds().contains(id) || m_state.resumeStore().isPendingResume(id);
        if (!up) {
            return false;
        }
    }
    return anyService;
}

void LayoutStore::updateLayoutActivationOrder()
{
    QList<QUuid> active;
    QSet<QUuid> activeSet;
    for (const Layout &layout : m_layouts) {
        if (!activeSet.contains(layout.id) && isLayoutActive(layout)) {
            active.append(layout.id);
            activeSet.insert(layout.id);
        }
    }
    QList<QUuid> order;
    QSet<QUuid> kept;
    for (const QUuid &id : m_layoutActivationOrder) {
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
    if (m_state.resumeStore().isResumingProjects()) {
        // While the launch resume runs, views line up as stored, not by when their services came up.
        QHash<QUuid, qsizetype> position;
        for (qsizetype i = 0; i < m_layouts.size(); ++i) {
            position.insert(m_layouts.at(i).id, i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](const QUuid &a, const QUuid &b) { return position.value(a, 0) < position.value(b, 0); });
    }
    setLayoutActivationOrder(order);
}

QList<Layout> LayoutStore::layoutsForTabBar(const QUuid &workspaceId) const
{
    const QList<Layout> views = workspaceId == SelectionStore::focusWorkspaceId
        ? m_state.selectionStore().focusLayouts()
        : layoutsInWorkspace(workspaceId);
    if (!m_state.settingsStore().settings().collapseInactiveViews) {
        return views;
    }
    const QList<QUuid> &order = m_layoutActivationOrder;
    const QSet<QUuid> active(order.cbegin(), order.cend());
    QList<Layout> ordered;
    QList<Layout> inactive;
    for (const Layout &layout : views) {
        (active.contains(layout.id) ? ordered : inactive).append(layout);
    }
    ordered.append(inactive);
    return ordered;
}

QString LayoutStore::colorOfLayout(const Layout &layout) const
{
    if (layout.color) {
        return *layout.color;
    }
    if (layout.workspaceId == SelectionStore::focusWorkspaceId) {
        return kFocusViewColor;
    }
    for (const Workspace &workspace : m_state.workspaceStore().workspaces()) {
        if (workspace.id == layout.workspaceId) {
            return workspace.color;
        }
    }
    return kFallbackViewColor;
}

void LayoutStore::clearAutoPickedLayoutColors()
{
    if (m_state.userDefaults().value(kClearedColorsKey, false).toBool()) {
        return;
    }
    QList<Layout> changed;
    for (qsizetype i = 0; i < m_layouts.size(); ++i) {
        const Layout &layout = m_layouts.at(i);
        if (!layout.color) {
            continue;
        }
        const auto workspace =
            std::find_if(m_state.workspaceStore().workspaces().cbegin(), m_state.workspaceStore().workspaces().cend(),
                         [&](const Workspace &w) { return w.id == layout.workspaceId; });
        // Exact text comparison: a colour that differs in letter case was chosen by the user.
        const bool automatic = *layout.color == kFallbackViewColor ||
            (workspace != m_state.workspaceStore().workspaces().cend() && *layout.color == workspace->color);
        if (!automatic) {
            continue;
        }
        m_layouts[i].color = std::nullopt;
        m_state.rebuildLayoutIndex();
        Q_EMIT layoutsChanged();
        changed.append(m_layouts.at(i));
    }
    if (!changed.isEmpty()) {
        m_state.configManager().reorderLayouts(changed);
    }
    m_state.userDefaults().setValue(kClearedColorsKey, true);
}

QSet<QUuid> LayoutStore::attentionAgentSessionIds() const
{
    const SessionStorePort &sessions = *m_state.neighbours().sessions;
    QSet<QUuid> ids = sessions.unreadAgentSessionIds;
    // The stored setting, not the working copy: the badge follows what was saved.
    if (m_state.configManager().configuration().settings.agentIdleBadgesEnabled) {
        ids.unite(sessions.agentIdleUnseenSessionIds);
    }
    return ids;
}

QSet<QUuid> LayoutStore::agentSessionIdsOfWorkspace(const QUuid &workspaceId) const
{
    QSet<QUuid> result;
    for (const Layout &layout : m_layouts) {
        if (layout.workspaceId == workspaceId) {
            for (const QUuid &id : layout.root.agentSessionIds()) {
                result.insert(id);
            }
        }
    }
    QSet<QUuid> shownAnywhere;
    for (const Layout &layout : m_layouts) {
        for (const QUuid &id : layout.root.agentSessionIds()) {
            shownAnywhere.insert(id);
        }
    }
    QSet<QUuid> services;
    for (const Workspace &workspace : m_state.workspaceStore().workspaces()) {
        if (workspace.id == workspaceId) {
            for (const Service &service : workspace.projects) {
                services.insert(service.id);
            }
            break;
        }
    }
    // An agent shown nowhere counts for the workspace of the service it was started for.
    const auto &agents = m_state.neighbours().sessions->agentSessions;
    for (auto it = agents.cbegin(); it != agents.cend(); ++it) {
        if (!shownAnywhere.contains(it.key()) && it->projectId && services.contains(*it->projectId)) {
            result.insert(it.key());
        }
    }
    return result;
}

bool LayoutStore::layoutHasUnread(const Layout &layout) const
{
    if (m_state.neighbours().sessions->unreadLayoutIds.contains(layout.id)) {
        return true;
    }
    const QSet<QUuid> attention = attentionAgentSessionIds();
    const QList<QUuid> agents = layout.root.agentSessionIds();
    return std::any_of(agents.cbegin(), agents.cend(), [&](const QUuid &id) { return attention.contains(id); });
}

bool LayoutStore::workspaceHasUnread(const QUuid &workspaceId) const
{
    const QSet<QUuid> &unreadLayouts = m_state.neighbours().sessions->unreadLayoutIds;
    for (const Layout &layout : m_layouts) {
        if (layout.workspaceId == workspaceId && unreadLayouts.contains(layout.id)) {
            return true;
        }
    }
    return agentSessionIdsOfWorkspace(workspaceId).intersects(attentionAgentSessionIds());
}

bool LayoutStore::focusHasUnread() const
{
    const QList<Layout> focus = m_state.selectionStore().focusLayouts();
    const QSet<QUuid> &unreadLayouts = m_state.neighbours().sessions->unreadLayoutIds;
    for (const Layout &layout : focus) {
        if (unreadLayouts.contains(layout.id)) {
            return true;
        }
    }
    const QSet<QUuid> attention = attentionAgentSessionIds();
    if (attention.isEmpty()) {
        return false;
    }
    for (const Layout &layout : focus) {
        const QList<QUuid> agents = layout.root.agentSessionIds();
        if (std::any_of(agents.cbegin(), agents.cend(), [&](const QUuid &id) { return attention.contains(id); })) {
            return true;
        }
    }
    return false;
}

} // namespace bramblet
