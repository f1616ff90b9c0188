#include "job_views/JobActionSheet.h"

#include "job_views/JobFormParts.h"
#include "job_views/JobMCPServerChoice.h"
#include "job_views/JobMCPServerField.h"
#include "jobs/JobCallChecks.h"
#include "jobs/JobValidation.h"
#include "model/SanitizedText.h"
#include "model/TextTrimming.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

namespace jobactionsheet {

QString title(const JobAction &initial)
{
    return initial.name.isEmpty() ? QStringLiteral("New Action") : QStringLiteral("Edit Action");
}

QString kindTitle(JobActionKind kind)
{
    return kind == JobActionKind::call ? QStringLiteral("Closing call") : QStringLiteral("Agent run");
}

QString kindDetail(JobActionKind kind)
{
    return kind == JobActionKind::call
        ? QStringLiteral("No agent runs. Bramblet makes the call below once, when you approve it on the item.")
        : QStringLiteral("The action's agent runs with the item as input.");
}

std::optional<QString> problem(const JobAction &draft, const QList<JobAction> &others, const Job &job)
{
    QList<JobAction> actions{draft};
    actions.append(others);
    return validateActions(actions, job.harness.id(), job.fields);
}

JobAction withKind(JobAction action, JobActionKind kind, const QString &programText)
{
    if (action.kind == kind)
        return action;
    action.kind = kind;
    if (kind == JobActionKind::run)
        return action;
    if (!action.call) {
        action.call = JobCall(JobCommandCall{programText.trimmed(), {}, std::nullopt});
    } else if (const JobCommandCall *command = action.call->asCommand()) {
        JobCommandCall next = *command;
        next.arguments.removeAll(QStringLiteral("{text}"));
        next.textInput.reset();
        action.call = JobCall(next);
    }
    action.usesWorktree = false;
    action.testCommand.clear();
    action.networkHosts.clear();
    action.copyIgnoredPaths.clear();
    action.testFirst = true;
    action.worktreeBase = JobWorktreeBase::defaultBranch();
    action.runsAutomatically = false;
    return action;
}

JobAction withMakesCall(JobAction action, bool on, const QString &programText)
{
    if (on) {
        if (!action.call)
            action.call = JobCall(JobCommandCall{trimmedSpacesAndTabs(programText), {}, std::nullopt});
        return action;
    }
    action.call.reset();
    action.environment.clear();
    return action;
}

namespace {

const Workspace *jobWorkspace(const Job &job, const QList<Workspace> &workspaces)
{
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == job.workspaceId)
            return &workspace;
    }
    return nullptr;
}

} // namespace

QList<std::optional<QUuid>> folderChoices(const Job &job, const QList<Workspace> &workspaces)
{
    QList<std::optional<QUuid>> choices{std::nullopt};
    const Workspace *own = jobWorkspace(job, workspaces);
    if (own) {
        for (const Project &folder : own->folders)
            choices.append(folder.id);
    }
    for (const Workspace &workspace : workspaces) {
        if (&workspace == own)
            continue;
        for (const Project &folder : workspace.folders)
            choices.append(folder.id);
    }
    return choices;
}

QString folderTitle(const std::optional<QUuid> &folderId, const Job &job, const QList<Workspace> &workspaces)
{
    if (!folderId)
        return QStringLiteral("The job's folder");
    const Workspace *own = jobWorkspace(job, workspaces);
    if (own) {
        for (const Project &folder : own->folders) {
            if (folder.id == *folderId)
                return folder.name;
        }
    }
    for (const Workspace &workspace : workspaces) {
        for (const Project &folder : workspace.folders) {
            if (folder.id == *folderId)
                return folder.name + QStringLiteral("  \u00B7  ") + workspace.name;
        }
    }
    return QStringLiteral("Folder missing");
}

QString folderDetail(JobActionKind kind)
{
    return (kind == JobActionKind::call ? QStringLiteral("The program runs in this folder.")
                                        : QStringLiteral("The action's agent runs in this folder.")) +
        QStringLiteral(" The list ends with the folders of your other workspaces.");
}

std::optional<Project> actionFolder(const JobAction &action, const Job &job, const QList<Workspace> &workspaces)
{
    const QUuid wanted = action.projectId.value_or(job.projectId);
    const Workspace *own = jobWorkspace(job, workspaces);
    if (own) {
        for (const Project &folder : own->folders) {
            if (folder.id == wanted)
                return folder;
        }
    }
    for (const Workspace &workspace : workspaces) {
        for (const Project &folder : workspace.folders) {
            if (folder.id == wanted)
                return folder;
        }
    }
    return std::nullopt;
}

