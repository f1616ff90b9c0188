#pragma once

// Where application-wide questions and editors appear over the main window. Other parts ask for
// them by setting a value (the view restart waiting for an answer, a worktree message, a sheet
// request of the pane UI store) or by asking for the first workspace; this host presents the
// matching sheet or confirmation, and every way of closing it clears the value again.
//
// The editors themselves (workspace edit, worktree, job and job review sheets) belong to other
// parts of the program and come through Editors; a request without an editor is cleared at once
// so nothing waits on a sheet that cannot show. The resume sheet stays with the main window.

#include "model/ConfirmationRequest.h"
#include "model/Workspace.h"
#include "state/PanelUIStore.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace bramblet {

class AppState;
class ConfirmationSheetPresenter;
class Theme;

class MainWindowSheets : public QObject {
    Q_OBJECT

public:
    // Each builds a sheet widget presented over the window, calling `done` when it closes.
    struct Editors {
        // Edits a new workspace; `save` receives the edited one.
        std::function<QWidget *(const Workspace &, std::function<void(const Workspace &)> save,
                                std::function<void()> done)>
            workspace;
        std::function<QWidget *(const WorktreeSheet &, std::function<void()> done)> worktree;
        std::function<QWidget *(const JobSheetTarget &, std::function<void()> done)> job;
        std::function<QWidget *(const JobReviewRequest &, std::function<void()> done)> jobReview;
    };

    MainWindowSheets(AppState &state, Theme &theme, QWidget *window, QObject *parent = nullptr);
    ~MainWindowSheets() override;

    void setEditors(Editors editors);

    // The new workspace the first-workspace sheet edits: a fresh id, no name, a palette colour.
    static Workspace newFirstWorkspace();
    // The first-workspace sheet; its save adds, selects and expands the workspace.
    void createFirstWorkspace();
    bool isCreatingFirstWorkspace() const { return m_creatingFirstWorkspace; }
    // Adds, selects and expands the edited workspace, then closes the sheet.
    void saveFirstWorkspace(const Workspace &workspace);

    ConfirmationSheetPresenter *restartConfirmation() const { return m_restart; }
    ConfirmationSheetPresenter *worktreeMessage() const { return m_alert; }
    // The request "Restart shared services too?" asks for the view.
    ConfirmationRequest restartRequest(const Layout &layout);

signals:
    void creatingFirstWorkspaceChanged();

private:
    void updateRestart();
    void updateAlert();
    void updateRequests();
    void presentSheet(QPointer<QWidget> &slot, QWidget *sheet);

    AppState &m_state;
    Theme &m_theme;
    QPointer<QWidget> m_window;
    Editors m_editors;
    ConfirmationSheetPresenter *m_restart;
    ConfirmationSheetPresenter *m_alert;
    bool m_creatingFirstWorkspace = false;
    QPointer<QWidget> m_workspaceSheet, m_worktreeSheet, m_jobSheet, m_jobReviewSheet;
    QString m_worktreeSheetId, m_jobSheetId;
    QUuid m_jobReviewId;
};

} // namespace bramblet
