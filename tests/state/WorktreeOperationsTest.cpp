// The state's worktree operations over a real repository and the program's own worktree store:
// which services can run on a worktree and which the Run From sheet ticks for a service, run
// folders that vanish (kept while their worktree is being removed), agents started in a worktree
// and the view bound to it, and the change review opened for a checkout in the drawer.

#include "RunFromRepository.h"
#include "StateHarness.h"

#include "state/GitWorktreeList.h"
#include "state/LiveWorktrees.h"
#include "worktrees/WorktreeStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The drawer's side of a change review: what was asked, and an optional refusal.
struct ReviewRecordingDrawer : DrawerPort {
    QList<QStringList> opened; // title, folder, source
    std::optional<QString> refusal;
    std::optional<QString> openChanges(const QString &title, const QString &folder, const QString &source) override
    {
        opened.append({title, folder, source});
        return refusal;
    }
};

struct WorktreeOpsState {
    RunFromRepository repo;
    StateHarness h;
    std::shared_ptr<ReviewRecordingDrawer> drawer = std::make_shared<ReviewRecordingDrawer>();
    AppState *state = nullptr;
    WorktreeStore *store = nullptr;
    Workspace workspace;
    Project shop;
    Service web, api, local, loose, idle;
    GitWorktree feature, detached;

    WorktreeOpsState()
    {
        {
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.experimental.worktrees = true;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        h.worktrees->live = std::make_shared<LiveWorktrees>();
        h.drawer = drawer;
        state = &h.make();
        h.load();
        store = state->neighbours().worktrees->store();
        shop.id = QUuid::createUuid();
        shop.name = QStringLiteral("shop");
        shop.rootPath = repo.root;
        const auto at = [&](const QString &name, const QString &folder) {
            Service s = makeService(name);
            s.workingDirectory = folder;
            return s;
        };
        api = at(QStringLiteral("api"), repo.root + QStringLiteral("/api"));
        local = at(QStringLiteral("local"), repo.root + QStringLiteral("/local"));
        loose = at(QStringLiteral("loose"), repo.dir.filePath(QStringLiteral("elsewhere")));
        web = at(QStringLiteral("web"), repo.root + QStringLiteral("/web"));
        web.requires_ = {api.id, local.id, loose.id};
        api.requires_ = {web.id}; // a cycle ends: each service is visited once
        idle = at(QStringLiteral("idle"), repo.root + QStringLiteral("/web"));
        idle.command.clear();
        workspace = makeWorkspace(QStringLiteral("W"), {web, api, local, loose, idle});
        workspace.folders = {shop};
        state->addWorkspace(workspace);
        located =
            waitUntil([this] { return store->isSettled() && store->isRepositoryProject(shop); }, kProgramDeadlineMs);
        for (const GitWorktree &w : store->worktreesOfProject(shop)) {
            if (w.path == repo.feature)
                feature = w;
            if (w.path == repo.detached)
                detached = w;
        }
    }

    QStringList names(const QList<Service> &services) const
    {
        QStringList result;
        for (const Service &s : services)
            result.append(s.name);
        return result;
    }

    QStringList viewNames() const
    {
        QStringList result;
        for (const Layout &layout : state->layouts())
            result.append(layout.name);
        return result;
    }

    bool located = false;
};

TEST(WorktreeOperations, ServicesForAWorktreeAndTheRunFromTicksOfAService)
{
    WorktreeOpsState f;
    ASSERT_TRUE(f.repo.ok && f.located);
    ASSERT_FALSE(f.feature.path.isEmpty());
    // Not loose (another folder) nor idle (no command).
    EXPECT_EQ(f.names(f.state->servicesForWorktree(f.feature, f.shop)),
              (QStringList{QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("local")}));
    // web and what it needs there: local's folder is not on the worktree, loose cannot run there.
    EXPECT_EQ(f.state->runFromChoices(f.web.id, f.feature, f.shop),
              (AppState::RunFolders{{f.web.id, f.repo.feature + QStringLiteral("/web")},
                                    {f.api.id, f.repo.feature + QStringLiteral("/api")}}));
    Project gone = f.shop;
    gone.id = QUuid::createUuid();
    EXPECT_TRUE(f.state->servicesForWorktree(f.feature, gone).isEmpty());
}

TEST(WorktreeOperations, RunFoldersThatVanishAreForgottenUnlessTheirWorktreeIsBeingRemoved)
{
    WorktreeOpsState f;
    ASSERT_TRUE(f.repo.ok && f.located);
    const QString apiFolder = f.repo.feature + QStringLiteral("/api");
    const QString webFolder = f.repo.detached + QStringLiteral("/web");
    QCoro::waitFor(f.state->runServicesFromFolders({{f.api.id, apiFolder}, {f.web.id, webFolder}}));
    const auto runFolders = [&] { return f.state->configManager().transientState().serviceRunFolders; };

    // Nothing gone: nothing changes.
    f.state->forgetMissingRunFolders();
    EXPECT_EQ(runFolders().size(), 2);

    ASSERT_TRUE(QDir(apiFolder).removeRecursively());
    ASSERT_TRUE(QDir(webFolder).removeRecursively());
    ASSERT_TRUE(f.store->insertRemovingPath(f.repo.detached));
    f.state->forgetMissingRunFolders();
    EXPECT_EQ(runFolders(), (QMap<QUuid, QString>{{f.web.id, webFolder}}));
    // The removal over, the next change of git's lists forgets it too.
    f.store->removeRemovingPath(f.repo.detached);
    f.store->refreshAll();
    ASSERT_TRUE(QDir(f.repo.detached).removeRecursively());
    RunFromRepository::git(f.repo.root, {QStringLiteral("worktree"), QStringLiteral("prune")});
    f.store->refreshAll();
    EXPECT_TRUE(waitUntil([&] { return runFolders().isEmpty(); }, kProgramDeadlineMs));
}

TEST(WorktreeOperations, AgentsStartedInAWorktreeShareTheViewBoundToIt)
{
    WorktreeOpsState f;
    ASSERT_TRUE(f.repo.ok && f.located);
    f.state->startAgentInWorktree(AgentType(QStringLiteral("shell")), f.feature, f.shop, true);
    ASSERT_TRUE(waitUntil([&] { return f.viewNames().contains(QStringLiteral("feature")); }));
    const QList<Layout> bound = f.state->viewsInFolder(f.repo.feature);
    ASSERT_EQ(bound.size(), 1);
    EXPECT_EQ(bound.first().workingDirectory, f.repo.feature);
    EXPECT_EQ(bound.first().icon, QStringLiteral("arrow.triangle.branch"));

    // The second goes into that view rather than a new one.
    f.state->startAgentInWorktree(AgentType(QStringLiteral("shell")), f.feature, f.shop, true);
    StateHarness::settle();
    EXPECT_EQ(f.viewNames().count(QStringLiteral("feature")), 1);
    const std::optional<Layout> view = f.state->layoutWithId(bound.first().id);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->root.allPanels().size(), 2);

