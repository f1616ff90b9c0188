// Which tab a call acts on, and the view where an agent's browser work happens.

#include "browser_agent/BrowserAgentController.h"

#include "model/Paths.h"

#include <QDir>
#include <QRegularExpression>

namespace bramblet {

namespace {

// A view with this workspace id may show projects of any workspace; homeView lets it match every
// candidate folder but ranks it last.
const QUuid focusWorkspaceId = QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));

// Expands a leading "~" or "~/" and cleans absolute paths, so that with the home folder /home/name
// the text "~/code/../app" becomes /home/name/app. Text that is still relative, "~other/app"
// included, comes back unchanged, and homeView rejects it by its missing slash.
QString standardised(const QString &path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/"))) {
        expanded = QDir::homePath() + expanded.mid(1);
    }
    if (!expanded.startsWith(QLatin1Char('/'))) {
        return expanded;
    }
    QString clean = QDir::cleanPath(expanded);
    return clean;
}

std::optional<Layout> layoutById(const QList<Layout> &layouts, const QUuid &id)
{
    for (const Layout &layout : layouts) {
        if (layout.id == id) {
            return layout;
        }
    }
    return std::nullopt;
}

// The folder a service belongs to: its projectId's folder, else the folder holding its directory.
std::optional<Project> serviceFolder(const Service &service, const Workspace &workspace)
{
    // A projectId that names no folder of this workspace is not an error; the lookup by directory
    // below then decides.
    if (service.projectId) {
        for (const Project &folder : workspace.folders) {
            if (folder.id == *service.projectId) {
                return folder;
            }
        }
    }
    return workspace.projectContainingPath(service.workingDirectory);
}

} // namespace

// The first view whose panels hold the caller's agent session. Callers without a session, and
// sessions placed in no view, get nothing.
std::optional<QUuid> BrowserAgentController::agentLayoutId(const Caller &caller) const
{
    if (!caller.agentSessionId) {
        return std::nullopt;
    }
    for (const Layout &layout : m_world.layouts()) {
        if (layout.root.panelIdForAgentSession(*caller.agentSessionId)) {
            return layout.id;
        }
    }
    return std::nullopt;
}

