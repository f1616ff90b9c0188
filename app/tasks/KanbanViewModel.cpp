/*
 * Keeps a working copy of one workspace's board, so that an edit shows at once while the store
 * catches up. applyChange() runs a change on the copy, signals it and queues it; drain() runs the
 * same change on the store's board and answers with a snapshot of the result. Snapshots from
 * loading, from answers and from outside updates meet in receiveStoreSnapshot(), and
 * adoptLatestSnapshot() lets one replace the copy only when no change is unanswered and no card is
 * being dragged. Filters, search text and the drag state live only here and aren't written to the
 * board. A change therefore runs twice, on two boards that may differ, and has to carry its ids
 * and times with it.
 */
#include "tasks/KanbanViewModel.h"

#include "config/ConfigurationManager.h"
#include "config/KanbanChangesInFlight.h"
#include "config/ScreenshotStorage.h"
#include "model/Json.h"
#include "model/KanbanOperations.h"

#include <QElapsedTimer>
#include <QLocale>

#include <qcoro/qcorosignal.h>

#include <deque>

namespace bramblet {

// The changes on their way to the store, applied one after another by one running task. It lives
// apart from the view model so that changes queued before the view model goes still land.
struct KanbanViewModel::Queue {
    // Both pointers empty themselves when their object goes, so the task can outlive either one
    // and has to test them after each wait.
    QPointer<KanbanBoardStore> store;
    QPointer<KanbanViewModel> owner;
    std::deque<Change> pending;
    // Counts a change from queueing until it has been applied or given up. It includes the one
    // being worked on, so it can be above 0 while `pending` is empty.
    qint64 unanswered = 0;
    bool running = false;
};

namespace {

// Left and top edges inside, right and bottom edges outside.
bool frameHolds(const QRectF &frame, const QPointF &point)
{
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
        point.y() < frame.bottom();
}

} // namespace

// The project filter starts as the view's own projects, and an empty list starts without a filter.
// It is filled from the member, not from the parameter that was moved away, so m_viewProjectIds
// has to be declared before m_projectFilters. Until the first snapshot is adopted the default
// board is shown. The update signal is connected before loading starts, so an update that comes
// while the load waits isn't missed.
KanbanViewModel::KanbanViewModel(QUuid workspaceId, QList<QUuid> viewProjectIds, ConfigurationManager &config,
                                 Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_workspaceId(workspaceId)
    , m_viewProjectIds(std::move(viewProjectIds))
    , m_config(&config)
    , m_store(config.kanbanBoardStore(workspaceId))
    , m_hooks(std::move(hooks))
    , m_queue(std::make_shared<Queue>())
    , m_board(KanbanBoard::makeDefault())
    , m_projectFilters(m_viewProjectIds.cbegin(), m_viewProjectIds.cend())
{
    m_queue->store = m_store;
    m_queue->owner = this;
    connect(&config, &ConfigurationManager::kanbanBoardDidUpdateExternally, this,
            [this](const QUuid &id, const QString &, const KanbanBoard &board, qint64 revision) {
                handleExternalUpdate(id, board, revision);
            });
    loadBoard();
}

KanbanViewModel::~KanbanViewModel() = default;

// ---- Loading and the store's boards

QCoro::Task<> KanbanViewModel::loadBoard()
{
    QPointer<KanbanViewModel> self(this);
    QPointer<KanbanBoardStore> store = m_store;
    QElapsedTimer clock;
    clock.start();
    if (!store) {
        co_return;
    }
    co_await store->loadBoard();
    if (!store || !store->cachedBoard()) {
        co_return;
    }
    Snapshot snapshot{*store->cachedBoard(), store->revision()};
    if (!snapshot.board.didMigrateDefaultColumnColors || !snapshot.board.didMigrateDefaultColumnIcons) {
        KanbanBoard board = snapshot.board;
        // updatedAt moves only when the migration reports a change, but the board is handed back
        // either way, so anything else the migration set on it is kept as well.
        if (board.migrateDefaultColumnAppearance()) {
            board.updatedAt = QDateTime::currentDateTimeUtc();
        }
        store->setBoard(board);
        // Taken again because setBoard() came after the first snapshot; the old one would carry
        // the board from before the migration.
        snapshot = Snapshot{*store->cachedBoard(), store->revision()};
        co_await store->flushPendingWrite();
    }
    if (!self) {
        co_return;
    }
    receiveStoreSnapshot(snapshot);
    // The time covers the load and any migration with its write. The card count is that of the
    // board on show, which isn't the loaded one if a drag or an unanswered change held the
    // snapshot back.
    if (m_hooks.recordLoadTiming) {
        m_hooks.recordLoadTiming(clock.elapsed(),
                                 {{QStringLiteral("workspaceId"), json::uuidText(m_workspaceId)},
                                  {QStringLiteral("kanban_board_cards"), QString::number(m_board.cards.size())}});
    }
}

// Only the newest snapshot is kept, so one that arrives late with a lower revision can't push out
// a newer one. If adoption has to wait, the snapshot stays here until a later call lets it
// through.
void KanbanViewModel::receiveStoreSnapshot(const Snapshot &snapshot)
{
    const qint64 held = m_latestSnapshot ? m_latestSnapshot->revision : -1;
    if (snapshot.revision > held) {
        m_latestSnapshot = snapshot;
    }
    adoptLatestSnapshot();
}

// Waits for unanswered changes because a snapshot taken before they reached the store would make
// the user's latest edits vanish for a moment. With two edits queued, the answer to the first, say
// revision 7, is held; the answer to the second, 8, replaces it and is adopted. During a drag it
// waits so that the cards don't shift under the pointer. Whatever ends one of these conditions has
// to call this again.
void KanbanViewModel::adoptLatestSnapshot()
{
    if (m_queue->unanswered != 0 || m_draggingCardId || !m_latestSnapshot ||
        m_latestSnapshot->revision <= m_adoptedRevision) {
        return;
    }
    // Noted even when the board turns out to be equal, so that this revision or an older one isn't
    // considered again.
    m_adoptedRevision = m_latestSnapshot->revision;
    KanbanBoard board = std::move(m_latestSnapshot->board);
    m_latestSnapshot.reset();
    // The usual end of an edit: the store's result matches what is already shown, and no view has
    // to rebuild.
    if (board == m_board) {
        return;
    }
    m_board = std::move(board);
    rebuildCardIndex();
    Q_EMIT boardChanged();
}

// The signal carries updates for every workspace, so those of other boards are dropped here.
void KanbanViewModel::handleExternalUpdate(const QUuid &workspaceId, const KanbanBoard &board, qint64 revision)
{
    if (workspaceId != m_workspaceId) {
        return;
    }
    receiveStoreSnapshot(Snapshot{board, revision});
}

// Has to follow each change of m_board, because cardsInColumn() and the edit guards read the cards
// from this index. It holds copies, not references, and leaves out archivedCards. Should an id
// occur twice, the later card wins.
void KanbanViewModel::rebuildCardIndex()
{
    QHash<QUuid, KanbanCard> index;
    index.reserve(m_board.cards.size());
    for (const KanbanCard &card : std::as_const(m_board.cards)) {
        index.insert(card.id, card);
    }
    m_cardIndex = std::move(index);
    Q_EMIT cardIndexChanged();
}

// ---- The change queue

QCoro::Task<> KanbanViewModel::drain(std::shared_ptr<Queue> queue)
{
    queue->running = true;
    while (!queue->pending.empty()) {
        QPointer<KanbanBoardStore> store = queue->store;
        if (!store) {
            break;
        }
        // Awaited for each change, not just once, so that every change starts from a loaded board;
        // the store is tested again because it may have gone meanwhile.
        co_await store->loadBoard();
        if (!store || !store->cachedBoard()) {
            break;
        }
        // Take the store's board, change it and hand it back with nothing in between.
        Change change = std::move(queue->pending.front());
        queue->pending.pop_front();
        // A wait between this copy and setBoard() would let another writer in, whose change the
        // older copy would then overwrite.
        KanbanBoard board = *store->cachedBoard();
        change(board);
        store->setBoard(std::move(board));
        // Read back after setBoard(), so that the board and the revision belong together.
        const Snapshot snapshot{*store->cachedBoard(), store->revision()};
        // Lowered before the answer goes out: adoptLatestSnapshot() refuses while the count is
        // above 0, so the last answer would otherwise never be adopted.
        --queue->unanswered;
        KanbanChangesInFlight::instance().end();
        if (queue->owner) {
            queue->owner->answerChange(snapshot);
        }
    }
    // Changes that could not reach a store (it went away) are given up, and no longer counted.
    while (!queue->pending.empty()) {
        queue->pending.pop_front();
        --queue->unanswered;
        KanbanChangesInFlight::instance().end();
    }
    queue->running = false;
}

// Counts the change before starting the task, because drain() may run up to its first real wait,
// or even to its end, within this call. A running task isn't started a second time; two of them
// could apply changes out of order.
void KanbanViewModel::queueStoreChange(Change change)
{
    ++m_queue->unanswered;
    KanbanChangesInFlight::instance().begin();
    m_queue->pending.push_back(std::move(change));
    if (!m_queue->running) {
        drain(m_queue);
    }
}

// The snapshot is taken in before the signal, so whoever waits for changesAnswered finds the
// adopted board, unless a drag still holds it back.
void KanbanViewModel::answerChange(const Snapshot &snapshot)
{
    receiveStoreSnapshot(snapshot);
    if (m_queue->unanswered == 0) {
        Q_EMIT changesAnswered();
    }
}

qint64 KanbanViewModel::unansweredChanges() const
{
    return m_queue->unanswered;
}

// Loops because a further change may have been queued by the time the waiting code resumes. `self`
// is tested before the queue member is read again.
QCoro::Task<> KanbanViewModel::changesLanded()
{
    QPointer<KanbanViewModel> self(this);
    while (self && m_queue->unanswered > 0) {
        co_await qCoro(this, &KanbanViewModel::changesAnswered);
    }
}

// The queue comes first: a change that hasn't reached the store yet wouldn't be part of what the
// store writes. The store pointer is copied so that it can still be used after the wait without
// touching this object.
QCoro::Task<> KanbanViewModel::flushPendingWrites()
{
    QPointer<KanbanBoardStore> store = m_store;
    co_await changesLanded();
    if (store) {
        co_await store->flushPendingWrite();
    }
}

// ---- Editing

void KanbanViewModel::applyChange(const Change &change)
{
    change(m_board);
    rebuildCardIndex();
    Q_EMIT boardChanged();
    queueStoreChange(change);
}

void KanbanViewModel::recordEvent(const QString &event, const QMap<QString, QString> &properties)
{
    if (m_hooks.track) {
        m_hooks.track(event, properties);
    }
}

// Ignores ids that aren't among the board's open cards, archived ones included, and records no
// event for them. The whole card is handed over as the caller had it; editCard() is the one that
// touches single fields.
void KanbanViewModel::updateCard(const KanbanCard &card)
{
    if (!m_cardIndex.contains(card.id)) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([card, now](KanbanBoard &board) {
        kanban::updateCard(board, card, now);
        board.updatedAt = now;
    });
    recordEvent(QStringLiteral("taskUpdated"));
}

// The edit runs on whichever card each board holds, so fields changed in the store in the meantime
// are kept. It is called twice, the second time possibly after the caller has returned, so it must
// not hold references to the caller's locals or depend on how often it runs. If the store's board
// no longer has the card, nothing changes there, not even updatedAt.
void KanbanViewModel::editCard(const QUuid &cardId, const std::function<void(KanbanCard &)> &edit)
{
    if (!m_cardIndex.contains(cardId)) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([cardId, edit, now](KanbanBoard &board) {
        for (KanbanCard &card : board.cards) {
            if (card.id == cardId) {
                edit(card);
                card.updatedAt = now;
                board.updatedAt = now;
                return;
            }
        }
    });
    recordEvent(QStringLiteral("taskUpdated"));
}

// The index counts all cards of the target column, hidden ones included. performDrop() converts
// its own index, which counts only shown cards, before it calls this.
void KanbanViewModel::moveCard(const QUuid &cardId, const QUuid &columnId, std::optional<qsizetype> index)
{
    if (!m_cardIndex.contains(cardId)) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([cardId, columnId, index, now](KanbanBoard &board) {
        kanban::moveCard(board, cardId, columnId, index, now);
        board.updatedAt = now;
    });
    QList<KanbanColumn> columns = m_board.columns;
    sortKanbanColumnsByOrder(columns);
    qsizetype position = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].id == columnId) {
            position = i;
            break;
        }
    }
    // The event carries only the rough place of the target column in the board's order. A column
    // that is the board's only one is reported as "first", because that test comes before the one
    // for "last".
    const QString where = position == 0  ? QStringLiteral("first")
        : position == columns.size() - 1 ? QStringLiteral("last")
                                         : QStringLiteral("middle");
    recordEvent(QStringLiteral("taskMoved"), {{QStringLiteral("column_position"), where}});
}

