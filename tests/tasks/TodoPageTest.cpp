// The dashboard's To-Do page over a real application state: without a workspace (or with the
// Focus selection) it says so and makes no board, so no board store is made and no board file is
// written for a workspace that does not exist; a selected workspace gets its board, made again when
// the selection changes.

#include "StateHarness.h"

#include "config/ConfigurationManager.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "tasks/KanbanBoardView.h"
#include "tasks/KanbanFilterBar.h"
#include "tasks/KanbanLabelManagerView.h"
#include "tasks/TodoPage.h"
#include "ui/Theme.h"

#include <QDirIterator>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QStringList todoProfileFiles(const QString &profile)
{
    QStringList files;
    QDirIterator it(profile, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

TEST(TodoPage, NoWorkspaceMakesNoBoard)
{
    StateHarness h;
    AppState &state = h.make();
    h.load();
    state.panelUIStore().openDashboard(DashboardTab::kanban);
    state.selectionStore().setSelectedWorkspaceId(std::nullopt);
    state.selectionStore().setSelectedLayoutId(std::nullopt);
    StateHarness::settle();
    const QStringList before = todoProfileFiles(h.profile());

    Theme theme;
    TodoPage page(state, theme);
    page.resize(800, 500);
    page.show();
    StateHarness::settle();
    EXPECT_EQ(page.board(), nullptr);
    EXPECT_TRUE(state.configManager().kanbanBoardStores().isEmpty()) << "no store for a made-up workspace";

    // Focus selected: still no board.
    state.selectionStore().setSelectedWorkspaceId(AppState::focusWorkspaceId);
    StateHarness::settle();
    EXPECT_EQ(page.board(), nullptr);
    EXPECT_TRUE(state.configManager().kanbanBoardStores().isEmpty());
    EXPECT_EQ(todoProfileFiles(h.profile()), before) << "nothing written";

    // A real workspace gets its board.
    Workspace shop = makeWorkspace(QStringLiteral("Shop"));
    state.setWorkspaces({shop});
    state.selectionStore().setSelectedWorkspaceId(shop.id);
    ASSERT_TRUE(waitUntil([&] { return page.board() != nullptr; }));
}

// The page hands our reduce-motion setting to its board: panels then come at once.
TEST(TodoPage, TheBoardsPanelsFollowTheReduceMotionSetting)
{
    StateHarness h;
    AppState &state = h.make();
    h.load();
    Workspace shop = makeWorkspace(QStringLiteral("Shop"));
    state.setWorkspaces({shop});
    state.selectionStore().setSelectedWorkspaceId(shop.id);
    state.panelUIStore().openDashboard(DashboardTab::kanban);
    Theme theme;
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "full motion");
        TodoPage page(state, theme, [reduced] { return reduced; });
        page.resize(1000, 600);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return page.board() != nullptr; }));
        page.board()->filterBar()->labelsButton()->click();
        ASSERT_NE(page.board()->labelManager(), nullptr);
        EXPECT_EQ(page.board()->labelManager()->graphicsEffect() != nullptr, !reduced);
    }
}
