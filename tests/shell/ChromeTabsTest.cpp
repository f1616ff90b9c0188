// The title row's workspace tabs and the view tabs on a real state: reordering by dragging a tab
// onto another, dropping views on workspace tabs and on the Focus tab, the Focus tab's count and
// menu, the theme menu turning the drawn colours, renaming through the name sheet, and the
// question before a workspace is deleted.

#include "ChromeHarness.h"

#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "layout/PaneDragData.h"
#include "model/BuiltInTheme.h"
#include "model/Json.h"
#include "shell/chrome/LayoutTab.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/NameSheet.h"
#include "shell/chrome/WindowTitleRow.h"
#include "shell/chrome/WorkspaceTab.h"
#include "shell/chrome/WorkspaceTabBar.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/SettingsTextField.h"
#include "ui/Snapshot.h"
#include "ui/ThemedLabel.h"
#include "ui/UiTestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Reads the names from the state in its stored order, so a test can check a reorder apart from
// what the bar shows.
QStringList workspaceNames(const AppState &state)
{
    QStringList names;
    for (const Workspace &w : state.workspaces())
        names.append(w.name);
    return names;
}

// Takes the names in the order the bar lists its tabs. Compared with the same expected list as
// workspaceNames(), this shows that the bar followed the state.
QStringList tabNames(const WorkspaceTabBar &bar)
{
    QStringList names;
    for (WorkspaceTab *tab : bar.workspaceTabs())
        names.append(tab->workspace().name);
    return names;
}

// Keeps the order of the given list, so the result of layoutsInWorkspace() can be compared
// directly with an expected order.
QStringList viewNames(const QList<Layout> &layouts)
{
    QStringList names;
    for (const Layout &l : layouts)
        names.append(l.name);
    return names;
}

// ---- Reordering workspaces by dragging a tab onto another.

struct WorkspaceDragCase {
    // Label of the case, kept to plain letters because GoogleTest allows no spaces in a
    // parameter's test name.
    const char *name;
    // Zero-based position before the drag, as is onto. The test turns both into ids first, because
    // positions change with the drop.
    int from;
    int onto;
    QStringList expected;
};

class WorkspaceTabDrag : public ::testing::TestWithParam<WorkspaceDragCase> {};

// The dragged tab ends at the target's index in both directions. Moving C left puts it before A,
// while moving A right from 0 to 2 puts it after C, giving B, C, A.
INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceTabDrag,
                         ::testing::Values(WorkspaceDragCase{"thirdOntoFirst", 2, 0, {"C", "A", "B"}},
                                           WorkspaceDragCase{"firstOntoThird", 0, 2, {"B", "C", "A"}},
                                           WorkspaceDragCase{"ontoItself", 1, 1, {"A", "B", "C"}}),
                         caseName);

// Drags one tab onto another with the mouse, samples dimming and outline while the drag runs, then
// checks that the state and the bar hold the same new order.
TEST_P(WorkspaceTabDrag, TheDroppedWorkspaceTakesTheTargetsPlace)
{
    ChromeWorld w;
    for (const char *name : {"A", "B", "C"})
        w.s.addWorkspace(QString::fromLatin1(name));
    auto *bar = w.place(new WorkspaceTabBar(*w.state, w.theme));
    w.show();
    // A known starting order is required, since the case's positions and its expected list both
    // assume A, B, C.
    ASSERT_EQ(tabNames(*bar), (QStringList{"A", "B", "C"}));

    // Ids are taken before the drag, so the later lookups find the same workspaces wherever their
    // tabs end up.
    const QUuid draggedId = bar->workspaceTabs().at(GetParam().from)->workspace().id;
    const QUuid targetId = bar->workspaceTabs().at(GetParam().onto)->workspace().id;
    // The callbacks must be set before dragWithMouse() runs, and the locals they capture by
    // reference must outlive the drag.
    DeliveredDrag drag;
    drag.target = [&] { return static_cast<QWidget *>(bar->tabFor(targetId)); };
    // Starts as false, with the outline empty, so the test fails if the during callback is not
    // run.
    bool dimmedDuring = false;
    std::optional<QColor> outlineDuring;
    drag.during = [&] {
        dimmedDuring = bar->tabFor(draggedId)->isDimmed();
        outlineDuring = bar->tabFor(targetId)->dropOutline();
    };
    dragWithMouse(bar->tabFor(draggedId));
    StateHarness::settle();

    EXPECT_TRUE(drag.accepted) << "a drop on itself is accepted too";
    EXPECT_TRUE(dimmedDuring) << "the dragged tab draws at 30% while it is dragged";
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(outlineDuring.has_value());
    // The outline takes the colour of the workspace dropped on, not of the one being dragged.
    EXPECT_EQ(*outlineDuring, Theme::colorFromHex(bar->tabFor(targetId)->workspace().color));
    EXPECT_EQ(workspaceNames(*w.state), GetParam().expected);
    EXPECT_EQ(tabNames(*bar), GetParam().expected) << "the bar follows the stored order";
    // Goes over the whole bar, not just the two tabs involved, so a dimmed or outlined tab left
    // behind anywhere is caught.
    for (WorkspaceTab *tab : bar->workspaceTabs()) {
        EXPECT_FALSE(tab->isDimmed());
        EXPECT_FALSE(tab->dropOutline().has_value());
    }
}

