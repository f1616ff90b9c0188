// Saved agent sessions that ran at the last quit start again only when a pane shows them: after the
// load the unfolded panes of the view on screen, in tree order; a folded pane when it unfolds;
// another view's when that view is selected. A stopped session and one whose folder is gone stay
// stopped.

#include "StateHarness.h"
#include "model/Json.h"
#include "state/DeferredAgentResume.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// The session store records each start with its origin.
struct AresumeRecordingSessions : SessionStorePort {
    // One entry per start in call order, such as "1a2b3c4d restore", so a test can compare who
    // started, why and in what order with one list.
    QStringList starts;
    void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin) override
    {
        // Noted before the base call, so the entry stands whatever the base class then does with
        // the start.
        starts.append(id.toString(QUuid::WithoutBraces).left(8) + u' ' + enumText(origin));
        SessionStorePort::startAgentSessionTerminal(id, origin);
    }
};

// Builds the same text as the recorder does: the first eight digits of the id, a space, the
// origin. The origin has to be spelled as enumText spells it, or no entry matches.
QString label(const QUuid &id, const char *origin)
{
    return id.toString(QUuid::WithoutBraces).left(8) + u' ' + QLatin1String(origin);
}

// A test first collects sessions and views in memory with saved() and view(); load() then writes
// them to the profile and starts the state over it. Whatever is added after load() never reaches
// the profile.
class AgentResumeAtLoadTest : public ::testing::Test {
protected:
    // A saved shell session in `folder`.
    AgentSession saved(const QString &folder, bool wasRunning = true)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType(QStringLiteral("shell"));
        s.workingDirectory = folder;
        s.wasRunning = wasRunning;
        s.hasStarted = true;
        s.createdAt = QDateTime::currentDateTimeUtc();
        // load() saves this stored copy, so changing the returned session afterwards has no effect
        // on the profile.
        transient.agentSessions.insert(s.id, s);
        return s;
    }

    static LayoutNode pane(const AgentSession &s, bool minimized = false)
    {
        // Each call makes a new panel id. A test that addresses the panel later must keep the node
        // it got.
        return LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{s.id, std::nullopt, s.agentType}, minimized);
    }

    // Panes stacked (a stack may fold its members), first given first in tree order.
    static LayoutNode stack(QList<LayoutNode> panes)
    {
        // Built from the back: for a, b, c the root is c, then split(b, c), then split(a, split(b,
        // c)), which reads a, b, c from first child to second. The list must not be empty, as
        // takeLast() needs an element.
        LayoutNode root = panes.takeLast();
        while (!panes.isEmpty()) {
            root = LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5, panes.takeLast(), root);
        }
        return root;
    }

    Layout view(const QString &name, LayoutNode root)
    {
        Layout layout = Layout::makeNew(workspace.id);
        layout.name = name;
        layout.root = std::move(root);
        layouts.append(layout);
        return layout;
    }

    // Saves the profile with `selected` on screen, then loads it.
    void load(const Layout &selected)
    {
        {
            // The seed lives only in this block, which closes before the state is made.
            auto seed = h.seed();
            seed->manager->addWorkspace(workspace);
            for (const Layout &layout : std::as_const(layouts)) {
                seed->manager->addLayout(layout);
            }
            seed->manager->saveLastSelection(workspace.id, selected.id, std::nullopt);
            seed->manager->saveSelectedIds(workspace.id, selected.id, std::nullopt);
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
            // Read back after the selection is saved, so that replacing the sessions leaves the
            // other transient fields as the manager holds them. This local hides the fixture's
            // state pointer until the block ends.
            TransientState state = seed->manager->transientState();
            state.agentSessions = transient.agentSessions;
            seed->saveTransient(state);
        }
        // Handed over before make(), so that starts during the load are already recorded.
        h.sessions = sessions;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }

    StateHarness h;
    // Shared with the harness, so the test can still read the records while the state uses the
    // store.
    std::shared_ptr<AresumeRecordingSessions> sessions = std::make_shared<AresumeRecordingSessions>();
    Workspace workspace = makeWorkspace(QStringLiteral("Orchard"));
    QList<Layout> layouts;
    TransientState transient;
    // Null until load() has run; the harness provides the object.
    AppState *state = nullptr;
};

