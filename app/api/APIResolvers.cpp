/*
 * Finds the model records that a client's text names, reading them through APIStateReader on each
 * call and keeping no state between calls. The text is percent-decoded first and then tried as a
 * UUID; a text that is a UUID is compared with ids only, any other with names. Services and
 * project folders have further steps that end with folder paths, and the first step that finds
 * something decides. Those two searches return lists because several records may fit, and the two
 * OrError functions describe such lists in a 409 answer; the other lookups return a single record.
 */
#include "api/APIResolvers.h"

#include "api/APIRecords.h"
#include "api/APIRouter.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>

namespace bramblet {

namespace {

// QUuid::fromString also reads the form in braces, which has 38 characters, so the length test
// limits ids to the plain 36-character form. Unreadable text comes back as the null UUID and is
// refused as well; the callers then treat the text as a name.
std::optional<QUuid> asId(const QString &decoded)
{
    const QUuid id = QUuid::fromString(decoded);
    if (id.isNull() || decoded.size() != 36) {
        return std::nullopt;
    }
    return id;
}

// "~" and "~user" both expand, unlike the stored-path helper that only knows the user's own home.
QString expandAnyTilde(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~'))) {
        return path;
    }
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~bob/src" the slash is at 4, so mid(1, 3) gives "bob" and the rest is "/src". Without a
    // slash the length -1 takes everything after the tilde.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        return paths::homeFolder() + rest;
    }
    const QByteArray name = user.toLocal8Bit();
    // getpwnam returns a pointer into storage that a later call may overwrite, so the folder is
    // copied into a QString at once. For an unknown user it returns null and the path is given
    // back unchanged.
    if (const passwd *entry = ::getpwnam(name.constData()); entry && entry->pw_dir) {
        return QString::fromLocal8Bit(entry->pw_dir) + rest;
    }
    return path;
}

QString lowered(const QString &text)
{
    return text.toLower();
}

} // namespace

// Both sides are lowered, so "API" and "api" are the same name; spaces and punctuation still
// count.
bool APIResolvers::namesMatch(const QString &name, const QString &identifier)
{
    return lowered(name) == lowered(identifier);
}

QString APIResolvers::comparablePath(const QString &path)
{
    QString expanded = expandAnyTilde(path);
    // The size test keeps the root "/" from becoming empty text. Only one slash goes: "/srv/app//"
    // becomes "/srv/app/", which still differs from "/srv/app".
    if (expanded.size() > 1 && expanded.endsWith(QLatin1Char('/'))) {
        expanded.chop(1);
    }
    return expanded;
}

std::optional<Project> APIResolvers::owningProject(const Service &service, const Workspace &workspace)
{
    return api::parentFolder(service, workspace);
}

// When two workspaces share a name, the first in the reader's order is taken, where
// workspacesMatching returns both.
std::optional<Workspace> APIResolvers::resolveWorkspace(const QString &identifier, const APIStateReader &state)
{
    const QString decoded = APIRouter::percentDecoded(identifier);
    const auto id = asId(decoded);
    for (const Workspace &workspace : state.workspaces()) {
        if (id ? workspace.id == *id : namesMatch(workspace.name, decoded)) {
            return workspace;
        }
    }
    return std::nullopt;
}

// No identifier means no filter. An identifier that fits nothing gives an empty list, so a search
// limited to it finds nothing instead of falling back to all workspaces.
QList<Workspace> APIResolvers::workspacesMatching(const std::optional<QString> &identifier, const APIStateReader &state)
{
    const QList<Workspace> all = state.workspaces();
    if (!identifier) {
        return all;
    }
    const QString decoded = APIRouter::percentDecoded(*identifier);
    const auto id = asId(decoded);
    QList<Workspace> result;
    for (const Workspace &workspace : all) {
        if (id ? workspace.id == *id : namesMatch(workspace.name, decoded)) {
            result.append(workspace);
        }
    }
    return result;
}

