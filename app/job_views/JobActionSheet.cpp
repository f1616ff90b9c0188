/*
 * Edits one action of a job. Free functions turn drafts, workspaces, branches, items and typed
 * text into choices, warnings and problems, and a modal sheet shows them as a form. The sheet
 * works on m_draft and keeps the raw text of some editors beside it. An edit writes to these
 * members and then calls refresh, which checks the draft again and updates the problem message and
 * the buttons. Editors copy their input when built, so a change of kind or folder rebuilds the
 * rows first. The draft leaves through onApply or onSaveJob, and a test saves the job and has it
 * confirmed before the run starts.
 */
#include "job_views/JobActionSheet.h"

#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobLoginEnvironment.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobActionCallFields.h"
#include "job_views/JobActionWorktreeFields.h"
#include "job_views/JobFormParts.h"
#include "job_views/JobMCPServerChoice.h"
#include "job_views/JobMCPServerField.h"
#include "job_views/JobModelFields.h"
#include "job_views/JobPermissionFields.h"
#include "job_views/JobRunAutomaticallyField.h"
#include "job_views/JobSheetModel.h"
#include "jobs/JobCallChecks.h"
#include "jobs/JobValidation.h"
#include "model/AgentLaunchSettings.h"
#include "model/Error.h"
#include "model/SanitizedText.h"
#include "model/TextTrimming.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The frame of the test run's page inside the sheet: a 1-pixel rectangle in `hairline`.
class JobTestRunFrame : public QWidget {
public:
    explicit JobTestRunFrame(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal w = width();
        const qreal h = height();
        const QColor line = m_theme.hairline();
        // Each edge lies inside the widget's rectangle, since painting outside it is clipped. At a
        // height of 40 the bottom line fills y 39 to 40.
        paintHairline(p, QRectF(0, 0, w, 1), line);
        paintHairline(p, QRectF(0, h - 1, w, 1), line);
        paintHairline(p, QRectF(0, 0, 1, h), line);
        paintHairline(p, QRectF(w - 1, 0, 1, h), line);
    }

private:
    Theme &m_theme;
};

} // namespace

namespace jobactionsheet {

// The name the sheet was opened with decides, so typing a name into a new action doesn't change
// the title.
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

// The result has three states: nullopt means the draft is fine, a text is the problem to show, and
// an empty string means the program check has no answer yet. refresh shows no message for the
// empty string but still keeps Done disabled. Without `texts` the checks on typed text are
// skipped.
std::optional<QString> problem(const JobAction &draft, const QList<JobAction> &others, const Job &job,
                               const std::optional<JobActionCallTexts> &texts)
{
    // The typed arguments are parsed here because text that doesn't parse has no place in the
    // draft's call, so validateActions can't report it. Its message comes ahead of the others.
    if (texts && draft.call && draft.call->asMCP()) {
        const auto parsed = JobActionCallFields::parseArguments(texts->argumentsText);
        if (const QString *failure = std::get_if<QString>(&parsed))
            return *failure;
    }
    // The draft goes first and the job's other actions follow, so the validation sees the list as
    // it would be after the edit.
    QList<JobAction> actions{draft};
    actions.append(others);
    if (std::optional<QString> first = validateActions(actions, job.harness.id(), job.fields))
        return first;
    if (texts && draft.call && draft.call->asCommand()) {
        const std::optional<JobActionCallFields::ProgramCheck> check = JobActionCallFields::programProblem(
            texts->programText, texts->loginPath, texts->loginRead, texts->workspaceFolders);
        if (!check)
            return QString();
        if (check->kind == JobActionCallFields::ProgramCheck::Kind::problem)
            return check->text;
    }
    return std::nullopt;
}

// Returns the action unchanged when the kind is the same. A switch to a run changes the kind alone
// and keeps the call, so the run's "Approve makes a call" box comes up ticked. A switch to a call
// makes sure that a call exists and resets the settings that belong to a run.
JobAction withKind(JobAction action, JobActionKind kind, const QString &programText)
{
    if (action.kind == kind)
        return action;
    action.kind = kind;
    if (kind == JobActionKind::run)
        return action;
    if (!action.call) {
        // The typed program text is used here, so a program entered before the call was dropped
        // comes back.
        action.call = JobCall(JobCommandCall{programText.trimmed(), {}, std::nullopt});
    } else if (const JobCommandCall *command = action.call->asCommand()) {
        JobCommandCall next = *command;
        // A closing call has no agent run to supply a draft text, so the placeholder argument and
        // the text input go. Arguments of `--body`, `{text}`, `--quiet` become `--body`,
        // `--quiet`. Only an argument that equals the placeholder is removed; one that merely
        // contains it stays.
        next.arguments.removeAll(QStringLiteral("{text}"));
        next.textInput.reset();
        action.call = JobCall(next);
    }
    // These values belong to worktrees and automatic runs, for which a closing call has no rows in
    // the sheet. Left set, they would stay in the saved action with no way to see or change them.
    // Prompt, launch settings and servers are kept, so they are still there after a switch back.
    action.usesWorktree = false;
    action.testCommand.clear();
    action.networkHosts.clear();
    action.copyIgnoredPaths.clear();
    action.testFirst = true;
    action.worktreeBase = JobWorktreeBase::defaultBranch();
    action.runsAutomatically = false;
    return action;
}

// Turning the call on keeps one that already exists and otherwise starts a command call from the
// typed program. Turning it off drops the call together with its environment lines. The caller
// keeps the program text, so a program survives an off and on, while its arguments don't.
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

// The pointer leads into `workspaces`, so it's valid just as long as that list lives unchanged.
// It's null when the job's workspace isn't in the list, and callers have to check for that.
const Workspace *jobWorkspace(const Job &job, const QList<Workspace> &workspaces)
{
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == job.workspaceId)
            return &workspace;
    }
    return nullptr;
}

} // namespace

