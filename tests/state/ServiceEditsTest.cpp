// Adding, changing and removing services: where a new service is shown, how both copies of a
// service follow a change, what a removal cleans up, and that removing one service never takes
// unrelated panes or views with it.

#include "StateHarness.h"

#include "model/Paths.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <csignal>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Stands in for the layout operations and records two of the calls the state makes. Only the
// command text is kept, so a test can compare the list of changes directly.
struct EditLayoutOps : RecordingLayoutOps {
    QStringList commandChanges;
    int prunes = 0;
    void serviceCommandDidChange(const Service &service) override { commandChanges.append(service.command); }
    void pruneServicesStartingResumedApp() override { ++prunes; }
};

// A state loaded from a profile with no workspaces or views added, plus shortcuts for reading it
// back. The lookups return copies taken at the time of the call, so a test must ask again after
// each change.
struct Edits {
    StateHarness h;
    // Shared with the harness, so a test can still read the recorded calls after the state has
    // been given the same object.
    std::shared_ptr<EditLayoutOps> layoutOps = std::make_shared<EditLayoutOps>();
    AppState *state = nullptr;
    Edits()
    {
        {
            // The inner scope ends the seed's life before the state is made, so the settings are
            // written and its manager is gone by the time the profile is loaded.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            // With the start view marked as made, tests can compare the whole list of views with
            // the ones they add themselves.
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        // Must be set before make(), since that is where the state is built from what the harness
        // holds.
        h.layoutOps = layoutOps;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    Workspace workspace(const QUuid &id) const { return workspaceIn(*state, id); }
    std::optional<Service> stored(const QUuid &serviceId) const { return storedServiceIn(*state, serviceId); }
    bool guideDone(GuideTask task) const { return state->settings().guide.completedTasks.contains(task); }
    QStringList viewNames() const
    {
        QStringList names;
        for (const Layout &l : state->layouts()) {
            names.append(l.name);
        }
        return names;
    }
    // What a fresh load reads back from the profile folder.
    Configuration saved()
    {
        // Settling first lets pending writes finish; the new seed then reads the files with a
        // manager of its own, so the result shows what was stored and not what the state has in
        // memory.
        StateHarness::settle();
        return h.seed()->manager->configuration();
    }
};

// The root is kept exactly as passed, so a test can use the short "~" form and check how it is
// matched with a full path.
Project editsProject(const QString &name, const QString &root)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = root;
    p.createdAt = QDateTime::currentDateTimeUtc();
    p.updatedAt = p.createdAt;
    return p;
}

TEST(ServiceStates, TheStoredRecordFollowsTheViewModelAndRunningCompletesTheGuideTask)
{
    Edits f;
    const Service s = makeService("web");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    // Running is left out of this list because it is the state that completes the guide task, and
    // the check after the loop needs the task to be still open.
    for (ProcessState state : {ProcessState::starting, ProcessState::stopping, ProcessState::stopped,
                               ProcessState::failed, ProcessState::crashed}) {
        // Only the view model is changed here; the stored copy has to follow without any further
        // call.
        f.state->viewModel(s.id)->setState(state);
        EXPECT_EQ(f.stored(s.id)->state, state);
    }
    EXPECT_FALSE(f.guideDone(GuideTask::startService));
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    EXPECT_EQ(f.stored(s.id)->state, ProcessState::running);
    // The process id must be copied along with the state, otherwise the stored record would say
    // running without naming its process.
    EXPECT_EQ(f.stored(s.id)->pid, f.state->viewModel(s.id)->project().pid);
    EXPECT_TRUE(f.guideDone(GuideTask::startService));
    // Only a lower bound is checked, since the number of prunes during one start is not part of
    // what this test fixes.
    EXPECT_GT(f.layoutOps->prunes, 0);
}

TEST(ServiceStates, OnlyTheFirstWorkspaceHoldingTheIdIsUpdatedAndUnheldServicesStillCount)
{
    Edits f;
    const Service s = makeService("web");
    const Workspace first = makeWorkspace("first", {s});
    const Workspace second = makeWorkspace("second", {s});
    f.state->addWorkspace(first);
    f.state->addWorkspace(second);
    // Both workspaces hold the same id, and the search stops at the first match in workspace
    // order, so "second" keeps its stopped copy.
    f.state->serviceStateDidChange(s, ProcessState::failed);
    EXPECT_EQ(f.workspace(first.id).projects[0].state, ProcessState::failed);
    EXPECT_EQ(f.workspace(second.id).projects[0].state, ProcessState::stopped);

    // No workspace holds this service, so there is no record to update, yet the guide task is
    // completed all the same.
    f.state->serviceStateDidChange(makeService("gone"), ProcessState::running);
    EXPECT_TRUE(f.guideDone(GuideTask::startService));
}

// Where a service added with the select flag is shown.
struct PlaceCase {
    const char *name;
    bool firstService;
    // orphanPane is a single pane whose id belongs to no service, and split has two of them.
    // livePane shows the existing service. otherWorkspace is an orphan pane in a view of a
    // different workspace.
    enum Selected { none, orphanPane, livePane, split, otherWorkspace } selected;
    bool viewTakesPane;   // the selected view's pane now shows the new service
    bool newViewMade;     // a view named after the service was added and selected
    bool serviceSelected; // the service itself is selected
};

// GoogleTest finds this overload by its name and argument type and uses it to print the parameter
// by its case name.
void PrintTo(const PlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServicePlacement : public ::testing::TestWithParam<PlaceCase> {};

// Builds the selection the case asks for, adds a service with the select flag, and checks the
// three possible places: the selected view's pane, a new view, or the service selection.
TEST_P(ServicePlacement, PutsTheNewServiceInAnEmptyPaneItsOwnViewOrTheSelection)
{
    const PlaceCase &c = GetParam();
    Edits f;
    const Service existing = makeService("existing");
    // For a first service the workspace starts empty; otherwise it already holds one, which
    // changes both the placement and the sidebar.
    const Workspace w = makeWorkspace("W", c.firstService ? QList<Service>{} : QList<Service>{existing});
    const Workspace elsewhere = makeWorkspace("elsewhere");
    f.state->addWorkspace(w);
    f.state->addWorkspace(elsewhere);
    // Hidden beforehand so that the check at the end can tell whether adding the service brought
    // it back.
    f.state->interfaceFlagStore().setSidebarVisible(false);
    std::optional<Layout> selected;
    switch (c.selected) {
    case PlaceCase::none:
        break;
    case PlaceCase::orphanPane:
        // A fresh random id matches no service, which is what makes the pane an orphan that may be
        // reused.
        selected = makeLayout("Old", w.id, {QUuid::createUuid()});
        break;
    case PlaceCase::livePane:
        selected = makeLayout("Old", w.id, {existing.id});
        break;
    case PlaceCase::split:
        selected = makeLayout("Old", w.id, {QUuid::createUuid(), QUuid::createUuid()});
        break;
    case PlaceCase::otherWorkspace:
        selected = makeLayout("Old", elsewhere.id, {QUuid::createUuid()});
        break;
    }
    if (selected) {
        f.state->addLayout(*selected);
        f.state->selectionStore().setSelectedLayoutId(selected->id);
    } else {
        // Cleared explicitly, so the case does not depend on what adding the workspaces may have
        // selected.
        f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    }
    // Counted after the case's own view has been added, so the difference later is only what
    // addService made.
    const int viewsBefore = int(f.state->layouts().size());

    const Service added = makeService("api");
    ASSERT_TRUE(f.state->addService(added, w.id, true));
    EXPECT_TRUE(f.state->viewModel(added.id));
    EXPECT_TRUE(f.guideDone(GuideTask::addService));
    ASSERT_TRUE(f.stored(added.id));
    // makeService is given no folder project here, so addService must have seen to it that the
    // stored service belongs to one.
    EXPECT_TRUE(f.stored(added.id)->projectId);

    if (selected) {
        const Layout now = *f.state->layoutWithId(selected->id);
        EXPECT_EQ(now.root.projectIds().contains(added.id), c.viewTakesPane);
        // A view that takes the service is also renamed after it: "Old" becomes "api" when the
        // pane is filled and stays "Old" otherwise.
        EXPECT_EQ(now.name, c.viewTakesPane ? QStringLiteral("api") : QStringLiteral("Old"));
        if (c.viewTakesPane) {
            // The pane is filled in place and keeps its id; replacing it with a new pane would
            // break whatever refers to it by id.
            EXPECT_EQ(now.root.allPanels().first().id, selected->root.allPanels().first().id);
        }
    }
    EXPECT_EQ(int(f.state->layouts().size()), viewsBefore + (c.newViewMade ? 1 : 0));
    if (c.newViewMade) {
        // A new view is expected at the end of the list.
        const Layout made = f.state->layouts().last();
        EXPECT_EQ(made.name, "api");
        EXPECT_EQ(made.icon, "square.grid.2x2");
        EXPECT_EQ(made.root.projectIds(), (QList<QUuid>{added.id}));
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), made.id);
    }
    // Comparing an empty optional with an id gives false, so this also covers the cases in which
    // no service is selected.
    EXPECT_EQ(f.state->selectionStore().selectedProjectId() == added.id, c.serviceSelected);
    // Only a workspace's first service opens the sidebar and completes the project menu task;
    // later ones leave both alone.
    EXPECT_EQ(f.state->interfaceFlagStore().sidebarVisible(), c.firstService);
    EXPECT_EQ(f.guideDone(GuideTask::openProjectMenu), c.firstService);
    EXPECT_EQ(f.h.telemetry->events.count("project_created"), 1);
}

