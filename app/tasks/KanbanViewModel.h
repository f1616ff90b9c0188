#pragma once

// The view model of one workspace's task board, on the GUI thread. It shows its own copy of the
// board so that an edit appears at once, and never writes that copy to the store: every edit is
// replayed, in order, as a change of whatever board the workspace's store holds at that moment.
// The store's board is taken over by revision once none of our edits is on its way and no card is
// being dragged, so edits made elsewhere (the task routes of the API) merge with ours.

#include "config/KanbanBoardStore.h"
#include "model/KanbanBoard.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class ConfigurationManager;
class ScreenshotStorage;

class KanbanViewModel : public QObject {
    Q_OBJECT

public:
    // A change of a board in place; it holds only values taken when the edit was made.
    using Change = std::function<void(KanbanBoard &)>;
    using Snapshot = KanbanBoardStore::Snapshot;

    struct Hooks {
        // Analytics events ("taskMoved" carries "column_position").
        std::function<void(const QString &event, const QMap<QString, QString> &properties)> track;
        // The load's timing event, "kanban_load", with its metadata; recorded during a profiling run.
        std::function<void(qint64 durationMs, const QMap<QString, QString> &metadata)> recordLoadTiming;
    };

    KanbanViewModel(QUuid workspaceId, QList<QUuid> viewProjectIds, ConfigurationManager &config, Hooks hooks = {},
                    QObject *parent = nullptr);
    ~KanbanViewModel() override;

    QUuid workspaceId() const { return m_workspaceId; }
    const KanbanBoard &board() const { return m_board; }
    const QHash<QUuid, KanbanCard> &cardIndex() const { return m_cardIndex; }
    const QList<QUuid> &viewProjectIds() const { return m_viewProjectIds; }
    KanbanBoardStore *store() const { return m_store; }
    // Where the cards' screenshots are kept; null once the configuration is gone.
    ScreenshotStorage *screenshotStorage() const;
    // True once the stored board has been shown.
    bool isLoaded() const { return m_adoptedRevision >= 0; }

    // Filters. Empty sets and an empty search text filter nothing.
    const QSet<QUuid> &activeProjectFilters() const { return m_projectFilters; }
    const QSet<QUuid> &activeLabelFilters() const { return m_labelFilters; }
    const QString &searchText() const { return m_searchText; }
    void setActiveProjectFilters(const QSet<QUuid> &filters);
    void setActiveLabelFilters(const QSet<QUuid> &filters);
    void setSearchText(const QString &text);

    // What the board's views have open.
    std::optional<QUuid> editingCardId() const { return m_editingCardId; }
    std::optional<QUuid> addingCardToColumnId() const { return m_addingCardToColumnId; }
    bool showArchive() const { return m_showArchive; }
    bool showLabelManager() const { return m_showLabelManager; }
    void setEditingCardId(std::optional<QUuid> id);
    void setAddingCardToColumnId(std::optional<QUuid> id);
    void setShowArchive(bool show);
    void setShowLabelManager(bool show);

    // Editing. Each changes the shown board in one step, stamps the board's updatedAt and queues the
    // same change for the store.
    void updateCard(const KanbanCard &card);
    // Changes one part of a card as it is stored when the change lands, so that fields edited
    // elsewhere meanwhile are kept. Nothing happens for a card not on the board.
    void editCard(const QUuid &cardId, const std::function<void(KanbanCard &)> &edit);
    // `index` counts the column's other cards; none means the bottom.
    void moveCard(const QUuid &cardId, const QUuid &columnId, std::optional<qsizetype> index);
    void archiveCard(const QUuid &cardId);
    void restoreCard(const QUuid &cardId, const QUuid &columnId);
    void deleteCard(const QUuid &cardId);
    void toggleCardLabel(const QUuid &labelId, const QUuid &cardId);
    // The new-card entry of a column: the card at the bottom of its column.
    void addCard(const KanbanCard &card);
    void addColumn(const QString &name);
    void renameColumn(const QUuid &columnId, const QString &name);
    void setColumnIcon(const QUuid &columnId, const std::optional<QString> &icon);
    void setColumnColor(const QUuid &columnId, const std::optional<QString> &color);
    void deleteColumn(const QUuid &columnId);
    void addLabel(const QString &name, const QString &color);
    void updateLabel(const KanbanLabel &label);
    void deleteLabel(const QUuid &labelId);