// The order is the one the menu shows: nullopt for the job's own folder, then the folders of the
// job's workspace, then those of the other workspaces. With folders a and b in the job's workspace
// and c in another, the result is nullopt, a, b, c.
QList<std::optional<QUuid>> folderChoices(const Job &job, const QList<Workspace> &workspaces)
{
    QList<std::optional<QUuid>> choices{std::nullopt};
    const Workspace *own = jobWorkspace(job, workspaces);
    if (own) {
        for (const Project &folder : own->folders)
            choices.append(folder.id);
    }
    for (const Workspace &workspace : workspaces) {
        // Comparing addresses works because `own` points into the same list that this loop walks
        // by reference. A loop over copies would list the job's folders twice.
        if (&workspace == own)
            continue;
        for (const Project &folder : workspace.folders)
            choices.append(folder.id);
    }
    return choices;
}

// A folder of the job's workspace shows its bare name, and one from elsewhere gets its workspace
// name added, since two workspaces may hold folders of the same name. An id found nowhere gets a
// title too, so a saved choice whose folder is gone still reads as something in the menu.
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

// Without a folder of its own the action uses the job's. The job's workspace is searched first and
// the others after it; nullopt means that no workspace holds the folder, and callers have to
// handle that.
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
    // The action's folder may belong to another workspace, so it's added separately. When it's in
    // the job's workspace its path appears twice, so the list isn't a set.
    if (const std::optional<Project> folder = actionFolder(action, job, workspaces))
        paths.append(folder->rootPath);
    return paths;
}

// Takes the allowed tools as typed, one rule per line, and names those that mailToolNames picks
// out. With no such rule the result is nullopt and the sheet shows no warning.
std::optional<QString> mailWarning(const QString &allowedText)
{
    const QStringList rules = mailToolNames(allowedText.split(u'\n'));
    if (rules.isEmpty())
        return std::nullopt;
    return QStringLiteral("Agents don't send email. ") + rules.join(QStringLiteral(", ")) +
        QStringLiteral(" lets the run send mail without your Approve.");
}

// One reason is given at a time, with the app's setting ahead of the harness. nullopt means that a
// worktree may be used.
std::optional<QString> worktreeRefusal(bool worktreesOn, const QString &harnessId)
{
    if (!worktreesOn)
        return QStringLiteral("Run in a Worktree needs Worktrees on in Settings \u2192 Experimental");
    if (!worktreeSupportsHarness(harnessId))
        return QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop the "
                              "agent's commands from reading files outside the worktree");
    return std::nullopt;
}

// Both directions set the base: a worktree switched on starts from the current branch, and
// switching it off returns to the default branch, the same value withKind resets to. Calling this
// with `on` for an action that already uses a worktree therefore replaces a base the person has
// picked.
JobAction withUsesWorktree(JobAction action, bool on)
{
    action.usesWorktree = on;
    action.worktreeBase = on ? JobWorktreeBase::currentBranch() : JobWorktreeBase::defaultBranch();
    // The test command, hosts and ignored paths are cleared with the worktree, so an action
    // without one carries no leftovers that would make it differ from an untouched action.
    if (!on) {
        action.testCommand.clear();
        action.networkHosts.clear();
        action.testFirst = true;
        action.copyIgnoredPaths.clear();
    }
    return action;
}

// Blank lines are dropped and spaces around a host are cut; order and duplicates stay as typed.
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

// Local names come first, then the remote names that have no local branch, each group sorted by
// itself. With local `main` and remote `origin/main` and `origin/fix`, the result is `main`,
// `origin/fix`. Unread branches give an empty list.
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
            // Only the remote's name is cut, up to the first slash, so `origin/feature/login`
            // becomes `feature/login` and still matches a local branch with a slash in it. A name
            // with fewer than two non-empty pieces, such as `origin/`, falls back to its one
            // piece, and a name without a slash stays whole.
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

// The two fixed choices are there even before the branches are read.
QList<JobWorktreeBase> baseChoices(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches)
{
    QList<JobWorktreeBase> choices{JobWorktreeBase::defaultBranch(), JobWorktreeBase::currentBranch()};
    for (const QString &name : branchNames(branches))
        choices.append(JobWorktreeBase::branch(name));
    // A saved branch that is gone, or not read yet, is added at the end, so the picker can still
    // show the current value.
    if (!choices.contains(base))
        choices.append(base);
    return choices;
}

QString baseTitle(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches,
                  const std::optional<QString> &current)
{
    // A branch name comes from the repository, so it's cleaned to one line for display. The
    // comparison and the stored value keep the real name.
    if (base.kind() == JobWorktreeBase::Kind::branch)
        return sanitizedSingleLine(base.branchName());
    return base.label(current, branches ? branches->defaultBranch : std::nullopt);
}