// Picks the view in three steps: find the deepest project folder holding the working directory,
// score the views that show that folder, then fall back to the agent's own view. The match in the
// result tells resolveNavigateTarget which folder's services to prefer, and is empty when no
// folder is known.
std::variant<BrowserAgentController::HomeView, BrowserAgentController::ResolveError> BrowserAgentController::homeView(
    const Caller &caller) const
{
    const QList<Layout> layouts = m_world.layouts();
    std::optional<Layout> agentView;
    if (const std::optional<QUuid> id = agentLayoutId(caller)) {
        agentView = layoutById(layouts, *id);
    }
    // Without a directory there is no project to look for, so the agent's own view is taken as it
    // is, and only a caller that has no such view is asked for the directory.
    if (!caller.workingDirectory) {
        if (agentView) {
            return HomeView{agentView->id, agentView->name, std::nullopt};
        }
        return ResolveError{QStringLiteral(
            "Pass working_directory: the absolute path of the folder you are working in. Bramblet opens the browser "
            "in the view that shows the project holding that folder.")};
    }
    const QString path = standardised(*caller.workingDirectory);
    if (!path.startsWith(QLatin1Char('/'))) {
        return ResolveError{
            QStringLiteral("working_directory must be an absolute path, such as /home/name/code/app. \"") +
            *caller.workingDirectory + QStringLiteral("\" is not one.")};
    }
    // Each workspace offers at most one folder, so the same folder opened in two workspaces gives
    // two candidates.
    const QList<Workspace> workspaces = m_world.workspaces();
    QList<QPair<Project, Workspace>> candidates;
    for (const Workspace &workspace : workspaces) {
        if (const std::optional<Project> folder = m_world.projectForPath(path, workspace)) {
            candidates.append({*folder, workspace});
        }
    }
    // The length of the root path stands for its depth. For /home/name/code/app/web, a root
    // /home/name/code (15 characters) loses to /home/name/code/app (19). Roots of equal length all
    // stay in, and with no candidates the value stays -1 and nothing is kept.
    qsizetype deepest = -1;
    for (const auto &candidate : candidates) {
        deepest = std::max(deepest, standardised(candidate.first.rootPath).size());
    }
    QList<QPair<Project, Workspace>> kept;
    for (const auto &candidate : candidates) {
        if (standardised(candidate.first.rootPath).size() == deepest) {
            kept.append(candidate);
        }
    }
    const QMap<QUuid, AgentSession> agents = m_world.agentSessions();
    // A view shows a folder when it holds a service or an agent session belonging to it. The
    // workspace is compared first, so that a view of another workspace cannot match, save for the
    // focus workspace. Browser tabs in the view do not count.
    const auto showsProject = [&](const Layout &layout, const Project &folder, const Workspace &workspace) {
        if (layout.workspaceId != workspace.id && layout.workspaceId != focusWorkspaceId) {
            return false;
        }
        for (const QUuid &serviceId : layout.root.projectIds()) {
            for (const Service &service : workspace.projects) {
                if (service.id == serviceId) {
                    const std::optional<Project> owner = serviceFolder(service, workspace);
                    if (owner && owner->id == folder.id) {
                        return true;
                    }
                }
            }
        }
        for (const QUuid &agentId : layout.root.agentSessionIds()) {
            const auto session = agents.constFind(agentId);
            if (session == agents.cend()) {
                continue;
            }
            std::optional<Project> owner;
            // A session tied to a service is judged by that service alone. If the service is not
            // in this workspace the owner stays empty, and the session's working directory is not
            // tried instead.
            if (session->projectId) {
                for (const Service &service : workspace.projects) {
                    if (service.id == *session->projectId) {
                        owner = serviceFolder(service, workspace);
                    }
                }
            } else {
                owner = m_world.projectForPath(session->workingDirectory, workspace);
            }
            if (owner && owner->id == folder.id) {
                return true;
            }
        }
        return false;
    };
    const std::optional<QUuid> selected = m_world.selectedLayoutId();
    std::optional<Layout> best;
    std::optional<QPair<Project, Workspace>> bestMatch;
    int bestScore = 0;
    for (const Layout &layout : layouts) {
        std::optional<QPair<Project, Workspace>> shown;
        // Equal candidates are tried in workspace order, and the first one this view shows becomes
        // its match.
        for (const auto &candidate : kept) {
            if (showsProject(layout, candidate.first, candidate.second)) {
                shown = candidate;
                break;
            }
        }
        if (!shown) {
            continue;
        }
        // Lower is better: 0 the agent's own view, 1 the selected view, 2 a view with a browser
        // pane, 3 any other, 4 a focus view. The order of the tests matters: a focus view with a
        // browser pane must still get 4, while one that is selected gets 1.
        int score = 3;
        if (agentView && layout.id == agentView->id) {
            score = 0;
        } else if (selected && layout.id == *selected) {
            score = 1;
        } else if (layout.workspaceId == focusWorkspaceId) {
            score = 4;
        } else if (layout.root.firstBrowserPanelId()) {
            score = 2;
        }
        // The strict comparison leaves ties with the earlier view, so the choice follows the order
        // of layouts().
        if (!best || score < bestScore) {
            best = layout;
            bestMatch = shown;
            bestScore = score;
        }
    }
    if (best) {
        return HomeView{best->id, best->name, bestMatch};
    }
    // An agent placed in a view still gets that view when no view shows its project, or when no
    // project holds the path. The two errors below therefore reach only callers without a view of
    // their own.
    if (agentView) {
        return HomeView{agentView->id, agentView->name,
                        kept.isEmpty() ? std::nullopt : std::optional<QPair<Project, Workspace>>(kept.first())};
    }
    if (!kept.isEmpty()) {
        return ResolveError{QStringLiteral("The project \"") + kept.first().first.name + QStringLiteral("\" holds ") +
                            path +
                            QStringLiteral(", but no view shows it. Add one of its services to a view with "
                                           "add_project_to_layout, or pass tab with a tab id from browser_tabs to use "
                                           "a tab that is open.")};
    }
    return ResolveError{QStringLiteral("No project in Bramblet holds ") + path +
                        QStringLiteral(". Ask the user to add the folder as a project in Bramblet, or pass tab with a "
                                       "tab id from browser_tabs to use a tab that is open.")};
}