// An orphan pane is reused for first and later services alike. Without one, a first service gets
// its own view and a later one is just selected. SecondOtherWorkspace shows that an orphan pane
// does not count when its view belongs to another workspace.
INSTANTIATE_TEST_SUITE_P(
    ServiceEdits, ServicePlacement,
    ::testing::Values(PlaceCase{"FirstNoView", true, PlaceCase::none, false, true, false},
                      PlaceCase{"FirstSplit", true, PlaceCase::split, false, true, false},
                      PlaceCase{"FirstOrphanPane", true, PlaceCase::orphanPane, true, false, false},
                      PlaceCase{"SecondNoView", false, PlaceCase::none, false, false, true},
                      PlaceCase{"SecondOrphanPane", false, PlaceCase::orphanPane, true, false, false},
                      PlaceCase{"SecondSplit", false, PlaceCase::split, false, false, true},
                      PlaceCase{"SecondOtherWorkspace", false, PlaceCase::otherWorkspace, false, false, true},
                      PlaceCase{"SecondLivePane", false, PlaceCase::livePane, false, false, true}),
    [](const ::testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

TEST(ServiceEdits, AddingWithoutSelectingOrToAnUnknownWorkspace)
{
    Edits f;
    const Workspace w = makeWorkspace("W", {makeService("existing")});
    f.state->addWorkspace(w);
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    const Service quiet = makeService("quiet");
    // Without the select flag the service is stored but nothing is shown: no service selection and
    // no new view.
    ASSERT_TRUE(f.state->addService(quiet, w.id, false));
    EXPECT_FALSE(f.state->selectionStore().selectedProjectId());
    EXPECT_TRUE(f.state->layouts().isEmpty());

    f.h.telemetry->events.clear();
    const Service lost = makeService("lost");
    // An unknown workspace makes the call fail before it leaves any trace: no view model and no
    // event.
    EXPECT_FALSE(f.state->addService(lost, QUuid::createUuid(), true));
    EXPECT_FALSE(f.state->viewModel(lost.id));
    EXPECT_FALSE(f.h.telemetry->events.contains("project_created"));

    // Both services reach the profile folder.
    const Configuration saved = f.saved();
    ASSERT_EQ(saved.workspaces.size(), 1);
    EXPECT_EQ(saved.workspaces[0].projects.size(), 2);
}

TEST(ServiceEdits, ChangingKeepsTheRunningStateAndTellsDevicesOnlyOfCommandChanges)
{
    Edits f;
    const Service s = makeService("web");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    const auto pid = f.state->viewModel(s.id)->project().pid;

    // Starts from the stored copy, so the name is the only real change; the stale state and the
    // missing pid below must both be ignored.
    Service renamed = *f.stored(s.id);
    renamed.name = QStringLiteral("site");
    renamed.state = ProcessState::stopped; // the caller's copy may carry a stale state
    renamed.pid.reset();
    f.state->updateService(renamed);
    EXPECT_EQ(f.state->viewModel(s.id)->project().name, "site");
    EXPECT_EQ(f.state->viewModel(s.id)->project().state, ProcessState::running);
    EXPECT_EQ(f.state->viewModel(s.id)->project().pid, pid);
    EXPECT_EQ(f.stored(s.id)->name, "site");
    EXPECT_EQ(f.stored(s.id)->state, ProcessState::running);
    // A rename is not reported to the layout operations. Only a different command is, as the next
    // step shows.
    EXPECT_TRUE(f.layoutOps->commandChanges.isEmpty());

    Service recommanded = *f.stored(s.id);
    recommanded.command = QStringLiteral("sleep 31");
    f.state->updateService(recommanded);
    EXPECT_EQ(f.layoutOps->commandChanges, (QStringList{"sleep 31"}));
    EXPECT_EQ(f.saved().workspaces[0].projects[0].name, "site");

    // A service no workspace holds: nothing is saved, the view model still follows.
    Service loose = makeService("loose");
    f.state->createServiceViewModel(loose);
    loose.name = QStringLiteral("still loose");
    f.state->updateService(loose);
    EXPECT_EQ(f.state->viewModel(loose.id)->project().name, "still loose");
    EXPECT_FALSE(f.stored(loose.id));
}

// The service starts in project "app" with a remembered run folder. Changing the directory has to
// update the path, the project and that run folder together.
TEST(ServiceEdits, ANewWorkingFolderMovesTheServiceToThatFoldersProjectAndForgetsItsRunFolder)
{
    Edits f;
    const QString home = paths::homeFolder();
    Project app = editsProject("app", QStringLiteral("~/code/app"));
    Project lib = editsProject("lib", QStringLiteral("~/code/lib"));
    Service s = makeService("web");
    s.workingDirectory = QStringLiteral("~/code/app/web");
    s.projectId = app.id;
    Workspace w = makeWorkspace("W", {s});
    w.folders = {app, lib};
    f.state->addWorkspace(w);
    TransientState transient = f.state->configManager().transientState();
    // An override left over from the old directory; if it survived the move, it would still point
    // at a folder unrelated to the new one.
    transient.serviceRunFolders.insert(s.id, QStringLiteral("/tmp/worktree"));
    f.state->configManager().setTransientState(transient);

    // The path is deliberately untidy. The double slash, the "." step and the trailing slash are
    // dropped and the home part becomes "~", giving "~/code/lib/src", which lies under lib's root
    // "~/code/lib".
    f.state->setServiceWorkingDirectory(*f.stored(s.id), home + QStringLiteral("//code/./lib/src/"));
    EXPECT_EQ(f.stored(s.id)->workingDirectory, "~/code/lib/src");
    EXPECT_EQ(f.stored(s.id)->projectId, lib.id);
    EXPECT_EQ(f.state->viewModel(s.id)->project().projectId, lib.id);
    EXPECT_FALSE(f.state->configManager().transientState().serviceRunFolders.contains(s.id));

    // A folder no project holds gets a project of its own.
    f.state->setServiceWorkingDirectory(*f.stored(s.id), QStringLiteral("/srv/elsewhere"));
    // The id is generated by the state, so it is read back from the service and then looked up in
    // the same workspace.
    const std::optional<QUuid> projectId = f.stored(s.id)->projectId;
    ASSERT_TRUE(projectId);
    EXPECT_EQ(f.workspace(w.id).projectWithId(*projectId)->rootPath, "/srv/elsewhere");
}

TEST(ServiceEdits, CreatingAViewModelTwiceKeepsOnlyTheSecond)
{
    Edits f;
    const Service s = makeService("web");
    ServiceViewModel *first = f.state->createServiceViewModel(s);
    ServiceViewModel *second = f.state->createServiceViewModel(s);
    EXPECT_NE(first, second);
    EXPECT_EQ(f.state->viewModel(s.id), second);
    // The id must be listed once, not once per creation, and the log buffer found by id must be
    // the second model's.
    EXPECT_EQ(f.state->serviceRunStore().viewModelIds().count(s.id), 1);
    EXPECT_EQ(f.state->logBuffer(s.id), second->logBuffer());
}

// Notes the order of closed tabs and then calls the base class, so that closing still has its
// normal effect on the stored sessions.
struct RemovalSessions : SessionStorePort {
    QList<QUuid> closedTabs;
    void closeBrowserSession(const QUuid &id) override
    {
        closedTabs.append(id);
        SessionStorePort::closeBrowserSession(id);
    }
};

TEST(ServiceRemoval, StopsTheServiceAndCleansUpSessionsPanesAndFiles)
{
    Edits f;
    auto sessions = std::make_shared<RemovalSessions>();
    f.h.sessions = sessions;
    // The fixture has already made a state with the default sessions, so another is built with the
    // recording ones, and the pointer must be moved to it before anything else is used.
    f.state = &f.h.make();
    f.h.load();
    const Service gone = makeService("gone");
    const Service kept = makeService("kept");
    const Workspace w = makeWorkspace("W", {gone, kept});
    f.state->addWorkspace(w);
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(gone.id)));
    // Read before the removal, because the view model that knows the pid is gone afterwards.
    const qint32 pid = *f.state->viewModel(gone.id)->project().pid;

    AgentSession agent;
    agent.id = QUuid::createUuid();
    agent.projectId = gone.id;
    sessions->agentSessions.insert(agent.id, agent);
    const BrowserSession tab = BrowserSession::makeNew(QStringLiteral("http://localhost:1/"), gone.id);
    const BrowserSession otherTab = BrowserSession::makeNew(QStringLiteral("http://localhost:2/"), kept.id);
    sessions->browserSessions.insert(tab.id, tab);
    sessions->browserSessions.insert(otherTab.id, otherTab);

    Layout mixed = makeLayout("Mixed", w.id, {gone.id, kept.id});
    // Mixed ends up with three panes: the removed service, the kept one, and an agent pane tied to
    // the removed service. Only the first may disappear.
    mixed.root =
        LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, mixed.root,
                          LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{agent.id, gone.id, AgentType()}));
    const Layout only = makeLayout("Only", w.id, {gone.id});
    const Layout untouched = makeLayout("Untouched", w.id, {kept.id});
    for (const Layout &l : {mixed, only, untouched}) {
        f.state->addLayout(l);
    }
    // Taken before the removal so that the check below can show that views without the service are
    // not even restamped.
    const QDateTime untouchedStamp = f.state->layoutWithId(untouched.id)->updatedAt;
    f.state->selectionStore().setSelectedLayoutId(mixed.id);
    f.state->selectionStore().setSelectedProjectId(gone.id);

    QCoro::waitFor(f.state->removeService(gone.id, w.id));
    // Signal 0 sends nothing and only asks whether the process exists, so a non-zero result means
    // it has gone. It is polled because the process may take a moment to disappear.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_FALSE(f.state->viewModel(gone.id));
    EXPECT_FALSE(f.state->logBuffer(gone.id));
    EXPECT_FALSE(f.stored(gone.id));
    // The agent session outlives the service and only loses its link to it, whereas the service's
    // browser tab is closed.
    EXPECT_FALSE(sessions->agentSessions[agent.id].projectId);
    EXPECT_EQ(sessions->closedTabs, (QList<QUuid>{tab.id}));
    EXPECT_TRUE(sessions->browserSessions.contains(otherTab.id));

    // "Only" showed nothing but the removed service, so the whole view goes with its last pane.
    EXPECT_EQ(f.viewNames(), (QStringList{"Mixed", "Untouched"}));
    const Layout mixedNow = *f.state->layoutWithId(mixed.id);
    EXPECT_EQ(mixedNow.root.projectIds(), (QList<QUuid>{kept.id}));
    ASSERT_EQ(mixedNow.root.agentSessionIds(), (QList<QUuid>{agent.id}));
    const auto agentPane = mixedNow.root.findPanel(*mixedNow.root.panelIdForAgentSession(agent.id));
    // The link is kept in two places, the session and the pane's content, and both must be
    // cleared.
    EXPECT_FALSE(agentPane->content.asAgent()->projectId);
    EXPECT_EQ(f.state->layoutWithId(untouched.id)->updatedAt, untouchedStamp);

    // A view was selected: only the service selection goes.
    EXPECT_FALSE(f.state->selectionStore().selectedProjectId());
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), mixed.id);
    EXPECT_EQ(f.h.telemetry->events.count("project_deleted"), 1);
    const Configuration saved = f.saved();
    ASSERT_EQ(saved.workspaces[0].projects.size(), 1);
    EXPECT_EQ(saved.workspaces[0].projects[0].id, kept.id);
}

