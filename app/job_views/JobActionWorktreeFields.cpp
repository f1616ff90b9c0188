/*
 * Builds the worktree part of an action's form and keeps one m_inputs value, holding the action,
 * the typed texts and the checkout, in step with its controls. Each edit writes to m_inputs first
 * and then hands the whole value to the owner through changed(). Switching the worktree on or off
 * rebuilds the option fields, while typing in them leaves them in place. Branch data arrives later
 * from a coroutine and redraws only the "Start from" box. A load number, m_load, ties each result
 * to the request that is still current.
 */
#include "job_views/JobActionWorktreeFields.h"

#include "job_runner/JobWorktreeCreation.h"
#include "job_views/JobActionSheet.h"
#include "job_views/JobFormParts.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/ThemedLabel.h"
#include "worktrees/WorktreeStore.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace bramblet {

// The construction order matters: rebuild() at the end uses m_toggle, m_refusal and m_options, and
// may start a branch load through m_git, so all of them must be set by then. Nothing here calls
// changed(), so the owner gets no callback during construction.
JobActionWorktreeFields::JobActionWorktreeFields(Theme &theme, Inputs inputs,
                                                 std::function<void(const Inputs &)> onChanged, Git git,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_inputs(std::move(inputs))
    , m_onChanged(std::move(onChanged))
    , m_git(std::move(git))
{
    // Each reader is defaulted on its own, so a caller can replace one and leave the other to git.
    if (!m_git.branches)
        m_git.branches = [](QString checkout) { return WorktreeStore::branches(std::move(checkout)); };
    if (!m_git.currentBranch)
        m_git.currentBranch = [](QString checkout) { return JobWorktree::currentBranch(std::move(checkout)); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto *control = new QWidget;
    auto *controlColumn = new QVBoxLayout(control);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->setSpacing(8);
    m_toggle = jobCheckBox(theme, QStringLiteral("Run in a Worktree"), m_inputs.action.usesWorktree);
    m_toggle->setObjectName(QStringLiteral("actionUsesWorktree"));
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) { setUsesWorktree(on); });
    controlColumn->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_refusal = new JobFormBox(0);
    controlColumn->addWidget(m_refusal);
    column->addWidget(new SheetField(
        theme, QStringLiteral("Worktree"),
        QStringLiteral("The agent works on a new branch in its own copy of the folder. Bramblet files the changes for "
                       "you to review and never pushes or merges them."),
        QStringLiteral("The agent runs in a new git worktree on a new job/ branch, in the OS sandbox: the agent writes "
                       "only in the worktree and reaches only the action's network hosts. Bramblet commits the "
                       "changes with hooks off, runs the test command in a sandbox with no network, and files a diff "
                       "item for you to review."),
        control));
    m_options = new JobFormBox(18);
    column->addWidget(m_options);
    rebuild();
}

// Hands over the complete inputs, not just the action, so the owner also receives the raw texts.
// Call it after m_inputs is updated, as the callback sees whatever is stored at that moment.
void JobActionWorktreeFields::changed()
{
    if (m_onChanged)
        m_onChanged(m_inputs);
}

// Serves both the checkbox and direct callers. The early return keeps a repeated value from
// resetting options or reporting a change that didn't happen.
void JobActionWorktreeFields::setUsesWorktree(bool on)
{
    if (on == m_inputs.action.usesWorktree)
        return;
    m_inputs.action = jobactionsheet::withUsesWorktree(m_inputs.action, on);
    // withUsesWorktree resets the action's own options, but the typed texts live beside the
    // action. If they stayed, switching on again would show old hosts and paths that the action no
    // longer holds.
    if (!on) {
        m_inputs.hostsText.clear();
        m_inputs.ignoredPathsText.clear();
    }
    {
        // A direct caller hasn't moved the checkbox yet, and setChecked would emit toggled and
        // enter this method again. The blocker ends with this scope, so later clicks are still
        // heard.
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(on);
    }
    rebuild();
    changed();
}

// Keeps the text as typed next to the parsed list, so that a rebuilt editor shows the user's own
// blank lines and spacing. Typing "a.org", an empty line and " b.org" stores those three lines but
// gives the action two hosts, a.org and b.org. The editor isn't redrawn from here.
void JobActionWorktreeFields::setHostsText(const QString &text)
{
    m_inputs.hostsText = text;
    m_inputs.action.networkHosts = jobactionsheet::hostsFromText(text);
    changed();
}

