// Folder projects: resolving paths (also through other worktrees of a repository), services, agent
// sessions and views to them; adding, relocating and removing them; and moving services and
// folder projects between workspaces, with the files on disk that follow.

#include "StateHarness.h"

#include "model/Json.h"
#include "model/Paths.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A repository checked out at /repo with a second worktree at /work/feature and a nested one at
// /work/feature/inner.
struct FakeWorktrees : RecordingWorktrees {
    // When false, no worktrees are reported and paths under /work can no longer be traced back to
    // /repo.
    bool enabled = true;
    // Answers for /repo and what lies below it. The slash in the prefix matters: without it a
    // sibling such as /repository would count as part of the checkout.
    std::optional<GitCheckoutLocation> location(const QString &folder) const override
    {
        if (folder == u"/repo" || folder.startsWith(QStringLiteral("/repo/"))) {
            return GitCheckoutLocation{QStringLiteral("/repo"), QStringLiteral("/repo/.git")};
        }
        return std::nullopt;
    }
    // The outer worktree is listed before the one nested in it, so code that took the first match
    // would pick the wrong root for paths under /work/feature/inner.
    QList<GitWorktree> worktreesOfProject(const Project &) const override
    {
        if (!enabled) {
            return {};
        }
        return {GitWorktree{QStringLiteral("/work/feature"), {}, {}, false, false, {}, false},
                GitWorktree{QStringLiteral("/work/feature/inner"), {}, {}, false, false, {}, false}};
    }
};

