/*
 * Converts the layout preferences to and from a JSON object. Both directions list the same keys by
 * hand, so a new field needs a line in each, as well as its declaration in the struct. Reading
 * starts from a default-constructed state and overwrites it field by field, with fallbacks passed
 * to the reader.
 */
#include "model/InterfaceState.h"

#include "model/Json.h"

namespace bramblet {

InterfaceState InterfaceState::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    InterfaceState s;
    // The sizes stay optional, so a missing width is not confused with a stored zero.
    s.sidebarWidth = r.optionalNumber("sidebarWidth");
    s.fileDrawerWidth = r.optionalNumber("fileDrawerWidth");
    s.fileDrawerBottomHeight = r.optionalNumber("fileDrawerBottomHeight");
    s.isDrawerAgentsCollapsed = r.boolean("isDrawerAgentsCollapsed", false);
    s.showsDrawerAgentsInSelectedWorkspaceOnly = r.boolean("showsDrawerAgentsInSelectedWorkspaceOnly", false);
    s.expandedProjectIds = r.uuidSet("expandedProjectIds");
    s.sidebarShowsAllWorkspaces = r.boolean("sidebarShowsAllWorkspaces", false);
    s.isDashboardPinned = r.boolean("isDashboardPinned", false);
    s.dashboardHeightShare = r.optionalNumber("dashboardHeightShare");
    s.dashboardTabOrder = r.stringList("dashboardTabOrder");
    s.settingsSection = r.optionalString("settingsSection");
    // This flag and the next fall back to true, unlike the other booleans. Each fallback repeats
    // the initialiser in the struct; if they drifted apart, an empty object would no longer read
    // as empty().
    s.newWorktreeOpensNewView = r.boolean("newWorktreeOpensNewView", true);
    s.addServiceStartsRightAway = r.boolean("addServiceStartsRightAway", true);
    s.hasShownScreenshotNotice = r.boolean("hasShownScreenshotNotice", false);
    s.hasHiddenCompareTip = r.boolean("hasHiddenCompareTip", false);
    return s;
}

QJsonObject InterfaceState::toJson() const
{
    // Keys must match those in fromJson letter for letter, or a saved preference is not found on
    // the next read.
    return json::Writer()
        .set("sidebarWidth", sidebarWidth)
        .set("fileDrawerWidth", fileDrawerWidth)
        .set("fileDrawerBottomHeight", fileDrawerBottomHeight)
        .set("isDrawerAgentsCollapsed", isDrawerAgentsCollapsed)
        .set("showsDrawerAgentsInSelectedWorkspaceOnly", showsDrawerAgentsInSelectedWorkspaceOnly)
        .set("expandedProjectIds", expandedProjectIds)
        .set("sidebarShowsAllWorkspaces", sidebarShowsAllWorkspaces)
        .set("isDashboardPinned", isDashboardPinned)
        .set("dashboardHeightShare", dashboardHeightShare)
        .set("dashboardTabOrder", dashboardTabOrder)
        .set("settingsSection", settingsSection)
        .set("newWorktreeOpensNewView", newWorktreeOpensNewView)
        .set("addServiceStartsRightAway", addServiceStartsRightAway)
        .set("hasShownScreenshotNotice", hasShownScreenshotNotice)
        .set("hasHiddenCompareTip", hasHiddenCompareTip);
}

} // namespace bramblet
