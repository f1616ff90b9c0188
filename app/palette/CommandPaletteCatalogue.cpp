/*
 * Turns a snapshot of the app's state, the CommandPaletteContext, into the flat list of entries
 * the command palette can offer. catalogueItems() is the main path: it works out which workspaces
 * are in scope and which services and projects count as in view or focused, then appends one
 * section after another, calling worktreeItems() and jobItems() for two of them. The context is
 * only read, and items carry copies of what they act on. Item ids are a text prefix plus a UUID,
 * path or type, so the prefixes keep the sections apart. No typed text comes in here, so matching
 * it is left to the caller.
 */
#include "palette/CommandPaletteCatalogue.h"

#include "model/HexColor.h"
#include "palette/PaletteFileSearch.h"

#include <QCollator>
#include <QDir>
#include <QUrl>

#include <algorithm>

namespace bramblet {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// This text goes into item ids such as "service:" + name + ":" + UUID, while runActionTitle()
// gives the words shown to the user. Changing it changes the ids.
QString runActionName(LayoutRunAction action)
{
    return enumText(action);
}

QString runActionTitle(LayoutRunAction action)
{
    switch (action) {
    case LayoutRunAction::start:
        return QStringLiteral("Start");
    case LayoutRunAction::stop:
        return QStringLiteral("Stop");
    case LayoutRunAction::restart:
        return QStringLiteral("Restart");
    }
    // The switch has no default, so a compiler with switch warnings can point out an action added
    // without a title. Any value without a case ends here with an empty title.
    return {};
}

// Shortens a path under the home directory for display: with home "/home/u", "/home/u/src" becomes
// "~/src" and home itself "~". Other paths come back unchanged.
QString abbreviatedHome(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home) {
        return QStringLiteral("~");
    }
    // The slash belongs to the test: without it "/home/u2/src" would match home "/home/u" and turn
    // into "~2/src". mid() cuts only the home part, so the slash stays in the result.
    if (path.startsWith(home + u'/')) {
        return u'~' + path.mid(home.size());
    }
    return path;
}

QColor colorFromHex(const QString &text)
{
    const HexColor hex = HexColor::fromHex(text);
    return QColor(hex.red, hex.green, hex.blue, hex.alpha);
}

// The branch name, or the first seven characters of the head commit when the worktree has no
// branch or an empty one. left() returns the whole text if it is shorter than that.
QString worktreeLabel(const GitWorktree &worktree)
{
    if (worktree.branch && !worktree.branch->isEmpty()) {
        return *worktree.branch;
    }
    return worktree.head.left(7);
}

// Shared by the selected view's agents and the agents offered for each worktree. The caller
// supplies the id because the same agent type is listed once per target, so the type alone would
// not tell the entries apart.
CommandPaletteItem agentItem(const CommandPaletteAgentEntry &agent, const CommandPaletteAgentTarget &target, QString id,
                             QString subtitle)
{
    CommandPaletteItem item;
    item.id = std::move(id);
    item.kind = CommandPaletteItem::Kind::newAgent;
    item.title = QStringLiteral("New ") + agent.displayName;
    item.subtitle = std::move(subtitle);
    item.agentType = agent.type;
    item.target = target;
    return item;
}

} // namespace

// Searches the workspaces in order and returns a copy of the first one that knows the project, or
// nullopt. The copy is made on each call, so keep the result instead of asking again inside a
// loop.
std::optional<Workspace> CommandPaletteContext::workspaceOfProject(const QUuid &projectId) const
{
    for (const Workspace &workspace : workspaces) {
        if (workspace.projectWithId(projectId)) {
            return workspace;
        }
    }
    return std::nullopt;
}

QList<Layout> CommandPaletteContext::layoutsInWorkspace(const QUuid &workspaceId) const
{
    QList<Layout> found;
    for (const Layout &layout : layouts) {
        if (layout.workspaceId == workspaceId) {
            found.append(layout);
        }
    }
    return found;
}

