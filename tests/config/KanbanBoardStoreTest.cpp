/*
 * Drives a KanbanBoardStore against storage in memory and a clock the test moves by hand, so
 * delays, failures and overlapping operations happen in a chosen order. A board given to
 * setBoard() raises the revision, reaches `snapshots` at once and is saved after a quiet delay, or
 * earlier through writeNow() and flushPendingWrite(). The tests follow revision() against
 * storedRevision() to see what is still unwritten. FakeStorage supplies the load and save
 * functions and counts their use; its switches can be changed while the store is running. A test
 * calls make() before it touches the store.
 */
#include "config/KanbanBoardStore.h"
#include "config/StorageError.h"
#include "support/TestSupport.h"

#include "ManualClock.h"
#include "model/Json.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <deque>

using namespace bramblet;
using namespace std::chrono_literals;

namespace {

KanbanCard card(const QString &title, QUuid projectId = {})
{
    KanbanCard c;
    c.id = QUuid::createUuid();
    c.title = title;
    c.projectId = projectId;
    return c;
}

// Each call creates a new card id, so two boards with the same title are still two boards. A test
// that later compares with the exact board keeps a copy of it.
KanbanBoard boardWith(const QString &title)
{
    KanbanBoard b = KanbanBoard::makeDefault();
    b.cards.append(card(title));
    return b;
}

// Storage in memory, with knobs for failures. While `held`, every load and save stops at a gate
// until the test opens it, so a test can act while an operation is under way.
struct FakeStorage {
    // Empty stands for a workspace that has no saved board yet, which is different from loadFails,
    // where a board exists but cannot be read.
    std::optional<KanbanBoard> stored;
    bool loadFails = false;
    bool saveFails = false;
    bool preserveFails = false;
    // The place the copy is said to have gone to. Empty means that there was nothing to copy,
    // which is not an error.
    std::optional<QString> preservedTo = QStringLiteral("/profile/kanban.unreadable-1.json");
    bool held = false;
    std::deque<std::shared_ptr<QPromise<void>>> gates;
    QHash<QUuid, QUuid> map;
    int loads = 0;
    int preserves = 0;
    QList<KanbanBoard> saves;

    // `held` is looked at once, on entry. Turning it off lets later operations pass, but one that
    // already waits still needs openGate().
    QCoro::Task<void> gate()
    {
        if (!held) {
            co_return;
        }
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        gates.push_back(promise);
        co_await promise->future();
    }
    // Lets the oldest waiting operation go on.
    void openGate()
    {
        ASSERT_FALSE(gates.empty());
        // Taken out of the queue before finish(), so whatever resumes finds the queue already up
        // to date. The local pointer keeps the promise alive until then.
        const std::shared_ptr<QPromise<void>> promise = gates.front();
        gates.pop_front();
        promise->finish();
    }

    // The functions capture `this`, so the storage must outlive the store that uses them. The
    // failure switches for load and save are read after the gate, so a test can still decide the
    // outcome while the operation waits.
    KanbanBoardPersistence persistence()
    {
        KanbanBoardPersistence p;
        p.load = [this]() -> QCoro::Task<std::optional<KanbanBoard>> {
            // Counted before the gate, so a load that is still waiting shows up too.
            ++loads;
            co_await gate();
            if (loadFails) {
                throw StorageError(QStringLiteral("kanban.json: not a board"));
            }
            co_return std::optional<KanbanBoard>(stored); // a copy: co_return would move the member
        };
        p.save = [this](KanbanBoard board) -> QCoro::Task<void> {
            co_await gate();
            if (saveFails) {
                throw StorageError(QStringLiteral("disk full"));
            }
            // Reached only when the save succeeds, so `saves` lists completed writes and not
            // attempts. `preserves` below, in contrast, counts failed attempts as well.
            saves.append(board);
            stored = board;
        };
        p.projectIdByServiceId = [this]() -> QCoro::Task<QHash<QUuid, QUuid>> { co_return QHash<QUuid, QUuid>(map); };
        p.preserveUnreadable = [this]() -> QCoro::Task<std::optional<QString>> {
            ++preserves;
            if (preserveFails) {
                throw StorageError(QStringLiteral("read-only folder"));
            }
            co_return std::optional<QString>(preservedTo);
        };
        return p;
    }
};

// The store's debounce runs on a hand-moved clock.
struct KanbanBoardStoring : testing::Test {
    // Storage, clock and snapshots are declared before the store and so destroyed after it, as the
    // store calls into all three.
    FakeStorage storage;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    QList<KanbanBoardStore::Snapshot> snapshots;
    std::unique_ptr<KanbanBoardStore> store;
    const QUuid workspaceId = QUuid::createUuid();

