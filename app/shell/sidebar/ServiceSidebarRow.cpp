/*
 * Shows one service as a sidebar row and turns clicks, drags and menu choices into calls on the
 * stores and the sidebar's actions. setRow ties the row to the service's view model, and each
 * change the model signals runs refresh, which rebuilds the dot or warning, the detail and the
 * tip. Everything reads the service through service(), so the live model wins over the copy that
 * came with the row. The disk is asked again at each refresh, click, menu and tip. Work that may
 * end after the row is gone captures the state and ids instead of the row.
 */
#include "shell/sidebar/ServiceSidebarRow.h"

#include "layout/ServicePaneView.h"
#include "model/Json.h"
#include "state/PanelUIStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

#include "model/Paths.h"
#include "shell/sidebar/SidebarWorktrees.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace bramblet {

namespace {

// Lets a task run with nobody waiting for it. The empty continuation hangs on qApp, not on a row,
// because a removal or restart can end after its row is destroyed.
void detach(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), qApp, [] {});
}

// A worktree without a branch goes by the first seven characters of its head, so "3f2a9c1d04"
// shows as "3f2a9c1".
QString worktreeName(const GitWorktree &worktree)
{
    return worktree.branch.value_or(worktree.head.left(7));
}

} // namespace

ServiceSidebarRow::ServiceSidebarRow(SidebarContext &context, QWidget *parent)
    : SidebarItemRow(context.theme, parent)
    , m_context(context)
{}

void ServiceSidebarRow::setRow(const SidebarRow &row)
{
    m_row = row;
    ServiceViewModel *model = serviceRunStoreOf(m_context.state).viewModel(row.service.id);
    // Rows are set again and again, often for the same service. Reconnecting only when the model
    // differs keeps one connection, so a change triggers one refresh and a former service can't
    // redraw this row. A null model just leaves the row unconnected.
    if (model != m_model) {
        disconnect(m_modelConnection);
        m_model = model;
        if (model) {
            m_modelConnection = connect(model, &ServiceViewModel::changed, this, &ServiceSidebarRow::refresh);
        }
    }
    refresh();
}

// The model pointer is a QPointer and turns null when the model is destroyed; the row then falls
// back to the service it was last set with.
Service ServiceSidebarRow::service() const
{
    return m_model ? m_model->project() : m_row.service;
}

// With /work/app as the project, a lost /work/app/api counts as missing while /work/app is there,
// but not once /work/app is gone as well. A service without a project has no header to report it,
// so its own folder alone decides.
bool ServiceSidebarRow::isFolderMissing() const
{
    if (QFileInfo::exists(paths::expandTilde(service().workingDirectory))) {
        return false;
    }
    if (!m_row.project) {
        return true;
    }
    // With its project folder gone too, the folder's header says so instead.
    return QFileInfo::exists(paths::normalize(m_row.project->rootPath));
}

QString ServiceSidebarRow::detailText() const
{
    const Service current = service();
    QStringList parts;
    if (m_row.project) {
        // The worktree comes from the folder the service effectively runs in, while the part
        // inside the project comes from its configured folder. A service set to "api" and run from
        // the worktree "feature" in two views reads "feature · api · 2 views"; with no view the
        // last part is dropped.
        const QString folder = workspaceops::effectiveWorkingDirectory(m_context.state, current);
        if (const std::optional<GitWorktree> worktree =
                m_context.worktrees.worktreeContaining(folder, *m_row.project)) {
            parts.append(worktreeName(*worktree));
        }
        if (const std::optional<QString> inside = m_row.project->relativeFolderPath(current.workingDirectory)) {
            parts.append(*inside);
        }
    }
    const int views = workspaceops::layoutsContainingService(m_context.state, current.id);
    if (views == 1) {
        parts.append(QStringLiteral("1 view"));
    } else if (views > 1) {
        parts.append(QStringLiteral("%1 views").arg(views));
    }
    return parts.join(QStringLiteral(" · "));
}

QColor ServiceSidebarRow::statusColor(ProcessState state, bool light)
{
    return ServicePaneView::stateColor(state, light);
}