// ---- Reordering views by dragging a view tab onto another.

struct ViewDragCase {
    const char *name;
    int from;
    int onto;
    QStringList expected;
};

class ViewTabDrag : public ::testing::TestWithParam<ViewDragCase> {};

// The dropped view takes the target's index and the views between shift by one. Moving "4" from 3
// to 1 pushes "2" and "3" to the right, giving 1, 4, 2, 3.
INSTANTIATE_TEST_SUITE_P(Cases, ViewTabDrag,
                         ::testing::Values(ViewDragCase{"firstOntoThird", 0, 2, {"2", "3", "1", "4"}},
                                           ViewDragCase{"fourthOntoSecond", 3, 1, {"1", "4", "2", "3"}},
                                           ViewDragCase{"ontoItself", 2, 2, {"1", "2", "3", "4"}}),
                         caseName);

// Follows the same steps as the workspace drag, but on the views of one workspace, with the order
// read back through layoutsInWorkspace().
TEST_P(ViewTabDrag, TheDroppedViewTakesTheTargetsPlace)
{
    ChromeWorld w;
    // Collapsing is switched off before the bar is built, so the four tabs do not depend on how
    // inactive views are shown.
    Configuration::Settings settings = w.state->settings();
    settings.collapseInactiveViews = false;
    w.state->updateSettings(settings);
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    // The four views show the same project, so the names are what tells them apart in the checks.
    for (const char *name : {"1", "2", "3", "4"})
        w.s.view(ws.id, tree::project(1, 900), QString::fromLatin1(name));
    w.s.select(ws.id);
    auto *bar = w.place(new LayoutTabBar(*w.state, w.theme, ws.id));
    w.show();
    // The cases index up to position 3, which would be out of range if a tab were missing.
    ASSERT_EQ(bar->tabs().size(), 4);

    const QUuid draggedId = bar->tabs().at(GetParam().from)->layout().id;
    const QUuid targetId = bar->tabs().at(GetParam().onto)->layout().id;
    DeliveredDrag drag;
    drag.target = [&] { return static_cast<QWidget *>(bar->tabFor(targetId)); };
    bool dimmedDuring = false;
    std::optional<QColor> outlineDuring;
    drag.during = [&] {
        dimmedDuring = bar->tabFor(draggedId)->isDimmed();
        outlineDuring = bar->tabFor(targetId)->dropOutline();
    };
    dragWithMouse(bar->tabFor(draggedId));
    StateHarness::settle();

    EXPECT_TRUE(drag.accepted);
    EXPECT_TRUE(dimmedDuring);
    // Comparing whole optionals also fails when no outline was seen, so no separate has_value()
    // check is needed.
    EXPECT_EQ(outlineDuring, std::optional(Theme::colorFromHex(u"667eea")));
    EXPECT_EQ(viewNames(w.state->layoutsInWorkspace(ws.id)), GetParam().expected);
    QStringList shown;
    // Collects the order from the tabs themselves, since the check above covers just the stored
    // order.
    for (LayoutTab *tab : bar->tabs()) {
        shown.append(tab->layout().name);
        EXPECT_FALSE(tab->isDimmed());
    }
    EXPECT_EQ(shown, GetParam().expected);
}