// A branch counts as missing only once the list of branches is known. Until then the answer is
// false, so no warning flashes up while they are being read.
bool isBaseMissing(const JobWorktreeBase &base, const std::optional<WorktreeBranches> &branches)
{
    if (base.kind() != JobWorktreeBase::Kind::branch || !branches)
        return false;
    const QString &name = base.branchName();
    // A base can be stored with or without the remote's name. `fix` is found as local `fix` or as
    // `origin/fix`, and `origin/fix`, which is how branchNames lists a remote branch, is found by
    // the last test.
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

// The daily limit comes from the caller; the other three numbers are fixed in this text.
QString runAutomaticallyDetail(int dailyLimit)
{
    return QStringLiteral("Starts this action on each new item of the job's own runs that names it: at most ") +
        QString::number(5) + QStringLiteral(" per run and ") + QString::number(dailyLimit) +
        QStringLiteral(" a day. Bramblet turns it off after ") + QString::number(3) +
        QStringLiteral(" rejections or ") + QString::number(3) + QStringLiteral(" failed automatic runs in a row.");
}

// The arguments are taken by value so that the automatic switch can be levelled on both copies
// before the comparison. Flipping that switch therefore doesn't make the settings count as
// changed.
bool sameSettings(JobAction a, JobAction b)
{
    a.runsAutomatically = false;
    b.runsAutomatically = false;
    return a == b;
}

// Gives the first reason why automatic runs can't be turned on, or nullopt when nothing blocks
// them. The order matters: an action that isn't in the saved job has nothing to compare, and
// unsaved edits have to be saved before the engine is asked.
std::optional<QString> runAutomaticallyBlocker(
    const std::optional<Job> &savedJob, const JobAction &draft,
    const std::function<std::optional<QString>(const JobAction &, const Job &)> &engineBlocker)
{
    const std::optional<JobAction> saved = savedJob ? savedJob->actionWithId(draft.id) : std::nullopt;
    if (!saved)
        return QStringLiteral("Run the action once with its current settings first");
    if (!sameSettings(*saved, draft))
        return QStringLiteral("Save the job first");
    // The engine is asked about the saved action and not the draft. The two differ at most in the
    // automatic switch here, because sameSettings has just passed.
    return engineBlocker ? engineBlocker(*saved, *savedJob) : std::nullopt;
}

// Keeps items that are new or waiting and puts the latest update first, so the first entry is the
// one the sheet preselects. The stable sort leaves items with the same time in the order they were
// given.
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

// The line is split at its first colon, so `time: 10:30` gives the field `time` with the value
// `10:30`. Lines without a colon or without a name are skipped, `note:` gives an empty value, and
// a name typed twice keeps its last value.
QMap<QString, QString> parseTypedFields(const QString &text)
{
    QMap<QString, QString> fields;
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

// Picks the item that shows the closing call best. For a run that is a draft filed by a run of
// this same action; for a call it's an item that names the action. When none matches, the first
// open item is used, and nullopt is left for a job with no open items.
std::optional<JobItem> exampleItem(const JobAction &draft, const QList<JobItem> &openItems,
                                   const std::function<std::optional<QUuid>(const QUuid &runId)> &actionOfRun)
{
    for (const JobItem &item : openItems) {
        if (draft.kind == JobActionKind::run) {
            // An item knows only the run that created it, so the callback translates that run into
            // its action. Without the callback no draft matches and the fallback applies.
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

// The base class is built before the members, so the title and onClose are read before `initial`
// and `hooks` are moved from. Members are initialized in the order of their declaration, so
// m_initial has to be declared ahead of m_draft; otherwise it would copy an action that has
// already been moved away.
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
    // The texts the editors show, as typed; the draft holds the cleaned values.
    m_allowedText = jobsheet::toolRules(m_draft.launch, QStringLiteral("allowedTools")).join(u'\n');
    m_disallowedText = jobsheet::toolRules(m_draft.launch, QStringLiteral("disallowedTools")).join(u'\n');
    m_hostsText = m_draft.networkHosts.join(u'\n');
    m_ignoredPathsText = m_draft.copyIgnoredPaths.join(u'\n');
    m_environmentText = m_draft.environment.join(u'\n');
    // An empty JSON object is the starting text for the arguments until an MCP call brings its
    // own.
    m_argumentsText = QStringLiteral("{}");
    if (m_draft.call) {
        if (const JobCommandCall *command = m_draft.call->asCommand())
            m_programText = command->program;
        else if (const JobMCPCall *mcp = m_draft.call->asMCP())
            m_argumentsText = JobActionCallFields::argumentsText(mcp->arguments);
    }
    // The most recently updated open item is preselected. A job without open items leaves the
    // source empty, which makes the test section offer the typed fields.
    if (const QList<JobItem> items = testItems(); !items.isEmpty())
        m_testSource = items.first().id;

    auto *scroll = new QScrollArea;
    m_scroll = scroll;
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
        const JobActionKind chosen = JobActionKind(value.toInt());
        // Choosing the same kind again has to change nothing, because the code below replaces the
        // rows and may clear typed text.
        if (chosen == m_draft.kind)
            return;
        m_draft = jobactionsheet::withKind(m_draft, chosen, m_programText);
        if (chosen == JobActionKind::call) {
            // withKind has emptied the hosts and the ignored paths in the draft. Their texts go
            // too, or the worktree editor would show lines the draft no longer has after a switch
            // back to a run.
            m_hostsText.clear();
            m_ignoredPathsText.clear();
        }
        rebuildKindRows();
        refresh();
    });
    // The box stays empty until rebuildKindRows fills it, because the note depends on the kind.
    // The same goes for m_folderDetail and m_kindRows.
    m_kindDetail = new JobFormBox(0);
    auto *kindColumn = new QWidget;
    auto *kindLayout = new QVBoxLayout(kindColumn);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    kindLayout->setSpacing(4);
    kindLayout->addWidget(kind, 0, Qt::AlignLeft);
    kindLayout->addWidget(m_kindDetail);
    form->addWidget(new SheetField(theme, QStringLiteral("Kind"), std::nullopt, std::nullopt, kindColumn));

    // The menu works on strings: an id without braces for a folder, and an empty string for the
    // job's own folder. The handlers below translate the empty string back to nullopt.
    QList<QVariant> folderOptions;
    for (const std::optional<QUuid> &choice : jobactionsheet::folderChoices(m_job, workspaces()))
        folderOptions.append(choice ? choice->toString(QUuid::WithoutBraces) : QString());
    const QString selectedFolder = m_draft.projectId ? m_draft.projectId->toString(QUuid::WithoutBraces) : QString();
    // A saved folder that is in no workspace any more is added, so that the menu shows it as
    // missing and the stored choice survives until the person picks another.
    if (!folderOptions.contains(selectedFolder))
        folderOptions.append(selectedFolder);
    auto *folder = new SettingsMenuPicker(theme, folderOptions, selectedFolder, [this](const QVariant &value) {
        const QString text = value.toString();
        return jobactionsheet::folderTitle(text.isEmpty() ? std::nullopt : std::optional(QUuid(text)), m_job,
                                           this->workspaces());
    });
    folder->setObjectName(QStringLiteral("actionFolder"));
    connect(folder, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        const QString text = value.toString();
        m_draft.projectId = text.isEmpty() ? std::nullopt : std::optional(QUuid(text));
        if (m_worktree)
            m_worktree->setCheckout(checkout());
        // The rows took the folder's name, its path and the list of workspace folders when they
        // were built, so they are built again for the new folder.
        rebuildKindRows();
        refresh();
    });
    m_folderDetail = new JobFormBox(0);
    auto *folderColumn = new QWidget;
    auto *folderLayout = new QVBoxLayout(folderColumn);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(4);
    folderLayout->addWidget(folder, 0, Qt::AlignLeft);
    folderLayout->addWidget(m_folderDetail);
    form->addWidget(new SheetField(theme, QStringLiteral("Folder"), std::nullopt, std::nullopt, folderColumn));

    m_kindRows = new JobFormBox(18);
    form->addWidget(m_kindRows);
    form->addStretch(1);
    scroll->setWidget(formWidget);
    // This has to come after setWidget, which turns the widget's background fill on.
    formWidget->setAutoFillBackground(false);
    formWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    addContent(scroll);

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("actionCancel"));
    // Cancel just closes the sheet. What has already gone out through onSaveJob or an early
    // onApply isn't taken back.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_hooks.onClose)
            m_hooks.onClose();
    });
    addFooter(m_cancel);
    m_done = SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true);
    m_done->setObjectName(QStringLiteral("actionDone"));
    connect(m_done, &QPushButton::clicked, this, &JobActionSheet::done);
    addFooter(m_done);

    // The sheet follows the test run and the job's items as the runner publishes them.
    connect(&m_jobs.runner(), &JobRunner::runsChanged, this, [this](const QUuid &jobId) {
        // The runner reports changes of all its jobs, so those of other jobs are left out.
        if (jobId == m_job.id)
            rebuildTestSection();
    });
    connect(&m_jobs.runner(), &JobRunner::itemsChanged, this, [this](const QUuid &jobId) {
        if (jobId == m_job.id)
            rebuildTestSection();
    });
    // The first refresh needs the rows in place to fill the problem box and set the test button.
    // It also uses m_done and m_cancel without a null check, so both buttons have to exist by now.
    rebuildKindRows();
    refresh();
}

