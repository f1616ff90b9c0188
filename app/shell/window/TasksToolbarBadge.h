#pragma once

// The small button of the window chrome that sums up the task board of the workspace in view:
// one icon and one number for each of the four standard columns, counting the open cards of the
// selected view's projects (or the selected service's project; every card without either).
// Clicking it opens the dashboard on its To-Do tab, or closes the dashboard when that tab shows.
//
// Counts come from the workspace's board store when the selection changes, and are updated in
// place when a store announces a newer revision; an older load never replaces newer counts.

#include "config/KanbanBoardStore.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;
class Theme;

class TasksToolbarBadge : public QAbstractButton {
    Q_OBJECT

public:
    struct ColumnCount {
        QUuid id;
        QString icon;
        QColor color;
        int count = 0;
        bool operator==(const ColumnCount &) const = default;
    };
    struct Context {
        std::optional<QUuid> selectedWorkspaceId;
        std::optional<QUuid> boardWorkspaceId;
        std::optional<QSet<QUuid>> projectIds; // none: every card counts
        bool operator==(const Context &) const = default;
    };

    TasksToolbarBadge(AppState &state, Theme &theme, QWidget *parent = nullptr);
    ~TasksToolbarBadge() override;

    static Context makeContext(const AppState &state);
    static QList<ColumnCount> countColumns(const KanbanBoard &board, const std::optional<QSet<QUuid>> &projectIds);

    const QList<ColumnCount> &columnCounts() const { return m_counts; }
    // Loads the board in view again; the previous counts stay until it arrives.
    void refresh();
    // A board store's newer revision; anything older or for another board is dropped.
    void handleExternalBoardUpdate(const QUuid &workspaceId, const KanbanBoard &board, qint64 revision);
    // Completes once the running refresh applied or dropped its result (tests).
    bool isRefreshing() const { return m_refreshing; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> runRefresh(quint64 generation, Context context);
    void applySnapshots(const Context &context);
    void toggleTasksDashboard();

    AppState &m_state;
    Theme &m_theme;
    QList<ColumnCount> m_counts;
    QHash<QUuid, KanbanBoardStore::Snapshot> m_snapshots;
    quint64 m_generation = 0; // a newer refresh cancels the older one
    bool m_refreshing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