void KanbanViewModel::archiveCard(const QUuid &cardId)
{
    if (!m_cardIndex.contains(cardId)) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([cardId, now](KanbanBoard &board) {
        kanban::archiveCard(board, cardId, now);
        board.updatedAt = now;
    });
    recordEvent(QStringLiteral("taskArchived"));
}

// Checks the archived list itself, because the card index covers only open cards.
void KanbanViewModel::restoreCard(const QUuid &cardId, const QUuid &columnId)
{
    const bool archived = std::any_of(m_board.archivedCards.cbegin(), m_board.archivedCards.cend(),
                                      [&cardId](const KanbanCard &card) { return card.id == cardId; });
    if (!archived) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([cardId, columnId, now](KanbanBoard &board) {
        kanban::restoreArchivedCard(board, cardId, columnId, now);
        board.updatedAt = now;
    });
    recordEvent(QStringLiteral("taskRestored"));
}

void KanbanViewModel::deleteCard(const QUuid &cardId)
{
    // Read before the change, which takes the card off the board and out of the index. Both lists
    // are searched because an archived card can be deleted too.
    bool hadScreenshot = false;
    if (const auto it = m_cardIndex.constFind(cardId); it != m_cardIndex.cend()) {
        hadScreenshot = it->hasScreenshot;
    } else {
        for (const KanbanCard &card : std::as_const(m_board.archivedCards)) {
            if (card.id == cardId) {
                hadScreenshot = card.hasScreenshot;
                break;
            }
        }
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([cardId, now](KanbanBoard &board) {
        kanban::deleteCard(board, cardId);
        board.updatedAt = now;
    });
    if (hadScreenshot && m_config) {
        m_config->screenshotStorage()->deleteFiles(cardId);
    }
    recordEvent(QStringLiteral("taskDeleted"));
}

// Each board flips the label from its own state, since the change says "toggle" and not which way.
void KanbanViewModel::toggleCardLabel(const QUuid &labelId, const QUuid &cardId)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([labelId, cardId, now](KanbanBoard &board) {
        kanban::toggleCardLabel(board, labelId, cardId, now);
        board.updatedAt = now;
    });
}