// Removing a service must leave empty panes and empty views alone: only the removed service's
// panes go.
TEST(ServiceRemoval, PrunesOnlyThePanesOfTheRemovedServiceAndKeepsEmptyViews)
{
    Edits f;
    const Service gone = makeService("gone");
    const Workspace w = makeWorkspace("W", {gone});
    f.state->addWorkspace(w);
    const Layout fresh = Layout::makeNew(w.id); // "New View" with one empty pane
    // The second id belongs to no service, so this pane is already an orphan before the removal
    // and must survive it.
    const Layout withEmptyPane = makeLayout("Half", w.id, {gone.id, QUuid::createUuid()});
    f.state->addLayout(fresh);
    f.state->addLayout(withEmptyPane);

    QCoro::waitFor(f.state->removeService(gone.id, w.id));
    EXPECT_EQ(f.viewNames(), (QStringList{"New View", "Half"}));
    EXPECT_EQ(f.state->layoutWithId(fresh.id)->root.allPanels().size(), 1);
    const Layout half = *f.state->layoutWithId(withEmptyPane.id);
    // The split collapses once the removed service's pane is gone, so the root itself is the
    // remaining orphan pane checked below.
    ASSERT_EQ(half.root.allPanels().size(), 1);
    EXPECT_TRUE(f.state->isOrphanedServicePanel(half.root));
}

