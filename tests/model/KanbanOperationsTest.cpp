// Changes and look-ups on one task board: every case starts from a board written as text
// ("Todo=a,b|Done=c": columns in list order, each with its card titles top first) and compares the
// board afterwards in the same form, so a case shows exactly where each card went.

#include "model/KanbanOperations.h"

#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Any fixed value would do, as long as it stays the same for the whole run.
const QUuid kNamespace = QUuid::fromString(QStringLiteral("6f1c2a10-5b7e-4f0e-9a51-0c8d3b2e4a77"));

// A version 5 UUID is a hash of namespace and name, so the same name gives the same id everywhere
// and no test has to carry ids around. Case counts: column "A" and card "a" differ. Cards, columns
// and labels share the one namespace, so two things with the same name would get the same id.
QUuid idOf(const QString &name)
{
    return QUuid::createUuidV5(kNamespace, name);
}

// Two clearly different times, so that a card stamped by an operation (kNow) can be told from an
// untouched one (kCreated).
const QDateTime kCreated = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

// Sets the card's own columnId but puts its id in no column. A board records membership twice, in
// the card and in the column's cardIds, and whoever adds the card must keep both in step.
KanbanCard makeCard(const QString &title, const QUuid &columnId)
{
    KanbanCard card;
    card.id = idOf(title);
    card.title = title;
    card.columnId = columnId;
    card.createdAt = kCreated;
    card.updatedAt = kCreated;
    return card;
}

// Columns get orders 0, 1, 2... in list order; a card listed in two columns is one card.
KanbanBoard boardOf(const QString &layout)
{
    KanbanBoard board;
    qint64 order = 0;
    // Empty parts are skipped here and in the card list below, so "B=" is a column without cards
    // and an empty layout is a board without columns.
    for (const QString &part : layout.split(u'|', Qt::SkipEmptyParts)) {
        const QString name = part.section(u'=', 0, 0);
        KanbanColumn column{idOf(name), name, order++, {}, {}, {}};
        for (const QString &title : part.section(u'=', 1).split(u',', Qt::SkipEmptyParts)) {
            column.cardIds.append(idOf(title));
            // The first listing creates the card and fixes its columnId; later ones only add the
            // id to another column. "A=a,x|B=x" thus gives one card x that belongs to A but is
            // listed in both, the damaged board some cases need.
            const bool known = std::any_of(board.cards.cbegin(), board.cards.cend(),
                                           [&](const KanbanCard &c) { return c.title == title; });
            if (!known) {
                board.cards.append(makeCard(title, column.id));
            }
        }
        board.columns.append(column);
    }
    // Every board gets the same two labels, Bug at index 0 and Feature at index 1. The label tests
    // rely on these positions.
    for (const QString &label : {QStringLiteral("Bug"), QStringLiteral("Feature")}) {
        board.labels.append(KanbanLabel{idOf(label), label, QStringLiteral("EF4444")});
    }
    return board;
}

// Looks only among the cards on the board, so the id of an archived or deleted card left behind in
// a column shows as "?" and fails the comparison.
QString titleOf(const KanbanBoard &board, const QUuid &id)
{
    for (const KanbanCard &card : board.cards) {
        if (card.id == id) {
            return card.title;
        }
    }
    return QStringLiteral("?");
}

// The reverse of boardOf. It follows the columns' cardIds and ignores each card's columnId, so a
// test that cares about columnId must check it separately.
QString layoutOf(const KanbanBoard &board)
{
    QStringList parts;
    for (const KanbanColumn &column : board.columns) {
        QStringList titles;
        for (const QUuid &id : column.cardIds) {
            titles.append(titleOf(board, id));
        }
        parts.append(column.name + u'=' + titles.join(u','));
    }
    return parts.join(u'|');
}

// Archived cards stand in no column and layoutOf cannot show them, so their order is compared
// through this.
QString archiveOf(const KanbanBoard &board)
{
    QStringList titles;
    for (const KanbanCard &card : board.archivedCards) {
        titles.append(card.title);
    }
    return titles.join(u',');
}

// Gives the first card with that title, or null. The pointer leads into the list and must not be
// kept across a change to it. Callers that dereference it directly rely on the card being there.
const KanbanCard *cardNamed(const QList<KanbanCard> &cards, const QString &title)
{
    for (const KanbanCard &card : cards) {
        if (card.title == title) {
            return &card;
        }
    }
    return nullptr;
}

} // namespace

