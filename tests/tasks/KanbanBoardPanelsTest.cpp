// The board's bars and panels offscreen over a real board store: the chip and field chrome, the
// filter and project bars, the archive, the card detail (also while the task routes change the
// card), the label manager, and the column's and the card's menus and forms.

#include "BoardViewSupport.h"
#include "Snapshot.h"

#include "model/BuiltInTheme.h"
#include "tasks/KanbanArchivePanel.h"
#include "tasks/KanbanCardDetailView.h"
#include "tasks/KanbanChip.h"
#include "tasks/KanbanColumnView.h"
#include "tasks/KanbanFieldChrome.h"
#include "tasks/KanbanFilterBar.h"
#include "tasks/KanbanLabelManagerView.h"
#include "tasks/KanbanProjectBar.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheet.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDateEdit>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace bramblet::test {
namespace {

// Sends the enter event straight to the widget, since an offscreen run has no pointer to move.
// sendEvent delivers it before returning, so the hover state can be read on the next line. No
// leave event follows, so a widget hovered this way is not un-hovered by this helper.
void hoverOver(QWidget *widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &enter);
}

// Writes a separator as "-", so comparing the list with an expected one checks where the
// separators sit as well as the order of the entries. Indexes into menu->actions() count
// separators too.
QStringList menuEntries(const QMenu *menu)
{
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return entries;
}

// Takes the chips in the order the bar returns them. The lists come with the trailing action
// chips, "Clear" or "Show all", so an expected list has to name those as well.
QStringList chipTitles(const QList<KanbanChip *> &chips)
{
    QStringList titles;
    for (const KanbanChip *chip : chips) {
        titles.append(chip->title());
    }
    return titles;
}

// The board as it lands in the store, once every queued change has answered.
KanbanBoard landedBoard(BoardViewHarness &h, KanbanBoardView &view)
{
    // Changes show in the view model before the store has answered, so reading the store without
    // this wait could miss the newest ones. A timeout is recorded as a failure, but the board is
    // returned all the same and the test goes on.
    EXPECT_TRUE(waitUntil([&] { return view.viewModel().unansweredChanges() == 0; }));
    return h.board();
}

// Returns the first card of that title from the cards list, or null; archivedCards is not
// searched. The pointer goes into the given board, so callers keep that board in a local variable
// for as long as they use the card.
const KanbanCard *cardNamed(const KanbanBoard &board, const QString &title)
{
    for (const KanbanCard &card : board.cards) {
        if (card.title == title) {
            return &card;
        }
    }
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so folders, workspace choices and the motion
// setting changed in one test do not reach the next. Within one test, the rows of a case table
// share the same harness and its store.
class KanbanBoardPanelsTest : public ::testing::Test {
protected:
    BoardViewHarness h;
    Theme graphite{builtInThemeColors(BuiltInTheme::graphite)};
};

// ---- chip and field chrome

struct ChipLookCase {
    const char *name;
    bool on;
    bool hovered;
    bool bordered;
    ThemeColorSlot background; // ThemeColorSlot::window stands for "transparent"
    ThemeColorSlot title;
    // No value means the chip must report no border at all, not a transparent one.
    std::optional<ThemeColorSlot> border;
};

TEST_F(KanbanBoardPanelsTest, AChipsColoursFollowOnHoverAndBorder)
{
    // The first row shows the precedence: the chip is on, hovered and bordered at once, yet it
    // takes the selection background and loses its border. Hover changes the background and title
    // only of a chip that is off, and the hairline appears only on a bordered chip that is off.
    const QList<ChipLookCase> cases = {
        {"onBorderedHovered", true, true, true, ThemeColorSlot::selection, ThemeColorSlot::textStrong, std::nullopt},
        {"onPlain", true, false, false, ThemeColorSlot::selection, ThemeColorSlot::textStrong, std::nullopt},
        {"hoveredBordered", false, true, true, ThemeColorSlot::hover, ThemeColorSlot::textStrong,
         ThemeColorSlot::hairline},
        {"hoveredPlain", false, true, false, ThemeColorSlot::hover, ThemeColorSlot::textStrong, std::nullopt},
        {"restingBordered", false, false, true, ThemeColorSlot::window, ThemeColorSlot::textSecondary,
         ThemeColorSlot::hairline},
        {"restingPlain", false, false, false, ThemeColorSlot::window, ThemeColorSlot::textSecondary, std::nullopt},
    };
    for (const ChipLookCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a chip of its own, because hoverOver leaves its chip hovered and that
        // state would leak into the resting rows.
        KanbanChip chip(graphite, QStringLiteral("bug"), std::nullopt, c.on, c.bordered);
        if (c.hovered) {
            hoverOver(&chip);
        }
        EXPECT_EQ(chip.isHovered(), c.hovered);
        // The window slot is a marker here and not an expected colour. Only the alpha is compared,
        // as the red, green and blue of a fully transparent colour make no visible difference.
        if (c.background == ThemeColorSlot::window) {
            EXPECT_EQ(chip.background().alpha(), 0);
        } else {
            EXPECT_EQ(chip.background(), graphite.color(c.background));
        }
        EXPECT_EQ(chip.titleColor(), graphite.color(c.title));
        EXPECT_EQ(chip.border().has_value(), c.border.has_value());
        if (c.border) {
            EXPECT_EQ(*chip.border(), graphite.color(*c.border));
        }
    }
}

TEST_F(KanbanBoardPanelsTest, AChipTakesClicksOnItsTransparentPartsAndSizesToItsContent)
{
    // Both chips have the same title and flags and differ only in the swatch. The difference of
    // their widths is therefore exactly the swatch plus one gap, whatever font the machine uses.
    KanbanChip bare(graphite, QStringLiteral("docs"), std::nullopt, false, false);
    KanbanChip swatched(graphite, QStringLiteral("docs"), QColor(Qt::red), false, false);
    EXPECT_EQ(swatched.sizeHint().width() - bare.sizeHint().width(), KanbanChip::swatchSide + KanbanChip::gap);
    EXPECT_EQ(bare.sizeHint().height(), KanbanChip::chipHeight);
    // No layout sizes this chip, so it is given its own hint first. The click at x = 3 and half
    // the chip's height then falls inside it, on a part where a chip that is off paints nothing.
    bare.resize(bare.sizeHint());
    int clicks = 0;
    QObject::connect(&bare, &QAbstractButton::clicked, [&] { ++clicks; });
    // In the leading inset, before any text.
    QTest::mouseClick(&bare, Qt::LeftButton, Qt::NoModifier, QPoint(3, KanbanChip::chipHeight / 2));
    EXPECT_EQ(clicks, 1);
}

TEST_F(KanbanBoardPanelsTest, TheFieldChromeShowsFocusAndIsNeverLowerThan26)
{
    QWidget window;
    auto *field = new QLineEdit;
    // A six pixel font lowers the height the line edit asks for, so that the chrome's own minimum
    // is what the height check below tests.
    QFont tiny = field->font();
    tiny.setPixelSize(6);
    field->setFont(tiny);
    // The second field gives the focus somewhere to go, which lets the test see the border return
    // to the hairline as well as turn to the accent.
    auto *other = new QLineEdit(&window);
    auto *chrome = new KanbanFieldChrome(graphite, field, nullptr, &window);
    chrome->move(0, 40);
    window.show();
    // Focus changes depend on the window being up, so the test stops here if it is not exposed.
    // The two focus checks below wait too, since focus may arrive later than the setFocus call.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(chrome->height(), KanbanFieldChrome::minimumHeight);
    EXPECT_EQ(chrome->borderColor(), graphite.hairline());
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return chrome->isFocused(); }));
    EXPECT_EQ(chrome->borderColor(), graphite.accent());
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !chrome->isFocused(); }));
    EXPECT_EQ(chrome->borderColor(), graphite.hairline());
}

