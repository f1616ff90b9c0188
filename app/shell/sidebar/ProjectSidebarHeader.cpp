/*
 * Draws the heading of one project in the sidebar and handles what the user does with it: fold,
 * open the menu, or deal with a missing folder. Geometry comes from rowRect() and warningRect(),
 * which painting, hover, clicks and tooltips share, so what is drawn and what reacts stay the
 * same. Clicks and keys emit toggled() and leave the folding to the receiver. Menu items work on
 * copies of the row or on ids, and changes to the project go through workspaceops, mostly after a
 * confirmation request. Starting and stopping the services runs as coroutines that can outlive the
 * header.
 */
#include "shell/sidebar/ProjectSidebarHeader.h"

#include "model/Paths.h"
#include "shell/sidebar/SidebarWorktrees.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ElidedName.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>

namespace bramblet {

ProjectSidebarHeader::ProjectSidebarHeader(SidebarContext &context, QWidget *parent)
    : SidebarRowView(parent)
    , m_context(context)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The header takes focus by Tab, not by a click, so the mouse doesn't move the keyboard focus
    // here.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, Qt sends move events just while a button is held, and hover couldn't
    // follow the pointer between the top gap and the row.
    setMouseTracking(true);
    setHoverCursor(this);
    context.theme.repaintOnChange(this);
}

void ProjectSidebarHeader::setRow(const SidebarRow &row)
{
    m_row = row;
    // The gap above is part of the widget's own height, which is why rowRect() has to subtract it
    // again.
    setFixedHeight(rowHeight + (row.addsTopGap ? topGap : 0));
    update();
}

// The part of the widget below the optional gap. Handlers test against it, so a pointer or click
// in the gap counts as outside the row.
QRect ProjectSidebarHeader::rowRect() const
{
    return QRect(0, m_row.addsTopGap ? topGap : 0, width(), rowHeight);
}

// Counts the running state alone: a service that is still starting isn't included.
int ProjectSidebarHeader::runningCount() const
{
    return int(std::count_if(m_row.services.cbegin(), m_row.services.cend(),
                             [](const Service &s) { return s.state == ProcessState::running; }));
}

// Asks the file system on each call, so the warning follows the folder as it comes and goes. A row
// without a project also gives false, hence the callers' checks of m_row.project.
bool ProjectSidebarHeader::folderExists() const
{
    return m_row.project && QFileInfo::exists(paths::normalize(m_row.project->rootPath));
}