QStringList workspaceFolders(const JobAction &action, const Job &job, const QList<Workspace> &workspaces)
{
    QStringList paths;
    if (const Workspace *own = jobWorkspace(job, workspaces)) {
        for (const Project &folder : own->folders)
            paths.append(folder.rootPath);
    }
    if (const std::optional<Project> folder = actionFolder(action, job, workspaces))
        paths.append(folder->rootPath);
    return paths;
}

std::optional<QString> mailWarning(const QString &allowedText)
{
    const QStringList rules = mailToolNames(allowedText.split(u'\n'));
    if (rules.isEmpty())
        return std::nullopt;
    return QStringLiteral("Agents don't send email. ") + rules.join(QStringLiteral(", ")) +
        QStringLiteral(" lets the run send mail without your Approve.");
}

std::optional<QString> worktreeRefusal(bool worktreesOn, const QString &harnessId)
{
    if (!worktreesOn)
        return QStringLiteral("Run in a Worktree needs Worktrees on in Settings \u2192 Experimental");
    if (!worktreeSupportsHarness(harnessId))
        return QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop the "
                              "agent's commands from reading files outside the worktree");
    return std::nullopt;
}

JobAction withUsesWorktree(JobAction action, bool on)
{
    action.usesWorktree = on;
    action.worktreeBase = on ? JobWorktreeBase::currentBranch() : JobWorktreeBase::defaultBranch();
    if (!on) {
        action.testCommand.clear();
        action.networkHosts.clear();
        action.testFirst = true;
        action.copyIgnoredPaths.clear();
    }
    return action;
}

QStringList hostsFromText(const QString &text)
{
    QStringList hosts;
    for (const QString &line : text.split(u'\n')) {
        const QString host = trimmedSpacesAndTabs(line);
        if (!host.isEmpty())
            hosts.append(host);
    }
    return hosts;
}

QStringList branchNames(const std::optional<WorktreeBranches> &branches)
{
    if (!branches)
        return {};
    QStringList local = branches->local;
    QStringList remote;
    for (const QString &name : branches->remote) {
        QString shortName = name;
        if (!name.isEmpty()) {
            const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
            const qsizetype slash = name.indexOf(u'/');
            shortName = slash < 0 ? name : (pieces.size() > 1 ? name.mid(slash + 1) : pieces.value(0));
        }
        if (!local.contains(shortName))
            remote.append(name);
    }
    // Plain code-point order: upper case before lower case, as git lists them.
    std::sort(local.begin(), local.end());
    std::sort(remote.begin(), remote.end());
    return local + remote;
}

QList<JobWorktreeBase> baseChoices(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches)
{
    QList<JobWorktreeBase> choices{JobWorktreeBase::defaultBranch(), JobWorktreeBase::currentBranch()};
    for (const QString &name : branchNames(branches))
        choices.append(JobWorktreeBase::branch(name));
    if (!choices.contains(base))
        choices.append(base);
    return choices;
}

QString baseTitle(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches,
                  const std::optional<QString> &current)
{
    if (base.kind() == JobWorktreeBase::Kind::branch)
        return sanitizedSingleLine(base.branchName());
    return base.label(current, branches ? branches->defaultBranch : std::nullopt);
}

bool isBaseMissing(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches)
{
    if (base.kind() != JobWorktreeBase::Kind::branch || !branches)
        return false;
    const QString &name = base.branchName();
    return !branches->local.contains(name) && !branches->remote.contains(QStringLiteral("origin/") + name) &&
        !branches->remote.contains(name);
}

QString baseDetail(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches)
{
    if (isBaseMissing(base, branches))
        return QStringLiteral("This repository has no branch named ") + sanitizedSingleLine(base.branchName()) +
            QStringLiteral(". Runs of this action fail until you pick another branch.");
    return QStringLiteral("Each new worktree starts from the latest commit of this branch. Current branch is the "
                          "branch checked out in the action's folder when the run starts. Uncommitted changes are "
                          "not included.");
}

QString runAutomaticallyDetail(int dailyLimit)
{
    return QStringLiteral("Starts this action on each new item of the job's own runs that names it: at most ") +
        QString::number(5) + QStringLiteral(" per run and ") + QString::number(dailyLimit) +
        QStringLiteral(" a day. Bramblet turns it off after ") + QString::number(3) +
        QStringLiteral(" rejections or ") + QString::number(3) + QStringLiteral(" failed automatic runs in a row.");
}

