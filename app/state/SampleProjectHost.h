#pragma once

// The sample project's steps run against the application state: the folder becomes a project of
// the workspace, its service is added and shown, and the test command is stored on that service.

#include "state/SampleProject.h"

namespace bramblet {

class AppState;

class AppStateSampleProjectHost final : public SampleProjectHost {
public:
    explicit AppStateSampleProjectHost(AppState &state)
        : m_state(state)
    {}

    QList<Workspace> workspaces() const override;
    std::optional<QUuid> selectedWorkspaceId() const override;
    std::optional<Project> addProject(const QString &path, const QUuid &workspaceId) override;
    void addService(const Service &service, const QUuid &workspaceId) override;
    void addQuickCommand(const QuickCommand &command, const Service &owner) override;
    void completeGuideTask(GuideTask task) override;

private:
    AppState &m_state;
};

} // namespace bramblet
