// The sample project's steps against the application state itself: the folder becomes a project,
// its service is added and shown in a view of its own, and the test command lands on that service
// in the profile folder.

#include "StateHarness.h"

#include "state/SampleProjectHost.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QCoro::Task<bool> noNpm()
{
    co_return false;
}

TEST(SampleProjectHost, AddsTheProjectTheShownServiceAndItsTestCommand)
{
    StateHarness h;
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        seed->manager->updateSettings(settings);
    }
    AppState &state = h.make();
    h.load();
    const Workspace w = makeWorkspace("Work");
    state.addWorkspace(w);
    state.selectionStore().setSelectedLayoutId(std::nullopt);

    AppStateSampleProjectHost host(state);
    const QString folder = h.dir.filePath(QStringLiteral("bramblet-sample"));
    SampleProjectSteps steps(host, folder);
    steps.setNpmProbe(noNpm);
    const std::optional<Project> project = QCoro::waitFor(steps.addSampleProject(w.id));
    ASSERT_TRUE(project);
    ASSERT_EQ(state.workspaces().size(), 1);
    const Workspace now = state.workspaces()[0];
    ASSERT_EQ(now.folders.size(), 1);
    ASSERT_EQ(now.projects.size(), 1);
    const Service service = now.projects[0];
    EXPECT_EQ(service.projectId, project->id);
    EXPECT_TRUE(state.viewModel(service.id));
    // The workspace's first service gets a view of its own, selected.
    ASSERT_EQ(state.layouts().size(), 1);
    EXPECT_EQ(state.layouts()[0].root.projectIds(), (QList<QUuid>{service.id}));
    EXPECT_EQ(state.selectionStore().selectedLayoutId(), state.layouts()[0].id);

    state.selectionStore().setSelectedWorkspaceId(w.id);
    StateHarness::settle();
    steps.addSampleQuickCommand();
    steps.addSampleQuickCommand(); // a second time finds the command and adds none
    const Service stored = *state.serviceWithId(service.id);
    ASSERT_EQ(stored.quickCommands.size(), 1);
    EXPECT_EQ(stored.quickCommands[0].command, SampleProject::testCommand(stored));
    EXPECT_TRUE(state.settings().guide.completedTasks.contains(GuideTask::addQuickCommand));

    StateHarness::settle();
    const Configuration saved = h.seed()->manager->configuration();
    ASSERT_EQ(saved.workspaces.size(), 1);
    ASSERT_EQ(saved.workspaces[0].projects.size(), 1);
    EXPECT_EQ(saved.workspaces[0].projects[0].quickCommands.size(), 1);
    EXPECT_TRUE(saved.workspaces[0].projectWithId(project->id));
}

} // namespace
