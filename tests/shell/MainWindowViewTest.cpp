// The main window's view with a real application state: which rows show, zen mode and the title
// strip's buttons, the sidebar's width, the content column's choice, the shared layout area that
// keeps recent views built, the window's keyboard commands, its sheets, and the tasks badge.

#include "shell/window/MainWindowView.h"
#include "ShellStateFixture.h"
#include "drawer/FileDrawerStore.h"
#include "file_views/DrawerAgentsSection.h"
#include "layout/PaneView.h"
#include "layout/ServicePaneView.h"
#include "layout/SplitLayoutView.h"
#include "layout/sheets/AddProjectSheet.h"
#include "layout/sheets/SheetPresentation.h"
#include "layout/sheets/WorkspaceEditSheet.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/WorkspaceColorPalette.h"
#include "shell/NavigationStore.h"
#include "shell/chrome/LayoutTab.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/WindowStatusBar.h"
#include "shell/chrome/WindowTitleRow.h"
#include "shell/chrome/WorkspaceTabBar.h"
#include "shell/sidebar/SidebarAddServiceRow.h"
#include "shell/sidebar/WorkspaceListView.h"
#include "shell/window/DashboardPanel.h"
#include "shell/window/MainWindowChrome.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowKeyboardCommands.h"
#include "shell/window/MainWindowSheets.h"
#include "shell/window/MainWindowStateHooks.h"
#include "shell/window/MainWindowTitleStrip.h"
#include "shell/window/SharedWorkspaceLayoutView.h"
#include "shell/window/TasksToolbarBadge.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/LiveDrawer.h"
#include "state/LiveSessionStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/SettingsTextField.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"
#include "ui/logs/UnifiedLogView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// ---- pure rules ---------------------------------------------------------------------------------

struct MountCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only characters a test name allows.
    const char *name;
    QString visits;  // one letter per view shown in turn
    QString deleted; // views deleted before the last visit
    // The letters still expected to be built after the last visit, in the order in which they were
    // mounted.
    QString mounted;
    // The same views ordered by when they were last shown, the oldest first.
    QString recent;
};

// Gives each letter a fixed id by offsetting its character code, so 'A' (65) becomes number 1065.
// lettersOf subtracts the same 1000, and the two must change together.
QUuid idOf(QChar letter)
{
    return tree::uuid(1000 + letter.unicode());
}

// Turns ids back into letters so that a failed comparison prints "ACD" and not a list of UUIDs. It
// holds for ids made by idOf.
QString lettersOf(const QList<QUuid> &ids)
{
    QString text;
    for (const QUuid &id : ids)
        text.append(QChar(ushort(tree::number(id) - 1000)));
    return text;
}

class MountedLayoutsRule : public ::testing::TestWithParam<MountCase> {};

// Replays the visits one at a time through a single MountedLayouts and compares both lists at the
// end. In "ABACDE" the second A makes B the least recently shown, so the arrival of E drops B and
// leaves ACDE, although A was mounted first.
TEST_P(MountedLayoutsRule, KeepsTheFourMostRecentlyShownViews)
{
    const MountCase &c = GetParam();
    MountedLayouts m;
    for (int i = 0; i < c.visits.size(); ++i) {
        const bool last = i == c.visits.size() - 1;
        m.update(idOf(c.visits[i]), [&](const QUuid &id) {
            // Answers whether a view still exists. Deletion takes effect on the last visit alone,
            // so the view was properly mounted before it vanished: in "ABCD" without B, the list
            // ends as ACD even though four views would have fitted.
            return !(last && c.deleted.contains(QChar(ushort(tree::number(id) - 1000))));
        });
    }
    EXPECT_EQ(lettersOf(m.mounted), c.mounted);
    EXPECT_EQ(lettersOf(m.recent), c.recent);
}

INSTANTIATE_TEST_SUITE_P(Cases, MountedLayoutsRule,
                         ::testing::Values(MountCase{"FifthEvictsTheOldest", "ABCDE", "", "BCDE", "BCDE"},
                                           MountCase{"RecencyNotMountOrderDecides", "ABACDE", "", "ACDE", "ACDE"},
                                           MountCase{"SameViewAgainChangesNothing", "ABB", "", "AB", "AB"},
                                           MountCase{"DeletedHiddenViewIsDropped", "ABCD", "B", "ACD", "ACD"},
                                           MountCase{"FirstViewIsMounted", "A", "", "A", "A"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct DrawerCase {
    const char *name;
    // Width of the area that the drawer shares with the content, in pixels.
    double content;
    // The width the user saved earlier. Without one the default share of the content width
    // applies.
    std::optional<double> stored;
    // A drawer showing video has a larger minimum width, 480 instead of 320.
    bool video;
    double width;
};

class FileDrawerWidthRule : public ::testing::TestWithParam<DrawerCase> {};

// Passes no value for the second argument in any case, so the result rests on the content width,
// the stored width and the video flag.
TEST_P(FileDrawerWidthRule, ClampsTheWantedWidth)
{
    const DrawerCase &c = GetParam();
    EXPECT_DOUBLE_EQ(windowsizes::fileDrawerWidth(c.content, std::nullopt, c.stored, c.video), c.width);
}

// The default share is a quarter at 1600 and a third below that. 900 / 3 = 300 is raised to 320,
// or to 480 with video. At 400 the upper limit would be 0.6 * 400 = 240, which is under the
// minimum, so the minimum wins and the drawer gets 320. A stored 2000 in 1500 is cut to 0.6 * 1500
// = 900.
INSTANTIATE_TEST_SUITE_P(Cases, FileDrawerWidthRule,
                         ::testing::Values(DrawerCase{"ExactlyWideTakesAQuarter", 1600, {}, false, 400},
                                           DrawerCase{"NarrowThirdRaisedToTheMinimum", 900, {}, false, 320},
                                           DrawerCase{"VideoRaisesTheMinimum", 900, {}, true, 480},
                                           DrawerCase{"UpperLimitNeverBelowLower", 400, {}, false, 320},
                                           DrawerCase{"StoredWidthCutToSixTenths", 1500, 2000.0, false, 900}),
                         [](const auto &info) { return std::string(info.param.name); });

// The arguments are the available height, a dragged height if there is one, whether the dashboard
// is expanded, and its share of the area. The cases run from the weakest rule to the strongest.
TEST(DashboardHeightRule, FollowsShareExpansionAndDrag)
{
    // The plain case: 800 * 0.7 = 560, which is above the lower bound and within the area.
    EXPECT_DOUBLE_EQ(dashboard::height(800, std::nullopt, false, 0.7), 560);
    EXPECT_DOUBLE_EQ(dashboard::height(800, std::nullopt, false, 0.1), 240); // raised to the lower bound
    EXPECT_DOUBLE_EQ(dashboard::height(200, std::nullopt, false, 0.1), 200); // under 240 it fills the area
    // Expansion sets the share aside and takes the full height.
    EXPECT_DOUBLE_EQ(dashboard::height(800, std::nullopt, true, 0.3), 800);
    // A dragged height beats both the expansion and the share.
    EXPECT_DOUBLE_EQ(dashboard::height(800, 333.0, true, 0.3), 333);
}

// ---- the window ----------------------------------------------------------------------------------

struct WindowFixture {
    // The order of the members matters. The theme is initialised from the state, so the state
    // comes first, and the view is declared last so that it is destroyed before the state, the
    // theme and the navigation store it was built with.
    LoadedState s;
    Theme theme;
    NavigationStore navigation;
    std::unique_ptr<MainWindowView> view;

    // Without a given theme the window takes its colours from the state's own theme. The snapshot
    // tests pass one to fix the colours they check.
    explicit WindowFixture(std::optional<BuiltInTheme> colours = std::nullopt)
        : theme(colours ? builtInThemeColors(*colours) : s.state->theme())
    {
        MainWindowView::Options options;
        // The fixture hands in its own navigation store so that a test can name the focused pane
        // directly, without having to click into it.
        options.navigation = &navigation;
        view = std::make_unique<MainWindowView>(*s.state, theme, options);
        // Several expectations depend on this size, for example the pixel positions clicked in the
        // dashboard test.
        view->resize(1200, 760);
        view->show();
        StateHarness::settle();
    }
    PanelUIStore &ui() { return s.state->panelUIStore(); }
    // Services that exist, so no pane is taken for dead.
    std::pair<Workspace, QList<Service>> workspaceWithServices(int count)
    {
        // The ids count up from number 900, which is what the tests mean by tree::project(1, 900):
        // pane 1 showing the first of these services. A changed base here would leave those panes
        // pointing at services that do not exist.
        QList<Service> services;
        for (int i = 0; i < count; ++i) {
            Service service = makeService(QStringLiteral("svc%1").arg(i));
            service.id = tree::uuid(900 + i);
            services.append(service);
        }
        // Returns the services together with the workspace, because the tests need their ids later
        // for zoom levels and pane contents.
        return {s.addWorkspace(QStringLiteral("Orchard"), services), services};
    }
};

// Goes into zen mode through the store and leaves it through the button in the title strip, so
// both directions of the switch are covered.
TEST(MainWindowView, ZenModeHidesTheThreeRowsAndItsButtonBringsThemBack)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(1);
    f.s.select(w.id);
    // A hidden row is reported as a null pointer and not as an invisible widget, which is why
    // presence is tested by pointer here and below.
    ASSERT_NE(f.view->titleRow(), nullptr);
    ASSERT_NE(f.view->layoutTabBar(), nullptr);
    ASSERT_NE(f.view->statusBar(), nullptr);
    EXPECT_FALSE(f.view->titleStrip()->isVisible());

    f.ui().toggleTabRows();
    // The rows follow the store's change with a delay, so the test polls. Once the title row is
    // gone, the other two are expected to be gone as well and are checked without a further wait.
    ASSERT_TRUE(waitUntil([&] { return f.view->titleRow() == nullptr; }));
    EXPECT_EQ(f.view->layoutTabBar(), nullptr);
    EXPECT_EQ(f.view->statusBar(), nullptr);
    ASSERT_TRUE(f.view->titleStrip()->isVisible());
    ChromeIconButton *exit = f.view->titleStrip()->zenExitButton();
    ASSERT_TRUE(exit->isVisible());
    // Compares the text up to the opening bracket and leaves open what follows it.
    EXPECT_TRUE(exit->toolTip().startsWith(QStringLiteral("Exit Zen Mode (")));
    EXPECT_TRUE(f.view->titleStrip()->sidebarButton()->isVisible());

    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.view->titleRow() != nullptr; }));
    EXPECT_NE(f.view->layoutTabBar(), nullptr);
    EXPECT_NE(f.view->statusBar(), nullptr);
    EXPECT_FALSE(f.view->titleStrip()->isVisible());
}

