// The link, view and quick-command routes of the bridge.

#include "api/APIRecords.h"
#include "api/APIResolvers.h"
#include "api/AppStateAPI.h"
#include "model/Json.h"

#include "model/LayoutPresets.h"
#include "state/BrowserPaneStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

#include <QJsonDocument>
#include <QSet>

namespace bramblet {

using namespace api;

namespace {

// Serves requests about links, layouts and quick commands by resolving the ids or names in the
// request to model values, working on local copies, and handing the result to a store or
// operation. Failed lookups and undecodable bodies return an error before any store is changed, so
// a rejected request leaves nothing half done. Quick commands enter through quickCommands, which
// checks that the app state is available and then picks the list, add, change or run handler from
// the path length and HTTP method. Running a quick command is the one path that awaits; the link
// and layout handlers finish in a single call.
LinkActionResponse linkAnswer(const QString &message, const ProjectLink &link, const Service &service)
{
    return {message, link.id, link.label, link.url, service.name};
}

} // namespace

// ---- Links

HTTPResponse AppStateAPI::linkRoute(const Request &request, const QString &action)
{
    // One handler serves the link actions, so the order of the branches matters. The service is
    // resolved first for all of them, list and add return before a link id is looked up, and the
    // rest share that lookup.
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    const auto matches = APIResolvers::resolveService(identifier, *this, APIRouter::queryValue(request, "workspace"));
    if (matches.size() != 1) {
        return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    // A copy, so the answers built below still describe the service as it was resolved, even after
    // the store has changed its links.
    const Service service = matches[0].service;
    if (action == QLatin1String("list")) {
        ProjectLinksResponse answer;
        for (const ProjectLink &link : service.links) {
            answer.links.append(ProjectLinkDTO::make(link));
        }
        answer.projectId = service.id;
        answer.projectName = service.name;
        return HTTPResponse::json(answer.toJson());
    }
    if (action == QLatin1String("add")) {
        // A missing body and one that fails to decode both end as nullopt, so one check gives the
        // 400 for either case.
        const auto body = request.body ? AddLinkRequest::decode(*request.body) : std::nullopt;
        if (!body) {
            return HTTPResponse::error(QStringLiteral("Invalid request body. Required: label, url"), 400);
        }
        // A stored link is later handed to the system's opener: only web addresses are kept.
        const std::optional<QString> address = webAddress(body->url);
        if (!address) {
            return HTTPResponse::error(QStringLiteral("Invalid URL: ") + body->url, 400);
        }
        // The id is made here rather than by the store, so the 201 answer can name the new link
        // without reading it back.
        const ProjectLink link{QUuid::createUuid(), body->label, *address};
        workspaceStoreOf(*m_state).addServiceLink(link, service);
        return HTTPResponse::json(linkAnswer(QStringLiteral("Link added"), link, service).toJson(), 201);
    }
    // From here on the action needs an existing link. A new action that has no linkId must be
    // handled above this point, or it ends in the 404 below.
    const QString linkIdentifier = request.params.value(QStringLiteral("linkId"));
    const auto found = APIResolvers::resolveProjectLink(linkIdentifier, service);
    if (!found) {
        return HTTPResponse::error(QStringLiteral("Link not found: ") + linkIdentifier, 404);
    }
    // A mutable copy: edits to it reach the stored link only through updateServiceLink, so the
    // address rewritten for opening is not saved by this handler.
    ProjectLink link = *found;
    if (action == QLatin1String("open") || action == QLatin1String("open-browser")) {
        const std::optional<QString> address = webAddress(link.url);
        if (!address) {
            return HTTPResponse::error(QStringLiteral("Invalid URL: ") + link.url, 400);
        }
        // A link stored without a scheme opens as the http address it names.
        link.url = *address;
        // Both open actions share the address check above and part here: open goes to the default
        // browser, open-browser continues to the embedded panel below.
        if (action == QLatin1String("open")) {
            workspaceops::openProjectLink(*m_state, link, service.id, LinkOpenPreference::browser, std::nullopt,
                                          QStringLiteral("api"));
            return HTTPResponse::json(
                linkAnswer(QStringLiteral("Opening link in default browser"), link, service).toJson());
        }
        // Looks for a browser session already showing this link for this service. Both ids must
        // match, and the first hit is taken.
        std::optional<QUuid> sessionId;
        for (const auto &[id, session] : browserSessions()) {
            if (session.projectId == service.id && session.linkId == link.id) {
                sessionId = id;
                break;
            }
        }
        if (sessionId) {
            // A session can exist without a live web view. It is given one only when it lacks it,
            // so repeating the request reuses the session instead of opening a second panel for
            // the same link.
            if (!neighboursOf(*m_state).browsers->hasWebView(*sessionId)) {
                neighboursOf(*m_state).browsers->createBrowser(*sessionId);
            }
        } else {
            browserPaneStoreOf(*m_state).openProjectLinkInBrowserPanel(link, service.id);
        }
        const QString message = QStringLiteral("Opened \"%1\" (%2) in embedded browser panel for \"%3\".")
                                    .arg(link.label, link.url, service.name);
        return HTTPResponse::json(linkAnswer(message, link, service).toJson());
    }
    if (action == QLatin1String("update")) {
        const auto body = request.body ? UpdateLinkRequest::decode(*request.body) : std::nullopt;
        if (!body) {
            return HTTPResponse::error(QStringLiteral("Invalid request body"), 400);
        }
        // Fields absent from the body keep their stored values. With only a label sent, the url is
        // written back exactly as stored and does not pass through webAddress.
        if (body->label) {
            link.label = *body->label;
        }
        if (body->url) {
            const std::optional<QString> address = webAddress(*body->url);
            if (!address) {
                return HTTPResponse::error(QStringLiteral("Invalid URL: ") + *body->url, 400);
            }
            link.url = *address;
        }
        // The copy still carries the original id, which ties the new label and url to the existing
        // link.
        workspaceStoreOf(*m_state).updateServiceLink(link, service);
        return HTTPResponse::json(linkAnswer(QStringLiteral("Link updated"), link, service).toJson());
    }
    // Deletion is the fall-through: an action string that none of the branches above recognises
    // ends here. A new action therefore needs its own branch above this line, or it removes the
    // link. The local copy still supplies the label and url for the answer.
    workspaceStoreOf(*m_state).removeServiceLink(link.id, service);
    return HTTPResponse::json(linkAnswer(QStringLiteral("Link deleted"), link, service).toJson());
}

// ---- Views

HTTPResponse AppStateAPI::listLayouts(const Request &request)
{
    // The query key here is workspace_id, while the link and add-to-layout handlers read
    // workspace.
    const auto workspaceFilter = APIRouter::queryValue(request, "workspace_id");
    const QList<Workspace> all = workspaces();
    // The filter names a workspace by id or by name, as everywhere else.
    QSet<QUuid> wanted;
    // A filter that matches no workspace leaves the set empty. The loop below then skips every
    // layout and the answer is an empty list, not an error.
    if (workspaceFilter) {
        for (const Workspace &workspace : APIResolvers::workspacesMatching(workspaceFilter, *this)) {
            wanted.insert(workspace.id);
        }
    }
    QList<LayoutDTO> records;
    for (const Layout &layout : layouts()) {
        if (workspaceFilter && !wanted.contains(layout.workspaceId)) {
            continue;
        }
        // Stays empty when no workspace has the layout's workspaceId; the layout is still listed,
        // just without a workspace name.
        std::optional<QString> name;
        for (const Workspace &workspace : all) {
            if (workspace.id == layout.workspaceId) {
                name = workspace.name;
                break;
            }
        }
        records.append(LayoutDTO::make(layout, name));
    }
    // The records are captured by value because the lambda may run after this method has returned.
    // They are complete by then, so building the JSON does not touch the app state.
    return HTTPResponse::deferredJsonAnswer([records] { return layoutListResponse(records); });
}

// Joins three things: the layout, the workspace it points to, and the services shown in its
// panels. Only a missing layout is an error. If the workspace is not found, the answer still goes
// out, with no projects and no workspace name.
HTTPResponse AppStateAPI::layoutDetail(const Request &request)
{
    const QString identifier = request.params.value(QStringLiteral("viewId"));
    const auto layout = APIResolvers::resolveLayout(identifier, *this);
    if (!layout) {
        return HTTPResponse::error(QStringLiteral("Layout not found: ") + identifier, 404);
    }
    std::optional<Workspace> workspace;
    for (const Workspace &candidate : workspaces()) {
        if (candidate.id == layout->workspaceId) {
            workspace = candidate;
            break;
        }
    }
    QList<ProjectDTO> projects;
    if (workspace) {
        // The outer loop follows the ids of the layout tree, so projects come out in that order
        // and not in the workspace's order. An id with no service in this workspace is left out
        // without an error.
        for (const QUuid &serviceId : layout->root.projectIds()) {
            for (const Service &service : workspace->projects) {
                if (service.id == serviceId) {
                    projects.append(projectRecord(service, *workspace));
                    break;
                }
            }
        }
    }
    const auto name = workspace ? std::optional(workspace->name) : std::nullopt;
    return HTTPResponse::json(layoutDetailResponse(LayoutDetailDTO::make(*layout, projects, name)));
}

// Resolves the workspace and each listed project before building anything, so one bad entry
// rejects the whole request and no partial layout is stored.
HTTPResponse AppStateAPI::createLayout(const Request &request)
{
    const auto body = request.body ? CreateLayoutRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Invalid request body. Required: name, workspace, projects"), 400);
    }
    const auto workspace = APIResolvers::resolveWorkspace(body->workspace, *this);
    if (!workspace) {
        return HTTPResponse::error(QStringLiteral("Workspace not found: ") + body->workspace, 404);
    }
    QList<QUuid> serviceIds;
    for (const QString &entry : body->projects) {
        const auto matches = APIResolvers::resolveService(entry, *this);
        if (matches.size() > 1) {
            // The resolver is asked again for its own response to an ambiguous entry. The
            // dereference relies on it returning one whenever resolveService finds more than one
            // match.
            return *APIResolvers::resolveServiceOrError(entry, *this);
        }
        if (matches.isEmpty()) {
            return HTTPResponse::error(QStringLiteral("Project not found: ") + entry, 404);
        }
        serviceIds.append(matches[0].service.id);
    }
    // An empty projects list passes through the loop without an error, so it is caught here,
    // before a layout tree is generated from no services.
    if (serviceIds.isEmpty()) {
        return HTTPResponse::error(QStringLiteral("At least one valid project is required"), 400);
    }
    Layout layout = Layout::makeNew(workspace->id);
    layout.id = QUuid::createUuid();
    layout.name = body->name;
    layout.workspaceId = workspace->id;
    layout.root = LayoutPresets::generateLayout(serviceIds);
    layout.order = 0;
    layout.icon = QString::fromLatin1(Layout::kDefaultIcon);
    layout.createdAt = QDateTime::currentDateTimeUtc();
    // Copied from createdAt instead of reading the clock twice, so a new layout has two identical
    // times.
    layout.updatedAt = layout.createdAt;
    viewops::addLayout(*m_state, layout);
    CreateLayoutResponse answer{layout.id, layout.name, int(serviceIds.size()), QStringLiteral("Layout created")};
    return HTTPResponse::json(answer.toJson(), 201);
}

// Adds one service as a new panel beside the layout's last panel. The layout held here is a copy,
// and nothing is visible elsewhere until persistLayout is called at the end.
HTTPResponse AppStateAPI::addServiceToLayout(const Request &request)
{
    const auto body = request.body ? AddProjectToLayoutRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Invalid request body. Required: project"), 400);
    }
    const QString identifier = request.params.value(QStringLiteral("viewId"));
    auto layout = APIResolvers::resolveLayout(identifier, *this);
    if (!layout) {
        return HTTPResponse::error(QStringLiteral("Layout not found: ") + identifier, 404);
    }
    const auto workspace = APIRouter::queryValue(request, "workspace");
    const auto matches = APIResolvers::resolveService(body->project, *this, workspace);
    if (matches.size() > 1) {
        return *APIResolvers::resolveServiceOrError(body->project, *this, workspace);
    }
    if (matches.isEmpty()) {
        return HTTPResponse::error(QStringLiteral("Project not found: ") + body->project, 404);
    }
    // A reference into matches, which has to stay alive and unchanged until the answer is built.
    const Service &service = matches[0].service;
    // A service may be added only once through this route. The search covers the whole tree, so
    // the 409 does not depend on which panel holds it.
    if (layout->root.projectIds().contains(service.id)) {
        return HTTPResponse::error(
            QStringLiteral("Project \"%1\" is already in layout \"%2\".").arg(service.name, layout->name), 409);
    }
    // Compared in lower case, so "Left" and "LEFT" both work. A missing or unknown position is not
    // refused: it keeps the default, right.
    const QString position = body->position.value_or(QString()).toLower();
    DropZone edge = DropZone::right;
    if (position == QLatin1String("left")) {
        edge = DropZone::left;
    } else if (position == QLatin1String("top")) {
        edge = DropZone::top;
    } else if (position == QLatin1String("bottom")) {
        edge = DropZone::bottom;
    }
    // Once the tree has a horizontal split, sideways placement is turned into vertical placement:
    // right becomes bottom and left becomes top, while top and bottom stay. A request with no
    // position on such a layout starts as right and ends as bottom.
    if (layout->root.containsHorizontalSplit()) {
        edge = edge == DropZone::right ? DropZone::bottom : edge == DropZone::left ? DropZone::top : edge;
    }
    const LayoutNode::PanelNode pane{QUuid::createUuid(), PanelContent::project(service.id), false};
    // A null id means there is no panel to insert beside. That case and a refused insertion both
    // leave tree empty and share the 500 below. The 0.5 splits the space evenly between the target
    // and the new pane.
    const QUuid target = layout->root.lastPanelId();
    const auto tree = target.isNull() ? std::nullopt : layout->root.insertingPanel(target, pane, edge, 0.5);
    if (!tree) {
        return HTTPResponse::error(QStringLiteral("Failed to add project to layout"), 500);
    }
    // The root is replaced only after the insertion has succeeded, because insertingPanel returns
    // a new tree instead of reporting failure through a changed one.
    layout->root = *tree;
    viewops::persistLayout(*m_state, *layout);
    return HTTPResponse::json({{QStringLiteral("layoutId"), json::uuidText(layout->id)},
                               {QStringLiteral("layoutName"), layout->name},
                               {QStringLiteral("projectId"), json::uuidText(service.id)},
                               {QStringLiteral("projectName"), service.name},
                               {QStringLiteral("message"), QStringLiteral("Project added to layout")}});
}

