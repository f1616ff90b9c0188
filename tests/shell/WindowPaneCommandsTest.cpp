// The window's pane commands on a real state: Close Pane and Reopen Closed Pane from the menu bar
// reaching the main window's view (with its close question), the run-from sheet the window shows
// for a service pane's Run From over a real git repository, the sidebar's worktree rows with their
// removal, and the quick-command runs button.

#include "ShellStateFixture.h"

#include "drawer/FileDrawerStore.h"
#include "layout/PaneContext.h"
#include "shell/MainMenus.h"
#include "shell/NavigationStore.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/QuickCommandRunsButton.h"
#include "shell/sidebar/WorktreeSidebarRow.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/RunFromSheet.h"
#include "shell/window/WorktreeRemovalPresenter.h"
#include "state/GitWorktreeList.h"
#include "state/LiveDrawer.h"
#include "state/LiveWorktrees.h"
#include "state/QuickCommandRunStore.h"
#include "state/ResumeStore.h"
#include "state/RunFromRepository.h"
#include "support/TestSupport.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"
#include "worktrees/ChangesReview.h"
#include "worktrees/WorktreeStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The main window as the program makes it: the view in a window titled with the product's name,
// and the menus' pane hooks on the view.
struct PaneCommandsWindow {
    // The order of the members matters. The theme is built from the state, and the view uses the
    // state, the theme and the navigation store, so the window that owns the view is declared
    // after them and destroyed before them.
    LoadedState s;
    Theme theme{s.state->theme()};
    NavigationStore navigation;
    QMainWindow window;
    // Not owned here: setCentralWidget hands the view to the window, which deletes it.
    MainWindowView *view = nullptr;
    MainMenus *menus = nullptr;

    // Without arguments the state gets no worktree or drawer port. Tests that need real git
    // worktrees or the real drawer pass the live ones in.
    explicit PaneCommandsWindow(std::shared_ptr<WorktreePort> worktrees = nullptr,
                                std::shared_ptr<DrawerPort> drawer = nullptr)
        : s(nullptr, std::move(worktrees), std::move(drawer))
    {
        MainWindowView::Options options;
        options.navigation = &navigation;
        view = new MainWindowView(*s.state, theme, options);
        window.setWindowTitle(QString::fromLatin1(MainMenus::productName));
        window.setCentralWidget(view);
        window.resize(1200, 760);
        MainMenus::Actions actions;
        // Always names this window, so the menu actions do not depend on the platform giving it
        // the focus. The hooks capture this, so the fixture has to stay where it was built.
        actions.keyWindow = [this] { return &window; };
        actions.closeActivePane = [this](QWidget *) { view->closeActivePane(); };
        actions.reopenClosedPane = [this] { view->reopenClosedPane(); };
        menus = MainMenus::install(&window, *s.state, actions);
        window.show();
        StateHarness::settle();
    }
    // Changes one field in a copy of the current settings and stores the whole copy, so the other
    // settings keep their values.
    void confirmBeforeClosing(bool on)
    {
        Configuration::Settings settings = s.state->settings();
        settings.confirmBeforeClosingPane = on;
        s.state->updateSettings(settings);
    }
    // Reads the layout from the state on each call, because a Layout held by a test is a copy that
    // does not follow later changes. The layout must still exist, since the result is dereferenced
    // unchecked.
    int panes(const QUuid &layoutId) const { return s.state->layoutWithId(layoutId)->root.panelCount(); }
};

// One way through Close Pane. The fields confirm and answer have to agree: an answer is waited for
// only when the question is expected to appear.
struct CloseCase {
    const char *name;
    bool confirm;
    std::optional<int> answer; // the button chosen in the question; none: no question
    int panesAfter;
};

// Lets GoogleTest print the case's name in a failure. It is found through the namespace of
// CloseCase.
void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class WindowClosePane : public ::testing::TestWithParam<CloseCase> {};

