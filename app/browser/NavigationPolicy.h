#pragma once

// What happens to a navigation of a tab, decided without the engine: whether a link loads in the
// tab, opens as a tab beside it, leaves for another program, becomes a download or is refused
// while an agent drives the tab. It also keeps the address the application asked for, so a reload
// of the previous page that arrives before that address committed loads the asked-for address
// again (at most three times). The coordinator feeds the engine's requests in and acts on the
// decision; every line it should trace comes with the decision.

#include "model/EnumText.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace bramblet {

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };
// The names the traces give: "link", "formSubmit", "backForward", "reload", "formResubmit", "other".
EnumNames<NavigationType> enumNames(NavigationType);

enum class NavigationRoutingDisposition {
    allowInPlace,
    followOutsideLink,
    openInNewTab,
    openExternal,
    openPopupWindow
};
EnumNames<NavigationRoutingDisposition> enumNames(NavigationRoutingDisposition);

struct NavigationAction {
    NavigationType type = NavigationType::other;
    std::optional<QUrl> url;
    bool hasTargetFrame = true; // false: the page asks for a new window
    bool targetIsMainFrame = true;
    bool shouldDownload = false;
    bool commandKey = false; // Ctrl held (or a middle click): open outside
};

struct NavigationContext {
    std::optional<QUrl> shown;              // the tab's address, or none
    std::optional<QUrl> backForwardCurrent; // the current history entry, or none (never showed a page)
    bool belongsToProject = false;
    bool agentDrives = false;
};

// The address asked for and not yet committed, and how often it was loaded again over a reload.
struct RequestedNavigation {
    static constexpr int maxRestarts = 3;

    std::optional<QUrl> url;
    int restarts = 0;
    std::optional<QUrl> scriptRequestURL;

    void set(const QUrl &address);
    void clear();
    // The page reported a script navigation (or none).
    void noteScriptNavigation(const std::optional<QUrl> &address);
};

enum class NavigationVerdict { allow, cancel, download };
enum class NavigationFollowUp { none, openExternally, openInNewTab, noteBlockedForAgent, loadRequestedAgain };

struct NavigationDecision {
    NavigationVerdict verdict = NavigationVerdict::allow;
    NavigationRoutingDisposition disposition = NavigationRoutingDisposition::allowInPlace;
    NavigationFollowUp followUp = NavigationFollowUp::none;
    QUrl followUpURL;
    QStringList traces;
};

NavigationRoutingDisposition navigationDisposition(const NavigationAction &action, const std::optional<QUrl> &shown,
                                                   bool belongsToProject);
bool isPageReload(const NavigationAction &action, const std::optional<QUrl> &shown);
bool isLinkToAnotherPage(const NavigationAction &action, const std::optional<QUrl> &shown);
// A response the tab saves instead of showing: an attachment (but never a 204/205), or a main-frame
// type the engine cannot show.
bool isDownloadResponse(std::optional<int> httpStatus, const QString &contentDisposition, bool canShowType,
                        bool mainFrame);

NavigationDecision decideNavigation(const NavigationAction &action, const NavigationContext &context,
                                    RequestedNavigation &requested);

} // namespace bramblet
