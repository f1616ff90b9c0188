/*
 * Turns the application state into the sidebar's header and rows, and turns clicks in the header
 * back into state changes. Store signals don't touch the widgets themselves; they lead to
 * scheduleRebuild, which gathers a burst of them into one rebuild() on the next event loop turn.
 * That method derives the rows afresh, refreshes the header and then matches the rows to existing
 * views by id. Commands such as toggling a folder only write to a store, and the list follows when
 * that store reports the change. Platform work such as dialogs, the clipboard and the file manager
 * goes through slots in m_actions, five of which get defaults here.
 */
#include "shell/sidebar/WorkspaceListView.h"

#include "layout/GuideTargetHighlight.h"
#include "processes/ServiceViewModel.h"
#include "state/WorkspaceOperations.h"

#include "model/Paths.h"
#include "shell/sidebar/ActionSidebarRow.h"
#include "shell/sidebar/AgentSidebarRow.h"
#include "shell/sidebar/ProjectFolderPicker.h"
#include "shell/sidebar/ProjectSidebarHeader.h"
#include "shell/sidebar/ServiceSidebarRow.h"
#include "shell/sidebar/SidebarAddServiceRow.h"
#include "shell/sidebar/SidebarGroupLabel.h"
#include "shell/sidebar/SidebarLinksRow.h"
#include "shell/sidebar/SidebarWorktrees.h"
#include "shell/sidebar/WorktreeSidebarRow.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The header bar's surface: the sidebar colour with a hairline over its bottom edge.
class SidebarHeaderBar : public QWidget {
public:
    SidebarHeaderBar(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
        setFixedHeight(36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // At the fixed height of 36 this fills the last pixel row, from y 35 to 36.
        paintHairline(p, QRectF(0, height() - 1, width(), 1), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

// The empty state's folder symbol, drawn thin and faint.
class EmptyStateSymbol : public QWidget {
public:
    explicit EmptyStateSymbol(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor colour = m_theme.textSecondary();
        // The alpha is set on a local copy, so the theme's own secondary text colour stays as it
        // is.
        colour.setAlphaF(0.3);
        SymbolIcon::paint(p, QRectF(rect()), QStringLiteral("folder.badge.plus"), colour);
    }

private:
    Theme &m_theme;
};

// Blocks in a modal dialog until the user decides. An empty string stands for a cancelled dialog
// or an empty selection, and setActions turns it into nullopt for callers of the chooseFolder
// slot.
QString chooseFolderWithDialog(QWidget *parent, const QString &message)
{
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

} // namespace

WorkspaceListView::WorkspaceListView(AppState &state, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_worktrees(std::make_unique<SidebarWorktrees>(state))
{
    // Built in the body because it needs *m_worktrees, which the initializer list has created by
    // then. The row views receive this context from makeView, so it has to exist before the first
    // rebuild().
    m_context = std::make_unique<SidebarContext>(
        SidebarContext{state, theme, m_actions, *m_worktrees, layoutStoreOf(state), *neighboursOf(state).sessions});
    m_confirm = new ConfirmationSheetPresenter(this, theme);
    // Fills the default slots at once, so the commands work even when the window has not supplied
    // its actions yet.
    setActions({});

    setAutoFillBackground(true);
    theme.follow(this, [this] {
        QPalette p = m_theme.palette();
        p.setColor(QPalette::Window, m_theme.sidebar());
        setPalette(p);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new SidebarHeaderBar(theme, this);
    // Creates the count label and the four buttons, which updateHeader uses without null checks.
    // It therefore has to run before the rebuild() at the end of this constructor.
    buildHeader(header);
    column->addWidget(header);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_scroll = new QScrollArea(m_pages);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows inside take the focus; the scroll area is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The list body takes the viewport's width, so rows fit the sidebar without the horizontal bar
    // that the next line turns off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listBody = new QWidget;
    m_listBody->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listBody);
    m_listLayout->setContentsMargins(0, 6, 0, 6);
    m_listLayout->setSpacing(0);
    // The stretch takes up spare height below the rows, keeping them at the top. Each rebuild()
    // removes it with the other layout items and adds a new one at the end.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listBody);
    // The list must be added first and the empty state second: showsEmptyState and rebuild()
    // address the pages by index, 0 for the list and 1 for the empty state.
    m_pages->addWidget(m_scroll);

    auto *empty = new QWidget(m_pages);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(16);
    emptyColumn->addStretch(1);
    auto *symbol = new EmptyStateSymbol(theme, empty);
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyMessage = new QLabel(empty);
    m_emptyMessage->setFont(themeFont(ThemeFont::bodyMedium));
    m_emptyMessage->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyMessage, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    theme.follow(m_emptyMessage, [this] {
        QPalette p = m_emptyMessage->palette();
        QColor colour = m_theme.textSecondary();
        // As with the symbol, only this copy of the colour is faded, here to 60 percent opacity.
        colour.setAlphaF(0.6);
        p.setColor(QPalette::WindowText, colour);
        m_emptyMessage->setPalette(p);
    });
    m_pages->addWidget(empty);

    const auto later = [this] { scheduleRebuild(); };
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, later);
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, later);
    connect(&selectionStoreOf(state), &SelectionStore::selectedWorkspaceIdChanged, this, later);
    connect(&selectionStoreOf(state), &SelectionStore::selectedLayoutIdChanged, this, later);
    connect(&selectionStoreOf(state), &SelectionStore::selectedProjectIdChanged, this, later);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, later);
    // The set of models has changed, so the connections to the individual models are renewed as
    // well. Otherwise state changes of a newly added service would not reach the list.
    connect(&serviceRunStoreOf(state), &ServiceRunStore::viewModelsChanged, this, [this] {
        followViewModels();
        scheduleRebuild();
    });
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        // Expanded folders and the choice to show all workspaces are part of the interface field.
        // Changes to the store's other fields cause no rebuild.
        if (field == PanelUIStore::Field::interface) {
            scheduleRebuild();
        }
    });
    connect(m_worktrees.get(), &SidebarWorktrees::changed, this, later);
    followViewModels();
    // Runs directly instead of being scheduled, so rows() and the header are filled as soon as the
    // constructor returns.
    rebuild();
}

// Defined here because SidebarWorktrees is only forward declared in the header, and the unique_ptr
// needs the complete type to delete it.
WorkspaceListView::~WorkspaceListView() = default;

// Replaces the whole set, so a slot left empty by the caller loses its former value. Only the five
// slots handled below get a default; the others stay empty, and whoever calls them has to test
// them first.
void WorkspaceListView::setActions(SidebarActions actions)
{
    m_actions = std::move(actions);
    if (!m_actions.pickProjectFolder) {
        m_actions.pickProjectFolder = [this](const QUuid &) {
            ProjectFolderPicker picker(m_theme, window());
            return picker.choose();
        };
    }
    if (!m_actions.chooseFolder) {
        m_actions.chooseFolder = [this](const QString &message) -> std::optional<QString> {
            const QString folder = chooseFolderWithDialog(window(), message);
            // Keeps "no folder chosen" apart from a path, so callers need not test for an empty
            // string.
            return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
        };
    }
    if (!m_actions.showInFileManager) {
        m_actions.showInFileManager = [](const QString &folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    }
    if (!m_actions.copyText) {
        m_actions.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    }
    if (!m_actions.confirm) {
        // m_confirm is read through this when the slot is called, not when it is stored. The
        // constructor creates the presenter before it first calls setActions.
        m_actions.confirm = [this](const ConfirmationRequest &request) { m_confirm->present(request); };
    }
}

void WorkspaceListView::buildHeader(QWidget *header)
{
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("PROJECTS"), header);
    QFont titleFont = systemFont(12, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    title->setFont(titleFont);
    m_count = new QLabel(header);
    m_count->setFont(sidebarFont(11.5, QFont::Normal, true));
    m_count->setContentsMargins(2, 0, 0, 0);
    // Both labels are children of the header the callback is tied to, so one callback can colour
    // them together.
    m_theme.follow(header, [this, title] {
        for (QLabel *label : {title, m_count}) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, m_theme.textTertiary());
            label->setPalette(p);
        }
    });
    row->addWidget(title);
    row->addWidget(m_count);
    row->addStretch(1);

