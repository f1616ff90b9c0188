#pragma once

#include "model/AgentSession.h"
#include "model/BrowserSession.h"
#include "model/FileDrawerState.h"
#include "model/InterfaceState.h"
#include "model/JsonProfileText.h"
#include "model/LinkOpenPreference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// Machine-local state kept across launches ("state.json", never synchronised): selections,
// running services and their process groups, agent sessions, unread marks, zoom, the file drawer
// and the window's layout preferences. Nothing in it is essential.
struct TransientState {
    using FileDrawerState = bramblet::FileDrawerState;
    using InterfaceState = bramblet::InterfaceState;

    std::optional<QUuid> lastSelectedWorkspaceId;
    std::optional<QUuid> lastSelectedLayoutId;
    std::optional<QUuid> lastSelectedProjectId; // a service
    QMap<QUuid, bool> projectRunningState;
    QMap<QUuid, AgentSession> agentSessions;
    QSet<QUuid> expandedWorkspaceIds;
    QMap<QUuid, QUuid> lastLayoutPerWorkspace;
    QMap<QUuid, QUuid> lastProjectPerWorkspace;
    bool sidebarVisible = true;
    QMap<QUuid, QDateTime> layoutLastUsedAt;
    QSet<QUuid> popoverExpandedWorkspaceIds;
    QSet<QUuid> popoverExpandedProjectIds;
    QSet<QUuid> popoverLayoutsSectionExpanded;
    QMap<QUuid, qint32> lastKnownPids; // also the process group ids
    QMap<QUuid, double> panelZoomLevels;
    bool hasLaunchedBefore = false;
    QSet<QUuid> unreadAgentSessionIds;
    QSet<QUuid> unreadLayoutIds;
    QMap<QUuid, QString> serviceRunFolders;
    QMap<QUuid, QDateTime> agentLastWorkedAt;
    FileDrawerState fileDrawer;
    InterfaceState interface;
    QMap<QString, QDateTime> commandPaletteLastUsed;
    bool hasMovedPreferences = false;
    // This machine's last git sync: kept here, not in the synced settings, so that two machines
    // syncing one profile never conflict over it.
    std::optional<QDateTime> gitSyncLastSyncDate;
    std::optional<QString> gitSyncLastSyncError;
    // Legacy: read only so that the load-time migration can move them elsewhere.
    QMap<QUuid, BrowserSession> browserSessions;
    std::optional<LinkOpenPreference> linkOpenPreference;
    std::optional<bool> agentNotificationsEnabled;
    std::optional<bool> agentIdleBadgesEnabled;
    std::optional<QList<QUuid>> focusLayoutIds;

    static TransientState empty() { return {}; }

    void forgetService(const QUuid &serviceId);
    void forgetLayout(const QUuid &layoutId, const std::optional<QUuid> &workspaceId = std::nullopt);
    void forgetWorkspace(const QUuid &workspaceId, const QSet<QUuid> &serviceIds, const QSet<QUuid> &layoutIds);

    static TransientState fromJson(const QJsonObject &object);
    // Non-finite numbers (a zoom factor, a width) are written clamped to finite values, so the
    // only copy of the sessions and process groups can always be saved.
    QJsonObject toJson() const;
    // The bytes json::profileBytes(toJson()) gives, written without building the tree: saving
    // thousands of remembered palette uses then costs a few milliseconds.
    // `kept`: members of another version kept from the file this text replaces; `merges`: members
    // whose stored value holds keys of another version inside, written through them.
    QByteArray profileText(const json::ProfileMembers *kept = nullptr,
                           const json::ProfileMemberMerges *merges = nullptr) const;
};

} // namespace bramblet