// Goes from the menu action through the window's hook to the view and checks the result in the
// state's layout, then takes the same route back for Reopen Closed Pane.
TEST_P(WindowClosePane, FromTheMenuThroughTheWindowAndBack)
{
    const CloseCase &c = GetParam();
    PaneCommandsWindow f;
    const Service a = makeService(QStringLiteral("a")), b = makeService(QStringLiteral("b"));
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"), {a, b});
    // With two panes the view outlives the closing of one and its panes can still be counted. Both
    // show a service, so the question's title is the same whichever pane is active.
    const Layout layout =
        f.s.view(w.id,
                 LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                   LayoutNode::panel(QUuid::createUuid(), PanelContent::project(a.id)),
                                   LayoutNode::panel(QUuid::createUuid(), PanelContent::project(b.id))));
    f.s.select(w.id, layout.id);
    f.confirmBeforeClosing(c.confirm);
    ASSERT_EQ(f.panes(layout.id), 2);

    f.menus->action(QStringLiteral("Close Pane"))->trigger();
    if (c.answer) {
        // The question may come up only after the event loop has run, so it is waited for before
        // its pointer is used.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return f.view->closeQuestion() != nullptr; }, bramblet::test::kProgramDeadlineMs));
        EXPECT_EQ(f.view->closeQuestion()->request().title, QStringLiteral("Close this service pane?"));
        // A second Close Pane while the question is up asks nothing more.
        f.menus->action(QStringLiteral("Close Pane"))->trigger();
        f.view->closeQuestion()->choose(*c.answer);
    } else {
        EXPECT_EQ(f.view->closeQuestion(), nullptr);
    }
    ASSERT_TRUE(waitUntil([&] { return f.panes(layout.id) == c.panesAfter; }));

    // Only a case that closed a pane has something to reopen. After a cancel both panes are still
    // there.
    if (c.panesAfter == 1) {
        f.menus->action(QStringLiteral("Reopen Closed Pane"))->trigger();
        EXPECT_TRUE(waitUntil([&] { return f.panes(layout.id) == 2; }));
    }
}

// The answers are button positions: 0 closes the pane, leaving one, and 1 cancels, leaving two.
INSTANTIATE_TEST_SUITE_P(Cases, WindowClosePane,
                         ::testing::Values(CloseCase{"WithoutQuestion", false, std::nullopt, 1},
                                           CloseCase{"QuestionAnsweredClose", true, 0, 1},
                                           CloseCase{"QuestionCancelled", true, 1, 2}),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// Finds the sheet as a descendant of a visible top-level widget, whichever window that is. The
// result is nullptr when there is none, which the tests also use to wait for the sheet to go away.
RunFromSheet *shownRunFromSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *sheet = top->findChild<RunFromSheet *>(); sheet && top->isVisible())
            return sheet;
    }
    return nullptr;
}

