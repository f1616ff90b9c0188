/*
 * Lets the user tick which of a project's services run from a given worktree, and turns the ticks
 * into folder changes. The ticks are the only choice kept here; the services, their folders and
 * what they lack are read again from the state each time they are needed. The difference between
 * ticks and state decides whether Apply is enabled and what it sends to the workspace operations.
 * Every way out ends the request through one callback that runs at most once.
 */
#include "shell/window/RunFromSheet.h"

#include "layout/sheets/SheetPresentation.h"
#include "model/Paths.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/FixedColor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "worktrees/WorktreeGit.h"
#include "worktrees/WorktreeStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// The label starts empty and refresh() gives it its text. The left margin of 20 sets it in below
// the check box it belongs to.
ThemedLabel *runFromDetailLabel(Theme &theme, ThemedLabel::ColorRole color, QWidget *parent)
{
    auto *label = new ThemedLabel(theme, QString(), systemFont(12), std::move(color), parent);
    label->setWordWrap(true);
    label->setContentsMargins(20, 0, 0, 0);
    return label;
}

} // namespace

RunFromSheet::RunFromSheet(AppState &state, Theme &theme, GitWorktree worktree, Project project,
                           std::optional<Service> service, std::function<void()> done, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("Run From ") + WorktreeGit::label(worktree), project.name, 480, [this] { finish(); },
          true, parent)
    , m_state(state)
    , m_theme(theme)
    , m_worktree(std::move(worktree))
    , m_project(std::move(project))
    , m_service(std::move(service))
    , m_done(std::move(done))
{
    setObjectName(QStringLiteral("runFromSheet"));
    // Taken from the member, because the parameter has already been moved from by the time the
    // body runs.
    const QString label = WorktreeGit::label(m_worktree);
    addContent(new SheetText(theme,
                             QStringLiteral("Bramblet runs the ticked services from ") + label +
                                 QStringLiteral(" with the same command, port and links, and restarts any that are "
                                                "running. A service you untick here goes back to the project folder."),
                             this));
    m_list = new QWidget(this);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    addContent(m_list);
    m_hint = new SheetText(theme,
                           QStringLiteral("To install what is missing, start a Terminal from the worktree's menu in "
                                          "the sidebar and run your install command."),
                           this);
    m_hint->setObjectName(QStringLiteral("installHint"));
    addContent(m_hint);

    auto *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &RunFromSheet::finish);
    m_apply = SettingsButtonStyle::makeButton(theme, QStringLiteral("Apply"), true);
    m_apply->setObjectName(QStringLiteral("apply"));
    connect(m_apply, &QPushButton::clicked, this, &RunFromSheet::apply);
    addFooter(cancel);
    addFooter(m_apply);

    // The order matters: the ticks come first, then the rows, and refresh() last, since it writes
    // into the rows, the hint and the Apply button.
    m_ticked = initialTicks();
    buildRows();
    refresh();
    // Services start, stop and move meanwhile: the rows say what holds now.
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &RunFromSheet::refresh,
            Qt::QueuedConnection);
}

RunFromSheet::~RunFromSheet()
{
    // Closed with its dialog: the request still ends, once the dialog is gone.
    if (m_done) {
        // The callback moves into the timer, so it no longer depends on this object, and qApp
        // serves as the context because the sheet is going away. After finish() the callback is
        // already empty and nothing is posted.
        QTimer::singleShot(0, qApp, std::exchange(m_done, nullptr));
    }
}

