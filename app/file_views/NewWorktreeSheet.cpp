/*
 * Shows a form for a new git worktree, has the store create it, and can start an agent in it.
 * Edits and loaded data go into members, and refresh() derives what is visible and enabled from
 * them, so it has to follow changes that affect the display. load() fills in branches and the file
 * note after the sheet is already up, while create() locks closing until the store answers. A
 * failure returns to the form, files that could not be copied switch to a second page, and
 * otherwise the sheet closes. The completion callback runs once, from finish() or else from the
 * destructor.
 */
#include "file_views/NewWorktreeSheet.h"

#include "agents/AgentTypeInfo.h"
#include "layout/sheets/SheetPresentation.h"
#include "model/Paths.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "ui/ChromeIconButton.h"
#include "ui/FixedColor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "worktrees/WorktreeFailure.h"
#include "worktrees/WorktreeStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// The null entry stands for starting nothing and comes first, the shell last. The shell is skipped
// in the loop so it appears once, and it is offered without asking whether it is installed: with
// agents a and b installed the list is null, a, b, shell.
QList<QVariant> agentChoices()
{
    QList<QVariant> choices{QVariant()};
    const AgentType shell(QStringLiteral("shell"));
    for (const AgentType &type : AgentTypeInfo::allRegistered()) {
        if (type.id() != shell.id() && AgentTypeInfo::isInstalled(type))
            choices.append(type.id());
    }
    choices.append(shell.id());
    return choices;
}

} // namespace