// Owns the harness and the state built from it. State is a plain pointer into the harness, so it
// is valid for as long as this object is.
struct Folders {
    StateHarness h;
    std::shared_ptr<FakeWorktrees> worktrees = std::make_shared<FakeWorktrees>();
    AppState *state = nullptr;
    Folders()
    {
        {
            // Writes the settings to the profile before the state loads it. With the start view
            // marked as already created, the state begins without one and tests can count on their
            // own layouts alone. The inner block lets go of the seed before make() builds the
            // state on the same profile.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        // Has to be set before make(), so that the state is built with this double. The shared
        // pointer lets a test switch enabled later.
        h.worktrees = worktrees;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    // Returns a copy of the workspace as it is now. The Workspace a test passed to addWorkspace()
    // does not follow later changes, so results have to be fetched again through this.
    Workspace workspace(const QUuid &id) const { return workspaceIn(*state, id); }
    std::optional<Service> stored(const QUuid &serviceId) const { return storedServiceIn(*state, serviceId); }
    // Where the files of one workspace are kept inside the profile. Used to check that a tab's
    // file really changes folders when its service moves.
    QString workspaceFolder(const QUuid &id) const
    {
        return h.profile() + QStringLiteral("/workspaces/") + json::uuidText(id);
    }
};

// The root is taken exactly as given, with no normalizing, so a test can pass "/repo/app/" and see
// that it is matched with "/repo/app".
Project makeProject(const QString &name, const QString &root)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = root;
    p.createdAt = QDateTime::currentDateTimeUtc();
    p.updatedAt = p.createdAt;
    return p;
}

// Without a projectId the service belongs to a project through its folder alone. With one, the id
// decides and the folder may lie anywhere.
Service serviceIn(const QString &name, const QString &folder, std::optional<QUuid> projectId = std::nullopt)
{
    Service s = makeService(name);
    s.workingDirectory = folder;
    s.projectId = projectId;
    return s;
}

struct PathCase {
    const char *name;
    bool withRepoRoot; // a project at /repo besides the one at /repo/app
    bool worktreesOn;
    QString path;
    QString expected; // the project's name, or empty for none
};

class ProjectForPath : public ::testing::TestWithParam<PathCase> {};

// The workspace is passed by value and is not added to the state: projectForPath() searches the
// folders of the workspace it is given.
TEST_P(ProjectForPath, FindsTheDeepestHolderThenLooksThroughOtherWorktrees)
{
    const PathCase &c = GetParam();
    Folders f;
    f.worktrees->enabled = c.worktreesOn;
    Workspace w = makeWorkspace("W");
    // In a Workspace, folders holds the folder projects, while projects holds the services.
    w.folders = {makeProject("app", QStringLiteral("/repo/app"))};
    if (c.withRepoRoot) {
        w.folders.append(makeProject("repo", QStringLiteral("/repo")));
    }
    const std::optional<Project> found = f.state->projectForPath(c.path, w);
    EXPECT_EQ(found ? found->name : QString(), c.expected);
}

// A path in a worktree is mapped to the same place in /repo and then looked up:
// /work/feature/app/src becomes /repo/app/src and finds app. /work/feature/docs becomes
// /repo/docs, which is in a project just when one exists at /repo. For /work/feature/inner/app/x
// the outer worktree would give /repo/inner/app/x, in no project, while the inner one gives
// /repo/app/x.
INSTANTIATE_TEST_SUITE_P(FolderProjects, ProjectForPath,
                         ::testing::Values(PathCase{"DeeperProjectWins", true, true, "/repo/app/src", "app"},
                                           PathCase{"OuterProject", true, true, "/repo/docs", "repo"},
                                           PathCase{"WorktreeTranslated", false, true, "/work/feature/app/src", "app"},
                                           PathCase{"WorktreeOutsideProject", false, true, "/work/feature/docs", ""},
                                           PathCase{"WorktreeToRepoRoot", true, true, "/work/feature/docs", "repo"},
                                           // /work/feature/inner/app is /repo/app through the inner worktree.
                                           PathCase{"InnerWorktreeWins", false, true, "/work/feature/inner/app/x",
                                                    "app"},
                                           PathCase{"WorktreesOff", false, false, "/work/feature/app/src", ""},
                                           PathCase{"SpelledDifferently", false, true, "/repo//app/./src/", "app"}),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// Covers the two ways of belonging to a project, by stored id and by folder, for services, agent
// sessions and views in turn.
TEST(FolderProjects, ServicesAgentsAndViewsResolveToTheirProjects)
{
    Folders f;
    Project app = makeProject("app", QStringLiteral("/repo/app"));
    Project web = makeProject("Web", QStringLiteral("/repo/web"));
    Project zed = makeProject("zed", QStringLiteral("/zed"));
    const Service byFolder = serviceIn("byFolder", QStringLiteral("/repo/app/api"));
    // Its folder is in none of the three projects, so it can resolve to Web through the id alone.
    const Service byId = serviceIn("byId", QStringLiteral("/elsewhere"), web.id);
    Workspace w = makeWorkspace("W", {byFolder, byId});
    w.folders = {app, web, zed};
    f.state->addWorkspace(w);

    EXPECT_EQ(f.state->projectOfService(byFolder)->id, app.id);
    // The value passed in decides, not the stored copy.
    Service moved = byFolder;
    moved.workingDirectory = QStringLiteral("/zed/x");
    EXPECT_EQ(f.state->projectOfService(moved)->id, zed.id);
    EXPECT_FALSE(f.state->projectOfService(makeService("stranger")));
    EXPECT_EQ(f.state->workspaceOfProject(web.id)->id, w.id);
    EXPECT_EQ(f.state->projectWithId(zed.id)->name, "zed");

    AgentSession loose;
    loose.id = QUuid::createUuid();
    loose.workingDirectory = QStringLiteral("/zed/tool");
    loose.createdAt = QDateTime::currentDateTimeUtc();
    // Copied from loose and dated a minute earlier, to have two sessions of one project whose
    // order can be checked.
    AgentSession older = loose;
    older.id = QUuid::createUuid();
    older.createdAt = loose.createdAt.addSecs(-60);
    AgentSession orphan;
    // For an agent session projectId is the id of a service. This one names a service that does
    // not exist, and although the folder is that of app the session gets no project: the folder is
    // not used once an id is set.
    orphan.id = QUuid::createUuid();
    orphan.projectId = QUuid::createUuid(); // a service the workspace no longer has
    orphan.workingDirectory = QStringLiteral("/repo/app");
    AgentSession forService = orphan;
    forService.id = QUuid::createUuid();
    forService.projectId = byId.id;
    for (const AgentSession &s : {loose, older, orphan, forService}) {
        f.h.sessions->agentSessions.insert(s.id, s);
    }
    EXPECT_FALSE(f.state->projectForAgentSession(orphan, w));
    EXPECT_EQ(f.state->projectForAgentSession(forService, w)->id, web.id);
    // Sessions are grouped with the oldest first, so older comes ahead of loose. The orphan is
    // left out, and app, having no other session, gets no entry at all instead of an empty one.
    const QHash<QUuid, QList<AgentSession>> byProject = f.state->agentSessionsByProject(f.workspace(w.id));
    EXPECT_EQ(byProject.value(zed.id).size(), 2);
    EXPECT_EQ(byProject.value(zed.id).first().id, older.id);
    EXPECT_EQ(byProject.value(web.id).size(), 1);
    EXPECT_FALSE(byProject.contains(app.id));

    // Shows byId twice and an agent in the folder of zed beside the services. The projects are
    // expected once each, in the order in which the panes first name them: Web, app, zed.
    Layout view = makeLayout("V", w.id, {byId.id, byFolder.id, byId.id});
    view.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::horizontal, 0.5, view.root,
        LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{loose.id, std::nullopt, AgentType()}));
    f.state->addLayout(view);
    f.state->addLayout(makeLayout("Other", w.id, {byId.id}));
    QStringList ofLayout;
    for (const Project &p : f.state->projectsOfLayout(view)) {
        ofLayout.append(p.name);
    }
    EXPECT_EQ(ofLayout, (QStringList{"Web", "app", "zed"}));
    QStringList sorted;
    for (const Project &p : f.state->sortedProjectsOfLayout(view)) {
        sorted.append(p.name);
    }
    // A service without a projectId counts only through its id here; agents through their folder.
    EXPECT_EQ(sorted, (QStringList{"Web", "zed"}));
    // Counts views and not panes: V shows the service twice and Other once, which makes 2.
    EXPECT_EQ(f.state->layoutsContainingService(byId.id), 2);
    // A view can outlive its workspace id here: with a workspace the state does not know there are
    // no folders to resolve against, so the result is empty.
    Layout gone = view;
    gone.workspaceId = QUuid::createUuid();
    EXPECT_TRUE(f.state->projectsOfLayout(gone).isEmpty());
}

