// The selection observers, workspace switching, the theme chain and the debounced saves.

#include "StateHarness.h"
#include "model/Json.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

// Two workspaces with two views each and one service each, loaded into a state.
struct TwoWorkspaces {
    StateHarness h;
    Service a1 = makeService("a1");
    Service b1 = makeService("b1");
    Workspace a = makeWorkspace("A", {a1});
    Workspace b = makeWorkspace("B", {b1});
    // The views are built from the ids of the workspaces and services above, and members
    // initialise in declaration order, so they must stay declared after them.
    Layout a1View = makeLayout("A one", a.id, {a1.id}, 0);
    Layout a2View = makeLayout("A two", a.id, {}, 1);
    Layout bView = makeLayout("B one", b.id, {b1.id}, 0);
    AppState *state = nullptr;

    // Writes the profile through a seed first and only then builds the state, so the tests start
    // from what a load restores: workspace A with its view "A one" selected.
    explicit TwoWorkspaces(std::function<void(TransientState &)> transient = {})
    {
        auto seed = h.seed();
        seed->manager->addWorkspace(a);
        seed->manager->addWorkspace(b);
        for (const Layout &l : {a1View, a2View, bView}) {
            seed->manager->addLayout(l);
        }
        Configuration::Settings settings = seed->manager->configuration().settings;
        // Marks the start view as already made, so the views the tests meet are the three added
        // here.
        settings.guide.didCreateStartView = true;
        seed->manager->updateSettings(settings);
        TransientState t;
        t.lastSelectedWorkspaceId = a.id;
        t.lastLayoutPerWorkspace.insert(a.id, a1View.id);
        // Runs after the defaults are filled in, so a caller can override the remembered workspace
        // and view as well as add to them.
        if (transient) {
            transient(t);
        }
        seed->saveTransient(t);
        // The seed is released before the state is made, so its manager is no longer around when
        // the state's own manager reads the profile.
        seed.reset();
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
};

} // namespace

struct SwitchCase {
    const char *name;
    // What workspace B remembers.
    std::function<void(TransientState &, const TwoWorkspaces &)> remember;
    // Expected selection after switching to B: view name or service name.
    QString view;
    // An empty text here or in view means that nothing of that kind is selected, because the test
    // turns a missing selection into an empty QString before comparing.
    QString service;
};

class WorkspaceSwitchTable : public testing::TestWithParam<SwitchCase> {};

// Each case starts on "A one", changes only what is remembered for B, and then checks the switch
// twice: once before the event loop turns and once after it has settled.
TEST_P(WorkspaceSwitchTable, RestoresWhatTheWorkspaceRemembers)
{
    const SwitchCase &c = GetParam();
    TwoWorkspaces f;
    ASSERT_EQ(f.state->selectionStore().selectedLayoutId(), f.a1View.id);
    // Remembered state is written through the state's own manager so the switch reads it.
    TransientState t = f.state->configManager().transientState();
    c.remember(t, f);
    f.state->configManager().setTransientState(t);

    f.state->selectWorkspace(f.b.id);
    // Until the next turn the switch is pending and the old view is still selected.
    EXPECT_TRUE(f.state->selectionStore().pendingWorkspaceSelection().has_value());
    // The view lags behind the workspace on purpose here; code that reads both in the same turn
    // can see B pending together with a view of A.
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), f.a1View.id);
    StateHarness::settle();
    EXPECT_FALSE(f.state->selectionStore().pendingWorkspaceSelection().has_value());
    const auto layout = f.state->selectionStore().selectedLayoutId()
        ? f.state->layoutWithId(*f.state->selectionStore().selectedLayoutId())
        : std::nullopt;
    EXPECT_EQ(layout ? layout->name : QString(), c.view);
    const ServiceViewModel *model = f.state->selectionStore().selectedProjectId()
        ? f.state->viewModel(*f.state->selectionStore().selectedProjectId())
        : nullptr;
    EXPECT_EQ(model ? model->project().name : QString(), c.service);
    // The workspace left remembers its view.
    EXPECT_EQ(f.state->configManager().transientState().lastLayoutPerWorkspace.value(f.a.id), f.a1View.id);
}