// The base class is built before the members, so it reads the project's name before the project is
// moved into m_project. From there on the body has to use m_project.
NewWorktreeSheet::NewWorktreeSheet(AppState &state, WorktreeStore &store, Theme &theme, Project project,
                                   std::optional<AgentType> startingAgent, std::function<void()> done, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("New Worktree"), project.name, 480, [this] { finish(); }, true, parent)
    , m_state(state)
    , m_store(&store)
    , m_theme(theme)
    , m_project(std::move(project))
    , m_done(std::move(done))
    , m_startsIn(std::move(startingAgent))
    , m_opensNewView(panelUIStoreOf(state).interface().newWorktreeOpensNewView)
{
    setObjectName(QStringLiteral("newWorktreeSheet"));
    m_form = new QWidget(this);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(18);

    m_branch = new SettingsTextField(theme, QStringLiteral("fix-login"), {}, false, true);
    m_branch->setObjectName(QStringLiteral("branch"));
    connect(m_branch, &SettingsTextField::textChanged, this, &NewWorktreeSheet::branchEdited);
    form->addWidget(new SheetField(theme, QStringLiteral("Branch"), std::nullopt, std::nullopt, m_branch));

    // Holds both the checkout sentence and, once branches are loaded, the base picker; refresh()
    // shows one or the other.
    m_baseHolder = new QWidget;
    auto *baseColumn = new QVBoxLayout(m_baseHolder);
    baseColumn->setContentsMargins(0, 0, 0, 0);
    m_checkoutText = new SheetText(theme, {}, m_baseHolder);
    baseColumn->addWidget(m_checkoutText);
    m_baseRow = new SheetField(theme, QStringLiteral("Based on"), std::nullopt, std::nullopt, m_baseHolder);
    form->addWidget(m_baseRow);
    // The sheet keeps one height while the branches load and while "Open in" comes and goes:
    // rows that show later have their room from the start, so nothing above the footer is
    // pressed flat and Create stays where the pointer found it.
    {
        // A throwaway picker, built just to measure the height the real one will need.
        SettingsMenuPicker sample(theme, {QVariant(QStringLiteral("main"))}, QVariant(QStringLiteral("main")),
                                  [](const QVariant &choice) { return choice.toString(); });
        m_baseHolder->setMinimumHeight(sample.sizeHint().height());
    }
    // sizePolicy() gives a copy, so the change takes effect only when set again; the same copy
    // serves the "Open in" row below.
    QSizePolicy keepsRoom = m_baseRow->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    m_baseRow->setSizePolicy(keepsRoom);

    m_folder = new SettingsTextField(theme, QStringLiteral("Where the worktree goes"), {}, true);
    m_folder->setObjectName(QStringLiteral("folder"));
    connect(m_folder, &SettingsTextField::textChanged, this, [this](const QString &text) {
        // Typing a folder stops the suggestions made from the branch name. Emptying the field lets
        // them resume at the next change of the branch.
        m_folderEdited = !text.isEmpty();
        refresh();
    });
    form->addWidget(new SheetField(theme, QStringLiteral("Folder"), std::nullopt, std::nullopt, m_folder));

    // No agent is represented by a null QVariant, both here and in the handler that turns the
    // choice back into an optional.
    auto *starts = new SettingsMenuPicker(theme, agentChoices(), m_startsIn ? QVariant(m_startsIn->id()) : QVariant(),
                                          [](const QVariant &choice) {
                                              if (choice.isNull())
                                                  return QStringLiteral("Nothing");
                                              return AgentTypeInfo::displayName(AgentType(choice.toString()));
                                          });
    starts->setObjectName(QStringLiteral("startsIn"));
    connect(starts, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &choice) {
        m_startsIn = choice.isNull() ? std::nullopt : std::optional(AgentType(choice.toString()));
        refresh();
    });
    form->addWidget(new SheetField(theme, QStringLiteral("Start in the worktree"), std::nullopt, std::nullopt, starts));

    auto *openIn = new SettingsMenuPicker(
        theme, {QVariant(true), QVariant(false)}, QVariant(m_opensNewView), [](const QVariant &choice) {
            return choice.toBool() ? QStringLiteral("A new view named after the branch") : QStringLiteral("This view");
        });
    connect(openIn, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &choice) {
        m_opensNewView = choice.toBool();
        // The whole interface state is read, changed in one field and written back, so the other
        // settings survive. It is stored at once, so the next sheet starts with this choice even
        // if this one is cancelled.
        InterfaceState interface = panelUIStoreOf(m_state).interface();
        interface.newWorktreeOpensNewView = m_opensNewView;
        panelUIStoreOf(m_state).setInterface(interface);
    });
    m_openInRow = new SheetField(theme, QStringLiteral("Open in"), std::nullopt, std::nullopt, openIn);
    m_openInRow->setSizePolicy(keepsRoom);
    form->addWidget(m_openInRow);

    // Starts with the text for an absent list, which also stands while load() is still waiting.
    m_note = new SheetText(theme, includedFilesNote(std::nullopt, m_project.name), m_form);
    form->addWidget(m_note);
    m_failure = new ThemedLabel(
        theme, {}, systemFont(12), [](const Theme &t) { return t.fixed(FixedColor::dangerRed); }, m_form);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addWidget(m_failure);
    addContent(m_form);

    // The second page, shown in place of the form once m_failedCopies has entries.
    m_result = new QWidget(this);
    auto *result = new QVBoxLayout(m_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(10);
    result->addWidget(new SheetText(
        theme, QStringLiteral("The worktree is ready, but Bramblet could not copy these files into the worktree:"),
        m_result));
    m_resultLines = new ThemedLabel(
        theme, {}, systemFont(12, QFont::Normal, true), [](const Theme &t) { return t.textSecondary(); }, m_result);
    m_resultLines->setWordWrap(true);
    m_resultLines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result->addWidget(m_resultLines);
    addContent(m_result);

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &NewWorktreeSheet::finish);
    m_create = SettingsButtonStyle::makeButton(theme, QStringLiteral("Create"), true);
    m_create->setObjectName(QStringLiteral("create"));
    // A click starts the coroutine without waiting for it, so the window stays responsive;
    // create() does its own reporting, which leaves the callback empty.
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (canCreate())
            QCoro::connect(create(), this, [] {});
    });
    m_close = SettingsButtonStyle::makeButton(theme, QStringLiteral("Close"), true);
    connect(m_close, &QPushButton::clicked, this, &NewWorktreeSheet::finish);
    addFooter(m_cancel);
    addFooter(m_create);
    addFooter(m_close);

    // Sets a consistent first state, since the branches arrive later and the form must be usable
    // until then.
    refresh();
    QCoro::connect(load(), this, [] {});
}

NewWorktreeSheet::~NewWorktreeSheet()
{
    // Covers a sheet destroyed without finish(), for example along with its parent. The callback
    // waits for the event loop, with the application as context, so it doesn't run in the middle
    // of destruction. After finish() m_done is empty and nothing happens here.
    if (m_done)
        QTimer::singleShot(0, qApp, std::exchange(m_done, nullptr));
}