// Ancestry runs from the outermost folder to the project itself, whatever the order in folders. A
// project of no workspace has just itself.
TEST(FolderProjects, AncestryAndLinkItems)
{
    Folders f;
    Project outer = makeProject("outer", QStringLiteral("/repo"));
    Project inner = makeProject("inner", QStringLiteral("/repo/app"));
    Project innermost = makeProject("innermost", QStringLiteral("/repo/app/ui"));
    Service a = serviceIn("a", QStringLiteral("/repo/app/ui"));
    Service b = serviceIn("b", QStringLiteral("/repo/app/ui/x"));
    // Goes through pointers so that the links land on a and b themselves. It must run before
    // makeWorkspace(), which gets the services with their links.
    for (Service *s : {&a, &b}) {
        for (int i = 0; i < 2; ++i) {
            ProjectLink link;
            link.id = QUuid::createUuid();
            link.label = s->name + QString::number(i);
            link.url = QStringLiteral("http://localhost:300%1").arg(i);
            s->links.append(link);
        }
    }
    Workspace w = makeWorkspace("W", {a, b});
    w.folders = {innermost, outer, inner};
    f.state->addWorkspace(w);
    QStringList names;
    for (const Project &p : f.state->projectAncestry(innermost)) {
        names.append(p.name);
    }
    EXPECT_EQ(names, (QStringList{"outer", "inner", "innermost"}));
    EXPECT_EQ(f.state->projectAncestry(makeProject("free", "/free")).size(), 1);
    QStringList links;
    // Links come out service by service, in the order of the workspace and then in that of the
    // service's own list, and each item names the service it came from.
    for (const ProjectLinkItem &item : f.state->projectLinkItems(innermost, f.workspace(w.id))) {
        links.append(item.link.label + u'@' + (item.service ? item.service->name : QStringLiteral("-")));
    }
    EXPECT_EQ(links, (QStringList{"a0@a", "a1@a", "b0@b", "b1@b"}));
}

