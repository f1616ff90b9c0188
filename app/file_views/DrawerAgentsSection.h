#pragma once

// The drawer's strip of agent sessions shown in panes of views: a header with the title, a count
// per run state, the filter to the selected workspace and a tap that folds the list, and at most
// eight rows (more scroll), each taking the user to its agent. The rows are derived afresh from the
// state, the session store and the pane interface state whenever one of them changes; the two
// choices (folded, filtered) are the interface state's and saved with it.

#include "agents/SessionStore.h"
#include "model/AgentSession.h"
#include "model/Layout.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/ThemeFill.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class QLocale;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace bramblet {

class AppState;
class PaneIconButton;
class PanelUIStore;
class Theme;

struct DrawerAgentRowModel {
    AgentSession session;
    QString name;
    QString place;
    AgentRunState state = AgentRunState::stopped;
    bool isWorking = false;
    QDateTime lastWorkedAt;
};

// What the rows are made of, read from the state and the session store.
struct DrawerAgentInputs {
    QList<Layout> layouts;
    QList<Workspace> workspaces;
    // The views that pass the workspace filter; none: every view.
    std::optional<QSet<QUuid>> filterLayoutIds;
    QMap<QUuid, AgentSession> sessions;
    std::function<AgentRunState(const QUuid &)> runState;
    QMap<QUuid, QDateTime> lastWorkedAt;
    std::function<std::optional<Project>(const AgentSession &, const Workspace &)> projectForSession;
};

// One count of the header.
struct DrawerAgentStateGroup {
    AgentRunState dotState;
    int count = 0;
    QString text;
    QString tooltip;
};

namespace drawer_agents {

QList<DrawerAgentRowModel> rows(const DrawerAgentInputs &inputs);
// None unless the filter is on and a workspace is selected; the Focus list's views for Focus.
// The views' lists are asked for only when they count.
std::optional<QSet<QUuid>> filterLayoutIds(bool filterOn, std::optional<QUuid> selectedWorkspaceId,
                                           const std::function<QList<Layout>()> &focusLayouts,
                                           const std::function<QList<Layout>(const QUuid &)> &workspaceLayouts);
QList<DrawerAgentStateGroup> stateSummary(const QList<DrawerAgentRowModel> &rows);
QString helpText(const DrawerAgentRowModel &row, const QLocale &locale);
QString relativeWorkedText(const QDateTime &date, const QDateTime &now);
// The list's height for a number of rows: 26 each, at most eight, one row's for none.
int listHeight(int rowCount);

} // namespace drawer_agents

class DrawerAgentsSection : public ThemeFill {
    Q_OBJECT

public:
    struct Hooks {
        // Takes the user to the agent: its workspace and view selected, its pane focused.
        std::function<void(const QUuid &sessionId)> open;
        // The small run-state dot beside a name and a count; empty: no dot.
        std::function<QWidget *(AgentRunState state, QWidget *parent)> stateDot;
        std::function<QDateTime()> now;
        // The agent session whose pane the person works in (the window's navigation state); empty:
        // no row is marked. Its owner calls refreshActive() when it changes.
        std::function<std::optional<QUuid>()> activeAgentSessionId;
    };

    // `sessions` may be null (a program without agent terminals): the section lists nothing.
    DrawerAgentsSection(Theme &theme, AppState &state, SessionStore *sessions, PanelUIStore &panelUI, Hooks hooks,
                        QWidget *parent = nullptr);

    QList<DrawerAgentRowModel> rows() const;
    std::optional<QSet<QUuid>> filterLayoutIds() const;
    void setCollapsed(bool collapsed);
    void setShowsSelectedWorkspaceOnly(bool only);
    void toggleCollapsed();
    void toggleWorkspaceFilter();

    // Builds the rows again now (they are rebuilt at the next turn after any change).
    void refresh();
    // Marks the active agent's row again; nothing else changes.
    void refreshActive();

    // What is shown, for tests.
    QWidget *header() const { return m_header; }
    PaneIconButton *filterButton() const { return m_filter; }
    QScrollArea *list() const { return m_list; }
    QList<QWidget *> rowWidgets() const { return m_rowWidgets; }
    QStringList countTexts() const;
    bool isRowActive(int index) const;
    QString emptyText() const;

private:
    void scheduleRefresh();
    void rebuildHeader(const QList<DrawerAgentRowModel> &rows);
    void rebuildList(const QList<DrawerAgentRowModel> &rows);
    QDateTime now() const;
    std::optional<QUuid> activeAgentSessionId() const;

    Theme &m_theme;
    AppState &m_state;
    SessionStore *m_sessions;
    PanelUIStore &m_panelUI;
    Hooks m_hooks;
    bool m_pending = false;
    QWidget *m_header = nullptr;
    QWidget *m_counts = nullptr;
    PaneIconButton *m_filter = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rowWidgets;
    QTimer *m_minute = nullptr;
};

} // namespace bramblet
