/*
 * Holds one board in memory and moves it to and from storage through the persistence functions.
 * m_revision rises with each change and m_storedRevision records the revision that storage holds,
 * so a difference between them means there is something to write. A change goes into the cache,
 * then to the change handler, then to a delay timer that ends in writeNow(). loadBoard() fills the
 * cache once, and reload() takes over what storage holds only while no local change is waiting.
 * The loading and writing coroutines copy what they need before suspending and check a QPointer
 * afterwards, since the store may be deleted meanwhile.
 */
#include "config/KanbanBoardStore.h"

#include "config/StorageError.h"
#include "model/Json.h"
#include "model/KanbanOperations.h"
#include "model/Log.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace bramblet {

KanbanBoardStore::KanbanBoardStore(QUuid workspaceId, KanbanBoardPersistence persistence, ChangeHandler onChange,
                                   std::chrono::milliseconds writeDelay, std::shared_ptr<TimerSource> timers,
                                   QObject *parent)
    : QObject(parent)
    , m_workspaceId(workspaceId)
    , m_persistence(std::move(persistence))
    , m_onChange(std::move(onChange))
    , m_debounce(std::move(timers), writeDelay)
{
    // The timer dies with the store, so a released store never writes late.
    m_debounce.setCallback([this] { writeNow(); });
}

KanbanBoardStore::~KanbanBoardStore() = default;

void KanbanBoardStore::log(const QString &text) const
{
    bramblet::log(u"KanbanBoardStore", text);
}

void KanbanBoardStore::notify()
{
    // The cache is dereferenced unchecked, so it must be filled before this is called.
    if (m_onChange) {
        m_onChange(Snapshot{*m_cache, m_revision});
    }
}

void KanbanBoardStore::setBoard(KanbanBoard board)
{
    m_cache = std::move(board);
    ++m_revision;
    notify();
    scheduleWrite();
}

void KanbanBoardStore::scheduleWrite()
{
    m_debounce.start();
}

QCoro::Task<> KanbanBoardStore::loadBoard()
{
    if (m_cache) {
        co_return;
    }
    QPointer<KanbanBoardStore> self(this);
    if (m_loading) {
        co_await qCoro(this, &KanbanBoardStore::loadFinished);
        co_return;
    }
    m_loading = true;
    // A copy keeps the functions alive if the store is deleted during one of the awaits below.
    const KanbanBoardPersistence persistence = m_persistence;
    const QString id = json::uuidText(m_workspaceId);
    LoadResult result;
    std::optional<QString> failure;
    try {
        std::optional<KanbanBoard> stored = co_await persistence.load();
        result.board = stored ? std::move(*stored) : KanbanBoard::makeDefault();
        const QHash<QUuid, QUuid> map = co_await persistence.projectIdByServiceId();
        result.assignedToProjects = kanban::assignCardsToProjects(result.board, map);
    } catch (const std::exception &e) {
        failure = errorDescription(e);
    }
    if (failure) {
        bramblet::log(u"KanbanBoardStore",
                      QStringLiteral("Load failed for workspace ") + id + QStringLiteral(": ") + *failure);
        // The default board stands in for the unreadable one. It does not raise the revision, so
        // it is not written by itself, and readFailed makes the first real write copy the stored
        // board aside.
        result = LoadResult{KanbanBoard::makeDefault(), false, true};
    }
    if (!self) {
        co_return;
    }
    m_loading = false;
    // The cache is filled before the signal, because callers waiting on loadFinished return
    // without looking again.
    applyLoaded(std::move(result));
    Q_EMIT loadFinished();
}

void KanbanBoardStore::applyLoaded(LoadResult result)
{
    if (m_cache) {
        // A setBoard while the load ran wins; what was read is older.
        m_storedBoardUnreadable = m_storedBoardUnreadable || result.readFailed;
        return;
    }
    m_cache = std::move(result.board);
    m_storedBoardUnreadable = result.readFailed;
    // Only the assignment makes the cache differ from storage; a plain load leaves the counters
    // alone and calls no handler.
    if (result.assignedToProjects) {
        ++m_revision;
        notify();
        scheduleWrite();
    }
}