JobRunAutomaticallyField *JobActionSheet::runAutomaticallyField() const
{
    return m_runAutomatically;
}

// The list is fetched anew at each call, so workspaces changed while the sheet is open are taken
// into account. Callers get a list of their own and have to keep it alive while they use pointers
// into it.
QList<Workspace> JobActionSheet::workspaces() const
{
    return m_options.workspaces ? m_options.workspaces() : QList<Workspace>();
}

QString JobActionSheet::folderName() const
{
    const std::optional<Project> folder = jobactionsheet::actionFolder(m_draft, m_job, workspaces());
    return folder ? folder->name : QStringLiteral("the folder");
}

std::optional<QString> JobActionSheet::checkout() const
{
    const std::optional<Project> folder = jobactionsheet::actionFolder(m_draft, m_job, workspaces());
    return folder ? std::optional(folder->rootPath) : std::nullopt;
}

// Replaces the part of the form that depends on the kind. The new editors are filled from m_draft
// and the raw text members, so an edit has to be stored there before this call or it's lost. It
// doesn't update the problem box or the buttons; callers follow it with refresh.
void JobActionSheet::rebuildKindRows()
{
    Theme &theme = m_theme;
    m_builtKind = m_draft.kind;
    m_kindDetail->rebuild([this, &theme](QVBoxLayout *rows) {
        rows->addWidget(jobNoteLabel(theme, jobactionsheet::kindDetail(m_draft.kind)));
    });
    m_folderDetail->rebuild([this, &theme](QVBoxLayout *rows) {
        rows->addWidget(jobNoteLabel(theme, jobactionsheet::folderDetail(m_draft.kind)));
    });
    // These widgets belong to the rows about to be replaced. They are set to null first so that
    // the null checks elsewhere hold while the new rows are being built. For a closing call the
    // worktree, server, test, mail and automatic fields then stay null.
    m_callFields = nullptr;
    m_worktree = nullptr;
    m_runAutomatically = nullptr;
    m_mcpChoice = nullptr;
    m_callBox = nullptr;
    m_testSection = nullptr;
    m_mailWarning = nullptr;
    m_testButton = nullptr;
    m_kindRows->rebuild([this](QVBoxLayout *rows) {
        if (m_draft.kind == JobActionKind::call)
            buildCallSection(rows);
        else
            buildAgentRunSection(rows);
    });
}

void JobActionSheet::buildCallSection(QVBoxLayout *rows)
{
    // m_callBox has to be set before rebuildCallBox, which does nothing while it's null. The
    // problem box is left empty for the refresh that follows.
    m_callBox = new JobFormBox(18);
    rows->addWidget(m_callBox);
    rebuildCallBox();
    m_problem = new JobFormBox(4);
    rows->addWidget(m_problem);
}

