#pragma once

// The job sheet: where a person makes a job or changes one. It edits a working copy of the job
// (jobsheet::loadDraft), checks it on every edit, and only Save and Test Run store it, through the
// application's job operations, and confirm it on this computer as the sheet shows it. Test Run
// waits for that confirmation before it asks the runner for a test run, so the run is of the
// definition the person just saw. Memory values and the MCP server snapshots act at once, as their
// rows say. Decisions live in JobSheetModel; this class draws them and forwards edits.

#include "job_views/JobSheetModel.h"
#include "ui/ModalSheet.h"
#include "worktrees/WorktreeRecords.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class JobActionSheet;
class JobCommandsField;
class JobFieldDeclarationsField;
class JobFormBox;
class JobLoginEnvironment;
class JobMCPServerChoice;
class JobMemoryFields;
class JobPermissionFields;
class JobOperations;
class SettingsTextField;
class Theme;
class ThemedLabel;

struct JobSheetOptions {
    // The page of a test run shown in the sheet; empty: one line with the run's state.
    // `onAllow` takes a tool rule the page allowed (it has stored it in the job already).
    std::function<QWidget *(const Job &, const JobRun &, std::function<void(const QString &rule)> onAllow)> runView;
    // Where the MCP server row reads the PATH; null: the program's one login environment.
    JobLoginEnvironment *login = nullptr;
    // The user's MCP server definitions; empty: ~/.claude.json.
    QString mcpConfigPath;
    // Reads a checkout's branches for an action's worktree base; empty: git.
    std::function<QCoro::Task<WorktreeBranches>(QString)> branches;
    // Shows a run on the Jobs page after the sheet closed; empty: the operations' own.
    std::function<void(const QUuid &jobId, const QUuid &runId)> showRun;
};

class JobSheet : public ModalSheet {
    Q_OBJECT
public:
    using Options = JobSheetOptions;

    JobSheet(JobOperations &jobs, Theme &theme, JobSheetTarget target, std::function<void()> onClose,
             Options options = Options(), QWidget *parent = nullptr);
    ~JobSheet() override;

    const JobSheetState &sheetState() const { return m_state; }
    const JobSheetTarget &target() const { return m_target; }

    // Stores the working copy and starts its confirmation; none when nothing was stored.
    std::optional<Job> save();
    void saveAndClose();
    // Saves, waits for the confirmation and starts a test run.
    void testRun();
    bool canTestRun() const;
    std::optional<QString> saveProblem() const;
    // Confirmations started by a save and not finished yet.
    int pendingConfirmations() const { return m_pendingConfirmations; }
    const std::optional<QString> &confirmFailure() const { return m_confirmFailure; }

    void addAction();
    void editAction(const JobAction &action);
    void applyAction(const JobAction &action);
    JobActionSheet *actionSheet() const;

    // The rows a test or a reader looks for.
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *testRunButton() const { return m_testRun; }
    JobMemoryFields *memoryFields() const { return m_memory; }
    JobMCPServerChoice *mcpServers() const { return m_mcpChoice; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    // The working copy or what the sheet shows of it changed.
    void stateChanged();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void buildMainRows(QVBoxLayout *form);
    void buildScheduleRows(QVBoxLayout *form);
    void buildAdvanced(QVBoxLayout *form);
    void buildPermissionRows(QVBoxLayout *column);
    void buildLimitRows(QVBoxLayout *column);
    void buildFooter();
    void rebuildFolder();
    void rebuildAgent();
    void rebuildScheduleControls();
    void rebuildPermissions();
    void rebuildFolderRules();
    void rebuildLimits();
    void rebuildTestRunPage();
    void rebuildCommandLine();
    // Draws what follows the working copy: texts, enabled buttons and the rows built from state.
    void refresh();
    void changed();
    std::optional<JobRun> testRunRecord() const;
    void allowDeniedTool(const QString &rule);
    void closeActionSheet();
    QCoro::Task<> confirmAndTest(QUuid jobId);
    void trackConfirmation(QUuid jobId);
    QString home() const;

    JobOperations &m_jobs;
    Theme &m_theme;
    JobSheetTarget m_target;
    std::function<void()> m_onClose;
    Options m_options;
    JobSheetState m_state;
    int m_pendingConfirmations = 0;
    // Save waits for the confirmation before it closes the sheet.
    bool m_closeWhenConfirmed = false;
    // Why the last confirmation failed, until one succeeds.
    std::optional<QString> m_confirmFailure;
    bool m_testStarting = false;
    std::optional<JobSchedule::Kind> m_builtScheduleKind;
    std::optional<QString> m_builtHarness;
    std::optional<QUuid> m_builtTestRunId;
    std::optional<QUuid> m_builtFolderWorkspace;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_formWidget = nullptr;
    ThemedLabel *m_problem = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_testRun = nullptr;
    QPushButton *m_save = nullptr;
    JobFormBox *m_confirmRow = nullptr;
    QWidget *m_workspaceRow = nullptr;
    JobFormBox *m_folderBox = nullptr;
    JobFormBox *m_agentBox = nullptr;
    JobFormBox *m_scheduleControls = nullptr;
    JobFormBox *m_scheduleStatus = nullptr;
    JobFormBox *m_testRunPage = nullptr;
    ThemedLabel *m_testRunLine = nullptr;
    JobFormBox *m_testAgain = nullptr;
    QWidget *m_advancedHeader = nullptr;
    ThemedLabel *m_advancedSummary = nullptr;
    ThemedLabel *m_advancedProblem = nullptr;
    QWidget *m_advancedBody = nullptr;
    JobPermissionFields *m_permissions = nullptr;
    JobFormBox *m_folderRules = nullptr;
    QString m_builtFolderRules;
    JobFormBox *m_mcpProblem = nullptr;
    JobFormBox *m_actions = nullptr;
    JobFormBox *m_limits = nullptr;
    JobFormBox *m_budgetMessages = nullptr;
    QWidget *m_automaticRuns = nullptr;
    JobFormBox *m_linkHostProblem = nullptr;
    JobMemoryFields *m_memory = nullptr;
    JobCommandsField *m_commands = nullptr;
    JobFieldDeclarationsField *m_fields = nullptr;
    JobFormBox *m_commandLine = nullptr;
    JobMCPServerChoice *m_mcpChoice = nullptr;
    QPointer<JobActionSheet> m_actionSheet;
};

} // namespace bramblet