void KanbanViewModel::addCard(const KanbanCard &card)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([card, now](KanbanBoard &board) {
        kanban::addCard(board, card, false);
        board.updatedAt = now;
    });
}

void KanbanViewModel::addColumn(const QString &name)
{
    KanbanColumn column;
    // Made outside the change, so that both boards know the column by the same id.
    column.id = QUuid::createUuid();
    column.name = name;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([column, now](KanbanBoard &board) {
        kanban::addColumn(board, column);
        board.updatedAt = now;
    });
    recordEvent(QStringLiteral("kanbanColumnCreated"));
}

void KanbanViewModel::renameColumn(const QUuid &columnId, const QString &name)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([columnId, name, now](KanbanBoard &board) {
        kanban::renameColumn(board, columnId, name);
        board.updatedAt = now;
    });
}

void KanbanViewModel::setColumnIcon(const QUuid &columnId, const std::optional<QString> &icon)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([columnId, icon, now](KanbanBoard &board) {
        kanban::setColumnIcon(board, columnId, icon);
        board.updatedAt = now;
    });
}

void KanbanViewModel::setColumnColor(const QUuid &columnId, const std::optional<QString> &color)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([columnId, color, now](KanbanBoard &board) {
        kanban::setColumnColor(board, columnId, color);
        board.updatedAt = now;
    });
}