void JobActionWorktreeFields::setIgnoredPathsText(const QString &text)
{
    m_inputs.ignoredPathsText = text;
    // The split keeps empty parts: "node_modules" followed by a line break gives "node_modules"
    // and an empty string, and both go to the normalizer.
    m_inputs.action.copyIgnoredPaths = JobAction::normalizedIgnoredPaths(text.split(u'\n'));
    changed();
}

void JobActionWorktreeFields::setCheckout(const std::optional<QString> &checkout)
{
    if (checkout == m_inputs.checkout)
        return;
    m_inputs.checkout = checkout;
    // With the options hidden there is no picker to fill, so storing the checkout is enough;
    // rebuild() loads its branches when the worktree is switched on.
    if (m_base) {
        // The old folder's results are dropped before the new load starts, so the picker never
        // offers them for the new checkout while git is being read.
        m_branches.reset();
        m_current.reset();
        rebuildBase();
        if (checkout)
            QCoro::connect(loadBranches(QPointer(this), *checkout, ++m_load), this, [] {});
        else
            ++m_load;
    }
}

QCoro::Task<> JobActionWorktreeFields::loadBranches(QPointer<JobActionWorktreeFields> self, QString checkout,
                                                    quint64 load)
{
    // Copies held by the coroutine keep both callables alive across the waits, even if the widget
    // and its m_git are destroyed meanwhile.
    auto branchesOf = self->m_git.branches;
    auto currentOf = self->m_git.currentBranch;
    // Each result is shown as it arrives; a newer folder's load makes this one write nothing more.
    WorktreeBranches branches = co_await branchesOf(checkout);
    // The widget may be gone after the wait, so self is tested before m_load is read. Numbers are
    // compared instead of paths: going from folder A to B and back to A gives loads 1, 2 and 3,
    // and load 1 must still stop although its path matches again.
    if (!self || self->m_load != load)
        co_return;
    self->m_branches = std::move(branches);
    self->rebuildBase();
    std::optional<QString> current = co_await currentOf(checkout);
    if (!self || self->m_load != load)
        co_return;
    self->m_current = std::move(current);
    self->rebuildBase();
}

