// Services on git worktrees of their project folder: where each would run on a worktree, what the
// Run From menu offers, moving services there and back; and which services a service may require.

#include "state/AppState.h"

#include "model/Paths.h"
#include "state/ServiceRunStore.h"
#include "worktrees/RunFolderOrder.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace bramblet {

namespace {

// The place of `path` below `from`, carried to `to`; none when the path lies outside `from`.
std::optional<QString> translated(const QString &path, const QString &from, const QString &to)
{
    // With `from` /r, `to` /w and path /r/api, the relative part is "api" and the result /w/api.
    // For /r itself it is ".", which cleanPath folds away to give /w.
    const QString relative = QDir(from).relativeFilePath(paths::normalize(path));
    // The slash in "../" matters: a folder inside `from` named "..cache" is still accepted. An
    // absolute result means that no relative path exists, as between two Windows drives.
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")) ||
        QDir::isAbsolutePath(relative)) {
        return std::nullopt;
    }
    return QDir::cleanPath(to + QLatin1Char('/') + relative);
}

// The project's own checkout: the innermost worktree holding its folder.
std::optional<GitWorktree> homeWorktree(const Project &project, const QList<GitWorktree> &worktrees)
{
    return GitWorktree::matching(paths::normalize(project.rootPath), worktrees);
}

} // namespace

// Candidates come only from the workspace that holds the service, and the list is empty if none
// does. If B requires A, B is not offered to A, because B's closure contains A, while A is still
// offered to B.
QList<Service> AppState::requirementCandidates(const QUuid &serviceId) const
{
    for (const Workspace &workspace : storedWorkspaces()) {
        const bool holds = std::any_of(workspace.projects.cbegin(), workspace.projects.cend(),
                                       [&](const Service &s) { return s.id == serviceId; });
        if (!holds) {
            continue;
        }
        QList<Service> result;
        for (const Service &candidate : workspace.projects) {
            // A service that already needs this one would close a cycle.
            if (candidate.id != serviceId && !m_serviceRunStore->requirementClosure(candidate).contains(serviceId)) {
                result.append(candidate);
            }
        }
        return result;
    }
    return {};
}

// Maps the service, and those it requires directly or through others, to their folders on the
// given worktree. A service without an entry is not to be moved; without a home worktree the map
// is empty.
AppState::RunFolders AppState::runFromChoices(const Service &service, const GitWorktree &worktree,
                                              const Project &project, const QList<GitWorktree> &worktrees) const
{
    const std::optional<GitWorktree> home = homeWorktree(project, worktrees);
    if (!home) {
        return {};
    }
    // Reads the service as its view model holds it now. The chosen service falls back to the
    // argument if it has no view model, while a required one without a view model is left out.
    const auto current = [this](const QUuid &id) -> std::optional<Service> {
        if (ServiceViewModel *model = viewModel(id)) {
            return model->project();
        }
        return std::nullopt;
    };
    QList<Service> movers{current(service.id).value_or(service)};
    for (const QUuid &id : m_serviceRunStore->requirementClosure(movers.first())) {
        if (const std::optional<Service> required = current(id)) {
            movers.append(*required);
        }
    }
    RunFolders choices;
    for (const Service &mover : std::as_const(movers)) {
        const std::optional<Project> folder = projectOfService(mover);
        // A required service from another folder project stays where it is, since this worktree
        // mirrors only the given project.
        if (!folder || folder->id != project.id) {
            continue;
        }
        const std::optional<QString> target = translated(mover.workingDirectory, home->path, worktree.path);
        // The folder may be missing on the worktree, for example because its branch does not
        // contain it, and then the service gets no entry.
        if (target && QFileInfo(*target).isDir()) {
            choices.insert(mover.id, *target);
        }
    }
    return choices;
}

RunFromOptions AppState::runFromOptions(const Service &service, const QList<GitWorktree> &worktrees) const
{
    RunFromOptions options;
    options.project = projectOfService(service);
    // A service with a blank command still gets its project reported, but no worktrees.
    if (!options.project || service.command.trimmed().isEmpty()) {
        return options;
    }
    const std::optional<GitWorktree> home = homeWorktree(*options.project, worktrees);
    if (!home) {
        return options;
    }
    QList<GitWorktree> others;
    for (const GitWorktree &worktree : worktrees) {
        // The home checkout is no alternative to itself, a bare entry has no checked-out files,
        // and a prunable one is stale.
        if (worktree.path == home->path || worktree.isBare || worktree.isPrunable) {
            continue;
        }
        others.append(worktree);
        // Whether this succeeds depends only on the service's folder lying inside the home
        // checkout, so either all the remaining worktrees are offered or none. Unlike
        // runFromChoices, it does not test that the folder exists there.
        if (translated(service.workingDirectory, home->path, worktree.path)) {
            options.worktrees.append(worktree);
        }
    }
    // The worktree that holds the folder it runs from now; none on the project's own checkout.
    const QString running = paths::normalize(effectiveWorkingDirectory(service));
    if (const std::optional<GitWorktree> holder = GitWorktree::matching(running, worktrees)) {
        if (holder->path != home->path && others.contains(*holder)) {
            options.current = holder;
        }
    }
    return options;
}

QCoro::Task<> AppState::runServicesFromFolders(RunFolders folders)
{
    // All folders are recorded before the first restart, so a service started early already finds
    // the new folders of the others. An empty path drops the entry for that service.
    modifyTransientState([&folders](TransientState &state) {
        for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
            if (it.value().isEmpty()) {
                state.serviceRunFolders.remove(it.key());
            } else {
                state.serviceRunFolders.insert(it.key(), it.value());
            }
        }
    });
    QPointer<AppState> self(this);
    // Dependencies first, so a moved service starts against the moved services it needs.
    const QList<QUuid> order = runFolderRestartOrder(folders.keys(), [this](const QUuid &id) {
        const ServiceViewModel *model = viewModel(id);
        return model ? std::optional(model->project().requires_) : std::nullopt;
    });
    for (const QUuid &id : order) {
        // Looked up anew for each id, because a service may have gone or changed state while an
        // earlier one was awaited.
        ServiceViewModel *model = viewModel(id);
        if (!model) {
            continue;
        }
        const ProcessState state = model->project().state;
        // A service still starting is stopped and started again, and a running one is restarted.
        // In any other state nothing is launched; only the recorded folder changes.
        if (state == ProcessState::starting) {
            co_await stopService(id);
            if (!self) {
                co_return;
            }
            co_await startService(id, {}, ServiceStartOrigin::worktree);
        } else if (state == ProcessState::running) {
            co_await restartService(id);
        }
        // Covers the last await of either branch before the loop uses the state again.
        if (!self) {
            co_return;
        }
    }
}

} // namespace bramblet
