/*
 * Lays out the Focus tab, a tab for each stored workspace and the add button in one strip, and
 * replaces that strip as a whole on each refresh. Tab closures and shortcuts lead back into the
 * bar, which changes the stores or opens a sheet rather than editing the tabs. What must outlast a
 * strip, such as the drag in progress and the ids behind open sheets, is held in the bar's
 * members, and applyDragMarks puts the drag state onto the current tabs. Starting, stopping and
 * restarting services run as coroutines that do not depend on the bar.
 */
#include "shell/chrome/WorkspaceTabBar.h"

#include "model/ConfirmationRequest.h"
#include "shell/chrome/ChromeDrag.h"
#include "shell/chrome/ChromeRefresh.h"
#include "shell/chrome/WorkspaceTab.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Each walk works on the copy of the workspace the tab was drawn with, one service after another.
QCoro::Task<> startAllServices(StateGuard state, Workspace workspace)
{
    for (const Service &service : workspace.projects) {
        // Checked on each round, because the state may have gone away while the previous service
        // was being awaited.
        if (!state)
            co_return;
        // A service without a command is passed over even when its state would allow a start.
        if (service.state.canStart() && !service.command.isEmpty())
            co_await serviceRunStoreOf(*state).startService(service.id, {}, ServiceStartOrigin::user);
    }
}

// The parameters are taken by value so that the coroutine's frame owns them; a reference could
// dangle once the caller has gone on after the first suspension.
QCoro::Task<> stopAllServices(StateGuard state, Workspace workspace)
{
    for (const Service &service : workspace.projects) {
        if (!state)
            co_return;
        // A service that is still starting is stopped too, and no command is required, unlike for
        // a start or restart.
        if (service.state == ProcessState::starting || service.state == ProcessState::running)
            co_await serviceRunStoreOf(*state).stopService(service.id);
    }
}

QCoro::Task<> restartAllServices(StateGuard state, Workspace workspace)
{
    for (const Service &service : workspace.projects) {
        if (!state)
            co_return;
        if (service.state.canRestart() && !service.command.isEmpty())
            co_await serviceRunStoreOf(*state).restartService(service.id);
    }
}