// ---- filter bar

TEST_F(KanbanBoardPanelsTest, TheFilterBarsChipsFilterByLabelAndFollowTheViewModel)
{
    KanbanBoard board = h.board();
    const QUuid backlog = board.columns[0].id;
    const KanbanLabel bug = board.labels[0];
    const KanbanLabel feature = board.labels[1];
    kanban::addCard(board, boardCard(QStringLiteral("crash"), backlog, h.shop.id, {bug.id}), false);
    kanban::addCard(board, boardCard(QStringLiteral("export"), backlog, h.shop.id, {feature.id}), false);
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanFilterBar *bar = view->filterBar();
    KanbanViewModel &model = view->viewModel();
    // The expected titles are taken from the board and not written out, so the chips must follow
    // the board's label order and the test does not depend on the label names.
    QStringList labels;
    for (const KanbanLabel &label : board.labels) {
        labels.append(label.name);
    }
    EXPECT_EQ(chipTitles(bar->chips()), labels);
    EXPECT_FALSE(bar->labelArea()->isHidden());

    // The chips are asked for anew before each click, because the row gains or loses "Clear"
    // whenever the filter starts or ends. A list kept from before could hold chips that are gone
    // and would have the wrong last entry.
    bar->chips()[0]->click();
    EXPECT_EQ(model.activeLabelFilters(), QSet<QUuid>{bug.id});
    EXPECT_EQ(chipTitles(bar->chips()), labels + QStringList{QStringLiteral("Clear")});
    EXPECT_TRUE(bar->chips()[0]->isOn());
    // The backlog was given "crash" with the first label and "export" with the second, so the
    // filter leaves one card view.
    EXPECT_EQ(view->columnView(backlog)->cardViews().size(), 1);
    bar->chips()[0]->click(); // off again
    EXPECT_TRUE(model.activeLabelFilters().isEmpty());
    bar->chips()[1]->click();
    bar->chips().last()->click(); // "Clear"
    EXPECT_TRUE(model.activeLabelFilters().isEmpty());
    EXPECT_EQ(chipTitles(bar->chips()), labels);

    // An id no label carries still shows "Clear", with no chip on.
    model.setActiveLabelFilters({QUuid::createUuid()});
    EXPECT_EQ(bar->chips().last()->title(), QStringLiteral("Clear"));
    EXPECT_TRUE(std::none_of(bar->chips().cbegin(), bar->chips().cend(), [](KanbanChip *c) { return c->isOn(); }));

    // Spaces are a search of their own; the clear button empties it.
    bar->searchField()->setText(QStringLiteral("  "));
    EXPECT_EQ(model.searchText(), QStringLiteral("  "));
    EXPECT_FALSE(bar->clearSearchButton()->isHidden());
    static_cast<QAbstractButton *>(bar->clearSearchButton())->click();
    // One click has to empty both sides: the search text in the view model and the text in the
    // field. If only one were cleared, the cards shown and the field would disagree.
    EXPECT_TRUE(model.searchText().isEmpty());
    EXPECT_TRUE(bar->searchField()->text().isEmpty());
    EXPECT_TRUE(bar->clearSearchButton()->isHidden());

    // The archive switch follows the flag whoever sets it.
    model.setShowArchive(true);
    EXPECT_EQ(bar->archiveButton()->icon(), QStringLiteral("archivebox.fill"));
    EXPECT_EQ(bar->archiveButton()->glyphColor(), graphite.accent());
    // The flag was set on the view model and not through the button, so this click has to turn it
    // off. A button that kept a state of its own would switch the archive on a second time.
    bar->archiveButton()->click();
    EXPECT_FALSE(model.showArchive());
    EXPECT_EQ(bar->archiveButton()->icon(), QStringLiteral("archivebox"));
    bar->labelsButton()->click();
    EXPECT_TRUE(model.showLabelManager());
    EXPECT_EQ(bar->labelsButton()->glyphColor(), graphite.accent());
}

TEST_F(KanbanBoardPanelsTest, ABoardWithoutLabelsShowsNoLabelArea)
{
    KanbanBoard board = h.board();
    board.labels.clear();
    h.store().setBoard(board);
    auto view = h.view(graphite);
    // On a board with labels an active filter with an unknown id brings up "Clear", as the test
    // before this one shows. Here the empty label list wins: no chip is made, not even that one,
    // and the whole area is hidden.
    view->viewModel().setActiveLabelFilters({QUuid::createUuid()});
    EXPECT_TRUE(view->filterBar()->labelArea()->isHidden());
    EXPECT_TRUE(view->filterBar()->chips().isEmpty());
}

// ---- project bar

struct ProjectCountCase {
    const char *name;
    QStringList columnNames; // in board order; order values count down so the board order is not the sort
    // Runs parallel to columnNames, as does archivedPerColumn. The loop indexes all three lists
    // with the same i, so a new case needs them equally long.
    QList<int> cardsPerColumn;
    QList<int> archivedPerColumn;
    QStringList expected; // "<column>=<count>" by column order
};

