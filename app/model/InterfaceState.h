/*
 * Holds the main window's remembered layout as a plain value that can be defaulted, compared, and
 * converted to and from JSON.
 */
#pragma once

#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

// Layout preferences of the main window, kept in the machine-local state under "interface".
struct InterfaceState {
    // No value means that no size was stored, which differs from zero.
    std::optional<double> sidebarWidth;
    std::optional<double> fileDrawerWidth;
    std::optional<double> fileDrawerBottomHeight;
    bool isDrawerAgentsCollapsed = false;
    bool showsDrawerAgentsInSelectedWorkspaceOnly = false;
    QSet<QUuid> expandedProjectIds;
    bool sidebarShowsAllWorkspaces = false;
    bool isDashboardPinned = false;
    std::optional<double> dashboardHeightShare;
    QStringList dashboardTabOrder;
    std::optional<QString> settingsSection;
    // The initialisers here must agree with the fallbacks in fromJson.
    bool newWorktreeOpensNewView = true;
    bool addServiceStartsRightAway = true;
    bool hasShownScreenshotNotice = false;
    bool hasHiddenCompareTip = false;

    static InterfaceState empty() { return {}; }

    static InterfaceState fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // Compares member by member, so a newly added field takes part automatically.
    bool operator==(const InterfaceState &) const = default;
};

} // namespace bramblet
