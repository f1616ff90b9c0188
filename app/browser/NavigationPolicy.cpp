/*
 * Sorts one navigation request into a verdict, an optional follow-up action and the trace lines
 * for it. decideNavigation runs its checks in a fixed order and returns at the first that settles
 * the matter: download, Ctrl-click, new window, overtaken load, agent block, then the routing from
 * navigationDisposition. The state that outlives a call is the caller's RequestedNavigation, so
 * the same object must be passed for each request of one tab. Nothing is loaded or opened here;
 * the caller acts on the decision.
 */
#include "browser/NavigationPolicy.h"

#include "browser/AddressRules.h"
#include "browser/LogText.h"

namespace bramblet {

// The unnamed parameter only picks the overload; its value is never read.
EnumNames<NavigationRoutingDisposition> enumNames(NavigationRoutingDisposition)
{
    static constexpr EnumName<NavigationRoutingDisposition> names[] = {
        {NavigationRoutingDisposition::allowInPlace, "allowInPlace"},
        {NavigationRoutingDisposition::followOutsideLink, "followOutsideLink"},
        {NavigationRoutingDisposition::openInNewTab, "openInNewTab"},
        {NavigationRoutingDisposition::openExternal, "openExternal"},
        {NavigationRoutingDisposition::openPopupWindow, "openPopupWindow"}};
    return names;
}

EnumNames<NavigationType> enumNames(NavigationType)
{
    static constexpr EnumName<NavigationType> names[] = {
        {NavigationType::linkActivated, "link"},           {NavigationType::formSubmitted, "formSubmit"},
        {NavigationType::backForward, "backForward"},      {NavigationType::reload, "reload"},
        {NavigationType::formResubmitted, "formResubmit"}, {NavigationType::other, "other"}};
    return names;
}

// A new address gets the full number of restarts, so the count left by the previous one must not
// carry over.
void RequestedNavigation::set(const QUrl &address)
{
    url = address;
    restarts = 0;
}

void RequestedNavigation::clear()
{
    url.reset();
    restarts = 0;
}

// When the page reports none, the requested address is dropped only if it is still the one last
// reported by script. If script reported A and a link then set B, the report of none leaves B in
// place.
void RequestedNavigation::noteScriptNavigation(const std::optional<QUrl> &address)
{
    if (address) {
        set(*address);
    } else if (url == scriptRequestURL) {
        clear();
    }
    // Stored last, because the comparison above needs the previously reported address.
    scriptRequestURL = address;
}

namespace {

// Cuts at the first "#". In the fully encoded form a "#" inside the path or query is written as
// %23, so the first one found starts the fragment: "/p?x=1#top" becomes "/p?x=1".
QString withoutFragment(const QUrl &url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype hash = text.indexOf(u'#');
    return hash < 0 ? text : text.left(hash);
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Addresses in the traces pass through here, while followUpURL keeps the full address; log that
// one only through this function too.
QString logURL(const std::optional<QUrl> &url)
{
    return logtext::address(url);
}

} // namespace

// Any result but allowInPlace implies that action.url is set, and decideNavigation dereferences it
// on that ground. Only a main-frame link to another origin gets past the first test; form
// submissions, history moves and subframes stay in place.
NavigationRoutingDisposition navigationDisposition(const NavigationAction &action, const std::optional<QUrl> &shown,
                                                   bool belongsToProject)
{
    if (!action.url || !shown || action.type != NavigationType::linkActivated || !action.targetIsMainFrame ||
        hasSameOrigin(*action.url, *shown)) {
        return NavigationRoutingDisposition::allowInPlace;
    }
    if (isWebScheme(*action.url)) {
        return belongsToProject ? NavigationRoutingDisposition::openInNewTab
                                : NavigationRoutingDisposition::followOutsideLink;
    }
    return NavigationRoutingDisposition::openExternal;
}

// Besides the engine's own reload type, a navigation of type other to the shown page counts, with
// fragments ignored: "/a#x" while "/a#y" is shown is a reload.
bool isPageReload(const NavigationAction &action, const std::optional<QUrl> &shown)
{
    if (action.type == NavigationType::reload) {
        return true;
    }
    return action.type == NavigationType::other && action.url && shown &&
        withoutFragment(*action.url) == withoutFragment(*shown);
}

// With no page shown yet, any main-frame link counts as leading to another page. A link that only
// changes the fragment does not.
bool isLinkToAnotherPage(const NavigationAction &action, const std::optional<QUrl> &shown)
{
    if (action.type != NavigationType::linkActivated || !action.hasTargetFrame || !action.targetIsMainFrame ||
        action.shouldDownload || !action.url) {
        return false;
    }
    return !shown || withoutFragment(*action.url) != withoutFragment(*shown);
}

bool isDownloadResponse(std::optional<int> httpStatus, const QString &contentDisposition, bool canShowType,
                        bool mainFrame)
{
    // Tested before the header, so a 204 marked as an attachment is still no download. A missing
    // status equals neither number and falls through.
    if (httpStatus == 204 || httpStatus == 205) {
        return false;
    }
    if (contentDisposition.trimmed().toLower().startsWith(u"attachment")) {
        return true;
    }
    return !canShowType && mainFrame;
}

// The decision starts as allow, in place, without follow-up, and each branch changes only what
// differs. `requested` is changed at three points: the restart count, the clearing after the last
// restart, and the new address of an allowed link.
NavigationDecision decideNavigation(const NavigationAction &action, const NavigationContext &context,
                                    RequestedNavigation &requested)
{
    NavigationDecision decision;
    const QString url = logURL(action.url);
    if (action.shouldDownload) {
        decision.traces << QStringLiteral("policy download url=") + url;
        decision.verdict = NavigationVerdict::download;
        return decision;
    }
    // Ctrl-click on a web link: the default browser, unless an agent drives the tab.
    if (action.type == NavigationType::linkActivated && action.commandKey && action.url && isWebScheme(*action.url)) {
        decision.verdict = NavigationVerdict::cancel;
        if (context.agentDrives) {
            decision.traces << QStringLiteral("command-click blocked while an agent drives the tab url=") + url;
            decision.followUp = NavigationFollowUp::noteBlockedForAgent;
        } else {
            decision.traces << QStringLiteral("command-click opened in default browser url=") + url;
            decision.followUp = NavigationFollowUp::openExternally;
        }
        decision.followUpURL = *action.url;
        return decision;
    }
    // Returns with the default verdict, allow, and leaves the requested address alone, since the
    // load belongs to another window.
    if (!action.hasTargetFrame) {
        decision.traces << QStringLiteral("policy new window url=") + url + QStringLiteral(" decision=allow");
        return decision;
    }

    // Routing compares with the tab's address, whereas the reload and link tests below compare
    // with the current history entry, which is none until the tab has shown a page.
    decision.disposition = navigationDisposition(action, context.shown, context.belongsToProject);
    const QString requestedText = requested.url ? logURL(requested.url) : QStringLiteral("none");
    if (action.targetIsMainFrame) {
        decision.traces << QStringLiteral("policy type=%1 url=%2 shown=%3 disposition=%4 download=%5 requested=%6 "
                                          "restarts=%7")
                               .arg(enumText(action.type), url, logURL(context.backForwardCurrent),
                                    enumText(decision.disposition),
                                    action.shouldDownload ? QStringLiteral("true") : QStringLiteral("false"),
                                    requestedText)
                               .arg(requested.restarts);

        // Page A is shown, B is requested and A reloads itself: the reload is cancelled and B is
        // loaded again. This happens for restarts 0, 1 and 2; the fourth reload finds 3, passes,
        // and B is forgotten. A request for B itself fails the inequality and is never cancelled
        // here.
        if (requested.url && requested.url != action.url && isPageReload(action, context.backForwardCurrent)) {
            if (requested.restarts < RequestedNavigation::maxRestarts) {
                requested.restarts += 1;
                decision.traces << QStringLiteral("page reload of %1 replaced requested load; loading %2 again "
                                                  "(restart %3)")
                                       .arg(url, requestedText)
                                       .arg(requested.restarts);
                decision.verdict = NavigationVerdict::cancel;
                decision.followUp = NavigationFollowUp::loadRequestedAgain;
                decision.followUpURL = *requested.url;
                return decision;
            }
            decision.traces << QStringLiteral("page reload allowed after %1 restarts of %2")
                                   .arg(requested.restarts)
                                   .arg(requestedText);
            requested.clear();
        }
    }

    // This also catches followOutsideLink, which would otherwise load in the tab, so it has to
    // come before the switch.
    if (decision.disposition != NavigationRoutingDisposition::allowInPlace && context.agentDrives) {
        decision.traces << QStringLiteral("outside link blocked while an agent drives the tab url=") + url;
        decision.verdict = NavigationVerdict::cancel;
        decision.followUp = NavigationFollowUp::noteBlockedForAgent;
        decision.followUpURL = action.url.value_or(QUrl());
        return decision;
    }

    switch (decision.disposition) {
    case NavigationRoutingDisposition::allowInPlace:
    case NavigationRoutingDisposition::followOutsideLink:
        // The link's target becomes the requested address, so a late reload of the old page cannot
        // displace it either. It is set only here, once the load is sure to be allowed in this
        // tab.
        if (isLinkToAnotherPage(action, context.backForwardCurrent)) {
            requested.set(*action.url);
        }
        if (action.targetIsMainFrame) {
            decision.traces << QStringLiteral("policy decision=allow requested=") +
                    (requested.url ? logURL(requested.url) : QStringLiteral("none"));
        }
        decision.verdict = NavigationVerdict::allow;
        break;
    case NavigationRoutingDisposition::openInNewTab:
        decision.verdict = NavigationVerdict::cancel;
        decision.followUp = NavigationFollowUp::openInNewTab;
        decision.followUpURL = *action.url;
        break;
    // navigationDisposition never returns openPopupWindow; it is listed to keep the switch
    // complete.
    case NavigationRoutingDisposition::openExternal:
    case NavigationRoutingDisposition::openPopupWindow:
        decision.traces << QStringLiteral("opening external url=") + url;
        decision.verdict = NavigationVerdict::cancel;
        decision.followUp = NavigationFollowUp::openExternally;
        decision.followUpURL = *action.url;
        break;
    }
    return decision;
}

} // namespace bramblet