    // A detached worktree's view is named after its commit; cleared folders bind no view.
    f.state->startAgentInWorktree(AgentType(QStringLiteral("shell")), f.detached, f.shop, true);
    EXPECT_TRUE(waitUntil([&] { return f.viewNames().contains(f.repo.head.left(7)); }));
    f.state->clearViewFoldersUnder(f.repo.feature);
    EXPECT_TRUE(f.state->viewsInFolder(f.repo.feature).isEmpty());
}

TEST(WorktreeOperations, AReviewOpensForTheWholeCheckoutWithItsTitle)
{
    WorktreeOpsState f;
    ASSERT_TRUE(f.repo.ok && f.located);
    EXPECT_EQ(f.state->openChangesReview(f.repo.feature + QStringLiteral("/api"), QStringLiteral("feature"),
                                         QStringLiteral("ui")),
              std::nullopt);
    ASSERT_EQ(f.drawer->opened.size(), 1);
    EXPECT_EQ(f.drawer->opened.first(), (QStringList{QStringLiteral("feature"), f.repo.feature, QStringLiteral("ui")}));

    // Outside git nothing opens and nothing is said; the drawer's refusal is passed on.
    TempDir plain;
    EXPECT_EQ(f.state->openChangesReview(plain.path(), QStringLiteral("x"), QStringLiteral("ui")), std::nullopt);
    EXPECT_EQ(f.drawer->opened.size(), 1);
    f.drawer->refusal = QStringLiteral("no");
    EXPECT_EQ(f.state->openChangesReview(f.repo.root, QStringLiteral("shop"), QStringLiteral("agent")),
              QStringLiteral("no"));

    EXPECT_EQ(f.state->changesReviewTitle(f.repo.feature), QStringLiteral("feature"));
    EXPECT_EQ(f.state->changesReviewTitle(f.repo.root), QStringLiteral("shop"));
    EXPECT_EQ(f.state->changesReviewTitle(plain.path()), QFileInfo(plain.path()).fileName());
}

} // namespace