// Keeps one rule that event() relies on: the tip is set exactly when the warning is drawn and is
// empty otherwise. Both branches must therefore set it.
void ServiceSidebarRow::refresh()
{
    const Service current = service();
    Leading leading;
    if (isFolderMissing()) {
        leading.kind = Leading::Kind::symbol;
        leading.symbol = QStringLiteral("exclamationmark.triangle.fill");
        leading.color = m_theme.fixed(FixedColor::warningOrange);
        leading.size = 9;
        setToolTip(QStringLiteral("Folder not found: ") + current.workingDirectory +
                   QStringLiteral(". Click to choose its new folder or remove it."));
    } else {
        leading.kind = Leading::Kind::dot;
        // The model's effective state is preferred; the state stored in the service serves only
        // while there is no model.
        const ProcessState state = m_model ? m_model->effectiveState() : current.state;
        leading.color = statusColor(state, m_theme.isLight());
        setToolTip(QString());
    }
    setContent(current.name, detailText(), std::nullopt, m_row.isMarked, Theme::colorFromHex(m_row.workspace.color),
               leading);
}

bool ServiceSidebarRow::event(QEvent *event)
{
    // The folder may have gone (or come back) since the row was last refreshed: the warning and its
    // tip follow what is on disk when the tip is asked for.
    if (event->type() == QEvent::ToolTip && isFolderMissing() == toolTip().isEmpty())
        refresh();
    // Any refresh has already happened by now, so the base class handles the request with the tip
    // that matches the disk.
    return SidebarItemRow::event(event);
}

void ServiceSidebarRow::activate()
{
    // A missing folder takes the click before the reveal, so the user is asked for a new folder
    // first.
    if (isFolderMissing()) {
        confirmFolderMissing();
        return;
    }
    if (m_context.actions.revealService) {
        m_context.actions.revealService(service().id);
    }
}

void ServiceSidebarRow::mousePressEvent(QMouseEvent *event)
{
    // Kept as the origin for the drag distance in mouseMoveEvent; the base class still gets the
    // press for its own handling.
    m_pressPosition = event->position().toPoint();
    SidebarItemRow::mousePressEvent(event);
}

void ServiceSidebarRow::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 3
    // down is still a click, 6 and 4 starts the drag.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // A drag carries the service's id as text; a drop target decides what it means.
    panelUIStoreOf(m_context.state).beginPanelDrag(std::nullopt);
    // The drag takes ownership of the mime data, and exec returns only when the drag has ended.
    auto *mime = new QMimeData;
    mime->setText(json::uuidText(service().id));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}