// An unknown column queues no change and records no event.
void KanbanViewModel::deleteColumn(const QUuid &columnId)
{
    const bool exists = std::any_of(m_board.columns.cbegin(), m_board.columns.cend(),
                                    [&columnId](const KanbanColumn &column) { return column.id == columnId; });
    if (!exists) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([columnId, now](KanbanBoard &board) {
        kanban::deleteColumn(board, columnId, now);
        board.updatedAt = now;
    });
    recordEvent(QStringLiteral("kanbanColumnDeleted"));
}

void KanbanViewModel::addLabel(const QString &name, const QString &color)
{
    // The label gets its id here for the same reason as a new column does; the change only appends
    // the finished label.
    const KanbanLabel label{QUuid::createUuid(), name, color};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([label, now](KanbanBoard &board) {
        board.labels.append(label);
        board.updatedAt = now;
    });
}

void KanbanViewModel::updateLabel(const KanbanLabel &label)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([label, now](KanbanBoard &board) {
        kanban::updateLabel(board, label);
        board.updatedAt = now;
    });
}

void KanbanViewModel::deleteLabel(const QUuid &labelId)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    applyChange([labelId, now](KanbanBoard &board) {
        kanban::deleteLabel(board, labelId);
        board.updatedAt = now;
    });
}