// Builds the numbered tab list: home view first, then the selected view, then the rest.
// matchTabReference counts in this same order, so a change to the order changes which tab a number
// means.
QList<BrowserAgentController::TabEntry> BrowserAgentController::tabEntries(const Caller &caller) const
{
    std::optional<QUuid> home;
    if (caller.workingDirectory) {
        const auto view = homeView(caller);
        if (const auto *found = std::get_if<HomeView>(&view)) {
            home = found->layoutId;
        }
    }
    // Reached without a working directory, or when homeView refused it; a bad directory thus costs
    // the caller the ordering by project but not the list.
    if (!home) {
        home = agentLayoutId(caller);
    }
    const std::optional<QUuid> selected = m_world.selectedLayoutId();
    QList<Layout> ordered = m_world.layouts();
    const auto rank = [&](const Layout &layout) {
        if (home && layout.id == *home) {
            return 0;
        }
        return selected && layout.id == *selected ? 1 : 2;
    };
    // The sort must be stable so that views of equal rank keep their order and numbers do not
    // shift between calls. With views A, B (selected) and C (home) the result is C, B, A.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Layout &a, const Layout &b) { return rank(a) < rank(b); });
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    QList<TabEntry> entries;
    QSet<QUuid> listed;
    for (const Layout &layout : ordered) {
        const QList<QUuid> active = layout.root.activeBrowserSessionIds();
        for (const QUuid &tab : layout.root.browserSessionIds()) {
            // A tab held by two views is listed once, under the better ranked one. Ids that the
            // session store no longer knows are left out, so that they take up no number.
            if (listed.contains(tab) || !sessions.contains(tab)) {
                continue;
            }
            const std::optional<QUuid> panel = layout.root.panelIdForBrowserSession(tab);
            if (!panel) {
                continue;
            }
            entries.append(TabEntry{tab, layout.id, layout.name, *panel, active.contains(tab)});
            listed.insert(tab);
        }
    }
    return entries;
}

// Reads the reference in three ways, in this order: a full id, the start of an id that fits
// exactly one tab, and a position in the caller's tab list counted from 1.
std::optional<QUuid> BrowserAgentController::matchTabReference(const QString &reference, const Caller &caller) const
{
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    const QUuid full(reference);
    // An id written with hyphens and without braces has 36 characters; shorter text is left to the
    // prefix test.
    if (!full.isNull() && reference.size() >= 36 && sessions.contains(full)) {
        return full;
    }
    const QString lower = reference.toLower();
    // Digits can also begin an id. "1234" is therefore tried as a prefix first and as a position
    // only if it does not fit exactly one tab, while "12" is too short for a prefix and can only
    // be a position.
    if (lower.size() >= 4) {
        std::optional<QUuid> only;
        int count = 0;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            if (it.key().toString(QUuid::WithoutBraces).toLower().startsWith(lower)) {
                only = it.key();
                ++count;
            }
        }
        // A prefix shared by several tabs picks none of them, since guessing could send the call
        // to the wrong page.
        if (count == 1) {
            return only;
        }
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (number.match(reference).hasMatch()) {
        bool ok = false;
        const qlonglong n = reference.toLongLong(&ok);
        // Numbers count in the list this caller is shown, not in another caller's.
        const QList<TabEntry> entries = tabEntries(caller);
        // The flag is false when the number overflows. "2" gives entries[1], while "0", "-1" and
        // numbers past the end of the list match nothing.
        if (ok && n >= 1 && n <= entries.size()) {
            return entries[qsizetype(n - 1)].sessionId;
        }
    }
    return std::nullopt;
}

// Each agent session has its own remembered tab. Callers without a session share a single slot, so
// the latest of them replaces what another left there.
void BrowserAgentController::rememberTarget(const QUuid &sessionId, const Caller &caller)
{
    if (caller.agentSessionId) {
        m_agentTargets.insert(*caller.agentSessionId, sessionId);
    } else {
        m_unattributedTarget = sessionId;
    }
}