// The strip stands in for the missing title row, but the exit button belongs to zen mode proper,
// where all three rows are hidden. One visible bar is enough to keep that button away.
TEST(MainWindowView, TitleStripShowsOnlyTheSidebarButtonWhileABarIsVisible)
{
    WindowFixture f;
    f.ui().setTabRowsVisible(true, false, false); // tab bar shown, header and status bar hidden
    ASSERT_TRUE(waitUntil([&] { return f.view->titleStrip()->isVisible(); }));
    EXPECT_TRUE(f.view->titleStrip()->sidebarButton()->isVisible());
    EXPECT_FALSE(f.view->titleStrip()->zenExitButton()->isVisible());

    // The welcome stage shows neither button, and the zen toggle does nothing there.
    Configuration::Settings settings = f.s.state->settings();
    settings.guide.firstLaunch = GuideSettings::FirstLaunchStage::welcome;
    f.s.state->updateSettings(settings);
    StateHarness::settle();
    EXPECT_FALSE(f.view->titleStrip()->sidebarButton()->isVisible());
    f.ui().toggleTabRows();
    StateHarness::settle();
    // The tab bar was shown before the toggle and must still be, which proves that the toggle was
    // ignored and not merely delayed: the settle above gave it time to act.
    EXPECT_TRUE(f.ui().isLayoutTabBarVisible());
}

