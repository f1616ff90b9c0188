#include "state/SampleProjectHost.h"

#include "state/AppState.h"
#include "state/SelectionStore.h"

namespace bramblet {

QList<Workspace> AppStateSampleProjectHost::workspaces() const
{
    return m_state.workspaces();
}

std::optional<QUuid> AppStateSampleProjectHost::selectedWorkspaceId() const
{
    return m_state.selectionStore().selectedWorkspaceId();
}

std::optional<Project> AppStateSampleProjectHost::addProject(const QString &path, const QUuid &workspaceId)
{
    return m_state.addProject(path, workspaceId);
}

void AppStateSampleProjectHost::addService(const Service &service, const QUuid &workspaceId)
{
    // Shown like a service the user adds: in the selected empty pane, a view of its own, or selected.
    m_state.addService(service, workspaceId, true);
}

void AppStateSampleProjectHost::addQuickCommand(const QuickCommand &command, const Service &owner)
{
    // The stored record: the caller's copy may predate the service's last change.
    m_state.addQuickCommand(command, QuickCommandOwner{m_state.serviceWithId(owner.id).value_or(owner)});
}

void AppStateSampleProjectHost::completeGuideTask(GuideTask task)
{
    m_state.completeGuideTask(task);
}

} // namespace bramblet