    m_expandAll = new ChromeIconButton(m_theme, QStringLiteral("rectangle.expand.vertical"),
                                       QStringLiteral("Expand all projects"), std::nullopt, header);
    m_showAll = new ChromeIconButton(m_theme, QStringLiteral("square.stack.3d.up"),
                                     QStringLiteral("Show all workspaces"), std::nullopt, header);
    m_stopAll = new ChromeIconButton(m_theme, QStringLiteral("stop.fill"), QStringLiteral("Stop all processes"),
                                     m_theme.fixed(FixedColor::dangerRed), header);
    m_addProject = new ChromeIconButton(m_theme, QStringLiteral("plus"), QStringLiteral("Add a project folder"),
                                        std::nullopt, header);
    // The guide's "add a project" step points here.
    GuideTargetHighlight::attach(m_addProject, interfaceFlagStoreOf(m_state), m_theme,
                                 {{GuideTask::addProject}, nullptr, 6, 3});
    m_theme.follow(m_stopAll, [this] { m_stopAll->setTint(m_theme.fixed(FixedColor::dangerRed)); });
    for (ChromeIconButton *button : {m_expandAll, m_showAll, m_stopAll, m_addProject}) {
        row->addWidget(button);
    }
    connect(m_expandAll, &QAbstractButton::clicked, this, [this] { toggleAllProjects(); });
    connect(m_showAll, &QAbstractButton::clicked, this, [this] { toggleShowsAllWorkspaces(); });
    connect(m_stopAll, &QAbstractButton::clicked, this, [this] { stopAllProcesses(); });
    connect(m_addProject, &QAbstractButton::clicked, this, [this] {
        // The selection is read at the time of the click, not when the button is built. Without a
        // selected workspace there is nowhere to add the folder, and the click does nothing.
        if (const std::optional<QUuid> workspace = selectionStoreOf(m_state).selectedWorkspaceId()) {
            addProjectFolder(*workspace);
        }
    });
}

