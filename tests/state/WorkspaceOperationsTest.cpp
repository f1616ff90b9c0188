// Workspace operations, service links and opening links.

#include "StateHarness.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"
#include "state/WorkspaceStore.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A loaded AppState over a fresh profile, with the process id of each service a test starts. The
// signal handler holds this, so the fixture must stay where it was built.
struct WorkspaceProfile {
    StateHarness h;
    AppState *state = nullptr;
    QMap<QUuid, qint32> pids;
    WorkspaceProfile()
    {
        {
            // The inner block lets go of the seed before make() builds the state, so the settings
            // are already in place when the state loads them.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
        }
        state = &h.make();
        h.load();
        StateHarness::settle();
        // Connected before a test starts a service; a pid announced earlier would be missing from
        // the map and groupAlive() would report that service as dead.
        QObject::connect(&state->processManager(), &ProcessManager::pidStarted,
                         [this](QUuid id, qint32 pid) { pids.insert(id, pid); });
    }
    // Signal 0 sends nothing and only asks whether the target exists; a negative number names a
    // process group, so pid 1234 is checked as kill(-1234, 0). The contains() test must come
    // first: a missing id would give 0, and kill(0, 0) addresses the test's own group and
    // succeeds. It relies on the service's pid also being its group id.
    bool groupAlive(const QUuid &id) const { return pids.contains(id) && ::kill(-pids.value(id), 0) == 0; }
};

} // namespace

TEST(WorkspaceOperations, AddingNumbersExpandsAndMakesViewModelsWithoutSelecting)
{
    WorkspaceProfile f;
    f.state->addWorkspace(makeWorkspace("one"));
    Workspace two = makeWorkspace("two", {makeService("a"), makeService("b")});
    // A number that cannot be right for the second of two workspaces: the state must replace it
    // with the position, 1.
    two.sortOrder = 42;
    f.state->addWorkspace(two);
    ASSERT_EQ(f.state->workspaces().size(), 2);
    EXPECT_EQ(f.state->workspaces()[1].sortOrder, 1);
    EXPECT_TRUE(f.state->interfaceFlagStore().expandedWorkspaceIds().contains(two.id));
    EXPECT_NE(f.state->viewModel(two.projects[0].id), nullptr);
    EXPECT_NE(f.state->logBuffer(two.projects[1].id), nullptr);
    // Adding expands the workspace but leaves the selection empty, so a caller that wants it shown
    // has to select it.
    EXPECT_FALSE(f.state->selectionStore().selectedWorkspaceId());
    EXPECT_EQ(f.h.telemetry->events.count("workspace_created"), 2);
    EXPECT_EQ(f.state->configManager().configuration().workspaces.size(), 2);
    EXPECT_EQ(f.state->workspaceContainingService(two.projects[1].id), two.id);
    EXPECT_FALSE(f.state->workspaceContainingService(QUuid::createUuid()));
}

TEST(WorkspaceOperations, TouchKeepsTheCallersEditsAndIgnoresUnknownWorkspaces)
{
    WorkspaceProfile f;
    Workspace w = makeWorkspace("before");
    f.state->addWorkspace(w);
    const QDateTime stamped = f.state->workspaces().first().updatedAt;
    // Edits the caller's own copy, which the state knows nothing of until touchWorkspace() hands
    // it over; the new name must then reach both the state and the stored configuration.
    w.name = "after";
    w.color = "112233";
    f.state->touchWorkspace(w);
    EXPECT_EQ(f.state->workspaces().first().name, "after");
    EXPECT_EQ(f.state->configManager().configuration().workspaces.first().name, "after");
    // Not strictly greater, because both stamps can fall within the same clock tick.
    EXPECT_GE(f.state->workspaces().first().updatedAt, stamped);
    int changes = 0;
    // Connected only after the first touch, so the count covers just the unknown workspace.
    // Touching that one must neither signal a change nor add it to the list.
    QObject::connect(&f.state->workspaceStore(), &WorkspaceStore::workspacesChanged, [&] { ++changes; });
    f.state->touchWorkspace(makeWorkspace("stranger"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.state->workspaces().size(), 1);
}

TEST(WorkspaceOperations, SelectingCompletesTheGuideStepOnlyOnAChange)
{
    WorkspaceProfile f;
    const Workspace w = makeWorkspace("one");
    f.state->addWorkspace(w);
    // Adding did not select the workspace, so this first call is a real change and completes the
    // step. The second call names the workspace already selected and must record no event at all.
    f.state->selectWorkspace(w.id);
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::switchWorkspace));
    f.h.telemetry->events.clear();
    f.state->selectWorkspace(w.id);
    EXPECT_TRUE(f.h.telemetry->events.isEmpty());
}