// Sends the drag events by hand, because the dragged view belongs to workspace B and has no tab in
// the bar built for A.
TEST(ViewTabDrop, AViewOfAnotherWorkspaceIsOutlinedButRefused)
{
    ChromeWorld w;
    const Workspace a = w.s.addWorkspace(QStringLiteral("A"));
    const Workspace b = w.s.addWorkspace(QStringLiteral("B"));
    const Layout mine = w.s.view(a.id, tree::project(1, 900), QStringLiteral("mine"));
    const Layout other = w.s.view(b.id, tree::project(2, 901), QStringLiteral("other"));
    w.s.select(a.id);
    auto *bar = w.place(new LayoutTabBar(*w.state, w.theme, a.id));
    w.show();

    // The events below hold a plain pointer to this data without owning it, so it has to live
    // until both have been delivered.
    std::unique_ptr<QMimeData> payload(chromedrag::layoutPayload(other));
    LayoutTab *target = bar->tabFor(mine.id);
    // Entering is accepted whatever workspace the view comes from. The refusal comes with the
    // drop.
    QDragEnterEvent enter(target->rect().center(), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "a view dragged from elsewhere is outlined";
    EXPECT_TRUE(target->dropOutline().has_value());
    QDropEvent drop(target->rect().center(), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_FALSE(drop.isAccepted());
    // A refused drop must clear the outline as well, or the tab would stay marked after the drag.
    EXPECT_FALSE(target->dropOutline().has_value());
    EXPECT_EQ(w.state->layoutWithId(other.id)->workspaceId, b.id) << "nothing moved";
}

// ---- Views dropped on workspace tabs and on the Focus tab; the Focus tab itself.

TEST(FocusTab, ADroppedViewJoinsTheListAndClearAllEmptiesIt)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("Web"));
    const Layout first = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("first"));
    w.s.view(ws.id, tree::project(2, 901), QStringLiteral("second"));
    w.s.select(ws.id);
    // The title row supplies the tab to drop on and the view bar the tab to drag. Both are built
    // on the same state, which is how a drop on one shows up in the other.
    auto *row = w.place(new WindowTitleRow(*w.state, w.theme));
    auto *views = w.place(new LayoutTabBar(*w.state, w.theme, ws.id));
    w.show();
    WorkspaceTabBar *bar = row->workspaceTabBar();

    // Empty list: only "Focus", and a menu with only the theme submenu.
    EXPECT_TRUE(bar->focusTab()->countText().isEmpty());
    // The caller owns the menu. It is compared with a second one built after the drop, when the
    // list is no longer empty.
    std::unique_ptr<QMenu> emptyMenu(bar->focusTab()->makeMenu());
    EXPECT_EQ(menuOutline(emptyMenu.get()), QStringLiteral("Theme"));

    DeliveredDrag drag;
    bool outlinedDuring = false;
    drag.target = [&] { return static_cast<QWidget *>(bar->focusTab()); };
    // An empty optional compares unequal to a colour, so this stays false if the tab has no
    // outline.
    drag.during = [&] { outlinedDuring = bar->focusTab()->dropOutline() == Theme::colorFromHex(u"7C93FF"); };
    dragWithMouse(views->tabFor(first.id));
    StateHarness::settle();

    EXPECT_TRUE(drag.accepted);
    EXPECT_TRUE(outlinedDuring) << "the Focus tab is outlined in the Focus colour";
    // Focus keeps a list of view ids in the settings. Comparing the whole list also rules out a
    // second entry for the same view.
    EXPECT_EQ(w.state->settings().focusLayoutIds, QList<QUuid>{first.id});
    EXPECT_EQ(bar->focusTab()->countText(), QStringLiteral("1"));
    EXPECT_FALSE(bar->focusTab()->dropOutline().has_value());
    // The view's own tab in the other bar must learn of the change too, although the drop landed
    // on the Focus tab.
    EXPECT_EQ(views->tabFor(first.id)->inputs().isInFocus, true);

    // A click selects Focus, and the bar for it lists the view with its workspace's colour.
    clickOn(bar->focusTab());
    StateHarness::settle();
    EXPECT_TRUE(w.state->isFocusWorkspaceSelected());
    EXPECT_TRUE(bar->focusTab()->isSelected());
    // Built directly for the Focus id and not placed in the window, because just its tabs' inputs
    // are read.
    LayoutTabBar focusBar(*w.state, w.theme, AppState::focusWorkspaceId);
    ASSERT_EQ(focusBar.tabs().size(), 1);
    // The colour comes from the workspace the view belongs to, even though the bar is the one for
    // Focus.
    EXPECT_EQ(focusBar.tabs().first()->inputs().workspaceColor, Theme::colorFromHex(ws.color));

    std::unique_ptr<QMenu> menu(bar->focusTab()->makeMenu());
    // The outline writes a separator as | and parts the entries with commas. Clear All appears now
    // that the list has an entry.
    EXPECT_EQ(menuOutline(menu.get()), QStringLiteral("Theme,|,Clear All"));
    menuItem(menu.get(), QStringLiteral("Clear All"))->trigger();
    StateHarness::settle();
    // Both the stored list and the count have to go, since the tab shows no number for an empty
    // list rather than a zero.
    EXPECT_TRUE(w.state->settings().focusLayoutIds.isEmpty());
    EXPECT_TRUE(bar->focusTab()->countText().isEmpty());
}