TEST_F(KanbanBoardPanelsTest, AProjectsCountsAreItsOpenCardsInTheCountedColumns)
{
    // In the first row the columns get the orders 4, 3, 2 and 1, so Done comes first, and the five
    // Backlog cards are not counted. " done" with its leading space is no counted column, while
    // "TO-DO" is. A column with no open card is left out and not shown as zero. Two columns named
    // Done stay separate: the second has order 1 and two cards, so "Done=2" precedes "Done=1".
    const QList<ProjectCountCase> cases = {
        {"defaultColumns",
         {"Backlog", "To-Do", "In Progress", "Done"},
         {5, 1, 2, 3},
         {0, 0, 0, 0},
         {"Done=3", "In Progress=2", "To-Do=1"}},
        {"caseOnlyNotSpaces", {"TO-DO", " done", "in progress"}, {1, 1, 1}, {0, 0, 0}, {"in progress=1", "TO-DO=1"}},
        {"emptyAndArchivedLeftOut", {"To-Do", "Done"}, {0, 0}, {0, 4}, {}},
        {"twoOfOneName", {"Done", "Done"}, {1, 2}, {0, 0}, {"Done=2", "Done=1"}},
    };
    for (const ProjectCountCase &c : cases) {
        SCOPED_TRACE(c.name);
        KanbanBoard board;
        const QUuid project = QUuid::createUuid();
        for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
            KanbanColumn column;
            column.id = QUuid::createUuid();
            column.name = c.columnNames[i];
            column.order = static_cast<int>(c.columnNames.size() - i);
            board.columns.append(column);
            for (int n = 0; n < c.cardsPerColumn[i] + c.archivedPerColumn[i]; ++n) {
                KanbanCard card = boardCard(QStringLiteral("c"), column.id, project);
                // The open cards come first, then the archived ones. With 0 open and 4 archived,
                // every n from 0 to 3 is marked. These archived cards lie among the board's
                // ordinary cards and are told apart by the flag alone, so the count has to check
                // it.
                card.isArchived = n >= c.cardsPerColumn[i];
                board.cards.append(card);
            }
            // Another project's card never counts.
            board.cards.append(boardCard(QStringLiteral("other"), column.id, QUuid::createUuid()));
        }
        QStringList shown;
        for (const auto &[column, count] : kanbanProjectCounts(board, project)) {
            shown.append(column.name + QLatin1Char('=') + QString::number(count));
        }
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(KanbanBoardPanelsTest, TheProjectBarFiltersByProjectAndPicksTheWorkspace)
{
    Project api{};
    api.id = QUuid::createUuid();
    api.name = QStringLiteral("API");
    h.folders = {h.shop, h.docs, api};
    h.viewProjectIds = {h.docs.id};
    const QUuid other = QUuid::createUuid();
    h.choices.workspaces = {{kBoardWorkspace, QStringLiteral("Store"), QStringLiteral("10B981")},
                            {other, QStringLiteral("Site"), QStringLiteral("3B82F6")}};
    h.choices.focusId = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    h.choices.selectedId = kBoardWorkspace;
    auto view = h.view(graphite);
    KanbanProjectBar *bar = view->projectBar();
    KanbanViewModel &model = view->viewModel();
    // Sorted by name without regard to case; the view's folder starts switched on.
    EXPECT_EQ(chipTitles(bar->chips()),
              (QStringList{QStringLiteral("API"), QStringLiteral("docs"), QStringLiteral("shop"),
                           QStringLiteral("Show all")}));
    EXPECT_TRUE(bar->chips()[1]->isOn());
    bar->chips()[0]->click();
    // A click adds the folder to the set and does not replace it: "docs" was on from the start,
    // and "API" joins it.
    EXPECT_EQ(model.activeProjectFilters(), (QSet<QUuid>{h.docs.id, api.id}));
    bar->chips().last()->click();
    EXPECT_TRUE(model.activeProjectFilters().isEmpty());
    // With no filter left "Show all" goes away, and the three folder chips remain.
    EXPECT_EQ(chipTitles(bar->chips()).size(), 3);

    EXPECT_EQ(bar->workspacePicker()->text(), QStringLiteral("Store"));
    bar->workspacePicker()->click();
    ASSERT_TRUE(bar->isPickingWorkspace());
    QList<QAbstractButton *> rows = bar->popover()->findChildren<QAbstractButton *>();
    ASSERT_EQ(rows.size(), 2); // no Focus row without Focus views
    // The rows follow the order of the choices, so the second one is "Site". Picking a row reports
    // its id through the harness and closes the popover without a further call.
    rows[1]->click();
    EXPECT_EQ(h.chosenWorkspaces, QList<QUuid>{other});
    EXPECT_FALSE(bar->isPickingWorkspace());

    // With Focus views the Focus row comes first; the Focus id is never a workspace row.
    h.choices.focusViewCount = 2;
    h.choices.workspaces.append({h.choices.focusId, QStringLiteral("Focus"), QString()});
    h.choices.selectedId = h.choices.focusId;
    // The choices are plain data in the harness, changed here behind the bar's back. refresh makes
    // the bar read them again; the picker's text is then checked before the popover is opened.
    bar->refresh();
    EXPECT_EQ(bar->workspacePicker()->text(), QStringLiteral("Focus"));
    bar->setPickingWorkspace(true);
    rows = bar->popover()->findChildren<QAbstractButton *>();
    // Three workspaces are listed by now, one of them under the Focus id. Three rows mean the
    // Focus row plus "Store" and "Site"; listing the Focus entry as a workspace too would give
    // four.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->text(), QStringLiteral("Focus"));
    bar->setPickingWorkspace(false);

    // No workspace selected.
    h.choices.selectedId.reset();
    bar->refresh();
    EXPECT_EQ(bar->workspacePicker()->text(), QStringLiteral("Workspace"));
}

// ---- archive

TEST_F(KanbanBoardPanelsTest, TheArchiveRestoresToAColumnAndDeletes)
{
    KanbanBoard board = h.board();
    const KanbanCard old = boardCard(QStringLiteral("Old idea"), board.columns[0].id, h.shop.id);
    // This card's project is a new id that none of the harness's folders has. The archive still
    // has to list the card and count it.
    const KanbanCard gone = boardCard(QStringLiteral("Gone"), board.columns[0].id, QUuid::createUuid());
    kanban::addCard(board, old, false);
    kanban::addCard(board, gone, false);
    kanban::archiveCard(board, old.id, QDateTime::currentDateTimeUtc());
    kanban::archiveCard(board, gone.id, QDateTime::currentDateTimeUtc());
    // Equal orders keep the board's order in the restore menu.
    board.columns[3].order = board.columns[2].order;
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    view->filterBar()->archiveButton()->click();
    KanbanArchivePanel *panel = view->archivePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->countText(), QStringLiteral("2"));
    EXPECT_EQ(panel->shownCardIds(), (QList<QUuid>{old.id, gone.id}));
    // The bars stay above the dimmed column area.
    EXPECT_GE(view->archiveBackdrop()->y(), view->filterBar()->geometry().bottom());
    saveSnapshot(view.get(), QStringLiteral("KanbanArchive-graphite"));

    // The menu is made without a parent, so nothing else would delete it, and the unique_ptr owns
    // it. Triggering an action directly runs the command without opening the menu on screen.
    std::unique_ptr<QMenu> menu(panel->menuFor(old.id, nullptr));
    QStringList expected;
    // A sorted copy of the columns gives the expected entries. The third and fourth columns share
    // one order value, so this also checks that the menu breaks the tie in the same way as the
    // sort.
    QList<KanbanColumn> columns = model.board().columns;
    sortKanbanColumnsByOrder(columns);
    for (const KanbanColumn &column : columns) {
        expected.append(QStringLiteral("Restore to ") + column.name);
    }
    EXPECT_EQ(menuEntries(menu.get()), expected + QStringList({QStringLiteral("-"), QStringLiteral("Delete")}));
    // Entry 1 is the second column of the sorted copy, and the stored card is compared with
    // columns[1] below. Menu and copy must therefore keep the same order for the index to mean the
    // same column.
    menu->actions()[1]->trigger();
    EXPECT_EQ(panel->shownCardIds(), QList<QUuid>{gone.id});
    EXPECT_EQ(panel->countText(), QStringLiteral("1"));
    std::unique_ptr<QMenu> second(panel->menuFor(gone.id, nullptr));
    second->actions().last()->trigger();
    EXPECT_EQ(panel->countText(), QStringLiteral("0"));

    // The panel's counts above come from the view model's board. This reads the store itself once
    // the restore and the deletion have been answered: one card moved back among the cards, the
    // other is gone from both lists.
    const KanbanBoard stored = landedBoard(h, *view);
    EXPECT_TRUE(stored.archivedCards.isEmpty());
    ASSERT_NE(cardNamed(stored, QStringLiteral("Old idea")), nullptr);
    EXPECT_EQ(cardNamed(stored, QStringLiteral("Old idea"))->columnId, columns[1].id);

    // A click on the dimmed columns closes it.
    QTest::mouseClick(view->archiveBackdrop(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(model.showArchive());
    EXPECT_EQ(view->archivePanel(), nullptr);
}

// ---- card detail

TEST_F(KanbanBoardPanelsTest, TypingInTheDetailKeepsADescriptionTheRoutesChangedMeanwhile)
{
    KanbanBoard board = h.board();
    KanbanCard card = boardCard(QStringLiteral("Ship"), board.columns[0].id, h.shop.id);
    card.description = QStringLiteral("first");
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    // Setting the id on the view model is what opens the detail, and it does so within the call:
    // cardDetail is read on the next line without waiting.
    model.setEditingCardId(card.id);
    KanbanCardDetailView *detail = view->cardDetail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->title(), QStringLiteral("shop"));
    EXPECT_EQ(detail->titleField()->toPlainText(), QStringLiteral("Ship"));
    EXPECT_EQ(h.detailOpenReports, QList<bool>{true});

    // An agent changes the description through the routes: a new board in the store.
    KanbanBoard outside = h.board();
    for (KanbanCard &stored : outside.cards) {
        if (stored.id == card.id) {
            stored.description = QStringLiteral("from the agent");
        }
    }
    h.store().setBoard(outside);
    // The view model must have taken over the outside board before the typing starts. Otherwise
    // the keys could be handled against the old card, and the test would prove nothing about a
    // change made in between.
    ASSERT_TRUE(waitUntil([&] { return model.cardIndex().value(card.id).description == u"from the agent"; }));

    detail->titleField()->setFocus();
    detail->titleField()->moveCursor(QTextCursor::End);
    // The detail was opened while the description was still "first". If typing wrote back the
    // whole card as it was then, that text would overwrite the newer one. The title edit has to
    // land on the current card and leave the other fields alone.
    QTest::keyClicks(detail->titleField(), QStringLiteral(" it"));
    const KanbanBoard stored = landedBoard(h, *view);
    const KanbanCard *landed = cardNamed(stored, QStringLiteral("Ship it"));
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(landed->description, QStringLiteral("from the agent"));
}

TEST_F(KanbanBoardPanelsTest, TheDetailsColumnChoiceAppendsAlsoUnderAFilter)
{
    KanbanBoard board = h.board();
    const QUuid from = board.columns[0].id;
    const QUuid to = board.columns[1].id;
    const KanbanCard moving = boardCard(QStringLiteral("moving x"), from, h.shop.id);
    kanban::addCard(board, moving, false);
    // Passing false to addCard puts each card at the end of its column, so the target holds a x,
    // b, c x, d in this order. The search for "x" hides b and d.
    for (const char *title : {"a x", "b", "c x", "d"}) {
        kanban::addCard(board, boardCard(QString::fromLatin1(title), to, h.shop.id), false);
    }
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    model.setSearchText(QStringLiteral("x")); // the target shows two of its four cards
    model.setEditingCardId(moving.id);
    KanbanCardDetailView *detail = view->cardDetail();
    ASSERT_NE(detail, nullptr);
    detail->selectColumn(from); // already there: nothing is written
    EXPECT_EQ(model.unansweredChanges(), 0);
    // The target shows two cards but holds four. Position 2, counted from the shown cards, would
    // put the card between b and c x in the full column. It has to go behind d, the last stored
    // card, though d is hidden.
    detail->selectColumn(to);
    const KanbanBoard stored = landedBoard(h, *view);
    EXPECT_EQ(storedTitles(stored, 1),
              (QStringList{QStringLiteral("a x"), QStringLiteral("b"), QStringLiteral("c x"), QStringLiteral("d"),
                           QStringLiteral("moving x")}));
}

TEST_F(KanbanBoardPanelsTest, TheDetailsKeysDueDateAndButtons)
{
    KanbanBoard board = h.board();
    const KanbanCard card = boardCard(QStringLiteral("Plan"), board.columns[0].id, QUuid::createUuid());
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    model.setEditingCardId(card.id);
    KanbanCardDetailView *detail = view->cardDetail();
    ASSERT_NE(detail, nullptr);
    // A project no workspace holds titles the sheet "Card".
    EXPECT_EQ(detail->title(), QStringLiteral("Card"));
    EXPECT_TRUE(detail->screenshotRow()->isHidden());
    EXPECT_FALSE(detail->labelChips().isEmpty());

    // Tab goes between the two fields and types nothing.
    detail->titleField()->setFocus();
    QTest::keyClick(detail->titleField(), Qt::Key_Tab);
    EXPECT_TRUE(detail->descriptionField()->hasFocus());
    QTest::keyClick(detail->descriptionField(), Qt::Key_Tab);
    EXPECT_TRUE(detail->titleField()->hasFocus());
    EXPECT_EQ(detail->titleField()->toPlainText(), QStringLiteral("Plan"));
    EXPECT_TRUE(detail->descriptionField()->toPlainText().isEmpty());

    // The switch saves the moment the detail opened; off keeps it for the next time.
    const QDateTime opened = detail->dueDate();
    detail->dueDateSwitch()->click();
    EXPECT_FALSE(detail->datePicker()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return model.unansweredChanges() == 0; }));
    EXPECT_EQ(model.cardIndex().value(card.id).dueDate, opened.toUTC());
    // The second of three clicks clears the card's date, and the third has to bring back the very
    // same moment and not the current time. The view model's card is polled for each result, since
    // the change may still be under way when click returns.
    detail->dueDateSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return !model.cardIndex().value(card.id).dueDate.has_value(); }));
    detail->dueDateSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return model.cardIndex().value(card.id).dueDate == opened.toUTC(); }));

    // A label chip toggles the label at once.
    detail->labelChips()[0]->click();
    // Read without a wait: the label change is in the view model's index as soon as the click
    // returns, before the store's answer is looked at.
    EXPECT_EQ(model.cardIndex().value(card.id).labelIds, (QList<QUuid>{board.labels[0].id}));
    EXPECT_TRUE(static_cast<KanbanChip *>(detail->labelChips()[0])->isOn());

    saveSnapshot(view.get(), QStringLiteral("KanbanCardDetail-graphite"));

    // Escape closes; so does "Archive", which archives.
    QTest::keyClick(detail, Qt::Key_Escape);
    EXPECT_FALSE(model.editingCardId().has_value());
    EXPECT_EQ(view->cardDetail(), nullptr);
    model.setEditingCardId(card.id);
    // The detail is fetched from the view again, because the pointer held above belongs to the
    // detail that Escape closed. The reports at the end show both rounds: open, Escape, open,
    // archive.
    view->cardDetail()->archive();
    EXPECT_EQ(view->cardDetail(), nullptr);
    EXPECT_EQ(model.board().archivedCards.size(), 1);
    EXPECT_EQ(h.detailOpenReports, (QList<bool>{true, false, true, false}));
}