TEST(WorkspaceOperations, ReorderMovesByOffsetsAndRenumbersEveryWorkspace)
{
    WorkspaceProfile f;
    for (const char *name : {"a", "b", "c", "d"}) {
        f.state->addWorkspace(makeWorkspace(name));
    }
    // Takes "d" from offset 3 to the front: a b c d becomes d a b c. In the loop the name is
    // appended first, so size() - 1 is the index of the workspace at hand.
    f.state->reorderWorkspaces({3}, 0);
    QStringList names;
    for (const Workspace &w : f.state->workspaces()) {
        names.append(w.name);
        EXPECT_EQ(w.sortOrder, names.size() - 1);
    }
    EXPECT_EQ(names, (QStringList{"d", "a", "b", "c"}));
    // The target offset counts positions in the list before anything is taken out, so 4 means the
    // end. From d a b c the entries at 0 and 2, d and b, are lifted in their order and put after a
    // and c, which gives a c d b.
    f.state->reorderWorkspaces({0, 2}, 4);
    names.clear();
    for (const Workspace &w : f.state->workspaces()) {
        names.append(w.name);
    }
    EXPECT_EQ(names, (QStringList{"a", "c", "d", "b"}));
    QStringList stored;
    for (const Workspace &w : f.state->configManager().configuration().workspaces) {
        stored.append(QStringLiteral("%1:%2").arg(w.name).arg(w.sortOrder));
    }
    // Sorted so that only the pairing of name and number is checked, not the order in which the
    // configuration holds its workspaces.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"a:0", "b:3", "c:1", "d:2"}));
}

TEST(WorkspaceDeletion, StopsEveryServiceItHoldsWhenTheStopsRunAndRefusesAdditions)
{
    WorkspaceProfile f;
    const Service s1 = makeService("s1");
    const Service s2 = makeService("s2");
    // This record keeps two services while the state's workspace gets a third below. Deleting with
    // it shows that the services to stop come from the state and not from the caller's copy.
    const Workspace stale = makeWorkspace("W", {s1, s2});
    const Workspace other = makeWorkspace("other");
    f.state->addWorkspace(stale);
    f.state->addWorkspace(other);
    const Service late = makeService("late"); // added after the caller took its record
    ASSERT_TRUE(f.state->addService(late, stale.id));
    for (const Service &s : {s1, s2, late}) {
        QCoro::waitFor(f.state->startService(s.id));
    }
    // Waits until all three groups are seen running; otherwise the later checks that they are dead
    // could pass for services that never ran.
    ASSERT_TRUE(waitUntil([&] { return f.groupAlive(s1.id) && f.groupAlive(s2.id) && f.groupAlive(late.id); }));
    const Layout view = makeLayout("V", stale.id, {s1.id});
    f.state->addLayout(view);
    f.state->selectionStore().setSelectedWorkspaceId(stale.id);
    StateHarness::settle();
    f.state->selectionStore().setSelectedProjectId(s2.id);

    // Not awaited yet: a QCoro task runs at once up to its first suspension, so control returns
    // here with the deletion begun and the stops still pending. That gap is what the next two
    // checks look at.
    auto deletion = f.state->deleteWorkspace(stale);
    // While the stops run the workspace takes nothing new.
    EXPECT_TRUE(f.state->isWorkspaceBeingDeleted(stale.id));
    EXPECT_FALSE(f.state->addService(makeService("refused"), stale.id));
    // The task can only be moved, and waiting for it runs the event loop until the deletion has
    // finished.
    QCoro::waitFor(std::move(deletion));

    for (const Service &s : {s1, s2, late}) {
        EXPECT_FALSE(f.groupAlive(s.id)) << s.name.toStdString();
        EXPECT_EQ(f.state->viewModel(s.id), nullptr);
    }
    EXPECT_FALSE(f.state->isWorkspaceBeingDeleted(stale.id));
    ASSERT_EQ(f.state->workspaces().size(), 1);
    EXPECT_EQ(f.state->workspaces().first().id, other.id);
    EXPECT_FALSE(f.state->layoutWithId(view.id));
    // The selected workspace went: the leftmost remaining one is selected; the service is cleared.
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), other.id);
    EXPECT_FALSE(f.state->selectionStore().selectedProjectId());
    EXPECT_FALSE(f.state->interfaceFlagStore().expandedWorkspaceIds().contains(stale.id));
    EXPECT_EQ(f.state->configManager().configuration().workspaces.size(), 1);
    EXPECT_EQ(f.h.telemetry->events.count("workspace_deleted"), 1);
}

