// The board's view model over a real configuration manager and board store on a temporary
// profile: filters, drops under filters, edits interleaved with outside changes, and what reaches
// kanban.json, also when the program quits right after an edit.

#include "tasks/KanbanViewModel.h"
#include "config/ConfigurationManager.h"
#include "config/FolderStorageManager.h"
#include "config/KanbanBoardStore.h"
#include "config/KanbanChangesInFlight.h"
#include "config/ScreenshotStorage.h"
#include "model/KanbanOperations.h"
#include "model/Log.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Fixed rather than random because the timing test at the end compares the reported workspace id
// with this text.
const QUuid kWorkspace = QUuid::fromString(QStringLiteral("{0E4A64D1-2A4F-4E8B-9C1D-2F7A2B9E0001}"));

// The model under test and the changes made elsewhere go through the same manager and store, which
// is how the tests let them meet. Members are destroyed in reverse order, so the manager and the
// settings go before the temporary directory their files live in.
struct BoardHarness {
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::unique_ptr<ConfigurationManager> manager;
    QStringList events;

    BoardHarness()
    {
        ConfigurationManager::Options options;
        options.profileRoot = dir.filePath(QStringLiteral("root"));
        options.userDefaults = &defaults;
        options.commitSink = [](const QString &) {};
        manager = std::make_unique<ConfigurationManager>(options);
        // Runs an event loop until the load is finished, so a constructed harness is ready to use.
        QCoro::waitFor(manager->load());
    }

