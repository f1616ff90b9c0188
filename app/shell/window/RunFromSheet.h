#pragma once

// The sheet in which the user chooses which services of a folder run from one of its repository's
// worktrees instead of the folder itself. Each service that can run there gets a row: ticked while
// it runs from the worktree (and, when the sheet was opened for a service, that service and the
// ones it requires), disabled when its folder is not on the worktree, and naming the dependency
// folders the worktree lacks. Apply moves the ticked services there and the unticked ones back,
// restarting those that run. Closing it any way calls `done` once.

#include "model/GitWorktree.h"
#include "model/Project.h"
#include "model/Service.h"
#include "ui/ModalSheet.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class AppState;
class Theme;
class ThemedLabel;

class RunFromSheet : public ModalSheet {
    Q_OBJECT

public:
    struct Choice {
        Service service;
        std::optional<QString> folder; // on the worktree; none when it is not there
        QStringList missingDependencies;
    };

    RunFromSheet(AppState &state, Theme &theme, GitWorktree worktree, Project project, std::optional<Service> service,
                 std::function<void()> done, QWidget *parent = nullptr);
    ~RunFromSheet() override;

    // Derived anew from the application's services and run folders at every use.
    QList<Choice> choices() const;
    // Service id to its new folder, or an empty text for back to the project folder.
    QMap<QUuid, QString> runChanges() const;
    const QSet<QUuid> &ticked() const { return m_ticked; }
    void setTicked(const QUuid &serviceId, bool on);
    QPushButton *applyButton() const { return m_apply; }
    QCheckBox *checkBox(const QUuid &serviceId) const;
    // The detail line of a row, as shown.
    QString detail(const Choice &choice) const;
    bool isInstallHintShown() const;
    void apply();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    struct Row {
        QCheckBox *box = nullptr;
        ThemedLabel *detail = nullptr;
        ThemedLabel *missing = nullptr;
    };
    bool runsFromWorktree(const Service &service) const;
    QSet<QUuid> initialTicks() const;
    void buildRows();
    // Brings the rows, the hint and Apply up to date with the ticks and the services.
    void refresh();
    void finish();

    AppState &m_state;
    Theme &m_theme;
    GitWorktree m_worktree;
    Project m_project;
    std::optional<Service> m_service;
    std::function<void()> m_done;
    QSet<QUuid> m_ticked;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QMap<QUuid, Row> m_rowWidgets;
    QWidget *m_hint = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace bramblet