TEST(WorkspaceTabDrop, AViewDroppedOnAWorkspaceTabMovesThere)
{
    ChromeWorld w;
    const Workspace a = w.s.addWorkspace(QStringLiteral("A"));
    const Workspace b = w.s.addWorkspace(QStringLiteral("B"));
    const Layout moved = w.s.view(a.id, tree::project(1, 900), QStringLiteral("moved"));
    // A second view keeps workspace A from running empty when the first one leaves.
    w.s.view(a.id, tree::project(2, 901), QStringLiteral("stays"));
    w.s.select(a.id);
    auto *bar = w.place(new WorkspaceTabBar(*w.state, w.theme));
    auto *views = w.place(new LayoutTabBar(*w.state, w.theme, a.id));
    w.show();

    DeliveredDrag drag;
    // The target is workspace B's tab, while the dragged tab comes from the bar showing A's views.
    drag.target = [&] { return static_cast<QWidget *>(bar->tabFor(b.id)); };
    dragWithMouse(views->tabFor(moved.id));
    StateHarness::settle();

    EXPECT_TRUE(drag.accepted);
    EXPECT_EQ(w.state->layoutWithId(moved.id)->workspaceId, b.id);
    // tabFor() gives null for an id without a tab, which is how the test sees that the bar dropped
    // the view.
    EXPECT_EQ(views->tabFor(moved.id), nullptr) << "the view's tab left this workspace's bar";
}

// ---- The workspace tab's menu.

struct MoveItemsCase {
    const char *name;
    // Number of workspaces to create. It has to be greater than position, which indexes the tabs
    // made from them.
    int workspaces;
    int position;
    // The part of the expected outline between Restart All's separator and Delete…, including the
    // separator that closes it.
    QString moveGroup;
};

class WorkspaceTabMenu : public ::testing::TestWithParam<MoveItemsCase> {};

// The ends of the bar each lose one direction. A single workspace has no move at all, so its group
// is a bare separator and the outline shows two in a row.
INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceTabMenu,
                         ::testing::Values(MoveItemsCase{"first", 3, 0, "Move Right,|"},
                                           MoveItemsCase{"middle", 3, 1, "Move Left,Move Right,|"},
                                           MoveItemsCase{"last", 3, 2, "Move Left,|"},
                                           MoveItemsCase{"single", 1, 0, "|"}),
                         caseName);

// Builds the menu of the tab at the given position and compares its whole outline, so an extra,
// missing or misplaced entry fails too.
TEST_P(WorkspaceTabMenu, OffersTheMovesThatApply)
{
    ChromeWorld w;
    for (int i = 0; i < GetParam().workspaces; ++i)
        w.s.addWorkspace(QStringLiteral("W%1").arg(i));
    // The bar is neither placed nor shown, since a tab can build its menu without being on screen.
    WorkspaceTabBar bar(*w.state, w.theme);
    std::unique_ptr<QMenu> menu(bar.workspaceTabs().at(GetParam().position)->makeMenu());
    EXPECT_EQ(menuOutline(menu.get()),
              QStringLiteral("Add Project,Edit,Theme,|,Start All,Stop All,Restart All,|,") + GetParam().moveGroup +
                  QStringLiteral(",Delete…"));
}