ChromeIconButton *WorkspaceListView::headerButton(HeaderButton which) const
{
    switch (which) {
    case HeaderButton::expandAll:
        return m_expandAll;
    case HeaderButton::showAll:
        return m_showAll;
    case HeaderButton::stopAll:
        return m_stopAll;
    case HeaderButton::addProject:
        return m_addProject;
    }
    // Reached only for a value outside the enum, as each enumerator returns above.
    return nullptr;
}

// Passes an empty worktree lookup, since only the workspaces are wanted. Asking for them therefore
// never goes through m_worktrees, whose lookup may start a background read of git.
QList<Workspace> WorkspaceListView::visibleWorkspaces() const
{
    return SidebarRowModel::visibleWorkspaces(SidebarRowModel::inputsFrom(m_state, {}));
}

// Adds up the folders per workspace: two visible workspaces with 3 and 2 folders give 5. Folders
// count whether they are expanded or not.
int WorkspaceListView::visibleProjectCount() const
{
    int count = 0;
    for (const Workspace &workspace : visibleWorkspaces()) {
        count += int(workspace.folders.size());
    }
    return count;
}

// Being a set, this holds an id once even if it occurs in several workspaces, whereas
// visibleProjectCount counts each occurrence.
QSet<QUuid> WorkspaceListView::visibleProjectIds() const
{
    QSet<QUuid> ids;
    for (const Workspace &workspace : visibleWorkspaces()) {
        for (const Project &folder : workspace.folders) {
            ids.insert(folder.id);
        }
    }
    return ids;
}

// Looks at the workspaces in the store, not at the visible ones, to tell "none exist" from "some
// exist but none is listed". The text is only meaningful while the empty page is shown, though
// rebuild() sets it each time.
QString WorkspaceListView::emptyStateMessage() const
{
    return workspaceStoreOf(m_state).workspaces().isEmpty() ? QStringLiteral("No workspaces yet")
                                                            : QStringLiteral("No workspace selected");
}

// Reports the page chosen by the last rebuild(), so it can lag behind the state while a rebuild is
// still pending.
bool WorkspaceListView::showsEmptyState() const
{
    return m_pages->currentIndex() == 1;
}

// Edits a copy of the interface state and stores it whole, which keeps its other settings. Only
// the given ids change: with A and B expanded, collapsing B and C leaves A expanded.
void WorkspaceListView::setProjectsExpanded(bool expand, const QSet<QUuid> &ids)
{
    InterfaceState interface = panelUIStoreOf(m_state).interface();
    if (expand) {
        interface.expandedProjectIds.unite(ids);
    } else {
        interface.expandedProjectIds.subtract(ids);
    }
    panelUIStoreOf(m_state).setInterface(interface);
}

void WorkspaceListView::toggleProject(const QUuid &projectId)
{
    const bool open = panelUIStoreOf(m_state).interface().expandedProjectIds.contains(projectId);
    setProjectsExpanded(!open, {projectId});
}