TEST_F(KanbanBoardPanelsTest, DeletingFromTheDetailAsksFirst)
{
    KanbanBoard board = h.board();
    const KanbanCard card = boardCard(QStringLiteral("Doomed"), board.columns[0].id, h.shop.id);
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    // The order of the answers matters. Cancel leaves the card and its detail in place for the
    // second round, while Delete removes the card and would leave nothing to open.
    for (const QString &answer : {QStringLiteral("Cancel"), QStringLiteral("Delete")}) {
        model.setEditingCardId(card.id);
        KanbanCardDetailView *detail = view->cardDetail();
        ASSERT_NE(detail, nullptr);
        detail->confirmDelete();
        ConfirmationSheetPresenter *confirm = detail->deleteConfirmation();
        ASSERT_TRUE(confirm && confirm->isShown());
        EXPECT_EQ(confirm->panel()->request().title, QStringLiteral("Delete this card?"));
        const QList<ConfirmationButton> &buttons = confirm->panel()->request().buttons;
        // The panel takes an answer by its position in the request, so the title is turned into an
        // index first. The test then does not depend on the order of the buttons.
        const auto index = std::find_if(buttons.cbegin(), buttons.cend(),
                                        [&](const ConfirmationButton &b) { return b.title == answer; }) -
            buttons.cbegin();
        confirm->panel()->choose(static_cast<int>(index));
        runPostedEvents();
        if (answer == u"Cancel") {
            EXPECT_TRUE(model.cardIndex().contains(card.id));
            EXPECT_EQ(model.editingCardId(), card.id);
        } else {
            EXPECT_FALSE(model.cardIndex().contains(card.id));
            EXPECT_FALSE(model.editingCardId().has_value());
        }
    }
}