// Hands the editor copies of the draft and of the typed texts and takes edits back through
// onChanged. The editor holds no reference to m_draft, so changes made elsewhere reach it only
// through a rebuild, or through setLogin for the login path.
void JobActionSheet::buildCallFields(QVBoxLayout *rows)
{
    JobActionCallFields::Inputs inputs;
    inputs.action = m_draft;
    inputs.programText = m_programText;
    inputs.environmentText = m_environmentText;
    inputs.argumentsText = m_argumentsText;
    inputs.loginPath = m_loginPath;
    inputs.loginRead = m_loginRead;
    inputs.job = m_job;
    inputs.workspaceFolders = jobactionsheet::workspaceFolders(m_draft, m_job, workspaces());
    JobRunner &runner = m_jobs.runner();
    // The callback looks up which action a run belonged to. A run the runner no longer has gives
    // nullopt, so its item doesn't match.
    inputs.exampleItem = jobactionsheet::exampleItem(m_draft, testItems(), [&runner](const QUuid &runId) {
        const std::optional<JobRun> run = runner.runWithId(runId);
        return run ? run->actionId : std::nullopt;
    });
    JobActionCallFields::Services services;
    services.onChanged = [this](const JobActionCallFields::Inputs &edited) {
        // Only the call's own parts: the rest of the draft may have changed since the editor was made.
        m_draft.call = edited.action.call;
        m_draft.environment = edited.action.environment;
        m_programText = edited.programText;
        m_environmentText = edited.environmentText;
        m_argumentsText = edited.argumentsText;
        refresh();
    };
    // Without a config path the service stays unset. The path is copied into the lambda, so
    // loading doesn't depend on the sheet.
    if (!m_options.mcpConfigPath.isEmpty()) {
        const QString path = m_options.mcpConfigPath;
        services.loadServers = [path] { return UserMCPServers::load(path); };
    }
    JobLoginEnvironment *login = m_options.login ? m_options.login : &JobLoginEnvironment::shared();
    QPointer<JobLoginEnvironment> loginHandle(login);
    // The login environment may be gone by the time the editor asks, hence the guarded pointer and
    // the empty result. A captured value lives in the lambda object and not in the coroutine's
    // frame, so code added after the co_await must not rely on loginHandle.
    services.loadEnvironment = [loginHandle]() -> QCoro::Task<std::optional<JobEnvironment>> {
        if (!loginHandle)
            co_return std::nullopt;
        co_return co_await loginHandle->load();
    };
    services.calls = m_jobs.runner().closingCalls();
    m_callFields = new JobActionCallFields(m_theme, inputs, services);
    rows->addWidget(m_callFields);
    // This comes after m_callFields is set, because the result of the read is passed on through
    // that pointer.
    readLoginEnvironment();
}

// Runs on its own when the closing call is switched on or off, so the prompt and the other editors
// of the run stay as they are. A draft without a call leaves the box empty.
void JobActionSheet::rebuildCallBox()
{
    if (!m_callBox)
        return;
    m_callFields = nullptr;
    m_callBox->rebuild([this](QVBoxLayout *rows) {
        if (m_draft.call)
            buildCallFields(rows);
    });
}

void JobActionSheet::buildAgentRunSection(QVBoxLayout *rows)
{
    Theme &theme = m_theme;
    // The fields write straight into the draft through this pointer. It stays valid when m_draft
    // is assigned a new value, because the member itself doesn't move.
    auto *model = new JobModelFields(
        theme, m_job.harness.id(), [this] { return &m_draft.launch; }, [this] { refresh(); }, QStringLiteral("action"));
    // A harness may have no model fields to show. The widget hasn't been given a parent here, so
    // it has to be deleted by hand.
    if (model->isEmpty())
        delete model;
    else
        rows->addWidget(model);

    auto *prompt = jobTextEditor(theme, m_draft.prompt, 120);
    prompt->setObjectName(QStringLiteral("actionPrompt"));
    connect(prompt, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        m_draft.prompt = text;
        refresh();
    });
    rows->addWidget(new SheetField(theme, QStringLiteral("Prompt"),
                                   QStringLiteral("Bramblet adds the item after the prompt, between markers, and the "
                                                  "paragraph about the result. The run gets no other context from "
                                                  "the job."),
                                   std::nullopt, prompt));

    JobPermissionFields::Inputs permissionInputs;
    permissionInputs.harness = m_job.harness.id();
    permissionInputs.allowedText = m_allowedText;
    permissionInputs.disallowedText = m_disallowedText;
    permissionInputs.folderName = folderName();
    rows->addWidget(new JobPermissionFields(
        theme, permissionInputs, [this] { return &m_draft.launch; },
        [this](const JobPermissionFields::Inputs &edited) {
            // The texts are stored before the warning is rebuilt, because rebuildMailWarning reads
            // m_allowedText.
            m_allowedText = edited.allowedText;
            m_disallowedText = edited.disallowedText;
            rebuildMailWarning();
            refresh();
        },
        QStringLiteral("action")));
    m_mailWarning = new JobFormBox(0);
    rows->addWidget(m_mailWarning);
    rebuildMailWarning();

    auto *choice = new JobMCPServerChoice(m_draft.mcpServers, m_job.harness.id(), m_draft.usesWorktree,
                                          m_options.mcpConfigPath, m_options.login);
    m_mcpChoice = choice;
    connect(choice, &JobMCPServerChoice::serversChanged, this, [this](const JobMCPServerChoice::Servers &servers) {
        m_draft.mcpServers = servers;
        refresh();
    });
    rows->addWidget(new JobMCPServerField(theme, choice));

    JobActionWorktreeFields::Inputs worktreeInputs;
    worktreeInputs.action = m_draft;
    worktreeInputs.hostsText = m_hostsText;
    worktreeInputs.ignoredPathsText = m_ignoredPathsText;
    worktreeInputs.checkout = checkout();
    worktreeInputs.harness = m_job.harness.id();
    worktreeInputs.worktreesOn = m_options.worktreesOn;
    JobActionWorktreeFields::Git git;
    git.branches = m_options.branches;
    m_worktree = new JobActionWorktreeFields(
        theme, worktreeInputs,
        [this](const JobActionWorktreeFields::Inputs &edited) {
            const JobAction &w = edited.action;
            // Only the worktree settings are copied back. The editor's action dates from when the
            // rows were built, so taking all of it would undo later edits of the name, the prompt
            // or the launch settings.
            m_draft.usesWorktree = w.usesWorktree;
            m_draft.worktreeBase = w.worktreeBase;
            m_draft.testFirst = w.testFirst;
            m_draft.testCommand = w.testCommand;
            m_draft.networkHosts = w.networkHosts;
            m_draft.copyIgnoredPaths = w.copyIgnoredPaths;
            m_hostsText = edited.hostsText;
            m_ignoredPathsText = edited.ignoredPathsText;
            // The server choice was told about the worktree when it was created, so a later change
            // has to be passed on.
            if (m_mcpChoice)
                m_mcpChoice->setInWorktree(w.usesWorktree);
            refresh();
        },
        std::move(git));
    rows->addWidget(m_worktree);

    auto *makesCall = jobCheckBox(theme, QStringLiteral("Approve makes a call"), m_draft.call.has_value());
    makesCall->setObjectName(QStringLiteral("actionMakesCall"));
    connect(makesCall, &QCheckBox::toggled, this, [this](bool on) {
        m_draft = jobactionsheet::withMakesCall(m_draft, on, m_programText);
        // withMakesCall has cleared the environment in the draft, and the text has to match it.
        // m_programText is kept on purpose of the next tick, which builds the new call from it.
        if (!on)
            m_environmentText.clear();
        rebuildCallBox();
        refresh();
    });
    auto *makesCallColumn = new QWidget;
    auto *makesCallLayout = new QVBoxLayout(makesCallColumn);
    makesCallLayout->setContentsMargins(0, 0, 0, 0);
    makesCallLayout->addWidget(makesCall, 0, Qt::AlignLeft);
    rows->addWidget(new SheetField(theme, QStringLiteral("Closing call"),
                                   QStringLiteral("Approve on a draft this action files makes a call with the draft's "
                                                  "text, such as posting a reply. Without one, Approve copies the "
                                                  "text."),
                                   std::nullopt, makesCallColumn));
    m_callBox = new JobFormBox(18);
    rows->addWidget(m_callBox);
    rebuildCallBox();
    m_problem = new JobFormBox(4);
    rows->addWidget(m_problem);

    // The box has to be stored before rebuildTestSection, which returns while m_testSection is
    // null.
    m_testSection = new JobFormBox(10);
    rows->addWidget(new SheetField(theme, QStringLiteral("Test on Item"),
                                   QStringLiteral("A test run does everything the action's prompt asks, the same as "
                                                  "running it from an item. Save and Test saves the job first."),
                                   std::nullopt, m_testSection));
    rebuildTestSection();

    // The field starts with a copy of the draft, and refresh passes it each later state.
    m_runAutomatically = new JobRunAutomaticallyField(m_jobs, theme, m_job.id, m_draft,
                                                      [this](bool stored) { setRunsAutomatically(stored); });
    rows->addWidget(new SheetField(theme, QStringLiteral("Run automatically"),
                                   jobactionsheet::runAutomaticallyDetail(int(m_job.dailyAutomaticLimit)), std::nullopt,
                                   m_runAutomatically));
}

