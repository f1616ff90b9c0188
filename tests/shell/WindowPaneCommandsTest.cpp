// The window's pane commands on a real state: Close Pane and Reopen Closed Pane from the menu bar
// reaching the main window's view (with its close question), the run-from sheet the window shows
// for a service pane's Run From over a real git repository, and the quick-command runs button.

#include "ShellStateFixture.h"

#include "layout/PaneContext.h"
#include "shell/MainMenus.h"
#include "shell/NavigationStore.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/QuickCommandRunsButton.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/RunFromSheet.h"
#include "state/GitWorktreeList.h"
#include "state/QuickCommandRunStore.h"
#include "state/RunFromRepository.h"
#include "support/TestSupport.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The main window as the program makes it: the view in a window titled with the product's name,
// and the menus' pane hooks on the view.
struct PaneCommandsWindow {
    LoadedState s;
    Theme theme{s.state->theme()};
    NavigationStore navigation;
    QMainWindow window;
    MainWindowView *view = nullptr;
    MainMenus *menus = nullptr;

    PaneCommandsWindow()
    {
        MainWindowView::Options options;
        options.navigation = &navigation;
        view = new MainWindowView(*s.state, theme, options);
        window.setWindowTitle(QString::fromLatin1(MainMenus::productName));
        window.setCentralWidget(view);
        window.resize(1200, 760);
        MainMenus::Actions actions;
        actions.keyWindow = [this] { return &window; };
        actions.closeActivePane = [this](QWidget *) { view->closeActivePane(); };
        actions.reopenClosedPane = [this] { view->reopenClosedPane(); };
        menus = MainMenus::install(&window, *s.state, actions);
        window.show();
        StateHarness::settle();
    }
    void confirmBeforeClosing(bool on)
    {
        Configuration::Settings settings = s.state->settings();
        settings.confirmBeforeClosingPane = on;
        s.state->updateSettings(settings);
    }
    int panes(const QUuid &layoutId) const { return s.state->layoutWithId(layoutId)->root.panelCount(); }
};

struct CloseCase {
    const char *name;
    bool confirm;
    std::optional<int> answer; // the button chosen in the question; none: no question
    int panesAfter;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class WindowClosePane : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WindowClosePane, FromTheMenuThroughTheWindowAndBack)
{
    const CloseCase &c = GetParam();
    PaneCommandsWindow f;
    const Service a = makeService(QStringLiteral("a")), b = makeService(QStringLiteral("b"));
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"), {a, b});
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->closeQuestion() != nullptr; }, 3000));
        EXPECT_EQ(f.view->closeQuestion()->request().title, QStringLiteral("Close this service pane?"));
        // A second Close Pane while the question is up asks nothing more.
        f.menus->action(QStringLiteral("Close Pane"))->trigger();
        f.view->closeQuestion()->choose(*c.answer);
    } else {
        EXPECT_EQ(f.view->closeQuestion(), nullptr);
    }
    ASSERT_TRUE(waitUntil([&] { return f.panes(layout.id) == c.panesAfter; }));

    if (c.panesAfter == 1) {
        f.menus->action(QStringLiteral("Reopen Closed Pane"))->trigger();
        EXPECT_TRUE(waitUntil([&] { return f.panes(layout.id) == 2; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowClosePane,
                         ::testing::Values(CloseCase{"WithoutQuestion", false, std::nullopt, 1},
                                           CloseCase{"QuestionAnsweredClose", true, 0, 1},
                                           CloseCase{"QuestionCancelled", true, 1, 2}),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

RunFromSheet *shownRunFromSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *sheet = top->findChild<RunFromSheet *>(); sheet && top->isVisible())
            return sheet;
    }
    return nullptr;
}

TEST(WindowRunFromSheet, MovesTheServiceAndTheTickedRequirementsOntoTheWorktree)
{
    RunFromRepository repo;
    ASSERT_TRUE(repo.ok);
    PaneCommandsWindow f;
    Configuration::Settings settings = f.s.state->settings();
    settings.experimental.worktrees = true;
    f.s.state->updateSettings(settings);
    Service api = makeService(QStringLiteral("api")), local = makeService(QStringLiteral("local")),
            web = makeService(QStringLiteral("web"));
    api.workingDirectory = repo.root + QStringLiteral("/api");
    local.workingDirectory = repo.root + QStringLiteral("/local");
    web.workingDirectory = repo.root + QStringLiteral("/web");
    web.requires_ = {api.id, local.id};
    const Workspace w = f.s.addWorkspace(QStringLiteral("W"), {web, api, local});
    const std::optional<Project> shop = f.s.state->addProject(repo.root, w.id);
    ASSERT_TRUE(shop);
    GitWorktree feature;
    for (const GitWorktree &worktree : QCoro::waitFor(listGitWorktrees(repo.root)))
        if (worktree.path == repo.feature)
            feature = worktree;

    f.s.state->panelUIStore().setWorktreeSheet(WorktreeSheet{WorktreeSheet::RunFrom{feature, *shop, web}});
    ASSERT_TRUE(QTest::qWaitFor([] { return shownRunFromSheet() != nullptr; }, 3000));
    RunFromSheet *sheet = shownRunFromSheet();
    EXPECT_EQ(sheet->title(), QStringLiteral("Run From feature"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isReady(); }, 5000));
    // The service always moves; api has a folder there and starts unticked; local has none.
    EXPECT_EQ(sheet->choices().size(), 2);
    EXPECT_EQ(sheet->choices().value(web.id), repo.feature + QStringLiteral("/web"));
    EXPECT_EQ(sheet->choices().value(api.id), repo.feature + QStringLiteral("/api"));
    EXPECT_FALSE(sheet->choices().contains(local.id));
    auto *apiBox = sheet->findChild<QCheckBox *>(api.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(apiBox, nullptr);
    EXPECT_FALSE(apiBox->isChecked());
    apiBox->click();
    ASSERT_TRUE(sheet->runButton()->isEnabled());
    sheet->runButton()->click();

    EXPECT_TRUE(waitUntil([&] { return !f.s.state->panelUIStore().worktreeSheet().has_value(); }));
    const QMap<QUuid, QString> folders = f.s.state->configManager().transientState().serviceRunFolders;
    EXPECT_EQ(folders.value(web.id), repo.feature + QStringLiteral("/web"));
    EXPECT_EQ(folders.value(api.id), repo.feature + QStringLiteral("/api"));
    EXPECT_FALSE(folders.contains(local.id));
    EXPECT_TRUE(waitUntil([] { return shownRunFromSheet() == nullptr; }));

    // A new worktree has no editor here yet: the request does not wait.
    f.s.state->panelUIStore().setWorktreeSheet(WorktreeSheet{WorktreeSheet::NewWorktree{*shop, std::nullopt}});
    EXPECT_TRUE(waitUntil([&] { return !f.s.state->panelUIStore().worktreeSheet().has_value(); }));
}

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

    QuickCommand command{QUuid::createUuid(), QStringLiteral("hello"), QStringLiteral("echo hi; sleep 5"), {}, {}};
    QCoro::waitFor(f.s.state->quickCommandRunStore().run(command, QuickCommandOwner{a}, QStringLiteral("test"), false));
    ASSERT_TRUE(waitUntil([&] { return bar->runsButton() != nullptr; }));
    EXPECT_EQ(bar->runsButton()->runningCount(), 1);
    f.s.state->quickCommandRunStore().closeRun(command.id);
}

} // namespace