std::optional<QUuid> BrowserAgentController::rememberedTarget(const Caller &caller) const
{
    std::optional<QUuid> target;
    if (caller.agentSessionId) {
        if (const auto found = m_agentTargets.constFind(*caller.agentSessionId); found != m_agentTargets.cend()) {
            target = *found;
        }
    } else {
        target = m_unattributedTarget;
    }
    // Closing a tab does not have to clear what was remembered: an id missing from the store is
    // ignored here, and the caller is treated as having no target.
    if (target && m_world.browserSessions().contains(*target)) {
        return target;
    }
    return std::nullopt;
}

// A tab that is named becomes the caller's remembered target, so later calls can leave the
// argument out. A name that matches nothing is an error and never falls back to the current tab,
// and the earlier target stays as it was.
std::variant<QUuid, BrowserAgentController::ResolveError> BrowserAgentController::resolveTab(const QJsonValue &tab,
                                                                                             const Caller &caller)
{
    const std::optional<QString> text = stringArgument(tab);
    if (text && !text->isEmpty()) {
        const std::optional<QUuid> matched = matchTabReference(*text, caller);
        if (!matched) {
            return ResolveError{QStringLiteral("No browser tab matches \"") + *text +
                                QStringLiteral("\". Call browser_tabs to list tabs.")};
        }
        rememberTarget(*matched, caller);
        return *matched;
    }
    // The current tab is only looked up, not remembered, so a call without the argument does not
    // bind the caller to it.
    if (const std::optional<QUuid> current = currentTab(caller)) {
        return *current;
    }
    return ResolveError{
        QStringLiteral("No browser tab is open in Bramblet. Open one with browser_tabs action=\"new\" url=\"...\".")};
}

// Goes from the most specific hint to the least: the remembered tab, a front tab of the caller's
// project, a front tab in the agent's view, another tab of the project, the focused tab, and a
// front tab of the selected view. Each id it returns was found in the session store.
std::optional<QUuid> BrowserAgentController::currentTab(const Caller &caller) const
{
    if (const std::optional<QUuid> remembered = rememberedTarget(caller)) {
        return remembered;
    }
    const QList<TabEntry> entries = tabEntries(caller);
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    if (caller.projectId) {
        // The entries begin with the home view, so a project tab in front there wins over one in
        // another view.
        for (const TabEntry &entry : entries) {
            if (entry.isActiveInPanel && sessions.value(entry.sessionId).projectId == caller.projectId) {
                return entry.sessionId;
            }
        }
    }
    if (const std::optional<QUuid> agentView = agentLayoutId(caller)) {
        for (const TabEntry &entry : entries) {
            if (entry.layoutId == *agentView && entry.isActiveInPanel) {
                return entry.sessionId;
            }
        }
    }
    // Here the project has no tab in front of a pane. An attached one is taken at once; otherwise
    // the first in id order serves, even if no view holds it.
    if (caller.projectId) {
        std::optional<QUuid> any;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            if (it->projectId != caller.projectId) {
                continue;
            }
            if (it->attachmentState == BrowserSession::AttachmentState::attached) {
                return it.key();
            }
            if (!any) {
                any = it.key();
            }
        }
        if (any) {
            return any;
        }
    }
    // The focused id is checked against the store, since it comes from a separate call and might
    // name a tab the store does not have.
    if (const std::optional<QUuid> active = m_world.activeBrowserSessionId(); active && sessions.contains(*active)) {
        return active;
    }
    if (const std::optional<QUuid> selected = m_world.selectedLayoutId()) {
        for (const TabEntry &entry : entries) {
            if (entry.layoutId == *selected && entry.isActiveInPanel) {
                return entry.sessionId;
            }
        }
    }
    return std::nullopt;
}

// Answers only whether the caller's current tab lies in this view. It does not look for another
// tab there when the current one is elsewhere.
std::optional<QUuid> BrowserAgentController::currentTabInLayout(const Caller &caller, const QUuid &layoutId) const
{
    const std::optional<QUuid> tab = currentTab(caller);
    if (!tab) {
        return std::nullopt;
    }
    const std::optional<Layout> layout = layoutById(m_world.layouts(), layoutId);
    if (layout && layout->root.panelIdForBrowserSession(*tab)) {
        return tab;
    }
    return std::nullopt;
}