TEST(WorkspaceDeletion, ClosesSessionsOfItsServicesButNotStandaloneOnes)
{
    WorkspaceProfile f;
    const Service s = makeService("s");
    const Workspace w = makeWorkspace("W", {s});
    f.state->addWorkspace(w);
    AgentSession mine;
    mine.id = QUuid::createUuid();
    mine.projectId = s.id;
    // Has no projectId, so it belongs to no service and must outlive the workspace. The other
    // agent session and the browser page carry the service's id and go with it.
    AgentSession standalone;
    standalone.id = QUuid::createUuid();
    BrowserSession page;
    page.id = QUuid::createUuid();
    page.projectId = s.id;
    f.h.sessions->agentSessions.insert(mine.id, mine);
    f.h.sessions->agentSessions.insert(standalone.id, standalone);
    f.h.sessions->browserSessions.insert(page.id, page);
    QCoro::waitFor(f.state->deleteWorkspace(w));
    EXPECT_EQ(f.h.sessions->agentSessions.keys(), QList<QUuid>{standalone.id});
    EXPECT_TRUE(f.h.sessions->browserSessions.isEmpty());
}

TEST(ServiceLinks, AddUpdateAndRemove)
{
    WorkspaceProfile f;
    const Service s = makeService("s");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const ProjectLink link{QUuid::createUuid(), "App", "http://localhost:3000"};
    f.state->addServiceLink(link, s);
    // Services are handed out by value, so the record is fetched again after a change; s still has
    // no links.
    Service stored = f.state->allServices().first();
    ASSERT_EQ(stored.links.size(), 1);
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::addLink));
    ProjectLink edited = link;
    edited.label = "Docs";
    f.state->updateServiceLink(edited, stored);
    stored = f.state->allServices().first();
    EXPECT_EQ(stored.links.first().label, "Docs");
    f.h.telemetry->events.clear();
    f.state->updateServiceLink(ProjectLink{QUuid::createUuid(), "x", "y"}, stored); // unknown: nothing at all
    EXPECT_TRUE(f.h.telemetry->events.isEmpty());
    f.state->removeServiceLink(QUuid::createUuid(), stored); // unknown: still stored and recorded
    EXPECT_EQ(f.h.telemetry->events, QStringList{"link_deleted"});
    f.state->removeServiceLink(link.id, stored);
    EXPECT_TRUE(f.state->allServices().first().links.isEmpty());
    // The service's view model holds its own project record, which has to follow the removal as
    // well.
    EXPECT_EQ(f.state->viewModel(s.id)->project().links.size(), 0);
}