// Both services lie in the folder being added, but taken already has a project and must keep it.
// Just the one without a project is claimed.
TEST(FolderProjects, AddingClaimsOnlyServicesWithoutAProjectAndFindsExistingFolders)
{
    Folders f;
    const QString home = paths::homeFolder();
    Project other = makeProject("other", QStringLiteral("/srv"));
    const Service free = serviceIn("free", QStringLiteral("~/code/site/web"));
    const Service taken = serviceIn("taken", QStringLiteral("~/code/site/api"), other.id);
    Workspace w = makeWorkspace("W", {free, taken});
    w.folders = {other};
    f.state->addWorkspace(w);
    // With the sidebar hidden, adding the project completes the addProject task of the guide but
    // not openProjectMenu, as checked below.
    f.state->interfaceFlagStore().setSidebarVisible(false);

    // The path is given in full with a slash at the end. It is stored with the home folder as "~"
    // and without the slash, and the last part of it, "site", becomes the name.
    const std::optional<Project> added = f.state->addProject(home + QStringLiteral("/code/site/"), w.id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->rootPath, "~/code/site");
    EXPECT_EQ(added->name, "site");
    EXPECT_EQ(f.stored(free.id)->projectId, added->id);
    // The project id is kept both in the stored service and in the running view model, and the two
    // have to be changed together.
    EXPECT_EQ(f.state->viewModel(free.id)->project().projectId, added->id);
    EXPECT_EQ(f.stored(taken.id)->projectId, other.id);
    const auto &done = f.state->settings().guide.completedTasks;
    EXPECT_TRUE(done.contains(GuideTask::addProject));
    EXPECT_FALSE(done.contains(GuideTask::openProjectMenu));

    // The same folder written differently is the same project; nothing new is stored.
    const int foldersBefore = int(f.workspace(w.id).folders.size());
    EXPECT_EQ(f.state->addProject(QStringLiteral("~/code/./site"), w.id)->id, added->id);
    EXPECT_EQ(f.workspace(w.id).folders.size(), foldersBefore);
    EXPECT_FALSE(f.state->addProject(QStringLiteral("/x"), QUuid::createUuid()));

    // Saving may still be pending, so the test settles first and then reads the configuration
    // through a new seed, which shows what reached the disk.
    StateHarness::settle();
    const Configuration saved = f.h.seed()->manager->configuration();
    ASSERT_EQ(saved.workspaces.size(), 1);
    EXPECT_TRUE(saved.workspaces[0].projectWithId(added->id));
}

