#include "model/TransientState.h"

#include "model/Json.h"

namespace bramblet {

namespace {

template<class V>
void removeEntriesWithValue(QMap<QUuid, V> &map, const V &value)
{
    map.removeIf([&](const auto &entry) { return entry.value() == value; });
}

} // namespace

void TransientState::forgetService(const QUuid &serviceId)
{
    projectRunningState.remove(serviceId);
    lastKnownPids.remove(serviceId);
    panelZoomLevels.remove(serviceId);
    serviceRunFolders.remove(serviceId);
    popoverExpandedProjectIds.remove(serviceId);
    if (lastSelectedProjectId == serviceId)
        lastSelectedProjectId.reset();
    removeEntriesWithValue(lastProjectPerWorkspace, serviceId);
}

void TransientState::forgetLayout(const QUuid &layoutId, const std::optional<QUuid> &workspaceId)
{
    if (lastSelectedLayoutId == layoutId)
        lastSelectedLayoutId.reset();
    layoutLastUsedAt.remove(layoutId);
    unreadLayoutIds.remove(layoutId);
    if (!workspaceId) {
        removeEntriesWithValue(lastLayoutPerWorkspace, layoutId);
    } else {
        const auto it = lastLayoutPerWorkspace.constFind(*workspaceId);
        if (it != lastLayoutPerWorkspace.constEnd() && *it == layoutId)
            lastLayoutPerWorkspace.remove(*workspaceId);
    }
}

void TransientState::forgetWorkspace(const QUuid &workspaceId, const QSet<QUuid> &serviceIds,
                                     const QSet<QUuid> &layoutIds)
{
    if (lastSelectedWorkspaceId == workspaceId)
        lastSelectedWorkspaceId.reset();
    expandedWorkspaceIds.remove(workspaceId);
    popoverExpandedWorkspaceIds.remove(workspaceId);
    popoverLayoutsSectionExpanded.remove(workspaceId);
    lastProjectPerWorkspace.remove(workspaceId);
    lastLayoutPerWorkspace.remove(workspaceId);
    for (const QUuid &id : serviceIds)
        forgetService(id);
    for (const QUuid &id : layoutIds)
        forgetLayout(id, workspaceId);
}

TransientState TransientState::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    TransientState s;
    s.lastSelectedWorkspaceId = r.optionalUuid("lastSelectedWorkspaceId");
    s.lastSelectedLayoutId = r.optionalUuid("lastSelectedLayoutId");
    s.lastSelectedProjectId = r.optionalUuid("lastSelectedProjectId");
    s.projectRunningState = r.uuidMap("projectRunningState", &json::toBool);
    s.agentSessions = r.uuidMap("agentSessions", &AgentSession::fromJson);
    s.expandedWorkspaceIds = r.uuidSet("expandedWorkspaceIds");
    s.lastLayoutPerWorkspace = r.uuidMap("lastLayoutPerWorkspace", &json::toUuid);
    s.lastProjectPerWorkspace = r.uuidMap("lastProjectPerWorkspace", &json::toUuid);
    s.sidebarVisible = r.boolean("sidebarVisible", true);
    s.layoutLastUsedAt = r.uuidMap("layoutLastUsedAt", &json::toDate);
    s.popoverExpandedWorkspaceIds = r.uuidSet("popoverExpandedWorkspaceIds");
    s.popoverExpandedProjectIds = r.uuidSet("popoverExpandedProjectIds");
    s.popoverLayoutsSectionExpanded = r.uuidSet("popoverLayoutsSectionExpanded");
    s.lastKnownPids = r.uuidMap("lastKnownPids", &json::toInt32);
    s.panelZoomLevels = r.uuidMap("panelZoomLevels", &json::toNumber);
    s.hasLaunchedBefore = r.boolean("hasLaunchedBefore", false);
    s.unreadAgentSessionIds = r.uuidSet("unreadAgentSessionIds");
    s.unreadLayoutIds = r.uuidSet("unreadLayoutIds");
    s.serviceRunFolders = r.uuidMap("serviceRunFolders", &json::toString);
    s.agentLastWorkedAt = r.uuidMap("agentLastWorkedAt", &json::toDate);
    s.fileDrawer = r.record("fileDrawer", &FileDrawerState::fromJson, FileDrawerState());
    s.interface = r.record("interface", &InterfaceState::fromJson, InterfaceState::empty());
    s.commandPaletteLastUsed = r.stringMap("commandPaletteLastUsed", &json::toDate);
    s.hasMovedPreferences = r.boolean("hasMovedPreferences", false);
    s.gitSyncLastSyncDate = r.optionalDate("gitSyncLastSyncDate");
    s.gitSyncLastSyncError = r.optionalString("gitSyncLastSyncError");
    s.browserSessions = r.uuidMap("browserSessions", &BrowserSession::fromJson);
    s.linkOpenPreference = r.optionalEnum<LinkOpenPreference>("linkOpenPreference");
    s.agentNotificationsEnabled = r.optionalBool("agentNotificationsEnabled");
    s.agentIdleBadgesEnabled = r.optionalBool("agentIdleBadgesEnabled");
    s.focusLayoutIds = r.optionalUuidList("focusLayoutIds");
    return s;
}

QJsonObject TransientState::toJson() const
{
    json::Writer w;
    w.set("lastSelectedWorkspaceId", lastSelectedWorkspaceId)
        .set("lastSelectedLayoutId", lastSelectedLayoutId)
        .set("lastSelectedProjectId", lastSelectedProjectId)
        .uuidMap("projectRunningState", projectRunningState)
        .uuidMap("agentSessions", agentSessions, &AgentSession::toJson)
        .set("expandedWorkspaceIds", expandedWorkspaceIds)
        .uuidMap("lastLayoutPerWorkspace", lastLayoutPerWorkspace)
        .uuidMap("lastProjectPerWorkspace", lastProjectPerWorkspace)
        .set("sidebarVisible", sidebarVisible)
        .uuidMap("layoutLastUsedAt", layoutLastUsedAt)
        .set("popoverExpandedWorkspaceIds", popoverExpandedWorkspaceIds)
        .set("popoverExpandedProjectIds", popoverExpandedProjectIds)
        .set("popoverLayoutsSectionExpanded", popoverLayoutsSectionExpanded)
        .uuidMap("lastKnownPids", lastKnownPids)
        .uuidMap("panelZoomLevels", panelZoomLevels)
        .set("hasLaunchedBefore", hasLaunchedBefore)
        .set("unreadAgentSessionIds", unreadAgentSessionIds)
        .set("unreadLayoutIds", unreadLayoutIds)
        .uuidMap("serviceRunFolders", serviceRunFolders)
        .uuidMap("agentLastWorkedAt", agentLastWorkedAt)
        .set("fileDrawer", fileDrawer.toJson())
        .set("interface", interface.toJson())
        .stringMap("commandPaletteLastUsed", commandPaletteLastUsed)
        .set("hasMovedPreferences", hasMovedPreferences)
        .set("gitSyncLastSyncDate", gitSyncLastSyncDate)
        .set("gitSyncLastSyncError", gitSyncLastSyncError)
        .uuidMap("browserSessions", browserSessions, &BrowserSession::toJson)
        .set("agentNotificationsEnabled", agentNotificationsEnabled)
        .set("agentIdleBadgesEnabled", agentIdleBadgesEnabled);
    if (linkOpenPreference)
        w.set("linkOpenPreference", enumText(*linkOpenPreference));
    if (focusLayoutIds)
        w.set("focusLayoutIds", *focusLayoutIds);
    return w.object();
}

} // namespace bramblet
