/*
 * Paints an icon and a number for each tracked board column and keeps the numbers current from two
 * sources: a load started by refresh() and updates announced by the configuration manager. Both
 * put a snapshot per workspace into m_snapshots, replace a stored one only by a higher revision,
 * and end in applySnapshots(), which recounts and repaints on a difference. makeContext() decides
 * which board and which projects count, and a load checks that answer again after its wait.
 */
#include "shell/window/TasksToolbarBadge.h"

#include "config/ConfigurationManager.h"
#include "processes/ServiceViewModel.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace bramblet {

namespace {

const QSet<QString> &trackedColumnNames()
{
    static const QSet<QString> names{QStringLiteral("backlog"), QStringLiteral("to-do"), QStringLiteral("in progress"),
                                     QStringLiteral("done")};
    return names;
}

constexpr int kItemSpacing = 8;
constexpr int kIconSpacing = 3;
constexpr int kPadH = 8;
constexpr int kPadV = 3;

} // namespace

TasksToolbarBadge::TasksToolbarBadge(AppState &state, Theme &theme, QWidget *parent)
    : QAbstractButton(parent)
    , m_state(state)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("tasksBadge"));
    setToolTip(QStringLiteral("Tasks overview"));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &TasksToolbarBadge::toggleTasksDashboard);
    // The list compiles only while the three signals have the same signature, since its elements
    // must share one pointer type.
    for (auto signal : {&SelectionStore::selectedWorkspaceIdChanged, &SelectionStore::selectedLayoutIdChanged,
                        &SelectionStore::selectedProjectIdChanged}) {
        connect(&selectionStoreOf(state), signal, this, &TasksToolbarBadge::refresh);
    }
    connect(&configManagerOf(state), &ConfigurationManager::kanbanBoardDidUpdateExternally, this,
            [this](const QUuid &workspaceId, const QString &, const KanbanBoard &board, qint64 revision) {
                handleExternalBoardUpdate(workspaceId, board, revision);
            });
    theme.repaintOnChange(this);
    // Nothing is counted until a refresh, so the first one is started here instead of waiting for
    // a selection change.
    refresh();
}

// A suspended load holds its own reference to this flag, so it can still read it after the badge
// is gone.
TasksToolbarBadge::~TasksToolbarBadge()
{
    *m_alive = false;
}

// A selected layout that can be found decides alone: its workspace gives the board and its
// projects the filter, and the selected service is not consulted. Otherwise the board is that of
// the selected workspace and the filter is the project of the selected service.
TasksToolbarBadge::Context TasksToolbarBadge::makeContext(const AppState &state)
{
    Context context;
    std::optional<Layout> layout;
    if (const auto id = selectionStoreOf(state).selectedLayoutId()) {
        layout = layoutStoreOf(state).layoutWithId(*id);
    }
    context.selectedWorkspaceId = selectionStoreOf(state).selectedWorkspaceId();
    if (layout) {
        context.boardWorkspaceId = layout->workspaceId;
        QSet<QUuid> ids;
        for (const Project &project : workspaceops::projectsOfLayout(state, *layout)) {
            ids.insert(project.id);
        }
        // A layout without projects leaves the filter unset, which counts every card; an empty set
        // would count none.
        if (!ids.isEmpty()) {
            context.projectIds = ids;
        }
        return context;
    }
    // The focus workspace supplies no board of its own, so without a layout the badge ends up
    // empty there.
    if (context.selectedWorkspaceId && *context.selectedWorkspaceId != SelectionStore::focusWorkspaceId) {
        context.boardWorkspaceId = context.selectedWorkspaceId;
    }
    if (const auto serviceId = selectionStoreOf(state).selectedProjectId()) {
        if (ServiceViewModel *model = serviceRunStoreOf(state).viewModel(*serviceId)) {
            if (const auto project = workspaceops::projectOfService(state, model->project())) {
                context.projectIds = QSet<QUuid>{project->id};
            }
        }
    }
    return context;
}

// A "Done" column with five cards, one archived and another from a project outside the filter,
// counts 3. A tracked column without matching cards still appears, with 0.
QList<TasksToolbarBadge::ColumnCount> TasksToolbarBadge::countColumns(const KanbanBoard &board,
                                                                      const std::optional<QSet<QUuid>> &projectIds)
{
    QList<KanbanColumn> columns;
    for (const KanbanColumn &column : board.columns) {
        if (trackedColumnNames().contains(column.name.toLower())) {
            columns.append(column);
        }
    }
    // Columns with equal order values keep the sequence they have on the board.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const KanbanColumn &a, const KanbanColumn &b) { return a.order < b.order; });
    QList<ColumnCount> counts;
    for (const KanbanColumn &column : std::as_const(columns)) {
        ColumnCount c;
        c.id = column.id;
        // The column's own icon comes first, then the default for its name, then an empty name.
        c.icon = column.icon.value_or(KanbanColumn::defaultIcon(column.name.toLower()).value_or(QString()));
        c.color = Theme::colorFromHex(column.color.value_or(QStringLiteral("6B7280")));
        c.count = int(std::count_if(board.cards.cbegin(), board.cards.cend(), [&](const KanbanCard &card) {
            return card.columnId == column.id && !card.isArchived &&
                (!projectIds || projectIds->contains(card.projectId));
        }));
        counts.append(c);
    }
    return counts;
}