// ---- Quick commands

QCoro::Task<HTTPResponse> AppStateAPI::quickCommands(Request request, QuickCommandOwner owner)
{
    // Request and owner are taken by value because a coroutine can outlive its caller's arguments;
    // copies in the frame stay valid across the await.
    if (!app(request)) {
        co_return APIRouter::appStateNotAvailable();
    }
    const QStringList &c = request.components;
    // Three components address the whole collection: GET lists it, and any other method that
    // reaches this point adds to it.
    if (c.size() == 3) {
        co_return request.method == QLatin1String("GET") ? listQuickCommands(owner) : addQuickCommand(request, owner);
    }
    if (c.size() == 5) {
        // The request is moved away here, and c refers into it, so c must not be read after this
        // line.
        co_return co_await runQuickCommand(std::move(request), owner);
    }
    // The remaining lengths name a single command. changeQuickCommand reads component 3, so the
    // route must supply at least four components.
    co_return changeQuickCommand(request, owner, request.method == QLatin1String("DELETE"));
}

// Returns the owner's own commands together with the ancestor projects that contribute some.
// Ancestors are reported separately, so a client can tell own commands from inherited ones.
HTTPResponse AppStateAPI::listQuickCommands(const QuickCommandOwner &owner)
{
    const QList<Workspace> all = workspaces();
    QList<Project> allFolders;
    for (const Workspace &workspace : all) {
        allFolders.append(workspace.folders);
    }
    // Set only when the owner is a service. For a project owner it stays empty, and so do the
    // parent fields of the answer.
    const std::optional<Project> parent =
        owner.service() ? workspaceops::projectOfService(*m_state, *owner.service()) : std::optional<Project>();
    // The ancestry starts at the owner itself if it is a project, otherwise at the service's
    // parent. A service outside any project has no base and therefore no inherited entries.
    const std::optional<Project> base = owner.project() ? std::optional(*owner.project()) : parent;
    QList<Project> chain;
    if (base) {
        const std::optional<Workspace> workspace = workspaceops::workspaceOfProject(*m_state, base->id);
        // If no workspace holds the base project, the chain shrinks to that project alone, so its
        // commands are still reported.
        chain = workspace ? workspace->projectAncestry(*base) : QList<Project>{*base};
    }
    QuickCommandsResponse answer;
    for (const QuickCommand &command : owner.commands()) {
        answer.quickCommands.append(QuickCommandDTO::make(command));
    }
    answer.projectId = owner.id();
    answer.projectName = owner.name();
    if (parent && !parent->quickCommands.isEmpty()) {
        answer.parentProjectId = parent->id;
        answer.parentProjectName = parent->name;
        answer.parentProjectQuickCommandCount = int(parent->quickCommands.size());
    }
    for (const Project &project : chain) {
        // Projects without commands are dropped, so a gap in the hierarchy does not appear as an
        // empty entry.
        if (!project.quickCommands.isEmpty()) {
            answer.inheritedProjects.append(InheritedQuickCommandProjectDTO::make(project, allFolders));
        }
    }
    return HTTPResponse::json(answer.toJson());
}