// One row of the table. preference, when given, wins over stored; if that yields ask, askChoice
// decides, and without a choice the link goes to a pane. The two flags with defaults stand last so
// that most rows can leave them out.
struct LinkCase {
    const char *name;
    LinkOpenPreference stored;
    std::optional<LinkOpenPreference> preference;
    std::optional<LinkOpenPreference> askChoice;
    QString url;
    bool userConfirms;
    LinkOpenOutcome outcome;
    // False: a program without web pages in panes, where a link for a pane opens in the browser.
    bool browserPanes = true;
    // False: the desktop has no browser to open the address with.
    bool desktopOpens = true;
};

class OpenProjectLinkTable : public testing::TestWithParam<LinkCase> {};

TEST_P(OpenProjectLinkTable, OpensWhereThePreferenceSaysAndOnlyWebPagesLeaveUnasked)
{
    const LinkCase &c = GetParam();
    WorkspaceProfile f;
    const Service s = makeService("s");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    f.state->interfaceFlagStore().setLinkOpenPreference(c.stored);
    // The answer the desktop gives when asked about an address that is not a web page. Rows with
    // http or https addresses open outside even with false here, which shows they are not asked
    // about.
    f.h.desktop->confirm = c.userConfirms;
    f.h.browsers->hasPanes = c.browserPanes;
    f.h.desktop->opens = c.desktopOpens;
    // Adding the workspace has already recorded events; without clearing them the exact lists
    // below would not match.
    f.h.telemetry->events.clear();
    const ProjectLink link{QUuid::createUuid(), "App", c.url};
    EXPECT_EQ(f.state->openProjectLink(link, s.id, c.preference, c.askChoice, QString("command_palette")), c.outcome);
    const QMap<QUuid, BrowserSession> &tabs = f.h.sessions->browserSessions;
    switch (c.outcome) {
    // The size is asserted before first() is called, because first() on an empty map is not
    // allowed. The braces give the tab reference a scope of its own inside the switch.
    case LinkOpenOutcome::pane: {
        // A new tab of the link: its address as the link holds it, its service and link.
        ASSERT_EQ(tabs.size(), 1);
        const BrowserSession &tab = tabs.first();
        EXPECT_EQ(tab.url, c.url);
        EXPECT_EQ(tab.projectId, std::optional<QUuid>(s.id));
        EXPECT_EQ(tab.linkId, std::optional<QUuid>(link.id));
        EXPECT_TRUE(f.h.desktop->opened.isEmpty());
        EXPECT_EQ(f.h.metrics->links, QStringList{"internal ws=yes source=command_palette"});
        // The new pane counts as opened (and as the guide's step) before the link does.
        EXPECT_EQ(f.h.telemetry->events,
                  (QStringList{"browser_panel_opened", "guide_task_completed task=openBrowser",
                               "link_opened destination=internal"}));
        break;
    }
    case LinkOpenOutcome::external:
        EXPECT_EQ(f.h.desktop->opened, QList<QUrl>{QUrl(c.url)});
        EXPECT_EQ(f.h.metrics->links, QStringList{"external ws=yes source=command_palette"});
        // Only the link itself is counted here: no pane was opened, so the pane event and the
        // guide step are absent.
        EXPECT_EQ(f.h.telemetry->events, QStringList{"link_opened destination=external"});
        // A link meant for a pane says in the window where it went.
        EXPECT_EQ(f.h.desktop->notices,
                  c.browserPanes || c.preference == LinkOpenPreference::browser ||
                          c.askChoice == LinkOpenPreference::browser
                      ? QStringList{}
                      : QStringList{"Opening " + c.url + " in your web browser"});
        break;
    case LinkOpenOutcome::none:
        // An outcome of none must leave no trace: a refused or failed link is neither counted nor
        // announced.
        EXPECT_TRUE(f.h.desktop->opened.isEmpty());
        EXPECT_TRUE(tabs.isEmpty());
        EXPECT_TRUE(f.h.metrics->links.isEmpty());
        EXPECT_TRUE(f.h.telemetry->events.isEmpty());
        EXPECT_TRUE(f.h.desktop->notices.isEmpty());
        break;
    }
    if (c.outcome == LinkOpenOutcome::pane) {
        EXPECT_TRUE(f.h.desktop->notices.isEmpty());
    }
}

