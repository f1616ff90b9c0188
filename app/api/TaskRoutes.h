#pragma once

// The task routes: list, add one or several, change, move, delete and archive the cards of a
// workspace's task board. Each changing route takes the store's current board, changes a copy and
// hands it back with setBoard with no suspension in between, so requests for one board apply one
// after another, each to the board the one before it left. A request that fails changes nothing.

#include "api/APIRouter.h"
#include "api/APIStateReader.h"
#include "api/HTTPResponse.h"

#include <QString>

#include <optional>
#include <variant>

namespace bramblet {

class AppState;

namespace api {

// The project folder a task belongs to, or the complete error answer the handler sends as it is.
using TaskProjectResolution = std::variant<Project, HTTPResponse>;
// An absent or blank reference means the workspace's only folder; a service stands for the folder
// it belongs to.
TaskProjectResolution resolveTaskProject(const std::optional<QString> &reference, const Workspace &workspace,
                                         const APIStateReader &state);

// The name of a project folder, looked up in the workspace first and then in every workspace;
// "Unknown" when no workspace has it.
QString taskProjectName(const QUuid &projectId, const Workspace &workspace, const QList<Workspace> &all);

// Fills the router's task rows. `state` supplies the board stores, the screenshot storage and the
// guide; requests read workspaces through the router's reader.
void installTaskRoutes(APIRouter &router, AppState &state);

} // namespace api
} // namespace bramblet