HTTPResponse AppStateAPI::addQuickCommand(const Request &request, const QuickCommandOwner &owner)
{
    const auto body = request.body ? AddQuickCommandRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Invalid request body. Required: name, command"), 400);
    }
    QuickCommand command;
    command.id = QUuid::createUuid();
    command.name = body->name;
    command.command = body->command;
    // Defaults apply only to fields missing from the decoded body; an empty string that was
    // decoded as a value is kept as it is.
    command.workingDirectory = body->workingDirectory.value_or(QStringLiteral("~"));
    command.icon = body->icon.value_or(QStringLiteral("terminal"));
    workspaceStoreOf(*m_state).addQuickCommand(command, owner);
    QuickCommandActionResponse answer{QStringLiteral("Quick command added"), command.id, command.name, command.command,
                                      owner.name()};
    return HTTPResponse::json(answer.toJson(), 201);
}

// Updates or deletes one command. Both start from the same lookup, so an unknown identifier gives
// the same 404 for either.
HTTPResponse AppStateAPI::changeQuickCommand(const Request &request, const QuickCommandOwner &owner, bool remove)
{
    const QString identifier = request.components[3];
    const auto found = APIResolvers::resolveQuickCommand(identifier, owner);
    if (!found) {
        return HTTPResponse::error(QStringLiteral("Quick command not found: ") + identifier, 404);
    }
    QuickCommand command = *found;
    // Deletion comes before the body is decoded, so a DELETE needs no body. The answer is built
    // from the local copy, which outlives the stored command.
    if (remove) {
        workspaceStoreOf(*m_state).deleteQuickCommand(command.id, owner);
        QuickCommandActionResponse answer{QStringLiteral("Quick command deleted"), command.id, command.name,
                                          command.command, owner.name()};
        return HTTPResponse::json(answer.toJson());
    }
    const auto body = request.body ? UpdateQuickCommandRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Invalid request body"), 400);
    }
    // Each absent field falls back to its present value: a body with only a name changes the name
    // and writes the command, folder and icon back unchanged.
    command.name = body->name.value_or(command.name);
    command.command = body->command.value_or(command.command);
    command.workingDirectory = body->workingDirectory.value_or(command.workingDirectory);
    command.icon = body->icon.value_or(command.icon);
    workspaceStoreOf(*m_state).updateQuickCommand(command, owner);
    QuickCommandActionResponse answer{QStringLiteral("Quick command updated"), command.id, command.name,
                                      command.command, owner.name()};
    return HTTPResponse::json(answer.toJson());
}

} // namespace bramblet