    // An analytics event of the board's views ("taskCreated" with its source).
    void track(const QString &event, const QMap<QString, QString> &properties = {}) { recordEvent(event, properties); }

    // The cards a column shows under the filters, in the column's order.
    QList<KanbanCard> cardsInColumn(const KanbanColumn &column) const;
    QList<KanbanLabel> labelsOfCard(const KanbanCard &card) const;

    // Card drag. Frames and the pointer are in one coordinate space (the window's). The views
    // report every frame laid out now, replacing the earlier ones; the dragged card keeps its
    // frame while it moves.
    void setColumnFrames(QHash<QUuid, QRectF> frames);
    void setCardFrames(QHash<QUuid, QRectF> frames);
    const QHash<QUuid, QRectF> &columnFrames() const { return m_columnFrames; }
    void beginDrag(const QUuid &cardId, const QSizeF &cardSize);
    std::optional<QUuid> draggingCardId() const { return m_draggingCardId; }
    std::optional<QUuid> dropTargetColumnId() const { return m_dropTargetColumnId; }
    std::optional<qsizetype> dropTargetIndex() const { return m_dropTargetIndex; }
    QPointF dragGlobalLocation() const { return m_dragLocation; }
    QSizeF draggedCardSize() const { return m_draggedCardSize; }
    void updateDropTarget(const QPointF &location);
    // Moves the dragged card to the drop target, if any, and ends the drag.
    void performDrop();
    // Ends the drag without moving anything.
    void cancelDrag();

    // The change queue and the store's boards.
    void queueStoreChange(Change change);
    qint64 unansweredChanges() const;
    qint64 adoptedRevision() const { return m_adoptedRevision; }
    void receiveStoreSnapshot(const Snapshot &snapshot);
    void adoptLatestSnapshot();
    void rebuildCardIndex();
    // Finishes once every change queued so far has reached the store.
    QCoro::Task<> changesLanded();
    // What the board view does when it goes away: lets the queued changes land, then writes the
    // store's board at once.
    QCoro::Task<> flushPendingWrites();

Q_SIGNALS:
    void boardChanged();
    void cardIndexChanged();
    void filtersChanged();
    void interfaceStateChanged();
    void dragChanged();
    void dropTargetChanged();
    // Every queued change has been answered.
    void changesAnswered();

private:
    struct Queue;
    // Applies the queued changes to the store one after another; it keeps the queue alive, so
    // changes queued before the view model goes still land.
    static QCoro::Task<> drain(std::shared_ptr<Queue> queue);
    void applyChange(const Change &change);
    void recordEvent(const QString &event, const QMap<QString, QString> &properties = {});
    QCoro::Task<> loadBoard();
    void handleExternalUpdate(const QUuid &workspaceId, const KanbanBoard &board, qint64 revision);
    void answerChange(const Snapshot &snapshot);
    void clearDrag();

    QUuid m_workspaceId;
    QList<QUuid> m_viewProjectIds;
    QPointer<ConfigurationManager> m_config;
    QPointer<KanbanBoardStore> m_store;
    Hooks m_hooks;
    std::shared_ptr<Queue> m_queue;

    KanbanBoard m_board;
    QHash<QUuid, KanbanCard> m_cardIndex;
    QSet<QUuid> m_projectFilters;
    QSet<QUuid> m_labelFilters;
    QString m_searchText;
    std::optional<QUuid> m_editingCardId;
    std::optional<QUuid> m_addingCardToColumnId;
    bool m_showArchive = false;
    bool m_showLabelManager = false;

    std::optional<QUuid> m_draggingCardId;
    std::optional<QUuid> m_dropTargetColumnId;
    std::optional<qsizetype> m_dropTargetIndex;
    QPointF m_dragLocation;
    QSizeF m_draggedCardSize;
    QHash<QUuid, QRectF> m_columnFrames;
    QHash<QUuid, QRectF> m_cardFrames;

    qint64 m_adoptedRevision = -1;
    std::optional<Snapshot> m_latestSnapshot;
};

} // namespace bramblet