// Exactly one of view and service is set in each row: a remembered service leaves no view
// selected, and everything else ends on B's only view.
INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceSwitchTable,
                         testing::Values(SwitchCase{"NothingRemembered_FirstViewByOrder",
                                                    [](TransientState &, const TwoWorkspaces &) {}, "B one", ""},
                                         SwitchCase{"RemembersItsService",
                                                    [](TransientState &t, const TwoWorkspaces &f) {
                                                        t.lastProjectPerWorkspace.insert(f.b.id, f.b1.id);
                                                    },
                                                    "", "b1"},
                                         SwitchCase{"RememberedViewOfAnotherWorkspaceIsIgnored",
                                                    [](TransientState &t, const TwoWorkspaces &f) {
                                                        // "A two" exists but belongs to A, so finding the id
                                                        // among the layouts is not enough for it to be
                                                        // restored in B.
                                                        t.lastLayoutPerWorkspace.insert(f.b.id, f.a2View.id);
                                                    },
                                                    "B one", ""},
                                         SwitchCase{"RememberedServiceOfAnotherWorkspaceIsIgnored",
                                                    [](TransientState &t, const TwoWorkspaces &f) {
                                                        // a1 lives in A, so the entry is dropped and the
                                                        // switch goes on to "B one" as if nothing had been
                                                        // remembered.
                                                        t.lastProjectPerWorkspace.insert(f.b.id, f.a1.id);
                                                    },
                                                    "B one", ""}),
                         caseName);

TEST(WorkspaceSwitch, SecondChangeBeforeTheFirstFinishesWinsAndAnalyticsFollowTheLoad)
{
    TwoWorkspaces f;
    f.h.telemetry->events.clear();
    // Going from A to B and back within one turn leaves two switches queued up, and settling must
    // end on A with its own view, not on a view of B.
    f.state->selectionStore().setSelectedWorkspaceId(f.b.id);
    f.state->selectionStore().setSelectedWorkspaceId(f.a.id);
    StateHarness::settle();
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), f.a.id);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), f.a1View.id);
    // Both assignments are counted, although the first one is overtaken before it finishes.
    EXPECT_EQ(f.h.telemetry->events.count("workspace_selected"), 2);
    // Assigning the current value records nothing.
    f.h.telemetry->events.clear();
    f.state->selectionStore().setSelectedWorkspaceId(f.a.id);
    StateHarness::settle();
    EXPECT_TRUE(f.h.telemetry->events.isEmpty());
    // Focus counts as a feature use, once a day at most (the analytics front end decides).
    f.state->selectionStore().setSelectedWorkspaceId(AppState::focusWorkspaceId);
    // The features list is not cleared in this test, so the exact match also shows that the load
    // and the earlier switches recorded no feature use.
    EXPECT_EQ(f.h.telemetry->features, QStringList{"focusMode/ui"});
}

TEST(WorkspaceSwitch, SelectingAServiceClearsTheViewAndMovesToItsWorkspace)
{
    TwoWorkspaces f;
    // A is selected at this point and b1 lives in B. There is no settle before the checks, so the
    // view and the workspace must change within the setter itself.
    f.state->selectionStore().setSelectedProjectId(f.b1.id);
    EXPECT_FALSE(f.state->selectionStore().selectedLayoutId());
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), f.b.id);
    // A service no workspace holds only clears the view.
    f.state->selectionStore().setSelectedLayoutId(f.a1View.id);
    f.state->selectionStore().setSelectedProjectId(QUuid::createUuid());
    EXPECT_FALSE(f.state->selectionStore().selectedLayoutId());
    // Assigning no service leaves the view alone.
    f.state->selectionStore().setSelectedLayoutId(f.a1View.id);
    f.state->selectionStore().setSelectedProjectId(std::nullopt);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), f.a1View.id);
}

TEST(SelectionSaves, RapidChangesAreSavedOnceWithTheLastValues)
{
    TwoWorkspaces f;
    StateHarness::settle();
    // Lets a save still waiting from the load run out first, so that the snapshot below cannot
    // change for another reason.
    f.h.clock->advance(1s);
    const TransientState before = f.state->configManager().transientState();
    f.state->interfaceFlagStore().setSidebarVisible(false);
    f.state->interfaceFlagStore().setSidebarVisible(true);
    f.state->interfaceFlagStore().setSidebarVisible(false);
    // The delay is 300 ms counted from the last change: at 299 ms nothing is stored yet, and the
    // one extra millisecond below triggers the save with the final value, hidden.
    f.h.clock->advance(299ms);
    EXPECT_EQ(f.state->configManager().transientState().sidebarVisible, before.sidebarVisible);
    f.h.clock->advance(1ms);
    EXPECT_FALSE(f.state->configManager().transientState().sidebarVisible);

    f.state->selectionStore().setSelectedLayoutId(f.a2View.id);
    f.state->selectionStore().setSelectedLayoutId(f.a1View.id);
    f.state->selectionStore().setSelectedLayoutId(f.a2View.id);
    f.h.clock->advance(300ms);
    EXPECT_EQ(f.state->configManager().transientState().lastSelectedLayoutId, f.a2View.id);
    // One save covers both records: the last selected view and the view remembered for its
    // workspace.
    EXPECT_EQ(f.state->configManager().transientState().lastLayoutPerWorkspace.value(f.a.id), f.a2View.id);
}