// The first call goes to a folder without a project, so the project keeps its id and name and
// takes the services below it along. The second goes to a folder that already has a project, so
// the two are merged.
TEST(FolderProjects, RelocatingMovesServiceFoldersAlongOrMergesIntoTheProjectThere)
{
    Folders f;
    Project app = makeProject("app", QStringLiteral("/old/app"));
    Project target = makeProject("target", QStringLiteral("/merged"));
    const Service inside = serviceIn("inside", QStringLiteral("/old/app/web"), app.id);
    const Service outside = serviceIn("outside", QStringLiteral("/else/tool"), app.id);
    Workspace w = makeWorkspace("W", {inside, outside});
    w.folders = {app, target};
    f.state->addWorkspace(w);

    // The old root is replaced at the front of service folders that lie in it: /old/app/web
    // becomes /new/app/web. The service in /else/tool belongs to the project by id but lies
    // outside the root, so its folder stays.
    f.state->relocateProject(app.id, QStringLiteral("/new/app/"));
    EXPECT_EQ(f.state->projectWithId(app.id)->rootPath, "/new/app");
    EXPECT_EQ(f.state->projectWithId(app.id)->name, "app");
    EXPECT_EQ(f.stored(inside.id)->workingDirectory, "/new/app/web");
    EXPECT_EQ(f.stored(inside.id)->projectId, app.id);
    EXPECT_EQ(f.stored(outside.id)->workingDirectory, "/else/tool");

    // The project at /merged survives and app disappears. The service folder moves again, from
    // /new/app/web to /merged/web, and its projectId now has to name target, in the store and in
    // the view model.
    f.state->relocateProject(app.id, QStringLiteral("/merged"));
    EXPECT_FALSE(f.state->projectWithId(app.id));
    EXPECT_EQ(f.stored(inside.id)->workingDirectory, "/merged/web");
    EXPECT_EQ(f.stored(inside.id)->projectId, target.id);
    EXPECT_EQ(f.state->viewModel(inside.id)->project().projectId, target.id);
}

TEST(FolderProjects, RemovingKeepsTheServicesWithoutAProjectAndDeletesOnlyTheProjectsFile)
{
    Folders f;
    Project app = makeProject("app", QStringLiteral("/repo/app"));
    Project lib = makeProject("lib", QStringLiteral("/repo/lib"));
    const Service s = serviceIn("s", QStringLiteral("/repo/app"), app.id);
    Workspace w = makeWorkspace("W", {s});
    w.folders = {app, lib};
    f.state->addWorkspace(w);
    // Lets the project be saved before it is removed. Otherwise its absence from the saved
    // configuration could mean that it had never been written.
    StateHarness::settle();

    f.state->removeProject(app.id);
    EXPECT_FALSE(f.state->projectWithId(app.id));
    EXPECT_TRUE(f.state->projectWithId(lib.id));
    ASSERT_TRUE(f.stored(s.id));
    EXPECT_FALSE(f.stored(s.id)->projectId);
    EXPECT_FALSE(f.state->viewModel(s.id)->project().projectId);
    StateHarness::settle();
    const Configuration saved = f.h.seed()->manager->configuration();
    EXPECT_FALSE(saved.workspaces[0].projectWithId(app.id));
    EXPECT_TRUE(saved.workspaces[0].projectWithId(lib.id));
    // The list named projects holds services, so this checks that the service itself was kept on
    // disk.
    EXPECT_EQ(saved.workspaces[0].projects.size(), 1);
}

// One service belongs to the project by id, one by folder alone, and one not at all. The first two
// are removed, the third stays.
TEST(FolderProjects, RemovingWithServicesRemovesEachServiceFirst)
{
    Folders f;
    const QString root = f.h.dir.filePath(QStringLiteral("repo/app"));
    // The folder has to exist on disk, because service a is started in it below.
    QDir().mkpath(root);
    Project app = makeProject("app", root);
    const Service a = serviceIn("a", root, app.id);
    const Service b = serviceIn("b", root + QStringLiteral("/b"));
    const Service other = serviceIn("other", QStringLiteral("/else"));
    Workspace w = makeWorkspace("W", {a, b, other});
    w.folders = {app};
    f.state->addWorkspace(w);
    // Service a is running when the project is removed, so the removal has to deal with a live
    // process as well as with stored data.
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(a.id)));
    f.state->addLayout(makeLayout("Only a", w.id, {a.id}));

    // The removal is a coroutine. Waiting for it matters, since the checks that follow would
    // otherwise look at a state in which services are still being removed.
    QCoro::waitFor(f.state->removeProjectAndServices(app.id));
    EXPECT_FALSE(f.state->projectWithId(app.id));
    EXPECT_FALSE(f.stored(a.id));
    EXPECT_FALSE(f.stored(b.id));
    EXPECT_TRUE(f.stored(other.id));
    EXPECT_FALSE(f.state->viewModel(a.id));
    // The one view showed nothing but a, so it goes together with that service.
    EXPECT_TRUE(f.state->layouts().isEmpty());
    // The event counts removed services, not the folder project: one for a and one for b.
    EXPECT_EQ(f.h.telemetry->events.count("project_deleted"), 2);
}