// Only exactly one takes the singular: 1 gives "1 view", 3 gives "3 views".
QString counted(qsizetype n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

// Gives "a", "a and b" or "a, b and c". For an empty list, value(0) returns an empty string where
// direct indexing would be out of range.
QString joinedList(const QStringList &parts)
{
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

} // namespace

// The scroll area must exist before rebuild() runs, since that reads its scroll bar first. The
// closure given to the presenter clears m_pendingDelete, which lets askToDelete open another
// confirmation.
WorkspaceTabBar::WorkspaceTabBar(AppState &state, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_refresh(new ChromeRefresh(
          state, theme, [this] { rebuild(); }, this))
    , m_scroll(new QScrollArea(this))
    , m_confirm(new ConfirmationSheetPresenter(this, theme, [this] { m_pendingDelete.reset(); }))
{
    setObjectName(QStringLiteral("WorkspaceTabBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The strip at its natural width when it fits, else the same strip scrolling without bars.
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The tabs inside take the focus; the scroll area is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip is stretched to the bar's width when there is room to spare, and scrolls once the
    // bar is narrower than the strip can shrink.
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    // Shortcuts belong to the bar and not to the strip, so they are installed once and outlast
    // each rebuild.
    installShortcuts();
    rebuild();
}

WorkspaceTabBar::~WorkspaceTabBar() = default;

// Built on the first call and shared afterwards. The entries have no leading "#", and makeDraft
// stores them in that form.
const QStringList &WorkspaceTabBar::colorPalette()
{
    static const QStringList palette{
        QStringLiteral("667eea"), QStringLiteral("34D399"), QStringLiteral("F472B6"), QStringLiteral("FB923C"),
        QStringLiteral("A855F7"), QStringLiteral("38BDF8"), QStringLiteral("FBBF24"), QStringLiteral("4ADE80"),
        QStringLiteral("F87171"), QStringLiteral("E879F9"), QStringLiteral("818CF8"), QStringLiteral("22D3EE"),
        QStringLiteral("2DD4BF"), QStringLiteral("A3E635"), QStringLiteral("C08457"), QStringLiteral("94A3B8"),
    };
    return palette;
}

// Nothing is stored here; the draft becomes a workspace only when its sheet is saved. The id
// exists from the start, so createWorkspace can remember which draft is open.
Workspace WorkspaceTabBar::makeDraft()
{
    Workspace draft;
    draft.id = QUuid::createUuid();
    // The upper bound is exclusive, so the index stays within the palette.
    draft.color = colorPalette().at(int(QRandomGenerator::global()->bounded(colorPalette().size())));
    draft.createdAt = QDateTime::currentDateTimeUtc();
    // Copied rather than read from the clock again, so both stamps of a new workspace are
    // identical.
    draft.updatedAt = draft.createdAt;
    return draft;
}

// Gives null for an unknown id and also for the Focus id, because the Focus tab is kept outside
// m_tabs. The pointer is good only until the next rebuild.
WorkspaceTab *WorkspaceTabBar::tabFor(const QUuid &workspaceId) const
{
    for (WorkspaceTab *tab : m_tabs) {
        if (tab->workspace().id == workspaceId)
            return tab;
    }
    return nullptr;
}

// Asks for the strip's natural width, so the bar takes no more room than its tabs need. Without a
// strip the width is 0, but the height is kept.
QSize WorkspaceTabBar::sizeHint() const
{
    return m_strip ? QSize(m_strip->sizeHint().width(), 40) : QSize(0, 40);
}

// A zero minimum lets the surrounding layout squeeze the bar below the width of its tabs;
// scrolling then takes over.
QSize WorkspaceTabBar::minimumSizeHint() const
{
    return {0, 0};
}

// Builds a complete new strip before swapping it in. The member pointers are cleared first, as
// they refer to widgets of the strip about to go.
void WorkspaceTabBar::rebuild()
{
    // Kept for the end of the rebuild, so that a refresh does not throw the user back to the first
    // tab.
    const int scrolled = m_scroll->horizontalScrollBar()->value();
    m_tabs.clear();
    m_focusTab = nullptr;
    m_addButton = nullptr;
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const QColor focusColor = Theme::colorFromHex(QString::fromLatin1(focusColorHex));
    m_focusTab = new FocusWorkspaceTab(
        m_state, m_theme, selectionStoreOf(m_state).isFocusWorkspaceSelected(),
        int(selectionStoreOf(m_state).focusLayouts().size()), viewops::focusHasUnread(m_state),
        [this] { select(SelectionStore::focusWorkspaceId); }, [this] { clearFocus(); }, focusColor, strip);
    row->addWidget(m_focusTab);

    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    for (const Workspace &workspace : workspaces) {
        WorkspaceTab::Callbacks callbacks;
        // Selecting and adding a project need only the id. The other callbacks capture the
        // workspace as this tab shows it, so the edit sheet opens with the values that were drawn.
        const QUuid id = workspace.id;
        callbacks.onSelect = [this, id] { select(id); };
        callbacks.onAddProject = [this, id] { addProject(id); };
        callbacks.onEdit = [this, workspace] { editWorkspace(workspace); };
        callbacks.onStartAll = [this, workspace] { startAll(workspace); };
        callbacks.onStopAll = [this, workspace] { stopAll(workspace); };
        callbacks.onRestartAll = [this, workspace] { restartAll(workspace); };
        callbacks.onDelete = [this, workspace] { askToDelete(workspace); };
        auto *tab = new WorkspaceTab(m_state, m_theme, workspace, selectionStoreOf(m_state).selectedWorkspaceId() == id,
                                     callbacks, strip);
        // The closures supply, in order, the payload, the preview, the start and end of a drag
        // from this tab, then hovering, leaving and dropping on it.
        tab->addDragHandling([workspace] { return chromedrag::workspacePayload(workspace); },
                             [this, workspace] {
                                 return chromedrag::preview(m_theme, {}, Theme::colorFromHex(workspace.color),
                                                            workspace.name, true, devicePixelRatioF());
                             },
                             [this, id] {
                                 // Must stay paired with endDrag in the next closure. A rebuild
                                 // would replace the very tab the drag started from, so the
                                 // refresher is told while one is under way.
                                 m_refresh->beginDrag();
                                 m_draggedWorkspace = id;
                                 applyDragMarks();
                             },
                             [this] {
                                 // A drag that ends anywhere undims its tab, not only a drop on another workspace tab.
                                 m_draggedWorkspace.reset();
                                 m_dropTargetId.reset();
                                 m_focusDropTargeted = false;
                                 applyDragMarks();
                                 // Comes last, so that a rebuild following from it finds the drag
                                 // state already cleared.
                                 m_refresh->endDrag();
                             },
                             [this, id](const QMimeData *mime) { return dragOverWorkspace(id, mime); },
                             [this, id] { dragLeftWorkspace(id); },
                             [this, id](const QMimeData *mime) { return dropOnWorkspace(id, mime); });
        m_tabs.append(tab);
        row->addWidget(tab);
    }
    // Focus can receive a drop but not be dragged, hence the four null closures. It takes views
    // only; a dragged workspace gets no outline and is refused.
    m_focusTab->addDragHandling(
        nullptr, nullptr, nullptr, nullptr,
        [this](const QMimeData *mime) {
            const bool view = chromedrag::layoutIn(mime).has_value();
            // Hovering reports again and again while the pointer moves, so the marks are reapplied
            // only when the answer changes.
            if (m_focusDropTargeted != view) {
                m_focusDropTargeted = view;
                applyDragMarks();
            }
            return view;
        },
        [this] {
            m_focusDropTargeted = false;
            applyDragMarks();
        },
        [this](const QMimeData *mime) { return dropOnFocus(mime); });

    row->addSpacing(4);
    m_addButton =
        new ChromeIconButton(m_theme, QStringLiteral("plus"), QStringLiteral("Add workspace"), std::nullopt, strip);
    connect(m_addButton, &QAbstractButton::clicked, this, &WorkspaceTabBar::createWorkspace);
    row->addWidget(m_addButton, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // The old strip is taken out first because setWidget() would delete it at once. A rebuild can
    // be set off by an action on one of the old tabs, whose code may still be running, so deletion
    // waits for the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(strip);
    // The scroll area fills the strip it is given; the bar's own colour shows through instead.
    strip->setAutoFillBackground(false);
    m_strip = strip;
    if (old)
        old->deleteLater();
    // The scroll bar limits the value to its range, so a position beyond the end of a shorter
    // strip lands at the edge.
    m_scroll->horizontalScrollBar()->setValue(scrolled);
    // The new tabs know nothing of a drag in progress, so dimming and outlines are put back from
    // the members.
    applyDragMarks();
    // The size hint follows the strip's width, so the parent layout has to ask for it again.
    updateGeometry();
}

void WorkspaceTabBar::installShortcuts()
{
    // Alt+1 is Focus, Alt+2 to Alt+9 the first eight workspaces; later workspaces have none.
    for (int digit = 1; digit <= 9; ++digit) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + digit)), this);
        // The keys work wherever the focus is within the window, not just in the bar.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, digit] {
            if (digit == 1) {
                select(SelectionStore::focusWorkspaceId);
                return;
            }
            // Read at the key press, so the digits follow the current order without new shortcuts.
            const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
            // Alt+2 maps to index 0 and Alt+9 to index 7. With two workspaces, Alt+4 asks for
            // index 2, which is out of range, and nothing happens.
            if (digit - 2 < workspaces.size())
                select(workspaces.at(digit - 2).id);
        });
    }
}