TEST_F(KanbanBoardPanelsTest, TheDetailShowsTheScreenshotAndItsFullSize)
{
    KanbanBoard board = h.board();
    KanbanCard card = boardCard(QStringLiteral("With picture"), board.columns[0].id, h.shop.id);
    card.hasScreenshot = true;
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x3B, 0x82, 0xF6));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The flag on the card and the stored picture are separate, and the detail needs both. waitFor
    // runs the save to its end, so the picture exists before the view starts to load it. The same
    // PNG bytes are passed for both data arguments.
    QCoro::waitFor(h.manager->screenshotStorage()->save(png, png, card.id));
    auto view = h.view(graphite);
    view->viewModel().setEditingCardId(card.id);
    KanbanCardDetailView *detail = view->cardDetail();
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->screenshotRow()->isHidden());
    // The row is visible at once because of the card's flag, but the picture is loaded later, so
    // its presence has to be waited for before its size is read.
    ASSERT_TRUE(waitUntil([&] { return detail->screenshot().has_value(); }));
    EXPECT_EQ(detail->screenshot()->size(), QSize(400, 200));
    detail->setShowFullScreenshot(true);
    ASSERT_NE(detail->fullScreenshot(), nullptr);
    saveSnapshot(view.get(), QStringLiteral("KanbanCardDetail-screenshot-graphite"));
    // The first Escape hides the full size, the second closes the detail.
    QTest::keyClick(detail->fullScreenshot(), Qt::Key_Escape);
    EXPECT_EQ(detail->fullScreenshot(), nullptr);
    EXPECT_EQ(view->viewModel().editingCardId(), card.id);
    QTest::keyClick(detail, Qt::Key_Escape);
    EXPECT_FALSE(view->viewModel().editingCardId().has_value());

    // The card shows the thumbnail.
    KanbanCardView *cardView = view->columnView(board.columns[0].id)->cardViews().value(card.id);
    ASSERT_NE(cardView, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cardView->thumbnail().has_value(); }));
}

// On a board as low as the dashboard often is, the detail keeps every field at its own height and
// scrolls them; on a tall board it is as tall as its fields and scrolls nothing.
TEST_F(KanbanBoardPanelsTest, ALowBoardScrollsTheDetailsFieldsInsteadOfSqueezingThem)
{
    KanbanBoard board = h.board();
    KanbanCard card = boardCard(QStringLiteral("With picture"), board.columns[0].id, h.shop.id);
    card.hasScreenshot = true;
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x22, 0xAA, 0x66));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QCoro::waitFor(h.manager->screenshotStorage()->save(png, png, card.id));
    auto view = h.view(graphite);
    view->viewModel().setEditingCardId(card.id);
    KanbanCardDetailView *detail = view->cardDetail();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return detail->screenshot().has_value(); }));
    QWidget *descriptionBox = detail->descriptionField()->parentWidget();
    // Runs the posted events twice, since handling a layout request can post further ones, here
    // for a scroll area inside the detail. Measuring after a single round could catch heights that
    // are still to change.
    const auto settled = [&](int height) {
        view->resize(1000, height);
        runPostedEvents();
        runPostedEvents();
    };

    settled(420);
    // The detail keeps at least 20 pixels free below it: in a view 420 high its bottom may lie at
    // 400 at most. The description box staying at 100 shows that the missing room is made up by
    // scrolling and not by squeezing.
    EXPECT_LE(detail->geometry().bottom(), view->height() - 20);
    EXPECT_EQ(descriptionBox->height(), 100) << "the description keeps its height";
    QScrollBar *scroll = detail->fieldsScroll()->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    // Scrolled to the end, the last row (column and due date) is in sight whole.
    scroll->setValue(scroll->maximum());
    // mapTo gives the picker's corner in the viewport's coordinates, which already include the
    // scroll position. Only then can its rectangle be compared with the viewport's. contains
    // demands the whole rectangle, so a row cut off at the edge fails.
    const QRect column = detail->columnPicker()->rect().translated(
        detail->columnPicker()->mapTo(detail->fieldsScroll()->viewport(), QPoint()));
    EXPECT_TRUE(detail->fieldsScroll()->viewport()->rect().contains(column));

    settled(900);
    EXPECT_EQ(scroll->maximum(), 0);
    EXPECT_EQ(detail->height(), detail->sizeHint().height());
    EXPECT_EQ(descriptionBox->height(), 100);
}

