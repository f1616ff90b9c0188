#pragma once

// The action sheet, opened by the job sheet for one action of its working copy: the action's name,
// description, kind, prompt and MCP servers (for an agent run) or the program of its closing call.
// It edits its own copy of the action and changes the job sheet only through the hooks: Done hands
// the action back, Save Job hands it back and stores the job. The check is the job's own check of
// its actions, with this action first.

#include "model/Job.h"
#include "ui/ModalSheet.h"

#include <functional>
#include <optional>

class QPushButton;

namespace bramblet {

class JobFormBox;
class JobLoginEnvironment;
class JobMCPServerChoice;
class JobOperations;
class Theme;

namespace jobactionsheet {

QString title(const JobAction &initial);
QString kindTitle(JobActionKind kind);
QString kindDetail(JobActionKind kind);
// The first problem of the action among the job's other actions; none when it can be applied.
std::optional<QString> problem(const JobAction &draft, const QList<JobAction> &others, const Job &job);
// The kind's write: a closing call keeps no worktree settings and never runs automatically.
JobAction withKind(JobAction action, JobActionKind kind, const QString &programText);

} // namespace jobactionsheet

struct JobActionSheetOptions {
    JobLoginEnvironment *login = nullptr;
    QString mcpConfigPath;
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

    QPushButton *doneButton() const { return m_done; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    void rebuildKindRows();
    void refresh();

    JobOperations &m_jobs;
    Theme &m_theme;
    Job m_job;
    JobAction m_initial;
    JobAction m_draft;
    QList<JobAction> m_others;
    Hooks m_hooks;
    Options m_options;
    QString m_programText;
    JobFormBox *m_kindDetail = nullptr;
    JobFormBox *m_kindRows = nullptr;
    JobFormBox *m_problem = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_done = nullptr;
    std::optional<JobActionKind> m_builtKind;
};

} // namespace bramblet