void JobActionWorktreeFields::rebuild()
{
    Theme &theme = m_theme;
    const std::optional<QString> refusal = jobactionsheet::worktreeRefusal(m_inputs.worktreesOn, m_inputs.harness);
    // An action saved on can always be switched off.
    m_toggle->setEnabled(!refusal || m_inputs.action.usesWorktree);
    m_refusal->rebuild([&theme, refusal](QVBoxLayout *rows) {
        if (refusal) {
            ThemedLabel *line = jobNoteLabel(theme, *refusal);
            line->setObjectName(QStringLiteral("actionWorktreeRefusal"));
            rows->addWidget(line);
        }
    });
    // The old base box belongs to the contents about to be replaced. A null m_base also tells
    // setCheckout and rebuildBase that the options are hidden, and it stays null when the action
    // uses no worktree.
    m_base = nullptr;
    m_options->rebuild([this, &theme](QVBoxLayout *rows) {
        if (!m_inputs.action.usesWorktree)
            return;
        m_base = new JobFormBox(0);
        rows->addWidget(m_base);
        auto *testFirst = jobCheckBox(theme, QStringLiteral("Write a failing test first"), m_inputs.action.testFirst);
        testFirst->setObjectName(QStringLiteral("actionTestFirst"));
        connect(testFirst, &QCheckBox::toggled, this, [this](bool on) {
            m_inputs.action.testFirst = on;
            changed();
        });
        auto *testFirstColumn = new QWidget;
        auto *testFirstLayout = new QVBoxLayout(testFirstColumn);
        testFirstLayout->setContentsMargins(0, 0, 0, 0);
        testFirstLayout->addWidget(testFirst, 0, Qt::AlignLeft);
        rows->addWidget(new SheetField(
            theme, QStringLiteral("Test first"),
            QStringLiteral("On: the agent writes a failing test before changing code, then runs the full test suite. "
                           "Off: the agent makes the smallest change the item asks for, which suits text and content "
                           "edits."),
            std::nullopt, testFirstColumn));
        auto *testCommand = new SettingsTextField(theme, QStringLiteral("yarn test"), m_inputs.action.testCommand);
        testCommand->setObjectName(QStringLiteral("actionTestCommand"));
        connect(testCommand, &SettingsTextField::textChanged, this, [this](const QString &text) {
            m_inputs.action.testCommand = text;
            changed();
        });
        rows->addWidget(new SheetField(
            theme, QStringLiteral("Test command"),
            QStringLiteral("One line, run in the worktree after Bramblet's commit. Leave it empty to skip the tests."),
            std::nullopt, testCommand));
        auto *hosts = jobTextEditor(theme, m_inputs.hostsText, 50);
        hosts->setObjectName(QStringLiteral("actionNetworkHosts"));
        connect(hosts, &SettingsTextEditor::textChanged, this, &JobActionWorktreeFields::setHostsText);
        rows->addWidget(new SheetField(theme, QStringLiteral("Network hosts"),
                                       QStringLiteral("Hosts the agent can reach, one per line, such as "
                                                      "registry.npmjs.org or *.npmjs.org. Empty means no network. "
                                                      "The tests never get a network."),
                                       std::nullopt, hosts));
        auto *ignored = jobTextEditor(theme, m_inputs.ignoredPathsText, 50);
        ignored->setObjectName(QStringLiteral("actionIgnoredPaths"));
        connect(ignored, &SettingsTextEditor::textChanged, this, &JobActionWorktreeFields::setIgnoredPathsText);
        rows->addWidget(new SheetField(
            theme, QStringLiteral("Ignored paths"),
            QStringLiteral("Paths git ignores that Bramblet copies from the checkout into the new worktree before the "
                           "agent starts, one per line, from the top of the repository, such as node_modules. Bramblet "
                           "skips a path the checkout doesn't have and says so on the item."),
            std::nullopt, ignored));
    });
    if (m_base) {
        // Shown again: start from nothing, as the folder may have changed branches meanwhile.
        m_branches.reset();
        m_current.reset();
        rebuildBase();
        if (m_inputs.checkout)
            QCoro::connect(loadBranches(QPointer(this), *m_inputs.checkout, ++m_load), this, [] {});
    }
}

void JobActionWorktreeFields::rebuildBase()
{
    // A load can finish after the worktree was switched off, when there is no box left to draw in.
    if (!m_base)
        return;
    Theme &theme = m_theme;
    m_base->rebuild([this, &theme](QVBoxLayout *rows) {
        const JobWorktreeBase base = m_inputs.action.worktreeBase;
        const QList<JobWorktreeBase> choices = jobactionsheet::baseChoices(base, m_branches);
        QList<QVariant> options;
        // The picker carries each base as its text, and fromText turns it back into a base for the
        // label and for the selection.
        for (const JobWorktreeBase &choice : choices)
            options.append(choice.text());
        const std::optional<WorktreeBranches> branches = m_branches;
        const std::optional<QString> current = m_current;
        // The label function holds copies of the branches and current branch from this build, so
        // new results show up only through another rebuildBase().
        auto *picker = new SettingsMenuPicker(theme, options, base.text(), [branches, current](const QVariant &value) {
            const std::optional<JobWorktreeBase> each = JobWorktreeBase::fromText(value.toString());
            return each ? jobactionsheet::baseTitle(*each, branches, current) : value.toString();
        });
        picker->setObjectName(QStringLiteral("actionWorktreeBase"));
        connect(picker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            if (const std::optional<JobWorktreeBase> chosen = JobWorktreeBase::fromText(value.toString())) {
                m_inputs.action.worktreeBase = *chosen;
                // The detail line under the picker depends on the chosen base, so the box is drawn
                // again before the owner is told.
                rebuildBase();
                changed();
            }
        });
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(picker, 0, Qt::AlignLeft);
        rows->addWidget(new SheetField(theme, QStringLiteral("Start from"),
                                       jobactionsheet::baseDetail(base, m_branches), std::nullopt, column));
    });
}

} // namespace bramblet
