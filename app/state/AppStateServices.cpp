// The single-service operations many callers use, forwarded to the service run store, and what a
// view model asks of the application (ServiceHost).

#include "state/AppState.h"
#include "state/LayoutStore.h"

#include "processes/PTYProcess.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <QFileInfo>

namespace bramblet {

// Gives callers one place to ask about a single service while the work happens in the stores
// behind it. Starting, stopping, restarting and logs go to the run store, and lookups by id go to
// the workspace store. What is decided here is the environment of a run: which shell, which
// folder, and whether the service is remembered as running.
ServiceViewModel *AppState::viewModel(const QUuid &serviceId) const
{
    return m_serviceRunStore->viewModel(serviceId);
}

LogBuffer *AppState::logBuffer(const QUuid &serviceId) const
{
    return m_serviceRunStore->logBuffer(serviceId);
}

ServiceViewModel *AppState::makeServiceViewModel(const Service &service)
{
    return m_serviceRunStore->makeServiceViewModel(service);
}

// Hands back the run store's own task without awaiting it, so no second coroutine is created here
// and the caller awaits the store's work directly.
QCoro::Task<bool> AppState::startService(QUuid serviceId, QList<QUuid> chain, ServiceStartOrigin origin)
{
    return m_serviceRunStore->startService(serviceId, std::move(chain), origin);
}

QCoro::Task<> AppState::stopService(QUuid serviceId)
{
    return m_serviceRunStore->stopService(serviceId);
}

QCoro::Task<> AppState::restartService(QUuid serviceId)
{
    return m_serviceRunStore->restartService(serviceId);
}

std::optional<Service> AppState::serviceWithId(const QUuid &id) const
{
    return m_workspaceStore->serviceWithId(id);
}

// Picks the shell in three steps: the path from the options is taken as it stands, the path from
// the settings only if it is an executable file, and the login shell if neither applies. An empty
// settings path fails that test too.
QString AppState::shellPath() const
{
    if (!m_options.shellPath.isEmpty()) {
        return m_options.shellPath;
    }
    if (QFileInfo(settings().shellPath).isExecutable()) {
        return settings().shellPath;
    }
    return PTYProcess::loginShell();
}

// A run folder recorded for the service replaces its own directory, but only while the worktrees
// setting is on. A service without an entry yields an empty string from value() and falls through
// to its own directory.
QString AppState::effectiveWorkingDirectory(const Service &service) const
{
    if (settings().experimental.worktrees) {
        const QString folder = m_configManager->transientState().serviceRunFolders.value(service.id);
        if (!folder.isEmpty()) {
            return folder;
        }
    }
    return service.workingDirectory;
}

// Gives one name per view, in stored order, however many panes of that view show the service.
QStringList AppState::layoutNames(const QUuid &serviceId) const
{
    QStringList names;
    for (const Layout &layout : m_layoutStore->layouts()) {
        if (layout.root.projectIds().contains(serviceId)) {
            names.append(layout.name);
        }
    }
    return names;
}

void AppState::setProjectRunningState(const QUuid &serviceId, bool running)
{
    // The contains test is needed because value() also gives false for a missing entry. For a
    // service without an entry and running == false the values match, yet contains is false, so
    // the entry is still written.
    if (m_configManager->transientState().projectRunningState.value(serviceId, false) == running &&
        m_configManager->transientState().projectRunningState.contains(serviceId)) {
        return;
    }
    modifyTransientState([&](TransientState &state) { state.projectRunningState.insert(serviceId, running); });
}

void AppState::setRestarting(const QUuid &serviceId, bool restarting)
{
    m_serviceRunStore->setRestarting(serviceId, restarting);
}

} // namespace bramblet