void TasksToolbarBadge::refresh()
{
    const Context context = makeContext(m_state);
    // Raised even when no workspace is selected, so a load still under way is dropped instead of
    // bringing back the counts cleared below.
    ++m_generation;
    if (!context.selectedWorkspaceId) {
        m_refreshing = false;
        m_snapshots.clear();
        if (!m_counts.isEmpty()) {
            m_counts.clear();
            updateGeometry();
            update();
        }
        return;
    }
    // Set before the call because a QCoro task starts at once: without a board it runs to its end,
    // clearing the flag, before runRefresh() returns.
    m_refreshing = true;
    runRefresh(m_generation, context);
}

// The context is taken by value so that it lives in the coroutine frame; a reference to the
// caller's local would dangle after the first suspension.
QCoro::Task<> TasksToolbarBadge::runRefresh(quint64 generation, Context context)
{
    // This copy outlives the badge. It is tested first after the wait, and the short circuit then
    // keeps the members from being read.
    std::shared_ptr<bool> alive = m_alive;
    std::optional<std::pair<QUuid, KanbanBoardStore::Snapshot>> loaded;
    if (context.boardWorkspaceId) {
        // The store can be destroyed while the load is pending, which is why the guarded pointer
        // is tested again after the wait.
        QPointer<KanbanBoardStore> store = configManagerOf(m_state).kanbanBoardStore(*context.boardWorkspaceId);
        if (store) {
            co_await store->loadBoard();
            if (store && store->cachedBoard()) {
                loaded = {*context.boardWorkspaceId, {*store->cachedBoard(), store->revision()}};
            }
        }
    }
    // The badge went, a newer refresh started, or what is in view changed: drop the result.
    if (!*alive || generation != m_generation || makeContext(m_state) != context) {
        co_return;
    }
    m_refreshing = false;
    if (loaded) {
        const auto it = m_snapshots.constFind(loaded->first);
        // An update announced during the load may already have stored revision 8; a load that
        // returns 7 or 8 then leaves it in place.
        if (it == m_snapshots.cend() || loaded->second.revision > it->revision) {
            m_snapshots.insert(loaded->first, loaded->second);
        }
    }
    applySnapshots(context);
}

void TasksToolbarBadge::handleExternalBoardUpdate(const QUuid &workspaceId, const KanbanBoard &board, qint64 revision)
{
    const Context context = makeContext(m_state);
    if (!context.boardWorkspaceId || *context.boardWorkspaceId != workspaceId) {
        return;
    }
    const auto it = m_snapshots.constFind(workspaceId);
    // With revision 7 stored, 7 is dropped and 8 accepted. With nothing stored yet, any revision
    // from 0 up is accepted.
    if (it != m_snapshots.cend() ? it->revision >= revision : revision < 0) {
        return;
    }
    m_snapshots.insert(workspaceId, KanbanBoardStore::Snapshot{board, revision});
    applySnapshots(context);
}

// Without a board or a snapshot for it the counts become empty, which also shrinks the badge to
// nothing. The width depends on the counts, so a change needs a new layout as well as a repaint.
void TasksToolbarBadge::applySnapshots(const Context &context)
{
    QList<ColumnCount> counts;
    if (context.boardWorkspaceId) {
        const auto it = m_snapshots.constFind(*context.boardWorkspaceId);
        if (it != m_snapshots.cend()) {
            counts = countColumns(it->board, context.projectIds);
        }
    }
    if (counts != m_counts) {
        m_counts = counts;
        updateGeometry();
        update();
    }
}

// Closes the dashboard only when it is open on this tab; open on another tab, it switches to this
// one.
void TasksToolbarBadge::toggleTasksDashboard()
{
    PanelUIStore &ui = panelUIStoreOf(m_state);
    if (ui.isDashboardDrawerVisible() && ui.dashboardSelectedTab() == DashboardTab::kanban) {
        ui.hideDashboard();
        ui.restoreKeyboardFocusAfterDashboard();
        return;
    }
    ui.openDashboard(DashboardTab::kanban);
}

// The fixed size policy makes this the actual size. With two columns, icons 12 wide and numbers 7
// wide, the width is 2 * (12 + 3 + 7) + 8 + 16 = 68. Spacing falls only between items, and the
// empty case returns early because size() - 1 would be negative.
QSize TasksToolbarBadge::sizeHint() const
{
    if (m_counts.isEmpty()) {
        return {0, 0};
    }
    const QFontMetrics numbers(systemFont(12, QFont::DemiBold, true));
    const int icon = SymbolIcon::sideForPointSize(10);
    int width = 0;
    for (const ColumnCount &c : m_counts) {
        width += icon + kIconSpacing + numbers.horizontalAdvance(QString::number(c.count));
    }
    width += kItemSpacing * int(m_counts.size() - 1) + 2 * kPadH;
    return {width, std::max(icon, numbers.height()) + 2 * kPadV};
}

void TasksToolbarBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Font, icon side and spacings must match sizeHint(), or the last number no longer fits the
    // widget.
    const QFont font = systemFont(12, QFont::DemiBold, true);
    const QFontMetrics numbers(font);
    p.setFont(font);
    const int icon = SymbolIcon::sideForPointSize(10);
    qreal x = kPadH;
    for (const ColumnCount &c : m_counts) {
        SymbolIcon::paint(p, QRectF(x, (height() - icon) / 2.0, icon, icon), c.icon, c.color);
        x += icon + kIconSpacing;
        const QString text = QString::number(c.count);
        QColor textColor = c.color;
        // Scales the column colour's own alpha, so a colour that is already translucent becomes
        // fainter still.
        textColor.setAlphaF(0.8f * textColor.alphaF());
        p.setPen(textColor);
        p.drawText(QRectF(x, 0, numbers.horizontalAdvance(text) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += numbers.horizontalAdvance(text) + kItemSpacing;
    }
    if (showsFocusRing(this)) {
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, m_theme.accent());
    }
}

} // namespace bramblet
