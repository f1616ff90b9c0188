/*
 * Turns a service's quick commands into a row of buttons and passes what the person does with them
 * to the run store and the workspace store. The bar works out its list in actions(), makes one
 * button per entry with the runner known at that moment, and connects the button's signals to its
 * own handlers. A button derives its status from that runner whenever asked and keeps no copy of
 * it. Changes in the stores or in the command list go through scheduleRebuild(), which replaces
 * the whole row on a later pass of the event loop.
 */
#include "layout/sheets/QuickCommandsBar.h"

#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/SheetPresentation.h"
#include "processes/ServiceViewModel.h"
#include "state/QuickCommandRunStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

QColor messageRed(const Theme &t)
{
    return t.fixed(FixedColor::removalRed);
}

// Shared by sizeHint() and paintEvent(): the width is measured with the font the name is drawn in,
// so changing the font in one place alone would clip the name or leave a gap.
QFont nameFont()
{
    return systemFont(12);
}

// Asks the window system for the keys held right now, not those of the last event this application
// received, so the answer is current even when no key event reached the button.
bool commandKeyHeld()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

} // namespace

// ---- one button -----------------------------------------------------------------------------------

QuickCommandButton::QuickCommandButton(Theme &theme, ProjectAction action, ServiceViewModel *runner, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_action(std::move(action))
    , m_runner(runner)
{
    setObjectName(QStringLiteral("quickCommandButton"));
    setText(m_action.command.name);
    setAccessibleName(m_action.command.name);
    // Tab reaches the button but a click does not, so clicking a command leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setAcceptDrops(true);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
    // The runner is fixed for the life of the button. A command that gains or loses its run gets a
    // new button through the bar's rebuild, so only repaints have to be wired here.
    if (runner)
        connect(runner, &ServiceViewModel::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Ctrl-click on a finished run repeats it in place; everything else is a plain run.
        const Status s = status();
        // The key is read once inside status() and once more here. Accepting both finished states
        // lets the second reading decide, even if Ctrl went down or up between the two.
        if (m_runner && (s == Status::succeeded || s == Status::runAgain) && commandKeyHeld())
            emit rerun();
        else
            emit run();
    });
}

// Worked out afresh on each call, from the live process first and the last result second: a
// command that failed and was started again shows as running, not failed. Without a runner, or
// with one that was destroyed (the pointer then reads null), the button is idle.
QuickCommandButton::Status QuickCommandButton::status() const
{
    if (!m_runner)
        return Status::idle;
    const Service project = m_runner->project();
    if (project.state.isRunningOrStarting())
        return m_runner->pendingPrompt() ? Status::waitingForInput : Status::running;
    const ProcessState effective = m_runner->effectiveState();
    if (effective == ProcessState::failed)
        return Status::failed;
    // Ctrl changes only how a finished run is shown. It has no effect on a failed one, so
    // Ctrl-click there is a plain run.
    if (effective == ProcessState::stopped || effective == ProcessState::crashed)
        return commandKeyHeld() ? Status::runAgain : Status::succeeded;
    return Status::idle;
}

QString QuickCommandButton::statusIcon() const
{
    switch (status()) {
    case Status::idle:
        return QStringLiteral("play");
    case Status::running:
        return QStringLiteral("circle.dotted");
    case Status::waitingForInput:
        return QStringLiteral("exclamationmark.circle.fill");
    case Status::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Status::succeeded:
        return QStringLiteral("checkmark.circle.fill");
    case Status::runAgain:
        return QStringLiteral("arrow.clockwise");
    }
    return {};
}

// Left margin 10, icon slot 14, gap 6, the name, right margin 10. A name 60 pixels wide gives a
// button of 100 by 26. paintEvent() repeats these numbers, so the two must change together.
QSize QuickCommandButton::sizeHint() const
{
    const int text = QFontMetrics(nameFont()).horizontalAdvance(m_action.command.name);
    return {10 + 14 + 6 + text + 10, 26};
}

void QuickCommandButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read once, so that the fill, the frame and the icon's color and size agree within this
    // paint. statusIcon() asks again for the symbol's name.
    const Status s = status();
    const bool waiting = s == Status::waitingForInput;
    QColor fill = m_hovered ? m_theme.hover() : m_theme.control();
    QColor foreground = m_hovered ? m_theme.textStrong() : m_theme.text();
    if (waiting) {
        fill = withOpacity(m_theme.fixed(FixedColor::highlightPurple), 0.5);
        foreground = Qt::white;
    }
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
    paintRoundedFrame(p, body, 6, fill);
    if (waiting) {
        p.setPen(QPen(m_theme.fixed(FixedColor::highlightPurple), 2));
        p.setBrush(Qt::NoBrush);
        // The frame sits one more pixel inside the body, because a pen of width 2 paints one pixel
        // to either side of its path. The radius shrinks from 6 to 5 with it to keep the corners
        // parallel.
        p.drawRoundedRect(body.adjusted(1, 1, -1, -1), 5, 5);
    }
    // Drawn after the waiting frame and on the same path, so the drop mark covers it while a
    // command is dragged over a waiting button.
    if (m_dropTarget) {
        p.setPen(QPen(m_theme.accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body.adjusted(1, 1, -1, -1), 5, 5);
    }

    QColor iconColor = m_theme.textTertiary();
    int iconSize = 10;
    switch (s) {
    case Status::waitingForInput:
        iconColor = m_theme.fixed(FixedColor::highlightPurple);
        iconSize = 14;
        break;
    case Status::running:
        iconColor = m_theme.accent();
        iconSize = 12;
        break;
    case Status::failed:
        iconColor = m_theme.fixed(FixedColor::errorRed);
        break;
    case Status::succeeded:
        iconColor = m_theme.fixed(FixedColor::successGreen);
        iconSize = 11;
        break;
    case Status::runAgain:
        iconColor = m_theme.fixed(FixedColor::warningAmber);
        iconSize = 11;
        break;
    case Status::idle:
        break;
    }
    const int side = SymbolIcon::sideForPointSize(iconSize);
    // Centers the icon in its 14 pixel slot, so the name does not shift when the status changes
    // the icon's size. A side of 12 in a button 26 high lands at x 11 and y 7.
    SymbolIcon::paint(p, QRectF(10 + (14 - side) / 2.0, (height() - side) / 2.0, side, side), statusIcon(),
                      waiting ? Qt::white : iconColor);
    p.setFont(nameFont());
    p.setPen(foreground);
    // The text starts at 30, which is 10 + 14 + 6 from sizeHint(), and leaves 10 free at the
    // right: a button 100 wide has 60 for the name.
    p.drawText(QRect(30, 0, width() - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, m_action.command.name);
    if (showsFocusRing(this))
        paintFocusRing(p, body, 6, m_theme.accent());
}

void QuickCommandButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuickCommandButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QuickCommandButton::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

// Starts a drag once the pointer has moved far enough with the left button down. The distance is
// the sum of both axes: from (5, 5) to (9, 12) is 4 + 7 = 11, which passes Qt's default threshold
// of 10. Shorter moves stay with the base class and can still end in a click.
void QuickCommandButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // Raises the button before the drag, so it does not stay pressed, its picture shows it at
    // rest, and a later release does not count as a click.
    setDown(false);
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(QuickCommand::kTransferType), QJsonDocument(m_action.command.toJson()).toJson());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
}

// Without the accept the widget gets no drop, so data of other formats never reaches dropEvent()
// and does not light the button up.
void QuickCommandButton::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(QString::fromLatin1(QuickCommand::kTransferType)))
        return;
    m_dropTarget = true;
    update();
    event->acceptProposedAction();
}

void QuickCommandButton::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropTarget = false;
    update();
}

