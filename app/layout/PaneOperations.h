#pragma once

// What the split view and the panes need of the application state beyond its stores: the
// pane-tree operations, and the few agent, service and view operations that span several stores.
// Behind an interface so a pane can be driven without the whole state, and so the pane views do
// not include AppState.h. AppStatePaneOperations hands each one to AppState.

#include "model/AgentSession.h"
#include "model/AgentType.h"
#include "model/CollapseTarget.h"
#include "model/DropZone.h"
#include "model/GuideTask.h"
#include "model/Layout.h"
#include "model/Service.h"
#include "state/RunFromOptions.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;

class PaneOperations {
public:
    virtual ~PaneOperations() = default;

    virtual void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio) = 0;
    virtual void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target) = 0;
    virtual void removePanel(const QUuid &layoutId, const QUuid &panelId) = 0;
    virtual void movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId, DropZone zone) = 0;
    virtual void swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b) = 0;
    virtual bool isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const = 0;
    virtual void toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId) = 0;
    virtual void toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId) = 0;
    // How many views have the service in their pane tree.
    virtual int layoutsContainingService(const QUuid &serviceId) const = 0;
    // The panes dragged with the dragged pane: its selection in that view when it has more than
    // one pane, else empty.
    virtual QSet<QUuid> draggedPaneGroup(const QUuid &layoutId) const = 0;
    // Saves a view whose tree was replaced (normalised, stamped, then announced).
    virtual void persistLayout(const Layout &layout) = 0;

    // Agent sessions: a new one for a service in a folder, shown in a view; a restart that keeps the
    // conversation; and the note that agents started or exited outside the state's own operations.
    virtual std::optional<AgentSession> startAgentSession(const QUuid &serviceId, const AgentType &type,
                                                          const QString &folder) = 0;
    virtual void openAgentSessionPanel(const AgentSession &session, const QUuid &serviceId) = 0;
    virtual void restartAgentSession(const QUuid &sessionId) = 0;
    virtual void sessionRunStatesChanged() = 0;

    // Services: where one runs now, its folder, and running it from another folder.
    virtual bool worktreesEnabled() const = 0;
    virtual QString effectiveWorkingDirectory(const Service &service) const = 0;
    virtual std::optional<Project> projectOfService(const Service &service) const = 0;
    virtual RunFromOptions runFromOptions(const Service &service, const QList<GitWorktree> &worktrees) const = 0;
    virtual void runServiceFromProjectFolder(const QUuid &serviceId) = 0;

    virtual void completeGuideTask(GuideTask task) = 0;
};

class AppStatePaneOperations : public PaneOperations {
public:
    explicit AppStatePaneOperations(AppState &state);

    void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio) override;
    void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target) override;
    void removePanel(const QUuid &layoutId, const QUuid &panelId) override;
    void movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId, DropZone zone) override;
    void swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b) override;
    bool isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const override;
    void toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId) override;
    void toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId) override;
    int layoutsContainingService(const QUuid &serviceId) const override;
    QSet<QUuid> draggedPaneGroup(const QUuid &layoutId) const override;
    void persistLayout(const Layout &layout) override;
    std::optional<AgentSession> startAgentSession(const QUuid &serviceId, const AgentType &type,
                                                  const QString &folder) override;
    void openAgentSessionPanel(const AgentSession &session, const QUuid &serviceId) override;
    void restartAgentSession(const QUuid &sessionId) override;
    void sessionRunStatesChanged() override;
    bool worktreesEnabled() const override;
    QString effectiveWorkingDirectory(const Service &service) const override;
    std::optional<Project> projectOfService(const Service &service) const override;
    RunFromOptions runFromOptions(const Service &service, const QList<GitWorktree> &worktrees) const override;
    void runServiceFromProjectFolder(const QUuid &serviceId) override;
    void completeGuideTask(GuideTask task) override;

private:
    AppState &m_state;
};

} // namespace bramblet