bool NewWorktreeSheet::branchExists(const std::optional<WorktreeBranches> &branches, const QString &branch)
{
    if (!branches)
        return false;
    const QString trimmed = branch.trimmed();
    // "fix-login" matches a local branch of that name or "origin/fix-login"; a branch known only
    // from another remote doesn't count. Until the branches are loaded no name exists.
    return branches->local.contains(trimmed) || branches->remote.contains(QStringLiteral("origin/") + trimmed);
}

QStringList NewWorktreeSheet::baseChoices(const std::optional<WorktreeBranches> &branches)
{
    if (!branches)
        return {};
    QStringList choices;
    if (branches->defaultBranch)
        choices.append(*branches->defaultBranch);
    choices += branches->local;
    choices += branches->remote;
    // The first occurrence stays, so the default branch keeps the top: default main with local dev
    // and main and remote origin/main gives main, dev, origin/main.
    choices.removeDuplicates();
    return choices;
}

QString NewWorktreeSheet::includedFilesNote(const std::optional<QStringList> &files, const QString &projectName)
{
    // An absent list and an empty one differ: the first explains how to set up copying, the second
    // says that the named files aren't there.
    if (!files)
        return QStringLiteral("A new worktree has no ignored files such as .env. To have Bramblet copy them, list "
                              "them in a .worktreeinclude file at the top of the repository.");
    if (files->isEmpty())
        return QStringLiteral("None of the files named in .worktreeinclude are in ") + projectName +
            QStringLiteral(" right now, so Bramblet copies nothing.");
    // At most four names are written out; with six files the text ends in "and 2 more".
    QString names = files->mid(0, 4).join(QStringLiteral(", "));
    if (files->size() > 4)
        names += QStringLiteral(" and %1 more").arg(files->size() - 4);
    return QStringLiteral("Bramblet copies ") + names + QStringLiteral(" into the worktree, as .worktreeinclude says.");
}

bool NewWorktreeSheet::canCreate() const
{
    // The button and the default key both depend on this, so m_creating here is what stops a
    // second creation while one runs.
    return !m_branch->text().trimmed().isEmpty() && !m_folder->text().trimmed().isEmpty() && !m_creating;
}

QCoro::Task<> NewWorktreeSheet::load()
{
    // The sheet can be destroyed during either wait, so the guarded pointer is made beforehand and
    // checked before any member is used again.
    QPointer<NewWorktreeSheet> self(this);
    if (!m_store)
        co_return;
    const WorktreeBranches branches = co_await m_store->branchesForProject(m_project);
    if (!self || !m_store)
        co_return;
    m_branches = branches;
    // Without a default branch the base stays empty until one is picked, and create() then passes
    // none.
    m_base = branches.defaultBranch.value_or(QString());
    // The picker appears before the second wait begins, so choosing a base doesn't depend on the
    // file list being ready.
    rebuildBasePicker();
    refresh();
    const std::optional<QStringList> included = co_await m_store->includedFilesForProject(m_project);
    if (!self)
        co_return;
    m_includedFiles = included;
    refresh();
}

// Replaces the picker with one for the current branches. Its visibility is left to refresh(),
// which must be called afterwards.
void NewWorktreeSheet::rebuildBasePicker()
{
    delete m_basePicker;
    // refresh() tests this pointer, and with no choices the method returns without making a new
    // picker.
    m_basePicker = nullptr;
    const QStringList choices = baseChoices(m_branches);
    if (choices.isEmpty())
        return;
    QList<QVariant> options;
    for (const QString &choice : choices)
        options.append(choice);
    m_basePicker = new SettingsMenuPicker(m_theme, options, QVariant(m_base),
                                          [](const QVariant &choice) { return choice.toString(); });
    m_basePicker->setObjectName(QStringLiteral("base"));
    // No refresh() here, as nothing else on the sheet depends on the base.
    connect(m_basePicker, &SettingsMenuPicker::selectionChanged, this,
            [this](const QVariant &choice) { m_base = choice.toString(); });
    m_baseHolder->layout()->addWidget(m_basePicker);
}

void NewWorktreeSheet::branchEdited()
{
    if (!m_folderEdited && m_store) {
        const std::optional<QString> suggested =
            m_store->suggestedFolderForProject(m_project, m_branch->text().trimmed());
        // Without the blocker, setting the suggestion would run the folder's own handler, mark it
        // as edited and end the suggestions after the first letter. With it, refresh() has to be
        // called below.
        const QSignalBlocker quiet(m_folder);
        m_folder->setText(suggested ? paths::abbreviateTilde(*suggested) : QString());
    }
    refresh();
}