// Without a worktree store the list is empty, which leaves the sheet without rows and Apply
// disabled.
QList<RunFromSheet::Choice> RunFromSheet::choices() const
{
    const WorktreeStore *store = neighboursOf(m_state).worktrees->store();
    QList<Choice> choices;
    if (store == nullptr) {
        return choices;
    }
    for (const Service &service : workspaceops::servicesForWorktree(m_state, m_worktree, m_project)) {
        Choice choice{service, store->translatePath(service.workingDirectory, m_worktree, m_project), {}};
        if (choice.folder && QFileInfo::exists(*choice.folder)) {
            choice.missingDependencies = store->missingDependencies(service.workingDirectory, m_worktree, m_project);
        } else {
            // A translated path that does not exist on disk is dropped, so a set folder elsewhere
            // in this class means it was there when the list was made. Missing dependencies are
            // looked up only for such a folder.
            choice.folder.reset();
        }
        choices.append(choice);
    }
    return choices;
}

bool RunFromSheet::runsFromWorktree(const Service &service) const
{
    // Compares the folder now in effect, not the service's configured one, and does not ask
    // whether the service is started.
    return paths::folderContains(m_worktree.path, workspaceops::effectiveWorkingDirectory(m_state, service));
}

QSet<QUuid> RunFromSheet::initialTicks() const
{
    QSet<QUuid> ticks;
    for (const Choice &choice : choices()) {
        if (runsFromWorktree(choice.service)) {
            ticks.insert(choice.service.id);
        }
    }
    // A sheet opened for one service also ticks whatever runFromChoices() picks for it. Only the
    // ids are used; runChanges() works out the folders itself.
    if (m_service) {
        const workspaceops::RunFolders chosen =
            workspaceops::runFromChoices(m_state, m_service->id, m_worktree, m_project);
        for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
            ticks.insert(it.key());
        }
    }
    return ticks;
}

// Maps each service whose tick disagrees with its present folder to the folder it should get. Say
// A is ticked but runs from the project folder, B is unticked but runs from the worktree, and C is
// ticked and already there: A maps to its worktree folder, B to an empty string, and C is left
// out.
QMap<QUuid, QString> RunFromSheet::runChanges() const
{
    QMap<QUuid, QString> changes;
    for (const Choice &choice : choices()) {
        if (!choice.folder) {
            continue;
        }
        const bool ticked = m_ticked.contains(choice.service.id);
        const bool running = runsFromWorktree(choice.service);
        if (ticked && !running) {
            changes.insert(choice.service.id, *choice.folder);
        } else if (!ticked && running) {
            // The empty string stands for going back to the project folder; apply() relies on this
            // to tell the two directions apart.
            changes.insert(choice.service.id, QString());
        }
    }
    return changes;
}

QString RunFromSheet::detail(const Choice &choice) const
{
    const QString label = WorktreeGit::label(m_worktree);
    if (!choice.folder) {
        return QStringLiteral("The folder of ") + choice.service.name + QStringLiteral(" is not on ") + label;
    }
    const QString verb =
        choice.service.state.isRunningOrStarting() ? QStringLiteral("Running from ") : QStringLiteral("Runs from ");
    const WorktreeStore *store = neighboursOf(m_state).worktrees->store();
    // The holder may be a different worktree from the sheet's own, so the line can name that one.
    // With no holder it reads, for a started service, "Running from the project folder".
    const std::optional<GitWorktree> holder = store != nullptr
        ? store->worktreeContaining(workspaceops::effectiveWorkingDirectory(m_state, choice.service), m_project)
        : std::nullopt;
    return verb + (holder ? WorktreeGit::label(*holder) : QStringLiteral("the project folder"));
}

QCheckBox *RunFromSheet::checkBox(const QUuid &serviceId) const
{
    return m_rowWidgets.value(serviceId).box;
}

bool RunFromSheet::isInstallHintShown() const
{
    // isHidden() reflects only the hint's own flag, so the answer holds even before the sheet is
    // on screen, when isVisible() would be false.
    return !m_hint->isHidden();
}

void RunFromSheet::setTicked(const QUuid &serviceId, bool on)
{
    if (on) {
        m_ticked.insert(serviceId);
    } else {
        m_ticked.remove(serviceId);
    }
    refresh();
}