// Three services with one running give "1/3". A project without services gives an empty text, and
// the painter then reserves no room for it.
QString ProjectSidebarHeader::countText() const
{
    if (m_row.services.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1/%2").arg(runningCount()).arg(m_row.services.size());
}

// Needs a row with a project. One service ends the text with "its service.", three with "its 3
// services.", and none with "its 0 services.".
QString ProjectSidebarHeader::folderMissingMessage() const
{
    const qsizetype n = m_row.services.size();
    return m_row.project->rootPath +
        QStringLiteral(" does not exist. If the project moved, choose its new folder and its services move with it. "
                       "Otherwise remove the project and its ") +
        (n == 1 ? QStringLiteral("service") : QStringLiteral("%1 services").arg(n)) + u'.';
}

// An empty rectangle means the folder exists, so it serves as both position and test: contains()
// on it is false for any point.
QRect ProjectSidebarHeader::warningRect() const
{
    if (folderExists()) {
        return {};
    }
    const QRect row = rowRect();
    // QRect::right() is left + width - 1, hence the + 1. In a row 240 wide right() is 239, so the
    // icon starts at 212, ends before 228 and leaves 12 px free.
    return QRect(row.right() - 12 - 16 + 1, row.center().y() - 8, 16, 16);
}

// Places content from both ends: x moves right past chevron and name, right moves left past
// warning and count. What remains between them goes to the path.
void ProjectSidebarHeader::paintEvent(QPaintEvent *)
{
    if (!m_row.project) {
        return;
    }
    const Theme &theme = m_context.theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect row = rowRect();
    paintSidebarMark(p, row, theme, m_row.isMarked, Theme::colorFromHex(m_row.workspace.color), m_hovered);

    int x = row.left() + 10;
    // The first free pixel after the content: 239 - 12 + 1 = 228 in a row 240 wide. A warning that
    // starts at 212 pulls it back to 208.
    int right = row.right() - 12 + 1;
    const QRect warning = warningRect();
    if (!warning.isEmpty()) {
        // The symbol is drawn 2 px smaller on each side than the area that takes clicks.
        SymbolIcon::paint(p, QRectF(warning).adjusted(2, 2, -2, -2), QStringLiteral("exclamationmark.triangle.fill"),
                          theme.fixed(FixedColor::warningOrange));
        right = warning.left() - 4;
    }
    const qreal chevronSide = SymbolIcon::sideForPointSize(9);
    SymbolIcon::paint(
        p, QRectF(x + (12 - chevronSide) / 2, row.center().y() - chevronSide / 2 + 0.5, chevronSide, chevronSide),
        m_row.isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), theme.textTertiary());
    // The chevron is centred in a box 12 px wide, whatever its own size, so the name starts at 10
    // + 12 + 7 = 29 whether the row is folded or not.
    x += 12 + 7;

    const QString counts = countText();
    if (!counts.isEmpty()) {
        const QFont font = sidebarFont(11.5, QFont::Normal, true);
        const int w = QFontMetrics(font).horizontalAdvance(counts);
        p.setFont(font);
        p.setPen(runningCount() >= 1 ? theme.fixed(FixedColor::successGreen) : theme.textTertiary());
        p.drawText(QRect(right - w, row.top(), w, row.height()), Qt::AlignVCenter | Qt::AlignRight, counts);
        // A count 20 px wide with no warning moves the limit from 228 to 228 - 20 - 4 = 204.
        right -= w + 4;
    }

    // The name keeps its width; the path gives way, cut at its start.
    const QFont nameFont = sidebarFont(13, QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont, this);
    // The name gets its natural width up to the space left. With x at 29 and the limit at 204 that
    // is at most 175; max() keeps a very narrow row from giving a negative width.
    const int nameWidth = std::min(nameAdvance(nameMetrics, m_row.project->name), std::max(0, right - x));
    QColor nameColor = m_row.isMarked ? (theme.isLight() ? theme.textStrong() : QColor(Qt::white)) : theme.text();
    if (!m_row.isMarked) {
        // Multiplies the colour's own alpha instead of replacing it, so a theme colour that is
        // already translucent stays so.
        nameColor.setAlphaF(nameColor.alphaF() * 0.92);
    }
    p.setFont(nameFont);
    p.setPen(nameColor);
    p.drawText(QRect(x, row.top(), nameWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
               elidedName(nameMetrics, m_row.project->name, Qt::ElideRight, nameWidth));
    x += nameWidth + 7;
    // An 80 px name moves x to 29 + 80 + 7 = 116 and leaves 204 - 4 - 116 = 84 for the path. A 170
    // px name gives -6, and the path is left out.
    const int pathWidth = right - 4 - x;
    if (pathWidth > 12) {
        const QFont pathFont = sidebarFont(11, QFont::Normal, true);
        p.setFont(pathFont);
        p.setPen(theme.textTertiary());
        p.drawText(QRect(x, row.top(), pathWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   elidedName(QFontMetrics(pathFont), paths::abbreviateTilde(paths::normalize(m_row.project->rootPath)),
                              Qt::ElideLeft, pathWidth));
    }
    // Drawn last so that the mark and the texts can't cover the ring.
    if (showsFocusRing(this)) {
        paintFocusRing(p, QRectF(row).adjusted(1, 1, -1, -1), 4, theme.accent());
    }
}

void ProjectSidebarHeader::enterEvent(QEnterEvent *event)
{
    // Entering the widget isn't enough: the pointer may arrive in the top gap, where the row must
    // not light up.
    m_hovered = rowRect().contains(event->position().toPoint());
    update();
    SidebarRowView::enterEvent(event);
}

void ProjectSidebarHeader::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    SidebarRowView::leaveEvent(event);
}

void ProjectSidebarHeader::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const bool hovered = rowRect().contains(at);
    // Move events come in quick succession, so a repaint is requested just when the pointer
    // crosses the edge of the row.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

// Gives a text over the warning icon alone. The project is checked first because warningRect()
// isn't empty for a row without one.
QString ProjectSidebarHeader::toolTipAt(const QPoint &at) const
{
    if (!m_row.project || !warningRect().contains(at)) {
        return {};
    }
    return QStringLiteral("Folder not found: ") + m_row.project->rootPath +
        QStringLiteral(". Click to choose its new folder or remove it.");
}

bool ProjectSidebarHeader::event(QEvent *event)
{
    // Asked when the tip is due: the folder may have gone since the pointer last moved.
    if (event->type() == QEvent::ToolTip) {
        // Qt delivers a tooltip event as a QHelpEvent, so the cast holds once the type has been
        // tested.
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // An ignored tooltip event goes on to the parent widget, which may have a tip of its
            // own. Returning true keeps the base class from handling it as well.
            event->ignore();
        } else {
            // The rectangle ties the tip to the icon: Qt hides it when the pointer leaves that
            // area.
            QToolTip::showText(help->globalPos(), tip, this, warningRect());
        }
        return true;
    }
    return SidebarRowView::event(event);
}