// Theme chain: view, workspace, global, default.
struct ThemeCase {
    const char *name;
    QString global;
    // No value means that nothing is assigned, while an id without a theme, such as "deleted", is
    // an assignment that has to be skipped. The chain must handle both.
    std::optional<QString> workspaceTheme;
    std::optional<QString> viewTheme;
    bool selectView;
    QString expected;
};

class ThemeChainTable : public testing::TestWithParam<ThemeCase> {};

// Writes the assignments into the settings, selects the view or nothing, and compares the resolved
// theme with the one built from the expected id.
TEST_P(ThemeChainTable, ResolvesTheThemeOfWhatIsOnScreen)
{
    const ThemeCase &c = GetParam();
    TwoWorkspaces f;
    Configuration::Settings settings = f.state->settings();
    settings.theme = c.global;
    // Assignments are keyed by the text form of the id, so the keys must come from the same helper
    // the settings use.
    const QString ws = json::uuidText(f.a.id);
    const QString view = json::uuidText(f.a1View.id);
    if (c.workspaceTheme) {
        settings.themeAssignments.workspaces.insert(ws, *c.workspaceTheme);
    }
    if (c.viewTheme) {
        settings.themeAssignments.views.insert(view, *c.viewTheme);
    }
    f.state->updateSettings(settings);
    f.state->selectionStore().setSelectedLayoutId(c.selectView ? std::optional(f.a1View.id) : std::nullopt);
    const auto expected = ThemeDefinition::lookup(c.expected, {});
    ASSERT_TRUE(expected);
    EXPECT_EQ(f.state->theme(), expected->makeTheme());
    // What is stored as last used is the theme that was resolved, so after a fallback it is the id
    // of the fallback and not the missing one.
    EXPECT_EQ(ThemeDefinition::loadLastUsed(f.h.defaults).id, c.expected);
}

namespace {
// The cases use indexes 1 to 3, so at least four built-in themes must exist. Different indexes
// keep the levels of the chain apart in a failure.
QString builtIn(int i)
{
    return ThemeDefinition::builtIns().at(i).id;
}
} // namespace

// For example, in MissingViewThemeFallsToWorkspace the view asks for "deleted", which has no
// definition, so the workspace's builtIn(2) wins over the global builtIn(1).
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeChainTable,
    testing::Values(ThemeCase{"ViewBeatsWorkspace", builtIn(1), builtIn(2), builtIn(3), true, builtIn(3)},
                    ThemeCase{"WorkspaceWhenNoViewIsSelected", builtIn(1), builtIn(2), builtIn(3), false, builtIn(2)},
                    ThemeCase{"MissingViewThemeFallsToWorkspace", builtIn(1), builtIn(2), "deleted", true, builtIn(2)},
                    ThemeCase{"MissingWorkspaceThemeFallsToGlobal", builtIn(1), "deleted", std::nullopt, true,
                              builtIn(1)},
                    ThemeCase{"MissingGlobalFallsToGraphite", "deleted", std::nullopt, std::nullopt, true, "graphite"}),
    caseName);

TEST(ThemeFollowers, OnlyThemeSettingsAndTheAccentReResolve)
{
    TwoWorkspaces f;
    int changes = 0;
    QObject::connect(f.state, &AppState::themeChanged, [&] { ++changes; });
    Configuration::Settings settings = f.state->settings();
    settings.maxLogsPerProject = 77;
    f.state->updateSettings(settings);
    EXPECT_EQ(changes, 0);
    settings.accent = AccentID::coral;
    f.state->updateSettings(settings);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.state->theme(), ThemeDefinition::graphite().makeTheme().withAccent(AccentID::coral));
    // Applying identical settings again must not emit the signal, so the count stays at 1.
    f.state->updateSettings(settings);
    EXPECT_EQ(changes, 1);
}