// Covers the button first and the resize handle second. The second half needs a visible sidebar,
// so the first half ends by making sure of one.
TEST(MainWindowView, SidebarButtonTogglesTheSidebarAndADragStoresItsWidth)
{
    WindowFixture f;
    // Hiding all the rows brings up the title strip, which holds the button under test.
    f.ui().setTabRowsVisible(false, false, false);
    ASSERT_TRUE(waitUntil([&] { return f.view->titleStrip()->sidebarButton()->isVisible(); }));
    // The test does not assume whether the sidebar starts out visible. It checks that a click
    // changes the state, whichever way that goes.
    const bool before = f.s.state->interfaceFlagStore().sidebarVisible();
    QTest::mouseClick(f.view->titleStrip()->sidebarButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.s.state->interfaceFlagStore().sidebarVisible() != before; }));
    // If the click hid the sidebar, a second one brings it back, which also covers the other
    // direction.
    if (!f.s.state->interfaceFlagStore().sidebarVisible()) {
        QTest::mouseClick(f.view->titleStrip()->sidebarButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return f.s.state->interfaceFlagStore().sidebarVisible(); }));
    }
    ASSERT_NE(f.view->sidebar(), nullptr);
    // 280 is the width used while nothing is stored. It is read from the parent widget, which is
    // the one the handle resizes.
    EXPECT_EQ(f.view->sidebar()->parentWidget()->width(), 280);

    // The width lives in the view while dragged and is stored when the drag ends.
    QWidget *handle = f.view->findChild<QWidget *>(QStringLiteral("sidebarResizeHandle"));
    ASSERT_NE(handle, nullptr);
    // A point in the handle's own coordinates. What counts later is the distance moved from here.
    const QPoint start(3, 200);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // The move is built by hand so that it says the left button is held and carries a matching
    // global position, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(60, 0)),
                     handle->mapToGlobal(QPointF(start + QPoint(60, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // 280 + 60 = 340, applied at once, without waiting for the event loop.
    EXPECT_EQ(f.view->sidebar()->parentWidget()->width(), 340);
    // Nothing may be stored yet. Otherwise each step of a drag would write to the saved interface
    // state.
    EXPECT_FALSE(f.ui().interface().sidebarWidth.has_value());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(60, 0));
    EXPECT_EQ(f.ui().interface().sidebarWidth, 340.0);
}

TEST(MainWindowView, TheDrawersEdgeDragsItsWidthAndStoresItAtTheEnd)
{
    StateHarness h;
    {
        // The inner scope lets go of the seed before h.make() builds the state, so the changed
        // settings are in place by then.
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        seed->manager->updateSettings(settings);
    }
    auto drawer = std::make_shared<LiveDrawer>();
    // The live drawer has to be set before h.make(), since the state is built with whatever the
    // harness holds at that moment. The test keeps its own pointer to drive the drawer afterwards.
    h.drawer = drawer;
    AppState &state = h.make();
    h.load();
    StateHarness::settle();
    Theme theme(state.theme());
    MainWindowView view(state, theme, {});
    view.resize(1200, 760);
    view.show();
    drawer->store().changeVisibility(true);
    StateHarness::settle();
    ASSERT_TRUE(waitUntil([&] { return view.fileDrawer() != nullptr && view.fileDrawer()->isVisible(); }));
    // The drawer sits inside a host widget, and the host is what the handle resizes.
    QWidget *host = view.fileDrawer()->parentWidget();
    const int before = host->width();
    // 1200 / 3 = 400. That lies between the minimum of 320 and the limit of 0.6 * 1200 = 720, so
    // no clamping plays a part in this test.
    EXPECT_EQ(before, 400) << "a third of the main area";
    auto *handle = view.findChild<QWidget *>(QStringLiteral("drawerResizeHandle"));
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->isVisible());
    // The handle's line lies on the drawer's first column.
    EXPECT_EQ(handle->geometry().left() + 5, host->geometry().left());

    // x = 5 is the handle's line, the same offset that the geometry check above uses.
    const QPoint start(5, 200);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // The drag goes to the left, opposite to the sidebar's, because the drawer hangs on the
    // trailing side and its free edge is the left one.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(60, 0)),
                     handle->mapToGlobal(QPointF(start - QPoint(60, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    EXPECT_EQ(host->width(), before + 60) << "moving to the leading side widens the drawer";
    // As with the sidebar, the store stays empty until the button is released.
    EXPECT_FALSE(state.panelUIStore().interface().fileDrawerWidth.has_value());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(60, 0));
    // The stored value is what was shown at the end of the drag, 400 + 60 = 460.
    EXPECT_EQ(state.panelUIStore().interface().fileDrawerWidth, double(before + 60));
}

// The drawer's agents mark the row of the agent the window's focus record names, and follow it.
TEST(MainWindowView, TheDrawersAgentsMarkTheActiveAgent)
{
    StateHarness h;
    // Both live stores are handed to the harness before h.make() so that the state uses them. The
    // test changes them later through its own pointers.
    auto drawer = std::make_shared<LiveDrawer>();
    auto sessions = std::make_shared<LiveSessionStore>();
    h.drawer = drawer;
    h.sessions = sessions;
    AppState &state = h.make();
    h.load();
    StateHarness::settle();
    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = QStringLiteral("Web");
    workspaceStoreOf(state).setWorkspaces({workspace});
    // A map sorted by id. The ids are fresh in each run, so the order of the two agents is not
    // fixed and nothing below may depend on it.
    QMap<QUuid, AgentSession> agents;
    std::optional<LayoutNode> root;
    for (const char *name : {"first", "second"}) {
        AgentSession agent;
        agent.id = QUuid::createUuid();
        agent.agentType = AgentType::claude();
        agent.name = QString::fromLatin1(name);
        agents.insert(agent.id, agent);
        LayoutNode pane = LayoutNode::panel(QUuid::createUuid(),
                                            PanelContent(PanelContent::Agent{agent.id, std::nullopt, agent.agentType}));
        // The first pane becomes the root by itself. The second turn wraps that root and the new
        // pane in an even split.
        root = root ? LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, *root, pane) : pane;
    }
    // The sessions go in before the layout that refers to them, so its panes name agents that are
    // already known.
    sessions->store()->setAgentSessions(agents);
    Layout layout = Layout::makeNew(workspace.id);
    layout.root = *root;
    layoutStoreOf(state).setLayouts({layout});
    Theme theme(state.theme());
    // Declared before the view, because the view gets a pointer to it and must be destroyed first.
    NavigationStore navigation;
    MainWindowView::Options options;
    options.navigation = &navigation;
    MainWindowView view(state, theme, options);
    view.resize(1200, 760);
    view.show();
    drawer->store().changeVisibility(true);
    StateHarness::settle();
    // Looked up again on each poll, since the section may not exist until the drawer has been
    // built.
    DrawerAgentsSection *section = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        section = view.findChild<DrawerAgentsSection *>();
        return section != nullptr && section->rowWidgets().size() == 2;
    }));
    // Collects the accessible names of the rows drawn as active. A list and not a single name, so
    // that two marked rows at once would show up as a failure.
    const auto activeRows = [&] {
        QStringList names;
        for (int i = 0; i < section->rowWidgets().size(); ++i)
            if (section->isRowActive(i))
                names.append(section->rowWidgets().at(i)->accessibleName());
        return names;
    };
    // With no active agent in the focus record, no row may be marked.
    EXPECT_TRUE(activeRows().isEmpty());
    for (const AgentSession &agent : agents) {
        navigation.setActiveAgentSessionId(agent.id);
        // Checked without waiting: the mark has to move in the same call that changes the
        // navigation store. One name in the list also proves that the previous row lost its mark.
        EXPECT_EQ(activeRows(), QStringList(agent.name.value_or(QString())));
    }
    // Clearing the record must remove the mark and not leave the last agent highlighted.
    navigation.setActiveAgentSessionId(std::nullopt);
    EXPECT_TRUE(activeRows().isEmpty());
}

// Follows one profile from no workspace at all, through creating the first one, to a workspace
// that exists but is not selected.
TEST(MainWindowView, EmptyStatesNameWhatIsMissingAndCreateTheFirstWorkspace)
{
    WindowFixture f;
    MainWindowContentArea *area = f.view->contentArea();
    ASSERT_EQ(area->kind(), MainWindowContentArea::Kind::emptyState);
    // Reads from the current view on each call, because the content area swaps that view as its
    // kind changes. A missing label gives an empty text, which then fails the comparison instead
    // of crashing.
    auto text = [&](const char *name) {
        auto *label = area->currentView()->findChild<QLabel *>(QLatin1String(name));
        return label != nullptr ? label->text() : QString();
    };
    EXPECT_EQ(text("emptyTitle"), QStringLiteral("No workspaces"));
    EXPECT_EQ(text("emptySubtitle"),
              QStringLiteral("A workspace holds your services and the views you arrange them in."));
    auto *create = area->currentView()->findChild<QPushButton *>(QStringLiteral("createWorkspaceButton"));
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(f.view->sheets()->isCreatingFirstWorkspace());
    QLineEdit *name = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searches every visible top-level window, since this test does not assume which window
        // the sheet lives in. The first match is kept.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!name && top->isVisible())
                name = top->findChild<QLineEdit *>(QStringLiteral("workspaceName"));
        return name != nullptr;
    }));
    QTest::keyClicks(name, QStringLiteral("Garden"));
    // The button is looked up in the window of the name field, so the click goes to the same sheet
    // that received the text.
    auto *save = name->window()->findChild<QPushButton *>(QStringLiteral("createButton"));
    // The name typed above must have enabled the button. A click on a disabled button would do
    // nothing, and the wait below would run out with a less clear message.
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.s.state->workspaces().size() == 1; }));
    const Workspace made = f.s.state->workspaces().first();
    EXPECT_EQ(made.name, QStringLiteral("Garden"));
    // The form was given a name but no colour, so the colour has to come from the palette by
    // itself.
    EXPECT_TRUE(WorkspaceColorPalette::colors().contains(made.color));
    // Creating the first workspace also selects it, which is what moves the content from the empty
    // state to the overview below.
    EXPECT_EQ(f.s.state->selectionStore().selectedWorkspaceId(), made.id);
    EXPECT_FALSE(f.view->sheets()->isCreatingFirstWorkspace());
    ASSERT_TRUE(waitUntil([&] { return area->kind() == MainWindowContentArea::Kind::workspaceOverview; }));

    // With a workspace but none selected: the shorter texts and no button.
    f.s.state->selectionStore().setSelectedWorkspaceId(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return area->kind() == MainWindowContentArea::Kind::emptyState; }));
    EXPECT_EQ(text("emptyTitle"), QStringLiteral("No workspace selected"));
    EXPECT_EQ(text("emptySubtitle"), QStringLiteral("Pick a workspace in the workspace row."));
    // The button belongs to the profile without workspaces. Here one exists, and the text sends
    // the user to the workspace row instead.
    EXPECT_EQ(area->currentView()->findChild<QPushButton *>(QStringLiteral("createWorkspaceButton")), nullptr);
}

