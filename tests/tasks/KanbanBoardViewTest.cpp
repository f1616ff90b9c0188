// The board's views offscreen over a real board store: what they draw in a dark and a light theme,
// and card drags made of real mouse events, also into a column that a search filters.

#include "BoardViewSupport.h"
#include "KitEnvironment.h"
#include "Snapshot.h"

#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "model/BuiltInTheme.h"
#include "model/KanbanOperations.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "tasks/KanbanBoardView.h"
#include "tasks/KanbanCardView.h"
#include "tasks/KanbanColumnView.h"
#include "tasks/KanbanViewModel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// GoogleTest builds a new fixture object for every TEST_F, so each test starts on its own harness
// and store. Within one test the store is shared, which is why the loops below either leave the
// board unchanged or rebuild it on every pass.
class KanbanBoardViewTest : public ::testing::Test {
protected:
    BoardViewHarness h;
};

TEST_F(KanbanBoardViewTest, TheBoardDrawsItsColumnsAndCardsInBothThemes)
{
    KanbanBoard board = h.board();
    const QUuid backlog = board.columns[0].id;
    const QUuid progress = board.columns[2].id;
    KanbanCard login = boardCard(QStringLiteral("Fix the login page on narrow windows"), backlog, h.shop.id,
                                 {board.labels[0].id, board.labels[3].id});
    login.description = QStringLiteral("The password field overflows below 400 pixels and the button wraps.");
    // One due date is long past and the other is always 30 days ahead, so the snapshots show both
    // kinds whatever day the test runs.
    login.dueDate = QDateTime(QDate(2020, 3, 1), QTime(9, 0), QTimeZone::utc());
    KanbanCard docs = boardCard(QStringLiteral("Write the API guide"), backlog, h.docs.id, {board.labels[1].id});
    docs.dueDate = QDateTime::currentDateTime().addDays(30);
    // The title is only blanks, so the snapshot also covers a card with nothing readable to show.
    // It sits in the third column, which leaves exactly two cards in the first.
    const KanbanCard untitled = boardCard(QStringLiteral("  "), progress, h.shop.id);
    for (const KanbanCard &card : {login, docs, untitled}) {
        kanban::addCard(board, card, false);
    }
    h.store().setBoard(board);

    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        // Declared before the view, so the view is destroyed first at the end of each pass.
        Theme theme(builtInThemeColors(which));
        auto view = h.view(theme);
        KanbanColumnView *first = view->columnView(backlog);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->cardViews().size(), 2);
        EXPECT_EQ(view->columnViews().size(), 4);
        saveSnapshot(render(view.get()), QStringLiteral("KanbanBoard-") + builtInThemeId(which));

        // A drag over the third column: the placeholder in the column, the card under the pointer.
        KanbanViewModel &model = view->viewModel();
        model.beginDrag(login.id, first->cardViews().value(login.id)->size());
        // The model takes the pointer in the board view's coordinates, hence the mapping from the
        // column. The point lies above the middle of the untitled card, so the slot is 0, before
        // that card.
        model.updateDropTarget(QPointF(view->columnView(progress)->mapTo(view.get(), QPoint(150, 60))));
        runPostedEvents();
        EXPECT_EQ(model.dropTargetColumnId(), progress);
        EXPECT_EQ(model.dropTargetIndex(), 0);
        saveSnapshot(render(view.get()), QStringLiteral("KanbanBoard-drag-") + builtInThemeId(which));
        model.cancelDrag();
    }
}

struct ViewDropCase {
    const char *name;
    const char *dragged;
    const char *above; // the shown card whose upper half takes the drop; nullptr: the last one's lower half
    const char *search;
    // Titles of the whole first column in board order, including the cards the search hides.
    QStringList expected;
};

