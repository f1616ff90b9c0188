#pragma once

// The sheet that moves a service onto a git worktree of its project folder: it lists the service
// and the services it requires whose folders exist on the worktree (the required ones unticked at
// first), names the ones that stay in the project folder, and "Run Here" records the folders and
// restarts what runs. Closing it any way calls `done` once.

#include "model/GitWorktree.h"
#include "model/Project.h"
#include "model/Service.h"
#include "ui/ModalSheet.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class AppState;
class Theme;

class RunFromSheet : public ModalSheet {
    Q_OBJECT

public:
    RunFromSheet(AppState &state, Theme &theme, GitWorktree worktree, Project project, std::optional<Service> service,
                 std::function<void()> done, QWidget *parent = nullptr);
    ~RunFromSheet() override;

    // The folders on the worktree, once git listed the repository's worktrees.
    bool isReady() const { return m_ready; }
    const QMap<QUuid, QString> &choices() const { return m_choices; }
    QSet<QUuid> ticked() const { return m_ticked; }
    void setTicked(const QUuid &serviceId, bool on);
    QPushButton *runButton() const { return m_run; }
    // Records the folders of the service and the ticked services, restarts them, and closes.
    void run();

signals:
    void ready();

private:
    void fill(const QList<GitWorktree> &worktrees);
    void finish();

    AppState &m_state;
    Theme &m_theme;
    GitWorktree m_worktree;
    Project m_project;
    std::optional<Service> m_service;
    std::function<void()> m_done;
    QMap<QUuid, QString> m_choices;
    QSet<QUuid> m_ticked;
    bool m_ready = false;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_run = nullptr;
};

} // namespace bramblet