// How the user answers the "Add Workspace" sheet opened by the workspace row's "+".
struct AddWorkspaceCase {
    // Printed as part of the test's name.
    const char *name;
    // Runs on the open sheet after a name has been typed, so the form is ready to be saved.
    std::function<void(WorkspaceEditSheet *)> answer;
    // Whether the answer should leave a new workspace behind.
    bool creates;
};

// Sends the key twice to the same widget with no check in between, so the second press can arrive
// while the sheet is already closing.
void pressTwice(QWidget *target, Qt::Key key)
{
    QTest::keyClick(target, key);
    QTest::keyClick(target, key);
}

// Two ways to confirm and three to dismiss. The confirming ones and Escape are given twice in a
// row, because an impatient user does that and the second input must not create another workspace
// or hold the sheet open.
const AddWorkspaceCase addWorkspaceCases[] = {
    {"createClickedTwice",
     [](WorkspaceEditSheet *sheet) {
         QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
         QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
     },
     true},
    {"returnPressedTwice",
     [](WorkspaceEditSheet *sheet) { pressTwice(sheet->nameField()->lineEdit(), Qt::Key_Return); }, true},
    {"cancel", [](WorkspaceEditSheet *sheet) { QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton); }, false},
    {"escape", [](WorkspaceEditSheet *sheet) { pressTwice(sheet->nameField()->lineEdit(), Qt::Key_Escape); }, false},
    {"closeButton", [](WorkspaceEditSheet *sheet) { QTest::mouseClick(sheet->closeButton(), Qt::LeftButton); }, false},
};

class AddWorkspaceSheet : public ::testing::TestWithParam<AddWorkspaceCase> {};

// Opens the sheet from the "+" twice with different names and gives the same answer each time.
// Then it compares the workspaces that were added.
TEST_P(AddWorkspaceSheet, EveryAnswerClosesItAndCreatesAtMostOne)
{
    WindowFixture f;
    auto *row = qobject_cast<WindowTitleRow *>(f.view->titleRow());
    ASSERT_NE(row, nullptr);
    WorkspaceTabBar *bar = row->workspaceTabBar();
    // Taken before anything is created. Everything from this index on was added by the test.
    const qsizetype before = f.s.state->workspaces().size();
    // Finds the sheet in a visible window, or gives null once it has closed. The wait for null is
    // what proves that an answer took effect.
    auto shownSheet = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *sheet = top->findChild<WorkspaceEditSheet *>(); sheet && top->isVisible())
                return sheet;
        }
        // The cast gives both return statements the same type, which the deduced return type of a
        // lambda requires.
        return static_cast<WorkspaceEditSheet *>(nullptr);
    };

    // Twice over: the first answer leaves the "+" ready for the next workspace.
    const QStringList sheetNames{QStringLiteral("Infra"), QStringLiteral("Docs")};
    for (const QString &name : sheetNames) {
        bar->addButton()->click();
        WorkspaceEditSheet *sheet = nullptr;
        // Assigns and tests in one step, so the pointer used below is the one that ended the wait.
        ASSERT_TRUE(waitUntil([&] { return (sheet = shownSheet()) != nullptr; }));
        QTest::keyClicks(sheet->nameField()->lineEdit(), name);
        GetParam().answer(sheet);
        ASSERT_TRUE(waitUntil([&] { return shownSheet() == nullptr; }))
            << "the sheet stays after " << name.toStdString();
        // The sheet disappearing is not enough. The bar also remembers the workspace being
        // created, and the next "+" should start after that record has been cleared.
        ASSERT_TRUE(waitUntil([&] { return !bar->workspaceBeingCreated().has_value(); }));
    }

    QStringList names;
    QSet<QUuid> ids;
    // New workspaces are appended, so skipping the earlier ones leaves those of this test in the
    // order they were made.
    for (const Workspace &workspace : f.s.state->workspaces().mid(before)) {
        names.append(workspace.name);
        ids.insert(workspace.id);
    }
    // The list is compared whole. If a double click had created two, "Infra" would appear twice
    // here.
    EXPECT_EQ(names, GetParam().creates ? QStringList({"Infra", "Docs"}) : QStringList());
    // Putting the ids in a set drops repeats, so a smaller set means that an id was used again for
    // the second workspace.
    EXPECT_EQ(ids.size(), names.size()) << "two workspaces share an id";
}

INSTANTIATE_TEST_SUITE_P(Answers, AddWorkspaceSheet, ::testing::ValuesIn(addWorkspaceCases), caseName);

// The welcome stage takes precedence over the empty state, although the profile has no workspace.
// Its button clears the stage, and the content then falls back to what the profile calls for.
TEST(MainWindowView, TheWelcomeTakesTheContentUntilTheUserGoesOn)
{
    WindowFixture f;
    Configuration::Settings settings = f.s.state->settings();
    settings.guide.firstLaunch = GuideSettings::FirstLaunchStage::welcome;
    f.s.state->updateSettings(settings);
    ASSERT_TRUE(waitUntil([&] { return f.view->contentArea()->kind() == MainWindowContentArea::Kind::welcome; }));
    auto *start = f.view->contentArea()->currentView()->findChild<QPushButton *>(QStringLiteral("getStartedButton"));
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.view->contentArea()->kind() == MainWindowContentArea::Kind::emptyState; }));
    // The stage is removed from the settings and not only hidden in this window.
    EXPECT_FALSE(f.s.state->settings().guide.firstLaunch.has_value());
}

TEST(MainWindowView, ContentFollowsTheViewOfTheSelectedWorkspaceOnly)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(1);
    const Workspace other = f.s.addWorkspace(QStringLiteral("Other"));
    const Layout view = f.s.view(w.id, tree::project(1, 900));
    // Starts capturing before the selection, because the line checked below is logged when the
    // view is shown.
    LogCapture logs;
    f.s.select(w.id, view.id);
    ASSERT_TRUE(waitUntil([&] { return f.view->contentArea()->kind() == MainWindowContentArea::Kind::layout; }));
    // Asks the rule directly as well as through the window, since the cases below ask for
    // workspaces that are not the selected one.
    EXPECT_EQ(windowhooks::layoutForWorkspace(*f.s.state, w.id)->id, view.id);
    // A view of one pane says so in the singular.
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[Window] Showing view \"%1\" with 1 pane").arg(view.name)))
        << logs.lines().join(u'\n').toStdString();
    // The same selected view for another workspace is not its view.
    EXPECT_FALSE(windowhooks::layoutForWorkspace(*f.s.state, other.id).has_value());
    // Focus shows only views on its list.
    EXPECT_FALSE(windowhooks::layoutForWorkspace(*f.s.state, AppState::focusWorkspaceId).has_value());
}

