/*
 * Keeps at most one KanbanBoardView in step with the workspace, view and dashboard tab held in the
 * state's stores. Their change signals lead to refresh(), which reduces that state to an Identity
 * and replaces the board only when the Identity differs. The new board gets its data, and sends
 * its actions back, through callbacks in its Context that reach the stores by way of a StateGuard.
 * While there is no board, paintEvent() draws a centred text instead.
 */
#include "tasks/TodoPage.h"

#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/PerformanceTimingWriter.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "tasks/KanbanBoardView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

TodoPage::TodoPage(AppState &state, Theme &theme, std::function<bool()> reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_reduceMotion(std::move(reduceMotion))
{
    theme.repaintOnChange(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    connect(&selectionStoreOf(state), &SelectionStore::selectedWorkspaceIdChanged, this, &TodoPage::refresh);
    connect(&selectionStoreOf(state), &SelectionStore::selectedLayoutIdChanged, this, &TodoPage::refresh);
    // An Identity holds ids only, so a renamed or recoloured workspace leaves the board in place;
    // the board is therefore told separately to update its workspaces.
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, [this] {
        refresh();
        if (m_board) {
            m_board->refreshWorkspaces();
        }
    });
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::dashboard) {
            refresh();
        }
    });
    // The signals tell of later changes only, so the first board is made here. The layout must
    // exist by now, because refresh() adds the board to it.
    refresh();
}

// Null while no board is made. The pointer is good only until a refresh() with another Identity
// deletes the board.
KanbanBoardView *TodoPage::board() const
{
    return m_board.data();
}

void TodoPage::refresh()
{
    const bool shown = panelUIStoreOf(m_state).dashboardSelectedTab() == DashboardTab::kanban;
    const std::optional<QUuid> workspaceId = selectionStoreOf(m_state).selectedWorkspaceId();
    const bool focus = selectionStoreOf(m_state).isFocusWorkspaceSelected();
    std::optional<Identity> identity;
    if (shown && workspaceId && !focus) {
        // The selected id may name a workspace that is no longer in the list; the identity then
        // stays empty and the old board goes.
        const bool exists =
            std::any_of(workspaceStoreOf(m_state).workspaces().cbegin(), workspaceStoreOf(m_state).workspaces().cend(),
                        [&](const Workspace &w) { return w.id == *workspaceId; });
        if (exists) {
            identity = Identity{*workspaceId, selectionStoreOf(m_state).selectedLayoutId(), focus};
        }
    }
    // An unchanged identity keeps the board and whatever the user has open in it. If the board was
    // destroyed some other way, the QPointer is null and it is built again.
    if (identity == m_identity && (m_board || !identity)) {
        return;
    }
    m_identity = identity;
    // Deleting the widget also clears the QPointer, so from here on board() and paintEvent() see
    // that there is none.
    delete m_board;
    if (!identity) {
        update();
        return;
    }
    KanbanBoardView::Context context;
    context.workspaceId = std::get<0>(*identity);
    // With no view selected, or one the layout store does not find, viewProjectIds stays empty.
    if (const auto layoutId = selectionStoreOf(m_state).selectedLayoutId()) {
        if (const auto layout = layoutStoreOf(m_state).layoutWithId(*layoutId)) {
            for (const Project &project : workspaceops::projectsOfLayout(m_state, *layout)) {
                context.viewProjectIds.append(project.id);
            }
        }
    }
    // The callbacks live on in the board after this call, so they capture the guard by value and
    // test it before each use of the state.
    const StateGuard state(&m_state);
    const QUuid id = context.workspaceId;
    // Searches by id on every call, so the board gets the current folders; a workspace removed
    // since gives an empty list.
    context.folders = [state, id] {
        if (state) {
            for (const Workspace &w : workspaceStoreOf(*state).workspaces()) {
                if (w.id == id) {
                    return w.folders;
                }
            }
        }
        return QList<Project>();
    };
    context.projectName = [state](const QUuid &projectId) {
        const auto project = state ? workspaceops::projectWithId(*state, projectId) : std::nullopt;
        return project ? project->name : QString();
    };
    context.detailOpen = [state](bool open) {
        if (state) {
            panelUIStoreOf(*state).setKanbanDetailOpen(open);
        }
    };
    context.hooks.track = [state](const QString &event, const QMap<QString, QString> &properties) {
        if (state) {
            QVariantMap values;
            for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
                values.insert(it.key(), it.value());
            }
            trackOf(*state, event, values);
        }
    };
    context.hooks.recordLoadTiming = [state](qint64 durationMs, const QMap<QString, QString> &metadata) {
        if (state) {
            const auto &metrics = neighboursOf(*state).metrics;
            PerformanceTimingWriter::recordTiming(configFolderPathOf(*state), metrics->profilerEnabled(),
                                                  metrics->activeRunId(), QStringLiteral("kanban_load"), durationMs,
                                                  true, metadata);
        }
    };
    // Built afresh from the stores on each call, so a board that stays in place can still pick up
    // new names, colours and selection.
    context.workspaceChoices = [state] {
        KanbanWorkspaceChoices choices;
        if (!state) {
            return choices;
        }
        for (const Workspace &w : workspaceStoreOf(*state).workspaces()) {
            choices.workspaces.append({w.id, w.name, w.color});
        }
        choices.focusViewCount = selectionStoreOf(*state).focusLayouts().size();
        choices.selectedId = selectionStoreOf(*state).selectedWorkspaceId();
        choices.focusId = SelectionStore::focusWorkspaceId;
        return choices;
    };
    context.selectWorkspace = [state](const QUuid &id) {
        if (state) {
            selectionStoreOf(*state).setSelectedWorkspaceId(id);
        }
    };
    context.reduceMotion = m_reduceMotion;
    // The context is moved away here and must not be read afterwards. As parent, the page owns the
    // board.
    m_board = new KanbanBoardView(configManagerOf(m_state), m_theme, std::move(context), 300, this);
    layout()->addWidget(m_board);
    update();
}

void TodoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
    // The layout has no margins and the board is its only widget, so a text drawn here would lie
    // behind the board.
    if (m_board) {
        return;
    }
    const DashboardTab tab = panelUIStoreOf(m_state).dashboardSelectedTab();
    if (tab != DashboardTab::kanban) {
        // The other tabs' pages are not made here; their title stands in.
        p.setFont(systemFont(13, QFont::DemiBold));
        p.setPen(m_theme.textSecondary());
        p.drawText(rect(), Qt::AlignCenter, dashboardTabTitle(tab));
        return;
    }
    p.setFont(systemFont(13, QFont::Medium));
    p.setPen(m_theme.textTertiary());
    p.drawText(rect(), Qt::AlignCenter,
               selectionStoreOf(m_state).isFocusWorkspaceSelected()
                   ? QStringLiteral("Select a workspace to see its tasks")
                   : QStringLiteral("No workspace selected"));
}

} // namespace bramblet