namespace palette {

// Parsed once, on first use, then returned from the static. It is compared both with the selected
// workspace id and with a layout's workspaceId.
QUuid focusWorkspaceId()
{
    static const QUuid id = QUuid::fromString(QLatin1String(kFocusWorkspaceId));
    return id;
}

// The bare 36-character form: upper-case digits and no braces, unlike QUuid::toString(), which
// gives lower case with braces by default. Text from the two must not be compared directly.
QString uuidText(const QUuid &id)
{
    return prefixedId(QLatin1String(), id);
}

QString prefixedId(QLatin1String prefix, const QUuid &id)
{
    // One allocation: the catalogue makes thousands of these at every keystroke.
    static constexpr char digits[] = "0123456789ABCDEF";
    // The bytes come in big-endian order, which is the order of the digits in a UUID's text form,
    // so the loop below can write them straight through.
    const QByteArray bytes = id.toRfc4122();
    // 36 is two digits for each of 16 bytes plus four dashes. The buffer starts uninitialised, so
    // the two loops must write exactly prefix.size() + 36 characters; one fewer would leave
    // garbage, one more would run past the end.
    QString text(prefix.size() + 36, Qt::Uninitialized);
    QChar *out = text.data();
    for (char c : prefix) {
        *out++ = QLatin1Char(c);
    }
    for (int i = 0; i < 16; ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = u'-';
        }
        // char may be signed, and a negative value would index in front of the digits table. As
        // unsigned, 0xA7 splits into 10 and 7 and is written as "A7".
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0xF]);
    }
    return text;
}

// Reduces a link to its host and, if given, its port: a web address on localhost with port 3000
// and some path shows as "localhost:3000". Text that is not a valid URL, or has no host, is shown
// as it stands.
QString compactAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return address;
    }
    // port() is -1 when the address does not spell one out; a scheme's default port is not filled
    // in.
    if (url.port() < 0) {
        return url.host();
    }
    return url.host() + u':' + QString::number(url.port());
}

// With Focus selected the scope is all workspaces, otherwise just the selected one. With no
// selection, or an id that matches nothing, it is empty, and the quick command, worktree and link
// sections then add nothing.
QList<Workspace> workspacesInScope(const CommandPaletteContext &context)
{
    if (context.isFocusWorkspaceSelected) {
        return context.workspaces;
    }
    QList<Workspace> scope;
    for (const Workspace &workspace : context.workspaces) {
        if (context.selectedWorkspaceId && workspace.id == *context.selectedWorkspaceId) {
            scope.append(workspace);
        }
    }
    return scope;
}

