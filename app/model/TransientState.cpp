/*
 * Prunes the remembered state when a service, layout or workspace goes away, and stores it in two
 * forms. toJson builds a JSON tree, while profileText writes text directly without building the
 * whole tree first. Both run writeStateMembers, so the stored members are listed once, and
 * StateTreeOut or StateTextOut supplies the calls that list makes. The list must stay sorted by
 * key, because the direct text keeps the order of the calls. A new member needs a line in fromJson
 * as well as in the list.
 */
#include "model/TransientState.h"

#include "model/Json.h"
#include "model/JsonProfileText.h"

#include <type_traits>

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
    // QSet has no fixed iteration order; without the sort, equal sets could give different text
    // from one save to the next.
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
    // QMap iterates in ascending key order, here by QUuid's own comparison, so equal maps give
    // equal text.
    for (auto it = map.begin(); it != map.end(); ++it) {
        w.string(json::uuidText(it.key()));
        writeValue(it.value());
    }
    w.endArray();
}

// Serves maps that hold the id as a value, where removal by key can't reach it. The whole map is
// searched, as several keys may hold the same value.
template<class V>
void removeEntriesWithValue(QMap<QUuid, V> &map, const V &value)
{
    map.removeIf([&](const auto &entry) { return entry.value() == value; });
}

} // namespace

// Erases the service as a key of the per-service state and also as a value, so a workspace whose
// last project it was loses that entry. Removing an id that isn't there does nothing, so a service
// without any stored state is fine.
void TransientState::forgetService(const QUuid &serviceId)
{
    projectRunningState.remove(serviceId);
    lastKnownPids.remove(serviceId);
    panelZoomLevels.remove(serviceId);
    serviceRunFolders.remove(serviceId);
    popoverExpandedProjectIds.remove(serviceId);
    // An empty optional compares unequal to every id, so no separate test for a value is needed.
    if (lastSelectedProjectId == serviceId)
        lastSelectedProjectId.reset();
    removeEntriesWithValue(lastProjectPerWorkspace, serviceId);
}

// Without a workspace id, every entry of lastLayoutPerWorkspace is searched for the layout; with
// one, only that workspace's entry is looked at.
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
        // The entry goes only if it still names this layout; a workspace that has since moved on
        // to another layout keeps its memory.
        if (it != lastLayoutPerWorkspace.constEnd() && *it == layoutId)
            lastLayoutPerWorkspace.remove(*workspaceId);
    }
}

// The caller names the services and layouts that go with the workspace; they are not worked out
// here.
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
    // The workspace's lastLayoutPerWorkspace entry is already gone, so passing its id costs each
    // call one failed lookup instead of a scan of the map. Entries of other workspaces are left
    // alone.
    for (const QUuid &id : layoutIds)
        forgetLayout(id, workspaceId);
}

// Members are read by key, so their order here is free, unlike in writeStateMembers.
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
    // The one flag here whose fallback is true: a state without the key reads as having the
    // sidebar visible.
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
    // Optional rather than defaulted, so that "not set" stays apart from an explicit false. An
    // unset value also leaves its key out when the state is written again.
    s.agentNotificationsEnabled = r.optionalBool("agentNotificationsEnabled");
    s.agentIdleBadgesEnabled = r.optionalBool("agentIdleBadgesEnabled");
    s.focusLayoutIds = r.optionalUuidList("focusLayoutIds");
    return s;
}