// ---- Filters and reads

void KanbanViewModel::setActiveProjectFilters(const QSet<QUuid> &filters)
{
    if (filters != m_projectFilters) {
        m_projectFilters = filters;
        Q_EMIT filtersChanged();
    }
}

ScreenshotStorage *KanbanViewModel::screenshotStorage() const
{
    // Null once the configuration manager is gone, so callers have to test it.
    return m_config ? m_config->screenshotStorage() : nullptr;
}

void KanbanViewModel::setActiveLabelFilters(const QSet<QUuid> &filters)
{
    if (filters != m_labelFilters) {
        m_labelFilters = filters;
        Q_EMIT filtersChanged();
    }
}

void KanbanViewModel::setSearchText(const QString &text)
{
    if (text != m_searchText) {
        m_searchText = text;
        Q_EMIT filtersChanged();
    }
}

// Shares interfaceStateChanged with the next three setters; a listener has to read the properties
// to see which one changed.
void KanbanViewModel::setEditingCardId(std::optional<QUuid> id)
{
    if (id != m_editingCardId) {
        m_editingCardId = id;
        Q_EMIT interfaceStateChanged();
    }
}

void KanbanViewModel::setAddingCardToColumnId(std::optional<QUuid> id)
{
    if (id != m_addingCardToColumnId) {
        m_addingCardToColumnId = id;
        Q_EMIT interfaceStateChanged();
    }
}