// Shows a, then b, then a again, and proves by pointer identity that the panes of a survived being
// hidden.
TEST(MainWindowView, SwitchingBackToARecentViewShowsItsExistingPanes)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(2);
    const Layout a = f.s.view(w.id, tree::project(1, 900), QStringLiteral("a"));
    const Layout b = f.s.view(w.id, tree::project(2, 901), QStringLiteral("b"));
    f.s.select(w.id, a.id);
    ASSERT_TRUE(waitUntil([&] { return f.view->contentArea()->layoutArea() != nullptr; }));
    // Kept for the comparison below: the area itself has to stay the same object across the
    // switch.
    SharedWorkspaceLayoutView *area = f.view->contentArea()->layoutArea();
    // The split view and its pane are tested in turn, because the first may exist before the
    // second.
    ASSERT_TRUE(waitUntil([&] { return area->splitView(a.id) && area->splitView(a.id)->panelView(tree::uuid(1)); }));
    // The object that must still be there after the round trip. A rebuilt pane would show the same
    // service at a different address.
    PaneView *paneOfA = area->splitView(a.id)->panelView(tree::uuid(1));

    f.s.state->selectionStore().setSelectedLayoutId(b.id);
    ASSERT_TRUE(waitUntil([&] { return area->currentLayoutId() == b.id; }));
    EXPECT_EQ(f.view->contentArea()->layoutArea(), area);
    // A view kept in reserve is hidden and also disabled, and a disabled widget takes no mouse or
    // keyboard input.
    EXPECT_FALSE(area->splitView(a.id)->isVisible());
    EXPECT_FALSE(area->splitView(a.id)->isEnabled());

    f.s.state->selectionStore().setSelectedLayoutId(a.id);
    ASSERT_TRUE(waitUntil([&] { return area->currentLayoutId() == a.id; }));
    EXPECT_EQ(area->splitView(a.id)->panelView(tree::uuid(1)), paneOfA); // not built again
    EXPECT_TRUE(area->splitView(a.id)->isVisible());
    // The mounted list keeps the order in which the views were built, so a comes first here
    // although it was also the last one shown.
    EXPECT_EQ(area->mounted().mounted, (QList<QUuid>{a.id, b.id}));
}

// ---- the rows joined in the window ----------------------------------------------------------------

TEST(MainWindowChrome, TheSidebarsAddServiceOpensTheAddServiceSheetInItsFolder)
{
    WindowFixture f;
    TempDir home;
    const QString folder = home.filePath(QStringLiteral("shop"));
    // The folder is made on disk before it is added as a project.
    ASSERT_TRUE(QDir().mkpath(folder));
    const Workspace w = f.s.addWorkspace(QStringLiteral("Orchard"));
    const std::optional<Project> project = f.s.state->addProject(folder, w.id);
    ASSERT_TRUE(project.has_value());
    f.s.select(w.id);
    auto *list = qobject_cast<WorkspaceListView *>(f.view->sidebar());
    ASSERT_NE(list, nullptr);
    // Opens the project's group in the sidebar. The row for adding a service sits inside it and
    // must be visible to be clicked.
    list->setProjectsExpanded(true, {project->id});
    SidebarAddServiceRow *add = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = list->findChildren<SidebarAddServiceRow *>();
        add = rows.isEmpty() ? nullptr : rows.first();
        return add != nullptr && add->isVisible();
    }));
    // Aims at the middle of the row, so that the click lands on it whatever its size.
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(add->width() / 2, add->height() / 2));
    AddProjectSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto sheets = f.view->window()->findChildren<AddProjectSheet *>();
        sheet = sheets.isEmpty() ? nullptr : sheets.first();
        return sheet != nullptr && sheet->isVisible();
    }));
    // Both paths are normalised first, so that two spellings of the same folder count as equal.
    EXPECT_EQ(paths::normalize(sheet->workingDirectory()), paths::normalize(folder));
    // Closes the sheet before the fixture takes the window down.
    dismissSheet(sheet);
}

TEST(MainWindowChrome, AViewTabClickShowsThatViewAndTheBarFollowsTheWorkspace)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(2);
    const Layout a = f.s.view(w.id, tree::project(1, 900), QStringLiteral("a"));
    const Layout b = f.s.view(w.id, tree::project(2, 901), QStringLiteral("b"));
    f.s.select(w.id, a.id);
    auto *bar = qobject_cast<LayoutTabBar *>(f.view->layoutTabBar());
    ASSERT_NE(bar, nullptr);
    // The tab must be visible and not merely exist, because a real click follows.
    ASSERT_TRUE(
        waitUntil([&] { return bar->workspaceId() == w.id && bar->tabFor(b.id) && bar->tabFor(b.id)->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return f.view->contentArea()->layoutArea() != nullptr; }));
    LayoutTab *tab = bar->tabFor(b.id);
    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, tab->height() / 2));
    // The click is followed through to the end: first the content shows b, then the selection
    // store is checked to agree.
    ASSERT_TRUE(waitUntil([&] { return f.view->contentArea()->layoutArea()->currentLayoutId() == b.id; }));
    EXPECT_EQ(f.s.state->selectionStore().selectedLayoutId(), b.id);

    // Another workspace: the bar lists its views.
    const Workspace other = f.s.addWorkspace(QStringLiteral("Other"));
    f.s.select(other.id);
    ASSERT_TRUE(waitUntil([&] { return bar->workspaceId() == other.id; }));
    // The tabs of the previous workspace are gone from the bar, not just inactive.
    EXPECT_EQ(bar->tabFor(a.id), nullptr);
}

// Tab walks the window in one order: the sidebar, the tab rows, the panes, the status bar, then
// round again; Shift+Tab walks back. Every stop shows that it has the focus.
TEST(MainWindowView, TabMovesThroughSidebarTabRowsPanesAndStatusBarInOrder)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(2);
    const Layout a = f.s.view(w.id, tree::h(3, tree::project(1, 900), tree::project(2, 901)), QStringLiteral("Main"));
    f.s.select(w.id, a.id);
    // Waits until every part of the window is built. The stops are collected once, and a part
    // added later would be missing from the list.
    ASSERT_TRUE(waitUntil([&] {
        return f.view->sidebar() && f.view->titleRow() && f.view->layoutTabBar() && f.view->statusBar() &&
            f.view->contentArea()->layoutArea() != nullptr &&
            !f.view->contentArea()->findChildren<ServicePaneView *>().isEmpty();
    }));
    // Keyboard focus exists only in the active window. Without this, QApplication::focusWidget()
    // could stay null for the whole test.
    f.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    // The part of the window a control is in: 0 sidebar, 1 tab rows, 2 panes, 3 status bar.
    const auto partOf = [&](QWidget *widget) {
        // The title strip counts as part of the tab rows. It and the rows can be null when hidden,
        // hence the null check in the loop.
        const QList<QWidget *> parts[] = {{f.view->sidebar()},
                                          {f.view->titleRow(), f.view->titleStrip(), f.view->layoutTabBar()},
                                          {f.view->contentArea()},
                                          {f.view->statusBar()}};
        for (int i = 0; i < 4; ++i) {
            for (QWidget *part : parts[i]) {
                if (part != nullptr && (part == widget || part->isAncestorOf(widget)))
                    return i;
            }
        }
        // Marks a widget that lies in none of the four parts.
        return -1;
    };
    // At least four, one for each part of the window.
    const QList<QWidget *> stops = f.view->tabStops();
    ASSERT_GE(stops.size(), 4);
    // From the last stop, Tab starts the round at the first.
    stops.last()->setFocus(Qt::TabFocusReason);
    QList<int> parts;
    QList<QWidget *> visited;
    QWidget *previous = nullptr;
    QImage previousFocused;
    // Makes one press more than there are stops, so the last press has to land on the first stop
    // again. With 10 stops there are 11 presses, and visited[10] must equal visited[0].
    for (qsizetype i = 0; i <= stops.size(); ++i) {
        QWidget *target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : f.view.get();
        QTest::keyClick(target, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Skips the first press, which has no earlier stop to compare, and the case where the
        // focus did not move.
        if (previous != nullptr && previous != focused) {
            // The stop just left looks different without the focus: it had shown it.
            EXPECT_NE(previous->grab().toImage(), previousFocused)
                << "no visible focus on " << previous->metaObject()->className() << " "
                << previous->objectName().toStdString();
        }
        previous = focused;
        // Grabbed while the widget has the focus. The next turn grabs it again without the focus
        // and expects a different picture.
        previousFocused = focused->grab().toImage();
        visited.append(focused);
        parts.append(partOf(focused));
    }
    // One round through every part in order, then back to the first stop.
    EXPECT_EQ(visited.last(), visited.first());
    // Leaves out the last entry, which is the first stop visited a second time and would break the
    // ascending order.
    QList<int> round = parts.mid(0, parts.size() - 1);
    // Sorted here means that the parts never go back, while any number of stops in a row may share
    // one. A run such as 0 0 1 2 2 3 passes, and 0 1 0 2 3 does not.
    EXPECT_TRUE(std::is_sorted(round.cbegin(), round.cend()))
        << "parts in the order visited: " << ::testing::PrintToString(std::vector<int>(round.cbegin(), round.cend()));
    // The order check alone would accept a round that misses a part altogether, so each one is
    // looked for as well.
    for (int part : {0, 1, 2, 3})
        EXPECT_TRUE(round.contains(part)) << "part " << part << " has no stop";

    // Shift+Tab goes back the same way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // The focus stood on the last entry, so one step back is the entry before it, which is the
    // last stop of the round.
    EXPECT_EQ(QApplication::focusWidget(), visited[visited.size() - 2]);
}