// Tab clicks and shortcuts both come through here, for Focus as well as for real workspaces.
void WorkspaceTabBar::select(const QUuid &id)
{
    workspaceops::selectWorkspace(m_state, id);
}

// m_creating serves as a lock: while a draft's sheet is open, further requests are ignored. Both
// closures must clear it, or no second workspace could be created.
void WorkspaceTabBar::createWorkspace()
{
    if (!m_sheets.editWorkspace || m_creating)
        return;
    const Workspace draft = makeDraft();
    m_creating = draft.id;
    // The sheet may call back after the bar is gone; the guarded pointer is null by then and the
    // closure returns early.
    QPointer<WorkspaceTabBar> self(this);
    m_sheets.editWorkspace(
        window(), draft, true,
        [self](const Workspace &saved) {
            if (!self)
                return;
            // The workspace is added before it is selected and expanded, as both refer to it by an
            // id the store must know.
            workspaceops::addWorkspace(self->m_state, saved);
            selectionStoreOf(self->m_state).setSelectedWorkspaceId(saved.id);
            workspaceops::expandWorkspace(self->m_state, saved.id);
            self->m_creating.reset();
        },
        [self] {
            if (self)
                self->m_creating.reset();
        });
}

// One lock covers all workspaces, so a second edit is ignored while the first sheet is open, even
// for another workspace. Saving and cancelling both release it.
void WorkspaceTabBar::editWorkspace(const Workspace &workspace)
{
    if (!m_sheets.editWorkspace || m_editing)
        return;
    m_editing = workspace.id;
    QPointer<WorkspaceTabBar> self(this);
    m_sheets.editWorkspace(
        window(), workspace, false,
        [self](const Workspace &saved) {
            if (!self)
                return;
            workspaceStoreOf(self->m_state).touchWorkspace(saved);
            neighboursOf(self->m_state).telemetry->track(QStringLiteral("workspace_updated"));
            self->m_editing.reset();
        },
        [self] {
            if (self)
                self->m_editing.reset();
        });
}