// Checks what the entry does, where the cases above check just that it is offered.
TEST(WorkspaceTabMenu, MoveRightOnTheFirstMakesItTheSecond)
{
    ChromeWorld w;
    for (const char *name : {"A", "B", "C"})
        w.s.addWorkspace(QString::fromLatin1(name));
    WorkspaceTabBar bar(*w.state, w.theme);
    // Declared after the bar, so the menu is destroyed before the tab it was made from.
    std::unique_ptr<QMenu> menu(bar.workspaceTabs().first()->makeMenu());
    menuItem(menu.get(), QStringLiteral("Move Right"))->trigger();
    StateHarness::settle();
    // A changes places with its right neighbour alone, so C keeps its position.
    EXPECT_EQ(workspaceNames(*w.state), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(tabNames(bar), (QStringList{"B", "A", "C"}));
}

// ---- The theme menu.

TEST(ThemeMenu, ChoosingAThemeRedrawsTheBarsAndTheInheritedEntryUndoesIt)
{
    ChromeWorld w;
    Configuration::Settings settings = w.state->settings();
    // Sets the app theme explicitly, so the colour to expect before and after the workspace's own
    // choice is known.
    settings.theme = builtInThemeId(BuiltInTheme::graphite);
    w.state->updateSettings(settings);
    const Workspace ws = w.s.addWorkspace(QStringLiteral("Web"));
    w.s.view(ws.id, tree::project(1, 900), QStringLiteral("main"));
    w.s.select(ws.id);
    auto *row = w.place(new WindowTitleRow(*w.state, w.theme));
    auto *views = w.place(new LayoutTabBar(*w.state, w.theme, ws.id));
    w.show();

    // The expected colours come from the built-in definitions and not from the widgets, so the
    // pixels are checked against an independent source.
    const Theme graphite(builtInThemeColors(BuiltInTheme::graphite));
    const Theme paper(builtInThemeColors(BuiltInTheme::paper));
    // An empty part of each bar: right of the tabs, left of the trailing controls.
    const auto titleRowPixel = [&] { return render(row).pixelColor(row->width() - 60, 12); };
    // Samples the same point as the check on this bar. Each call renders again, so a failure
    // message names the colour drawn at that moment.
    const auto viewRowPixel = [&] { return render(views).pixelColor(views->width() / 2, 12); };
    // The graphite starting point has to hold, or a later match with the paper theme would not
    // prove that anything changed.
    ASSERT_TRUE(pixelIs(render(row), {row->width() - 60, 12}, graphite.titleRow()));

    WorkspaceTab *tab = row->workspaceTabBar()->tabFor(ws.id);
    std::unique_ptr<QMenu> menu(tab->makeMenu());
    // The slash leads into a submenu, so this is the App Theme entry inside Theme.
    QAction *inherited = menuItem(menu.get(), QStringLiteral("Theme/App Theme"));
    ASSERT_NE(inherited, nullptr);
    // A workspace without an assignment of its own has the inherited entry checked.
    EXPECT_TRUE(inherited->isChecked());
    menuItem(menu.get(), QStringLiteral("Theme/") + builtInThemeName(BuiltInTheme::paper))->trigger();
    StateHarness::settle();

    // A missing key would give an empty string here, so this one comparison covers both that an
    // entry exists and that it names the chosen theme.
    EXPECT_EQ(w.state->settings().themeAssignments.workspaces.value(json::uuidText(ws.id)),
              builtInThemeId(BuiltInTheme::paper))
        << "stored under the workspace's upper-case id";
    EXPECT_TRUE(pixelIs(render(row), {row->width() - 60, 12}, paper.titleRow()))
        << titleRowPixel().name().toStdString();
    // One choice has to reach both bars, the title row above and the view row here.
    EXPECT_TRUE(pixelIs(render(views), {views->width() / 2, 12}, paper.viewRow()))
        << viewRowPixel().name().toStdString();

    // The tab is looked up again and its menu built anew, because the check marks on the first
    // menu date from before the choice.
    tab = row->workspaceTabBar()->tabFor(ws.id);
    menu.reset(tab->makeMenu());
    EXPECT_TRUE(menuItem(menu.get(), QStringLiteral("Theme/") + builtInThemeName(BuiltInTheme::paper))->isChecked());
    EXPECT_FALSE(menuItem(menu.get(), QStringLiteral("Theme/App Theme"))->isChecked());
    menuItem(menu.get(), QStringLiteral("Theme/App Theme"))->trigger();
    StateHarness::settle();
    // Choosing the inherited entry removes the assignment instead of storing the app theme's id,
    // so the workspace goes on following the app theme.
    EXPECT_FALSE(w.state->settings().themeAssignments.workspaces.contains(json::uuidText(ws.id)));
    EXPECT_TRUE(pixelIs(render(row), {row->width() - 60, 12}, graphite.titleRow()));
}

TEST(ThemeMenu, AnAssignmentToAMissingThemeChecksTheInheritedEntry)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("Web"));
    const Layout view = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("main"));
    Configuration::Settings settings = w.state->settings();
    // Written straight into the settings, because the menu cannot be used to pick a theme that
    // does not exist.
    settings.themeAssignments.views.insert(json::uuidText(view.id), QStringLiteral("gone-theme"));
    // Starts from a built-in definition so its colours are filled in, then gets its own id and
    // name to count as a separate theme.
    ThemeDefinition custom = ThemeDefinition::forBuiltIn(BuiltInTheme::paper);
    custom.id = QStringLiteral("mine");
    custom.name = QStringLiteral("Mine");
    settings.customThemes.append(custom);
    // The assignment and the custom theme go in with one update, before the bar is built and its
    // menu made.
    w.state->updateSettings(settings);
    w.s.select(ws.id);
    LayoutTabBar bar(*w.state, w.theme, ws.id);

    std::unique_ptr<QMenu> menu(bar.tabFor(view.id)->makeMenu());
    QMenu *themes = menuItem(menu.get(), QStringLiteral("Theme"))->menu();
    // Gathers each checked entry instead of testing a single one, so both a missing mark and a
    // second mark fail.
    QStringList checked;
    for (QAction *action : themes->actions()) {
        if (action->isChecked())
            checked.append(action->text());
    }
    // For a view the inherited entry is called Workspace Theme, where a workspace's own menu has
    // App Theme.
    EXPECT_EQ(checked, QStringList{"Workspace Theme"});
    EXPECT_EQ(themes->actions().last()->text(), QStringLiteral("Mine")) << "custom themes follow the built-in ones";
}