    // Called by each test and not in a SetUp, so that the test can prepare the storage and pick
    // the delay first.
    void make(std::chrono::milliseconds delay = 100ms)
    {
        store = std::make_unique<KanbanBoardStore>(
            workspaceId, storage.persistence(), [this](const KanbanBoardStore::Snapshot &s) { snapshots.append(s); },
            delay, clock);
    }
};

} // namespace

TEST_F(KanbanBoardStoring, MissingBoardLoadsTheDefaultQuietlyAndWritesOnlyAfterAChange)
{
    make();
    QCoro::waitFor(store->loadBoard());
    ASSERT_TRUE(store->cachedBoard().has_value());
    EXPECT_EQ(store->cachedBoard()->columns.size(), KanbanBoard::makeDefault().columns.size());
    // Falling back to the default board is no change: no snapshot, no revision and, even after ten
    // times the delay, no file.
    EXPECT_TRUE(snapshots.isEmpty());
    EXPECT_FALSE(store->hasPendingWrite());
    clock->advance(1s);
    EXPECT_TRUE(storage.saves.isEmpty());

    store->setBoard(boardWith(QStringLiteral("first")));
    EXPECT_EQ(snapshots.size(), 1);
    EXPECT_TRUE(store->hasPendingWrite());
    // Tests the edge of the 100 ms delay: nothing at 99, due at 100. The save itself finishes on
    // the event loop, hence the wait after the second step.
    clock->advance(99ms);
    EXPECT_TRUE(storage.saves.isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return storage.saves.size() == 1; }));
    EXPECT_EQ(store->storedRevision(), 1);
    EXPECT_FALSE(store->hasPendingWrite());
}

// Each change starts the delay anew. Five changes 99 ms apart let 495 ms pass without a write, and
// one more millisecond completes 100 ms after the last change.
TEST_F(KanbanBoardStoring, BurstOfChangesCostsOneWriteOfTheLastBoard)
{
    make(100ms);
    QCoro::waitFor(store->loadBoard());
    KanbanBoard last;
    for (int i = 0; i < 5; ++i) {
        last = boardWith(QString::number(i));
        store->setBoard(last);
        clock->advance(99ms);
        EXPECT_TRUE(storage.saves.isEmpty());
    }
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return !storage.saves.isEmpty(); }));
    // Gives a second write time to appear, so the count below shows that the earlier changes left
    // no timer behind.
    clock->advance(1s);
    ASSERT_EQ(storage.saves.size(), 1);
    EXPECT_EQ(storage.saves.first(), last);
    ASSERT_EQ(snapshots.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(snapshots[i].revision, i + 1);
    }
}

// setBoard() does not compare boards: handing back the cached one still raises the revision from 0
// to 1 and causes a write. reload(), tested further down, does compare.
TEST_F(KanbanBoardStoring, EqualBoardIsStillAChange)
{
    storage.stored = boardWith(QStringLiteral("same"));
    make();
    QCoro::waitFor(store->loadBoard());
    store->setBoard(*store->cachedBoard());
    EXPECT_EQ(store->revision(), 1);
    EXPECT_EQ(snapshots.size(), 1);
    EXPECT_TRUE(QCoro::waitFor(store->writeNow()));
    EXPECT_EQ(storage.saves.size(), 1);
}

TEST_F(KanbanBoardStoring, WriteNowWithNothingPendingTouchesNoStorage)
{
    // writeNow() returns true when nothing is left to write, so true does not mean that a save
    // took place. Two cases are covered: no board in the cache, and a board whose revision is
    // already stored.
    make();
    EXPECT_TRUE(QCoro::waitFor(store->writeNow())); // empty cache
    QCoro::waitFor(store->loadBoard());
    EXPECT_TRUE(QCoro::waitFor(store->writeNow())); // revision stored
    EXPECT_TRUE(storage.saves.isEmpty());
}

TEST_F(KanbanBoardStoring, ConcurrentFirstReadersShareOneLoad)
{
    storage.held = true;
    storage.stored = boardWith(QStringLiteral("stored"));
    make();
    auto a = store->loadBoard();
    auto b = store->loadBoard();
    // Opens a single gate. Had the second reader begun a load of its own, it would still be
    // waiting at another one.
    storage.openGate();
    QCoro::waitFor(a);
    QCoro::waitFor(b);
    EXPECT_EQ(storage.loads, 1);
    EXPECT_EQ(store->cachedBoard(), storage.stored);
}