// The sheet gets only the workspace id and a closure that releases the lock; the bar itself stores
// no project.
void WorkspaceTabBar::addProject(const QUuid &workspaceId)
{
    if (!m_sheets.addProject || m_addProjectWorkspaceId)
        return;
    m_addProjectWorkspaceId = workspaceId;
    QPointer<WorkspaceTabBar> self(this);
    m_sheets.addProject(window(), workspaceId, [self] {
        if (self)
            self->m_addProjectWorkspaceId.reset();
    });
}

// Returns without waiting for the services. The walk is tied to the service store and guards the
// state itself, so it can go on after this bar is destroyed, and the empty continuation shows that
// nothing here waits for the result.
void WorkspaceTabBar::startAll(const Workspace &workspace)
{
    QCoro::connect(startAllServices(&m_state, workspace), &serviceRunStoreOf(m_state), [] {});
}

void WorkspaceTabBar::stopAll(const Workspace &workspace)
{
    QCoro::connect(stopAllServices(&m_state, workspace), &serviceRunStoreOf(m_state), [] {});
}

void WorkspaceTabBar::restartAll(const Workspace &workspace)
{
    QCoro::connect(restartAllServices(&m_state, workspace), &serviceRunStoreOf(m_state), [] {});
}

// Only composes the request and shows nothing. Kinds with a count of zero are left out, so two
// services and one view read "Its 2 services and 1 view go with it; running services are stopped."
ConfirmationRequest WorkspaceTabBar::deleteRequest(const AppState &state, const Workspace &workspace,
                                                   std::function<void()> onDelete)
{
    QStringList parts;
    if (!workspace.projects.isEmpty())
        parts.append(counted(workspace.projects.size(), QStringLiteral("service"), QStringLiteral("services")));
    if (const qsizetype views = layoutStoreOf(state).layoutsInWorkspace(workspace.id).size(); views > 0)
        parts.append(counted(views, QStringLiteral("view"), QStringLiteral("views")));
    if (!workspace.jobs.isEmpty())
        parts.append(counted(workspace.jobs.size(), QStringLiteral("job"), QStringLiteral("jobs")));
    if (const qsizetype sessions = viewops::agentSessionIdsOfWorkspace(state, workspace.id).size(); sessions > 0)
        parts.append(counted(sessions, QStringLiteral("agent session"), QStringLiteral("agent sessions")));

    ConfirmationRequest request;
    request.title = QStringLiteral("Delete \u201C%1\u201D?").arg(workspace.name);
    const QString what = parts.isEmpty()
        ? QStringLiteral("The workspace holds no services, views, jobs or sessions.")
        : QStringLiteral("Its %1 go with it; running services are stopped.").arg(joinedList(parts));
    request.message = what + QStringLiteral(" The workspace's folder is moved to the backups of your profile.");
    request.buttons = {
        ConfirmationButton{QStringLiteral("Delete"), ConfirmationButton::Role::destructive, std::move(onDelete)},
        ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    return request;
}

// Only one confirmation is open at a time; a second request is ignored until m_pendingDelete is
// cleared.
void WorkspaceTabBar::askToDelete(const Workspace &workspace)
{
    if (m_pendingDelete)
        return;
    m_pendingDelete = workspace.id;
    StateGuard state(&m_state);
    const QUuid id = workspace.id;
    // The closure holds a state guard and the id instead of the bar or the drawn copy. If the
    // state is gone, or the workspace is no longer stored, confirming does nothing.
    const ConfirmationRequest request = deleteRequest(m_state, workspace, [state, id] {
        if (!state)
            return;
        // The stored record as it is now: the deletion reads its services itself as well.
        for (const Workspace &current : workspaceStoreOf(*state).workspaces()) {
            if (current.id == id) {
                QCoro::connect(workspaceops::deleteWorkspace(*state, current), &workspaceStoreOf(*state), [] {});
                return;
            }
        }
    });
    // If no confirmation could be shown, the lock is released here, since otherwise later requests
    // would be ignored.
    if (!m_confirm->present(request))
        m_pendingDelete.reset();
}

// Takes the views off one at a time through the same operation that serves a single view, without
// asking first.
void WorkspaceTabBar::clearFocus()
{
    for (const Layout &layout : selectionStoreOf(m_state).focusLayouts())
        viewops::removeLayoutFromFocus(m_state, layout.id);
}

// The result says whether the tab accepts the drag: a view would be moved into the workspace, a
// workspace would be reordered. The outline changes only when the pointer reaches a different tab.
bool WorkspaceTabBar::dragOverWorkspace(const QUuid &target, const QMimeData *mime)
{
    const bool takes = chromedrag::layoutIn(mime) || chromedrag::workspaceIn(mime);
    if (takes && m_dropTargetId != target) {
        m_dropTargetId = target;
        applyDragMarks();
    }
    return takes;
}

void WorkspaceTabBar::dragLeftWorkspace(const QUuid &target)
{
    // A drag that already entered the next tab keeps that tab's outline.
    if (m_dropTargetId == target) {
        m_dropTargetId.reset();
        applyDragMarks();
    }
}

bool WorkspaceTabBar::dropOnWorkspace(const QUuid &target, const QMimeData *mime)
{
    // Cleared before anything else, because Qt sends no leave event after a drop and the outline
    // would otherwise stay.
    m_dropTargetId.reset();
    applyDragMarks();
    // A view is tried before a workspace, as the payload types are listed.
    if (const std::optional<Layout> layout = chromedrag::layoutIn(mime)) {
        const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
        // The target may have been deleted since this tab was drawn; the view then stays where it
        // is and the drop is refused.
        if (std::none_of(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.id == target; }))
            return false;
        viewops::moveLayoutToWorkspace(m_state, layout->id, target);
        return true;
    }
    if (const std::optional<Workspace> dragged = chromedrag::workspaceIn(mime)) {
        // The dimming is dropped before the move, so tabs rebuilt for the new order do not start
        // out dimmed.
        m_draggedWorkspace.reset();
        applyDragMarks();
        return reorder(dragged->id, target);
    }
    return false;
}