// ---- Renaming a view through the name sheet.

TEST(RenameSheet, SavesTheTypedNameAndRefusesAnEmptyOne)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    const Layout view = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("Old"));
    // Selects the view as well as its workspace, so the tab being renamed is the current one.
    w.s.select(ws.id, view.id);
    auto *bar = w.place(new LayoutTabBar(*w.state, w.theme, ws.id));
    w.show();

    std::unique_ptr<QMenu> menu(bar->tabFor(view.id)->makeMenu());
    menuItem(menu.get(), QStringLiteral("Rename"))->trigger();
    // The sheet may not exist yet right after the trigger, so the pointer is tested before
    // isVisible() is called on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->renameSheet() && bar->renameSheet()->isVisible(); },
                                bramblet::test::kProgramDeadlineMs));
    NameSheet *sheet = bar->renameSheet();
    QLineEdit *edit = sheet->field()->lineEdit();
    // The field starts with the current name, so the user edits it rather than typing it from
    // nothing.
    EXPECT_EQ(edit->text(), QStringLiteral("Old"));

    // Clears the field through key input, as a user would, and so runs the check that disables the
    // button.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Return is a second way to save and must be blocked apart from the disabled button.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(w.state->layoutWithId(view.id)->name, QStringLiteral("Old")) << "Return does nothing while empty";

    QTest::keyClicks(edit, QStringLiteral("Renamed view"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    clickOn(sheet->saveButton());
    StateHarness::settle();
    EXPECT_EQ(w.state->layoutWithId(view.id)->name, QStringLiteral("Renamed view"));
    // Exactly one event also shows that the refused Return above reported no update.
    EXPECT_EQ(w.s.h.telemetry->events.count(QStringLiteral("layout_updated")), 1);
    // A closed sheet may be gone or just hidden, and either counts. The earlier sheet pointer is
    // not used from here on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->renameSheet() || !bar->renameSheet()->isVisible(); },
                                bramblet::test::kProgramDeadlineMs));
    // The tab must show the new name too, since the check above reads just the state.
    EXPECT_EQ(bar->tabFor(view.id)->nameLabel()->text(), QStringLiteral("Renamed view"));
}

TEST(RenameSheet, CancelKeepsTheName)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    const Layout view = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("Old"));
    w.s.select(ws.id, view.id);
    auto *bar = w.place(new LayoutTabBar(*w.state, w.theme, ws.id));
    w.show();
    std::unique_ptr<QMenu> menu(bar->tabFor(view.id)->makeMenu());
    menuItem(menu.get(), QStringLiteral("Rename"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->renameSheet() && bar->renameSheet()->isVisible(); },
                                bramblet::test::kProgramDeadlineMs));
    // Changes the text first, so that cancelling has an edit to discard.
    QTest::keyClicks(bar->renameSheet()->field()->lineEdit(), QStringLiteral(" more"));
    clickOn(bar->renameSheet()->cancelButton());
    StateHarness::settle();
    EXPECT_EQ(w.state->layoutWithId(view.id)->name, QStringLiteral("Old"));
    // Cancelling must not report an update either, even though the field was edited.
    EXPECT_EQ(w.s.h.telemetry->events.count(QStringLiteral("layout_updated")), 0);
}