// Runs once, from the constructor. Later changes to the services only update these rows through
// refresh().
void RunFromSheet::buildRows()
{
    for (const Choice &choice : choices()) {
        auto *row = new QWidget(m_list);
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        Row widgets;
        widgets.box = new QCheckBox(choice.service.name, row);
        widgets.box->setObjectName(choice.service.id.toString(QUuid::WithoutBraces));
        const QUuid id = choice.service.id;
        connect(widgets.box, &QCheckBox::toggled, this, [this, id](bool on) { setTicked(id, on); });
        widgets.detail = runFromDetailLabel(
            m_theme, [](const Theme &t) { return t.textSecondary(); }, row);
        widgets.missing = runFromDetailLabel(
            m_theme, [](const Theme &t) { return fixedColor(FixedColor::cautionOrange, t.isLight()); }, row);
        column->addWidget(widgets.box);
        column->addWidget(widgets.detail);
        column->addWidget(widgets.missing);
        m_rows->addWidget(row);
        m_rowWidgets.insert(id, widgets);
    }
}

void RunFromSheet::refresh()
{
    bool hint = false;
    for (const Choice &choice : choices()) {
        const auto it = m_rowWidgets.constFind(choice.service.id);
        // A service that appeared after the rows were built has no row to update.
        if (it == m_rowWidgets.cend()) {
            continue;
        }
        const bool ticked = m_ticked.contains(choice.service.id);
        {
            // Without the blocker, setChecked() would emit toggled and lead through setTicked()
            // back into refresh() in the middle of this loop.
            const QSignalBlocker quiet(it->box);
            it->box->setChecked(ticked);
        }
        // A box without a folder can stay ticked while disabled; runChanges() skips it, so the
        // tick has no effect.
        it->box->setEnabled(choice.folder.has_value());
        it->detail->setText(detail(choice));
        it->missing->setHidden(choice.missingDependencies.isEmpty());
        if (!choice.missingDependencies.isEmpty()) {
            // The fixed locale keeps the list's joining words in English like the rest of the
            // sentence, whatever the user's locale.
            it->missing->setText(
                QLocale(QLocale::English, QLocale::UnitedStates).createSeparatedList(choice.missingDependencies) +
                QStringLiteral(" is missing in this worktree"));
        }
        // One ticked service with something missing is enough for the install hint; unticked ones
        // don't count.
        hint = hint || (ticked && !choice.missingDependencies.isEmpty());
    }
    m_hint->setHidden(!hint);
    m_apply->setEnabled(!runChanges().isEmpty());
}

void RunFromSheet::apply()
{
    // Worked out afresh at the click, because refresh() follows the store through a queued
    // connection and the button may lag behind the state.
    const QMap<QUuid, QString> changes = runChanges();
    if (changes.isEmpty()) {
        return;
    }
    // Only a move onto the worktree counts as use of the feature; if every change is an empty
    // string, nothing is tracked.
    const bool movesOnto =
        std::any_of(changes.cbegin(), changes.cend(), [](const QString &folder) { return !folder.isEmpty(); });
    if (movesOnto) {
        neighboursOf(m_state).telemetry->trackFeatureUse(QStringLiteral("runFromWorktree"), QStringLiteral("ui"));
    }
    AppState *state = &m_state;
    // The store is the context rather than the sheet, since finish() dismisses the sheet right
    // after the work has been started.
    QCoro::connect(workspaceops::runServicesFromFolders(*state, changes), &workspaceStoreOf(*state), [] {});
    finish();
}

ModalSheet::KeyAction RunFromSheet::defaultAction()
{
    return {}; // Apply has no key
}

ModalSheet::KeyAction RunFromSheet::cancelAction()
{
    return {[this] { finish(); }, true};
}

void RunFromSheet::finish()
{
    if (m_done) {
        // The member is emptied before the call, so neither a second finish() nor the destructor
        // can run the callback again.
        std::exchange(m_done, nullptr)();
    }
    dismissSheet(this);
}

} // namespace bramblet