TEST(KanbanOperations, MoveCard)
{
    struct Case {
        const char *name;
        const char *before;
        const char *card;
        const char *column;
        // Counted in the target column without the moved card, clamped to its ends; no value means
        // the bottom.
        std::optional<qsizetype> index;
        bool changed;
        const char *after;
    };
    // For "A=a,b,c" and a moved to 2, the others are b,c and index 2 is after both, giving b,c,a.
    // A move to the same place still returns true and stamps the card. In the damaged case x
    // leaves every column that lists it before it goes into B. With an unknown column the card
    // must not be taken out of its old one.
    const Case cases[] = {
        {"far beyond the end goes to the bottom", "A=x|B=b1,b2", "x", "B", 99, true, "A=|B=b1,b2,x"},
        {"negative goes to the top", "A=x|B=b1,b2", "x", "B", -5, true, "A=|B=x,b1,b2"},
        {"no index goes to the bottom", "A=x|B=b1,b2", "x", "B", std::nullopt, true, "A=|B=b1,b2,x"},
        {"in between", "A=x|B=b1,b2", "x", "B", 1, true, "A=|B=b1,x,b2"},
        {"same column counts among the others", "A=a,b,c", "a", "A", 2, true, "A=b,c,a"},
        {"same place still changes", "A=a,b,c", "b", "A", 1, true, "A=a,b,c"},
        {"a damaged board listing a card twice is mended", "A=a,x|B=x", "x", "B", 0, true, "A=a|B=x"},
        {"unknown column", "A=a", "a", "Nope", 0, false, "A=a"},
        {"unknown card", "A=a|B=", "zz", "B", 0, false, "A=a|B="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanbanBoard board = boardOf(QString::fromUtf8(c.before));
        const bool changed =
            kanban::moveCard(board, idOf(QString::fromUtf8(c.card)), idOf(QString::fromUtf8(c.column)), c.index, kNow);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(layoutOf(board), QString::fromUtf8(c.after));
        // The unknown card has no entry to look at, and a refused move need not have set the
        // column or the time.
        if (const KanbanCard *card = cardNamed(board.cards, QString::fromUtf8(c.card)); card && c.changed) {
            EXPECT_EQ(card->columnId, idOf(QString::fromUtf8(c.column)));
            EXPECT_EQ(card->updatedAt, kNow);
        }
    }
}

TEST(KanbanOperations, AddAndUpdateCard)
{
    KanbanBoard board = boardOf(QStringLiteral("A=a,b|B="));
    // The last argument chooses the top (true) or the bottom (false) of the column named by the
    // card's columnId.
    EXPECT_TRUE(kanban::addCard(board, makeCard(QStringLiteral("top"), idOf(QStringLiteral("A"))), true));
    EXPECT_TRUE(kanban::addCard(board, makeCard(QStringLiteral("low"), idOf(QStringLiteral("A"))), false));
    EXPECT_EQ(layoutOf(board), QStringLiteral("A=top,a,b,low|B="));
    EXPECT_EQ(cardNamed(board.cards, QStringLiteral("top"))->updatedAt, kCreated); // fields are the caller's

    const KanbanBoard before = board;
    // With no such column the card must not land in the card list either, which is why the whole
    // board is compared and not just the layout.
    EXPECT_FALSE(kanban::addCard(board, makeCard(QStringLiteral("lost"), idOf(QStringLiteral("Gone"))), true));
    EXPECT_EQ(board, before);

    // Twice is twice: nothing guards against it.
    EXPECT_TRUE(kanban::addCard(board, makeCard(QStringLiteral("twice"), idOf(QStringLiteral("B"))), false));
    EXPECT_TRUE(kanban::addCard(board, makeCard(QStringLiteral("twice"), idOf(QStringLiteral("B"))), false));
    EXPECT_EQ(board.columns.at(1).cardIds.size(), 2);

    // A copy, as an editor would hold it: changes to it reach the board only through updateCard,
    // which finds the stored card by id.
    KanbanCard edit = *cardNamed(board.cards, QStringLiteral("a"));
    edit.title = QStringLiteral("renamed");
    edit.description = QStringLiteral("more");
    edit.dueDate = kNow;
    edit.hasScreenshot = true;
    edit.columnId = idOf(QStringLiteral("B")); // ignored: moving is moveCard's business
    edit.isArchived = true;                    // ignored
    // Ids of labels the board does not have are dropped, while order and repeats stay: Feature,
    // NoSuchLabel, Bug, Feature becomes Feature, Bug, Feature.
    edit.labelIds = {idOf(QStringLiteral("Feature")), idOf(QStringLiteral("NoSuchLabel")), idOf(QStringLiteral("Bug")),
                     idOf(QStringLiteral("Feature"))};
    EXPECT_TRUE(kanban::updateCard(board, edit, kNow));
    // Found by the new title. The reference points into the board's list, so it is used only until
    // the list next changes.
    const KanbanCard &stored = *cardNamed(board.cards, QStringLiteral("renamed"));
    EXPECT_EQ(stored.description, QStringLiteral("more"));
    EXPECT_EQ(stored.dueDate, kNow);
    EXPECT_TRUE(stored.hasScreenshot);
    EXPECT_EQ(stored.columnId, idOf(QStringLiteral("A")));
    EXPECT_FALSE(stored.isArchived);
    EXPECT_EQ(stored.createdAt, kCreated);
    EXPECT_EQ(stored.updatedAt, kNow);
    EXPECT_EQ(
        stored.labelIds,
        (QList<QUuid>{idOf(QStringLiteral("Feature")), idOf(QStringLiteral("Bug")), idOf(QStringLiteral("Feature"))}));
    EXPECT_EQ(layoutOf(board), QStringLiteral("A=top,renamed,b,low|B=twice,twice"));

    // An empty due date is copied like any other value, so an update can clear a field as well as
    // set it.
    edit.dueDate.reset();
    EXPECT_TRUE(kanban::updateCard(board, edit, kNow));
    EXPECT_FALSE(cardNamed(board.cards, QStringLiteral("renamed"))->dueDate);
}

TEST(KanbanOperations, ArchiveRestoreDelete)
{
    // x is listed in both A and B, but its own columnId is A.
    KanbanBoard board = boardOf(QStringLiteral("A=a,x|B=x,b|C="));
    const std::optional<KanbanCard> archived = kanban::archiveCard(board, idOf(QStringLiteral("x")), kNow);
    ASSERT_TRUE(archived);
    EXPECT_TRUE(archived->isArchived);
    EXPECT_EQ(archived->updatedAt, kNow);
    // Archiving keeps the columnId, so the card still says where it came from.
    EXPECT_EQ(archived->columnId, idOf(QStringLiteral("A")));
    EXPECT_EQ(layoutOf(board), QStringLiteral("A=a|B=b|C=")); // gone from both columns of the damaged board
    EXPECT_EQ(archiveOf(board), QStringLiteral("x"));

    // An archived card is neither moved, archived again nor updated.
    const KanbanBoard archivedState = board;
    EXPECT_FALSE(kanban::moveCard(board, idOf(QStringLiteral("x")), idOf(QStringLiteral("C")), 0, kNow));
    EXPECT_FALSE(kanban::archiveCard(board, idOf(QStringLiteral("x")), kNow));
    EXPECT_FALSE(kanban::updateCard(board, *archived, kNow));
    EXPECT_EQ(board, archivedState);

    // Restoring into a column deleted meanwhile keeps the card archived.
    EXPECT_FALSE(kanban::restoreArchivedCard(board, idOf(QStringLiteral("x")), idOf(QStringLiteral("Gone")), kNow));
    EXPECT_FALSE(kanban::restoreArchivedCard(board, idOf(QStringLiteral("zz")), idOf(QStringLiteral("C")), kNow));
    EXPECT_EQ(board, archivedState);

    // The target is the caller's choice and need not be the old column: x came from A and goes to
    // the bottom of B.
    EXPECT_TRUE(kanban::restoreArchivedCard(board, idOf(QStringLiteral("x")), idOf(QStringLiteral("B")), kNow));
    EXPECT_EQ(layoutOf(board), QStringLiteral("A=a|B=b,x|C="));
    EXPECT_EQ(archiveOf(board), QString());
    EXPECT_FALSE(cardNamed(board.cards, QStringLiteral("x"))->isArchived);
    EXPECT_EQ(cardNamed(board.cards, QStringLiteral("x"))->columnId, idOf(QStringLiteral("B")));

    // Delete finds cards on the board and in the archive, and strips stray ids either way.
    ASSERT_TRUE(kanban::archiveCard(board, idOf(QStringLiteral("a")), kNow));
    // The deleted card is returned, so the caller still has its contents after it has left the
    // board.
    const std::optional<KanbanCard> fromArchive = kanban::deleteCard(board, idOf(QStringLiteral("a")));
    ASSERT_TRUE(fromArchive);
    EXPECT_EQ(fromArchive->title, QStringLiteral("a"));
    EXPECT_EQ(archiveOf(board), QString());
    const std::optional<KanbanCard> fromBoard = kanban::deleteCard(board, idOf(QStringLiteral("b")));
    ASSERT_TRUE(fromBoard);
    EXPECT_EQ(layoutOf(board), QStringLiteral("A=|B=x|C="));

    // Column C now lists an id with no card behind it, and also x, which B lists too. Only the
    // stray id may go.
    board.columns[2].cardIds = {idOf(QStringLiteral("stray")), idOf(QStringLiteral("x"))};
    // The result says whether a card was found, not whether the board changed: here it is empty
    // although an id is stripped from C.
    EXPECT_FALSE(kanban::deleteCard(board, idOf(QStringLiteral("stray"))));
    EXPECT_EQ(board.columns.at(2).cardIds, QList<QUuid>{idOf(QStringLiteral("x"))});
}

TEST(KanbanOperations, Columns)
{
    struct Case {
        const char *name;
        const char *before;
        const char *column;
        const char *after;
        const char *archive;
    };
    // Deleting a column must not lose its cards. They go, in order, below those of the first
    // remaining column, so removing A from "A=a1,a2|B=b1|C=c1" gives B=b1,a1,a2. Only when no
    // column remains are they archived.
    const Case cases[] = {
        {"first in the list goes to the next, after its own cards", "A=a1,a2|B=b1|C=c1", "A", "B=b1,a1,a2|C=c1", ""},
        {"a middle column goes to the first", "A=a1|B=b1,b2|C=c1", "B", "A=a1,b1,b2|C=c1", ""},
        {"the only column archives its cards in order", "A=a1,a2,a3", "A", "", "a1,a2,a3"},
        {"an unknown column changes nothing", "A=a1", "Nope", "A=a1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanbanBoard board = boardOf(QString::fromUtf8(c.before));
        kanban::deleteColumn(board, idOf(QString::fromUtf8(c.column)), kNow);
        EXPECT_EQ(layoutOf(board), QString::fromUtf8(c.after));
        EXPECT_EQ(archiveOf(board), QString::fromUtf8(c.archive));
        // The layout shows only the columns' lists, so this checks the other half: each card on
        // the board must name a column that still exists.
        for (const KanbanCard &card : board.cards) {
            EXPECT_TRUE(std::any_of(board.columns.cbegin(), board.columns.cend(), [&](const KanbanColumn &col) {
                return col.id == card.columnId;
            })) << card.title.toStdString();
        }
    }

    // The receiving column is the first in the list, whatever its order.
    KanbanBoard board = boardOf(QStringLiteral("A=a|B=b|C=c"));
    // A stays first in the list although its order is now the largest, which tells position apart
    // from order.
    board.columns[0].order = 9;
    board.columns[1].order = 0;
    kanban::deleteColumn(board, idOf(QStringLiteral("C")), kNow);
    EXPECT_EQ(layoutOf(board), QStringLiteral("A=a,c|B=b"));
    EXPECT_EQ(cardNamed(board.cards, QStringLiteral("c"))->updatedAt, kNow);

    // New columns go one above the largest order, 0 on an empty board.
    board.columns[0].order = 0;
    board.columns[1].order = 5;
    // Appended directly, to keep its order of 2. The orders are then 0, 5 and 2, so the largest is
    // not the last.
    board.columns.append(KanbanColumn{idOf(QStringLiteral("C")), QStringLiteral("C"), 2, {}, {}, {}});
    // The -40 passed in is replaced: the largest order is 5, so D gets 6. In the same way the 7
    // given to E below becomes 0.
    kanban::addColumn(board, KanbanColumn{idOf(QStringLiteral("D")), QStringLiteral("D"), -40, {}, {}, {}});
    EXPECT_EQ(board.columns.last().order, 6);
    KanbanBoard emptied = boardOf(QStringLiteral("A=a"));
    kanban::deleteColumn(emptied, idOf(QStringLiteral("A")), kNow);
    kanban::addColumn(emptied, KanbanColumn{idOf(QStringLiteral("E")), QStringLiteral("E"), 7, {}, {}, {}});
    EXPECT_EQ(emptied.columns.at(0).order, 0);

    // Name, colour and icon are stored exactly as given: the spaces are not trimmed and "zzz" is
    // not checked for being a colour. Any tidying is up to the caller.
    kanban::renameColumn(board, idOf(QStringLiteral("D")), QStringLiteral("  Later "));
    kanban::setColumnColor(board, idOf(QStringLiteral("D")), QStringLiteral("zzz"));
    kanban::setColumnIcon(board, idOf(QStringLiteral("D")), QStringLiteral("flame.fill"));
    EXPECT_EQ(board.columns.last().name, QStringLiteral("  Later "));
    EXPECT_EQ(board.columns.last().color, QStringLiteral("zzz"));
    EXPECT_EQ(board.columns.last().icon, QStringLiteral("flame.fill"));
    kanban::setColumnColor(board, idOf(QStringLiteral("D")), std::nullopt);
    kanban::setColumnIcon(board, idOf(QStringLiteral("D")), std::nullopt);
    EXPECT_FALSE(board.columns.last().color);
    EXPECT_FALSE(board.columns.last().icon);
    const KanbanBoard unchanged = board;
    kanban::renameColumn(board, idOf(QStringLiteral("Nope")), QStringLiteral("x"));
    EXPECT_EQ(board, unchanged);

    // Orders are A 2, B 1, C 2, D 1. Columns with equal order must keep their places in the list,
    // so the result is B,D,A,C, which needs a stable sort.
    QList<KanbanColumn> columns = boardOf(QStringLiteral("A=|B=|C=|D=")).columns;
    columns[0].order = 2;
    columns[1].order = 1;
    columns[2].order = 2;
    columns[3].order = 1;
    sortKanbanColumnsByOrder(columns);
    QStringList names;
    for (const KanbanColumn &column : columns) {
        names.append(column.name);
    }
    EXPECT_EQ(names.join(u','), QStringLiteral("B,D,A,C"));
}

TEST(KanbanOperations, Labels)
{
    KanbanBoard board = boardOf(QStringLiteral("A=a,b"));
    const QUuid bug = idOf(QStringLiteral("Bug"));
    const QUuid a = idOf(QStringLiteral("a"));
    // The label id comes before the card id. Both are plain QUuids, so the compiler would not
    // notice them swapped.
    kanban::toggleCardLabel(board, bug, a, kNow);
    EXPECT_EQ(board.cards.at(0).labelIds, QList<QUuid>{bug});
    EXPECT_EQ(board.cards.at(0).updatedAt, kNow);
    // A label the card holds twice is removed completely by a single toggle, leaving only Feature.
    board.cards[0].labelIds = {bug, idOf(QStringLiteral("Feature")), bug};
    kanban::toggleCardLabel(board, bug, a, kNow);
    EXPECT_EQ(board.cards.at(0).labelIds, QList<QUuid>{idOf(QStringLiteral("Feature"))});

    // A label not on the board is never put on a card, and the card is not stamped.
    board.cards[1].updatedAt = kCreated;
    kanban::toggleCardLabel(board, idOf(QStringLiteral("Deleted")), idOf(QStringLiteral("b")), kNow);
    EXPECT_TRUE(board.cards.at(1).labelIds.isEmpty());
    EXPECT_EQ(board.cards.at(1).updatedAt, kCreated);

    kanban::updateLabel(board, KanbanLabel{bug, QStringLiteral("Defect"), QStringLiteral("000000")});
    EXPECT_EQ(board.labels.at(0).name, QStringLiteral("Defect"));
    EXPECT_EQ(board.labels.at(0).color, QStringLiteral("000000"));

    // The label is put on b just before b is archived, so that deleting it must reach the archive
    // as well as the board.
    board.cards[1].labelIds = {bug};
    ASSERT_TRUE(kanban::archiveCard(board, idOf(QStringLiteral("b")), kNow));
    board.cards[0].labelIds = {bug, idOf(QStringLiteral("Feature")), bug};
    // Deleting a label takes it off the cards without stamping them, unlike toggling it on a card.
    const QDateTime stampBefore = board.cards.at(0).updatedAt;
    kanban::deleteLabel(board, bug);
    EXPECT_EQ(board.labels.size(), 1);
    EXPECT_EQ(board.cards.at(0).labelIds, QList<QUuid>{idOf(QStringLiteral("Feature"))});
    EXPECT_TRUE(board.archivedCards.at(0).labelIds.isEmpty());
    EXPECT_EQ(board.cards.at(0).updatedAt, stampBefore);
}

TEST(KanbanOperations, Resolve)
{
    // The first two names differ only in case. Their ids differ as well, so comparing ids below
    // shows which of the two was found.
    KanbanBoard board = boardOf(QStringLiteral("In Progress=|in progress=|100%=|Done="));
    const QString bugId = idOf(QStringLiteral("Bug")).toString(QUuid::WithoutBraces);
    struct Case {
        QString text;
        const char *column; // expected column name, or null for none
    };
    // "100%25" decodes to "100%", while "100%" is no valid sequence and is compared as it stands;
    // both find the same column. An id matches in either case but not in braces, and leading
    // spaces count as part of the name.
    const Case cases[] = {
        {QStringLiteral("in%20progress"), "In Progress"}, // decoded, case ignored, the first wins
        {QStringLiteral("IN PROGRESS"), "In Progress"},
        {QStringLiteral("100%"), "100%"},     // malformed sequence: the text as it came
        {QStringLiteral("100%25"), "100%"},   // decoded
        {QStringLiteral(" Done"), nullptr},   // nothing trimmed
        {QStringLiteral("%zzDone"), nullptr}, // malformed: looked up as is
        {idOf(QStringLiteral("Done")).toString(QUuid::WithoutBraces).toUpper(), "Done"},
        {bugId, nullptr}, // a label's id is no column
        {QStringLiteral("{") + idOf(QStringLiteral("Done")).toString(QUuid::WithoutBraces) + u'}', nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<KanbanColumn> column = kanban::resolveColumn(board, c.text);
        if (c.column) {
            ASSERT_TRUE(column);
            EXPECT_EQ(column->name, QString::fromUtf8(c.column));
            EXPECT_EQ(column->id, idOf(QString::fromUtf8(c.column)));
        } else {
            EXPECT_FALSE(column);
        }
    }

    // A UUID naming nothing finds nothing, even when a label is called that.
    board.labels.append(KanbanLabel{idOf(QStringLiteral("odd")),
                                    idOf(QStringLiteral("x")).toString(QUuid::WithoutBraces),
                                    QStringLiteral("000000")});
    EXPECT_FALSE(kanban::resolveLabel(board, idOf(QStringLiteral("x")).toString(QUuid::WithoutBraces)));
    EXPECT_EQ(kanban::resolveLabel(board, bugId)->name, QStringLiteral("Bug"));
    EXPECT_EQ(kanban::resolveLabel(board, QStringLiteral("feature"))->name, QStringLiteral("Feature"));
}

TEST(KanbanOperations, AssignCardsToProjects)
{
    KanbanBoard board = boardOf(QStringLiteral("A=a,b,c"));
    const QUuid service = idOf(QStringLiteral("service"));
    const QUuid folder = idOf(QStringLiteral("folder"));
    // Three different projects, so that a card to be reassigned, one already at the target and one
    // the map does not mention are all covered.
    board.cards[0].projectId = service;
    board.cards[1].projectId = folder;
    board.cards[2].projectId = idOf(QStringLiteral("other"));
    board.archivedCards.append(makeCard(QStringLiteral("old"), idOf(QStringLiteral("A"))));
    board.archivedCards[0].projectId = service;

    // The result tells whether any card changed, and an empty map changes none.
    EXPECT_FALSE(kanban::assignCardsToProjects(board, {}));
    // Maps the old project id to the new one, for archived cards as well. The cards keep their
    // updatedAt.
    EXPECT_TRUE(kanban::assignCardsToProjects(board, {{service, folder}}));
    EXPECT_EQ(board.cards.at(0).projectId, folder);
    EXPECT_EQ(board.cards.at(0).updatedAt, kCreated);
    EXPECT_EQ(board.cards.at(2).projectId, idOf(QStringLiteral("other")));
    EXPECT_EQ(board.archivedCards.at(0).projectId, folder);
    // A second run finds no card left under the old project, so repeating the call does no harm.
    EXPECT_FALSE(kanban::assignCardsToProjects(board, {{service, folder}}));

    // A folder that is itself a key of the map stays: it is a folder already.
    board.cards[1].projectId = folder;
    // No card has the service project any more, so only the folder key could match. It must not,
    // or the folder's cards would be sent back to service.
    EXPECT_FALSE(kanban::assignCardsToProjects(board, {{service, folder}, {folder, service}}));
}

// A drop counted among the cards a filtered column shows lands next to those cards in the full list.
TEST(KanbanOperations, DropIndexUnderFilter)
{
    struct Case {
        const char *name;
        const char *column; // the whole column, top first
        const char *shown;  // what the filter lets through, the dragged card included when it is shown
        const char *dragged;
        // Below 0 means before the first shown card; at or beyond their number means right after
        // the last one.
        qsizetype shownIndex; // among the shown cards without the dragged one
        const char *after;
    };
    // With "h1,a,h2,b" and a,b shown, index 1 is just before b, which is place 3 in the full
    // column: h1,a,h2,x,b. Dragging a within "a,h1,b,c" to 1 counts among b,c, so it lands before
    // c: h1,b,a,c.
    const Case cases[] = {
        {"no filter is the same index", "a,b,c", "a,b,c", "x", 1, "a,x,b,c"},
        {"before the next shown card", "h1,a,h2,b", "a,b", "x", 1, "h1,a,h2,x,b"},
        {"at the top of the shown cards, after hidden ones above", "h1,a,b", "a,b", "x", 0, "h1,x,a,b"},
        {"below the last shown card, not at the very bottom", "a,h1,h2", "a", "x", 1, "a,x,h1,h2"},
        {"a column showing nothing takes it at the bottom", "h1,h2", "", "x", 0, "h1,h2,x"},
        {"beyond the end is after the last shown", "a,h1", "a", "x", 7, "a,x,h1"},
        {"negative is before the first shown", "h1,a", "a", "x", -3, "h1,x,a"},
        {"within the same column", "a,h1,b,c", "a,b,c", "a", 1, "h1,b,a,c"},
        {"same column, to below the last shown", "a,b,h1", "a,b", "a", 1, "b,a,h1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ids = [](const char *list) {
            QList<QUuid> result;
            for (const QString &title : QString::fromUtf8(list).split(u',', Qt::SkipEmptyParts)) {
                result.append(idOf(title));
            }
            return result;
        };
        // x waits in another column, so most cases are a move between columns. Those that drag a
        // stay within Target and leave x where it is.
        KanbanBoard board = boardOf(QStringLiteral("Other=x|Target=") + QString::fromUtf8(c.column));
        const QUuid dragged = idOf(QString::fromUtf8(c.dragged));
        // The index returned counts places without the dragged card, just as moveCard does, so it
        // can be passed on unchanged.
        const qsizetype index =
            kanban::dropIndexInColumn(board.columns.at(1).cardIds, ids(c.shown), dragged, c.shownIndex);
        ASSERT_TRUE(kanban::moveCard(board, dragged, idOf(QStringLiteral("Target")), index, kNow));
        // Cuts off the first column, which only supplies x.
        EXPECT_EQ(layoutOf(board).section(u'|', 1), QStringLiteral("Target=") + QString::fromUtf8(c.after));
    }
}

TEST(KanbanOperations, OverdueIsAPastLocalDay)
{
    const QDate today(2026, 3, 14);
    // Without a time specification QDateTime uses the machine's local time, the time in which days
    // are told apart here.
    const auto local = [](QDate day, int h, int m) { return QDateTime(day, QTime(h, m)); };
    struct Case {
        const char *name;
        QDateTime due;
        QDateTime now;
        bool overdue;
    };
    // Days are compared, not moments: due at 9:00 and seen at 18:00 the same day is not overdue,
    // while 23:59 and 0:01 the next day, two minutes apart, is. A UTC due date must be turned into
    // local time first: at UTC+13, noon on the 14th is 23:00 on the 13th in UTC and would look
    // like yesterday.
    const Case cases[] = {
        {"today at midnight, seen in the evening", local(today, 0, 0), local(today, 23, 59), false},
        {"today at the moment it was set, seen later", local(today, 9, 0), local(today, 18, 0), false},
        {"yesterday late", local(today.addDays(-1), 23, 59), local(today, 0, 1), true},
        {"tomorrow", local(today.addDays(1), 0, 0), local(today, 12, 0), false},
        {"last year", local(today.addYears(-1), 12, 0), local(today, 12, 0), true},
        {"today written in UTC", local(today, 12, 0).toUTC(), local(today, 20, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kanban::isOverdue(c.due, c.now), c.overdue);
    }
}