namespace bramblet {

// Starts a command and translates the store's three outcomes into answers. After the await it
// reads only values kept in its own frame, so later changes to the stored command do not alter the
// reply.
QCoro::Task<HTTPResponse> AppStateAPI::runQuickCommand(Request request, QuickCommandOwner owner)
{
    const QString identifier = request.components[3];
    const auto found = APIResolvers::resolveQuickCommand(identifier, owner);
    if (!found) {
        co_return HTTPResponse::error(QStringLiteral("Quick command not found: ") + identifier, 404);
    }
    const QuickCommand command = *found;
    const QuickCommandRunStore::RunResult outcome =
        co_await quickCommandRunStoreOf(*m_state).run(command, owner, QStringLiteral("api_router"), false);
    // Reaching the limit is the one outcome answered as a conflict; the counts come from the run
    // result, so they describe the moment of refusal.
    if (outcome.kind == QuickCommandRunStore::RunResult::Kind::limitReached) {
        QuickCommandRunRejectedResponse answer;
        answer.active = outcome.active;
        answer.limit = outcome.limit;
        answer.commandId = command.id;
        answer.commandName = command.name;
        answer.projectName = owner.name();
        co_return HTTPResponse::json(answer.toJson(), 409);
    }
    // A command that is already running counts as success. Only the message differs from a fresh
    // start, so a client that repeats the request does not get an error.
    const QString message = outcome.kind == QuickCommandRunStore::RunResult::Kind::alreadyRunning
        ? QStringLiteral("Quick command already running")
        : QStringLiteral("Quick command started");
    QuickCommandActionResponse answer{message, command.id, command.name, command.command, owner.name()};
    co_return HTTPResponse::json(answer.toJson());
}

} // namespace bramblet