// Expands only when none of the visible folders is open, and otherwise collapses them. With A, B
// and C visible and only B open, the first call closes B and the second opens all three. Folders
// of workspaces that are not listed keep their state. updateHeader uses the same test for the
// button's icon and tooltip, so the two must be changed together.
void WorkspaceListView::toggleAllProjects()
{
    const QSet<QUuid> ids = visibleProjectIds();
    const bool noneExpanded = !ids.intersects(panelUIStoreOf(m_state).interface().expandedProjectIds);
    setProjectsExpanded(noneExpanded, ids);
}

void WorkspaceListView::setShowsAllWorkspaces(bool on)
{
    InterfaceState interface = panelUIStoreOf(m_state).interface();
    interface.sidebarShowsAllWorkspaces = on;
    panelUIStoreOf(m_state).setInterface(interface);
}

void WorkspaceListView::toggleShowsAllWorkspaces()
{
    setShowsAllWorkspaces(!panelUIStoreOf(m_state).interface().sidebarShowsAllWorkspaces);
}

void WorkspaceListView::stopAllProcesses()
{
    // Attaches to the asynchronous stop without waiting for it, so the interface stays responsive.
    // The empty continuation is enough because the stop button follows the running count through
    // the usual rebuild.
    QCoro::connect(serviceRunStoreOf(m_state).stopAllServices(), this, [] {});
}

void WorkspaceListView::addProjectFolder(const QUuid &workspaceId)
{
    // If the picker is cancelled or no project comes back, nothing is expanded.
    if (const std::optional<Project> project = pickAndAddProject(workspaceId)) {
        setProjectsExpanded(true, {project->id});
    }
}

std::optional<Project> WorkspaceListView::pickAndAddProject(const QUuid &workspaceId)
{
    // actions() hands out the slots for editing, so this one can be empty again despite the
    // default from setActions.
    if (!m_actions.pickProjectFolder) {
        return std::nullopt;
    }
    const std::optional<SidebarActions::FolderChoice> choice = m_actions.pickProjectFolder(workspaceId);
    if (!choice) {
        return std::nullopt;
    }
    return ProjectFolderPicker::addChoice(m_state, workspaceId, *choice);
}

// Connects afresh to each current view model. The old connections go first, because a model that
// is still present would otherwise gain another connection with each call.
void WorkspaceListView::followViewModels()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections)) {
        disconnect(connection);
    }
    m_modelConnections.clear();
    // A state change moves the folders' running counts and the stop button.
    for (const QUuid &id : serviceRunStoreOf(m_state).viewModelIds()) {
        // An id without a view model is skipped.
        if (ServiceViewModel *model = serviceRunStoreOf(m_state).viewModel(id)) {
            m_modelConnections.append(
                connect(model, &ServiceViewModel::changed, this, &WorkspaceListView::scheduleRebuild));
        }
    }
}