// A move must keep the process running, carry the tab's file to the new workspace folder, give the
// service a project there, and take the selection along.
TEST(WorkspaceMoves, AServiceMovesWithItsTabsFilesAndTheSelectionFollowsIt)
{
    Folders f;
    const QString folder = f.h.dir.filePath(QStringLiteral("web"));
    QDir().mkpath(folder);
    Service s = serviceIn("web", folder);
    const Workspace source = makeWorkspace("source", {s});
    const Workspace target = makeWorkspace("target");
    f.state->addWorkspace(source);
    f.state->addWorkspace(target);
    // The tab names the service and no workspace, so the folder its file belongs in follows from
    // where the service is. It is put both in the session double and on disk.
    const BrowserSession tab = BrowserSession::makeNew(QStringLiteral("http://localhost:1/"), s.id);
    f.h.sessions->browserSessions.insert(tab.id, tab);
    f.state->configManager().saveBrowserSession(tab);
    const QString oldFile =
        f.workspaceFolder(source.id) + QStringLiteral("/browsers/") + json::uuidText(tab.id) + QStringLiteral(".json");
    const QString newFile =
        f.workspaceFolder(target.id) + QStringLiteral("/browsers/") + json::uuidText(tab.id) + QStringLiteral(".json");
    // Confirms that the file starts out in the source folder. Without this the later check that it
    // is gone from there would prove nothing.
    ASSERT_TRUE(QFile::exists(oldFile));
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    // Remembered to show that the move does not restart the service: the same pid has to be there
    // afterwards.
    const auto pid = f.state->viewModel(s.id)->project().pid;
    f.state->selectionStore().setSelectedWorkspaceId(source.id);
    StateHarness::settle();
    f.state->selectionStore().setSelectedProjectId(s.id);

    EXPECT_TRUE(f.state->moveServiceToWorkspace(s.id, target.id));
    EXPECT_TRUE(f.workspace(source.id).projects.isEmpty());
    ASSERT_EQ(f.workspace(target.id).projects.size(), 1);
    // The target began without folder projects, so the move must have made one for the service's
    // folder. Both paths are normalized before they are compared, since the stored root may be
    // spelled differently.
    const std::optional<QUuid> projectId = f.workspace(target.id).projects[0].projectId;
    ASSERT_TRUE(projectId);
    EXPECT_EQ(paths::normalize(f.workspace(target.id).projectWithId(*projectId)->rootPath), paths::normalize(folder));
    EXPECT_EQ(f.state->viewModel(s.id)->project().projectId, projectId);
    EXPECT_EQ(f.state->viewModel(s.id)->project().pid, pid);
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_TRUE(QFile::exists(newFile));
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), target.id);
    EXPECT_EQ(f.h.telemetry->events.count("project_moved"), 1);

    // Already there, or to nowhere.
    EXPECT_TRUE(f.state->moveServiceToWorkspace(s.id, target.id));
    EXPECT_FALSE(f.state->moveServiceToWorkspace(s.id, QUuid::createUuid()));
    EXPECT_FALSE(f.state->moveServiceToWorkspace(QUuid::createUuid(), target.id));
    EXPECT_EQ(f.h.telemetry->events.count("project_moved"), 1);

    StateHarness::settle();
    const Configuration saved = f.h.seed()->manager->configuration();
    for (const Workspace &w : saved.workspaces) {
        // On disk the service must be in one workspace only: one in the target and none in any
        // other.
        EXPECT_EQ(w.projects.size(), w.id == target.id ? 1 : 0) << w.name.toStdString();
    }
}

