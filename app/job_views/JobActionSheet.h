#pragma once

// The action sheet, opened by the job sheet for one action of its working copy: the action's name,
// description, kind, prompt and MCP servers (for an agent run) or the program of its closing call.
// It edits its own copy of the action and changes the job sheet only through the hooks: Done hands
// the action back, Save Job hands it back and stores the job. The check is the job's own check of
// its actions, with this action first.

#include "jobs/JobActionInput.h"
#include "jobs/JobItem.h"
#include "jobs/JobRun.h"
#include "model/Job.h"
#include "model/Workspace.h"
#include "ui/ModalSheet.h"
#include "worktrees/WorktreeRecords.h"

#include <QMap>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class JobActionCallFields;
class JobActionWorktreeFields;
class JobFormBox;
class JobLoginEnvironment;
class JobRunAutomaticallyField;
class JobMCPServerChoice;
class JobOperations;
class Theme;

namespace jobactionsheet {

QString title(const JobAction &initial);
QString kindTitle(JobActionKind kind);
QString kindDetail(JobActionKind kind);
// What the sheet holds of the call as typed, for the checks the action's record can't make.
struct JobActionCallTexts {
    QString programText;
    QString argumentsText;
    std::optional<QString> loginPath;
    bool loginRead = false;
    QStringList workspaceFolders;
};
// The first problem of the action among the job's other actions; none when it can be applied. An
// empty text blocks without a line (a program name waiting for the login PATH).
std::optional<QString> problem(const JobAction &draft, const QList<JobAction> &others, const Job &job,
                               const std::optional<JobActionCallTexts> &texts = std::nullopt);
// The kind's write: a closing call keeps no worktree settings and never runs automatically.
JobAction withKind(JobAction action, JobActionKind kind, const QString &programText);
// "Approve makes a call": on gives a command call of the typed program unless there is a call;
// off drops the call and its environment names.
JobAction withMakesCall(JobAction action, bool on, const QString &programText);

// The folder picker: none (the job's folder), the job's workspace's folders, then every other
// workspace's, workspace by workspace.
QList<std::optional<QUuid>> folderChoices(const Job &job, const QList<Workspace> &workspaces);
// "The job's folder", a folder's name, "name  ·  workspace" for another workspace's, "Folder missing".
QString folderTitle(const std::optional<QUuid> &folderId, const Job &job, const QList<Workspace> &workspaces);
QString folderDetail(JobActionKind kind);
// The action's folder: the one it names (the job's workspace first, then any), else the job's.
std::optional<Project> actionFolder(const JobAction &action, const Job &job, const QList<Workspace> &workspaces);
// The job's workspace's folders' paths, then the action's folder's: a closing call's program lies
// outside all of them.
QStringList workspaceFolders(const JobAction &action, const Job &job, const QList<Workspace> &workspaces);
// "Agents don't send email. ... lets the run send mail without your Approve."; none without such rules.
std::optional<QString> mailWarning(const QString &allowedText);

// Worktree rows. The refusal of "Run in a Worktree", or none.
std::optional<QString> worktreeRefusal(bool worktreesOn, const QString &harnessId);
// Off resets every other worktree option; on starts from the current branch.
JobAction withUsesWorktree(JobAction action, bool on);
// One host per line, trimmed; empty lines dropped, repeats and case kept.
QStringList hostsFromText(const QString &text);
// Local names sorted, then remote names whose short name is no local branch, sorted.
QStringList branchNames(const std::optional<WorktreeBranches> &branches);
QList<JobWorktreeBase> baseChoices(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches);
QString baseTitle(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches,
                  const std::optional<QString> &current);
bool isBaseMissing(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches);
QString baseDetail(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches);

// Run automatically.
QString runAutomaticallyDetail(int dailyLimit);
// What keeps the switch off: the saved job's action must equal the draft (Run automatically left
// out), then the engine's blocker (`engineBlocker`); none when it may be turned on.
std::optional<QString> runAutomaticallyBlocker(
    const std::optional<Job> &savedJob, const JobAction &draft,
    const std::function<std::optional<QString>(const JobAction &, const Job &)> &engineBlocker);
// Equal with Run automatically left out.
bool sameSettings(JobAction a, JobAction b);

// Test on Item.
// The job's new and waiting items, newest update first.
QList<JobItem> testItems(const QList<JobItem> &items);
// "name: value" per line; lines without a colon or a name are skipped; a later name wins.
QMap<QString, QString> parseTypedFields(const QString &text);
QString testButtonTitle(bool tested);
// The item the call editor shows its call on: a draft filed by this action's run (agent runs) or
// an item offering the action (closing calls), else the first open item.
std::optional<JobItem> exampleItem(const JobAction &draft, const QList<JobItem> &openItems,
                                   const std::function<std::optional<QUuid>(const QUuid &runId)> &actionOfRun);

} // namespace jobactionsheet