void JobActionSheet::rebuildMailWarning()
{
    if (!m_mailWarning)
        return;
    Theme &theme = m_theme;
    // The warning follows the typed text and not the draft, and it's worked out before the rebuild
    // so that the lambda carries its own copy.
    const std::optional<QString> warning = jobactionsheet::mailWarning(m_allowedText);
    m_mailWarning->rebuild([&theme, warning](QVBoxLayout *rows) {
        if (warning)
            rows->addWidget(new SheetMessage(theme, *warning, true));
    });
}

QList<JobItem> JobActionSheet::testItems() const
{
    return jobactionsheet::testItems(m_jobs.runner().itemsForJob(m_job.id));
}

// nullopt stands for typed fields. The section is rebuilt because the editors for title and fields
// exist only in that mode.
void JobActionSheet::setTestSource(const std::optional<QUuid> &itemId)
{
    m_testSource = itemId;
    rebuildTestSection();
    refresh();
}

// Calls refresh without rebuilding the section, because a rebuild would replace the editor in
// which the person is typing.
void JobActionSheet::setTypedTest(const QString &title, const QString &fields)
{
    m_typedTitle = title;
    m_typedFields = fields;
    refresh();
}

// A test needs a draft without problems, no test that is starting, queued or running, and
// something to test on. An empty problem counts as one too, so the button stays off while the
// program check has no answer.
bool JobActionSheet::canTest() const
{
    if (problem() || m_testStarting)
        return false;
    if (m_testRunId) {
        if (const std::optional<JobRun> run = m_jobs.runner().runWithId(*m_testRunId);
            run && (run->state == JobRunState::queued || run->state == JobRunState::running))
            return false;
    }
    if (!m_testSource)
        return !trimmedSpacesAndTabs(m_typedTitle).isEmpty();
    // The chosen item has to be open still. One that has been finished since it was picked stays
    // in the menu but can't be tested.
    for (const JobItem &item : testItems()) {
        if (item.id == *m_testSource)
            return true;
    }
    return false;
}

// m_lastSaved is set by saveAndTest alone, so this is false until the first test has saved the
// job. It turns false again with the next edit, apart from the automatic switch.
bool JobActionSheet::isUnchangedSinceSave() const
{
    return m_lastSaved && jobactionsheet::sameSettings(*m_lastSaved, m_draft);
}

