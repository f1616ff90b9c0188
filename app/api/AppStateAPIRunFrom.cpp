// The run-from route of the bridge: a service (with the services it requires) runs from a git
// worktree of its project, or back from its own folder.

#include "api/APIRecords.h"
#include "api/APIResolvers.h"
#include "api/AppStateAPI.h"
#include "api/RunFromHelpers.h"

#include "config/ConfigurationManager.h"
#include "model/Paths.h"
#include "processes/ServiceViewModel.h"
#include "state/GitWorktreeList.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Works out which folder a service and its requirements should run from, answers with what will
// change, and leaves the actual move to a later turn of the event loop. runFrom resolves the
// service, then either returns it to its own folder or matches the wanted worktree and compares
// the resulting choices with the recorded run folders. The changed entries go to moveLater. The
// app state is held through a guard, which must be tested again after every wait.
void moveLater(StateGuard state, QMap<QUuid, QString> folders)
{
    // The answer goes out first; the move restarts services and must not hold it.
    QTimer::singleShot(0, state.object(), [state, folders] {
        // The state may have gone away between scheduling and firing, so the copied guard is
        // tested again before it is dereferenced.
        if (state) {
            QCoro::connect(workspaceops::runServicesFromFolders(*state, folders), state.object(), [] {});
        }
    });
}

} // namespace

// Validates in order: state, setting, service, project, worktree, folder. Each refusal returns
// before a move is scheduled, so an error means nothing was restarted.
QCoro::Task<HTTPResponse> AppStateAPI::runFrom(Request request)
{
    StateGuard state = app(request);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    if (!settingsStoreOf(*state).settings().experimental.worktrees) {
        co_return HTTPResponse::error(QStringLiteral("Worktrees are turned off in Bramblet. The user can turn them on "
                                                     "in Settings > Experimental."),
                                      409);
    }
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    // A workspace parameter that is present but empty still counts as a filter; only its absence
    // gives nullopt.
    const std::optional<QString> workspaceFilter = request.query.contains(QStringLiteral("workspace"))
        ? std::optional(request.query.value(QStringLiteral("workspace")))
        : std::nullopt;
    const auto matches = APIResolvers::resolveService(identifier, *this, workspaceFilter);
    if (matches.size() != 1) {
        // Prefers the resolver's own refusal, which can explain an ambiguous name, and falls back
        // to a plain 404 when it gives none.
        if (auto refusal = APIResolvers::resolveServiceOrError(identifier, *this, workspaceFilter)) {
            co_return *refusal;
        }
        co_return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    const Service service = matches[0].service;
    // Reads the service from its live view model, and gives nullopt when the state or the model is
    // missing. current then falls back to the copy it was handed.
    const auto lookup = [this](const QUuid &id) -> std::optional<Service> {
        if (ServiceViewModel *model = m_state ? serviceRunStoreOf(*m_state).viewModel(id) : nullptr) {
            return model->project();
        }
        return std::nullopt;
    };
    const auto current = [&](const Service &fallback) { return lookup(fallback.id).value_or(fallback); };

    QString wanted;
    if (request.body) {
        // Broken JSON, a body that is not an object, and a worktree value that is not a string all
        // end as an empty wanted, the same as no body at all.
        const QJsonValue value = QJsonDocument::fromJson(*request.body).object().value(QStringLiteral("worktree"));
        wanted = value.isString() ? value.toString() : QString();
    }
    const RunFromHelpers::FolderMap recorded = configManagerOf(*state).transientState().serviceRunFolders;
    if (wanted.isEmpty()) {
        QList<Service> moved;
        // Only a service with a recorded run folder has anything to undo. Otherwise moved stays
        // empty and nothing is restarted, but the answer is still a success. Required services are
        // not moved back with it.
        if (recorded.contains(service.id)) {
            moved.append(current(service));
            moveLater(state, {{service.id, QString()}});
        }
        co_return RunFromHelpers::runFromResponse(service, service.workingDirectory, std::nullopt, moved, {}, {});
    }

    const std::optional<Project> project = workspaceops::projectOfService(*state, service);
    if (!project) {
        co_return HTTPResponse::error(service.name + QStringLiteral(" is not in a project, so it has no worktrees."),
                                      400);
    }
    const QString root = paths::normalize(project->rootPath);
    const QList<GitWorktree> worktrees = co_await listGitWorktrees(root);
    // The state can be torn down while the worktrees are being listed, so it is checked again
    // before any further use.
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const std::optional<GitWorktree> chosen = GitWorktree::matching(wanted, worktrees);
    if (!chosen) {
        // The refusal lists the titles and paths that were found, so the caller can pick a valid
        // worktree without another request.
        QStringList entries;
        for (const GitWorktree &worktree : worktrees) {
            entries.append(QStringLiteral("%1 (%2)").arg(worktreeTitle(worktree), worktree.path));
        }
        const QString list = entries.isEmpty()
            ? project->name + QStringLiteral(" has no other worktrees.")
            : QStringLiteral("Worktrees of %1: %2.").arg(project->name, entries.join(QStringLiteral(", ")));
        co_return HTTPResponse::error(QStringLiteral("No worktree matches \"%1\". %2 Leave out worktree to return to "
                                                     "the project folder.")
                                          .arg(wanted, list),
                                      404);
    }

    const QList<Service> required = RunFromHelpers::requiredServices(current(service), lookup);
    const RunFromHelpers::FolderMap choices =
        workspaceops::runFromChoices(*state, current(service), *chosen, *project, worktrees);
    // No folder was chosen for the requested service itself, so the request fails even if some of
    // its requirements could move. The message separates a service without a command from one
    // whose folder is not on the worktree.
    if (!choices.contains(service.id)) {
        co_return HTTPResponse::error(
            service.command.isEmpty()
                ? service.name + QStringLiteral(" has no command.")
                : QStringLiteral("The folder of %1 is not on %2.").arg(service.name, worktreeTitle(*chosen)),
            400);
    }
    const RunFromHelpers::FolderMap changed = RunFromHelpers::changedRunFolders(choices, recorded);
    QList<Service> moved;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // A changed service without a view model is missing from the reported list but stays in
        // changed, which is what moveLater receives.
        if (const auto model = lookup(it.key())) {
            moved.append(*model);
        }
    }
    QList<Service> leftInPlace;
    for (const Service &requirement : required) {
        // Requirements that got no folder do not fail the request; they are reported as staying
        // where they are.
        if (!choices.contains(requirement.id)) {
            leftInPlace.append(requirement);
        }
    }
    // Asking for the folders already in use changes nothing, so neither the usage event nor a
    // restart is triggered.
    if (!changed.isEmpty()) {
        neighboursOf(*state).telemetry->trackFeatureUse(QStringLiteral("runFromWorktree"), QStringLiteral("agent"));
        moveLater(state, changed);
    }
    // moves to WorktreeStore::missingDependencies when it lands: no dependency check yet.
    co_return RunFromHelpers::runFromResponse(service, choices.value(service.id), chosen, moved, leftInPlace, {});
}

} // namespace bramblet