struct JobActionSheetOptions {
    JobLoginEnvironment *login = nullptr;
    QString mcpConfigPath;
    // Worktrees are on in the experimental settings.
    bool worktreesOn = false;
    // The page of the last test run, framed in the sheet; empty: one line with the run's state.
    std::function<QWidget *(const Job &, const JobRun &, std::function<void(const QString &rule)> onAllow)> runView;
    // The application's workspaces, for the folder picker.
    std::function<QList<Workspace>()> workspaces;
    // Reads a checkout's branches; empty: git.
    std::function<QCoro::Task<WorktreeBranches>(QString)> branches;
};

class JobActionSheet : public ModalSheet {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const JobAction &)> onApply;
        std::function<std::optional<Job>(const JobAction &)> onSaveJob;
        std::function<void()> onClose;
    };
    using Options = JobActionSheetOptions;

    JobActionSheet(JobOperations &jobs, Theme &theme, Job job, JobAction initial, QList<JobAction> others, Hooks hooks,
                   Options options = Options(), QWidget *parent = nullptr);

    const JobAction &draft() const { return m_draft; }
    std::optional<QString> problem() const;
    void done();

    // Test on Item: what Save and Test runs on (none: the typed fields).
    QList<JobItem> testItems() const;
    const std::optional<QUuid> &testSource() const { return m_testSource; }
    void setTestSource(const std::optional<QUuid> &itemId);
    void setTypedTest(const QString &title, const QString &fields);
    bool canTest() const;
    // Saves the job with the draft in it, waits for its confirmation and starts a test run.
    void saveAndTest();
    const std::optional<QUuid> &testRunId() const { return m_testRunId; }
    const std::optional<QString> &testError() const { return m_testError; }
    bool isUnchangedSinceSave() const;
    // A rule the test run's page allowed: it joins the allowed tools of the draft.
    void allowTool(const QString &rule);
    // The stored Run automatically, as its switch reports it.
    void setRunsAutomatically(bool on);

    QPushButton *doneButton() const { return m_done; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *testButton() const { return m_testButton; }
    QScrollArea *scrollArea() const { return m_scroll; }
    JobRunAutomaticallyField *runAutomaticallyField() const;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuildKindRows();
    void buildCallSection(QVBoxLayout *rows);
    void buildAgentRunSection(QVBoxLayout *rows);
    void buildCallFields(QVBoxLayout *rows);
    void rebuildCallBox();
    void rebuildTestSection();
    void rebuildMailWarning();
    void refresh();
    void readLoginEnvironment();
    QCoro::Task<> testAfterConfirmation(Job saved, JobAction action, std::optional<JobItem> item, JobActionInput input);
    QList<Workspace> workspaces() const;
    QString folderName() const;
    std::optional<QString> checkout() const;

    JobOperations &m_jobs;
    Theme &m_theme;
    Job m_job;
    JobAction m_initial;
    JobAction m_draft;
    QList<JobAction> m_others;
    Hooks m_hooks;
    Options m_options;
    QString m_allowedText;
    QString m_disallowedText;
    QString m_hostsText;
    QString m_ignoredPathsText;
    QString m_programText;
    QString m_environmentText;
    QString m_argumentsText;
    std::optional<QString> m_loginPath;
    bool m_loginRead = false;
    bool m_loginReading = false;
    std::optional<QUuid> m_testSource;
    QString m_typedTitle;
    QString m_typedFields;
    std::optional<QUuid> m_testRunId;
    std::optional<JobAction> m_lastSaved;
    std::optional<QString> m_testError;
    bool m_testStarting = false;
    JobFormBox *m_kindDetail = nullptr;
    JobFormBox *m_folderDetail = nullptr;
    JobFormBox *m_kindRows = nullptr;
    JobFormBox *m_problem = nullptr;
    JobFormBox *m_mailWarning = nullptr;
    JobFormBox *m_callBox = nullptr;
    JobFormBox *m_testSection = nullptr;
    QPointer<JobActionCallFields> m_callFields;
    QPointer<JobActionWorktreeFields> m_worktree;
    QPointer<JobRunAutomaticallyField> m_runAutomatically;
    QPointer<JobMCPServerChoice> m_mcpChoice;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_done = nullptr;
    QPushButton *m_testButton = nullptr;
    std::optional<JobActionKind> m_builtKind;
};

} // namespace bramblet
