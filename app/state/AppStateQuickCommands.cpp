// Editing the quick commands of a service, a folder project or a workspace, and what a service's
// view model asks of the application around its runs.

#include "state/AppState.h"
#include "state/ServiceRunStore.h"

#include <algorithm>

namespace bramblet {

namespace {

const QList<QuickCommand> &ownerCommands(const QuickCommandOwner &owner)
{
    return owner.service() ? owner.service()->quickCommands : owner.project()->quickCommands;
}

} // namespace

void AppState::quickCommandTerminalFocused()
{
    m_neighbours.drawer->activateRunTerminal();
}

QCoro::Task<bool> AppState::resetServiceBrowserRetries(QUuid serviceId)
{
    co_return co_await m_serviceRunStore->prepareBrowsersForServiceStart(serviceId);
}

void AppState::reattachServiceBrowsers(const QUuid &serviceId, bool prepared)
{
    m_serviceRunStore->refreshBrowsersAfterFailedStart(serviceId, prepared);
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