QCoro::Task<> KanbanBoardStore::reload()
{
    const qint64 start = m_revision;
    // Local changes not yet stored win over whatever storage holds.
    if (m_revision != m_storedRevision || m_writeInFlight) {
        co_return;
    }
    QPointer<KanbanBoardStore> self(this);
    const KanbanBoardPersistence persistence = m_persistence;
    const QString id = json::uuidText(m_workspaceId);
    std::optional<KanbanBoard> stored;
    QHash<QUuid, QUuid> map;
    std::optional<QString> failure;
    try {
        stored = co_await persistence.load();
        if (stored) {
            map = co_await persistence.projectIdByServiceId();
        }
    } catch (const std::exception &e) {
        failure = errorDescription(e);
    }
    if (failure) {
        bramblet::log(u"KanbanBoardStore",
                      QStringLiteral("Reload failed for workspace ") + id + QStringLiteral(": ") + *failure);
        co_return;
    }
    if (!self || !stored) {
        co_return;
    }
    const bool assigned = kanban::assignCardsToProjects(*stored, map);
    // Checked again, since a setBoard() or a write during the load makes the board just read
    // outdated.
    if (m_revision != start || m_storedRevision != start || m_writeInFlight) {
        co_return;
    }
    m_storedBoardUnreadable = false;
    // The assigned cards exist only in memory so far, so m_storedRevision stays behind and a write
    // follows. Further down the board equals storage, so both counters move together and nothing
    // is written back.
    if (assigned) {
        m_cache = std::move(*stored);
        ++m_revision;
        notify();
        scheduleWrite();
        co_return;
    }
    if (m_cache && *m_cache == *stored) {
        co_return;
    }
    m_cache = std::move(*stored);
    ++m_revision;
    m_storedRevision = m_revision;
    notify();
}

QCoro::Task<bool> KanbanBoardStore::writeNow()
{
    QPointer<KanbanBoardStore> self(this);
    // A loop, because several callers can wait for the same signal and the first one resumed may
    // start the next write.
    while (m_writeInFlight) {
        co_await qCoro(this, &KanbanBoardStore::writeFinished);
        if (!self) {
            co_return false;
        }
    }
    if (!m_cache) {
        co_return true;
    }
    // Revision and board are taken together before suspending. If revision 2 is being saved when
    // setBoard() raises m_revision to 3, m_storedRevision becomes 2 afterwards and revision 3
    // still counts as unwritten.
    const qint64 rev = m_revision;
    if (rev == m_storedRevision) {
        co_return true;
    }
    m_writeInFlight = true;
    const KanbanBoard board = *m_cache;
    const bool unreadable = m_storedBoardUnreadable;
    const KanbanBoardPersistence persistence = m_persistence;
    const QString id = json::uuidText(m_workspaceId);

    bool ok = true;
    if (unreadable) {
        std::optional<QString> where;
        std::optional<QString> failure;
        try {
            where = co_await persistence.preserveUnreadable();
        } catch (const std::exception &e) {
            failure = errorDescription(e);
        }
        if (failure) {
            bramblet::log(u"KanbanBoardStore",
                          QStringLiteral("Not writing workspace ") + id +
                              QStringLiteral(": copying the unreadable board failed: ") + *failure);
            // The save is skipped while the flag and the stored revision stay as they are, so a
            // later writeNow() tries the copy and the save again.
            ok = false;
        } else {
            if (where) {
                bramblet::log(u"KanbanBoardStore",
                              QStringLiteral("Copied the unreadable board of workspace ") + id +
                                  QStringLiteral(" to ") + *where + QStringLiteral(" before writing"));
            }
            if (self) {
                m_storedBoardUnreadable = false;
            }
        }
    }
    if (ok) {
        std::optional<QString> failure;
        try {
            co_await persistence.save(board);
        } catch (const std::exception &e) {
            failure = errorDescription(e);
        }
        if (failure) {
            bramblet::log(u"KanbanBoardStore",
                          QStringLiteral("Save failed for workspace ") + id + QStringLiteral(": ") + *failure);
            ok = false;
        }
    }
    if (!self) {
        co_return ok;
    }
    // Cleared before the signal, so that a resumed waiter finds no write in flight.
    m_writeInFlight = false;
    if (ok) {
        m_storedRevision = rev;
    }
    Q_EMIT writeFinished();
    co_return ok;
}

QCoro::Task<KanbanBoardStore::Snapshot> KanbanBoardStore::currentSnapshot()
{
    co_await loadBoard();
    co_return Snapshot{m_cache.value_or(KanbanBoard{}), m_revision};
}

QCoro::Task<bool> KanbanBoardStore::flushPendingWrite()
{
    // writeNow() waits out a write in flight and then saves what changed since, so the delayed
    // call is no longer needed.
    m_debounce.stop();
    co_return co_await writeNow();
}

} // namespace bramblet