// Decides where a new agent opened from the view starts. The first match wins: the active service
// if the view holds it, the active agent session if the view holds it, the view's first known
// service, then the first folder of the view's workspace. nullopt means no agent entries for the
// view.
std::optional<CommandPaletteAgentTarget> agentTargetForView(const CommandPaletteContext &context, const Layout &view)
{
    QList<Service> services;
    // The ids from projectIds() are looked up as service ids. Those without an entry in
    // viewModelServices are dropped, so services.first() below is the first one that is known, not
    // necessarily the first pane.
    for (const QUuid &id : view.root.projectIds()) {
        const auto found = context.viewModelServices.constFind(id);
        if (found != context.viewModelServices.cend()) {
            services.append(*found);
        }
    }
    const auto serviceTarget = [&](const Service &service) {
        CommandPaletteAgentTarget target;
        target.serviceId = service.id;
        // The workingDirectory callback is optional; without it the directory stored on the
        // service is used.
        target.directory = context.workingDirectory ? context.workingDirectory(service) : service.workingDirectory;
        target.name = service.name;
        return target;
    };
    if (context.activeProjectId) {
        for (const Service &service : std::as_const(services)) {
            if (service.id == *context.activeProjectId) {
                return serviceTarget(service);
            }
        }
    }
    if (context.activeAgentSessionId && view.root.agentSessionIds().contains(*context.activeAgentSessionId)) {
        const auto session = context.agentSessions.constFind(*context.activeAgentSessionId);
        if (session != context.agentSessions.cend()) {
            CommandPaletteAgentTarget target;
            target.serviceId = session->projectId;
            // A session that has moved counts by its new directory, so the new agent starts where
            // the session is now.
            target.directory = session->movedDirectory.value_or(session->workingDirectory);
            // cend() stands for "no service" here, so a session without a project id and one whose
            // id is not found take the same path to the fallback name.
            const auto named = session->projectId ? context.viewModelServices.constFind(*session->projectId)
                                                  : context.viewModelServices.cend();
            target.name =
                named != context.viewModelServices.cend() ? named->name : abbreviatedHome(session->workingDirectory);
            return target;
        }
    }
    if (!services.isEmpty()) {
        return serviceTarget(services.first());
    }
    for (const Workspace &workspace : context.workspaces) {
        if (workspace.id == view.workspaceId) {
            // The view's workspace is found but has no folder to start in, so there is no target
            // at all.
            if (workspace.folders.isEmpty()) {
                return std::nullopt;
            }
            CommandPaletteAgentTarget target;
            target.directory = standardisedRoot(workspace.folders.first().rootPath);
            target.name = workspace.folders.first().name;
            return target;
        }
    }
    return std::nullopt;
}

// Covers the folders in scope that are known checkouts: a review entry for the folder and, while
// worktrees are enabled, a new-worktree entry plus the entries for each existing worktree. Returns
// an empty list when the context has no worktree source.
QList<CommandPaletteItem> worktreeItems(const CommandPaletteContext &context, const QList<Workspace> &inScope)
{
    QList<CommandPaletteItem> items;
    if (!context.worktrees) {
        return items;
    }
    const PaletteWorktrees &git = *context.worktrees;
    // Shared by all folders in scope, since two of them can list the same worktree. Review and
    // remove entries depend on the path alone, and so do their ids, so they are added once per
    // path. Run-from and agent entries also depend on the folder; they carry its id and are
    // repeated for each folder.
    QSet<QString> pathsMet;
    for (const Workspace &workspace : inScope) {
        for (const Project &folder : workspace.folders) {
            if (!git.isKnownCheckout(standardisedRoot(folder.rootPath))) {
                continue;
            }
            const bool focused = context.focusedProjectId && *context.focusedProjectId == folder.id;
            const QString folderId = uuidText(folder.id);
            // Fills the fields these entries share and returns a pointer to the new item for the
            // rest. The pointer is good only until the next append to items, which may move the
            // storage, so finish with it before calling add() again.
            const auto add = [&](QString id, CommandPaletteItem::Kind kind, QString title, QString subtitle) {
                CommandPaletteItem item;
                item.id = std::move(id);
                item.kind = kind;
                item.title = std::move(title);
                item.subtitle = std::move(subtitle);
                item.isInFocusedProject = focused;
                item.project = folder;
                items.append(std::move(item));
                return &items.last();
            };
            {
                auto *review =
                    add(QStringLiteral("review:") + folderId, CommandPaletteItem::Kind::reviewChanges,
                        QStringLiteral("Review Changes in ") + folder.name, QStringLiteral("project folder"));
                // add() sets project on its items; a review entry is described by reviewFolder and
                // reviewTitle instead.
                review->project.reset();
                review->reviewFolder = folder.rootPath;
                review->reviewTitle = folder.name;
            }
            // Turning worktrees off hides only what follows; the review entry for the folder
            // itself stays.
            if (!git.isEnabled()) {
                continue;
            }
            add(QStringLiteral("new-worktree:") + folderId, CommandPaletteItem::Kind::newWorktree,
                QStringLiteral("New Worktree\u2026"), QStringLiteral("of ") + folder.name);
            const QString ofFolder = QStringLiteral("worktree of ") + folder.name;
            for (const GitWorktree &worktree : git.worktreesOfProject(folder)) {
                const QString label = worktreeLabel(worktree);
                if (!pathsMet.contains(worktree.path)) {
                    pathsMet.insert(worktree.path);
                    auto *review =
                        add(QStringLiteral("review:") + worktree.path, CommandPaletteItem::Kind::reviewChanges,
                            QStringLiteral("Review Changes in ") + label, ofFolder);
                    review->project.reset();
                    review->reviewFolder = worktree.path;
                    review->reviewTitle = label;
                    // No second remove entry is offered while a removal is under way. The review
                    // entry above is still there.
                    if (!git.isBeingRemoved(worktree.path)) {
                        add(QStringLiteral("remove-worktree:") + worktree.path,
                            CommandPaletteItem::Kind::removeWorktree,
                            QStringLiteral("Remove Worktree ") + label + u'\u2026', ofFolder)
                            ->worktree = worktree;
                    }
                }
                if (git.hasServicesForWorktree(worktree, folder)) {
                    add(QStringLiteral("run-from:") + folderId + u':' + worktree.path,
                        CommandPaletteItem::Kind::runFrom, QStringLiteral("Run Services From ") + label + u'\u2026',
                        ofFolder)
                        ->worktree = worktree;
                }
                // One target serves all agents of this worktree. It carries both the worktree and
                // the project and leaves serviceId unset, because it does not come from a running
                // pane.
                CommandPaletteAgentTarget target;
                target.directory = git.folderInWorktree(worktree, folder);
                target.name = label;
                target.worktree = worktree;
                target.project = folder;
                for (const CommandPaletteAgentEntry &agent : context.agents) {
                    items.append(
                        agentItem(agent, target,
                                  QStringLiteral("agent:") + agent.type.id() + u':' + folderId + u':' + worktree.path,
                                  QStringLiteral("in ") + label + QStringLiteral(", worktree of ") + folder.name));
                }
            }
        }
    }
    return items;
}