    KanbanBoardStore &store() { return *manager->kanbanBoardStore(kWorkspace); }
    KanbanBoard storeBoard()
    {
        // The cached board is dereferenced unchecked, so the load has to finish first. Callers get
        // a copy: editing it changes nothing in the store until setBoard() is called.
        QCoro::waitFor(store().loadBoard());
        return *store().cachedBoard();
    }
    // A change made elsewhere (an API request): take the store's board, change it, hand it back.
    void changeElsewhere(const std::function<void(KanbanBoard &)> &change)
    {
        // The copy is taken immediately before the change and handed back without running the
        // event loop in between, so no other edit can slip in and be overwritten.
        KanbanBoard board = storeBoard();
        change(board);
        store().setBoard(board);
    }
    QString boardPath() const { return manager->folderStorage()->kanbanBoardPath(kWorkspace); }
    // Reads the file itself, not the cached board, so a test must first let the write finish, by a
    // flush, a wait or the quit sequence. If the file can't be opened the failure is recorded and
    // the test goes on with a board made from empty JSON.
    KanbanBoard written()
    {
        QFile file(boardPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << boardPath().toStdString();
        return KanbanBoard::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    }
    std::unique_ptr<KanbanViewModel> model(QList<QUuid> projects = {})
    {
        KanbanViewModel::Hooks hooks;
        hooks.track = [this](const QString &event, const QMap<QString, QString> &properties) {
            // An event becomes one string, its name followed by its property values, such as
            // "taskMoved last". QMap returns values in key order, so the text is stable. The
            // lambda holds this harness, which must therefore outlive the model.
            events.append(properties.isEmpty() ? event : event + u' ' + properties.values().join(u','));
        };
        auto vm = std::make_unique<KanbanViewModel>(kWorkspace, std::move(projects), *manager, hooks);
        // Loading goes on after the constructor returns; waiting here lets tests use board() at
        // once.
        EXPECT_TRUE(waitUntil([&] { return vm->isLoaded(); }));
        return vm;
    }
    // Zero means the store has answered every change of this model. It says nothing about the
    // file, which is written separately.
    static bool settled(const KanbanViewModel &vm) { return vm.unansweredChanges() == 0; }
};

// Only builds a card with a fresh id; it is on no board until addCard() puts it there.
KanbanCard makeCard(const QString &title, const QUuid &column, const QUuid &project = {},
                    const QList<QUuid> &labels = {})
{
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.columnId = column;
    card.projectId = project;
    card.labelIds = labels;
    card.createdAt = card.updatedAt = QDateTime::currentDateTimeUtc();
    return card;
}

QStringList titles(const QList<KanbanCard> &cards)
{
    QStringList list;
    for (const KanbanCard &card : cards) {
        list.append(card.title);
    }
    return list;
}

// Follows the column's id list, since that holds the order, not board.cards. An id without a card
// adds nothing, while an id listed twice gives its title twice, so a duplicated card fails the
// comparison.
QStringList columnTitles(const KanbanBoard &board, const KanbanColumn &column)
{
    QStringList list;
    for (const QUuid &id : column.cardIds) {
        for (const KanbanCard &card : board.cards) {
            if (card.id == id) {
                list.append(card.title);
            }
        }
    }
    return list;
}

class KanbanViewModelTest : public ::testing::Test {
protected:
    BoardHarness h;
};

// ---- What a column shows

TEST_F(KanbanViewModelTest, ColumnsShowTheCardsThatPassEveryActiveFilter)
{
    const QUuid shop = QUuid::createUuid();
    const QUuid docs = QUuid::createUuid();
    KanbanBoard board = h.storeBoard();
    const QUuid col = board.columns[0].id;
    const QUuid bug = board.labels[0].id;
    const QUuid feature = board.labels[1].id;
    // The word is in this card's title but only in the next one's description, in another case, so
    // the search must look at both fields and ignore case.
    KanbanCard login = makeCard(QStringLiteral("Fix login page"), col, shop, {bug});
    KanbanCard described = makeCard(QStringLiteral("Session"), col, shop, {feature});
    described.description = QStringLiteral("the Login form");
    KanbanCard cafe = makeCard(QStringLiteral("café menu"), col, docs);
    // Neither the title nor the description contains a space, so a search for a single space must
    // leave this card out while the other three match.
    KanbanCard spaced = makeCard(QStringLiteral("nospace"), col, docs, {feature});
    spaced.description = QStringLiteral("spaceless");
    for (const KanbanCard &card : {login, described, cafe, spaced}) {
        kanban::addCard(board, card, false);
    }
    // The id is put back into the column after archiving, so the column lists a card that exists
    // but is archived, and after it an id that belongs to no card. No case below expects either.
    KanbanCard archived = makeCard(QStringLiteral("Old"), col, shop);
    kanban::addCard(board, archived, false);
    kanban::archiveCard(board, archived.id, QDateTime::currentDateTimeUtc());
    board.columns[0].cardIds.append(archived.id); // a stale id shows nothing
    board.columns[0].cardIds.append(QUuid::createUuid());
    h.store().setBoard(board);
    auto vm = h.model();

    struct Case {
        const char *name;
        QSet<QUuid> projects;
        QSet<QUuid> labels;
        QString search;
        QStringList shown;
    };
    // Filters of different kinds must all pass, labels among themselves need one match. Bug or
    // feature gives the login card, Session and nospace, but not the unlabelled café card. In the
    // last case the login card passes label and search and is still hidden, because it belongs to
    // the other project.
    const QList<Case> cases = {
        {"nothing", {}, {}, {}, {"Fix login page", "Session", "café menu", "nospace"}},
        {"search any case, title or description", {}, {}, QStringLiteral("LOGIN"), {"Fix login page", "Session"}},
        {"accents are compared as they are", {}, {}, QStringLiteral("cafe"), {}},
        {"one space is searched for", {}, {}, QStringLiteral(" "), {"Fix login page", "Session", "café menu"}},
        {"labels combine by any", {}, {bug, feature}, {}, {"Fix login page", "Session", "nospace"}},
        {"the second label alone", {}, {feature}, {}, {"Session", "nospace"}},
        {"project and label", {shop}, {feature}, {}, {"Session"}},
        {"project hides what passes the rest", {docs}, {bug}, QStringLiteral("login"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All three filters are set in every case, since the model is shared and would otherwise
        // keep those of the case before.
        vm->setActiveProjectFilters(c.projects);
        vm->setActiveLabelFilters(c.labels);
        vm->setSearchText(c.search);
        EXPECT_EQ(titles(vm->cardsInColumn(vm->board().columns[0])), c.shown);
    }

    // A deleted label stays in the filter, and then every column shows nothing.
    vm->setActiveProjectFilters({});
    // The last case left a project and a search set. With both cleared, only the label can be the
    // reason for the empty column.
    vm->setSearchText({});
    vm->setActiveLabelFilters({bug});
    vm->deleteLabel(bug);
    EXPECT_TRUE(vm->activeLabelFilters().contains(bug));
    EXPECT_TRUE(vm->cardsInColumn(vm->board().columns[0]).isEmpty());
}

// ---- Drops (the index counts shown cards; the board counts all of them)

struct DropCase {
    const char *name;
    const char *dragged; // a card of the first column
    int pointerY;        // cards are 100 high from y 0, the shown ones stacked in order
    bool filtered;       // B and D hidden by a label filter
    // All five titles in board order, hidden cards included.
    QStringList expected;
};

TEST_F(KanbanViewModelTest, DropsLandInTheSlotTheTargetShowedAlsoUnderAFilter)
{
    // A slot is the first shown card, other than the dragged one, whose middle is below the
    // pointer. At 450 the pointer is level with E's middle (400 to 500), which doesn't count as
    // above it, so A goes last. At 10 it is above A's middle of 50, so C goes first. At 120 it is
    // past A's middle and B itself is skipped, so B lands before C, where it already was.
    const QList<DropCase> cases = {
        // No filter: the three reference drops.
        {"A below C", "A", 450, false, {"B", "C", "D", "E", "A"}},
        {"C above A", "C", 10, false, {"C", "A", "B", "D", "E"}},
        {"B between the middles of A and C", "B", 120, false, {"A", "B", "C", "D", "E"}},
        // Shown: A C E. Hidden B and D keep their places around the drop.
        {"E above C, filtered", "E", 110, true, {"A", "B", "E", "C", "D"}},
        {"A below E, filtered", "A", 290, true, {"B", "C", "D", "E", "A"}},
        {"E above A, filtered", "E", 10, true, {"E", "A", "B", "C", "D"}},
        {"A between C and E, filtered", "A", 190, true, {"B", "C", "D", "A", "E"}},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        KanbanBoard board = h.storeBoard();
        board.cards.clear();
        for (KanbanColumn &column : board.columns) {
            column.cardIds.clear();
        }
        const QUuid col = board.columns[0].id;
        const QUuid keep = board.labels[0].id;
        QHash<QString, QUuid> ids;
        for (const char *title : {"A", "B", "C", "D", "E"}) {
            const bool hidden = QByteArray(title) == "B" || QByteArray(title) == "D";
            // A, C and E carry the label, so filtering by it hides exactly B and D.
            const KanbanCard card =
                makeCard(QString::fromLatin1(title), col, {}, hidden ? QList<QUuid>{} : QList<QUuid>{keep});
            ids.insert(card.title, card.id);
            kanban::addCard(board, card, false);
        }
        h.store().setBoard(board);
        auto vm = h.model();
        if (c.filtered) {
            vm->setActiveLabelFilters({keep});
        }
        const KanbanColumn column = vm->board().columns[0];
        const QList<KanbanCard> shown = vm->cardsInColumn(column);
        // Only shown cards get frames, stacked without gaps. Filtered, A, C and E have their
        // middles at 50, 150 and 250. At 110 E goes before C and so after the hidden B; at 190 A
        // goes before E and after the hidden D; at 290 A is past every middle and goes last.
        QHash<QUuid, QRectF> frames;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            frames.insert(shown[i].id, QRectF(0, 100.0 * i, 200, 100));
        }
        // The column is taller than five cards, so every pointer in the table falls inside it,
        // also below the last card.
        vm->setColumnFrames({{col, QRectF(0, 0, 200, 1000)}});
        vm->setCardFrames(frames);
        vm->beginDrag(ids.value(QString::fromLatin1(c.dragged)), QSizeF(200, 100));
        vm->updateDropTarget(QPointF(50, c.pointerY));
        ASSERT_EQ(vm->dropTargetColumnId(), col);
        vm->performDrop();
        EXPECT_FALSE(vm->draggingCardId().has_value());
        // The model shows the drop at once, before any waiting; the same order is then checked on
        // the store's board.
        EXPECT_EQ(columnTitles(vm->board(), vm->board().columns[0]), c.expected);
        ASSERT_TRUE(waitUntil([&] { return BoardHarness::settled(*vm); }));
        EXPECT_EQ(columnTitles(h.storeBoard(), h.storeBoard().columns[0]), c.expected);
    }
}

TEST_F(KanbanViewModelTest, TheDropTargetFollowsThePointerAndClearsOutsideColumns)
{
    KanbanBoard board = h.storeBoard();
    const QUuid first = board.columns[0].id;
    const QUuid second = board.columns[1].id;
    const KanbanCard a = makeCard(QStringLiteral("A"), first);
    const KanbanCard b = makeCard(QStringLiteral("B"), first);
    kanban::addCard(board, a, false);
    kanban::addCard(board, b, false);
    h.store().setBoard(board);
    auto vm = h.model();
    // The columns leave a gap from x 100 to 120 that belongs to neither.
    vm->setColumnFrames({{first, QRectF(0, 0, 100, 500)}, {second, QRectF(120, 0, 100, 500)}});
    vm->setCardFrames({{a.id, QRectF(0, 0, 100, 50)}, {b.id, QRectF(0, 50, 100, 50)}});
    int targetChanges = 0;
    // Counts signals, so the test can tell an unchanged target from one that is set again to the
    // same value.
    QObject::connect(vm.get(), &KanbanViewModel::dropTargetChanged, [&] { ++targetChanges; });

    vm->performDrop(); // no drag: nothing at all
    EXPECT_EQ(targetChanges, 0);

    vm->beginDrag(a.id, QSizeF(100, 50));
    vm->updateDropTarget(QPointF(110, 10)); // the gap: nothing was set, nothing changes
    EXPECT_EQ(targetChanges, 0);
    EXPECT_EQ(vm->dragGlobalLocation(), QPointF(110, 10));

    vm->updateDropTarget(QPointF(10, 75)); // exactly level with B's middle: not B's slot
    // The index counts the dragged card as well: among A and B, 2 is the slot after B and 1 the
    // slot before it.
    EXPECT_EQ(vm->dropTargetIndex(), 2);
    vm->updateDropTarget(QPointF(12, 74)); // above B's middle; A's own frame never decides
    EXPECT_EQ(vm->dropTargetIndex(), 1);
    EXPECT_EQ(targetChanges, 2);
    vm->updateDropTarget(QPointF(14, 70)); // same slot: no write
    EXPECT_EQ(targetChanges, 2);

    vm->updateDropTarget(QPointF(120, 0)); // the left and top edges are inside
    EXPECT_EQ(vm->dropTargetColumnId(), second);
    // The second column has no cards, so its only slot is 0.
    EXPECT_EQ(vm->dropTargetIndex(), 0);
    // The column starts at 120 and is 100 wide. QRectF::contains() would accept a point on this
    // edge, so the model's hit test can't be replaced by it without changing this result.
    vm->updateDropTarget(QPointF(220, 10)); // the right edge is outside
    EXPECT_FALSE(vm->dropTargetColumnId().has_value());
    EXPECT_FALSE(vm->dropTargetIndex().has_value());

    // The target was cleared just above while the drag still ran. The drop must end the drag and
    // reset the card size, but neither move the card nor report an event.
    vm->performDrop(); // a drag without a target: nothing moves, the drag ends
    EXPECT_FALSE(vm->draggingCardId().has_value());
    EXPECT_EQ(vm->draggedCardSize(), QSizeF(0, 0));
    EXPECT_EQ(columnTitles(vm->board(), vm->board().columns[0]), (QStringList{"A", "B"}));
    EXPECT_TRUE(h.events.isEmpty()) << h.events.join('\n').toStdString();
}

// ---- Edits, outside changes and the store

TEST_F(KanbanViewModelTest, EditsInterleavedWithOutsideChangesAllReachKanbanJson)
{
    auto vm = h.model();
    const QUuid backlog = vm->board().columns[0].id;
    const QUuid done = vm->board().columns[3].id;
    const KanbanCard mine = makeCard(QStringLiteral("mine"), backlog);
    vm->addCard(mine);
    const KanbanCard theirs = makeCard(QStringLiteral("theirs"), backlog);
    // This lands in the store between the model's own edits, so each following edit must be
    // applied without losing it.
    h.changeElsewhere([&](KanbanBoard &board) { kanban::addCard(board, theirs, true); });
    vm->moveCard(mine.id, done, std::nullopt);
    vm->editCard(mine.id, [](KanbanCard &card) { card.title = QStringLiteral("mine, renamed"); });
    // Position 0 puts this card ahead of the one the model moved to the same column, which gives
    // the order expected below.
    h.changeElsewhere(
        [&](KanbanBoard &board) { kanban::moveCard(board, theirs.id, done, 0, QDateTime::currentDateTimeUtc()); });
    // Being settled isn't enough: the model must also have taken over the outside changes, so its
    // board is compared with the store's.
    ASSERT_TRUE(waitUntil([&] { return BoardHarness::settled(*vm) && vm->board() == h.storeBoard(); }));
    EXPECT_EQ(columnTitles(vm->board(), vm->board().columns[3]), (QStringList{"theirs", "mine, renamed"}));
    // Only the model's own move and edit are reported; its addCard() and the changes made
    // elsewhere leave no event here.
    EXPECT_EQ(h.events, (QStringList{"taskMoved last", "taskUpdated"}));

    // The file is read next, so the pending write has to be finished first.
    QCoro::waitFor(vm->flushPendingWrites());
    const KanbanBoard written = h.written();
    EXPECT_EQ(columnTitles(written, written.columns[3]), (QStringList{"theirs", "mine, renamed"}));
    EXPECT_TRUE(written.columns[0].cardIds.isEmpty());
}

TEST_F(KanbanViewModelTest, TypingATitleKeepsADescriptionChangedElsewhere)
{
    KanbanBoard board = h.storeBoard();
    KanbanCard card = makeCard(QStringLiteral("Draft"), board.columns[0].id);
    card.description = QStringLiteral("old text");
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto vm = h.model();
    // A copy, which still holds "old text" after the agent's change. The loop below therefore
    // takes nothing but the id from it.
    const KanbanCard opened = vm->cardIndex().value(card.id); // what the detail shows

    // An agent changes the description while the detail is open.
    h.changeElsewhere([&](KanbanBoard &b) { b.cards[0].description = QStringLiteral("agent's text"); });
    ASSERT_TRUE(
        waitUntil([&] { return vm->cardIndex().value(card.id).description == QStringLiteral("agent's text"); }));

    // Each keystroke saves the title alone, onto the card as it is stored.
    for (const QString &title : {QStringLiteral("D"), QStringLiteral("Do"), QStringLiteral("Done")}) {
        // The title is captured by value, so the edit doesn't depend on the loop variable if it is
        // applied again later.
        vm->editCard(opened.id, [title](KanbanCard &c) { c.title = title; });
    }
    ASSERT_TRUE(waitUntil([&] { return BoardHarness::settled(*vm); }));
    const KanbanCard stored = h.storeBoard().cards[0];
    EXPECT_EQ(stored.title, QStringLiteral("Done"));
    EXPECT_EQ(stored.description, QStringLiteral("agent's text"));
    EXPECT_EQ(vm->cardIndex().value(card.id).description, QStringLiteral("agent's text"));
}

TEST_F(KanbanViewModelTest, OutsideBoardsWaitForUnansweredChangesAndDrags)
{
    auto vm = h.model();
    const QUuid backlog = vm->board().columns[0].id;
    const KanbanCard mine = makeCard(QStringLiteral("mine"), backlog);
    vm->addCard(mine);
    // With the model's own change answered, the drag is the only thing left that can hold back an
    // outside board.
    ASSERT_TRUE(waitUntil([&] { return BoardHarness::settled(*vm); }));

    vm->beginDrag(mine.id, QSizeF(10, 10));
    const KanbanCard theirs = makeCard(QStringLiteral("theirs"), backlog);
    h.changeElsewhere([&](KanbanBoard &board) { kanban::addCard(board, theirs, false); });
    // Gives the outside update the chance to arrive, so the next check shows that it is held and
    // not merely late.
    runPostedEvents();
    EXPECT_FALSE(vm->cardIndex().contains(theirs.id)); // held while dragging
    vm->cancelDrag();
    // Checked without waiting: ending the drag takes over the held board within the call.
    EXPECT_TRUE(vm->cardIndex().contains(theirs.id));

    // Another workspace's board and a stale revision change nothing.
    const qint64 adopted = vm->adoptedRevision();
    // The revision is newer, so only the foreign workspace id can be the reason to ignore it. The
    // second signal has the right workspace but a revision equal to the adopted one, which isn't
    // newer. Had either board been taken over, the card added above would be gone.
    Q_EMIT h.manager->kanbanBoardDidUpdateExternally(QUuid::createUuid(), QStringLiteral("kanban_store"),
                                                     KanbanBoard::makeDefault(), adopted + 5);
    Q_EMIT h.manager->kanbanBoardDidUpdateExternally(kWorkspace, QStringLiteral("kanban_store"),
                                                     KanbanBoard::makeDefault(), adopted);
    EXPECT_EQ(vm->adoptedRevision(), adopted);
    EXPECT_TRUE(vm->cardIndex().contains(theirs.id));
}

TEST_F(KanbanViewModelTest, GuardsKeepEditsOfCardsNotOnTheBoardFromDoingAnything)
{
    KanbanBoard board = h.storeBoard();
    const KanbanCard gone = makeCard(QStringLiteral("gone"), board.columns[0].id);
    kanban::addCard(board, gone, false);
    kanban::archiveCard(board, gone.id, QDateTime::currentDateTimeUtc());
    const KanbanCard here = makeCard(QStringLiteral("here"), board.columns[0].id);
    kanban::addCard(board, here, false);
    // A fixed time in the past makes any new stamp visible, both in the comparison of whole boards
    // and in the rename at the end.
    board.updatedAt = QDateTime(QDate(2025, 1, 1), QTime(12, 0), QTimeZone::utc());
    h.store().setBoard(board);
    auto vm = h.model();
    const KanbanBoard before = vm->board();

    // The first four calls name an archived card, restoreCard() names one that isn't archived, and
    // deleteColumn() an id that no column has. Each must return before it stamps the board, queues
    // a change or reports an event.
    vm->moveCard(gone.id, board.columns[1].id, 0);
    vm->archiveCard(gone.id);
    vm->updateCard(gone);
    vm->editCard(gone.id, [](KanbanCard &c) { c.title = QStringLiteral("x"); });
    vm->restoreCard(here.id, board.columns[1].id);
    vm->deleteColumn(QUuid::createUuid());
    EXPECT_EQ(vm->board(), before);
    EXPECT_EQ(vm->unansweredChanges(), 0);
    EXPECT_TRUE(h.events.isEmpty());

    // Unguarded: a rename of no column still stamps and queues.
    vm->renameColumn(QUuid::createUuid(), QStringLiteral("x"));
    EXPECT_NE(vm->board().updatedAt, before.updatedAt);
    EXPECT_EQ(vm->board().columns, before.columns);
}

TEST_F(KanbanViewModelTest, MovesReportTheTargetColumnsPosition)
{
    KanbanBoard board = h.storeBoard();
    // With three columns exactly one is neither first nor last, so each of the three positions has
    // one column.
    board.columns.removeLast(); // three columns
    const KanbanCard card = makeCard(QStringLiteral("c"), board.columns[0].id);
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto vm = h.model();
    // The card starts in column 0, so the order 1, 0, 2 makes every step a real move to another
    // column.
    for (int i : {1, 0, 2}) {
        vm->moveCard(card.id, vm->board().columns[i].id, std::nullopt);
    }
    EXPECT_EQ(h.events, (QStringList{"taskMoved middle", "taskMoved first", "taskMoved last"}));
}

TEST_F(KanbanViewModelTest, DeletingACardWithAScreenshotRemovesItsFiles)
{
    KanbanBoard board = h.storeBoard();
    KanbanCard card = makeCard(QStringLiteral("shot"), board.columns[0].id);
    card.hasScreenshot = true;
    kanban::addCard(board, card, false);
    // Moving or editing an archived card does nothing, but deleting one must work, which is what
    // this sets up.
    kanban::archiveCard(board, card.id, QDateTime::currentDateTimeUtc());
    h.store().setBoard(board);
    ScreenshotStorage *shots = h.manager->screenshotStorage();
    QCoro::waitFor(shots->save("image", "thumb", card.id));
    auto vm = h.model();
    vm->deleteCard(card.id); // archived, with a screenshot
    // The files needn't be gone when deleteCard() returns, so the test waits for both the image
    // and the thumbnail.
    EXPECT_TRUE(waitUntil(
        [&] { return !QFile::exists(shots->imagePath(card.id)) && !QFile::exists(shots->thumbnailPath(card.id)); }));
    EXPECT_EQ(h.events, QStringList{"taskDeleted"});
}

TEST_F(KanbanViewModelTest, AStoredBoardWithoutTheMigrationFlagsIsMigratedAndWrittenOnLoad)
{
    KanbanBoard board = h.storeBoard();
    // Colours, icons and both flags are removed together, so the board looks as if neither
    // migration had run on it.
    for (KanbanColumn &column : board.columns) {
        column.color.reset();
        column.icon.reset();
    }
    board.didMigrateDefaultColumnColors = false;
    board.didMigrateDefaultColumnIcons = false;
    h.store().setBoard(board);
    // Finishing this write first means that any write still pending later comes from the
    // migration.
    QCoro::waitFor(h.store().flushPendingWrite());
    const qint64 before = h.store().revision();

    auto vm = h.model();
    // Exactly one step: colours and icons are migrated in a single change of the store. The model
    // adopts that revision as its own.
    EXPECT_EQ(h.store().revision(), before + 1);
    EXPECT_EQ(vm->adoptedRevision(), before + 1);
    // The write runs on a worker: the board is stored once it is done, without another change.
    EXPECT_TRUE(waitUntil([&] { return !h.store().hasPendingWrite(); }));
    EXPECT_EQ(h.store().storedRevision(), before + 1);
    const KanbanBoard written = h.written();
    EXPECT_TRUE(written.didMigrateDefaultColumnColors && written.didMigrateDefaultColumnIcons);
    EXPECT_EQ(written.columns[0].icon, QStringLiteral("tray.fill"));
}

TEST_F(KanbanViewModelTest, TheLoadReportsItsTimingWithTheActiveCardCount)
{
    KanbanBoard board = h.storeBoard();
    for (const char *title : {"one", "two", "three"}) {
        kanban::addCard(board, makeCard(QString::fromLatin1(title), board.columns[0].id), false);
    }
    // One of the three cards is archived, so the reported count must be 2.
    kanban::archiveCard(board, board.cards.last().id, QDateTime::currentDateTimeUtc());
    h.store().setBoard(board);
    QList<QMap<QString, QString>> timings;
    KanbanViewModel::Hooks hooks;
    hooks.recordLoadTiming = [&](qint64 durationMs, const QMap<QString, QString> &metadata) {
        EXPECT_GE(durationMs, 0);
        timings.append(metadata);
    };
    // Built directly because the harness's model() sets only the tracking hook. The list its hook
    // appends to is declared earlier and so outlives it.
    KanbanViewModel vm(kWorkspace, {}, *h.manager, hooks);
    ASSERT_TRUE(waitUntil([&] { return !timings.isEmpty(); }));
    EXPECT_EQ(timings.size(), 1);
    EXPECT_EQ(timings.first().value(QStringLiteral("kanban_board_cards")), QStringLiteral("2"));
    // Upper case without braces, whereas QUuid::toString() gives lower case in braces by default.
    EXPECT_EQ(timings.first().value(QStringLiteral("workspaceId")),
              QStringLiteral("0E4A64D1-2A4F-4E8B-9C1D-2F7A2B9E0001"));
}

// ---- Quitting

TEST_F(KanbanViewModelTest, AnEditIsOnTheStoresBoardBeforeTheCallReturns)
{
    auto vm = h.model();
    const KanbanCard card = makeCard(QStringLiteral("now"), vm->board().columns[0].id);
    vm->addCard(card);
    EXPECT_EQ(vm->unansweredChanges(), 0);
    EXPECT_EQ(KanbanChangesInFlight::instance().count(), 0);
    // Reads the cached board directly. storeBoard() would run the event loop and could hide a
    // change that arrives only after the call.
    EXPECT_EQ(titles(h.store().cachedBoard()->cards), QStringList{"now"});
}

TEST_F(KanbanViewModelTest, QuittingLetsABoardChangeOnItsWayLandBeforeTheFlush)
{
    KanbanBoard board = h.storeBoard();
    // A change on its way (quick add writing its screenshot first) lands 300 ms after quit begins.
    KanbanChangesInFlight::instance().begin();
    // Fires inside the event loop that runs while quitting. The lambda refers to local variables,
    // so it has to run before this test returns. The manager is the timer's context, so nothing
    // fires once the manager is gone.
    QTimer::singleShot(300, h.manager.get(), [&] {
        kanban::addCard(board, makeCard(QStringLiteral("last moment"), board.columns[0].id), false);
        // The board is handed over before end() is called. In the other order the count could
        // reach zero and let the quit go on to its flush without this card.
        h.store().setBoard(board);
        KanbanChangesInFlight::instance().end();
    });
    h.manager->prepareForTermination();
    EXPECT_EQ(KanbanChangesInFlight::instance().count(), 0);
    // Read without any wait, so the file must be complete when prepareForTermination() returns.
    EXPECT_EQ(titles(h.written().cards), QStringList{"last moment"});
}

TEST_F(KanbanViewModelTest, QuittingWaitsAtMostTwoSecondsForAChangeThatNeverLands)
{
    LogCapture capture;
    // No end() follows until the quit is over, so the quit can't see the count reach zero and has
    // to give up waiting. The log line must then name the one change left.
    KanbanChangesInFlight::instance().begin();
    h.manager->prepareForTermination();
    EXPECT_TRUE(
        capture.lines().contains(QStringLiteral("[ConfigurationManager] Quitting with 1 board changes not yet stored")))
        << capture.lines().join('\n').toStdString();
    // The counter is one instance for the whole process. Left at 1, it would make later tests in
    // the same run fail where they expect 0, and delay their quits.
    KanbanChangesInFlight::instance().end();
}

} // namespace
} // namespace bramblet::test
