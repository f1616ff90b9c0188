#pragma once

#include "config/KanbanBoardPersistence.h"
#include "config/TimerSource.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace bramblet {

// The in-memory task board of one workspace: reads it once, counts its changes, and writes it
// half a second after the last change. Lives on the main thread; its operations are coroutines
// that suspend while storage works, so every step re-checks the state it relies on.
//
// An unreadable stored board is never overwritten before it has been copied aside.
class KanbanBoardStore : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        KanbanBoard board;
        qint64 revision = 0;
    };
    struct LoadResult {
        KanbanBoard board;
        bool assignedToProjects = false;
        bool readFailed = false;
    };
    using ChangeHandler = std::function<void(const Snapshot &)>;

    static constexpr std::chrono::milliseconds defaultWriteDelay{500};

    KanbanBoardStore(QUuid workspaceId, KanbanBoardPersistence persistence, ChangeHandler onChange,
                     std::chrono::milliseconds writeDelay = defaultWriteDelay,
                     std::shared_ptr<TimerSource> timers = nullptr, QObject *parent = nullptr);
    ~KanbanBoardStore() override;

    QUuid workspaceId() const { return m_workspaceId; }

    // Replaces the board (an equal board is a change too) and schedules its write.
    void setBoard(KanbanBoard board);
    // Returns once the cache is filled; concurrent first callers share one load.
    QCoro::Task<> loadBoard();
    // Reads storage again when nothing local is pending.
    QCoro::Task<> reload();
    // Writes the cached board unless its revision is stored; true when nothing needed writing or
    // the write succeeded.
    QCoro::Task<bool> writeNow();
    QCoro::Task<Snapshot> currentSnapshot();
    // Cancels the delayed write and writes now; the result of writeNow().
    QCoro::Task<bool> flushPendingWrite();

    // For tests and diagnostics.
    std::optional<KanbanBoard> cachedBoard() const { return m_cache; }
    qint64 revision() const { return m_revision; }
    qint64 storedRevision() const { return m_storedRevision; }
    bool storedBoardUnreadable() const { return m_storedBoardUnreadable; }
    bool hasPendingWrite() const { return m_debounce.isActive() || m_writeInFlight; }

Q_SIGNALS:
    void loadFinished();
    void writeFinished();

private:
    void applyLoaded(LoadResult result);
    void scheduleWrite();
    void notify();
    void log(const QString &text) const;

    QUuid m_workspaceId;
    KanbanBoardPersistence m_persistence;
    ChangeHandler m_onChange;
    std::optional<KanbanBoard> m_cache;
    qint64 m_revision = 0;
    qint64 m_storedRevision = 0;
    bool m_loading = false;
    bool m_writeInFlight = false;
    bool m_storedBoardUnreadable = false;
    OneShotTimer m_debounce;
};

} // namespace bramblet