// Runs when the test's source or result changes and each time the runner reports this job's runs
// or items. The choice and the typed texts live in members, so they outlast the replaced widgets.
// For a closing call there is no section and nothing happens.
void JobActionSheet::rebuildTestSection()
{
    if (!m_testSection)
        return;
    Theme &theme = m_theme;
    m_testButton = nullptr;
    m_testSection->rebuild([this, &theme](QVBoxLayout *rows) {
        const QList<JobItem> items = testItems();
        QList<QVariant> options;
        QHash<QString, QString> titles;
        for (const JobItem &item : items) {
            const QString id = item.id.toString(QUuid::WithoutBraces);
            options.append(id);
            titles.insert(id, sanitizedSingleLine(item.title));
        }
        options.append(QString());
        const QString selected = m_testSource ? m_testSource->toString(QUuid::WithoutBraces) : QString();
        // The chosen item may have left the open items since it was picked. It's added so that the
        // picker still has its current value, and it shows as "Item" because no title was stored
        // for it.
        if (!options.contains(selected))
            options.append(selected);
        // The titles are captured by value, since the picker asks for them after this function has
        // returned.
        auto *source = new SettingsMenuPicker(theme, options, selected, [titles](const QVariant &value) {
            const QString id = value.toString();
            if (id.isEmpty())
                return QStringLiteral("Type the fields");
            return titles.value(id, QStringLiteral("Item"));
        });
        source->setObjectName(QStringLiteral("actionTestSource"));
        connect(source, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            const QString id = value.toString();
            setTestSource(id.isEmpty() ? std::nullopt : std::optional(QUuid(id)));
        });
        rows->addWidget(source, 0, Qt::AlignLeft);
        if (!m_testSource) {
            auto *title = new SettingsTextField(theme, QStringLiteral("Title"), m_typedTitle);
            title->setObjectName(QStringLiteral("actionTestTitle"));
            connect(title, &SettingsTextField::textChanged, this,
                    [this](const QString &text) { setTypedTest(text, m_typedFields); });
            rows->addWidget(title);
            auto *fields = jobTextEditor(theme, m_typedFields, 60);
            fields->setObjectName(QStringLiteral("actionTestFields"));
            connect(fields, &SettingsTextEditor::textChanged, this,
                    [this](const QString &text) { setTypedTest(m_typedTitle, text); });
            rows->addWidget(fields);
            rows->addWidget(jobNoteLabel(
                theme, QStringLiteral("One field per line, as name: value. A test on typed fields keeps no items.")));
        }
        m_testButton = SettingsButtonStyle::makeButton(theme, jobactionsheet::testButtonTitle(m_testRunId.has_value()));
        m_testButton->setObjectName(QStringLiteral("actionSaveAndTest"));
        connect(m_testButton, &QPushButton::clicked, this, &JobActionSheet::saveAndTest);
        rows->addWidget(m_testButton, 0, Qt::AlignLeft);
        if (m_testError)
            rows->addWidget(new SheetMessage(theme, *m_testError, true));
        const std::optional<JobRun> run = m_testRunId ? m_jobs.runner().runWithId(*m_testRunId) : std::nullopt;
        // The run's page needs the job as it's stored now, and m_job dates from when the sheet was
        // opened. If the job or the run is gone, no page is shown.
        const std::optional<Job> job = m_jobs.jobWithId(m_job.id);
        if (run && job) {
            // The page keeps this callback and could call it after the sheet is gone, so it holds
            // a guarded pointer instead of `this`.
            QPointer<JobActionSheet> self(this);
            QWidget *page = m_options.runView ? m_options.runView(*job, *run,
                                                                  [self](const QString &rule) {
                                                                      if (self)
                                                                          self->allowTool(rule);
                                                                  })
                                              : jobNoteLabel(theme, run->statusText());
            if (page) {
                auto *frame = new JobTestRunFrame(theme);
                frame->setObjectName(QStringLiteral("actionTestRunPage"));
                auto *inside = new QVBoxLayout(frame);
                inside->setContentsMargins(12, 12, 12, 12);
                inside->addWidget(page);
                rows->addWidget(frame);
            }
        }
    });
    if (m_testButton)
        m_testButton->setEnabled(canTest());
}

// Saves the draft, works out the input and hands both to testAfterConfirmation. It stops quietly
// when the job isn't saved or the action isn't in the saved job. A test on an item that has
// vanished also stops, but by then the job is saved.
void JobActionSheet::saveAndTest()
{
    if (!canTest() || !m_hooks.onSaveJob)
        return;
    const std::optional<Job> saved = m_hooks.onSaveJob(m_draft);
    if (!saved)
        return;
    // The run uses the action as the saved job returns it, so what is tested is what was stored.
    const std::optional<JobAction> action = saved->actionWithId(m_draft.id);
    if (!action)
        return;
    // From here until the next edit the cancel button reads "Close", because there is nothing left
    // to discard.
    m_lastSaved = m_draft;
    m_testError.reset();
    std::optional<JobItem> item;
    JobActionInput input;
    if (!m_testSource) {
        input.key = QStringLiteral("test");
        input.title = trimmedSpacesAndTabs(m_typedTitle);
        input.fields = jobactionsheet::parseTypedFields(m_typedFields);
    } else {
        // The item is read again by id, since the list the menu was built from may be out of date
        // after the save.
        item = m_jobs.runner().itemWithId(saved->id, *m_testSource);
        if (!item)
            return;
        std::optional<JobItem> parent;
        if (item->parentId)
            parent = m_jobs.runner().itemWithId(saved->id, *item->parentId);
        input = jobActionInputFor(*item, parent);
    }
    // The flag is set before refresh so that the button is disabled while the confirmation is
    // pending. Without it a second click could start a second test, as there is no run id to check
    // yet.
    m_testStarting = true;
    refresh();
    QCoro::connect(testAfterConfirmation(*saved, *action, item, input), this, [] {});
}