TEST_F(KanbanBoardViewTest, DraggingACardByMouseLandsInTheSlotShownAlsoUnderASearch)
{
    const QList<ViewDropCase> cases = {
        {"E above B", "E", "B", "", {"A", "E", "B", "C", "D"}},
        {"A below the last", "A", nullptr, "", {"B", "C", "D", "E", "A"}},
        // The search shows A, C and E; B and D stay where they are.
        {"E above C, searched", "E", "C", "x", {"A", "B", "E", "C", "D"}},
        {"A below the last, searched", "A", nullptr, "x", {"B", "C", "D", "E", "A"}},
    };
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    for (const ViewDropCase &c : cases) {
        SCOPED_TRACE(c.name);
        KanbanBoard board = h.board();
        // The cards and the columns' id lists are separate, so both are emptied; otherwise the
        // columns would keep ids of the previous case's cards.
        board.cards.clear();
        for (KanbanColumn &column : board.columns) {
            column.cardIds.clear();
        }
        const QUuid col = board.columns[0].id;
        for (const char *title : {"A", "B", "C", "D", "E"}) {
            // QByteArray compares the characters; comparing the plain pointers would only compare
            // addresses.
            const bool shown = QByteArray(title) == "A" || QByteArray(title) == "C" || QByteArray(title) == "E";
            KanbanCard card = boardCard(QString::fromLatin1(title), col, h.shop.id);
            card.description = shown ? QStringLiteral("x marks it") : QStringLiteral("plain");
            kanban::addCard(board, card, false);
        }
        h.store().setBoard(board);
        auto view = h.view(theme);
        view->searchField()->setText(QString::fromLatin1(c.search));
        // Positions are read from the widgets below, so posted events run first to let the changed
        // search take effect.
        runPostedEvents();
        KanbanColumnView *column = view->columnView(col);
        ASSERT_NE(column, nullptr);
        KanbanCardView *dragged = nullptr;
        KanbanCardView *above = nullptr;
        KanbanCardView *last = nullptr;
        // The views are keyed by card id and don't come in screen order, so the lowest one is
        // found by its y.
        for (KanbanCardView *card : column->cardViews()) {
            if (card->card().title == QString::fromLatin1(c.dragged)) {
                dragged = card;
            }
            if (c.above && card->card().title == QString::fromLatin1(c.above)) {
                above = card;
            }
            if (!last || card->y() > last->y()) {
                last = card;
            }
        }
        ASSERT_NE(dragged, nullptr);
        QWidget *window = dragged->window();
        // Four pixels inside the top edge is in the upper half and means the slot before that
        // card; four pixels above the bottom edge means the slot after the last one.
        const QPoint target =
            above ? above->mapTo(window, QPoint(20, 4)) : last->mapTo(window, QPoint(20, last->height() - 4));
        dragCard(dragged, target);
        ASSERT_TRUE(waitUntil([&] { return !view->viewModel().draggingCardId(); }));
        EXPECT_EQ(storedTitles(view->viewModel().board(), 0), c.expected);
        // The model's own board is checked as soon as the drag ends; the store's board is compared
        // only once no change is left unanswered.
        ASSERT_TRUE(waitUntil([&] { return view->viewModel().unansweredChanges() == 0; }));
        EXPECT_EQ(storedTitles(h.board(), 0), c.expected);
    }
}

TEST_F(KanbanBoardViewTest, AShortPressOpensTheCardAndStartsNoDrag)
{
    KanbanBoard board = h.board();
    const KanbanCard card = boardCard(QStringLiteral("Click me"), board.columns[0].id, h.shop.id);
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    auto view = h.view(theme);
    // A missing id yields a null pointer here, which the assertion below turns into a clear
    // failure.
    KanbanCardView *cardView = view->columnView(board.columns[0].id)->cardViews().value(card.id);
    ASSERT_NE(cardView, nullptr);
    // The pointer moves 2 pixels right and 2 down: 4 in sum, about 2.8 in a straight line, so it
    // stays below the threshold by either measure.
    const QPoint start = cardView->mapTo(cardView->window(), QPoint(30, 10));
    dragCard(cardView, start + QPoint(2, 2), start); // under the 5-pixel threshold
    runPostedEvents();
    EXPECT_FALSE(view->viewModel().draggingCardId().has_value());
    EXPECT_EQ(view->viewModel().editingCardId(), card.id);
}

} // namespace
} // namespace bramblet::test