// ---- Deleting a workspace asks first.

struct DeleteWorld {
    // Declared first, so the state exists before the constructor fills it and builds the bar on
    // it.
    ChromeWorld w;
    // A copy taken at creation, so its id can still be used for lookups after the workspace has
    // been deleted.
    Workspace doomed;
    QUuid viewId;
    WorkspaceTabBar *bar = nullptr;
    // Worked out while the workspace still exists, because the tests look for the folder after the
    // deletion too.
    QString folder;

    DeleteWorld()
    {
        // One service here and one view below are what the question must count as "1 service and 1
        // view".
        doomed = w.s.addWorkspace(QStringLiteral("Doomed"), {makeService(QStringLiteral("api"))});
        // A second workspace remains, so the deletion does not take the last one.
        w.s.addWorkspace(QStringLiteral("Kept"));
        viewId = w.s.view(doomed.id, tree::project(1, 900), QStringLiteral("main")).id;
        w.s.select(doomed.id);
        bar = w.place(new WorkspaceTabBar(*w.state, w.theme));
        w.show();
        folder = FolderStorageManager(w.state->configFolderPath()).workspaceFolder(doomed.id);
    }

    // Goes through the tab's menu to raise the question and returns its panel, which callers check
    // for null before use. The menu is destroyed on return, so the question has to outlive it.
    ConfirmationPanel *ask()
    {
        std::unique_ptr<QMenu> menu(bar->tabFor(doomed.id)->makeMenu());
        menuItem(menu.get(), QStringLiteral("Delete…"))->trigger();
        StateHarness::settle();
        return bar->deleteConfirmation()->panel();
    }
    bool exists() const
    {
        // Keeps the list in a local, so both iterators belong to the same list.
        const QList<Workspace> all = w.state->workspaces();
        return std::any_of(all.cbegin(), all.cend(), [&](const Workspace &x) { return x.id == doomed.id; });
    }
};

TEST(DeleteWorkspace, TheQuestionNamesWhatGoesAndCancelKeepsEverything)
{
    DeleteWorld d;
    // The folder must exist beforehand, or finding it after the cancel would say nothing about the
    // cancel.
    ASSERT_TRUE(fileops::exists(d.folder));
    ConfirmationPanel *panel = d.ask();
    ASSERT_NE(panel, nullptr) << "nothing is deleted without a question";
    // Raising the question must not delete anything yet.
    EXPECT_TRUE(d.exists());
    const ConfirmationRequest &request = panel->request();
    EXPECT_EQ(request.title, QStringLiteral("Delete \u201CDoomed\u201D?"));
    ASSERT_TRUE(request.message.has_value());
    EXPECT_TRUE(request.message->contains(QStringLiteral("1 service and 1 view"))) << request.message->toStdString();
    // The destructive button comes first, which is why the confirming test can choose index 0.
    EXPECT_EQ(request.buttons.first().role, ConfirmationButton::Role::destructive);
    EXPECT_FALSE(request.defaultButtonIndex().has_value()) << "Return never reaches the destructive button";

    // Reads the index from the request before choose() runs, as the request is a reference into
    // the panel.
    panel->choose(int(request.cancelButtonIndex().value()));
    StateHarness::settle();
    EXPECT_TRUE(d.exists());
    EXPECT_TRUE(d.w.state->layoutWithId(d.viewId).has_value());
    EXPECT_TRUE(fileops::exists(d.folder));
    EXPECT_FALSE(d.bar->deleteConfirmation()->isShown());
}

