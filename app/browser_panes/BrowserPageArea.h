#pragma once

// What the page area of a browser pane shows over (or instead of) the page, decided from the tab's
// record: the stopped tab, the wait for a server, a server that does not run, a first load that
// failed, the attachment panels; and the bar for a later navigation that failed, the load bar, and
// what the toolbar's reload control does in each state. Pure functions; the pane draws them.

#include "model/BrowserSession.h"

#include <QString>

#include <optional>

namespace bramblet {

struct PageAreaCover {
    enum class Kind { none, stopped, waitingForServer, serverNotRunning, failedFirstLoad, reattaching, attachFailed };
    enum class Action { none, startTab, startServer, retryLoad, retryAttach };

    Kind kind = Kind::none;
    QString symbol;
    QString text;
    QString detail; // smaller text under the line; empty: none
    QString button; // empty: none
    Action action = Action::none;
    bool spinner = false;

    bool operator==(const PageAreaCover &) const = default;
};

// `serviceRunning`: the tab has no service, or its service runs.
PageAreaCover pageAreaCover(const BrowserSession &session, bool stopped, bool serviceRunning);

// The spinner beneath the page while a first load is under way.
bool showsSpinnerBeneathPage(const BrowserSession &session);

// A later navigation failed after the page had loaded: its message, shown in a bar over the page.
std::optional<QString> navigationErrorMessage(const BrowserSession &session);

bool showsLoadBar(const BrowserSession &session, bool paneDragActive);

struct ReloadControl {
    enum class Action { reattach, stopLoading, cancelRetry, reload };
    QString icon;
    QString help;
    Action action = Action::reload;
};

ReloadControl reloadControl(const BrowserSession &session);

// The pane's title for the tab: the label of the project link it came from, the page's last
// title, its short address, its service's name, else "Browser".
QString browserPaneTitle(const BrowserSession &session, const std::optional<QString> &linkLabel,
                         const std::optional<QString> &serviceName);
// The page's last title and the short address, each unless it is the title, joined by " · ".
std::optional<QString> browserPaneSubtitle(const BrowserSession &session, const QString &title);

} // namespace bramblet