// Brings every widget in line with the members and changes none of them, so it can be called at
// any time and repeatedly.
void NewWorktreeSheet::refresh()
{
    const bool result = !m_failedCopies.isEmpty();
    m_form->setVisible(!result);
    m_result->setVisible(result);
    m_cancel->setVisible(!result);
    m_create->setVisible(!result);
    m_close->setVisible(result);
    m_resultLines->setText(m_failedCopies.join(u'\n'));

    // For an existing branch there is no base to choose, so the sentence takes the picker's place.
    // The row itself shows when it has either to offer.
    const bool exists = branchExists(m_branches, m_branch->text());
    m_checkoutText->setText(QStringLiteral("Bramblet checks out the existing branch ") + m_branch->text().trimmed() +
                            u'.');
    m_checkoutText->setVisible(exists);
    if (m_basePicker)
        m_basePicker->setVisible(!exists);
    m_baseRow->setVisible(exists || m_basePicker != nullptr);
    // create() uses the choice of view only when it starts an agent, so the row goes with it.
    m_openInRow->setVisible(m_startsIn.has_value());
    m_note->setText(includedFilesNote(m_includedFiles, m_project.name));
    m_failure->setVisible(m_failureText.has_value());
    m_failure->setText(m_failureText.value_or(QString()));
    m_cancel->setEnabled(!m_creating);
    m_create->setEnabled(canCreate());
    m_create->setText(m_creating ? QStringLiteral("Creating\u2026") : QStringLiteral("Create"));
    // finish() does nothing during creation, so the close button disappears rather than stay
    // without effect.
    if (closeButton() != nullptr)
        closeButton()->setVisible(!m_creating);
}

QCoro::Task<> NewWorktreeSheet::create()
{
    // Tested here as well as by the callers, since the key action calls this directly.
    if (!canCreate() || !m_store)
        co_return;
    // Set before the wait and shown at once: from here neither a second creation nor closing gets
    // through until it is reset.
    m_creating = true;
    m_failureText.reset();
    refresh();
    QPointer<NewWorktreeSheet> self(this);
    // Branch, base and folder are taken before the wait, so what is typed while the store works
    // doesn't affect this worktree.
    const QString branch = m_branch->text().trimmed();
    const std::optional<QString> base = m_base.isEmpty() ? std::nullopt : std::optional(m_base);
    const QString folder = m_folder->text().trimmed();
    std::optional<WorktreeCreation> made;
    std::optional<QString> failure;
    try {
        made = co_await m_store->createWorktree(m_project, branch, base, folder, true);
    } catch (const WorktreeFailure &error) {
        failure = error.message();
    }
    // Comes before both outcomes, as each of them touches members.
    if (!self)
        co_return;
    if (!made) {
        // The form returns with its entries intact and the message shown, ready for another try.
        m_failureText = failure;
        m_creating = false;
        refresh();
        co_return;
    }
    workspaceops::clearViewFoldersUnder(m_state, made->worktree.path);
    if (m_startsIn)
        workspaceops::startAgentInWorktree(m_state, *m_startsIn, made->worktree, m_project, m_opensNewView);
    // Has to be reset before finish(), which returns at once while it is set.
    m_creating = false;
    // The worktree exists and any agent has been started by now; the sheet stays open just to list
    // the files that weren't copied.
    if (!made->failedCopies.isEmpty()) {
        m_failedCopies = made->failedCopies;
        refresh();
        co_return;
    }
    finish();
}

void NewWorktreeSheet::finish()
{
    if (m_creating)
        return;
    if (m_done)
        std::exchange(m_done, nullptr)();
    dismissSheet(this);
}

ModalSheet::KeyAction NewWorktreeSheet::defaultAction()
{
    // On the result page the default key closes the sheet; on the form it creates, under the same
    // condition as the button.
    if (!m_failedCopies.isEmpty())
        return {[this] { finish(); }, true};
    return {[this] { QCoro::connect(create(), this, [] {}); }, canCreate()};
}

ModalSheet::KeyAction NewWorktreeSheet::cancelAction()
{
    // Works on both pages, and is off during creation like the other ways of closing.
    return {[this] { finish(); }, !m_creating};
}

} // namespace bramblet