TEST(MainWindowChrome, TheStatusBarCarriesTheTasksBadgeAndTheDescriptionReadsTheRows)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(2);
    const Layout a = f.s.view(w.id, tree::project(1, 900), QStringLiteral("Main"));
    f.s.select(w.id, a.id);
    auto *status = qobject_cast<WindowStatusBar *>(f.view->statusBar());
    ASSERT_NE(status, nullptr);
    // The badge in the slot is the very widget the window hands out, not a second one.
    EXPECT_EQ(status->widget(WindowStatusBar::Slot::tasks), f.view->tasksBadge());
    // The description puts the rows into one line of text. The workspace has two services, so the
    // sidebar lists both, while the view has a single pane and counts 1. On failure the actual
    // line is printed.
    ASSERT_TRUE(waitUntil([&] {
        return MainWindowChrome::describe(*f.view) ==
            QStringLiteral("workspaces: Orchard | views: Main | sidebar: svc0, svc1 | panes: 1");
    })) << MainWindowChrome::describe(*f.view).toStdString();
}

TEST(MainWindowView, AppearingSelectsTheFirstWorkspaceAndOffersItsServices)
{
    LoadedState s;
    const Workspace first = s.addWorkspace(QStringLiteral("First"), {makeService(QStringLiteral("a"))});
    s.addWorkspace(QStringLiteral("Second"));
    // Clears the selection and hides the sidebar, so that the results below have to come from
    // onAppear and not from the starting state.
    s.state->selectionStore().setSelectedWorkspaceId(std::nullopt);
    s.state->interfaceFlagStore().setSidebarVisible(false);
    StateHarness::settle();
    // Called directly on the state, without a window. The results are read straight afterwards, so
    // they must be in place when it returns.
    windowhooks::onAppear(*s.state);
    EXPECT_EQ(s.state->selectionStore().selectedWorkspaceId(), first.id);
    EXPECT_TRUE(s.state->interfaceFlagStore().sidebarVisible());
    // Appearing also registers for full-screen changes.
    EXPECT_TRUE(s.state->panelUIStore().hasFullscreenObservers());
}

TEST(MainWindowView, ZoomFactorsReachTheSavedState)
{
    WindowFixture f;
    const QUuid id = QUuid::createUuid();
    // The id belongs to no pane. Zoom is kept per id and starts from 1.0, so one step of 0.1 gives
    // 1.1.
    f.ui().adjustZoom(id, 0.1);
    // The level reaches the saved transient state after the call and not within it, hence the
    // wait.
    ASSERT_TRUE(
        waitUntil([&] { return f.s.state->configManager().transientState().panelZoomLevels.value(id) == 1.1; }));
}

// ---- keyboard commands ---------------------------------------------------------------------------

TEST(MainWindowKeys, ZoomKeysFollowTheFocusedPaneAndItsRebinding)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(1);
    const QUuid service = services.first().id;
    // Names the focused pane through the navigation store, as if the service's pane had been
    // clicked.
    f.navigation.setActiveProjectId(service);
    f.navigation.setActiveBrowserSessionId(QUuid::createUuid()); // the service pane still wins
    f.view->activateWindow();
    // The keys go to the content area and not to the pane itself. They must still be taken as
    // window commands and act on the pane named above.
    QWidget *target = f.view->contentArea();
    QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.ui().zoomLevel(service), 1.1);
    // Twelve steps down from 1.1 would end at -0.1. The level stops at the lower limit of 0.5,
    // which it reaches after six.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(target, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.ui().zoomLevel(service), 0.5);
    QTest::keyClick(target, Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(f.ui().panelZoomLevels().contains(service)); // reset removes the entry

    // Rebound: the old key does nothing here, the new one zooms.
    f.s.rebind(ShortcutAction::zoomInActivePanel,
               KeyBinding{QStringLiteral("k"), std::nullopt, true, false, false, false});
    QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
    // The entry was removed by the reset above, so its absence shows that the old key did nothing.
    EXPECT_FALSE(f.ui().panelZoomLevels().contains(service));
    QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
    // Starts from the default again and makes one step, 1.0 to 1.1.
    EXPECT_DOUBLE_EQ(f.ui().zoomLevel(service), 1.1);
}

// Performs the actions directly, so this is about which panes they reach and not about the keys.
// Two steps of 0.1 take both panes of the selected view from 1.0 to 1.2.
TEST(MainWindowKeys, ZoomAllChangesEveryPaneOfTheSelectedView)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(2);
    const Layout view = f.s.view(w.id, tree::h(3, tree::project(1, 900), tree::project(2, 901)));
    f.s.select(w.id, view.id);
    f.view->keyboardCommands()->perform(ShortcutAction::zoomInAllPanels);
    f.view->keyboardCommands()->perform(ShortcutAction::zoomInAllPanels);
    EXPECT_DOUBLE_EQ(f.ui().zoomLevel(services[0].id), 1.2);
    EXPECT_DOUBLE_EQ(f.ui().zoomLevel(services[1].id), 1.2);
    f.view->keyboardCommands()->perform(ShortcutAction::resetAllPanelsZoom);
    // The reset removes the entries instead of storing 1.0 for each pane.
    EXPECT_TRUE(f.ui().panelZoomLevels().isEmpty());
}

TEST(MainWindowKeys, AFocusedAgentsZoomReachesItsTerminal)
{
    WindowFixture f;
    const QUuid agent = QUuid::createUuid();
    f.navigation.setActiveAgentSessionId(agent);
    QList<std::pair<QUuid, double>> terminalZoom;
    MainWindowKeyboardCommands::Hooks hooks;
    // Records each call in place of a real terminal, with the agent's id and the new factor.
    hooks.setTerminalZoom = [&](const QUuid &id, double factor) { terminalZoom.append({id, factor}); };
    f.view->keyboardCommands()->setHooks(hooks);
    f.view->keyboardCommands()->perform(ShortcutAction::zoomInActivePanel);
    f.view->keyboardCommands()->perform(ShortcutAction::resetActivePanelZoom);
    ASSERT_EQ(terminalZoom.size(), 2);
    EXPECT_EQ(terminalZoom[0], std::pair(agent, 1.1));
    // A reset must be passed on as an explicit 1.0, because the terminal keeps its own zoom and
    // would otherwise stay at 1.1.
    EXPECT_EQ(terminalZoom[1], std::pair(agent, 1.0));
    // On the side of the store the same reset removes the entry.
    EXPECT_FALSE(f.ui().panelZoomLevels().contains(agent));
}

