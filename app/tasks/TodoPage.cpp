#include "tasks/TodoPage.h"

#include "state/AppState.h"
#include "state/PanelUIStore.h"
#include "state/PerformanceTimingWriter.h"
#include "state/SelectionStore.h"
#include "state/StateNeighbours.h"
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
    connect(&state.selectionStore(), &SelectionStore::selectedWorkspaceIdChanged, this, &TodoPage::refresh);
    connect(&state.selectionStore(), &SelectionStore::selectedLayoutIdChanged, this, &TodoPage::refresh);
    connect(&state.workspaceStore(), &WorkspaceStore::workspacesChanged, this, [this] {
        refresh();
        if (m_board) {
            m_board->refreshWorkspaces();
        }
    });
    connect(&state.panelUIStore(), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::dashboard) {
            refresh();
        }
    });
    refresh();
}

KanbanBoardView *TodoPage::board() const
{
    return m_board.data();
}

void TodoPage::refresh()
{
    const bool shown = m_state.panelUIStore().dashboardSelectedTab() == DashboardTab::kanban;
    const std::optional<QUuid> workspaceId = m_state.selectionStore().selectedWorkspaceId();
    const bool focus = m_state.isFocusWorkspaceSelected();
    std::optional<Identity> identity;
    if (shown && workspaceId && !focus) {
        const bool exists = std::any_of(m_state.workspaces().cbegin(), m_state.workspaces().cend(),
                                        [&](const Workspace &w) { return w.id == *workspaceId; });
        if (exists) {
            identity = Identity{*workspaceId, m_state.selectionStore().selectedLayoutId(), focus};
        }
    }
    if (identity == m_identity && (m_board || !identity)) {
        return;
    }
    m_identity = identity;
    delete m_board;
    if (!identity) {
        update();
        return;
    }
    KanbanBoardView::Context context;
    context.workspaceId = std::get<0>(*identity);
    if (const auto layoutId = m_state.selectionStore().selectedLayoutId()) {
        if (const auto layout = m_state.layoutWithId(*layoutId)) {
            for (const Project &project : m_state.projectsOfLayout(*layout)) {
                context.viewProjectIds.append(project.id);
            }
        }
    }
    QPointer<AppState> state(&m_state);
    const QUuid id = context.workspaceId;
    context.folders = [state, id] {
        if (state) {
            for (const Workspace &w : state->workspaces()) {
                if (w.id == id) {
                    return w.folders;
                }
            }
        }
        return QList<Project>();
    };
    context.projectName = [state](const QUuid &projectId) {
        const auto project = state ? state->projectWithId(projectId) : std::nullopt;
        return project ? project->name : QString();
    };
    context.detailOpen = [state](bool open) {
        if (state) {
            state->panelUIStore().setKanbanDetailOpen(open);
        }
    };
    context.hooks.track = [state](const QString &event, const QMap<QString, QString> &properties) {
        if (state) {
            QVariantMap values;
            for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
                values.insert(it.key(), it.value());
            }
            state->track(event, values);
        }
    };
    context.hooks.recordLoadTiming = [state](qint64 durationMs, const QMap<QString, QString> &metadata) {
        if (state) {
            const auto &metrics = state->neighbours().metrics;
            PerformanceTimingWriter::recordTiming(state->configFolderPath(), metrics->profilerEnabled(),
                                                  metrics->activeRunId(), QStringLiteral("kanban_load"), durationMs,
                                                  true, metadata);
        }
    };
    context.workspaceChoices = [state] {
        KanbanWorkspaceChoices choices;
        if (!state) {
            return choices;
        }
        for (const Workspace &w : state->workspaces()) {
            choices.workspaces.append({w.id, w.name, w.color});
        }
        choices.focusViewCount = state->focusLayouts().size();
        choices.selectedId = state->selectionStore().selectedWorkspaceId();
        choices.focusId = AppState::focusWorkspaceId;
        return choices;
    };
    context.selectWorkspace = [state](const QUuid &id) {
        if (state) {
            state->selectionStore().setSelectedWorkspaceId(id);
        }
    };
    context.reduceMotion = m_reduceMotion;
    m_board = new KanbanBoardView(m_state.configManager(), m_theme, std::move(context), 300, this);
    layout()->addWidget(m_board);
    update();
}

void TodoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
    if (m_board) {
        return;
    }
    const DashboardTab tab = m_state.panelUIStore().dashboardSelectedTab();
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
               m_state.isFocusWorkspaceSelected() ? QStringLiteral("Select a workspace to see its tasks")
                                                  : QStringLiteral("No workspace selected"));
}

} // namespace bramblet