TEST_F(KanbanBoardStoring, CardsNamingServicesMoveToTheirProjectFoldersAndAreWrittenBack)
{
    const QUuid service = QUuid::createUuid();
    const QUuid project = QUuid::createUuid();
    const QUuid otherProject = QUuid::createUuid();
    KanbanBoard b = KanbanBoard::makeDefault();
    b.cards.append(card(QStringLiteral("on service"), service));
    b.archivedCards.append(card(QStringLiteral("archived on service"), service));
    b.cards.append(card(QStringLiteral("on project"), otherProject));
    storage.stored = b;
    // The second entry has otherProject as its value and a random id as its key. A card that
    // already names a project must therefore stay as it is, since only keys are replaced.
    storage.map = {{service, project}, {QUuid::createUuid(), otherProject}};
    make();
    QCoro::waitFor(store->loadBoard());
    // The move counts as a change of the store's own: revision 1, one snapshot, and a save after
    // the usual delay instead of during the load.
    EXPECT_EQ(store->revision(), 1);
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(store->cachedBoard()->cards[0].projectId, project);
    EXPECT_EQ(store->cachedBoard()->archivedCards[0].projectId, project);
    EXPECT_EQ(store->cachedBoard()->cards[1].projectId, otherProject);
    EXPECT_TRUE(storage.saves.isEmpty());
    clock->advance(100ms);
    ASSERT_TRUE(test::waitUntil([&] { return storage.saves.size() == 1; }));
    EXPECT_EQ(storage.saves[0], *store->cachedBoard());
}

// The unreadable file may hold the user's only data, so the store must not overwrite it until a
// copy exists. A failed copy blocks the write, and the flag stays set so that the next write tries
// the copy again.
TEST_F(KanbanBoardStoring, UnreadableBoardIsCopiedAsideBeforeTheFirstWrite)
{
    storage.loadFails = true;
    make();
    // Starts before the load because the first of the expected lines is printed there.
    testing::internal::CaptureStdout();
    QCoro::waitFor(store->loadBoard());
    EXPECT_TRUE(store->storedBoardUnreadable());
    EXPECT_TRUE(storage.saves.isEmpty());

    // The copy fails: nothing is written, and the next change tries the copy again.
    storage.preserveFails = true;
    store->setBoard(boardWith(QStringLiteral("one")));
    EXPECT_FALSE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_TRUE(storage.saves.isEmpty());
    EXPECT_TRUE(store->storedBoardUnreadable());

    storage.preserveFails = false;
    store->setBoard(boardWith(QStringLiteral("two")));
    EXPECT_TRUE(QCoro::waitFor(store->writeNow()));
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string id = json::uuidText(workspaceId).toStdString();
    EXPECT_NE(log.find("[KanbanBoardStore] Load failed for workspace " + id + ": kanban.json: not a board"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[KanbanBoardStore] Not writing workspace " + id +
                       ": copying the unreadable board failed: read-only folder"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[KanbanBoardStore] Copied the unreadable board of workspace " + id +
                       " to /profile/kanban.unreadable-1.json before writing"),
              std::string::npos)
        << log;
    // Two attempts, the failed one and the successful one, but a single save: the board "two". The
    // flag is cleared once the copy has been made.
    EXPECT_EQ(storage.preserves, 2);
    ASSERT_EQ(storage.saves.size(), 1);
    EXPECT_FALSE(store->storedBoardUnreadable());
}

TEST_F(KanbanBoardStoring, NothingToCopyAsideLetsTheSaveProceedSilently)
{
    storage.loadFails = true;
    storage.preservedTo = std::nullopt;
    make();
    QCoro::waitFor(store->loadBoard());
    store->setBoard(boardWith(QStringLiteral("x")));
    // Starts only after the load, whose own failure message would otherwise spoil the check for
    // silence.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(QCoro::waitFor(store->writeNow()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(storage.saves.size(), 1);
}

TEST_F(KanbanBoardStoring, ChangeDuringAFailingFirstLoadStillCopiesTheStoredBoardAside)
{
    storage.loadFails = true;
    storage.held = true;
    make();
    auto loading = store->loadBoard();
    // The cache now holds the user's board, while the load is still to fail. The store must
    // remember that failure even though the loaded result is no longer needed, or the write would
    // replace the file without a copy.
    store->setBoard(boardWith(QStringLiteral("typed while loading")));
    // Turned off before the gate opens, so that only the waiting load needs opening and the later
    // save runs straight through.
    storage.held = false;
    storage.openGate();
    QCoro::waitFor(loading);
    EXPECT_TRUE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_EQ(storage.preserves, 1);
    EXPECT_EQ(storage.saves.size(), 1);
}