// job is needed only for the actions whose title ends in a name; the other four are called with
// nullopt. Passing nullopt with run would give "Run Job: " and nothing after it.
QString jobItemTitle(const std::optional<Job> &job, JobPaletteAction action)
{
    const QString name = job ? job->name : QString();
    switch (action) {
    case JobPaletteAction::showJobs:
        return QStringLiteral("Show Jobs");
    case JobPaletteAction::newJob:
        return QStringLiteral("New Job\u2026");
    case JobPaletteAction::pauseJobs:
        return QStringLiteral("Pause Jobs");
    case JobPaletteAction::resumeJobs:
        return QStringLiteral("Resume Jobs");
    case JobPaletteAction::run:
        return QStringLiteral("Run Job: ") + name;
    case JobPaletteAction::show:
        return QStringLiteral("Show Job: ") + name;
    case JobPaletteAction::openLastConversation:
        return QStringLiteral("Open Last Conversation: ") + name;
    }
    return {};
}

void sortJobsByName(QList<Job> &jobs)
{
    // The "C" locale's collation knows no numbers; names then sort as in English.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
    // Numeric mode compares runs of digits as numbers, so "Build 2" comes before "Build 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as equal; the stable sort keeps those in their stored
    // order, so the list does not shuffle between rebuilds.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [&](const Job &a, const Job &b) { return collator.compare(a.name, b.name) < 0; });
}

