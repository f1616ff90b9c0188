// Running quick commands, each in a runner of its own that is never stored, and editing the quick
// commands of a service or a folder project.

#include "state/AppState.h"

#include "model/Json.h"

#include <QPointer>

#include <algorithm>

namespace bramblet {

namespace {

constexpr double kRunLogFlushSeconds = 0.12;

QUuid ownerId(const QuickCommandOwner &owner)
{
    return owner.service() ? owner.service()->id : owner.project()->id;
}

QString ownerName(const QuickCommandOwner &owner)
{
    return owner.service() ? owner.service()->name : owner.project()->name;
}

const QList<QuickCommand> &ownerCommands(const QuickCommandOwner &owner)
{
    return owner.service() ? owner.service()->quickCommands : owner.project()->quickCommands;
}

} // namespace

ServiceViewModel *AppState::quickCommandRunner(const QUuid &commandId) const
{
    const auto it = m_quickCommandRunners.find(commandId);
    return it == m_quickCommandRunners.end() ? nullptr : it->second.get();
}

QList<QUuid> AppState::activeQuickCommandIds() const
{
    QList<QUuid> ids;
    for (const auto &[id, runner] : m_quickCommandRunners) {
        ids.append(id);
    }
    return ids;
}

void AppState::closeQuickCommandRun(const QUuid &commandId)
{
    const auto it = m_quickCommandRunners.find(commandId);
    if (it == m_quickCommandRunners.end()) {
        return;
    }
    // Closing a run that still goes ends its command.
    it->second->detachManagedTerminal();
    // A finishing run may still hold its runner; both go once control is back in the event loop.
    it->second.release()->deleteLater();
    m_quickCommandRunners.erase(it);
    if (auto log = m_quickCommandLogs.find(commandId); log != m_quickCommandLogs.end()) {
        log->second.release()->deleteLater();
        m_quickCommandLogs.erase(log);
    }
    m_neighbours.drawer->removeRun(commandId);
    Q_EMIT activeQuickCommandRunnersChanged();
}

int AppState::runningQuickCommandCount(const QuickCommandOwner &owner) const
{
    int count = 0;
    for (const QuickCommand &command : ownerCommands(owner)) {
        ServiceViewModel *runner = quickCommandRunner(command.id);
        if (runner && runner->project().state.isRunningOrStarting()) {
            ++count;
        }
    }
    return count;
}

QCoro::Task<AppState::QuickCommandRunResult> AppState::runQuickCommand(QuickCommand command, QuickCommandOwner owner,
                                                                       QString source, bool revealInDrawer)
{
    // Nothing below suspends before the runner is registered, so two requests cannot both pass the
    // limit.
    ServiceViewModel *previous = quickCommandRunner(command.id);
    if (previous && previous->project().state.isRunningOrStarting()) {
        co_return QuickCommandRunResult{QuickCommandRunResult::Kind::alreadyRunning, 0, 0};
    }
    // The limit is checked before the previous run goes, so a refused re-run keeps its output.
    const int active = runningQuickCommandCount(owner);
    if (active >= quickCommandParallelLimit) {
        m_neighbours.desktop->sendNotification(
            QStringLiteral("⚠️ Action Limit Reached: ") + ownerName(owner),
            QStringLiteral("Only %1 quick actions can run in parallel for one project.").arg(quickCommandParallelLimit),
            ServiceHost::quickActionFailed, owner.service() ? std::optional<QUuid>(owner.service()->id) : std::nullopt);
        co_return QuickCommandRunResult{QuickCommandRunResult::Kind::limitReached, active, quickCommandParallelLimit};
    }
    if (previous) {
        // The drawer keeps its entry: the new run replaces it in place.
        previous->logBuffer()->clear();
        m_quickCommandRunners.find(command.id)->second.release()->deleteLater();
        m_quickCommandRunners.erase(command.id);
        if (auto log = m_quickCommandLogs.find(command.id); log != m_quickCommandLogs.end()) {
            log->second.release()->deleteLater();
            m_quickCommandLogs.erase(log);
        }
    }

    QString baseFolder;
    QMap<QString, QString> environment;
    std::optional<Workspace> workspace;
    if (const Service *service = owner.service()) {
        baseFolder = effectiveWorkingDirectory(*service);
        environment = service->environment;
        for (const Workspace &w : std::as_const(m_workspaces)) {
            if (std::any_of(w.projects.cbegin(), w.projects.cend(),
                            [&](const Service &s) { return s.id == service->id; })) {
                workspace = w;
                break;
            }
        }
    } else {
        baseFolder = owner.project()->rootPath;
        workspace = workspaceOfProject(owner.project()->id);
    }

    Service run;
    run.id = QUuid::createUuid();
    run.name = command.name;
    run.command = command.command;
    run.workingDirectory = command.resolvedWorkingDirectory(baseFolder);
    run.environment = environment;
    run.createdAt = QDateTime::currentDateTimeUtc();
    run.updatedAt = run.createdAt;

    std::optional<QString> viewName;
    if (m_selectedLayoutId) {
        if (const std::optional<Layout> layout = layoutWithId(*m_selectedLayoutId)) {
            viewName = layout->name;
        }
    }
    auto buffer = std::make_unique<LogBuffer>(m_settings.maxLogsPerProject, kRunLogFlushSeconds);
    auto runner = std::make_unique<ServiceViewModel>(run, m_processManager.get(), buffer.get(), this);
    runner->isQuickCommand = true;
    runner->workspaceNameOverride = workspace ? std::optional<QString>(workspace->name) : std::nullopt;
    runner->layoutNameOverride = viewName.value_or(QStringLiteral("Dashboard"));
    runner->setQuickCommandTimings(m_quickCommandTimings);
    if (m_quickCommandTerminals) {
        runner->setTerminalFactory(m_quickCommandTerminals);
    }
    ServiceViewModel *started = runner.get();
    m_quickCommandLogs[command.id] = std::move(buffer);
    m_quickCommandRunners[command.id] = std::move(runner);
    Q_EMIT activeQuickCommandRunnersChanged();

    m_neighbours.drawer->addRun(command.id, ownerName(owner), started, revealInDrawer);
    m_neighbours.desktop->recordPaletteUse(QStringLiteral("command:") + json::uuidText(command.id));
    m_neighbours.telemetry->breadcrumb(QStringLiteral("service"), QStringLiteral("info"),
                                       QStringLiteral("Starting quick command"), {{QStringLiteral("source"), source}});
    // The run goes on by itself in its terminal; its state is starting before this returns.
    started->runQuickCommand();
    m_neighbours.metrics->recordQuickActionExecuted(
        ownerId(owner), workspace ? std::optional<QUuid>(workspace->id) : std::nullopt, source);
    m_neighbours.telemetry->track(QStringLiteral("quick_command_executed"));
    co_return QuickCommandRunResult{QuickCommandRunResult::Kind::started, 0, 0};
}

void AppState::quickCommandTerminalFocused()
{
    m_neighbours.drawer->activateRunTerminal();
}

QCoro::Task<bool> AppState::resetServiceBrowserRetries(QUuid serviceId)
{
    co_return co_await prepareBrowsersForServiceStart(serviceId);
}

void AppState::reattachServiceBrowsers(const QUuid &serviceId, bool prepared)
{
    refreshBrowsersAfterFailedStart(serviceId, prepared);
}

void AppState::captureFailure(const QString &operation, const QString &error, const QMap<QString, QString> &context)
{
    m_neighbours.telemetry->captureFailure(operation, error, context);
}

void AppState::breadcrumb(const QString &level, const QString &message)
{
    m_neighbours.telemetry->breadcrumb(QStringLiteral("service"), level, message);
}

namespace {

// The owner's list as the edit sees it: the service value passed in, the stored folder project, or
// the stored workspace for the commands it keeps itself (an owner standing for a workspace carries
// the workspace's id, which no folder carries).
struct OwnerEdit {
    std::optional<Service> service;
    std::optional<Project> project;
    std::optional<Workspace> workspace;
    QList<QuickCommand> *commands()
    {
        if (service) {
            return &service->quickCommands;
        }
        return project ? &project->quickCommands : &workspace->quickCommands;
    }
    void store(AppState &state) const
    {
        if (service) {
            state.updateService(*service);
        } else if (project) {
            state.updateProject(*project);
        } else {
            state.touchWorkspace(*workspace);
        }
    }
};

} // namespace

static std::optional<OwnerEdit> beginOwnerEdit(const AppState &state, const QuickCommandOwner &owner)
{
    if (const Service *service = owner.service()) {
        return OwnerEdit{*service, std::nullopt, std::nullopt};
    }
    const QUuid id = owner.project()->id;
    if (const std::optional<Workspace> workspace = state.workspaceOfProject(id)) {
        if (const std::optional<Project> stored = workspace->projectWithId(id)) {
            return OwnerEdit{std::nullopt, *stored, std::nullopt};
        }
    }
    for (const Workspace &workspace : state.workspaces()) {
        if (workspace.id == id) {
            return OwnerEdit{std::nullopt, std::nullopt, workspace};
        }
    }
    return std::nullopt;
}

void AppState::addQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner)
{
    if (std::optional<OwnerEdit> edit = beginOwnerEdit(*this, owner)) {
        edit->commands()->append(command);
        edit->store(*this);
    }
    m_neighbours.telemetry->track(QStringLiteral("quick_command_created"));
    completeGuideTask(GuideTask::addQuickCommand);
}