namespace {
using P = LinkOpenPreference;
using O = LinkOpenOutcome;
} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, OpenProjectLinkTable,
                         testing::Values(LinkCase{"StoredBrowser", P::browser, std::nullopt, P::panel,
                                                  "http://localhost:3000", false, O::external},
                                         LinkCase{"AskChoosesBrowser", P::panel, P::ask, P::browser,
                                                  "https://example.org", false, O::external},
                                         LinkCase{"AskWithoutChoiceAndStoredAskOpensAPane", P::ask, P::ask,
                                                  std::nullopt, "http://localhost:3000", false, O::pane},
                                         LinkCase{"PanelTakesAnyText", P::panel, P::panel, P::panel, "not a url", false,
                                                  O::pane},
                                         LinkCase{"InvalidAddressOpensNothingOutside", P::browser, P::browser, P::panel,
                                                  "http://exa mple", false, O::none},
                                         LinkCase{"OtherSchemeIsNotOpenedUnasked", P::browser, P::browser, P::panel,
                                                  "file:///etc/passwd", false, O::none},
                                         LinkCase{"OtherSchemeOpensWhenTheUserAgrees", P::browser, P::browser, P::panel,
                                                  "vscode://file/tmp/a", true, O::external},
                                         LinkCase{"WithoutPanesAPaneLinkOpensInTheBrowser", P::panel, P::panel,
                                                  P::panel, "http://localhost:5173", false, O::external, false},
                                         LinkCase{"WithoutPanesAskWithoutChoiceOpensInTheBrowser", P::ask, P::ask,
                                                  std::nullopt, "https://example.org/docs", false, O::external, false},
                                         LinkCase{"WithoutPanesOtherSchemeStillAsks", P::panel, P::panel, P::panel,
                                                  "file:///etc/passwd", false, O::none, false},
                                         LinkCase{"WithoutPanesBrowserChoiceSaysNothingMore", P::panel, P::browser,
                                                  P::panel, "http://localhost:3000", false, O::external, false},
                                         // The desktop says it had no browser; nothing counts as opened.
                                         LinkCase{"ADesktopWithoutBrowserOpensNothing", P::browser, P::browser,
                                                  P::panel, "http://localhost:3000", false, O::none, true, false},
                                         LinkCase{"WithoutPanesNorBrowserAPaneLinkOpensNothing", P::panel, P::panel,
                                                  P::panel, "https://example.org", false, O::none, false, false}),
                         caseName);

TEST(ActiveAgentSession, SettingOneRemovesItsIdleNotice)
{
    // Extends the recording desktop with the one call this test looks at.
    struct Desktop : RecordingDesktop {
        QList<QUuid> removed;
        void removeIdleNotification(const QUuid &id) override { removed.append(id); }
    };
    StateHarness h;
    // Kept under its own type because removed is not part of the base class, and put in the
    // harness before make() so that the state is built with it.
    auto desktop = std::make_shared<Desktop>();
    h.desktop = desktop;
    AppState &state = h.make();
    const QUuid id = QUuid::createUuid();
    state.setActiveAgentSessionId(id);
    // Clearing the active session must not ask for another removal, so the list still holds the id
    // just once.
    state.setActiveAgentSessionId(std::nullopt);
    EXPECT_EQ(desktop->removed, QList<QUuid>{id});
    EXPECT_FALSE(state.activeAgentSessionId());
}