// The first request in a turn sets the flag and queues the timer, and further ones return early:
// ten signals in a row cause one rebuild. The timer is bound to this widget, so a queued call is
// dropped if the widget is destroyed first.
void WorkspaceListView::scheduleRebuild()
{
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Reads the stores directly rather than m_rows, so it doesn't depend on the rows having been
// built.
void WorkspaceListView::updateHeader()
{
    const int projects = visibleProjectCount();
    m_count->setText(QString::number(projects));
    m_count->setVisible(projects >= 1);
    m_expandAll->setVisible(projects >= 1);
    // With no visible folders this is true, but then the button is hidden anyway.
    const bool noneExpanded = !visibleProjectIds().intersects(panelUIStoreOf(m_state).interface().expandedProjectIds);
    m_expandAll->setIcon(noneExpanded ? QStringLiteral("rectangle.expand.vertical")
                                      : QStringLiteral("rectangle.compress.vertical"));
    m_expandAll->setToolTip(noneExpanded ? QStringLiteral("Expand all projects")
                                         : QStringLiteral("Collapse all projects"));
    const bool focus = selectionStoreOf(m_state).isFocusWorkspaceSelected();
    const bool showsAll = panelUIStoreOf(m_state).interface().sidebarShowsAllWorkspaces;
    m_showAll->setVisible(!focus);
    m_showAll->setIcon(showsAll ? QStringLiteral("square.stack.3d.up.fill") : QStringLiteral("square.stack.3d.up"));
    m_showAll->setToolTip(showsAll ? QStringLiteral("Show only the selected workspace")
                                   : QStringLiteral("Show all workspaces"));
    m_stopAll->setVisible(workspaceops::runningServiceCount(m_state) >= 1);
    // Needs a selected workspace as the target, hides for the focus workspace, and also hides
    // while the empty state is shown.
    m_addProject->setVisible(selectionStoreOf(m_state).selectedWorkspaceId().has_value() && !focus &&
                             !visibleWorkspaces().isEmpty());
}

// Creates the view class that fits the row's kind, without a parent or content; rebuild() supplies
// both. Each kind needs a case here, because rebuild() uses the result without a null check.
SidebarRowView *WorkspaceListView::makeView(const SidebarRow &row)
{
    SidebarContext &context = *m_context;
    switch (row.kind) {
    case SidebarRow::Kind::workspace:
        return new WorkspaceSectionHeader(m_state, m_theme);
    case SidebarRow::Kind::project: {
        auto *header = new ProjectSidebarHeader(context);
        // The header only reports the click. toggleProject writes the new state to the store, and
        // the folder's rows change with the rebuild that follows.
        connect(header, &ProjectSidebarHeader::toggled, this, &WorkspaceListView::toggleProject);
        return header;
    }
    case SidebarRow::Kind::groupLabel:
        return new SidebarGroupLabel(m_theme);
    case SidebarRow::Kind::addService:
        return new SidebarAddServiceRow(context);
    case SidebarRow::Kind::service:
        return new ServiceSidebarRow(context);
    case SidebarRow::Kind::agent:
        return new AgentSidebarRow(context);
    case SidebarRow::Kind::worktree:
        return new WorktreeSidebarRow(context);
    case SidebarRow::Kind::action:
        return new ActionSidebarRow(context);
    case SidebarRow::Kind::links:
        return new SidebarLinksRow(context);
    }
    return nullptr;
}

// Deletes outdated views on the spot, so a call from within a row's own event handler could
// destroy that row while it is still running. scheduleRebuild avoids this nesting by waiting for
// the next turn.
void WorkspaceListView::rebuild()
{
    // Cleared before any work, so a change that arrives during the rebuild can schedule another
    // one.
    m_rebuildPending = false;
    SidebarWorktrees *worktrees = m_worktrees.get();
    // Asking for the worktrees may start a background read. The rows are then built with what is
    // known now, and the changed signal brings a second rebuild once the list has arrived.
    m_rows = SidebarRowModel::rows(
        SidebarRowModel::inputsFrom(m_state, [worktrees](const Project &p) { return worktrees->worktreesOf(p); }));
    updateHeader();
    const bool empty = visibleWorkspaces().isEmpty();
    m_emptyMessage->setText(emptyStateMessage());
    m_pages->setCurrentIndex(empty ? 1 : 0);

    // Views move from m_views to kept as their ids turn up, so whatever remains in m_views has
    // lost its row. With old rows a, b, c and new rows a, c, d, the views of a and c are reused, d
    // is created and b is deleted. Ids must be unique within m_rows, as kept holds one view per
    // id.
    QHash<QString, SidebarRowView *> kept;
    QList<SidebarRowView *> ordered;
    for (const SidebarRow &row : std::as_const(m_rows)) {
        const QString id = row.id();
        SidebarRowView *view = m_views.take(id);
        // The same id with another kind needs a different view class, so the old view can't be
        // reused.
        if (view && view->row().kind != row.kind) {
            delete view;
            view = nullptr;
        }
        if (!view) {
            view = makeView(row);
            view->setParent(m_listBody);
        }
        // Reused views get the row too, since its content may have changed under the same id.
        view->setRow(row);
        kept.insert(id, view);
        ordered.append(view);
    }
    qDeleteAll(m_views);
    m_views = kept;
    // Lay the rows out in the new order, the stretch last.
    while (m_listLayout->count() > 0) {
        // Deletes only the layout item. The view itself stays a child of m_listBody and is added
        // again below.
        delete m_listLayout->takeAt(0);
    }
    for (SidebarRowView *view : std::as_const(ordered)) {
        m_listLayout->addWidget(view);
        // setParent leaves a new view hidden; for a reused one that is already visible this
        // changes nothing.
        view->show();
    }
    m_listLayout->addStretch(1);
}

} // namespace bramblet
