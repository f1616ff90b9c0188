#pragma once

// Turns the identifiers clients give (an id, a name, "project/service", a folder path) into the
// model records they name. Nothing found is not an error here: the caller answers 404 with its own
// message. Several services or folders for one identifier get the 409 answers built here, which
// list every match so the client can pick one.

#include "api/APIStateReader.h"
#include "api/HTTPResponse.h"

#include "model/ProjectAction.h"
#include "model/ProjectLink.h"
#include "model/QuickCommand.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace bramblet {

struct ServiceMatch {
    Service service;
    Workspace workspace;
};

struct ProjectMatch {
    Project project;
    Workspace workspace;
};

class APIResolvers {
public:
    static std::optional<Workspace> resolveWorkspace(const QString &identifier, const APIStateReader &state);
    static QList<Workspace> workspacesMatching(const std::optional<QString> &identifier, const APIStateReader &state);
    static QList<ServiceMatch> resolveService(const QString &identifier, const APIStateReader &state,
                                              const std::optional<QString> &workspace = {});
    // A 409 answer when the identifier names two or more services; nothing otherwise.
    static std::optional<HTTPResponse> resolveServiceOrError(const QString &identifier, const APIStateReader &state,
                                                             const std::optional<QString> &workspace = {});
    static QList<ProjectMatch> resolveProject(const QString &identifier, const APIStateReader &state,
                                              const std::optional<QString> &workspace = {});
    static HTTPResponse resolveProjectOrError(const QString &identifier, const QList<ProjectMatch> &matches);
    static std::optional<ProjectLink> resolveProjectLink(const QString &identifier, const Service &service);
    static std::optional<QuickCommand> resolveQuickCommand(const QString &identifier, const QuickCommandOwner &owner);
    static std::optional<Layout> resolveLayout(const QString &identifier, const APIStateReader &state);
    static std::optional<QPair<QUuid, BrowserSession>> browserSessionForService(const QUuid &serviceId,
                                                                                const APIStateReader &state);

    // The folder a service belongs to in its workspace: its projectId's folder, else the deepest
    // folder whose root holds its working directory.
    static std::optional<Project> owningProject(const Service &service, const Workspace &workspace);
    // Tilde expanded and one trailing "/" removed; nothing else is normalised.
    static QString comparablePath(const QString &path);
    static bool namesMatch(const QString &name, const QString &identifier);
};

} // namespace bramblet
