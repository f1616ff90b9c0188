// The main window's menus: key equivalents from the bindings, the "Close Window" item that exists
// only while "Close Pane" is off Ctrl+W, and the close actions against the window that has the
// keyboard.

#include "shell/MainMenus.h"
#include "ShellStateFixture.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Installs MainMenus on bare main windows over a loaded state, looks items up by title and checks
// their shortcuts, whether they exist and what they do. Tests that need another key rebind it
// after the install, so they also check that the menus follow a change made while they exist. What
// the state cannot do itself goes through the hooks in MainMenus::Actions, which the tests fill
// with counters or empty functions. Bindings are built from a key text and flags, where command
// gives Ctrl, option Alt and control Meta.
KeyBinding binding(const char *key, bool command, bool shift = false, bool option = false, bool control = false)
{
    KeyBinding b;
    b.key = QString::fromUtf8(key);
    b.command = command;
    b.shift = shift;
    b.option = option;
    b.control = control;
    return b;
}

struct CloseWindowCase {
    const char *name;
    KeyBinding closePane;
    // False means that action() finds no such item at all, not that the item is hidden or
    // disabled.
    bool closeWindowShown;
};

class CloseWindowItem : public ::testing::TestWithParam<CloseWindowCase> {};

TEST_P(CloseWindowItem, ExistsOnlyWhileClosePaneIsOffCtrlW)
{
    // Declared before the window and so destroyed after it, because the menus are given a
    // reference to this state.
    LoadedState s;
    QMainWindow window;
    MainMenus *menus = MainMenus::install(&window, *s.state);
    s.rebind(ShortcutAction::closePane, GetParam().closePane);
    // Looked up after the rebind: the item comes and goes with the binding, so a pointer taken
    // earlier would tell nothing.
    QAction *closeWindow = menus->action("Close Window");
    EXPECT_EQ(closeWindow != nullptr, GetParam().closeWindowShown);
    if (closeWindow != nullptr) {
        // Close Window keeps Ctrl+W for itself. Qt treats one shortcut on two enabled actions of a
        // window as ambiguous and triggers neither, which is why the item may not exist while
        // Close Pane has that key.
        EXPECT_EQ(closeWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    }
}

// The key text is compared without regard to case, so "W" with command alone is still Ctrl+W. An
// added Alt or Meta, or another letter, frees Ctrl+W and brings the item in.
INSTANTIATE_TEST_SUITE_P(Bindings, CloseWindowItem,
                         ::testing::Values(CloseWindowCase{"DefaultCtrlW", binding("w", true), false},
                                           CloseWindowCase{"UpperCaseWCountsAsCtrlW", binding("W", true), false},
                                           CloseWindowCase{"MovedToCtrlAltW", binding("w", true, false, true), true},
                                           CloseWindowCase{"MetaAddedIsAnotherKey",
                                                           binding("w", true, false, false, true), true},
                                           CloseWindowCase{"MovedToAnotherLetter", binding("q", true), true}),
                         caseName);

// The Help items that open a window of their own, with the hooks that open them.
MainMenus::Actions helpWindows()
{
    // Empty functions are enough here: an item is left out when its hook is not set, whatever a
    // set hook does.
    MainMenus::Actions actions;
    actions.openGuide = [] {};
    actions.showWhatsNew = [] {};
    actions.showMailingList = [] {};
    return actions;
}

TEST(MainMenus, DefaultsShowTheCtrlForms)
{
    LoadedState s;
    QMainWindow window;
    MainMenus *menus = MainMenus::install(&window, *s.state, helpWindows());
    // An empty QKeySequence means that the item must exist without a shortcut. Apart from the
    // three window hooks no action is set, so the other rows also show that those items are
    // present and enabled without one.
    const QList<std::pair<const char *, QKeySequence>> expected{
        {"New View", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"Split Pane Right", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"Split Pane Down", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {"Close Pane", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"Reopen Closed Pane", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {"Find...", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"Find Next", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"Find Previous", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)},
        {"Clear All Logs in View", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {"Toggle Zen Mode", QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"Dashboard", QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft)},
        {"Expanded Dashboard", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft)},
        {"Process Manager", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
        {"Settings...", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"Check for Updates...", QKeySequence()},
        {"Restart Bramblet", QKeySequence()},
        {"Bramblet Help", QKeySequence(Qt::CTRL | Qt::Key_Question)},
        {"Getting Started", QKeySequence()},
        {"What's New", QKeySequence()},
        {"Join Mailing List...", QKeySequence()},
        {"Send Feedback...", QKeySequence()},
    };
    for (const auto &[title, shortcut] : expected) {
        SCOPED_TRACE(title);
        QAction *item = menus->action(QString::fromUtf8(title));
        // Leaves the whole test, not just this round, as the lines below read through the pointer.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut(), shortcut);
        EXPECT_TRUE(item->isEnabled());
    }
    QStringList menuTitles;
    for (QAction *menu : menus->menuBar()->actions())
        menuTitles << menu->text();
    // Compares the order as well as the titles. The extra parentheses keep the commas inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(menuTitles, (QStringList{"Bramblet", "File", "Edit", "View", "Help"}));
}

// An item with nothing behind it is left out instead of doing nothing when chosen.
TEST(MainMenus, HelpItemsWithoutTheirWindowAreLeftOut)
{
    const struct {
        const char *title;
        // A pointer to the member that holds the hook, so one loop body can set a different hook
        // in each round.
        std::function<void()> MainMenus::Actions::*hook;
    } items[] = {
        {"Getting Started", &MainMenus::Actions::openGuide},
        {"What's New", &MainMenus::Actions::showWhatsNew},
        {"Join Mailing List...", &MainMenus::Actions::showMailingList},
    };
    for (const auto &item : items) {
        SCOPED_TRACE(item.title);
        LoadedState s;
        QMainWindow without;
        // Installed with default actions, so no hook is set at all.
        EXPECT_EQ(MainMenus::install(&without, *s.state)->action(QString::fromUtf8(item.title)), nullptr);
        QMainWindow with;
        int opened = 0;
        MainMenus::Actions actions;
        // Sets this round's hook alone, which ties the item to its own hook and not to one of the
        // other two.
        actions.*item.hook = [&opened] { ++opened; };
        QAction *action = MainMenus::install(&with, *s.state, actions)->action(QString::fromUtf8(item.title));
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(opened, 1);
    }
}

TEST(MainMenus, EmptyKeyTextGivesNoKeyEquivalentButTheItemStillWorks)
{
    LoadedState s;
    QMainWindow window;
    int zen = 0;
    MainMenus::Actions actions;
    actions.toggleZenMode = [&] { ++zen; };
    MainMenus *menus = MainMenus::install(&window, *s.state, actions);
    // The command flag stays on while the key text is empty. The result has to be no shortcut at
    // all, not a lone Ctrl.
    s.rebind(ShortcutAction::toggleZenMode, binding("", true));
    QAction *item = menus->action("Toggle Zen Mode");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->shortcut().isEmpty());
    // trigger() runs the action without going through a shortcut, as choosing it in the menu does.
    item->trigger();
    EXPECT_EQ(zen, 1);
}

TEST(MainMenus, ClosingActsOnTheWindowThatHasTheKeyboard)
{
    LoadedState s;
    QMainWindow window;
    window.setWindowTitle("Bramblet");
    QWidget settings;
    settings.setWindowTitle("Settings");
    settings.show();
    window.show();

    // Decides which window counts as having the keyboard. The hook captures it by reference, so
    // assigning it later moves the keyboard without touching real focus.
    QWidget *keyWindow = &settings;
    int paneCloses = 0;
    MainMenus::Actions actions;
    actions.keyWindow = [&] { return keyWindow; };
    actions.closeActivePane = [&](QWidget *) { ++paneCloses; };
    MainMenus *menus = MainMenus::install(&window, *s.state, actions);

    // Another window has the keyboard: Close Pane closes it and leaves the panes alone.
    menus->action("Close Pane")->trigger();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_EQ(paneCloses, 0);
    // The main window: Close Pane closes its pane; Close Window never closes the main window.
    keyWindow = &window;
    menus->action("Close Pane")->trigger();
    EXPECT_EQ(paneCloses, 1);
    // Close Window does not exist while Close Pane is on Ctrl+W, so the key has to move before the
    // item can be tried.
    s.rebind(ShortcutAction::closePane, binding("w", true, false, true));
    ASSERT_NE(menus->action("Close Window"), nullptr);
    menus->action("Close Window")->trigger();
    EXPECT_TRUE(window.isVisible());
    // The count is still the one from Close Pane: Close Window on the main window does not fall
    // back to closing a pane.
    EXPECT_EQ(paneCloses, 1);
}

TEST(MainMenus, StateItemsActOnTheState)
{
    LoadedState s;
    const Workspace w = s.addWorkspace("w");
    const Layout view = s.view(w.id);
    // Splitting and adding a view act on the current selection, so the test needs a selected view
    // to compare with afterwards.
    s.select(w.id, view.id);
    QMainWindow window;
    MainMenus *menus = MainMenus::install(&window, *s.state, helpWindows());

    menus->action("Split Pane Down")->trigger();
    const auto split = s.state->layoutWithId(view.id)->root;
    ASSERT_EQ(split.panelCount(), 2);
    ASSERT_NE(split.asSplit(), nullptr);
    // Splitting down puts the panes one above the other, which the layout calls the vertical axis.
    EXPECT_EQ(split.asSplit()->axis, SplitAxis::vertical);
    menus->action("New View")->trigger();
    EXPECT_EQ(s.state->layoutsInWorkspace(w.id).size(), 2);
    menus->action("Check for Updates...")->trigger();
    // The update check is observed through the recorded telemetry event, as no update hook is set
    // here.
    EXPECT_TRUE(s.h.telemetry->events.contains("update_check_triggered"));
    menus->action("What's New")->trigger();
    EXPECT_TRUE(s.h.telemetry->features.contains("whatsNewOpened/ui"));
}

} // namespace