// With motion, a closed panel fades out where it was, out of reach, and is then gone; a new one
// fades in and ends without an effect of its own.
TEST_F(KanbanBoardPanelsTest, PanelsFadeInAndOutWithMotion)
{
    // Set before the view is made, so that opening and closing panels below is animated.
    h.reduceMotion = false;
    auto view = h.view(graphite);
    view->filterBar()->labelsButton()->click();
    // A QPointer turns null by itself when the widget is destroyed. The test needs that, as the
    // closed manager outlives its place in the view for the length of the fade and is then
    // deleted.
    QPointer<KanbanLabelManagerView> manager = view->labelManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->graphicsEffect(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return manager->graphicsEffect() == nullptr; }));
    view->filterBar()->labelsButton()->click();
    // The view gives up the manager at once while the widget is still fading. Both states are
    // checked: nothing to find through the view, yet the widget alive. Clicks pass through it
    // meanwhile, so it does not block what lies below.
    EXPECT_EQ(view->labelManager(), nullptr);
    ASSERT_FALSE(manager.isNull());
    EXPECT_TRUE(manager->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(waitUntil([&] { return manager.isNull(); }));

    view->viewModel().setShowArchive(true);
    QPointer<KanbanArchivePanel> archive = view->archivePanel();
    ASSERT_NE(archive, nullptr);
    // It slides in from the board's trailing edge.
    EXPECT_NE(archive->findChild<QPropertyAnimation *>(), nullptr);
    const int startX = archive->x();
    // The animation is a child of the panel and exists while the panel slides, so its absence
    // marks the end. The starting x was read before any wait; the panel comes in from the right
    // and must end at a smaller x.
    EXPECT_TRUE(waitUntil([&] { return archive->findChild<QPropertyAnimation *>() == nullptr; }));
    EXPECT_LT(archive->x(), startX);
    view->viewModel().setShowArchive(false);
    EXPECT_EQ(view->archivePanel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return archive.isNull(); }));
}

// ---- label manager

TEST_F(KanbanBoardPanelsTest, TheLabelListsHeightFollowsItsRows)
{
    // The values fit 37 pixels a row: 8 × 37 = 296. Nine rows would make 333, but the list stops
    // at 320. With the flag set, three rows come to 195, which is 84 more than 3 × 37 = 111. No
    // rows give no height.
    EXPECT_EQ(KanbanLabelManagerView::listHeight(8, false), 296);
    EXPECT_EQ(KanbanLabelManagerView::listHeight(9, false), 320);
    EXPECT_EQ(KanbanLabelManagerView::listHeight(3, true), 195);
    EXPECT_EQ(KanbanLabelManagerView::listHeight(0, false), 0);
}

TEST_F(KanbanBoardPanelsTest, TheLabelManagerAddsEditsAndDeletesLabels)
{
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    const qsizetype before = model.board().labels.size();
    view->filterBar()->labelsButton()->click();
    KanbanLabelManagerView *manager = view->labelManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->newLabelColor(), QStringLiteral("3B82F6"));

    manager->newLabelField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(manager->addButton()->isEnabled());
    // Called directly, past the disabled button, to show that addLabel itself refuses a blank name
    // and does not rely on the button's state.
    manager->addLabel();
    EXPECT_EQ(model.board().labels.size(), before);
    manager->setNewLabelColor(QStringLiteral("E11D48"));
    manager->newLabelField()->setText(QStringLiteral("  urgent "));
    EXPECT_TRUE(manager->addButton()->isEnabled());
    manager->addButton()->click();
    ASSERT_EQ(model.board().labels.size(), before + 1);
    // The name is trimmed on adding. Afterwards the name field is emptied for the next label,
    // while the chosen colour stays.
    EXPECT_EQ(model.board().labels.last().name, QStringLiteral("urgent"));
    EXPECT_EQ(model.board().labels.last().color, QStringLiteral("E11D48"));
    EXPECT_TRUE(manager->newLabelField()->text().isEmpty());
    EXPECT_EQ(manager->newLabelColor(), QStringLiteral("E11D48"));

    // An edit of one row, dropped by the pencil of another; then a save of an emptied name.
    const KanbanLabel first = model.board().labels[0];
    const KanbanLabel second = model.board().labels[1];
    manager->startEditing(first.id);
    manager->editNameField()->setText(QStringLiteral("changed"));
    manager->startEditing(second.id);
    EXPECT_EQ(manager->editNameField()->text(), second.name);
    manager->editNameField()->setText(QString());
    manager->setEditColor(QStringLiteral("84CC16"));
    EXPECT_TRUE(manager->editNameField()->text().isEmpty()); // kept across the swatch's rebuild
    saveSnapshot(view.get(), QStringLiteral("KanbanLabelManager-graphite"));
    // Saving an edit accepts an empty name, unlike adding a label. The first label must equal its
    // copy: the text "changed" was typed into its row but dropped when editing moved to the second
    // one.
    manager->saveEdit();
    EXPECT_EQ(model.board().labels[0], first);
    EXPECT_TRUE(model.board().labels[1].name.isEmpty());
    EXPECT_EQ(model.board().labels[1].color, QStringLiteral("84CC16"));

    model.deleteLabel(second.id);
    EXPECT_EQ(model.board().labels.size(), before);

    // Reopened, it starts afresh.
    view->filterBar()->labelsButton()->click();
    EXPECT_EQ(view->labelManager(), nullptr);
    view->filterBar()->labelsButton()->click();
    // The colour chosen earlier belonged to the manager that was closed. The reopened one is back
    // at the starting colour and edits no row.
    EXPECT_EQ(view->labelManager()->newLabelColor(), QStringLiteral("3B82F6"));
    EXPECT_FALSE(view->labelManager()->editingLabelId().has_value());
}