TEST(ServiceRemoval, ASelectedServiceWithoutAViewFallsBackToTheWorkspacesView)
{
    Edits f;
    const Service gone = makeService("gone");
    const Service kept = makeService("kept");
    const Workspace w = makeWorkspace("W", {gone, kept});
    f.state->addWorkspace(w);
    const Layout view = makeLayout("Main", w.id, {kept.id});
    f.state->addLayout(view);
    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    // The workspace switch must finish before the view is cleared; otherwise its late step could
    // select a view again and spoil the setup.
    StateHarness::settle();
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    f.state->selectionStore().setSelectedProjectId(gone.id);
    QCoro::waitFor(f.state->removeService(gone.id, w.id));
    EXPECT_FALSE(f.state->selectionStore().selectedProjectId());
    // With its service gone and no view selected, the window would show nothing, so the
    // workspace's view is selected instead.
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), view.id);
}

TEST(ServiceRemoval, AnUnknownWorkspaceForgetsTheServiceInMemoryOnly)
{
    Edits f;
    const Service s = makeService("s");
    const Workspace w = makeWorkspace("W", {s});
    f.state->addWorkspace(w);
    f.state->addLayout(makeLayout("Only", w.id, {s.id}));
    // The service exists but the workspace id does not. The view model is dropped, while the
    // stored record, the view and its pane stay, and no deletion is recorded.
    QCoro::waitFor(f.state->removeService(s.id, QUuid::createUuid()));
    EXPECT_FALSE(f.state->viewModel(s.id));
    EXPECT_TRUE(f.stored(s.id));
    EXPECT_EQ(f.viewNames(), (QStringList{"Only"}));
    EXPECT_FALSE(f.h.telemetry->events.contains("project_deleted"));
}

} // namespace