void QuickCommandButton::dropEvent(QDropEvent *event)
{
    m_dropTarget = false;
    update();
    const QByteArray bytes = event->mimeData()->data(QString::fromLatin1(QuickCommand::kTransferType));
    // Data that is not valid JSON, or has no usable id, ends as an empty object or a null id and
    // is dropped without a signal. Only the id is read; the rest of the command is taken from the
    // stores.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
    if (id.isNull())
        return;
    event->acceptProposedAction();
    emit dropped(id);
}

// ---- the bar --------------------------------------------------------------------------------------

QuickCommandsBar::QuickCommandsBar(AppState &state, Theme &theme, ServiceViewModel *viewModel, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.paneHeader(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("quickCommandsBar"));
    setFixedHeight(height);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(10, 1, 10, 0);
    m_row->setSpacing(6);
    // A child of the bar but not part of the row's layout, so it lies over the buttons and takes
    // no room from them. placeMessage() gives it its geometry.
    m_messageLabel = new ThemedLabel(theme, QString(), systemFont(11), messageRed, this);
    m_messageLabel->setContentsMargins(12, 6, 12, 6);
    m_messageLabel->setBackground([](const Theme &t) { return t.popover(); }, 0);
    m_messageLabel->hide();
    setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    // The model also reports every batch of log lines; the buttons are remade only when the
    // commands they show changed, so a hovered or pressed button stays while the service prints.
    if (viewModel)
        connect(viewModel, &ServiceViewModel::changed, this, [this] {
            if (actions() != m_builtActions)
                scheduleRebuild();
        });
    connect(&quickCommandRunStoreOf(state), &QuickCommandRunStore::runsChanged, this,
            &QuickCommandsBar::scheduleRebuild);
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &QuickCommandsBar::scheduleRebuild);
    rebuild();
}

// Finds the workspace that holds the service, then the service's folder in it. With a folder, the
// list is built from the folder's ancestry and the services of the same folder. Without one, the
// service's own commands come first and the workspace's follow. A service found in no workspace
// offers just its own, and a bar whose view model is gone offers none.
QList<ProjectAction> QuickCommandsBar::actions() const
{
    if (!m_viewModel)
        return {};
    const Service service = m_viewModel->project();
    std::optional<Workspace> workspace;
    for (const Workspace &w : workspaceStoreOf(m_state).workspaces()) {
        if (std::any_of(w.projects.cbegin(), w.projects.cend(), [&](const Service &s) { return s.id == service.id; })) {
            workspace = w;
            break;
        }
    }
    // Needs a workspace, so it may be called only after that was checked. A stored folder id wins;
    // with no id, or one that matches no folder, the working directory decides.
    const auto folderOf = [&](const Service &s) -> std::optional<Project> {
        if (s.projectId) {
            for (const Project &p : workspace->folders) {
                if (p.id == *s.projectId)
                    return p;
            }
        }
        return workspace->projectContainingPath(s.workingDirectory);
    };
    std::optional<Project> folder = workspace ? folderOf(service) : std::nullopt;
    if (!workspace || !folder) {
        QList<ProjectAction> own;
        for (const QuickCommand &command : service.quickCommands)
            own.append(ProjectAction{command, QuickCommandOwner{service}});
        // A service of no folder stands under "No Project" with the commands the workspace keeps.
        if (workspace) {
            const QuickCommandOwner kept = QuickCommandOwner::ofWorkspace(*workspace);
            for (const QuickCommand &command : workspace->quickCommands)
                own.append(ProjectAction{command, kept});
        }
        return own;
    }
    QList<Service> siblings;
    for (const Service &s : workspace->projects) {
        // The record the bar follows is the view model's, which may be newer than the stored one.
        const Service current = s.id == service.id ? service : s;
        const std::optional<Project> f = folderOf(current);
        if (f && f->id == folder->id)
            siblings.append(current);
    }
    return ProjectAction::allActions(workspace->projectAncestry(*folder), siblings);
}