void ProjectSidebarHeader::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // Acts on release within the row, so a user who presses and then drags off the header before
    // letting go changes nothing.
    if (event->button() != Qt::LeftButton || !rowRect().contains(at) || !m_row.project) {
        return;
    }
    // The icon lies inside the row, so it must be tested before the toggle, or a click on it would
    // fold the project.
    if (warningRect().contains(at)) {
        confirmFolderMissing();
        return;
    }
    emit toggled(m_row.project->id);
}

void ProjectSidebarHeader::keyPressEvent(QKeyEvent *event)
{
    // Both Return and the keypad's Enter work like Space; other keys go to the base class so that
    // focus movement keeps working.
    if (m_row.project &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit toggled(m_row.project->id);
        return;
    }
    SidebarRowView::keyPressEvent(event);
}

void ProjectSidebarHeader::contextMenuEvent(QContextMenuEvent *event)
{
    if (!rowRect().contains(event->pos())) {
        return;
    }
    QMenu menu(this);
    fillMenu(menu);
    // exec() blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

void ProjectSidebarHeader::fillMenu(QMenu &menu)
{
    if (!m_row.project) {
        return;
    }
    AppState *state = &m_context.state;
    SidebarActions &actions = m_context.actions;
    // Copies of project, workspace id and services go into the handlers, so an item acts on what
    // the menu showed even if setRow() replaces the row meanwhile.
    const Project project = *m_row.project;
    const QUuid workspaceId = m_row.workspace.id;
    const QList<Service> services = m_row.services;
    // Any state other than running counts, so a service that is starting or has failed also brings
    // up the item. With a mix of states both Start All and Stop All appear.
    const bool anyStopped = std::any_of(services.cbegin(), services.cend(),
                                        [](const Service &s) { return s.state != ProcessState::running; });
    const bool anyRunning = runningCount() >= 1;
    if (anyStopped) {
        // One service after another, in list order, from the list as the menu saw it.
        menu.addAction(QStringLiteral("Start All"), [state, services] {
            // The lambda has no captures and takes its arguments by value, because a coroutine
            // keeps its parameters in its own frame but not the captures of its lambda. Captured
            // values would be gone after the first co_await.
            const auto run = [](StateGuard s, QList<Service> list) -> QCoro::Task<> {
                for (const Service &service : list) {
                    // Tested again in each round, since the state may have been destroyed while
                    // the previous service was starting.
                    if (!s) {
                        co_return;
                    }
                    // Uses the state in the copied list: with A running, B stopped and C stopped,
                    // B is started and awaited, then C.
                    if (service.state != ProcessState::running) {
                        co_await serviceRunStoreOf(*s).startService(service.id, {}, ServiceStartOrigin::user);
                    }
                }
            };
            // The application is the context, not this header, so the sequence goes on if the
            // sidebar rebuilds its rows.
            QCoro::connect(run(state, services), qApp, [] {});
        });
    }
    if (anyRunning) {
        menu.addAction(QStringLiteral("Stop All"), [state, services] {
            const auto run = [](StateGuard s, QList<Service> list) -> QCoro::Task<> {
                // Same shape as Start All: one service at a time, with the guard checked before
                // each, skipping those that weren't running when the menu was filled.
                for (const Service &service : list) {
                    if (!s) {
                        co_return;
                    }
                    if (service.state == ProcessState::running) {
                        co_await serviceRunStoreOf(*s).stopService(service.id);
                    }
                }
            };
            QCoro::connect(run(state, services), qApp, [] {});
        });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Add Service"), [&actions, workspaceId, project] {
        if (actions.addService) {
            actions.addService(workspaceId, project.rootPath);
        }
    });
    menu.addAction(QStringLiteral("Add Quick Command"), [&actions, project] {
        if (actions.addQuickCommand) {
            actions.addQuickCommand(QuickCommandOwner{project});
        }
    });
    const bool repository = SidebarWorktrees::isRepository(project);
    // A new worktree needs both a repository and the feature switched on; reviewing changes needs
    // the repository alone.
    if (repository && m_context.worktrees.isEnabled()) {
        menu.addAction(QStringLiteral("New Worktree…"), [&actions, project] {
            if (actions.newWorktree) {
                actions.newWorktree(project);
            }
        });
    }
    if (repository) {
        menu.addAction(QStringLiteral("Review Changes"), [&actions, project] {
            if (actions.reviewChanges) {
                actions.reviewChanges(project.rootPath, project.name);
            }
        });
    }
    menu.addAction(QStringLiteral("Rename"), [this] { confirmRename(); });
    QAction *reveal = menu.addAction(QStringLiteral("Show in File Manager"), [&actions, project] {
        if (actions.showInFileManager) {
            actions.showInFileManager(paths::normalize(project.rootPath));
        }
    });
    // Asked once for both uses, so the menu can't offer to show a folder and to replace it at the
    // same time.
    const bool exists = folderExists();
    reveal->setEnabled(exists);
    if (!exists) {
        menu.addAction(QStringLiteral("Choose New Folder…"), [this] { chooseNewFolder(); });
    }
    QList<Workspace> others = workspaceStoreOf(*state).workspaces();
    // Leaves out the workspace the project is already in; with no other one the submenu isn't
    // added.
    others.removeIf([&](const Workspace &w) { return w.id == workspaceId; });
    if (!others.isEmpty()) {
        QMenu *move = menu.addMenu(QStringLiteral("Move to Workspace"));
        for (const Workspace &other : std::as_const(others)) {
            // Captures the two ids by value: the loop's list is gone by the time the user's choice
            // runs the handler.
            move->addAction(other.name, [state, id = project.id, target = other.id] {
                workspaceops::moveProjectToWorkspace(*state, id, target);
            });
        }
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete"), [this] { confirmDelete(); });
}

// Reached from the menu and from the message about a missing folder. A cancelled choice returns no
// folder and leaves the project as it is.
void ProjectSidebarHeader::chooseNewFolder()
{
    if (!m_context.actions.chooseFolder || !m_row.project) {
        return;
    }
    if (const std::optional<QString> folder =
            m_context.actions.chooseFolder(QStringLiteral("Choose the new folder for ") + m_row.project->name + u'.')) {
        workspaceops::relocateProject(m_context.state, m_row.project->id, *folder);
    }
}

void ProjectSidebarHeader::confirmRename()
{
    if (!m_context.actions.confirm || !m_row.project) {
        return;
    }
    const Project project = *m_row.project;
    // Shared between the field's callback, which writes each edit, and the Rename button, which
    // reads the last one. Starting with the current name means that confirming without typing
    // keeps it.
    auto text = std::make_shared<QString>(project.name);
    AppState *state = &m_context.state;
    ConfirmationRequest request;
    request.title = QStringLiteral("Rename Project");
    request.field =
        ConfirmationRequest::Field{QStringLiteral("Name"), project.name, [text](const QString &now) { *text = now; }};
    request.buttons = {
        {QStringLiteral("Rename"), ConfirmationButton::Role::normal,
         [state, text, id = project.id] {
             // "  Site " is stored as "Site"; a name of spaces alone becomes empty and the rename
             // is dropped.
             const QString name = text->trimmed();
             if (name.isEmpty()) {
                 return;
             }
             // The stored folder now, not the one the menu saw.
             if (std::optional<Project> stored = workspaceops::projectWithId(*state, id)) {
                 stored->name = name;
                 workspaceops::updateProject(*state, *stored);
             }
         }},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    m_context.actions.confirm(request);
}

// Removes the project alone, by the id captured when the request was made. confirmFolderMissing()
// offers the wider removal that takes the services along.
void ProjectSidebarHeader::confirmDelete()
{
    if (!m_context.actions.confirm || !m_row.project) {
        return;
    }
    AppState *state = &m_context.state;
    ConfirmationRequest request;
    request.title = QStringLiteral("Delete Project");
    request.message = QStringLiteral("Delete the project '") + m_row.project->name +
        QStringLiteral("'? Its services, agents and actions are kept and listed under No Project.");
    request.buttons = {
        {QStringLiteral("Delete"), ConfirmationButton::Role::destructive,
         [state, id = m_row.project->id] { workspaceops::removeProject(*state, id); }},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    m_context.actions.confirm(request);
}

void ProjectSidebarHeader::confirmFolderMissing()
{
    if (!m_context.actions.confirm || !m_row.project) {
        return;
    }
    AppState *state = &m_context.state;
    // The request can outlast this row, so the folder choice, which needs the header, checks the
    // pointer first. The removal needs just the state and the id and works without it.
    QPointer<ProjectSidebarHeader> self(this);
    ConfirmationRequest request;
    request.title = QStringLiteral("Folder Not Found");
    request.message = folderMissingMessage();
    request.buttons = {
        {QStringLiteral("Choose New Folder…"), ConfirmationButton::Role::normal,
         [self] {
             if (self) {
                 self->chooseNewFolder();
             }
         }},
        {QStringLiteral("Remove Project and Services"), ConfirmationButton::Role::destructive,
         [state, id = m_row.project->id] {
             // The removal is asynchronous; the application as context keeps it independent of
             // this header, which may vanish along with its project.
             QCoro::connect(workspaceops::removeProjectAndServices(*state, id), qApp, [] {});
         }},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    m_context.actions.confirm(request);
}

} // namespace bramblet
