// Editing the quick commands of a service, a folder project or a workspace, and what a service's
// view model asks of the application around its runs.

#include "state/AppState.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <algorithm>

namespace bramblet {

// Each call goes straight on to the drawer, the run store, the telemetry port or the workspace
// store, and nothing is kept here. None of these is tested for null, so they must be in place
// before the first call.
void AppState::quickCommandTerminalFocused()
{
    m_neighbours.drawer->activateRunTerminal();
}

// The id is a value so that it lives in the coroutine's frame while the run store is awaited.
QCoro::Task<bool> AppState::resetServiceBrowserRetries(QUuid serviceId)
{
    co_return co_await m_serviceRunStore->prepareBrowsersForServiceStart(serviceId);
}

void AppState::reattachServiceBrowsers(const QUuid &serviceId, bool prepared)
{
    m_serviceRunStore->refreshBrowsersAfterFailedStart(serviceId, prepared);
}

void AppState::captureFailure(CrashFailureOperation operation, const QString &error,
                              const QMap<QString, QString> &context)
{
    m_neighbours.telemetry->captureFailure(operation, error, context);
}

// The exception pointer shares ownership, so the exception stays alive for telemetry after the
// caller's catch block has ended.
void AppState::captureError(CrashFailureOperation operation, std::exception_ptr error)
{
    m_neighbours.telemetry->captureError(operation, std::move(error));
}

// The category is fixed to service; callers choose only level and message.
void AppState::breadcrumb(const QString &level, const QString &message)
{
    m_neighbours.telemetry->breadcrumb(CrashBreadcrumbCategory::service, level, message);
}

void AppState::addQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner)
{
    m_workspaceStore->addQuickCommand(command, owner);
}

void AppState::updateQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner)
{
    m_workspaceStore->updateQuickCommand(command, owner);
}

void AppState::deleteQuickCommand(const QUuid &commandId, const QuickCommandOwner &owner)
{
    m_workspaceStore->deleteQuickCommand(commandId, owner);
}

// Positions and destination are passed on unchecked, so their bounds are for the workspace store
// to handle.
void AppState::moveQuickCommands(const QuickCommandOwner &owner, const QSet<int> &positions, int destination)
{
    m_workspaceStore->moveQuickCommands(owner, positions, destination);
}

} // namespace bramblet