// A current tab settles the project, and the agent session's own project is consulted only when
// there is no such tab.
std::optional<QUuid> BrowserAgentController::projectIdForCall(const Caller &caller) const
{
    if (const std::optional<QUuid> tab = currentTab(caller)) {
        return m_world.browserSessions().value(*tab).projectId;
    }
    if (caller.agentSessionId) {
        const QMap<QUuid, AgentSession> agents = m_world.agentSessions();
        if (const auto found = agents.constFind(*caller.agentSessionId); found != agents.cend()) {
            return found->projectId;
        }
    }
    return std::nullopt;
}

// Decides between an existing tab and a new one for a navigation. Unlike resolveTab it does not
// fall back to the focused tab or the selected view, so a page the user is looking at elsewhere is
// not replaced.
std::variant<BrowserAgentController::NavigateTarget, BrowserAgentController::ResolveError>
BrowserAgentController::resolveNavigateTarget(const QJsonObject &arguments, const Caller &caller)
{
    const QJsonValue tab = arguments.value(QLatin1String("tab"));
    // A named tab needs no home view, so this path also works for a caller that gives no working
    // directory.
    if (const std::optional<QString> text = stringArgument(tab); text && !text->isEmpty()) {
        auto resolved = resolveTab(tab, caller);
        if (auto *error = std::get_if<ResolveError>(&resolved)) {
            return *error;
        }
        return NavigateTarget(std::get<QUuid>(resolved));
    }
    const auto homeOrError = homeView(caller);
    // The home view is settled before the remembered tab is considered, so a caller without one
    // gets the error even if it has used a tab before.
    if (const auto *error = std::get_if<ResolveError>(&homeOrError)) {
        return *error;
    }
    const HomeView home = std::get<HomeView>(homeOrError);
    if (const std::optional<QUuid> remembered = rememberedTarget(caller)) {
        // An agent keeps its own tab in whatever view it is. The shared slot of the other callers
        // may hold a tab chosen by someone working on another project, so it counts only if it
        // lies in this caller's home view.
        if (caller.agentSessionId) {
            return NavigateTarget(*remembered);
        }
        const std::optional<Layout> layout = layoutById(m_world.layouts(), home.layoutId);
        if (layout && layout->root.panelIdForBrowserSession(*remembered)) {
            return NavigateTarget(*remembered);
        }
    }
    // Only front tabs of the home view are candidates; tabs behind them are left alone. tabEntries
    // ranks the same view first, so a tab shared with another view still appears under it.
    QList<TabEntry> shown;
    for (const TabEntry &entry : tabEntries(caller)) {
        if (entry.layoutId == home.layoutId && entry.isActiveInPanel) {
            shown.append(entry);
        }
    }
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    std::optional<QUuid> chosen;
    if (caller.projectId) {
        for (const TabEntry &entry : shown) {
            if (sessions.value(entry.sessionId).projectId == caller.projectId) {
                chosen = entry.sessionId;
                break;
            }
        }
    }
    // Next best is a tab of any service in the matched folder, which covers callers that gave a
    // directory but no project of their own.
    if (!chosen && home.match) {
        QSet<QUuid> services;
        for (const Service &service : home.match->second.servicesInProject(home.match->first.id)) {
            services.insert(service.id);
        }
        for (const TabEntry &entry : shown) {
            const std::optional<QUuid> project = sessions.value(entry.sessionId).projectId;
            if (project && services.contains(*project)) {
                chosen = entry.sessionId;
                break;
            }
        }
    }
    // With no related tab, the first front tab of the view is reused, whatever project it belongs
    // to.
    if (!chosen && !shown.isEmpty()) {
        chosen = shown.first().sessionId;
    }
    if (chosen) {
        // Remembering the choice brings the caller's next navigation back to this tab, even if
        // another one is in front by then.
        rememberTarget(*chosen, caller);
        return NavigateTarget(*chosen);
    }
    // Nothing is remembered here, since the new tab has no id yet.
    return NavigateTarget(NewTab{home});
}

} // namespace bramblet