// Follows one sheet from opening to Apply. Four services cover the starting points: web is the one
// asked for, api is needed and present on the worktree, local is needed but absent there, and docs
// already runs there.
TEST(WindowRunFromSheet, TicksWhatRunsThereAndWhatTheServiceNeedsAndAppliesOnlyTheDifferences)
{
    RunFromRepository repo;
    ASSERT_TRUE(repo.ok);
    // Installed in the project folder only: the worktree lacks it.
    QDir().mkpath(repo.root + QStringLiteral("/web/node_modules"));
    PaneCommandsWindow f(std::make_shared<LiveWorktrees>());
    Configuration::Settings settings = f.s.state->settings();
    // The worktree features sit behind this setting, so it is switched on before the project is
    // added.
    settings.experimental.worktrees = true;
    f.s.state->updateSettings(settings);
    Service api = makeService(QStringLiteral("api")), local = makeService(QStringLiteral("local")),
            web = makeService(QStringLiteral("web")), docs = makeService(QStringLiteral("docs"));
    api.workingDirectory = repo.root + QStringLiteral("/api");
    local.workingDirectory = repo.root + QStringLiteral("/local");
    web.workingDirectory = repo.root + QStringLiteral("/web");
    docs.workingDirectory = repo.root + QStringLiteral("/docs");
    // This is what makes the sheet tick api without being asked, and what makes it look at local
    // at all.
    web.requires_ = {api.id, local.id};
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"), {web, api, local, docs});
    const std::optional<Project> shop = f.s.state->addProject(repo.root, w.id);
    ASSERT_TRUE(shop);
    WorktreeStore *store = f.s.state->neighbours().worktrees->store();
    // The store learns about the repository in the background. The sheet is opened only once it
    // has settled and knows the project as a repository.
    ASSERT_TRUE(waitUntil([&] { return store->isSettled() && store->isRepositoryProject(*shop); }, kProgramDeadlineMs));
    GitWorktree feature, detached;
    // Asks git directly for the two worktrees and matches them by path, so the paths in the
    // repository fixture must be spelled the way git reports them.
    for (const GitWorktree &worktree : QCoro::waitFor(listGitWorktrees(repo.root))) {
        if (worktree.path == repo.feature)
            feature = worktree;
        if (worktree.path == repo.detached)
            detached = worktree;
    }
    // docs already runs from the worktree (stopped: only its folder is recorded).
    QCoro::waitFor(f.s.state->runServicesFromFolders({{docs.id, repo.feature + QStringLiteral("/docs")}}));

    // The sheet is opened through the store, not by a call to the window: the window shows
    // whatever sheet the store holds. The last member is the service that Run From was chosen on.
    f.s.state->panelUIStore().setWorktreeSheet(WorktreeSheet{WorktreeSheet::RunFrom{feature, *shop, web}});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownRunFromSheet() != nullptr; }, bramblet::test::kProgramDeadlineMs));
    RunFromSheet *sheet = shownRunFromSheet();
    EXPECT_EQ(sheet->title(), QStringLiteral("Run From feature"));
    // All services of the workspace are listed, including the one that cannot run there.
    EXPECT_EQ(sheet->choices().size(), 4);
    // The service, what it needs that is on the worktree, and what runs there already.
    EXPECT_EQ(sheet->ticked(), (QSet<QUuid>{web.id, api.id, docs.id}));
    ASSERT_NE(sheet->checkBox(local.id), nullptr);
    // A required service whose folder is missing on the worktree stays visible but cannot be
    // ticked.
    EXPECT_FALSE(sheet->checkBox(local.id)->isEnabled());
    for (const RunFromSheet::Choice &choice : sheet->choices()) {
        if (choice.service.id == local.id) {
            EXPECT_EQ(sheet->detail(choice), QStringLiteral("The folder of local is not on feature"));
        } else if (choice.service.id == docs.id) {
            EXPECT_EQ(sheet->detail(choice), QStringLiteral("Runs from feature"));
        } else if (choice.service.id == api.id) {
            EXPECT_EQ(sheet->detail(choice), QStringLiteral("Runs from the project folder"));
        } else {
            // Only web reaches this branch. Its node_modules folder exists in the project but not
            // in the worktree, and that difference is what is reported as missing.
            EXPECT_EQ(choice.missingDependencies, QStringList{QStringLiteral("node_modules")});
        }
    }
    // The hint is up because web is ticked and lacks its dependencies.
    EXPECT_TRUE(sheet->isInstallHintShown());
    // The map holds only what would change. docs is ticked but already runs from the worktree, and
    // local is neither ticked nor running there, so both are left out.
    EXPECT_EQ(sheet->runChanges(),
              (QMap<QUuid, QString>{{web.id, repo.feature + QStringLiteral("/web")},
                                    {api.id, repo.feature + QStringLiteral("/api")}}));

    // Unticking web hides the hint; unticking docs sends it home.
    sheet->checkBox(web.id)->click();
    EXPECT_FALSE(sheet->isInstallHintShown());
    sheet->checkBox(docs.id)->click();
    // An empty folder means back to the project folder. web has dropped out altogether, because it
    // is unticked and never ran from the worktree.
    EXPECT_EQ(sheet->runChanges(),
              (QMap<QUuid, QString>{{api.id, repo.feature + QStringLiteral("/api")}, {docs.id, QString()}}));
    ASSERT_TRUE(sheet->applyButton()->isEnabled());
    sheet->applyButton()->click();

    // Applying also clears the sheet in the store, and the widget goes away as a result of that.
    EXPECT_TRUE(waitUntil([&] { return !f.s.state->panelUIStore().worktreeSheet().has_value(); }));
    // Sending docs home removes its entry instead of storing an empty folder, so api is the only
    // one left.
    EXPECT_TRUE(waitUntil([&] {
        return f.s.state->configManager().transientState().serviceRunFolders ==
            QMap<QUuid, QString>{{api.id, repo.feature + QStringLiteral("/api")}};
    }));
    EXPECT_TRUE(waitUntil([] { return shownRunFromSheet() == nullptr; }));

    // A detached worktree is named by its commit; with no change, Apply stays off.
    f.s.state->panelUIStore().setWorktreeSheet(WorktreeSheet{WorktreeSheet::RunFrom{detached, *shop, std::nullopt}});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownRunFromSheet() != nullptr; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(shownRunFromSheet()->title(), QStringLiteral("Run From ") + repo.head.left(7));
    // Opened without a service, the sheet has nothing to tick: api now runs from the feature
    // worktree, not from this one.
    EXPECT_TRUE(shownRunFromSheet()->ticked().isEmpty());
    EXPECT_FALSE(shownRunFromSheet()->applyButton()->isEnabled());
    // Cancel is found by its object name. Like Apply, it has to clear the sheet in the store.
    shownRunFromSheet()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    EXPECT_TRUE(waitUntil([&] { return !f.s.state->panelUIStore().worktreeSheet().has_value(); }));
}