// Folds a burst of signals into one rebuild: if runs and workspaces both change in the same turn,
// the second call finds the flag set and returns. The flag is cleared before rebuild(), so a
// change reported during the rebuild queues another one.
void QuickCommandsBar::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuildPending = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void QuickCommandsBar::rebuild()
{
    // Deleted later, not here, because a rebuild may be reached while one of these buttons is
    // still handling an event.
    for (QuickCommandButton *button : std::as_const(m_buttons))
        button->deleteLater();
    m_buttons.clear();
    // Removes only the layout's items, including the stretch at the end. The button widgets are
    // not owned by these items and go through deleteLater() above.
    while (QLayoutItem *item = m_row->takeAt(0))
        delete item;
    const QList<ProjectAction> list = actions();
    // Remembered for the comparison in the view model's changed handler. If it were not updated
    // here, every later report would schedule another rebuild.
    m_builtActions = list;
    const QUuid serviceId = m_viewModel ? m_viewModel->project().id : QUuid();
    for (const ProjectAction &action : list) {
        auto *button =
            new QuickCommandButton(m_theme, action, quickCommandRunStoreOf(m_state).runner(action.command.id), this);
        QString help = action.command.command;
        if (action.owner.id() != serviceId)
            help += QStringLiteral("\nRuns in ") + action.owner.name();
        button->setToolTip(help);
        // The lambdas hold their own copy of the action, as the list they came from ends with this
        // function.
        connect(button, &QuickCommandButton::run, this, [this, action] { runCommand(action); });
        connect(button, &QuickCommandButton::rerun, this, [this, action] { rerunCommand(action); });
        connect(button, &QuickCommandButton::dropped, this,
                [this, action](const QUuid &dragged) { handleDrop(dragged, action); });
        m_row->addWidget(button);
        m_buttons.append(button);
    }
    m_row->addStretch(1);
    // An empty list draws nothing at all.
    setVisible(!list.isEmpty());
    update();
}

// A command with a run, live or finished, is only revealed and not started again. Otherwise the
// start is asynchronous, and the result is handled when it arrives: a start asks for the run to be
// shown, a refusal by the limit shows the message, and any result but that refusal clears an old
// message.
void QuickCommandsBar::runCommand(const ProjectAction &action)
{
    if (quickCommandRunStoreOf(m_state).runner(action.command.id)) {
        emit showRunRequested(action.command.id);
        return;
    }
    QPointer<QuickCommandsBar> self(this);
    QCoro::connect(quickCommandRunStoreOf(m_state).run(action.command, action.owner,
                                                       QStringLiteral("main_quick_commands_bar"), true),
                   this, [self, id = action.command.id](QuickCommandRunStore::RunResult result) {
                       if (!self)
                           return;
                       if (result.kind == QuickCommandRunStore::RunResult::Kind::started)
                           emit self->showRunRequested(id); // the new run is revealed where runs are shown
                       if (result.kind == QuickCommandRunStore::RunResult::Kind::limitReached) {
                           self->showMessage(QStringLiteral("Running %1 of %2 allowed quick actions for this project.")
                                                 .arg(result.active)
                                                 .arg(result.limit));
                           // Each refusal clears whatever message shows when its own time is up.
                           QTimer::singleShot(messageDuration, self, [self] { self->showMessage(std::nullopt); });
                       } else {
                           self->showMessage(std::nullopt);
                       }
                   });
}

// Restarts the existing runner in place. The runner is the context of the connection, so the
// restart does not depend on the bar, which may be rebuilt or closed meanwhile. Without a runner
// nothing happens.
void QuickCommandsBar::rerunCommand(const ProjectAction &action)
{
    if (ServiceViewModel *runner = quickCommandRunStoreOf(m_state).runner(action.command.id))
        QCoro::connect(runner->restartProcess(), runner, [] {});
}