bool sameSettings(JobAction a, JobAction b)
{
    a.runsAutomatically = false;
    b.runsAutomatically = false;
    return a == b;
}

std::optional<QString> runAutomaticallyBlocker(
    const std::optional<Job> &savedJob, const JobAction &draft,
    const std::function<std::optional<QString>(const JobAction &, const Job &)> &engineBlocker)
{
    const std::optional<JobAction> saved = savedJob ? savedJob->actionWithId(draft.id) : std::nullopt;
    if (!saved)
        return QStringLiteral("Run the action once with its current settings first");
    if (!sameSettings(*saved, draft))
        return QStringLiteral("Save the job first");
    return engineBlocker ? engineBlocker(*saved, *savedJob) : std::nullopt;
}

QList<JobItem> testItems(const QList<JobItem> &items)
{
    QList<JobItem> open;
    for (const JobItem &item : items) {
        if (item.status == JobItemStatus::new_ || item.status == JobItemStatus::waiting)
            open.append(item);
    }
    std::stable_sort(open.begin(), open.end(),
                     [](const JobItem &a, const JobItem &b) { return a.updatedAt > b.updatedAt; });
    return open;
}

QHash<QString, QString> parseTypedFields(const QString &text)
{
    QHash<QString, QString> fields;
    for (const QString &line : text.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = trimmedSpacesAndTabs(line.left(colon));
        if (name.isEmpty())
            continue;
        fields.insert(name, trimmedSpacesAndTabs(line.mid(colon + 1)));
    }
    return fields;
}

QString testButtonTitle(bool tested)
{
    return tested ? QStringLiteral("Save and Test Again") : QStringLiteral("Save and Test on Item");
}

std::optional<JobItem> exampleItem(const JobAction &draft, const QList<JobItem> &openItems,
                                   const std::function<std::optional<QUuid>(const QUuid &runId)> &actionOfRun)
{
    for (const JobItem &item : openItems) {
        if (draft.kind == JobActionKind::run) {
            if (item.type == JobItemType::draft && item.filedByActionRun && actionOfRun &&
                actionOfRun(item.createdByRunId) == draft.id)
                return item;
        } else if (item.actions.contains(draft.name)) {
            return item;
        }
    }
    if (openItems.isEmpty())
        return std::nullopt;
    return openItems.first();
}

} // namespace jobactionsheet

JobActionSheet::JobActionSheet(JobOperations &jobs, Theme &theme, Job job, JobAction initial, QList<JobAction> others,
                               Hooks hooks, Options options, QWidget *parent)
    : ModalSheet(theme, jobactionsheet::title(initial), std::nullopt, 600, hooks.onClose, true, parent)
    , m_jobs(jobs)
    , m_theme(theme)
    , m_job(std::move(job))
    , m_initial(initial)
    , m_draft(std::move(initial))
    , m_others(std::move(others))
    , m_hooks(std::move(hooks))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("jobActionSheet"));
    if (m_draft.call) {
        if (const JobCommandCall *command = m_draft.call->asCommand())
            m_programText = command->program;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(380);
    scroll->setMaximumHeight(600);
    scroll->viewport()->setAutoFillBackground(false);
    auto *formWidget = new QWidget;
    auto *form = new QVBoxLayout(formWidget);
    form->setContentsMargins(0, 0, 6, 0);
    form->setSpacing(18);

    auto *name = new SettingsTextField(theme, QStringLiteral("Fix"), m_draft.name, false, m_initial.name.isEmpty());
    name->setObjectName(QStringLiteral("actionName"));
    connect(name, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_draft.name = text;
        refresh();
    });
    form->addWidget(
        new SheetField(theme, QStringLiteral("Name"),
                       QStringLiteral("Items of this job show a button with this name. Up to %1 characters.")
                           .arg(maxJobActionNameCharacters),
                       std::nullopt, name));
    auto *description =
        new SettingsTextField(theme, QStringLiteral("Writes a fix for the error on a branch"), m_draft.description);
    description->setObjectName(QStringLiteral("actionDescription"));
    connect(description, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_draft.description = text;
        refresh();
    });
    form->addWidget(new SheetField(
        theme, QStringLiteral("Description"),
        QStringLiteral("One line in the job's prompt that tells the agent which items the action applies to."),
        std::nullopt, description));
    auto *kind = new SettingsMenuPicker(
        theme, {int(JobActionKind::run), int(JobActionKind::call)}, int(m_draft.kind),
        [](const QVariant &value) { return jobactionsheet::kindTitle(JobActionKind(value.toInt())); });
    kind->setObjectName(QStringLiteral("actionKind"));
    connect(kind, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        m_draft = jobactionsheet::withKind(m_draft, JobActionKind(value.toInt()), m_programText);
        rebuildKindRows();
        refresh();
    });
    m_kindDetail = new JobFormBox(0);
    auto *kindColumn = new QWidget;
    auto *kindLayout = new QVBoxLayout(kindColumn);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    kindLayout->setSpacing(4);
    kindLayout->addWidget(kind, 0, Qt::AlignLeft);
    kindLayout->addWidget(m_kindDetail);
    form->addWidget(new SheetField(theme, QStringLiteral("Kind"), std::nullopt, std::nullopt, kindColumn));
    m_kindRows = new JobFormBox(18);
    form->addWidget(m_kindRows);
    m_problem = new JobFormBox(4);
    form->addWidget(m_problem);
    form->addStretch(1);
    scroll->setWidget(formWidget);
    formWidget->setAutoFillBackground(false);
    formWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    addContent(scroll);

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("actionCancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_hooks.onClose)
            m_hooks.onClose();
    });
    addFooter(m_cancel);
    m_done = SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true);
    m_done->setObjectName(QStringLiteral("actionDone"));
    connect(m_done, &QPushButton::clicked, this, &JobActionSheet::done);
    addFooter(m_done);
    rebuildKindRows();
    refresh();
}