void AppState::updateQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner)
{
    const QList<QuickCommand> &given = ownerCommands(owner);
    if (std::none_of(given.cbegin(), given.cend(), [&](const QuickCommand &c) { return c.id == command.id; })) {
        return;
    }
    if (std::optional<OwnerEdit> edit = beginOwnerEdit(*this, owner)) {
        QList<QuickCommand> &commands = *edit->commands();
        const auto it =
            std::find_if(commands.begin(), commands.end(), [&](const QuickCommand &c) { return c.id == command.id; });
        if (it != commands.end()) {
            *it = command;
        }
        edit->store(*this);
    }
    m_neighbours.telemetry->track(QStringLiteral("quick_command_updated"));
}

void AppState::deleteQuickCommand(const QUuid &commandId, const QuickCommandOwner &owner)
{
    if (std::optional<OwnerEdit> edit = beginOwnerEdit(*this, owner)) {
        edit->commands()->removeIf([&](const QuickCommand &c) { return c.id == commandId; });
        edit->store(*this);
    }
    m_neighbours.telemetry->track(QStringLiteral("quick_command_deleted"));
}

void AppState::moveQuickCommands(const QuickCommandOwner &owner, const QSet<int> &positions, int destination)
{
    std::optional<OwnerEdit> edit = beginOwnerEdit(*this, owner);
    if (!edit) {
        return;
    }
    QList<QuickCommand> &commands = *edit->commands();
    QList<QuickCommand> moved;
    QList<QuickCommand> rest;
    int before = 0; // of the commands left in place, how many stood before the destination
    for (int i = 0; i < commands.size(); ++i) {
        if (positions.contains(i)) {
            moved.append(commands[i]);
        } else {
            rest.append(commands[i]);
            before += i < destination ? 1 : 0;
        }
    }
    for (int i = 0; i < moved.size(); ++i) {
        rest.insert(before + i, moved[i]);
    }
    commands = rest;
    edit->store(*this);
}

} // namespace bramblet