namespace {

// A fixed-seed run of service and folder-project edits and moves. After every step each service is
// stored once, has its view model and a folder project of its own workspace, every view that
// showed no service before the step is still there, and no pane of a removed service is left.
TEST(ServiceEditSequences, RandomEditsKeepServicesViewsAndPanesConsistent)
{
    Edits f;
    // The same seed gives the same sequence of steps, so a failure can be repeated. Adding or
    // reordering a draw changes all later steps.
    QRandomGenerator random(1234);
    QList<QUuid> workspaceIds;
    for (const char *name : {"A", "B", "C"}) {
        const Workspace w = makeWorkspace(name);
        f.state->addWorkspace(w);
        workspaceIds.append(w.id);
    }
    // One empty "New View" per workspace; an added service may fill its pane.
    for (const QUuid &id : workspaceIds) {
        f.state->addLayout(Layout::makeNew(id));
    }
    QSet<QUuid> removed;
    // Collects the ids from all workspaces without removing duplicates, so that a service stored
    // twice shows up in the size check below.
    const auto live = [&] {
        QList<QUuid> ids;
        for (const Workspace &w : f.state->workspaces()) {
            for (const Service &s : w.projects) {
                ids.append(s.id);
            }
        }
        return ids;
    };
    for (int step = 0; step < 60; ++step) {
        // Taken before the step: it decides which views count as empty and is the pool from which
        // the step picks its service.
        const QList<QUuid> services = live();
        // Views showing no service of any workspace: no step may delete them.
        QSet<QUuid> emptyViews;
        for (const Layout &l : f.state->layouts()) {
            const QList<QUuid> shown = l.root.projectIds();
            // none_of is true for an empty list, so a view with no service ids counts as empty
            // just like one whose ids are all unknown.
            if (std::none_of(shown.cbegin(), shown.cend(), [&](const QUuid &id) { return services.contains(id); })) {
                emptyViews.insert(l.id);
            }
        }
        const QUuid workspaceId = workspaceIds[random.bounded(int(workspaceIds.size()))];
        // With no services only adding is possible, since the other kinds, apart from adding a
        // project, need one to pick.
        const int kind = services.isEmpty() ? 0 : random.bounded(5);
        SCOPED_TRACE(QStringLiteral("step %1 kind %2").arg(step).arg(kind).toStdString());
        if (kind == 0) {
            Service s = makeService(QStringLiteral("s%1").arg(step), QStringLiteral("true"));
            // Just three folders are used, so services often share a project or land under a root
            // that step kind 3 has added.
            s.workingDirectory = QStringLiteral("/srv/p%1/x").arg(random.bounded(3));
            ASSERT_TRUE(f.state->addService(s, workspaceId, random.bounded(2) == 1));
            if (random.bounded(2) == 1) {
                f.state->addLayout(makeLayout(QStringLiteral("v%1").arg(step), workspaceId,
                                              {s.id, services.value(random.bounded(int(services.size()) + 1), s.id)}));
            }
        } else if (kind == 1) {
            const QUuid id = services[random.bounded(int(services.size()))];
            QCoro::waitFor(f.state->removeService(id, *f.state->workspaceContainingService(id)));
            removed.insert(id);
        } else if (kind == 2) {
            // The target may be the workspace the service is already in, so a move to the same
            // place is exercised too.
            f.state->moveServiceToWorkspace(services[random.bounded(int(services.size()))], workspaceId);
        } else if (kind == 3) {
            f.state->addProject(QStringLiteral("/srv/p%1").arg(random.bounded(3)), workspaceId);
        } else {
            Service changed = *f.stored(services[random.bounded(int(services.size()))]);
            changed.workingDirectory = QStringLiteral("/srv/p%1/y").arg(random.bounded(3));
            f.state->updateService(changed);
        }

        const QList<QUuid> now = live();
        // A set drops repeated ids, so equal sizes mean that each service is stored exactly once.
        EXPECT_EQ(QSet<QUuid>(now.cbegin(), now.cend()).size(), now.size());
        QList<QUuid> models = f.state->serviceRunStore().viewModelIds();
        // Both lists are sorted because they come in different orders; what matters is that they
        // hold the same ids, with no model missing or left over.
        std::sort(models.begin(), models.end());
        QList<QUuid> stored = now;
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(models, stored);
        for (const Workspace &w : f.state->workspaces()) {
            for (const Service &s : w.projects) {
                // An assertion rather than an expectation, because the next line dereferences the
                // id.
                ASSERT_TRUE(s.projectId);
                EXPECT_TRUE(w.projectWithId(*s.projectId)) << s.name.toStdString();
            }
        }
        for (const QUuid &id : emptyViews) {
            EXPECT_TRUE(f.state->layoutWithId(id)) << "an empty view was deleted";
        }
        for (const Layout &l : f.state->layouts()) {
            for (const QUuid &id : l.root.projectIds()) {
                // Checks against every service removed so far, not only in this step, so a pane
                // that comes back later is caught as well.
                EXPECT_FALSE(removed.contains(id)) << "a removed service still has a pane";
            }
        }
    }
}

} // namespace