// The parameters are taken by value because the coroutine goes on after saveAndTest has returned
// and its locals are gone. It ends with either a run id or an error text in the members, which the
// rebuilt section then shows.
QCoro::Task<> JobActionSheet::testAfterConfirmation(Job saved, JobAction action, std::optional<JobItem> item,
                                                    JobActionInput input)
{
    // The runner starts only a confirmed job: the run is of what the person saved here.
    QPointer<JobActionSheet> self(this);
    // The reference is taken before the wait, so that the code after it reaches the operations
    // without going through the sheet.
    JobOperations &jobs = m_jobs;
    const bool confirmed = co_await jobs.approveJob(saved.id, JobActor::user, JobLogEvent::approved);
    // The sheet can be closed and deleted during the wait. No member may be touched after the
    // co_await until this check has passed.
    if (!self)
        co_return;
    m_testStarting = false;
    // The job is read again because it may have been changed or removed while the confirmation was
    // pending.
    const std::optional<Job> current = jobs.jobWithId(saved.id);
    if (!confirmed || !current) {
        m_testError = QStringLiteral("The job wasn't confirmed on this computer, so the test didn't start.");
        // The reason is added only when the confirmation itself failed. If the job was confirmed
        // but is gone, an earlier failure reason would be misleading, so the sentence stands
        // alone.
        if (const std::optional<QString> &why = jobs.lastApprovalFailure(); !confirmed && why)
            *m_testError += u' ' + *why + u'.';
    } else {
        // startActionRun reports a refusal by throwing, and the text is shown in the section. The
        // id of an earlier test is then kept, so its page stays visible below the error.
        try {
            const JobRun run =
                jobs.runner().startActionRun(action, *current, item, input, std::nullopt, false, JobRunTrigger::test);
            m_testRunId = run.id;
        } catch (const Error &error) {
            m_testError = error.description();
        }
    }
    rebuildTestSection();
    refresh();
}

// Called from the page of a test run. The rule is added once, and the typed text and the launch
// setting are changed together, so that the editor and the draft agree. The draft goes to onApply
// at once instead of waiting for Done.
void JobActionSheet::allowTool(const QString &rule)
{
    QStringList rules = normalizedStringList(m_allowedText.split(u'\n'));
    if (!rules.contains(rule))
        rules.append(rule);
    m_allowedText = rules.join(u'\n');
    m_draft.launch.values.insert(QStringLiteral("allowedTools"), AgentSettingValue(rules));
    if (m_hooks.onApply)
        m_hooks.onApply(m_draft);
    // The permission editor holds a copy of the old text, so the rows are rebuilt to show the new
    // rule.
    rebuildKindRows();
    refresh();
}

// The switch is handed on at once as well. isUnchangedSinceSave ignores it, so flipping it after a
// save leaves the button at "Close".
void JobActionSheet::setRunsAutomatically(bool on)
{
    m_draft.runsAutomatically = on;
    if (m_hooks.onApply)
        m_hooks.onApply(m_draft);
    refresh();
}

// Starts at most one read for the life of the sheet: m_loginReading covers the wait and
// m_loginRead the time after it. The call fields are rebuilt often, and each rebuild comes through
// here.
void JobActionSheet::readLoginEnvironment()
{
    if (m_loginRead || m_loginReading)
        return;
    m_loginReading = true;
    JobLoginEnvironment *login = m_options.login ? m_options.login : &JobLoginEnvironment::shared();
    QPointer<JobActionSheet> self(this);
    QCoro::connect(login->load(), this, [self](const std::optional<JobEnvironment> &environment) {
        if (!self)
            return;
        self->m_loginReading = false;
        // Set even when no environment came back. The path is then nullopt, and the program check
        // can tell "read, but no path" from "not read yet".
        self->m_loginRead = true;
        self->m_loginPath = environment && environment->contains(QStringLiteral("PATH"))
            ? std::optional(environment->value(QStringLiteral("PATH")))
            : std::nullopt;
        // The rows may have been rebuilt during the read, so the result goes to the present
        // editor, if there is one.
        if (self->m_callFields)
            self->m_callFields->setLogin(self->m_loginPath, true);
        self->refresh();
    });
}

// Puts the typed texts and the login state beside the draft, since the draft alone doesn't show
// arguments that fail to parse or whether the program can be found. The check runs anew at each
// call, so callers see the current state.
std::optional<QString> JobActionSheet::problem() const
{
    jobactionsheet::JobActionCallTexts texts;
    texts.programText = m_programText;
    texts.argumentsText = m_argumentsText;
    texts.loginPath = m_loginPath;
    texts.loginRead = m_loginRead;
    texts.workspaceFolders = jobactionsheet::workspaceFolders(m_draft, m_job, workspaces());
    return jobactionsheet::problem(m_draft, m_others, m_job, texts);
}

// Brings what depends on the draft up to date after a change. It updates widgets in place, apart
// from the small problem box, so the editor being typed in keeps its focus and cursor. Code that
// changes the draft or the test state has to end with this call.
void JobActionSheet::refresh()
{
    const std::optional<QString> current = problem();
    Theme &theme = m_theme;
    if (m_problem) {
        m_problem->rebuild([&theme, current](QVBoxLayout *rows) {
            // An empty problem means the check is still open. It shows no message here, yet
            // `current` has a value, so Done is disabled below.
            if (current && !current->isEmpty())
                rows->addWidget(new SheetMessage(theme, *current, true));
        });
    }
    if (m_runAutomatically)
        m_runAutomatically->setDraft(m_draft);
    if (m_testButton) {
        m_testButton->setText(jobactionsheet::testButtonTitle(m_testRunId.has_value()));
        m_testButton->setEnabled(canTest());
    }
    m_done->setEnabled(!current);
    m_cancel->setText(isUnchangedSinceSave() ? QStringLiteral("Close") : QStringLiteral("Cancel"));
}

void JobActionSheet::done()
{
    // Checked again here, because the state may have changed since the button or the key action
    // was last enabled.
    if (problem())
        return;
    // The draft is applied before the sheet closes, and nothing of the sheet is used after
    // onClose.
    if (m_hooks.onApply)
        m_hooks.onApply(m_draft);
    if (m_hooks.onClose)
        m_hooks.onClose();
}

void JobActionSheet::showEvent(QShowEvent *event)
{
    ModalSheet::showEvent(event);
}

// The enabled state is the one at the time of this call. done checks once more when the key action
// runs.
ModalSheet::KeyAction JobActionSheet::defaultAction()
{
    return {[this] { done(); }, !problem()};
}

// Does the same as the Cancel button and is enabled even when the draft has a problem.
ModalSheet::KeyAction JobActionSheet::cancelAction()
{
    return {[this] {
                if (m_hooks.onClose)
                    m_hooks.onClose();
            },
            true};
}

} // namespace bramblet