void JobActionSheet::rebuildKindRows()
{
    Theme &theme = m_theme;
    m_builtKind = m_draft.kind;
    m_kindDetail->rebuild([this, &theme](QVBoxLayout *rows) {
        rows->addWidget(jobNoteLabel(theme, jobactionsheet::kindDetail(m_draft.kind)));
    });
    m_kindRows->rebuild([this, &theme](QVBoxLayout *rows) {
        if (m_draft.kind == JobActionKind::call) {
            auto *program = new SettingsTextField(theme, QStringLiteral("/usr/local/bin/tracker"), m_programText, true);
            program->setObjectName(QStringLiteral("actionProgram"));
            connect(program, &SettingsTextField::textChanged, this, [this](const QString &text) {
                m_programText = text;
                JobCommandCall command;
                if (m_draft.call && m_draft.call->asCommand())
                    command = *m_draft.call->asCommand();
                command.program = text.trimmed();
                m_draft.call = JobCall(command);
                refresh();
            });
            rows->addWidget(new SheetField(theme, QStringLiteral("Program"), QStringLiteral("The program's full path."),
                                           std::nullopt, program));
            return;
        }
        auto *prompt = jobTextEditor(theme, m_draft.prompt, 120);
        prompt->setObjectName(QStringLiteral("actionPrompt"));
        connect(prompt, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
            m_draft.prompt = text;
            refresh();
        });
        rows->addWidget(new SheetField(theme, QStringLiteral("Prompt"),
                                       QStringLiteral("Bramblet adds the item after the prompt, between markers, and "
                                                      "the paragraph about the result. The run gets no other context "
                                                      "from the job."),
                                       std::nullopt, prompt));
        auto *choice = new JobMCPServerChoice(m_draft.mcpServers, m_job.harness.id(), m_draft.usesWorktree,
                                              m_options.mcpConfigPath, m_options.login);
        connect(choice, &JobMCPServerChoice::serversChanged, this, [this](const JobMCPServerChoice::Servers &servers) {
            m_draft.mcpServers = servers;
            refresh();
        });
        rows->addWidget(new JobMCPServerField(theme, choice));
    });
}

std::optional<QString> JobActionSheet::problem() const
{
    return jobactionsheet::problem(m_draft, m_others, m_job);
}

void JobActionSheet::refresh()
{
    const std::optional<QString> current = problem();
    Theme &theme = m_theme;
    m_problem->rebuild([&theme, current](QVBoxLayout *rows) {
        if (current && !current->isEmpty())
            rows->addWidget(new SheetMessage(theme, *current, true));
    });
    m_done->setEnabled(!current);
    m_cancel->setText(QStringLiteral("Cancel"));
}

void JobActionSheet::done()
{
    if (problem())
        return;
    if (m_hooks.onApply)
        m_hooks.onApply(m_draft);
    if (m_hooks.onClose)
        m_hooks.onClose();
}

ModalSheet::KeyAction JobActionSheet::defaultAction()
{
    return {[this] { done(); }, !problem()};
}

ModalSheet::KeyAction JobActionSheet::cancelAction()
{
    return {[this] {
                if (m_hooks.onClose)
                    m_hooks.onClose();
            },
            true};
}

} // namespace bramblet