TEST(MainWindowKeys, AKeyWithoutBindingIsNoCommand)
{
    WindowFixture f;
    // An empty binding takes the key away from the action.
    f.s.rebind(ShortcutAction::startStopProject, KeyBinding{});
    KeyPress press = KeyPress::fromQt(Qt::Key_S, Qt::ControlModifier);
    // Ctrl+S now finds nothing. It must not fall through to the restart action either, whose key
    // differs only by Shift.
    EXPECT_EQ(f.view->keyboardCommands()->commandFor(press), std::nullopt);
    press = KeyPress::fromQt(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The neighbouring binding is untouched by the change.
    EXPECT_EQ(f.view->keyboardCommands()->commandFor(press), ShortcutAction::restartProject);
}

TEST(MainWindowKeys, OpeningTheFocusedTabOutsideAsksForAnythingButHttp)
{
    // Builds the view itself instead of using the fixture, because the link hooks have to be in
    // the options when the window is constructed.
    LoadedState s;
    Theme theme{s.state->theme()};
    NavigationStore navigation;
    QList<QUrl> opened, asked;
    MainWindowView::Options options;
    options.navigation = &navigation;
    // Notes the address and reports success, so no browser is started by the test.
    options.links.openExternally = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    // Notes the question and answers no at once. An address that needs asking must therefore not
    // show up among the opened ones.
    options.links.ask = [&](const QUrl &url, QWidget *, std::function<void(bool)> reply) {
        asked.append(url);
        reply(false);
    };
    MainWindowView view(*s.state, theme, options);
    // direct means that the address is opened without a question.
    struct Case {
        QString url;
        bool direct;
    };
    for (const Case &c :
         {Case{QStringLiteral("https://example.com/a"), true}, Case{QStringLiteral("http://localhost:5173/"), true},
          Case{QStringLiteral("file:///etc/passwd"), false}, Case{QStringLiteral("vscode://open?x=1"), false}}) {
        BrowserSession tab = BrowserSession::makeNew(c.url);
        // The session is stored before it is made the active one, so that the command can look up
        // its address.
        s.h.sessions->browserSessions.insert(tab.id, tab);
        navigation.setActiveBrowserSessionId(tab.id);
        // The lists are emptied for each address, so the counts below belong to one command.
        opened.clear();
        asked.clear();
        view.keyboardCommands()->perform(ShortcutAction::openInExternalBrowser);
        // Exactly one of the two hooks runs: http and https open directly, also for localhost,
        // while file and an application's own scheme lead to a question.
        EXPECT_EQ(opened.size(), c.direct ? 1 : 0) << c.url.toStdString();
        EXPECT_EQ(asked.size(), c.direct ? 0 : 1) << c.url.toStdString();
    }
    // An address that is no URL does nothing.
    BrowserSession broken = BrowserSession::makeNew(QStringLiteral("::not a url"));
    s.h.sessions->browserSessions.insert(broken.id, broken);
    navigation.setActiveBrowserSessionId(broken.id);
    opened.clear();
    asked.clear();
    // The address cannot be turned into a URL, so there is nothing to open and nothing sensible to
    // ask about.
    view.keyboardCommands()->perform(ShortcutAction::openInExternalBrowser);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
}

// ---- sheets --------------------------------------------------------------------------------------

TEST(MainWindowSheetsTest, SharedRestartAsksAndCancelClearsTheQuestion)
{
    WindowFixture f;
    const auto [w, services] = f.workspaceWithServices(1);
    const Layout view = f.s.view(w.id, tree::project(1, 900));
    // Setting the pending restart is all the test does. The window watches the store and brings up
    // the question by itself.
    f.s.state->serviceRunStore().setPendingViewRestart(view);
    ConfirmationSheetPresenter *presenter = f.view->sheets()->restartConfirmation();
    ASSERT_TRUE(waitUntil([&] { return presenter->isShown(); }));
    // Builds the request again for the same view to check its wording, apart from the panel
    // already on screen.
    const ConfirmationRequest request = f.view->sheets()->restartRequest(view);
    EXPECT_EQ(request.title, QStringLiteral("Restart shared services too?"));
    ASSERT_EQ(request.buttons.size(), 3);
    EXPECT_EQ(request.buttons[0].title, QStringLiteral("Restart All"));
    EXPECT_EQ(request.buttons[1].title, QStringLiteral("Skip Shared"));
    EXPECT_EQ(request.buttons[2].role, ConfirmationButton::Role::cancel);
    QTest::keyClick(presenter->panel(), Qt::Key_Escape);
    // Cancelling has to clear the store too. A pending restart left behind would still be waiting
    // for an answer after its panel had closed.
    ASSERT_TRUE(waitUntil([&] { return !f.s.state->serviceRunStore().pendingViewRestart().has_value(); }));
    EXPECT_FALSE(presenter->isShown());
}

TEST(MainWindowSheetsTest, WorktreeMessageIsSelectableAndClosingClearsIt)
{
    WindowFixture f;
    // The alert is state in the panel store, and the sheet follows it: setting it shows the
    // message, and closing the message must reset it.
    f.ui().setWorktreeAlert(WorktreeAlert{QStringLiteral("Could Not Remove Worktree"), QStringLiteral("busy")});
    ConfirmationSheetPresenter *presenter = f.view->sheets()->worktreeMessage();
    ASSERT_TRUE(waitUntil([&] { return presenter->isShown(); }));
    QTest::keyClick(presenter->panel(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !f.ui().worktreeAlert().has_value(); }));
}

TEST(MainWindowSheetsTest, ARequestNothingCanShowDoesNotWait)
{
    WindowFixture f;
    // Asks for a new job's sheet while the profile has no workspace. The request has to be
    // withdrawn, because one left in the store would wait for a sheet that does not come.
    f.ui().setJobSheet(JobSheetTarget{JobSheetTarget::New{}});
    ASSERT_TRUE(waitUntil([&] { return !f.ui().jobSheet().has_value(); }));
}

// ---- tasks badge ---------------------------------------------------------------------------------

KanbanBoard boardWith(const QList<std::tuple<QString, QUuid, bool>> &cards)
{
    // Starts from the default board and adds one card per tuple of column name, project and
    // archived flag.
    KanbanBoard board = KanbanBoard::makeDefault();
    for (const auto &[column, project, archived] : cards) {
        KanbanCard card;
        card.id = QUuid::createUuid();
        card.projectId = project;
        card.isArchived = archived;
        // Cards refer to their column by id, so the name is looked up among the board's columns.
        // The names given must match the default ones exactly, or the card ends up in no column.
        for (const KanbanColumn &c : board.columns)
            if (c.name == column)
                card.columnId = c.id;
        board.cards.append(card);
    }
    return board;
}

TEST(TasksBadge, CountsOpenCardsOfTheTrackedColumnsInOrder)
{
    const QUuid mine = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // Two open cards share a column but belong to different projects, and the third is archived.
    // That separates the project filter from the archive rule.
    KanbanBoard board = boardWith({{QStringLiteral("Backlog"), mine, false},
                                   {QStringLiteral("Backlog"), other, false},
                                   {QStringLiteral("Done"), mine, true}});
    KanbanColumn extra;
    extra.id = QUuid::createUuid();
    extra.name = QStringLiteral("Review");
    board.columns.append(extra);
    // Without a project filter the cards of both projects count.
    const auto all = TasksToolbarBadge::countColumns(board, std::nullopt);
    ASSERT_EQ(all.size(), 4); // "Review" is never shown
    EXPECT_EQ(all[0].count, 2);
    EXPECT_EQ(all[3].count, 0); // archived cards never count
    // With the filter, one of the two Backlog cards is left.
    const auto filtered = TasksToolbarBadge::countColumns(board, QSet<QUuid>{mine});
    EXPECT_EQ(filtered[0].count, 1);
}