void KanbanViewModel::setShowArchive(bool show)
{
    if (show != m_showArchive) {
        m_showArchive = show;
        Q_EMIT interfaceStateChanged();
    }
}

void KanbanViewModel::setShowLabelManager(bool show)
{
    if (show != m_showLabelManager) {
        m_showLabelManager = show;
        Q_EMIT interfaceStateChanged();
    }
}

// Gives the cards in the order of the column's cardIds, less those that fail a filter. Ids without
// an open card are skipped. The three filters must all pass, and an empty one lets everything
// through. For labels one match is enough: with filters {red, blue}, a card labelled red only is
// shown. The drag code counts positions in this list, so a change of filter changes what a drop
// index means.
QList<KanbanCard> KanbanViewModel::cardsInColumn(const KanbanColumn &column) const
{
    QList<KanbanCard> shown;
    const QLocale locale;
    const QString search = locale.toLower(m_searchText);
    for (const QUuid &id : column.cardIds) {
        const auto it = m_cardIndex.constFind(id);
        if (it == m_cardIndex.cend()) {
            continue;
        }
        const KanbanCard &card = *it;
        if (!m_projectFilters.isEmpty() && !m_projectFilters.contains(card.projectId)) {
            continue;
        }
        if (!m_labelFilters.isEmpty() &&
            std::none_of(card.labelIds.cbegin(), card.labelIds.cend(),
                         [this](const QUuid &label) { return m_labelFilters.contains(label); })) {
            continue;
        }
        // The text may stand in the title or the description. Both sides are lowered by the user's
        // locale, so letter case doesn't matter.
        if (!search.isEmpty() && !locale.toLower(card.title).contains(search) &&
            !locale.toLower(card.description).contains(search)) {
            continue;
        }
        shown.append(card);
    }
    return shown;
}

// Keeps the order of the card's own labelIds. An id for which the board has no label is left out.
QList<KanbanLabel> KanbanViewModel::labelsOfCard(const KanbanCard &card) const
{
    QList<KanbanLabel> labels;
    for (const QUuid &id : card.labelIds) {
        for (const KanbanLabel &label : m_board.labels) {
            if (label.id == id) {
                labels.append(label);
                break;
            }
        }
    }
    return labels;
}

// ---- Card drag

void KanbanViewModel::setColumnFrames(QHash<QUuid, QRectF> frames)
{
    m_columnFrames = std::move(frames);
}

void KanbanViewModel::setCardFrames(QHash<QUuid, QRectF> frames)
{
    // The dragged card is drawn under the pointer, not in its slot: its slot frame stays.
    if (m_draggingCardId) {
        if (const auto it = m_cardFrames.constFind(*m_draggingCardId); it != m_cardFrames.cend()) {
            frames.insert(*m_draggingCardId, *it);
        }
    }
    m_cardFrames = std::move(frames);
}

// From here until clearDrag() no store snapshot replaces the board, though edits made here still
// apply.
void KanbanViewModel::beginDrag(const QUuid &cardId, const QSizeF &cardSize)
{
    m_draggingCardId = cardId;
    m_draggedCardSize = cardSize;
    Q_EMIT dragChanged();
}