// Tries the service id, the service name, "project/service", the project name and at last the
// working directory. Each step scans all the chosen workspaces and returns every match it has: two
// services named "web" in different workspaces give two matches, and the caller must handle that.
QList<ServiceMatch> APIResolvers::resolveService(const QString &identifier, const APIStateReader &state,
                                                 const std::optional<QString> &workspace)
{
    const QList<Workspace> space = workspacesMatching(workspace, state);
    const QString decoded = APIRouter::percentDecoded(identifier);
    QList<ServiceMatch> result;
    // The steps append to one shared result, so a step that found something must return before the
    // next one runs; otherwise one service could be listed twice.
    const auto collect = [&](const auto &accept) {
        for (const Workspace &w : space) {
            for (const Service &s : w.projects) {
                if (accept(s, w)) {
                    result.append({s, w});
                }
            }
        }
    };
    if (const auto id = asId(decoded)) {
        collect([&](const Service &s, const Workspace &) { return s.id == *id; });
        return result;
    }
    const QString l = lowered(decoded);
    collect([&](const Service &s, const Workspace &) { return lowered(s.name) == l; });
    if (!result.isEmpty()) {
        return result;
    }
    const bool pathLike = decoded.startsWith(QLatin1Char('/')) || decoded.startsWith(QLatin1Char('~'));
    if (!pathLike && l.contains(QLatin1Char('/'))) {
        // Splits at the first slash: "Shop/api/v2" gives project "shop" and service "api/v2". Both
        // parts come from the lowered text, so only the stored names still need lowering.
        const qsizetype slash = l.indexOf(QLatin1Char('/'));
        const QString projectPart = l.left(slash);
        const QString servicePart = l.mid(slash + 1);
        collect([&](const Service &s, const Workspace &w) {
            // The cheap name test comes first, so the owning folder is looked up only for services
            // whose name fits.
            if (lowered(s.name) != servicePart) {
                return false;
            }
            const auto project = owningProject(s, w);
            return project && lowered(project->name) == projectPart;
        });
        if (!result.isEmpty()) {
            return result;
        }
    }
    // A project name stands for all its services: it gives one match for a project with one
    // service and three for a project with three.
    collect([&](const Service &s, const Workspace &w) {
        const auto project = owningProject(s, w);
        return project && lowered(project->name) == l;
    });
    if (!result.isEmpty() || !pathLike) {
        return result;
    }
    const QString target = comparablePath(decoded);
    // The stored folder or the effective one may fit. Both sides go through comparablePath, so
    // "~/shop/" finds a service stored under the full path of that folder. The paths must be
    // equal; a subfolder does not match.
    collect([&](const Service &s, const Workspace &) {
        return comparablePath(s.workingDirectory) == target ||
            comparablePath(state.effectiveWorkingDirectory(s)) == target;
    });
    return result;
}

// Runs the resolveService search itself, so it needs the same workspace filter as the later
// lookup; without it, a name that is unique in the chosen workspace could be answered with 409.
std::optional<HTTPResponse> APIResolvers::resolveServiceOrError(const QString &identifier, const APIStateReader &state,
                                                                const std::optional<QString> &workspace)
{
    const QList<ServiceMatch> matches = resolveService(identifier, state, workspace);
    if (matches.size() < 2) {
        return std::nullopt;
    }
    QStringList described;
    for (const ServiceMatch &m : matches) {
        QString text;
        // Writes "project/service" where there is a project, a form that resolveService accepts
        // back from the client.
        if (const auto project = owningProject(m.service, m.workspace)) {
            text += project->name + QLatin1Char('/');
        }
        text += m.service.name + QStringLiteral(" (id ") + json::uuidText(m.service.id) +
            QStringLiteral(", workspace ") + m.workspace.name + QLatin1Char(')');
        described.append(text);
    }
    const QString message = QLatin1Char('"') + APIRouter::percentDecoded(identifier) + QStringLiteral("\" matches ") +
        QString::number(matches.size()) + QStringLiteral(" services: ") + described.join(QStringLiteral("; ")) +
        QStringLiteral(". Use the service id, \"project/service\", or the workspace parameter.");
    return HTTPResponse::error(message, 409);
}