void ServiceSidebarRow::fillMenu(QMenu &menu)
{
    const Service current = service();
    AppState &state = m_context.state;
    const QUuid id = current.id;
    // Without a model neither Start nor Restart is offered, while Stop depends on the service's
    // state alone.
    const bool canStart = m_model ? m_model->canStart() : false;
    const bool canRestart = m_model ? m_model->canRestart() : false;
    if (canStart) {
        menu.addAction(QStringLiteral("Start"), [&state, id] {
            QCoro::connect(serviceRunStoreOf(state).startService(id, {}, ServiceStartOrigin::user), qApp, [](bool) {});
        });
    }
    if (current.state.isRunningOrStarting()) {
        menu.addAction(QStringLiteral("Stop"), [&state, id] { detach(serviceRunStoreOf(state).stopService(id)); });
    }
    if (canRestart) {
        menu.addAction(QStringLiteral("Restart"),
                       [&state, id] { detach(serviceRunStoreOf(state).restartService(id)); });
    }
    // The submenu needs a project, a command to run and at least one worktree; otherwise it is
    // left out.
    if (m_row.project && !current.command.isEmpty()) {
        const Project project = *m_row.project;
        const QList<GitWorktree> worktrees = m_context.worktrees.worktreesOf(project);
        if (!worktrees.isEmpty()) {
            const std::optional<GitWorktree> currentWorktree = m_context.worktrees.worktreeContaining(
                workspaceops::effectiveWorkingDirectory(state, current), project);
            QMenu *runFrom = menu.addMenu(QStringLiteral("Run From"));
            QAction *own = runFrom->addAction(QStringLiteral("Project Folder"), [&state, id] {
                detach(workspaceops::runServicesFromFolders(state, {{id, QString()}}));
            });
            // Only the place the service runs from now carries a check mark. Outside any worktree
            // that is the project folder, which is then disabled because choosing it would change
            // nothing.
            own->setCheckable(!currentWorktree);
            own->setChecked(!currentWorktree);
            own->setEnabled(currentWorktree.has_value());
            for (const GitWorktree &worktree : worktrees) {
                QAction *item = runFrom->addAction(worktreeName(worktree), [this, worktree, project, current] {
                    if (m_context.actions.runFrom) {
                        m_context.actions.runFrom(worktree, project, current);
                    }
                });
                item->setCheckable(currentWorktree == worktree);
                item->setChecked(currentWorktree == worktree);
            }
        }
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Edit"), [this] {
        if (!m_context.actions.editService) {
            return;
        }
        // The save callback holds the state, not the row, since the sheet may store its result
        // after the list has been rebuilt.
        AppState *state = &m_context.state;
        m_context.actions.editService(
            service(), [state](const Service &edited) { workspaceStoreOf(*state).updateService(edited); });
    });
    if (isFolderMissing()) {
        menu.addAction(QStringLiteral("Choose New Folder…"), [this] { chooseNewFolder(); });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete"), [this] { confirmDelete(); });
}

void ServiceSidebarRow::chooseNewFolder()
{
    if (!m_context.actions.chooseFolder) {
        return;
    }
    const Service current = service();
    // No folder returned means the service stays as it is. The service read before the chooser
    // opened is the one updated.
    if (const std::optional<QString> folder =
            m_context.actions.chooseFolder(QStringLiteral("Choose the new folder for ") + current.name + u'.')) {
        workspaceStoreOf(m_context.state).setServiceWorkingDirectory(current, *folder);
    }
}

void ServiceSidebarRow::confirmDelete()
{
    const Service current = service();
    AppState *state = &m_context.state;
    // Copied out now so that the button's callback needs nothing from the row when it is pressed
    // later.
    const QUuid workspaceId = m_row.workspace.id;
    ConfirmationRequest request;
    request.title = QStringLiteral("Delete Service");
    request.message = QStringLiteral("Delete '") + current.name +
        QStringLiteral("'? This cannot be undone. Its agents keep running.");
    request.buttons = {
        {QStringLiteral("Delete"), ConfirmationButton::Role::destructive,
         [state, id = current.id, workspaceId] { detach(workspaceops::removeService(*state, id, workspaceId)); }},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    if (m_context.actions.confirm) {
        m_context.actions.confirm(request);
    }
}

void ServiceSidebarRow::confirmFolderMissing()
{
    const Service current = service();
    AppState *state = &m_context.state;
    const QUuid workspaceId = m_row.workspace.id;
    // Choosing a folder needs the row itself, unlike removing the service. The guarded pointer
    // turns null if the row is destroyed while the question is open, and the button then does
    // nothing.
    QPointer<ServiceSidebarRow> self(this);
    ConfirmationRequest request;
    request.title = QStringLiteral("Folder Not Found");
    request.message = current.workingDirectory + QStringLiteral(" does not exist. If ") + current.name +
        QStringLiteral(" moved, choose its new folder. It joins the project of that folder. Otherwise remove it.");
    request.buttons = {
        {QStringLiteral("Choose New Folder…"), ConfirmationButton::Role::normal,
         [self] {
             if (self) {
                 self->chooseNewFolder();
             }
         }},
        {QStringLiteral("Remove Service"), ConfirmationButton::Role::destructive,
         [state, id = current.id, workspaceId] { detach(workspaceops::removeService(*state, id, workspaceId)); }},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    if (m_context.actions.confirm) {
        m_context.actions.confirm(request);
    }
}

} // namespace bramblet