TEST_F(AgentResumeAtLoadTest, OnlyTheShownAgentsOfTheViewOnScreenStartInTreeOrder)
{
    // The folder has to exist, or the sessions would stay stopped for that reason alone.
    const QString folder = h.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(folder);
    const AgentSession first = saved(folder);
    const AgentSession folded = saved(folder);
    const AgentSession second = saved(folder);
    const AgentSession stopped = saved(folder, false);
    const AgentSession elsewhere = saved(folder);
    const Layout shown =
        view(QStringLiteral("Agents"), stack({pane(first), pane(folded, true), pane(second), pane(stopped)}));
    // The result is not needed: view() has already queued the layout for load().
    view(QStringLiteral("Other"), pane(elsewhere));
    // Capturing starts before the load, which is when the expected line is logged.
    LogCapture log;
    load(shown);

    EXPECT_EQ(sessions->starts, QStringList({label(first.id, "restore"), label(second.id, "restore")}));
    // Of five sessions four were running, all but the stopped one, hence resumable=4. Of those,
    // first and second are unfolded in the selected view, hence 2.
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "[AppState] Deferred agent resume on startup: resumable=4 visibleSelectedLayout=2 selectedLayout=Agents")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(sessions->exitedAgentSessions.contains(stopped.id)) << "a stopped agent shows stopped";
    // The four resumable sessions less the two started leave the folded one and the one in the
    // other view.
    EXPECT_EQ(DeferredAgentResume::of(*state).waiting(), QSet<QUuid>({folded.id, elsewhere.id}));
}

TEST_F(AgentResumeAtLoadTest, AFoldedPaneAndAnotherViewStartTheirAgentsWhenShownAndOnlyOnce)
{
    const QString folder = h.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(folder);
    const AgentSession visible = saved(folder);
    const AgentSession folded = saved(folder);
    const AgentSession elsewhere = saved(folder);
    // Kept in a variable because its panel id is needed to unfold it below.
    const LayoutNode foldedPane = pane(folded, true);
    const Layout shown = view(QStringLiteral("Agents"), stack({pane(visible), foldedPane}));
    const Layout other = view(QStringLiteral("Other"), pane(elsewhere));
    load(shown);
    ASSERT_EQ(sessions->starts, QStringList({label(visible.id, "restore")}));

    state->setPanelMinimized(shown.id, foldedPane.asPanel()->id, false);
    StateHarness::settle();
    EXPECT_EQ(sessions->starts, QStringList({label(visible.id, "restore"), label(folded.id, "restore")}));

    // The first switch starts the waiting agent. Going back and forth again must add nothing, so
    // the list ends at three entries.
    state->selectLayout(other.id, LayoutSwitchSource::click);
    StateHarness::settle();
    state->selectLayout(shown.id, LayoutSwitchSource::click);
    state->selectLayout(other.id, LayoutSwitchSource::click);
    StateHarness::settle();
    EXPECT_EQ(sessions->starts,
              QStringList({label(visible.id, "restore"), label(folded.id, "restore"), label(elsewhere.id, "restore")}))
        << "each starts once, the other view's when it is selected";
    EXPECT_TRUE(DeferredAgentResume::of(*state).waiting().isEmpty());
}

TEST_F(AgentResumeAtLoadTest, ASessionWhoseFolderIsGoneIsShownStoppedAndSavedSo)
{
    // This folder is never created, which makes it gone by the time of the load.
    const AgentSession gone = saved(h.dir.filePath(QStringLiteral("removed/checkout")));
    const Layout shown = view(QStringLiteral("Agents"), pane(gone));
    LogCapture log;
    load(shown);

    EXPECT_TRUE(sessions->starts.isEmpty());
    EXPECT_TRUE(sessions->exitedAgentSessions.contains(gone.id));
    // The running mark has to be cleared both in the live store and in the saved state checked
    // next.
    EXPECT_FALSE(sessions->agentSessions.value(gone.id).wasRunning);
    EXPECT_FALSE(state->configManager().transientState().agentSessions.value(gone.id).wasRunning)
        << "the next launch does not try again";
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("[AppState] Agent session %1 not resumed: its folder %2 is gone")
                                 .arg(json::uuidText(gone.id), h.dir.filePath(QStringLiteral("removed/checkout")))));
}

TEST_F(AgentResumeAtLoadTest, AnAgentStoppedBeforeItsViewIsShownStaysStopped)
{
    const QString folder = h.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(folder);
    const AgentSession visible = saved(folder);
    const AgentSession stoppedLater = saved(folder);
    const Layout shown = view(QStringLiteral("Agents"), pane(visible));
    const Layout other = view(QStringLiteral("Other"), pane(stoppedLater));
    load(shown);
    // The user stops it (from the sidebar, say) before looking at its view.
    sessions->stopAgentSession(stoppedLater.id);

    // Selecting the view is what started a waiting agent in the earlier test; after the stop, the
    // list must still hold just the visible one.
    state->selectLayout(other.id, LayoutSwitchSource::click);
    StateHarness::settle();
    EXPECT_EQ(sessions->starts, QStringList({label(visible.id, "restore")}));
}

} // namespace
} // namespace bramblet::test