TEST(WorkspaceMoves, AnUnselectedServiceLeavesTheWorkspaceSelectionAlone)
{
    Folders f;
    const Service s = serviceIn("web", QStringLiteral("/srv/web"));
    const Workspace source = makeWorkspace("source", {s});
    const Workspace target = makeWorkspace("target");
    f.state->addWorkspace(source);
    f.state->addWorkspace(target);
    f.state->selectionStore().setSelectedWorkspaceId(source.id);
    StateHarness::settle();
    // The source workspace stays selected while no service is, so there is no selected service
    // whose move could pull the workspace selection along.
    f.state->selectionStore().setSelectedProjectId(std::nullopt);
    ASSERT_TRUE(f.state->moveServiceToWorkspace(s.id, target.id));
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), source.id);
}

struct ProjectMoveCase {
    const char *name;
    // Decides whether the target already has a project for the same folder, and with it which of
    // the two project ids survives.
    bool targetHasFolder;
};

class ProjectMoves : public ::testing::TestWithParam<ProjectMoveCase> {};

// Either way the target ends up with one project for the folder and two services in it, and the
// service outside the folder stays in the source.
TEST_P(ProjectMoves, MoveTheProjectWithItsServicesWithoutDuplicatingAFolder)
{
    const ProjectMoveCase &c = GetParam();
    Folders f;
    Project app = makeProject("app", QStringLiteral("/repo/app"));
    const Service a = serviceIn("a", QStringLiteral("/repo/app"), app.id);
    const Service b = serviceIn("b", QStringLiteral("/repo/app/b"));
    const Service stays = serviceIn("stays", QStringLiteral("/else"));
    Workspace source = makeWorkspace("source", {a, b, stays});
    source.folders = {app};
    Workspace target = makeWorkspace("target");
    // The slash at the end makes this a different string for the same folder, so comparing the
    // roots as plain text would leave two projects in the target.
    Project existing = makeProject("there", QStringLiteral("/repo/app/"));
    if (c.targetHasFolder) {
        target.folders = {existing};
    }
    f.state->addWorkspace(source);
    f.state->addWorkspace(target);

    f.state->moveProjectToWorkspace(app.id, target.id);
    const Workspace now = f.workspace(target.id);
    ASSERT_EQ(now.folders.size(), 1);
    // A project already in the target wins and the moved one is merged into it. Without one, the
    // moved project keeps its id.
    const QUuid expected = c.targetHasFolder ? existing.id : app.id;
    EXPECT_EQ(now.folders[0].id, expected);
    ASSERT_EQ(now.projects.size(), 2);
    for (const Service &s : now.projects) {
        // Checked by resolving the service and not by reading its projectId, so that b, which
        // started without an id and was found by its folder, is covered too.
        EXPECT_EQ(now.projectForService(s)->id, expected) << s.name.toStdString();
    }
    EXPECT_FALSE(f.workspace(source.id).projectWithId(app.id));
    EXPECT_EQ(f.workspace(source.id).projects.size(), 1);
    // The event is sent for each service that moved, a and b, and not once more for the project.
    EXPECT_EQ(f.h.telemetry->events.count("project_moved"), 2);
}

INSTANTIATE_TEST_SUITE_P(WorkspaceMoves, ProjectMoves,
                         ::testing::Values(ProjectMoveCase{"IntoAWorkspaceWithoutTheFolder", false},
                                           ProjectMoveCase{"IntoAWorkspaceThatHasTheFolder", true}),
                         [](const ::testing::TestParamInfo<ProjectMoveCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