namespace {

// The stored members, in the order QJsonObject keeps its keys (sorted as texts), so that the text
// written straight from them is the document's own. `Out` writes one member of each kind: toJson
// through json::Writer, profileText through ProfileTextWriter. An empty optional leaves its key out.
template<class Out>
void writeStateMembers(const TransientState &s, Out &out)
{
    // Place a new member by comparing keys as plain text, with capitals before small letters:
    // "lastPid" would go between lastLayoutPerWorkspace and lastProjectPerWorkspace. A misplaced
    // line would not show in toJson, because QJsonObject sorts its keys, but it would change the
    // order in profileText.
    out.optional(QStringLiteral("agentIdleBadgesEnabled"), s.agentIdleBadgesEnabled);
    out.idMap(QStringLiteral("agentLastWorkedAt"), s.agentLastWorkedAt);
    out.optional(QStringLiteral("agentNotificationsEnabled"), s.agentNotificationsEnabled);
    out.idMap(QStringLiteral("agentSessions"), s.agentSessions);
    out.idMap(QStringLiteral("browserSessions"), s.browserSessions);
    out.textMap(QStringLiteral("commandPaletteLastUsed"), s.commandPaletteLastUsed);
    out.idSet(QStringLiteral("expandedWorkspaceIds"), s.expandedWorkspaceIds);
    out.record(QStringLiteral("fileDrawer"), s.fileDrawer);
    out.optional(QStringLiteral("focusLayoutIds"), s.focusLayoutIds);
    out.optional(QStringLiteral("gitSyncLastSyncDate"), s.gitSyncLastSyncDate);
    out.optional(QStringLiteral("gitSyncLastSyncError"), s.gitSyncLastSyncError);
    out.value(QStringLiteral("hasLaunchedBefore"), s.hasLaunchedBefore);
    out.value(QStringLiteral("hasMovedPreferences"), s.hasMovedPreferences);
    out.record(QStringLiteral("interface"), s.interface);
    out.idMap(QStringLiteral("lastKnownPids"), s.lastKnownPids);
    out.idMap(QStringLiteral("lastLayoutPerWorkspace"), s.lastLayoutPerWorkspace);
    out.idMap(QStringLiteral("lastProjectPerWorkspace"), s.lastProjectPerWorkspace);
    out.optional(QStringLiteral("lastSelectedLayoutId"), s.lastSelectedLayoutId);
    out.optional(QStringLiteral("lastSelectedProjectId"), s.lastSelectedProjectId);
    out.optional(QStringLiteral("lastSelectedWorkspaceId"), s.lastSelectedWorkspaceId);
    out.idMap(QStringLiteral("layoutLastUsedAt"), s.layoutLastUsedAt);
    out.optional(QStringLiteral("linkOpenPreference"), s.linkOpenPreference);
    out.idMap(QStringLiteral("panelZoomLevels"), s.panelZoomLevels);
    out.idSet(QStringLiteral("popoverExpandedProjectIds"), s.popoverExpandedProjectIds);
    out.idSet(QStringLiteral("popoverExpandedWorkspaceIds"), s.popoverExpandedWorkspaceIds);
    out.idSet(QStringLiteral("popoverLayoutsSectionExpanded"), s.popoverLayoutsSectionExpanded);
    out.idMap(QStringLiteral("projectRunningState"), s.projectRunningState);
    out.idMap(QStringLiteral("serviceRunFolders"), s.serviceRunFolders);
    out.value(QStringLiteral("sidebarVisible"), s.sidebarVisible);
    out.idSet(QStringLiteral("unreadAgentSessionIds"), s.unreadAgentSessionIds);
    out.idSet(QStringLiteral("unreadLayoutIds"), s.unreadLayoutIds);
}

// A stored record (a session) is written through its own toJson.
template<class T>
concept StoredRecord = requires(const T &record)
{
    record.toJson();
};

// The members into a json::Writer.
class StateTreeOut {
public:
    template<class T>
    void value(const QString &key, const T &v)
    {
        // Enums are stored as their text, so they are converted here; other types go to the
        // writer's own overloads.
        if constexpr (std::is_enum_v<T>)
            m_writer.set(key, enumText(v));
        else
            m_writer.set(key, v);
    }
    template<class T>
    void optional(const QString &key, const std::optional<T> &v)
    {
        if (v)
            value(key, *v);
    }
    template<class V>
    void idMap(const QString &key, const QMap<QUuid, V> &map)
    {
        // Records need their toJson named as the converter for the map's values; plain values use
        // the writer's own conversion.
        if constexpr (StoredRecord<V>)
            m_writer.uuidMap(key, map, &V::toJson);
        else
            m_writer.uuidMap(key, map);
    }
    template<class V>
    void textMap(const QString &key, const QMap<QString, V> &map)
    {
        m_writer.stringMap(key, map);
    }
    void idSet(const QString &key, const QSet<QUuid> &ids) { m_writer.set(key, ids); }
    template<class R>
    void record(const QString &key, const R &r)
    {
        m_writer.set(key, r.toJson());
    }
    QJsonObject object() const { return m_writer.object(); }

private:
    json::Writer m_writer;
};

// The members straight into profile text, each value as json::value writes it; a member that
// `merges` names is written through them from its tree.
class StateTextOut {
public:
    StateTextOut(ProfileTextWriter &w, const json::ProfileMemberMerges *merges)
        : m_w(w)
        , m_merges(merges)
    {}