void KanbanViewModel::updateDropTarget(const QPointF &location)
{
    m_dragLocation = location;
    Q_EMIT dragChanged();
    QList<KanbanColumn> columns = m_board.columns;
    sortKanbanColumnsByOrder(columns);
    const KanbanColumn *target = nullptr;
    // Columns are tried in board order, so if frames overlap the first one wins.
    for (const KanbanColumn &column : std::as_const(columns)) {
        const auto frame = m_columnFrames.constFind(column.id);
        if (frame != m_columnFrames.cend() && frameHolds(*frame, location)) {
            target = &column;
            break;
        }
    }
    if (!target) {
        // Outside all columns the target is dropped, and signalled once only, not on each move of
        // the pointer.
        if (m_dropTargetColumnId) {
            m_dropTargetColumnId.reset();
            m_dropTargetIndex.reset();
            Q_EMIT dropTargetChanged();
        }
        return;
    }
    const QList<KanbanCard> shown = cardsInColumn(*target);
    // Starts at the end, which is where the card goes if the pointer is below the middle of every
    // other card or the column is empty.
    qsizetype index = shown.size();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // The dragged card is passed over as a place to land but still counted in the index;
        // performDrop() corrects for that.
        if (shown[i].id == m_draggingCardId) {
            continue;
        }
        const auto frame = m_cardFrames.constFind(shown[i].id);
        if (frame == m_cardFrames.cend()) {
            continue;
        }
        // A card's middle decides. With cards at 0 to 40 and 48 to 88, the middles are 20 and 68,
        // so a pointer at 30 gives index 1, between the two.
        if (frame->center().y() > location.y()) {
            index = i;
            break;
        }
    }
    if (m_dropTargetColumnId == target->id && m_dropTargetIndex == index) {
        return;
    }
    m_dropTargetColumnId = target->id;
    m_dropTargetIndex = index;
    Q_EMIT dropTargetChanged();
}

// Finishes the drag whether or not there is a target; without one the card stays where it was. The
// column is looked up again because the board may have changed since the target was set.
void KanbanViewModel::performDrop()
{
    if (!m_draggingCardId) {
        return;
    }
    // Copied, because clearDrag() empties the member.
    const QUuid dragged = *m_draggingCardId;
    const KanbanColumn *target = nullptr;
    if (m_dropTargetColumnId) {
        for (const KanbanColumn &column : std::as_const(m_board.columns)) {
            if (column.id == *m_dropTargetColumnId) {
                target = &column;
                break;
            }
        }
    }
    if (target) {
        const QList<KanbanCard> shown = cardsInColumn(*target);
        qsizetype index = m_dropTargetIndex.value_or(shown.size());
        QList<QUuid> shownIds;
        for (const KanbanCard &card : shown) {
            shownIds.append(card.id);
        }
        const qsizetype own = shownIds.indexOf(dragged);
        // The index still counts the dragged card if that stands before it in the same column.
        // With A, B, C shown and A dropped before C, the index is 2 and becomes 1, which is C's
        // place once A is taken out.
        if (own >= 0 && own < index) {
            --index;
        }
        // The index counts the shown cards without the dragged one; the board counts every card of
        // the column, hidden ones included. Land before the shown card that was under the pointer.
        const QUuid columnId = target->id;
        // Worked out before moveCard(), which changes m_board and with it the column that `target`
        // points to; for the same reason the column's id is passed as a copy.
        const qsizetype full = kanban::dropIndexInColumn(target->cardIds, shownIds, dragged, index);
        moveCard(dragged, columnId, full);
    }
    clearDrag();
    // Has to follow clearDrag(), as nothing is adopted while a dragged card is set. It brings in
    // any snapshot that came during the drag, unless the move just queued is still unanswered; its
    // answer then does so.
    adoptLatestSnapshot();
}

// Leaves the board as it was and takes in what the drag held back.
void KanbanViewModel::cancelDrag()
{
    if (!m_draggingCardId) {
        return;
    }
    clearDrag();
    adoptLatestSnapshot();
}

// Empties all drag state before either signal goes out, so that a listener never sees half of it.
// Adopting the held snapshot is left to the callers.
void KanbanViewModel::clearDrag()
{
    m_draggingCardId.reset();
    m_dropTargetColumnId.reset();
    m_dropTargetIndex.reset();
    m_dragLocation = QPointF();
    m_draggedCardSize = QSizeF(0, 0);
    Q_EMIT dropTargetChanged();
    Q_EMIT dragChanged();
}

} // namespace bramblet
