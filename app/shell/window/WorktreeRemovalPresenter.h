#pragma once

// The window's side of removing a worktree: it runs the removal flow over the application state
// (services, agent sessions, views and run folders of the folder) and asks the user with the
// "Remove Worktree" confirmation; failures reach the window's worktree alert.

#include "worktrees/WorktreeRemovalFlow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace bramblet {

class AppState;
class ConfirmationSheetPresenter;
class Theme;

class WorktreeRemovalPresenter : public QObject, public WorktreeRemovalHost {
    Q_OBJECT

public:
    WorktreeRemovalPresenter(QWidget *window, AppState &state, Theme &theme, WorktreeStore &store);
    ~WorktreeRemovalPresenter() override;

    void begin(const GitWorktree &worktree, const Project &project);
    WorktreeRemovalFlow &flow() { return *m_flow; }
    // The confirmation waiting for an answer, if any.
    const std::optional<WorktreeRemoval> &pending() const { return m_pending; }
    // Answers the confirmation as the user would.
    void confirm(bool deleteBranch);

private:
    FolderUse folderUse(const QString &folder) const override;
    QSet<std::int32_t> servicePids() const override;
    bool isAgentTerminalProcess(std::int32_t pid) const override;
    QCoro::Task<QList<QUuid>> stopServicesRunningFrom(QString folder) override;
    void closeAgentSessions(const QString &folder) override;
    QCoro::Task<> startServices(QList<QUuid> serviceIds) override;
    void closeChangesReview(const QString &folder) override;
    void closeViews(const QString &folder) override;
    void forgetRunFolders(const QString &folder) override;
    void presentConfirmation(const WorktreeRemoval &removal) override;
    void presentAlert(const QString &title, const QString &message) override;

    QList<QUuid> servicesRunningFrom(const QString &folder) const;

    QPointer<QWidget> m_window;
    AppState &m_state;
    Theme &m_theme;
    std::unique_ptr<WorktreeRemovalFlow> m_flow;
    ConfirmationSheetPresenter *m_confirmation = nullptr;
    std::optional<WorktreeRemoval> m_pending;
};

} // namespace bramblet