    template<class T>
    void value(const QString &key, const T &v)
    {
        // True means the member has been dealt with; writing it after that would repeat the key.
        // The other member functions start with the same step.
        if (merged(key, [&](StateTreeOut &tree) { tree.value(key, v); }))
            return;
        m_w.key(key);
        element(v);
    }
    template<class T>
    void optional(const QString &key, const std::optional<T> &v)
    {
        // Comes before the test for a value, so the merges are consulted for an empty optional
        // too; the one-member tree then has no such key.
        if (merged(key, [&](StateTreeOut &tree) { tree.optional(key, v); }))
            return;
        // value consults the merges once more, but only after the first answer was false.
        if (v)
            value(key, *v);
    }
    template<class V>
    void idMap(const QString &key, const QMap<QUuid, V> &map)
    {
        if (merged(key, [&](StateTreeOut &tree) { tree.idMap(key, map); }))
            return;
        writeIdMap(m_w, key, map, [this](const V &v) { element(v); });
    }
    template<class V>
    void textMap(const QString &key, const QMap<QString, V> &map)
    {
        if (merged(key, [&](StateTreeOut &tree) { tree.textMap(key, map); }))
            return;
        m_w.key(key);
        m_w.beginObject();
        // QMap gives its keys in ascending order, which keeps this nested object sorted like the
        // rest of the document.
        for (auto it = map.begin(); it != map.end(); ++it) {
            m_w.key(it.key());
            element(it.value());
        }
        m_w.endObject();
    }
    void idSet(const QString &key, const QSet<QUuid> &ids)
    {
        if (merged(key, [&](StateTreeOut &tree) { tree.idSet(key, ids); }))
            return;
        writeIdSet(m_w, key, ids);
    }
    template<class R>
    void record(const QString &key, const R &r)
    {
        if (merged(key, [&](StateTreeOut &tree) { tree.record(key, r); }))
            return;
        m_w.key(key);
        m_w.value(r.toJson());
    }

private:
    // Offers one member to writeMergedMember and returns its answer. The callback builds a tree
    // with just this member through StateTreeOut, so a merge sees the value toJson would give, and
    // the tree costs nothing unless the callback is run. An unset focusLayoutIds, for example,
    // gives an empty tree and so nullopt.
    template<class Write>
    bool merged(const QString &key, Write &&write)
    {
        return json::writeMergedMember(m_w, m_merges, key, [&]() -> std::optional<QJsonValue> {
            StateTreeOut tree;
            write(tree);
            const QJsonObject one = tree.object();
            const auto it = one.constFind(key);
            return it == one.constEnd() ? std::nullopt : std::optional<QJsonValue>(*it);
        });
    }

    // The type of the value picks its text form. Each overload must agree with what StateTreeOut
    // stores for the same type, or profileText and toJson drift apart. A member of a new kind
    // needs an overload here or a toJson of its own.
    void element(bool v) { m_w.boolean(v); }
    void element(qint32 v) { m_w.integer(v); }
    void element(double v) { m_w.number(v); }
    // Texts must arrive as QString: a plain char pointer would convert to bool and pick that
    // overload.
    void element(const QString &v) { m_w.string(v); }
    void element(const QUuid &v) { m_w.string(json::uuidText(v)); }
    void element(const QDateTime &v) { writeDate(m_w, v); }
    void element(LinkOpenPreference v) { m_w.string(enumText(v)); }
    void element(const QList<QUuid> &ids)
    {
        m_w.beginArray();
        for (const QUuid &id : ids)
            element(id);
        m_w.endArray();
    }
    template<StoredRecord R>
    void element(const R &r)
    {
        m_w.value(r.toJson());
    }

    // Neither the writer nor the merges are owned; both must outlive this object, which
    // profileText ensures by using it only within its own call.
    ProfileTextWriter &m_w;
    const json::ProfileMemberMerges *m_merges;
};

} // namespace

QJsonObject TransientState::toJson() const
{
    StateTreeOut out;
    writeStateMembers(*this, out);
    return out.object();
}

QByteArray TransientState::profileText(const json::ProfileMembers *kept, const json::ProfileMemberMerges *merges) const
{
    QByteArray out;
    // Only a starting size that saves repeated growth; longer text still fits. With 100 palette
    // entries it is 4096 + 6400 = 10496 bytes.
    out.reserve(4096 + commandPaletteLastUsed.size() * 64);
    // The writer fills out and the adapter refers to the writer, so the three are declared in this
    // order, and out is returned only once endObject has closed the object.
    ProfileTextWriter w(out, kept);
    StateTextOut members(w, merges);
    w.beginObject();
    writeStateMembers(*this, members);
    w.endObject();
    return out;
}

} // namespace bramblet
