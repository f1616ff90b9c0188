#pragma once

// The sheet that makes a git worktree of a project's repository: the branch (new, or an existing
// one checked out), the base of a new branch, the folder (suggested from the branch until the user
// types one), and what starts in the worktree. It says which ignored files .worktreeinclude has
// copied, and after the creation which of them could not be.

#include "model/AgentType.h"
#include "model/Project.h"
#include "ui/ModalSheet.h"
#include "worktrees/WorktreeRecords.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;

namespace bramblet {

class AppState;
class SettingsMenuPicker;
class SettingsTextField;
class SheetField;
class SheetText;
class ThemedLabel;
class WorktreeStore;

class NewWorktreeSheet : public ModalSheet {
    Q_OBJECT

public:
    // `done` runs once: when the sheet finishes, or at a later turn of the event loop when the sheet
    // was destroyed without finishing (its host may be closing it), so it must hold only what may
    // outlive the sheet.
    NewWorktreeSheet(AppState &state, WorktreeStore &store, Theme &theme, Project project,
                     std::optional<AgentType> startingAgent, std::function<void()> done, QWidget *parent = nullptr);
    ~NewWorktreeSheet() override;

    // The pure parts, for the form and its tests.
    static bool branchExists(const std::optional<WorktreeBranches> &branches, const QString &branch);
    static QStringList baseChoices(const std::optional<WorktreeBranches> &branches);
    static QString includedFilesNote(const std::optional<QStringList> &files, const QString &projectName);

    bool canCreate() const;
    bool isCreating() const { return m_creating; }
    SettingsTextField *branchField() const { return m_branch; }
    SettingsTextField *folderField() const { return m_folder; }
    QPushButton *createButton() const { return m_create; }
    const std::optional<WorktreeBranches> &branches() const { return m_branches; }
    const QStringList &failedCopies() const { return m_failedCopies; }
    std::optional<QString> failure() const { return m_failureText; }

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    QCoro::Task<> load();
    QCoro::Task<> create();
    void branchEdited();
    void refresh();
    void rebuildBasePicker();
    void finish();

    AppState &m_state;
    QPointer<WorktreeStore> m_store;
    Theme &m_theme;
    Project m_project;
    std::function<void()> m_done;
    std::optional<WorktreeBranches> m_branches;
    std::optional<QStringList> m_includedFiles;
    QString m_base;
    bool m_folderEdited = false;
    std::optional<AgentType> m_startsIn;
    bool m_opensNewView = true;
    bool m_creating = false;
    std::optional<QString> m_failureText;
    QStringList m_failedCopies;

    QWidget *m_form = nullptr;
    SettingsTextField *m_branch = nullptr;
    SettingsTextField *m_folder = nullptr;
    SheetField *m_baseRow = nullptr;
    SheetText *m_checkoutText = nullptr;
    SettingsMenuPicker *m_basePicker = nullptr;
    QWidget *m_baseHolder = nullptr;
    SheetField *m_openInRow = nullptr;
    SheetText *m_note = nullptr;
    ThemedLabel *m_failure = nullptr;
    QWidget *m_result = nullptr;
    ThemedLabel *m_resultLines = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace bramblet