TEST(DeleteWorkspace, ConfirmingMovesTheFolderToTheBackups)
{
    DeleteWorld d;
    ConfirmationPanel *panel = d.ask();
    ASSERT_NE(panel, nullptr);
    // Index 0 is the destructive button, as the test above establishes.
    panel->choose(0);
    // Polls the state until the workspace is gone, so the folder checks do not run ahead of the
    // deletion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.exists(); }, bramblet::test::kProgramDeadlineMs));
    StateHarness::settle();
    EXPECT_FALSE(fileops::exists(d.folder));
    const QString backups = d.w.state->configFolderPath() + QStringLiteral("/backups");
    const QStringList stamps = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Exactly one backup directory is expected, and first() below needs the list not to be empty.
    ASSERT_EQ(stamps.size(), 1);
    // Inside the stamped directory the folder keeps its own name, taken here as the last part of
    // the old path.
    EXPECT_TRUE(QDir(backups + u'/' + stamps.first()).exists(QFileInfo(d.folder).fileName()));
    EXPECT_EQ(d.bar->tabFor(d.doomed.id), nullptr);
}

} // namespace
} // namespace bramblet::test

namespace bramblet::test {
namespace {

// ---- Panes dropped on view tabs and on the "New View" target.

void sendDrag(QWidget *to, QMimeData *payload, bool &entered, bool &dropped)
{
    // The point is in the widget's own coordinates, because the events are sent to it directly.
    const QPoint at = to->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &enter);
    entered = enter.isAccepted();
    // Reset on each call, so a result from an earlier drag cannot be mistaken for this one's.
    dropped = false;
    // A target that refused the enter event gets no drop, as in a real drag.
    if (!entered)
        return;
    QDropEvent drop(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &drop);
    dropped = drop.isAccepted();
}

TEST(PaneDrop, APaneMovesIntoAnotherViewsTabOrIntoANewView)
{
    ChromeWorld w;
    // The services get fixed ids, so the trees below can refer to them as 900 and 901.
    Service a = makeService(QStringLiteral("a"));
    a.id = tree::uuid(900);
    Service b = makeService(QStringLiteral("b"));
    b.id = tree::uuid(901);
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"), {a, b});
    // Pane 1 shows service a and pane 2 shows service b. The first drop moves pane 2 to the other
    // view, the second takes the last pane, 1, into a new view.
    const Layout current =
        w.s.view(ws.id, tree::h(10, tree::project(1, 900), tree::project(2, 901)), QStringLiteral("current"));
    const Layout other = w.s.view(ws.id, tree::project(3, 900), QStringLiteral("other"));
    w.s.select(ws.id, current.id);
    auto *bar = w.place(new LayoutTabBar(*w.state, w.theme, ws.id));
    w.show();
    ASSERT_NE(bar->newViewButton(), nullptr);

    // Announces the drag to the store by hand, because sendDrag() just delivers widget events and
    // the bar swaps its button on the store's word.
    w.state->panelUIStore().beginPanelDrag(tree::uuid(2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->newViewDropTarget() != nullptr; }, bramblet::test::kProgramDeadlineMs))
        << "the plus button gives way to the drop target while a pane is dragged";
    // Carries the same pane id as the drag announced above, so the store and the payload agree on
    // what is moving.
    std::unique_ptr<QMimeData> payload(PaneDragData{tree::uuid(2), PanelContent::project(b.id), false}.mimeData());
    bool entered = false;
    bool dropped = false;
    sendDrag(bar->tabFor(current.id), payload.get(), entered, dropped);
    EXPECT_FALSE(entered) << "the current view's own tab takes no pane";
    sendDrag(bar->tabFor(other.id), payload.get(), entered, dropped);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    // The other view grows from one pane to two, while the current one shrinks from two to one.
    // The change is polled for, as it may come after the drop event returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state->layoutWithId(other.id)->root.panelCount() == 2; },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(w.state->layoutWithId(current.id)->root.panelCount(), 1);

    // The second drop needs a drag of its own, which brings the drop target back.
    w.state->panelUIStore().beginPanelDrag(tree::uuid(1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->newViewDropTarget() != nullptr; }, bramblet::test::kProgramDeadlineMs));
    std::unique_ptr<QMimeData> second(PaneDragData{tree::uuid(1), PanelContent::project(a.id), false}.mimeData());
    sendDrag(bar->newViewDropTarget(), second.get(), entered, dropped);
    EXPECT_TRUE(dropped);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The new view's id is not known in advance, so the search takes a view that is
            // neither of the two known ones and holds pane 1.
            for (const Layout &l : w.state->layoutsInWorkspace(ws.id)) {
                if (l.id != current.id && l.id != other.id && l.root.pathTo(tree::uuid(1)).has_value())
                    return true;
            }
            return false;
        },
        bramblet::test::kProgramDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->newViewButton() != nullptr; }, bramblet::test::kProgramDeadlineMs))
        << "the drag ended";
}

} // namespace
} // namespace bramblet::test