void QuickCommandsBar::editCommand(const ProjectAction &action)
{
    // The close callback has to be handed over before the sheet exists, so it gets a shared holder
    // that is filled right after. The weak pointer inside turns null if the sheet is deleted
    // first.
    auto sheetRef = std::make_shared<QPointer<QWidget>>();
    auto *sheet = new EditQuickCommandSheet(workspaceStoreOf(m_state), m_theme, action.owner, action.command,
                                            [sheetRef] { dismissSheet(*sheetRef); });
    *sheetRef = sheet;
    presentSheet(sheet, this);
}

void QuickCommandsBar::deleteCommand(const ProjectAction &action)
{
    workspaceStoreOf(m_state).deleteQuickCommand(action.command.id, action.owner);
}

void QuickCommandsBar::clearSession(const QUuid &commandId)
{
    quickCommandRunStoreOf(m_state).closeRun(commandId);
}

// Both commands are looked up among those of the target's owner, so a command dragged from another
// owner is not found and is refused. Dropping a command onto itself is accepted but moves nothing.
bool QuickCommandsBar::handleDrop(const QUuid &draggedId, const ProjectAction &target)
{
    const QList<QuickCommand> commands = target.owner.commands();
    const auto indexOf = [&](const QUuid &id) -> int {
        for (int i = 0; i < commands.size(); ++i) {
            if (commands[i].id == id)
                return i;
        }
        return -1;
    };
    const int source = indexOf(draggedId);
    const int destination = indexOf(target.command.id);
    // Only commands of one owner are reordered by dropping.
    if (source < 0 || destination < 0)
        return false;
    // Moving forward asks for the place after the target, moving back for the target's own place:
    // dragging entry 0 onto entry 2 passes 3, dragging entry 2 onto entry 0 passes 0.
    if (source != destination)
        workspaceStoreOf(m_state).moveQuickCommands(target.owner, {source},
                                                    source < destination ? destination + 1 : destination);
    return true;
}

QMenu *QuickCommandsBar::buildMenu(QuickCommandButton *button, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Copied because the menu can outlive the button: a rebuild while the menu is open deletes the
    // button, and the menu's entries still need the command.
    const ProjectAction action = button->action();
    ServiceViewModel *runner = button->runner();
    // Offered only for a run that has ended, so the menu cannot close the session of a live
    // process.
    if (runner && !runner->project().state.isRunningOrStarting())
        menu->addAction(QStringLiteral("Clear Session"), this, [this, id = action.command.id] { clearSession(id); });
    menu->addAction(QStringLiteral("Edit"), this, [this, action] { editCommand(action); });
    menu->addAction(QStringLiteral("Delete"), this, [this, action] { deleteCommand(action); });
    return menu;
}

// Buttons do not handle the context menu event themselves, so it travels up to the bar with its
// position already in the bar's coordinates, the same ones geometry() uses.
void QuickCommandsBar::contextMenuEvent(QContextMenuEvent *event)
{
    for (QuickCommandButton *button : std::as_const(m_buttons)) {
        if (button->geometry().contains(event->pos())) {
            QMenu *menu = buildMenu(button, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // Returns at once instead of waiting for a choice, which is why the menu lives on the
            // heap and deletes itself on closing.
            menu->popup(event->globalPos());
            return;
        }
    }
}

void QuickCommandsBar::showMessage(std::optional<QString> text)
{
    m_message = std::move(text);
    m_messageLabel->setVisible(m_message.has_value());
    if (m_message) {
        m_messageLabel->setText(*m_message);
        placeMessage();
        m_messageLabel->raise();
    }
}

// Here height is the bar's constant 38, not the widget's method. A label 26 high is placed at y =
// 38 - 8 - 26 = 4. Its width is capped to leave 12 at both sides: at most 276 in a bar 300 wide.
void QuickCommandsBar::placeMessage()
{
    const QSize hint = m_messageLabel->sizeHint();
    const int w = qMin(hint.width(), width() - 24);
    m_messageLabel->setGeometry(12, height - 8 - hint.height(), w, hint.height());
}

void QuickCommandsBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeMessage();
}

} // namespace bramblet