// Only a view is accepted. The outline goes first, so it disappears even when the drop is refused.
bool WorkspaceTabBar::dropOnFocus(const QMimeData *mime)
{
    m_focusDropTargeted = false;
    applyDragMarks();
    const std::optional<Layout> layout = chromedrag::layoutIn(mime);
    if (!layout)
        return false;
    viewops::addLayoutToFocus(m_state, layout->id);
    return true;
}

// The dragged workspace takes the target's place. An id missing from the store refuses the drop,
// while dropping a tab on itself is accepted and changes nothing.
bool WorkspaceTabBar::reorder(const QUuid &dragged, const QUuid &target)
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    const auto position = [&](const QUuid &id) -> int {
        for (int i = 0; i < workspaces.size(); ++i) {
            if (workspaces.at(i).id == id)
                return i;
        }
        return -1;
    };
    const int from = position(dragged);
    const int to = position(target);
    if (from < 0 || to < 0)
        return false;
    // The destination is a gap in the order before the move. In A B C D, dragging A onto C gives
    // gap 3 and B C A D; dragging D onto B gives gap 1 and A D B C.
    if (from != to)
        workspaceops::reorderWorkspaces(m_state, {from}, from < to ? to + 1 : to);
    return true;
}

// Works out each mark afresh from the members, setting or clearing it, so it can be called at any
// time and as often as needed.
void WorkspaceTabBar::applyDragMarks()
{
    if (m_focusTab) {
        m_focusTab->setDropOutline(m_focusDropTargeted
                                       ? std::optional(Theme::colorFromHex(QString::fromLatin1(focusColorHex)))
                                       : std::nullopt);
    }
    for (WorkspaceTab *tab : m_tabs) {
        const QUuid id = tab->workspace().id;
        // An empty optional never equals an id, so with no drag under way no tab is dimmed or
        // outlined.
        tab->setDimmed(m_draggedWorkspace == id);
        tab->setDropOutline(m_dropTargetId == id ? std::optional(Theme::colorFromHex(tab->workspace().color))
                                                 : std::nullopt);
    }
}

} // namespace bramblet