TEST_F(KanbanBoardPanelsTest, TheLabelManagerClosesAloneOverTheDetail)
{
    KanbanBoard board = h.board();
    const KanbanCard card = boardCard(QStringLiteral("Both"), board.columns[0].id, h.shop.id);
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    model.setEditingCardId(card.id);
    model.setShowLabelManager(true);
    ASSERT_NE(view->labelManagerBackdrop(), nullptr);
    // The label manager has a backdrop of its own above the detail. A click there may close just
    // the manager, so the card id stays set and the list of reports does not grow. The second
    // click, on the detail's backdrop, then adds the closing report.
    QTest::mouseClick(view->labelManagerBackdrop(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(model.showLabelManager());
    EXPECT_EQ(model.editingCardId(), card.id);
    EXPECT_EQ(h.detailOpenReports, QList<bool>{true});
    QTest::mouseClick(view->detailBackdrop(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(h.detailOpenReports, (QList<bool>{true, false}));
}

// ---- column

TEST_F(KanbanBoardPanelsTest, TheColumnMenuRenamesRecoloursAndDeletes)
{
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    // A copy of the column as it was at the start. It supplies the id for every later lookup, and
    // the original name and colour to compare with after the view model's column has changed.
    const KanbanColumn first = model.board().columns[0];
    KanbanColumnView *column = view->columnView(first.id);
    std::unique_ptr<QMenu> menu(column->makeMenu(nullptr));
    EXPECT_EQ(menuEntries(menu.get()),
              (QStringList{QStringLiteral("Rename"), QStringLiteral("Change Color"), QStringLiteral("Change Icon"),
                           QStringLiteral("-"), QStringLiteral("Delete Column")}));

    // A blank rename keeps the name; a padded one is stored as typed.
    column->startRename();
    EXPECT_EQ(column->renameField()->text(), first.name);
    column->renameField()->setText(QStringLiteral(" \t"));
    QTest::keyClick(column->renameField(), Qt::Key_Return);
    EXPECT_FALSE(column->isEditingName());
    EXPECT_EQ(model.board().columns[0].name, first.name);
    // The column view is looked up by id again after a change, so the test does not depend on the
    // old widget surviving the board's update.
    column = view->columnView(first.id);
    column->startRename();
    column->renameField()->setText(QStringLiteral(" Ideas "));
    QTest::keyClick(column->renameField(), Qt::Key_Return);
    EXPECT_EQ(model.board().columns[0].name, QStringLiteral(" Ideas "));

    // The pointer over a swatch previews it; closing the popover restores the stored colour.
    column = view->columnView(first.id);
    column->setShowColorPicker(true);
    ASSERT_NE(column->colorPopover(), nullptr);
    auto *red = column->colorPopover()->findChild<QAbstractButton *>(QStringLiteral("swatch-EF4444"));
    ASSERT_NE(red, nullptr);
    // Hovering changes only the displayed colour and stores nothing. That is why closing the
    // popover has to bring back the column's own colour, or 6B7280 when it has none; the click
    // further down is what stores the new one.
    hoverOver(red);
    EXPECT_EQ(column->displayedColor(), Theme::colorFromHex(u"EF4444"));
    column->setShowColorPicker(false);
    // The popover may still exist when setShowColorPicker returns, so the test waits for it to go
    // before reading the colour.
    ASSERT_TRUE(waitUntil([&] { return column->colorPopover() == nullptr; }));
    EXPECT_EQ(column->displayedColor(), Theme::colorFromHex(first.color.value_or(QStringLiteral("6B7280"))));
    column->setShowColorPicker(true);
    column->colorPopover()->findChild<QAbstractButton *>(QStringLiteral("swatch-EF4444"))->click();
    EXPECT_EQ(model.board().columns[0].color, QStringLiteral("EF4444"));

    column = view->columnView(first.id);
    column->setShowIconPicker(true);
    ASSERT_NE(column->iconPopover(), nullptr);
    column->setShowIconPicker(false);

    std::unique_ptr<QMenu> again(view->columnView(first.id)->makeMenu(nullptr));
    // The last entry is "Delete Column", which removes the column without asking first. After that
    // the view returns null for its id.
    again->actions().last()->trigger();
    EXPECT_EQ(view->columnView(first.id), nullptr);
}

// A board closed while a column's popovers are open (the pane closed, the view switched): the
// popovers go before the column, and the colour preview they end repaints a whole column.
TEST_F(KanbanBoardPanelsTest, AColumnDeletedWithItsPopoversOpenTakesThemAlong)
{
    auto view = h.view(graphite);
    view->show();
    const KanbanColumn first = view->viewModel().board().columns[0];
    KanbanColumnView *column = view->columnView(first.id);
    column->setShowColorPicker(true);
    QPointer<QFrame> colors = column->colorPopover();
    ASSERT_FALSE(colors.isNull());
    auto *red = colors->findChild<QAbstractButton *>(QStringLiteral("swatch-EF4444"));
    ASSERT_NE(red, nullptr);
    hoverOver(red);
    // The preview must really be running before the view goes, since ending it during destruction
    // is the case under test. Hence an assertion and not an expectation.
    ASSERT_EQ(column->displayedColor(), Theme::colorFromHex(u"EF4444"));
    column->setShowIconPicker(true);
    QPointer<QFrame> icons = column->iconPopover();
    ASSERT_FALSE(icons.isNull());

    // Destroys the view together with its columns and popovers, so the plain column pointer must
    // not be used from here on. The two QPointers can still be asked and must be null. Running the
    // posted events afterwards gives any leftover deferred call the chance to show itself.
    view.reset();
    EXPECT_TRUE(colors.isNull());
    EXPECT_TRUE(icons.isNull());
    runPostedEvents();
}

struct NewCardFormCase {
    const char *name;
    int projects;
    // Whether the project chips can be seen, not whether they exist. With one project the chip is
    // made but stays out of sight, as there is nothing to choose; from two projects on the chips
    // show.
    bool chips;
    bool scrolls;
};

TEST_F(KanbanBoardPanelsTest, TheNewCardFormOffersTheProjectsAndStaysOpen)
{
    // The rows sit on both sides of each limit: chips appear between one and two projects, the
    // scroll area between six and seven.
    const QList<NewCardFormCase> cases = {
        {"none", 0, false, false}, {"one", 1, false, false}, {"two", 2, true, false},
        {"six", 6, true, false},   {"seven", 7, true, true},
    };
    for (const NewCardFormCase &c : cases) {
        SCOPED_TRACE(c.name);
        h.folders.clear();
        for (int i = 0; i < c.projects; ++i) {
            Project project{};
            project.id = QUuid::createUuid();
            project.name = QStringLiteral("p%1").arg(i);
            h.folders.append(project);
        }
        // The view's folder is offered first.
        h.viewProjectIds = c.projects >= 2 ? QList<QUuid>{h.folders[1].id} : QList<QUuid>{};
        auto view = h.view(graphite);
        KanbanViewModel &model = view->viewModel();
        model.setActiveProjectFilters({});
        const QUuid columnId = model.board().columns[1].id;
        KanbanColumnView *column = view->columnView(columnId);
        column->openNewCard();
        runPostedEvents();
        EXPECT_FALSE(column->newCardForm()->isHidden());
        EXPECT_EQ(column->projectChips().size(), c.projects);
        // isHidden tells only whether the chip itself was hidden, and isVisibleTo also takes in
        // the containers between the chip and the column. Neither needs the window to be on
        // screen, as isVisible would.
        EXPECT_EQ(!column->projectChips().isEmpty() && !column->projectChips()[0]->isHidden() &&
                      column->projectChips()[0]->isVisibleTo(column),
                  c.chips);
        EXPECT_EQ(column->projectChipScroll()->isVisibleTo(column), c.scrolls);
        if (c.projects >= 2) {
            EXPECT_EQ(column->projectChips()[0]->text(), QStringLiteral("p1"));
            EXPECT_EQ(column->selectedProjectId(), h.folders[1].id);
        }
        if (c.projects == 6) {
            saveSnapshot(view.get(), QStringLiteral("KanbanNewCardForm-graphite"));
        }
        QTest::keyClicks(column->newCardField(), QStringLiteral("  New task "));
        EXPECT_EQ(column->newCardAddButton()->isEnabled(), c.projects > 0);
        // Counts by the trimmed title, so the padded text typed above must be stored as "New
        // task". The cases share one store, and cards of earlier rounds are still on the board, so
        // the difference before and after Return is what counts.
        const auto newTasks = [&] {
            return std::count_if(model.board().cards.cbegin(), model.board().cards.cend(),
                                 [](const KanbanCard &card) { return card.title == u"New task"; });
        };
        const qsizetype before = newTasks();
        QTest::keyClick(column->newCardField(), Qt::Key_Return);
        const qsizetype added = newTasks() - before;
        EXPECT_EQ(added, c.projects > 0 ? 1 : 0);
        // A successful add empties the field for the next card. Without a project nothing is
        // added, and the typed text must stay. In both cases the form remains open until Escape.
        EXPECT_TRUE(column->newCardField()->text().isEmpty() == (c.projects > 0));
        EXPECT_EQ(model.addingCardToColumnId(), columnId);
        QTest::keyClick(column->newCardField(), Qt::Key_Escape);
        EXPECT_FALSE(model.addingCardToColumnId().has_value());
        EXPECT_TRUE(column->newCardForm()->isHidden());
        // The next round makes a new view on the same store, so this round's card has to be
        // answered while its view model still exists.
        ASSERT_TRUE(waitUntil([&] { return model.unansweredChanges() == 0; }));
    }
}

// ---- card

TEST_F(KanbanBoardPanelsTest, TheCardsMenuAndCopy)
{
    KanbanBoard board = h.board();
    KanbanCard card = boardCard(QStringLiteral(" Title "), board.columns[0].id, h.shop.id, {board.labels[1].id});
    card.description = QStringLiteral("Body");
    kanban::addCard(board, card, false);
    h.store().setBoard(board);
    auto view = h.view(graphite);
    KanbanViewModel &model = view->viewModel();
    KanbanCardView *cardView = view->columnView(board.columns[0].id)->cardViews().value(card.id);
    ASSERT_NE(cardView, nullptr);
    std::unique_ptr<QMenu> menu(cardView->makeContextMenu(nullptr));
    EXPECT_EQ(menuEntries(menu.get()),
              (QStringList{QStringLiteral("Open Card"), QStringLiteral("-"), QStringLiteral("Archive"),
                           QStringLiteral("Delete"), QStringLiteral("-"), QStringLiteral("Labels")}));
    QMenu *labels = menu->actions().last()->menu();
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->actions().size(), board.labels.size());
    labels->actions()[0]->trigger();
    // The card started with the second label, and the first one is put behind it: the ids keep the
    // order of adding, not that of the board's labels.
    EXPECT_EQ(model.cardIndex().value(card.id).labelIds, (QList<QUuid>{board.labels[1].id, board.labels[0].id}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(model.editingCardId(), card.id);
    model.setEditingCardId(std::nullopt);

    cardView = view->columnView(board.columns[0].id)->cardViews().value(card.id);
    hoverOver(cardView);
    EXPECT_FALSE(cardView->copyButton()->isHidden());
    cardView->copyButton()->click();
    // The title goes out untrimmed, then a blank line, then the description. Without a description
    // the blank line is left out too, as the check on copiedText shows.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" Title \n\nBody"));
    EXPECT_TRUE(cardView->showsCopied());
    EXPECT_EQ(cardView->copyButton()->icon(), QStringLiteral("checkmark"));
    // The checkmark is a passing state that ends by itself, so the test waits for it to go before
    // checking the ordinary icon.
    ASSERT_TRUE(waitUntil([&] { return !cardView->showsCopied(); }));
    EXPECT_EQ(cardView->copyButton()->icon(), QStringLiteral("doc.on.doc"));

    KanbanCard bare = card;
    bare.description.clear();
    EXPECT_EQ(KanbanCardView::copiedText(bare), QStringLiteral(" Title "));

    std::unique_ptr<QMenu> again(cardView->makeContextMenu(nullptr));
    // Index 2 is "Archive", because the separator after "Open Card" takes index 1.
    again->actions()[2]->trigger(); // Archive
    EXPECT_EQ(model.board().archivedCards.size(), 1);

    // Without labels there is no "Labels" submenu nor the separator before it.
    board = h.board();
    board.labels.clear();
    const KanbanCard plain = boardCard(QStringLiteral("Plain"), board.columns[0].id, h.shop.id);
    kanban::addCard(board, plain, false);
    h.store().setBoard(board);
    // Waits for both signs of the new board, the added card and the missing labels. A menu made
    // from an older state would still have its "Labels" entry.
    ASSERT_TRUE(waitUntil([&] { return model.cardIndex().contains(plain.id) && model.board().labels.isEmpty(); }));
    runPostedEvents();
    KanbanCardView *plainView = view->columnView(board.columns[0].id)->cardViews().value(plain.id);
    ASSERT_NE(plainView, nullptr);
    std::unique_ptr<QMenu> short_(plainView->makeContextMenu(nullptr));
    // Of the six entries above, "Labels" and the separator before it are gone, which leaves four.
    EXPECT_EQ(menuEntries(short_.get()).size(), 4);
}

// ---- the whole board

TEST_F(KanbanBoardPanelsTest, TheBarsAndPanelsInBothThemes)
{
    KanbanBoard board = h.board();
    const QUuid backlog = board.columns[0].id;
    KanbanCard a = boardCard(QStringLiteral("Fix the login page"), backlog, h.shop.id, {board.labels[0].id});
    a.description = QStringLiteral("The button wraps below 400 pixels.");
    kanban::addCard(board, a, false);
    kanban::addCard(board, boardCard(QStringLiteral("Guide"), board.columns[1].id, h.docs.id), false);
    kanban::addCard(board, boardCard(QStringLiteral("Ship"), board.columns[3].id, h.shop.id), false);
    h.store().setBoard(board);
    h.choices.workspaces = {{kBoardWorkspace, QStringLiteral("Store"), QStringLiteral("10B981")}};
    h.choices.selectedId = kBoardWorkspace;
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        // Declared before the view, so it is destroyed after it and the colours outlast the
        // widgets of this round.
        Theme theme(builtInThemeColors(which));
        const QString id = builtInThemeId(which);
        auto view = h.view(theme);
        KanbanViewModel &model = view->viewModel();
        model.setActiveLabelFilters({board.labels[0].id});
        // Run before each picture, so that pending layout requests are done and the snapshot shows
        // the settled state.
        runPostedEvents();
        saveSnapshot(view.get(), QStringLiteral("KanbanBoardBars-") + id);
        model.setActiveLabelFilters({});
        model.setShowArchive(true);
        runPostedEvents();
        saveSnapshot(view.get(), QStringLiteral("KanbanBoardArchive-") + id);
        model.setShowArchive(false);
        model.setEditingCardId(a.id);
        runPostedEvents();
        saveSnapshot(view.get(), QStringLiteral("KanbanBoardDetail-") + id);
        model.setShowLabelManager(true);
        runPostedEvents();
        saveSnapshot(view.get(), QStringLiteral("KanbanBoardLabels-") + id);
        model.setShowLabelManager(false);
        model.setEditingCardId(std::nullopt);
        view->addColumnButton()->click();
        EXPECT_FALSE(view->addColumnConfirm()->isEnabled());
        view->columnNameField()->setText(QStringLiteral("  Review "));
        // Opened while the add-column form is still showing, so one picture holds both forms.
        view->columnView(backlog)->openNewCard();
        runPostedEvents();
        saveSnapshot(view.get(), QStringLiteral("KanbanBoardForms-") + id);
        view->addColumnConfirm()->click();
        // A new column's name is trimmed, whereas the rename in the column test keeps its spaces.
        EXPECT_EQ(model.board().columns.last().name, QStringLiteral("Review"));
        EXPECT_TRUE(view->addColumnButton()->isVisible());
        // The new column must be in the store before the reset below. Read earlier, the board
        // could still lack it, and removeLast would take away one of the original columns.
        ASSERT_TRUE(waitUntil([&] { return model.unansweredChanges() == 0; }));
        KanbanBoard reset = h.board();
        reset.columns.removeLast();
        // Both themes run over the same store. Taking the added column out again lets the second
        // round start with the same columns as the first, so its pictures differ in theme and not
        // in content.
        h.store().setBoard(reset);
    }
}

} // namespace
} // namespace bramblet::test