// Three general entries, then the entries for each job. Unlike the sections built from
// workspacesInScope(), this one covers the jobs of all workspaces. Without a jobs source even the
// general entries are left out.
QList<CommandPaletteItem> jobItems(const CommandPaletteContext &context)
{
    QList<CommandPaletteItem> items;
    if (!context.jobs) {
        return items;
    }
    const auto fixed = [&](QString id, JobPaletteAction action, QString subtitle) {
        CommandPaletteItem item;
        item.id = std::move(id);
        item.kind = CommandPaletteItem::Kind::job;
        item.jobAction = action;
        item.title = jobItemTitle(std::nullopt, action);
        item.subtitle = std::move(subtitle);
        items.append(std::move(item));
    };
    fixed(QStringLiteral("jobs:show"), JobPaletteAction::showJobs, QStringLiteral("Dashboard"));
    fixed(QStringLiteral("jobs:new"), JobPaletteAction::newJob, QString());
    // The id is the same whether jobs are paused or not; only the action, and with it the title,
    // switches between pausing and resuming.
    fixed(QStringLiteral("jobs:pause"),
          context.jobs->isPaused() ? JobPaletteAction::resumeJobs : JobPaletteAction::pauseJobs,
          QStringLiteral("This computer"));

    // The selected workspace goes first and the others keep their order. If the selection matches
    // no workspace, the second loop adds them all in their original order.
    QList<Workspace> ordered;
    for (const Workspace &workspace : context.workspaces) {
        if (context.selectedWorkspaceId && workspace.id == *context.selectedWorkspaceId) {
            ordered.append(workspace);
        }
    }
    for (const Workspace &workspace : context.workspaces) {
        if (!context.selectedWorkspaceId || workspace.id != *context.selectedWorkspaceId) {
            ordered.append(workspace);
        }
    }
    for (const Workspace &workspace : std::as_const(ordered)) {
        // Sorted as a copy, because the context is const and keeps its own order.
        QList<Job> jobs = workspace.jobs;
        sortJobsByName(jobs);
        for (const Job &job : std::as_const(jobs)) {
            QList<JobPaletteAction> actions{JobPaletteAction::run, JobPaletteAction::show};
            for (const JobRun &run : context.jobs->runsForJob(job.id)) {
                // Only the first ended run that has a session is looked at: if its conversation
                // cannot be opened, older ones are not tried. For this to be the last
                // conversation, runsForJob() has to list the newest runs first.
                if (run.sessionId && hasEnded(run.state)) {
                    if (context.jobs->canOpenRunConversation(run)) {
                        actions.append(JobPaletteAction::openLastConversation);
                    }
                    break;
                }
            }
            for (JobPaletteAction action : std::as_const(actions)) {
                CommandPaletteItem item;
                item.id = QStringLiteral("job:") + enumText(action) + u':' + uuidText(job.id);
                item.kind = CommandPaletteItem::Kind::job;
                item.jobAction = action;
                item.job = job;
                item.title = jobItemTitle(job, action);
                item.subtitle = workspace.name;
                items.append(std::move(item));
            }
        }
    }
    return items;
}

