// One view model and log buffer per service, the starts and stops the resume and the workspace
// deletion go through, and what a view model asks of the application (ServiceHost).

#include "state/AppState.h"

#include "model/Log.h"
#include "processes/PTYProcess.h"

#include <QFileInfo>

namespace bramblet {

namespace {

constexpr double kLogFlushSeconds = 0.1;

} // namespace

ServiceViewModel *AppState::viewModel(const QUuid &serviceId) const
{
    const auto it = m_viewModels.find(serviceId);
    return it == m_viewModels.end() ? nullptr : it->second.get();
}

LogBuffer *AppState::logBuffer(const QUuid &serviceId) const
{
    const auto it = m_logBuffers.find(serviceId);
    return it == m_logBuffers.end() ? nullptr : it->second.get();
}

QList<QUuid> AppState::viewModelIds() const
{
    QList<QUuid> ids;
    for (const auto &[id, model] : m_viewModels) {
        ids.append(id);
    }
    return ids;
}

ServiceViewModel *AppState::makeServiceViewModel(const Service &service)
{
    removeServiceState(service.id);
    auto buffer = std::make_unique<LogBuffer>(m_settings.maxLogsPerProject, kLogFlushSeconds);
    auto model = std::make_unique<ServiceViewModel>(service, m_processManager.get(), buffer.get(), this);
    ServiceViewModel *result = model.get();
    // The service record in the workspace follows its run.
    connect(result, &ServiceViewModel::changed, this, [this, result] {
        const Service &now = result->project();
        for (Workspace &workspace : m_workspaces) {
            for (Service &stored : workspace.projects) {
                if (stored.id == now.id && (stored.state != now.state || stored.pid != now.pid)) {
                    stored.state = now.state;
                    stored.pid = now.pid;
                    Q_EMIT workspacesChanged();
                    return;
                }
            }
        }
    });
    m_logBuffers[service.id] = std::move(buffer);
    m_viewModels[service.id] = std::move(model);
    Q_EMIT projectViewModelsChanged();
    return result;
}

void AppState::removeServiceState(const QUuid &serviceId)
{
    // A run still in flight holds the model; it goes once control is back in the event loop.
    if (auto it = m_viewModels.find(serviceId); it != m_viewModels.end()) {
        it->second->disconnect(this);
        it->second.release()->deleteLater();
        m_viewModels.erase(it);
    }
    if (auto it = m_logBuffers.find(serviceId); it != m_logBuffers.end()) {
        it->second.release()->deleteLater();
        m_logBuffers.erase(it);
    }
}

QCoro::Task<> AppState::startService(Service service)
{
    ServiceViewModel *model = viewModel(service.id);
    if (!model) {
        model = makeServiceViewModel(service);
    }
    QPointer<ServiceViewModel> guard(model);
    co_await model->start();
    Q_UNUSED(guard);
}

QCoro::Task<> AppState::stopService(QUuid serviceId)
{
    if (ServiceViewModel *model = viewModel(serviceId)) {
        co_await model->stop();
    }
}

void AppState::updateService(const Service &service)
{
    for (Workspace &workspace : m_workspaces) {
        for (Service &stored : workspace.projects) {
            if (stored.id == service.id) {
                stored = service;
                Q_EMIT workspacesChanged();
                m_configManager->updateService(service, workspace.id);
                if (ServiceViewModel *model = viewModel(service.id)) {
                    model->setProject(service);
                }
                return;
            }
        }
    }
}

bool AppState::addService(const Service &service, const QUuid &workspaceId)
{
    if (m_deletingWorkspaceIds.contains(workspaceId)) {
        log(u"AppState", QStringLiteral("Refused to add '%1': its workspace is being deleted").arg(service.name));
        return false;
    }
    for (Workspace &workspace : m_workspaces) {
        if (workspace.id == workspaceId) {
            workspace.projects.append(service);
            workspace.updatedAt = QDateTime::currentDateTimeUtc();
            Q_EMIT workspacesChanged();
            m_configManager->updateService(service, workspaceId);
            m_configManager->updateWorkspace(workspace);
            makeServiceViewModel(service);
            return true;
        }
    }
    return false;
}

QString AppState::shellPath() const
{
    if (!m_options.shellPath.isEmpty()) {
        return m_options.shellPath;
    }
    if (QFileInfo(m_settings.shellPath).isExecutable()) {
        return m_settings.shellPath;
    }
    return PTYProcess::loginShell();
}

QString AppState::effectiveWorkingDirectory(const Service &service) const
{
    if (m_settings.experimental.worktrees) {
        const QString folder = m_configManager->transientState().serviceRunFolders.value(service.id);
        if (!folder.isEmpty()) {
            return folder;
        }
    }
    return service.workingDirectory;
}

QStringList AppState::layoutNames(const QUuid &serviceId) const
{
    QStringList names;
    for (const Layout &layout : m_layouts) {
        if (layout.root.projectIds().contains(serviceId)) {
            names.append(layout.name);
        }
    }
    return names;
}

void AppState::setProjectRunningState(const QUuid &serviceId, bool running)
{
    if (m_configManager->transientState().projectRunningState.value(serviceId, false) == running &&
        m_configManager->transientState().projectRunningState.contains(serviceId)) {
        return;
    }
    modifyTransientState([&](TransientState &state) { state.projectRunningState.insert(serviceId, running); });
}

void AppState::setRestarting(const QUuid &serviceId, bool restarting)
{
    if (restarting == m_restartingProjectIds.contains(serviceId)) {
        return;
    }
    if (restarting) {
        m_restartingProjectIds.insert(serviceId);
    } else {
        m_restartingProjectIds.remove(serviceId);
    }
    Q_EMIT restartingProjectIdsChanged();
}

} // namespace bramblet