TEST_F(KanbanBoardStoring, ChangeDuringAWriteIsWrittenByItsOwnWriteAfterward)
{
    make(20ms);
    QCoro::waitFor(store->loadBoard());
    storage.held = true;
    store->setBoard(boardWith(QStringLiteral("first")));
    auto writing = store->writeNow();
    // The one gate belongs to the first save, which has taken its board and now waits.
    ASSERT_EQ(storage.gates.size(), 1u);
    const KanbanBoard second = boardWith(QStringLiteral("second"));
    store->setBoard(second);
    // The debounce falls due while the first write is still under way: it waits its turn.
    clock->advance(20ms);
    EXPECT_EQ(storage.gates.size(), 1u);
    storage.openGate();
    EXPECT_TRUE(QCoro::waitFor(writing));
    // The finished write marks the revision it wrote, not the current one, which is 2 by now.
    // Otherwise the second board would count as stored and never be saved.
    EXPECT_EQ(store->storedRevision(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return storage.gates.size() == 1; }));
    storage.openGate();
    ASSERT_TRUE(test::waitUntil([&] { return storage.saves.size() == 2; }));
    EXPECT_EQ(storage.saves.last(), second);
    EXPECT_TRUE(test::waitUntil([&] { return store->storedRevision() == 2; }));
}

TEST_F(KanbanBoardStoring, ReloadAdoptsOnlyWhatIsSafeToAdopt)
{
    storage.stored = boardWith(QStringLiteral("disk"));
    // The clock is never moved in this test, so the local change made at the end stays pending and
    // no write gets in between.
    make(1000ms);
    QCoro::waitFor(store->loadBoard());

    // Equal board: nothing happens.
    QCoro::waitFor(store->reload());
    EXPECT_EQ(store->revision(), 0);
    EXPECT_TRUE(snapshots.isEmpty());

    // A different board (say, pulled by git): adopted as stored, not written.
    storage.stored = boardWith(QStringLiteral("pulled"));
    QCoro::waitFor(store->reload());
    // Both numbers rise together: the adopted board is what the storage already holds, so there is
    // nothing to write back.
    EXPECT_EQ(store->revision(), 1);
    EXPECT_EQ(store->storedRevision(), 1);
    EXPECT_EQ(store->cachedBoard(), storage.stored);
    EXPECT_EQ(snapshots.size(), 1);

    // A local change not yet stored: no read at all.
    const int loads = storage.loads;
    store->setBoard(boardWith(QStringLiteral("local")));
    storage.stored = boardWith(QStringLiteral("pulled again"));
    QCoro::waitFor(store->reload());
    // The count is unchanged because a pending local change ends the reload before it reads.
    // Adopting "pulled again" would throw away the user's edit.
    EXPECT_EQ(storage.loads, loads);
    EXPECT_EQ(store->cachedBoard()->cards[0].title, QStringLiteral("local"));
    EXPECT_TRUE(storage.saves.isEmpty());
}

TEST_F(KanbanBoardStoring, FailedSaveLeavesTheRevisionUnstoredUntilTheNextChange)
{
    storage.saveFails = true;
    make(30ms);
    QCoro::waitFor(store->loadBoard());
    store->setBoard(boardWith(QStringLiteral("x")));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(": disk full"), std::string::npos);
    // The revision stays unstored, which is what lets a later write find the board still pending.
    EXPECT_EQ(store->storedRevision(), 0);
    storage.saveFails = false;
    // A failed write is not retried on its own.
    clock->advance(1s);
    EXPECT_TRUE(storage.saves.isEmpty());
    // An explicit flush is enough to write the same board; no new change is needed.
    EXPECT_TRUE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_EQ(storage.saves.size(), 1);
}

TEST_F(KanbanBoardStoring, ReleasedStoreNeverWritesLate)
{
    make(30ms);
    QCoro::waitFor(store->loadBoard());
    store->setBoard(boardWith(QStringLiteral("x")));
    // The one pending wait is the debounce. Destroying the store has to withdraw it from the
    // clock, or advancing the time would run a write for a store that no longer exists.
    ASSERT_EQ(clock->pendingWaits(), 1);
    store.reset();
    EXPECT_EQ(clock->pendingWaits(), 0);
    clock->advance(1s);
    EXPECT_TRUE(storage.saves.isEmpty());
}
