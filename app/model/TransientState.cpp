#include "model/TransientState.h"

#include "model/Json.h"
#include "model/JsonProfileText.h"

namespace bramblet {

namespace {

using json::ProfileTextWriter;

void writeDate(ProfileTextWriter &w, const QDateTime &date)
{
    w.number(json::secondsSinceReferenceDate(date));
}

// A sorted array of the ids' texts, as json::value of a set gives it.
void writeIdSet(ProfileTextWriter &w, const QString &key, const QSet<QUuid> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids)
        texts.append(json::uuidText(id));
    texts.sort();
    w.key(key);
    w.beginArray();
    for (const QString &text : texts)
        w.string(text);
    w.endArray();
}

// The map as json::Writer::uuidMap writes it: one array of id, value, id, value...
template<class V, class F>
void writeIdMap(ProfileTextWriter &w, const QString &key, const QMap<QUuid, V> &map, F &&writeValue)
{
    w.key(key);
    w.beginArray();
    for (auto it = map.begin(); it != map.end(); ++it) {
        w.string(json::uuidText(it.key()));
        writeValue(it.value());
    }
    w.endArray();
}

void writeOptionalId(ProfileTextWriter &w, const QString &key, const std::optional<QUuid> &id)
{
    if (id) {
        w.key(key);
        w.string(json::uuidText(*id));
    }
}

void writeOptionalBool(ProfileTextWriter &w, const QString &key, const std::optional<bool> &value)
{
    if (value) {
        w.key(key);
        w.boolean(*value);
    }
}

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

QByteArray TransientState::profileText(const json::ProfileMembers *kept) const
{
    QByteArray out;
    out.reserve(4096 + commandPaletteLastUsed.size() * 64);
    ProfileTextWriter w(out, kept);
    const auto dates = [&w](const QDateTime &date) { writeDate(w, date); };
    const auto ids = [&w](const QUuid &id) { w.string(json::uuidText(id)); };
    // Keys in QJsonObject's order.
    w.beginObject();
    writeOptionalBool(w, QStringLiteral("agentIdleBadgesEnabled"), agentIdleBadgesEnabled);
    writeIdMap(w, QStringLiteral("agentLastWorkedAt"), agentLastWorkedAt, dates);
    writeOptionalBool(w, QStringLiteral("agentNotificationsEnabled"), agentNotificationsEnabled);
    writeIdMap(w, QStringLiteral("agentSessions"), agentSessions,
               [&w](const AgentSession &session) { w.value(session.toJson()); });
    writeIdMap(w, QStringLiteral("browserSessions"), browserSessions,
               [&w](const BrowserSession &session) { w.value(session.toJson()); });
    w.key(QStringLiteral("commandPaletteLastUsed"));
    w.beginObject();
    for (auto it = commandPaletteLastUsed.begin(); it != commandPaletteLastUsed.end(); ++it) {
        w.key(it.key());
        writeDate(w, it.value());
    }
    w.endObject();
    writeIdSet(w, QStringLiteral("expandedWorkspaceIds"), expandedWorkspaceIds);
    w.key(QStringLiteral("fileDrawer"));
    w.value(fileDrawer.toJson());
    if (focusLayoutIds) {
        w.key(QStringLiteral("focusLayoutIds"));
        w.beginArray();
        for (const QUuid &id : *focusLayoutIds)
            w.string(json::uuidText(id));
        w.endArray();
    }
    if (gitSyncLastSyncDate) {
        w.key(QStringLiteral("gitSyncLastSyncDate"));
        writeDate(w, *gitSyncLastSyncDate);
    }
    if (gitSyncLastSyncError) {
        w.key(QStringLiteral("gitSyncLastSyncError"));
        w.string(*gitSyncLastSyncError);
    }
    w.key(QStringLiteral("hasLaunchedBefore"));
    w.boolean(hasLaunchedBefore);
    w.key(QStringLiteral("hasMovedPreferences"));
    w.boolean(hasMovedPreferences);
    w.key(QStringLiteral("interface"));
    w.value(interface.toJson());
    writeIdMap(w, QStringLiteral("lastKnownPids"), lastKnownPids, [&w](qint32 pid) { w.integer(pid); });
    writeIdMap(w, QStringLiteral("lastLayoutPerWorkspace"), lastLayoutPerWorkspace, ids);
    writeIdMap(w, QStringLiteral("lastProjectPerWorkspace"), lastProjectPerWorkspace, ids);
    writeOptionalId(w, QStringLiteral("lastSelectedLayoutId"), lastSelectedLayoutId);
    writeOptionalId(w, QStringLiteral("lastSelectedProjectId"), lastSelectedProjectId);
    writeOptionalId(w, QStringLiteral("lastSelectedWorkspaceId"), lastSelectedWorkspaceId);
    writeIdMap(w, QStringLiteral("layoutLastUsedAt"), layoutLastUsedAt, dates);
    if (linkOpenPreference) {
        w.key(QStringLiteral("linkOpenPreference"));
        w.string(enumText(*linkOpenPreference));
    }
    writeIdMap(w, QStringLiteral("panelZoomLevels"), panelZoomLevels, [&w](double zoom) { w.number(zoom); });
    writeIdSet(w, QStringLiteral("popoverExpandedProjectIds"), popoverExpandedProjectIds);
    writeIdSet(w, QStringLiteral("popoverExpandedWorkspaceIds"), popoverExpandedWorkspaceIds);
    writeIdSet(w, QStringLiteral("popoverLayoutsSectionExpanded"), popoverLayoutsSectionExpanded);
    writeIdMap(w, QStringLiteral("projectRunningState"), projectRunningState, [&w](bool on) { w.boolean(on); });
    writeIdMap(w, QStringLiteral("serviceRunFolders"), serviceRunFolders,
               [&w](const QString &folder) { w.string(folder); });
    w.key(QStringLiteral("sidebarVisible"));
    w.boolean(sidebarVisible);
    writeIdSet(w, QStringLiteral("unreadAgentSessionIds"), unreadAgentSessionIds);
    writeIdSet(w, QStringLiteral("unreadLayoutIds"), unreadLayoutIds);
    w.endObject();
    return out;
}

} // namespace bramblet