// The names of the rows that are not hidden inside the sidebar. isVisibleTo leaves the sidebar's
// own visibility out of account, so a row under a closed folder is skipped. Sorting makes the
// result independent of the order in which findChildren returns the rows.
QStringList sidebarWorktreeNames(MainWindowView &view)
{
    QStringList names;
    for (WorktreeSidebarRow *row : view.sidebar()->findChildren<WorktreeSidebarRow *>())
        if (row->isVisibleTo(view.sidebar()))
            names.append(row->worktreeName());
    names.sort();
    return names;
}

// Uses a real repository with one worktree on a branch and one detached, and checks both the
// sidebar and the folder on disk.
TEST(WindowWorktreeRows, TheSidebarListsTheWorktreesAndRemoveTakesOneAwayAfterTheConfirmation)
{
    RunFromRepository repo;
    ASSERT_TRUE(repo.ok);
    PaneCommandsWindow f(std::make_shared<LiveWorktrees>());
    Configuration::Settings settings = f.s.state->settings();
    settings.experimental.worktrees = true;
    f.s.state->updateSettings(settings);
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"));
    const std::optional<Project> shop = f.s.state->addProject(repo.root, w.id);
    ASSERT_TRUE(shop);
    f.s.state->selectWorkspace(w.id);
    // The rows sit under the folder's row, shown while it is open.
    EXPECT_TRUE(sidebarWorktreeNames(*f.view).isEmpty());
    // Opens the project's row through the stored interface state, as a copy with one id added, so
    // whatever else is expanded stays so.
    InterfaceState open = f.s.state->panelUIStore().interface();
    open.expandedProjectIds.insert(shop->id);
    f.s.state->panelUIStore().setInterface(open);
    // The names come sorted, and the detached checkout's short hash may sort either side of "feature".
    QStringList both{repo.head.left(7), QStringLiteral("feature")};
    both.sort();
    // Git has to be asked before the rows can appear, hence the longer deadline.
    ASSERT_TRUE(waitUntil([&] { return sidebarWorktreeNames(*f.view) == both; }, kProgramDeadlineMs))
        << sidebarWorktreeNames(*f.view).join(u',').toStdString();

    WorktreeSidebarRow *row = nullptr;
    for (WorktreeSidebarRow *candidate : f.view->sidebar()->findChildren<WorktreeSidebarRow *>())
        if (candidate->worktreeName() == QStringLiteral("feature"))
            row = candidate;
    ASSERT_NE(row, nullptr);
    QMenu menu;
    // Fills a menu owned by the test, so the action can be triggered without opening a popup.
    row->fillMenu(menu);
    QAction *remove = nullptr;
    for (QAction *action : menu.actions())
        if (action->text() == QStringLiteral("Remove…"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    // Starts the removal but deletes nothing yet. The presenter first has to reach its pending
    // question, which is waited for below.
    remove->trigger();
    auto *presenter = f.view->findChild<WorktreeRemovalPresenter *>();
    ASSERT_NE(presenter, nullptr);
    ASSERT_TRUE(waitUntil([&] { return presenter->pending().has_value(); }, kProgramDeadlineMs));
    presenter->confirm(false);
    // The detached worktree must keep its row, so only the chosen one may disappear.
    EXPECT_TRUE(
        waitUntil([&] { return sidebarWorktreeNames(*f.view) == QStringList{repo.head.left(7)}; }, kProgramDeadlineMs))
        << sidebarWorktreeNames(*f.view).join(u',').toStdString();
    // The row going away is not enough: the folder itself must be gone from disk.
    EXPECT_FALSE(QFileInfo::exists(repo.feature));
}

// What the removal closes besides the folder, over the program's own drawer and state: the
// worktree's change review, the views bound to it (reopenable, without the folder), and what was
// closed earlier and showed only that folder.
TEST(WindowWorktreeRows, RemovingAWorktreeClosesItsReviewAndForgetsWhatOnlyShowedIt)
{
    RunFromRepository repo;
    ASSERT_TRUE(repo.ok);
    // The test keeps its own share of the drawer so that it can read the drawer's tabs after
    // handing it to the window.
    auto drawer = std::make_shared<LiveDrawer>();
    PaneCommandsWindow f(std::make_shared<LiveWorktrees>(), drawer);
    Configuration::Settings settings = f.s.state->settings();
    settings.experimental.worktrees = true;
    f.s.state->updateSettings(settings);
    const Service a = makeService(QStringLiteral("a"));
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"), {a});
    const std::optional<Project> shop = f.s.state->addProject(repo.root, w.id);
    ASSERT_TRUE(shop);
    f.s.state->selectWorkspace(w.id);
    WorktreeStore *store = f.s.state->neighbours().worktrees->store();
    ASSERT_NE(store, nullptr);
    // The two are the feature and the detached worktree. The project's own folder is not counted
    // among them.
    ASSERT_TRUE(waitUntil([&] { return store->worktreesOfProject(*shop).size() == 2; }, kProgramDeadlineMs));
    GitWorktree feature;
    for (const GitWorktree &worktree : store->worktreesOfProject(*shop))
        if (worktree.path == repo.feature)
            feature = worktree;
    // Stops here if no worktree matched, since the removal below would otherwise begin with an
    // empty one.
    ASSERT_EQ(feature.path, repo.feature);

    // An empty optional means the review was opened. The second review, on the project folder, is
    // there to show that the removal leaves other reviews alone.
    ASSERT_EQ(drawer->openChanges(QStringLiteral("feature"), repo.feature, QStringLiteral("test")), std::nullopt);
    ASSERT_EQ(drawer->openChanges(QStringLiteral("shop"), repo.root, QStringLiteral("test")), std::nullopt);
    // Reads the tabs anew on each call, so the same lambda serves before and after the removal.
    // Tabs without a review are passed over.
    const auto reviewFolders = [&] {
        QStringList folders;
        for (const DrawerTab &tab : drawer->store().tabs())
            if (const ChangesReview *review = tab.review())
                folders.append(review->folder());
        return folders;
    };
    ASSERT_EQ(reviewFolders().size(), 2);

    // A view bound to the worktree closed earlier, one still open, and one bound elsewhere.
    Layout earlier = f.s.view(w.id, tree::project(1, 900), QStringLiteral("earlier"));
    // The folder is set on a local copy and reaches the state only with persistLayout. The layout
    // is then read back before closing, so that the closed record carries the folder.
    earlier.workingDirectory = repo.feature;
    f.s.state->persistLayout(earlier);
    f.s.state->closeLayout(*f.s.state->layoutWithId(earlier.id), true);
    Layout elsewhere = f.s.view(w.id, tree::project(1, 900), QStringLiteral("elsewhere"));
    elsewhere.workingDirectory = repo.root;
    f.s.state->persistLayout(elsewhere);
    f.s.state->closeLayout(*f.s.state->layoutWithId(elsewhere.id), true);
    Layout bound = f.s.view(w.id,
                            LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                              LayoutNode::panel(QUuid::createUuid(), PanelContent::project(a.id)),
                                              LayoutNode::panel(QUuid::createUuid(), PanelContent::project(a.id))),
                            QStringLiteral("bound"));
    // Both panes of this view show an existing service, so it still has something to offer once
    // the folder is gone.
    bound.workingDirectory = repo.feature;
    f.s.state->persistLayout(bound);
    // One pane of a service that no longer exists: closed with the folder, not offered again.
    Layout orphan = f.s.view(w.id, tree::project(1, 900), QStringLiteral("orphan"));
    orphan.workingDirectory = repo.feature;
    f.s.state->persistLayout(orphan);
    // Only "earlier" and "elsewhere" have been closed so far. The views "bound" and "orphan" are
    // still open, and the removal has to close them.
    ASSERT_EQ(f.s.state->resumeStore().closedLayouts().size(), 2);

    auto *presenter = f.view->findChild<WorktreeRemovalPresenter *>();
    ASSERT_NE(presenter, nullptr);
    // Starts on the presenter directly, since the way through the sidebar's menu is covered by the
    // test above.
    presenter->begin(feature, *shop);
    ASSERT_TRUE(waitUntil([&] { return presenter->pending().has_value(); }, kProgramDeadlineMs));
    presenter->confirm(false);
    // Both conditions are needed. The list of paths being removed is also empty before the work
    // starts, and the folder may vanish before the store has finished.
    ASSERT_TRUE(waitUntil([&] { return store->removingPaths().isEmpty() && !QFileInfo::exists(repo.feature); },
                          kProgramDeadlineMs));
    StateHarness::settle();

    // The review of the removed worktree is closed, and the one on the project folder remains.
    EXPECT_EQ(reviewFolders(), QStringList{repo.root});
    EXPECT_FALSE(f.s.state->layoutWithId(bound.id).has_value());
    EXPECT_FALSE(f.s.state->layoutWithId(orphan.id).has_value());
    QStringList closed;
    // Before the removal the list is "earlier", "elsewhere". The first showed only the removed
    // folder and is dropped, "bound" is added at the end, and "orphan" is closed without a record,
    // which leaves "elsewhere", "bound".
    for (const ClosedLayout &record : f.s.state->resumeStore().closedLayouts()) {
        closed.append(record.layout.name);
        if (record.layout.id == bound.id) {
            EXPECT_FALSE(record.layout.workingDirectory) << "the closed view no longer carries the folder";
        }
    }
    EXPECT_EQ(closed, (QStringList{QStringLiteral("elsewhere"), QStringLiteral("bound")}));
    // An alert here would mean that the removal had something to report to the user.
    EXPECT_FALSE(f.s.state->panelUIStore().worktreeAlert().has_value());
}

// The tab bar has no runs button at all until a command has run, so its pointer must be checked
// before use.
TEST(WindowRunsButton, AppearsWithTheFirstQuickCommandRun)
{
    PaneCommandsWindow f;
    const Service a = makeService(QStringLiteral("a"));
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"), {a});
    const Layout layout = f.s.view(w.id, LayoutNode::panel(QUuid::createUuid(), PanelContent::project(a.id)));
    f.s.select(w.id, layout.id);
    auto *bar = f.window.findChild<LayoutTabBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->runsButton(), nullptr);

    // The sleep keeps the command alive long enough for the running count to be read as 1.
    QuickCommand command{QUuid::createUuid(), QStringLiteral("hello"), QStringLiteral("echo hi; sleep 5"), {}, {}};
    QCoro::waitFor(f.s.state->quickCommandRunStore().run(command, QuickCommandOwner{a}, QStringLiteral("test"), false));
    ASSERT_TRUE(waitUntil([&] { return bar->runsButton() != nullptr; }));
    EXPECT_EQ(bar->runsButton()->runningCount(), 1);
    // Closes the run by the command's id, which is how the store tells runs apart here.
    f.s.state->quickCommandRunStore().closeRun(command.id);
}

} // namespace