// Tries the id, then the folder name, then the path. The path step gets at most one folder from
// each workspace, so the candidates from several workspaces must still be compared.
QList<ProjectMatch> APIResolvers::resolveProject(const QString &identifier, const APIStateReader &state,
                                                 const std::optional<QString> &workspace)
{
    const QList<Workspace> space = workspacesMatching(workspace, state);
    const QString decoded = APIRouter::percentDecoded(identifier);
    QList<ProjectMatch> result;
    if (const auto id = asId(decoded)) {
        for (const Workspace &w : space) {
            if (const auto project = w.projectWithId(*id)) {
                result.append({*project, w});
            }
        }
        return result;
    }
    for (const Workspace &w : space) {
        for (const Project &p : w.folders) {
            if (namesMatch(p.name, decoded)) {
                result.append({p, w});
            }
        }
    }
    if (!result.isEmpty()) {
        return result;
    }
    if (!decoded.startsWith(QLatin1Char('/')) && !decoded.startsWith(QLatin1Char('~'))) {
        return result;
    }
    for (const Workspace &w : space) {
        if (const auto project = state.projectForPath(decoded, w)) {
            result.append({*project, w});
        }
    }
    // Depth is the length of the normalised root. Of the roots "/a" and "/a/b", with lengths 2 and
    // 4, only "/a/b" is kept. Equal lengths all stay, so one root used in two workspaces gives two
    // matches.
    qsizetype deepest = -1;
    for (const ProjectMatch &m : result) {
        deepest = std::max(deepest, paths::normalize(m.project.rootPath).size());
    }
    QList<ProjectMatch> kept;
    for (const ProjectMatch &m : result) {
        if (paths::normalize(m.project.rootPath).size() == deepest) {
            kept.append(m);
        }
    }
    return kept;
}

// Builds the 409 whatever the number of matches, so the caller must first check that there are
// several, as quickCommandBlock() does. It takes the matches found earlier and does not search
// again.
HTTPResponse APIResolvers::resolveProjectOrError(const QString &identifier, const QList<ProjectMatch> &matches)
{
    QStringList described;
    for (const ProjectMatch &m : matches) {
        described.append(m.project.name + QStringLiteral(" (id ") + json::uuidText(m.project.id) +
                         QStringLiteral(", workspace ") + m.workspace.name + QStringLiteral(", root ") +
                         m.project.rootPath + QLatin1Char(')'));
    }
    const QString message = QLatin1Char('"') + APIRouter::percentDecoded(identifier) + QStringLiteral("\" matches ") +
        QString::number(matches.size()) + QStringLiteral(" projects: ") + described.join(QStringLiteral("; ")) +
        QStringLiteral(". Use the project id or the workspace parameter.");
    return HTTPResponse::error(message, 409);
}

// Looks only at this service's links. If two have the same label the first wins, and the other can
// be reached by its id.
std::optional<ProjectLink> APIResolvers::resolveProjectLink(const QString &identifier, const Service &service)
{
    const QString decoded = APIRouter::percentDecoded(identifier);
    const auto id = asId(decoded);
    for (const ProjectLink &link : service.links) {
        if (id ? link.id == *id : namesMatch(link.label, decoded)) {
            return link;
        }
    }
    return std::nullopt;
}

std::optional<QuickCommand> APIResolvers::resolveQuickCommand(const QString &identifier, const QuickCommandOwner &owner)
{
    const QList<QuickCommand> &commands =
        std::visit([](const auto &o) -> const QList<QuickCommand> & { return o.quickCommands; }, owner.value);
    const QString decoded = APIRouter::percentDecoded(identifier);
    const auto id = asId(decoded);
    for (const QuickCommand &command : commands) {
        if (id ? command.id == *id : namesMatch(command.name, decoded)) {
            return command;
        }
    }
    return std::nullopt;
}

// No workspace narrows this search: of two layouts with the same name, the first in the reader's
// list is taken.
std::optional<Layout> APIResolvers::resolveLayout(const QString &identifier, const APIStateReader &state)
{
    const QString decoded = APIRouter::percentDecoded(identifier);
    const auto id = asId(decoded);
    for (const Layout &layout : state.layouts()) {
        if (id ? layout.id == *id : namesMatch(layout.name, decoded)) {
            return layout;
        }
    }
    return std::nullopt;
}

// An attached session wins wherever it stands in the list. Without one, the service's first
// session is returned, and nothing if the service has none.
std::optional<QPair<QUuid, BrowserSession>> APIResolvers::browserSessionForService(const QUuid &serviceId,
                                                                                   const APIStateReader &state)
{
    std::optional<QPair<QUuid, BrowserSession>> any;
    for (const auto &entry : state.browserSessions()) {
        if (entry.second.projectId != serviceId) {
            continue;
        }
        if (entry.second.attachmentState == BrowserSession::AttachmentState::attached) {
            return entry;
        }
        if (!any) {
            any = entry;
        }
    }
    return any;
}

} // namespace bramblet