TEST(TasksBadge, ShowsTheBoardInViewAndTakesOnlyNewerRevisions)
{
    WindowFixture f;
    TasksToolbarBadge *badge = f.view->tasksBadge();
    // No workspace is selected yet, so there is no board and nothing to count.
    EXPECT_TRUE(badge->columnCounts().isEmpty());
    const auto [w, services] = f.workspaceWithServices(1);
    f.s.select(w.id);
    // A selected workspace gives four counts even though its board has no cards, so an empty board
    // differs from having none.
    ASSERT_TRUE(waitUntil([&] { return badge->columnCounts().size() == 4; }));
    EXPECT_TRUE(badge->isVisible());

    const KanbanBoard board = boardWith({{QStringLiteral("To-Do"), QUuid::createUuid(), false}});
    // The last argument is the revision. Later calls are judged against this 1000.
    badge->handleExternalBoardUpdate(w.id, board, 1000);
    // Index 1 is the To-Do column, after Backlog.
    EXPECT_EQ(badge->columnCounts()[1].count, 1);
    // The default board has no cards, so the count would drop to 0 if this update were accepted.
    badge->handleExternalBoardUpdate(w.id, KanbanBoard::makeDefault(), 999); // older: dropped
    EXPECT_EQ(badge->columnCounts()[1].count, 1);
    // The revision is high enough, but the id is not that of the board in view. The id has to
    // match as well.
    badge->handleExternalBoardUpdate(QUuid::createUuid(), KanbanBoard::makeDefault(), 5000); // another board
    EXPECT_EQ(badge->columnCounts()[1].count, 1);

    // Clicking opens the dashboard on the To-Do tab; again closes it.
    QTest::mouseClick(badge, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.ui().isDashboardDrawerVisible(); }));
    EXPECT_EQ(f.ui().dashboardSelectedTab(), DashboardTab::kanban);
    ASSERT_TRUE(waitUntil([&] { return f.view->dashboard()->isVisible(); }));
    QTest::mouseClick(badge, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.ui().isDashboardDrawerVisible(); }));

    // Without a selection the badge must drop its counts and not keep those of the last board.
    f.s.state->selectionStore().setSelectedWorkspaceId(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return badge->columnCounts().isEmpty(); }));
}

TEST(Dashboard, AClickAboveAnUnpinnedDrawerClosesIt)
{
    WindowFixture f;
    f.ui().openDashboard(DashboardTab::kanban);
    ASSERT_TRUE(waitUntil([&] { return f.view->dashboard()->isVisible(); }));
    // The upper edge of the drawer in window coordinates, from which the click outside is
    // measured.
    const int top = f.view->dashboard()->mapTo(f.view.get(), QPoint(0, 0)).y();
    // The share is 0.7 of the main area, cut to whole pixels.
    EXPECT_EQ(f.view->dashboard()->height(), int(f.view->mainArea()->height() * 0.7));
    QTest::mouseClick(f.view->dashboard(), Qt::LeftButton, {}, QPoint(20, 20)); // inside: stays
    // Something that should not happen cannot be waited for, so pending events are worked off
    // before the drawer is checked to be still open.
    StateHarness::settle();
    EXPECT_TRUE(f.ui().isDashboardDrawerVisible());
    // The point is 40 pixels above the drawer. x = 300 lies to the right of a sidebar of the
    // default width of 280. The click is converted to the content area's coordinates, because that
    // widget receives it.
    QTest::mouseClick(f.view->contentArea(), Qt::LeftButton, {},
                      f.view->contentArea()->mapFrom(f.view.get(), QPoint(300, top - 40)));
    ASSERT_TRUE(waitUntil([&] { return !f.ui().isDashboardDrawerVisible(); }));
}

// ---- the whole window, as a person sees it --------------------------------------------------------

class MainWindowSnapshots : public ThemedTest {};

TEST_P(MainWindowSnapshots, EmptyProfile)
{
    // The theme comes from the test parameter, so the same picture is taken once per theme.
    WindowFixture f(GetParam().theme);
    const QImage image = render(f.view.get());
    saveSnapshot(image, snap(QStringLiteral("MainWindow-empty")));
    const QWidget *empty = f.view->contentArea()->currentView();
    // A point just inside the corner of the empty state, where the background is expected and no
    // text.
    const QPoint corner = empty->mapTo(f.view.get(), QPoint(6, 6));
    EXPECT_TRUE(pixelIs(image, corner, f.theme.pane()));
}

TEST_P(MainWindowSnapshots, ThreePanesWithARunningService)
{
    WindowFixture f(GetParam().theme);
    Service web = makeService(QStringLiteral("web"),
                              QStringLiteral("trap 'exit 0' INT TERM HUP; echo 'vite v5.2.0 dev server'; "
                                             "echo '  ➜  Local:   http://localhost:5173/'; echo 'ready in 312 ms'; "
                                             "while :; do sleep 0.1; done"));
    Service api = makeService(QStringLiteral("api"));
    Service worker = makeService(QStringLiteral("worker"));
    const Workspace w = f.s.addWorkspace(QStringLiteral("Orchard"), {web, api, worker});
    // The first service takes 55 percent of the width on one side, and the other two share the
    // rest, one above the other.
    const Layout view = f.s.view(
        w.id,
        LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.55,
                          LayoutNode::panel(tree::uuid(1), PanelContent::project(web.id)),
                          LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                            LayoutNode::panel(tree::uuid(2), PanelContent::project(api.id)),
                                            LayoutNode::panel(tree::uuid(3), PanelContent::project(worker.id)))),
        QStringLiteral("Main"));
    f.s.select(w.id, view.id);
    // Starts the service without waiting for the result. The state serves as the context object,
    // and the outcome is observed through the process state and the log below.
    QCoro::connect(f.s.state->startService(web.id), f.s.state, [](bool) {});
    // Running alone is not enough, since the process may be up before its output has arrived.
    ASSERT_TRUE(waitUntil([&] {
        return f.s.state->viewModel(web.id)->project().state == ProcessState::running &&
            f.s.state->logBuffer(web.id)->entries().size() >= 3;
    }));
    SharedWorkspaceLayoutView *area = f.view->contentArea()->layoutArea();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        SplitLayoutView *split = area->splitView(view.id);
        return split && split->panelView(tree::uuid(1)) && split->panelView(tree::uuid(3));
    }));
    // The log buffer and the pane fill separately. Without this second wait the picture could be
    // taken with the lines received but not yet drawn.
    ASSERT_TRUE(waitUntil([&] {
        auto *pane = qobject_cast<ServicePaneView *>(area->splitView(view.id)->panelView(tree::uuid(1))->content());
        return pane != nullptr && pane->logView()->renderedEntryOrder().size() >= 3;
    }));
    const QImage image = render(f.view.get());
    saveSnapshot(image, snap(QStringLiteral("MainWindow-three-panes")));
    // The status bar sits at the bottom in the chrome colour, the sidebar at the left.
    EXPECT_TRUE(pixelIs(image, {f.view->width() / 2, f.view->height() - 4}, f.theme.chrome(), 3) ||
                pixelIs(image, {f.view->width() / 3, f.view->height() - 4}, f.theme.chrome(), 3));
}

// Runs both snapshot tests for each theme in the list and uses the theme's name as the suffix of
// the test.
INSTANTIATE_TEST_SUITE_P(Themes, MainWindowSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
