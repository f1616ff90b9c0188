/*
 * Derives what a browser pane shows from the tab's session record, keeping no state of its own.
 * pageAreaCover() takes the first case that fits, so the order of its tests is the priority of the
 * covers. Whether the tab is attached and whether it has ever loaded divide the rest: before the
 * first success come covers and the spinner, after it the error bar and the load bar. The title is
 * worked out first and passed to the subtitle, which leaves out what the title already says.
 */
#include "browser_panes/BrowserPageArea.h"

#include "browser/AddressRules.h"

#include <QStringList>

namespace bramblet {

namespace {

using Lifecycle = BrowserSession::LifecycleState;
using Attachment = BrowserSession::AttachmentState;

bool attachedBeforeFirstLoad(const BrowserSession &session)
{
    return session.attachmentState == Attachment::attached && !session.hasLoadedSuccessfully;
}

PageAreaCover serverNotRunningCover()
{
    PageAreaCover cover;
    cover.kind = PageAreaCover::Kind::serverNotRunning;
    cover.symbol = QStringLiteral("stop.circle");
    cover.text = QStringLiteral("Server not running");
    return cover;
}

} // namespace

// The returned cover has kind none when nothing is to be laid over the page, which includes an
// attached tab that is loading or retrying its first page.
PageAreaCover pageAreaCover(const BrowserSession &session, bool stopped, bool serviceRunning)
{
    PageAreaCover cover;
    // Tested before the attachment and lifecycle states, so a stopped tab shows this cover
    // whatever its record still says. A tab without a project starts by itself; one with a project
    // offers to start the server.
    if (stopped) {
        const bool standalone = !session.projectId;
        cover.kind = PageAreaCover::Kind::stopped;
        cover.symbol = QStringLiteral("stop.circle");
        cover.text = standalone ? QStringLiteral("Browser stopped") : QStringLiteral("Server not running");
        cover.button = standalone ? QStringLiteral("Start") : QStringLiteral("Start Server");
        cover.action = standalone ? PageAreaCover::Action::startTab : PageAreaCover::Action::startServer;
        return cover;
    }
    if (session.attachmentState == Attachment::attaching) {
        cover.kind = PageAreaCover::Kind::reattaching;
        cover.text = QStringLiteral("Reattaching browser...");
        cover.spinner = true;
        return cover;
    }
    if (session.attachmentState == Attachment::attachFailed) {
        cover.kind = PageAreaCover::Kind::attachFailed;
        cover.symbol = QStringLiteral("display.trianglebadge.exclamationmark");
        cover.text = QStringLiteral("Browser failed to attach");
        cover.detail = session.lastAttachFailureReason.value_or(QString());
        cover.button = QStringLiteral("Retry Attach");
        cover.action = PageAreaCover::Action::retryAttach;
        return cover;
    }
    // From here on only a first load matters. Once a page has loaded, a later failure leaves it
    // visible and goes through navigationErrorMessage() instead.
    if (!attachedBeforeFirstLoad(session)) {
        return cover;
    }
    if (session.lifecycleState == Lifecycle::waitingForServer) {
        if (!serviceRunning) {
            return serverNotRunningCover();
        }
        cover.kind = PageAreaCover::Kind::waitingForServer;
        cover.text = QStringLiteral("Waiting for server...");
        cover.spinner = true;
        return cover;
    }
    if (session.lifecycleState == Lifecycle::failed) {
        // With the service down a retry could not help, so the failed load is shown as a server
        // that is not running, with no button.
        if (!serviceRunning) {
            return serverNotRunningCover();
        }
        cover.kind = PageAreaCover::Kind::failedFirstLoad;
        cover.symbol = QStringLiteral("exclamationmark.triangle");
        cover.text = QStringLiteral("Could not load the page");
        cover.detail = session.lastNavigationError.value_or(QString());
        cover.button = QStringLiteral("Retry");
        cover.action = PageAreaCover::Action::retryLoad;
    }
    return cover;
}

// Also true while waiting for a server, where pageAreaCover() lays its own cover on top.
bool showsSpinnerBeneathPage(const BrowserSession &session)
{
    return attachedBeforeFirstLoad(session) &&
        (session.lifecycleState == Lifecycle::waitingForServer || session.lifecycleState == Lifecycle::loading ||
         session.lifecycleState == Lifecycle::retrying);
}

// Requires an earlier successful load, so it never appears together with the failedFirstLoad
// cover. A missing or empty error text gives no bar.
std::optional<QString> navigationErrorMessage(const BrowserSession &session)
{
    if (session.attachmentState != Attachment::attached || !session.hasLoadedSuccessfully ||
        session.lifecycleState != Lifecycle::failed || !session.lastNavigationError ||
        session.lastNavigationError->isEmpty()) {
        return std::nullopt;
    }
    return session.lastNavigationError;
}

// A navigation started by a script counts as loading even while isLoading is false. The first load
// shows no bar, as the spinner stands for it.
bool showsLoadBar(const BrowserSession &session, bool paneDragActive)
{
    return session.attachmentState == Attachment::attached &&
        (session.isLoading || session.scriptNavigationURL.has_value()) && session.hasLoadedSuccessfully &&
        !paneDragActive;
}

// Attachment is tested first: a tab that is not attached offers to reattach whatever its lifecycle
// state, even while attaching. Waiting and failed tabs fall through to a plain reload.
ReloadControl reloadControl(const BrowserSession &session)
{
    if (session.attachmentState != Attachment::attached) {
        return {QStringLiteral("arrow.clockwise"), QStringLiteral("Reattach Browser"), ReloadControl::Action::reattach};
    }
    if (session.lifecycleState == Lifecycle::loading) {
        return {QStringLiteral("xmark"), QStringLiteral("Stop Loading"), ReloadControl::Action::stopLoading};
    }
    if (session.lifecycleState == Lifecycle::retrying) {
        return {QStringLiteral("arrow.clockwise"), QStringLiteral("Cancel Retry"), ReloadControl::Action::cancelRetry};
    }
    return {QStringLiteral("arrow.clockwise"), QStringLiteral("Reload"), ReloadControl::Action::reload};
}

// A link label wins as soon as it is set and is used unchanged. The page title is trimmed, so one
// of nothing but spaces falls through to the address.
QString browserPaneTitle(const BrowserSession &session, const std::optional<QString> &linkLabel,
                         const std::optional<QString> &serviceName)
{
    if (linkLabel) {
        return *linkLabel;
    }
    if (const QString page = session.lastPageTitle.trimmed(); !page.isEmpty()) {
        return page;
    }
    if (const std::optional<QString> address = displayAddress(session.url)) {
        return *address;
    }
    if (serviceName) {
        return *serviceName;
    }
    return QStringLiteral("Browser");
}

// With the title "Docs", the page title "Home" and an address shown as "localhost:3000" this gives
// "Home · localhost:3000"; with the title "Home" only the address is left. Nothing left gives
// nullopt rather than an empty string.
std::optional<QString> browserPaneSubtitle(const BrowserSession &session, const QString &title)
{
    QStringList parts;
    if (const QString page = session.lastPageTitle.trimmed(); !page.isEmpty() && page != title) {
        parts.append(page);
    }
    if (const std::optional<QString> address = displayAddress(session.url); address && *address != title) {
        parts.append(*address);
    }
    return parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral(" \u00B7 ")));
}

} // namespace bramblet