// Builds the whole list afresh, section by section in the numbered order below. Without a selected
// view the second section is skipped and nothing counts as in a view through its services, but the
// other sections are still built.
QList<CommandPaletteItem> catalogueItems(const CommandPaletteContext &context)
{
    QList<CommandPaletteItem> items;
    const QList<Workspace> inScope = workspacesInScope(context);
    const std::optional<Layout> &view = context.selectedLayout;
    const QList<QUuid> viewServiceList = view ? view->root.projectIds() : QList<QUuid>();
    // The set answers the many "is it in the view" tests below; the list is kept beside it because
    // it holds the order in which the service entries are added.
    const QSet<QUuid> viewServiceIds(viewServiceList.cbegin(), viewServiceList.cend());

    QSet<QUuid> viewProjectIds;
    for (const Project &project : context.viewProjects) {
        if (const auto workspace = context.workspaceOfProject(project.id)) {
            // A project in the view brings in those projectAncestry() returns, so a quick command
            // on an enclosing folder also counts as in view. A project found in no workspace
            // counts only for itself.
            for (const Project &enclosing : workspace->projectAncestry(project)) {
                viewProjectIds.insert(enclosing.id);
            }
        } else {
            viewProjectIds.insert(project.id);
        }
    }
    // Widened through projectAncestry() in the same way, and used for the folders' quick commands.
    // Service commands and links compare with the focused id itself. If the focused project cannot
    // be found, the set stays empty.
    QSet<QUuid> focusedProjectIds;
    if (context.focusedProjectId) {
        if (const auto workspace = context.workspaceOfProject(*context.focusedProjectId)) {
            if (const auto focused = workspace->projectWithId(*context.focusedProjectId)) {
                for (const Project &enclosing : workspace->projectAncestry(*focused)) {
                    focusedProjectIds.insert(enclosing.id);
                }
            }
        }
    }

    // Room for everything up front: the list is rebuilt at every keystroke, and growing a list of
    // thousands of items step by step costs more than the items themselves.
    qsizetype expected = context.layouts.size() + context.workspaces.size() + 64;
    for (const Workspace &workspace : inScope) {
        for (const Project &folder : workspace.folders) {
            expected += folder.quickCommands.size() + folder.links.size();
        }
        for (const Service &service : workspace.projects) {
            expected += service.quickCommands.size() + service.links.size();
        }
        // jobItems() adds at most three entries per job: run, show and open last conversation.
        expected += workspace.jobs.size() * 3;
    }
    // Only an estimate: worktree entries and jobs outside the scope are not counted. If it is too
    // low the list still grows correctly, at the cost of moving its items.
    items.reserve(expected);

    // 1. Quick commands.
    for (const Workspace &workspace : inScope) {
        for (const Project &folder : workspace.folders) {
            for (const QuickCommand &command : folder.quickCommands) {
                CommandPaletteItem item;
                item.id = prefixedId(QLatin1String("command:"), command.id);
                item.kind = CommandPaletteItem::Kind::command;
                item.action = ProjectAction{command, QuickCommandOwner{folder}};
                item.title = command.name;
                item.subtitle = folder.name + kDot + command.command;
                item.isInFocusedProject = focusedProjectIds.contains(folder.id);
                item.isInView = viewProjectIds.contains(folder.id);
                items.append(std::move(item));
            }
        }
        // The views searched for tags: this workspace's own and the Focus ones, since a service
        // can be shown in either.
        QList<Layout> workspaceViews = context.layoutsInWorkspace(workspace.id);
        workspaceViews.append(context.focusLayouts);
        for (const Service &service : workspace.projects) {
            if (service.quickCommands.isEmpty()) {
                continue;
            }
            // Two empty optionals compare equal, so without the first test a service with no
            // project would count as focused whenever nothing has the focus.
            const bool inFocus = context.focusedProjectId && service.projectId == context.focusedProjectId;
            const bool inView = viewServiceIds.contains(service.id);
            QList<CommandPaletteViewName> tags;
            // Tags name the other views that show the service. One that is already in the selected
            // view gets none.
            if (!inView) {
                for (const Layout &other : std::as_const(workspaceViews)) {
                    if (other.root.projectIds().contains(service.id)) {
                        tags.append({other.name, colorFromHex(context.layoutColors.value(other.id))});
                    }
                }
            }
            QStringList subtitle;
            // The folder's name is added only when neither the selected view nor a tag tells where
            // the service belongs, and only if it differs from the service's name. Service "api"
            // in folder "shop" with command "make test" reads "shop · api · make test"; in the
            // selected view it reads "api · make test".
            if (!inView && tags.isEmpty() && service.projectId) {
                if (const auto folder = workspace.projectWithId(*service.projectId);
                    folder && folder->name != service.name) {
                    subtitle.append(folder->name);
                }
            }
            subtitle.append(service.name);
            const QString subtitlePrefix = subtitle.join(kDot) + kDot;
            for (const QuickCommand &command : service.quickCommands) {
                CommandPaletteItem item;
                item.id = prefixedId(QLatin1String("command:"), command.id);
                item.kind = CommandPaletteItem::Kind::command;
                item.action = ProjectAction{command, QuickCommandOwner{service}};
                item.title = command.name;
                item.subtitle = subtitlePrefix + command.command;
                item.isInFocusedProject = inFocus;
                item.isInView = inView;
                item.views = tags;
                items.append(std::move(item));
            }
        }
    }

    // 2. The selected view.
    if (view) {
        const int panes = int(view->root.projectIds().size() + view->root.agentSessionIds().size());
        for (LayoutRunAction action : {LayoutRunAction::start, LayoutRunAction::stop, LayoutRunAction::restart}) {
            CommandPaletteItem item;
            item.id = QStringLiteral("layout:") + runActionName(action) + u':' + uuidText(view->id);
            item.kind = CommandPaletteItem::Kind::layoutAction;
            item.runAction = action;
            item.layoutValue = *view;
            item.title = runActionTitle(action) + QStringLiteral(" all");
            item.subtitle = QString::number(panes) + (panes == 1 ? QStringLiteral(" pane") : QStringLiteral(" panes")) +
                QStringLiteral(" in ") + view->name;
            items.append(std::move(item));
        }
        {
            CommandPaletteItem item;
            item.id = QStringLiteral("browser:new-tab");
            item.kind = CommandPaletteItem::Kind::newBrowserTab;
            item.title = QStringLiteral("New Browser Tab");
            item.subtitle =
                view->root.firstBrowserPanelId() ? QStringLiteral("in ") + view->name : QStringLiteral("in a new pane");
            items.append(std::move(item));
        }
        for (const QUuid &id : viewServiceList) {
            const auto found = context.viewModelServices.constFind(id);
            // A service without a command has nothing to start or stop, so it gets no entries.
            if (found == context.viewModelServices.cend() || found->command.isEmpty()) {
                continue;
            }
            const Service &service = *found;
            QList<LayoutRunAction> actions;
            QString stateText;
            // Offers only what makes sense in the current state: a running service can be
            // restarted or stopped, a starting one only stopped, and a stopped, failed or crashed
            // one only started. While it is stopping the list stays empty, so the unset stateText
            // is never shown.
            switch (service.state) {
            case ProcessState::stopped:
                actions = {LayoutRunAction::start};
                stateText = QStringLiteral("Stopped");
                break;
            case ProcessState::starting:
                actions = {LayoutRunAction::stop};
                stateText = QStringLiteral("Starting");
                break;
            case ProcessState::running:
                actions = {LayoutRunAction::restart, LayoutRunAction::stop};
                stateText = QStringLiteral("Running");
                break;
            case ProcessState::stopping:
                break;
            case ProcessState::failed:
                actions = {LayoutRunAction::start};
                stateText = QStringLiteral("Failed");
                break;
            case ProcessState::crashed:
                actions = {LayoutRunAction::start};
                stateText = QStringLiteral("Crashed");
                break;
            }
            for (LayoutRunAction action : std::as_const(actions)) {
                CommandPaletteItem item;
                item.id = QStringLiteral("service:") + runActionName(action) + u':' + uuidText(service.id);
                item.kind = CommandPaletteItem::Kind::serviceAction;
                item.runAction = action;
                item.service = service;
                item.title = runActionTitle(action) + u' ' + service.name;
                item.subtitle = stateText;
                // activeProjectId is compared with a service id, as in agentTargetForView(). An
                // empty optional equals no id, so nothing is marked when no service is active.
                item.isInFocusedProject = context.activeProjectId == service.id;
                items.append(std::move(item));
            }
        }
        // These ids hold the agent type only, while those from worktreeItems() add the folder id
        // and path, so the same agent can appear in both places under different ids.
        if (const auto target = agentTargetForView(context, *view)) {
            for (const CommandPaletteAgentEntry &agent : context.agents) {
                items.append(agentItem(agent, *target, QStringLiteral("agent:") + agent.type.id(),
                                       QStringLiteral("in ") + target->name));
            }
        }
    }

    // 3, 4. Worktrees and jobs.
    items.append(worktreeItems(context, inScope));
    items.append(jobItems(context));

    // 5. Links.
    for (const Workspace &workspace : inScope) {
        for (const Project &folder : workspace.folders) {
            const bool inFocus = context.focusedProjectId == folder.id;
            // The first of the folder's services that the selected view shows, as a fallback for
            // links that belong to the folder and not to a service.
            std::optional<QUuid> viewService;
            if (view) {
                for (const Service &service : workspace.servicesInProject(folder.id)) {
                    if (viewServiceIds.contains(service.id)) {
                        viewService = service.id;
                        break;
                    }
                }
            }
            // The callback is optional; without it the folder has no link entries.
            const QList<ProjectLinkItem> links =
                context.linkItems ? context.linkItems(folder, workspace) : QList<ProjectLinkItem>();
            for (const ProjectLinkItem &link : links) {
                CommandPaletteItem item;
                item.id = QStringLiteral("link:") + uuidText(link.link.id);
                item.kind = CommandPaletteItem::Kind::link;
                item.link = link;
                // The link's own service wins, then the folder's service in the view; with
                // neither, the id stays empty.
                item.linkServiceId = link.service ? std::optional<QUuid>(link.service->id) : viewService;
                item.title = link.link.label;
                item.subtitle =
                    compactAddress(link.link.url) + kDot + (link.service ? link.service->name : folder.name);
                item.isInFocusedProject = inFocus;
                items.append(std::move(item));
            }
        }
    }

    // 6, 7. Focus and the other workspaces.
    if (context.selectedWorkspaceId != focusWorkspaceId()) {
        // Also reached when no workspace is selected, since an empty optional differs from any id.
        // item.workspace stays unset for Focus, whereas the entries in the loop below carry their
        // workspace.
        CommandPaletteItem item;
        item.id = QStringLiteral("workspace:focus");
        item.kind = CommandPaletteItem::Kind::workspace;
        item.title = QStringLiteral("Focus");
        item.subtitle = QString::number(context.focusLayouts.size()) + QStringLiteral(" views");
        items.append(std::move(item));
    }
    for (const Workspace &workspace : context.workspaces) {
        if (context.selectedWorkspaceId == workspace.id) {
            continue;
        }
        CommandPaletteItem item;
        item.id = QStringLiteral("workspace:") + uuidText(workspace.id);
        item.kind = CommandPaletteItem::Kind::workspace;
        item.workspace = workspace;
        item.title = workspace.name;
        item.subtitle = QString::number(context.layoutsInWorkspace(workspace.id).size()) + QStringLiteral(" views");
        items.append(std::move(item));
    }

    // 8. The other views.
    for (const Layout &layout : context.layouts) {
        // Views of all workspaces are listed, not just those in scope. Only the selected one is
        // left out, and with no selection none is.
        if (view && layout.id == view->id) {
            continue;
        }
        CommandPaletteItem item;
        // The "goto-layout:" prefix keeps these ids apart from the "layout:" ones of the start,
        // stop and restart entries.
        item.id = QStringLiteral("goto-layout:") + uuidText(layout.id);
        item.kind = CommandPaletteItem::Kind::layout;
        item.layoutValue = layout;
        for (const Workspace &workspace : context.workspaces) {
            if (workspace.id == layout.workspaceId) {
                item.workspace = workspace;
                break;
            }
        }
        // View "Dev" in workspace "Shop" is titled "Shop · Dev", and a Focus view "Focus · Dev". A
        // view whose workspace is not found shows its bare name and leaves item.workspace empty.
        if (item.workspace) {
            item.title = item.workspace->name + kDot + layout.name;
        } else if (layout.workspaceId == focusWorkspaceId()) {
            item.title = QStringLiteral("Focus \u00B7 ") + layout.name;
        } else {
            item.title = layout.name;
        }
        items.append(std::move(item));
    }
    return items;
}

} // namespace palette

} // namespace bramblet
