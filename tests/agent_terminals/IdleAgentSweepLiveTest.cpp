// The idle sweep in the application state over real agent terminals: a fake claude runs through
// the launcher and login shell on a pseudo-terminal, the probe reads the real process table and a
// transcript in a temporary projects folder, and only the clock is moved by hand.

#include "AgentTerminalTestSupport.h"
#include "LiveAgentState.h"
#include "agent_terminals/IdleAgentProbe.h"
#include "agent_terminals/IdleAgentWork.h"
#include "agent_terminals/LiveAgentTerminals.h"
#include "agents/MemoryLog.h"
#include "config/ManualClock.h"
#include "metrics_views/UnusedAgentsWidget.h"
#include "model/BuiltInTheme.h"
#include "model/Json.h"
#include "state/LiveSessionStore.h"
#include "state/SelectionStore.h"
#include "state/StateHarness.h"
#include "state/UnusedAgentStore.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Says it runs (its pid, by session), starts caffeinate below itself when its session is marked
// busy, then waits for input without making children of its own.
constexpr const char *kIdleSweepClaude = R"SH(#!/bin/sh
d="$ATERM1_FAKE_DIR"
id="$BRAMBLET_AGENT_SESSION_ID"
if [ -e "$d/busy-$id" ]; then caffeinate 300 & fi
echo $$ > "$d/ready-$id.tmp"
mv "$d/ready-$id.tmp" "$d/ready-$id"
while read line; do :; done
)SH";

// Holds the real probe until the test lets it go.
struct LiveSweepGate {
    // Guards isOpen. The arrival count is atomic instead, because the test polls it without taking
    // the lock.
    std::mutex lock;
    std::condition_variable opened;
    bool isOpen = false;
    std::atomic<int> waiting{0};
    // The flag changes under the lock, so a worker that has just found the gate closed cannot miss
    // the notification. The gate never closes again: later calls to pass() go straight through,
    // and opening it twice does no harm.
    void open()
    {
        {
            std::lock_guard guard(lock);
            isOpen = true;
        }
        opened.notify_all();
    }
    void pass()
    {
        std::unique_lock guard(lock);
        // Counts arrivals and is not lowered on leaving. It rises before the wait, so a count of 1
        // tells the test that a probe has reached the gate.
        ++waiting;
        // The condition covers both a wake-up without cause and a gate that was opened before the
        // worker came.
        opened.wait(guard, [this] { return isOpen; });
    }
};

// The base's start() is not called here, so its own store and manager stay null; the tests use
// `live` and `wiring` in their place. From the base come the temporary folder, the fake programs,
// the harness files and session().
class IdleAgentSweepLiveTest : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        // Comes first because it sets the environment and makes the folders that the steps below
        // and the agents use.
        AgentTerminalFixture::SetUp();
        installProgram(QStringLiteral("claude"), kIdleSweepClaude);
        // The fake caffeinate is a link to sleep, so "caffeinate 300" just waits 300 seconds but
        // appears under the caffeinate name in the process table.
        QFile::link(QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("bin/caffeinate")));
        writeHarness(QStringLiteral("claude"),
                     QStringLiteral(R"({"id":"claude","name":"Claude Code","binary":"claude"})"));
        // Loaded only after the claude harness is written, since load() reads the folder's files.
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), dir.filePath("harnesses")});
        registry->load();

        LiveAgentTerminals::Options agents;
        agents.registry = registry.get();
        agents.launcherPath = [] { return builtProgram(QStringLiteral("bramblet-pty-launcher")); };
        agents.claudeProjectsFolder = projects();
        wiring = std::make_unique<LiveAgentTerminals>(agents);

        // The store, the terminals and the probe are all given the same projects folder. The
        // store's clock is the manual one, so idle times grow only when a test advances it.
        LiveSessionStore::Options storeOptions = quietStoreOptions(registry.get());
        storeOptions.claudeProjectsFolder = projects();
        storeOptions.now = [this] { return clock->now(); };
        live = std::make_shared<LiveSessionStore>(storeOptions);

        h = std::make_unique<StateHarness>();
        // Fills in `state`, which every test uses; a failure ends the set-up here, before it is
        // dereferenced.
        ASSERT_TRUE(startStateWithLiveAgents(*h, *wiring, live, state));

        // Only the projects folder is set, so the process table is read by the probe's default
        // reader. The sweep gets the manual clock both for its ticks and for the current time. Two
        // tests call startIdleAgentSweep again to put in a probe of their own.
        IdleAgentProbe::Options probe;
        probe.claudeProjectsFolder = projects();
        ASSERT_TRUE(state->unusedAgentStore().startIdleAgentSweep(IdleAgentProbe(probe),
                                                                  {clock, [this] { return clock->now(); }}));
    }

    void TearDown() override
    {
        // The terminals go first, then the state harness, while `live` still exists. The registry
        // they were given by raw pointer is a base member, so it outlives everything declared in
        // this class.
        wiring.reset();
        h.reset();
        AgentTerminalFixture::TearDown();
    }

    QString projects() const { return dir.filePath(QStringLiteral("claude-projects")); }

    // A claude session with a conversation whose transcript was last written `quietFor` before
    // now (a negative time: that long after now), running and marked idle now; busy ones run
    // caffeinate below the agent.
    QUuid startClaude(std::chrono::seconds quietFor, bool busy = false)
    {
        AgentSession s = session(QStringLiteral("claude"));
        // Each agent has a conversation of its own (conv-1, conv-2, ...), so each reads its own
        // transcript and one agent's activity does not count for another.
        s.sessionId = QStringLiteral("conv-%1").arg(++m_conversations);
        // The marker must exist before the start: the script looks for it once, before it reports
        // itself ready.
        if (busy)
            dir.write(QStringLiteral("runs/busy-") + json::uuidText(s.id), "");
        // For -110 minutes at clock time T the transcript is dated T+110 min; a sweep at T+120 min
        // then finds it ten minutes old although the agent was marked idle two hours before.
        const QDateTime written = clock->now().addSecs(-quietFor.count());
        // The file is named after the conversation id, and its single entry carries the time
        // computed above.
        dir.write(QStringLiteral("claude-projects/-work-shop/") + *s.sessionId + QStringLiteral(".jsonl"),
                  QStringLiteral(R"({"type":"assistant","timestamp":"%1"})"
                                 "\n")
                      .arg(written.toString(Qt::ISODateWithMs))
                      .toUtf8());
        // The session is stored first because the start is given only its id.
        live->store()->insertAgentSession(s, false);
        live->store()->startAgentSessionTerminal(s.id, AgentStartOrigin::user);
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. The script
        // renames its ready file into place, so a file that exists is complete.
        EXPECT_TRUE(
            waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("runs/ready-") + json::uuidText(s.id))); },
                      kProgramDeadlineMs))
            << "the fake claude never ran";
        // The fake writes its file from its own process; the terminal learns its child's pid on
        // the GUI thread afterwards, and the process table can show the script before it names it.
        // The sweep skips an agent it cannot find yet, so each start waits until it can.
        EXPECT_TRUE(waitUntil([&] { return claudeRowOf(s.id).has_value(); }, kProgramDeadlineMs))
            << "the agent's claude process never showed below its terminal";
        // The agent is ready before its child need be visible, and a sweep in between would take
        // it for idle.
        if (busy) {
            EXPECT_TRUE(waitUntil([&] { return hasCaffeinate(); }, kProgramDeadlineMs));
        }
        // Marked last, at the manual clock's time. The real seconds spent waiting above do not
        // move that clock, so the idle time starts at exactly zero.
        live->markAgentIdle(s.id);
        return s.id;
    }

    // The agent's claude row in a fresh process table, below the pid its terminal reports.
    std::optional<MemoryLog::ProcessRow> claudeRowOf(const QUuid &id) const
    {
        // The pid may not be known yet just after the start; an empty answer makes the caller's
        // wait ask again.
        const std::optional<qint64> pid = wiring->port()->processId(id);
        if (!pid || *pid <= 0)
            return std::nullopt;
        return MemoryLog::findAgentProcessRow(qint32(*pid), QStringLiteral("claude"), MemoryLog::readProcessTable(0));
    }

    // Searches the whole table rather than one agent's tree; only one test starts a busy agent.
    static bool hasCaffeinate()
    {
        for (const auto &row : MemoryLog::readProcessTable(0))
            if (commandExecutableName(row) == u"caffeinate")
                return true;
        return false;
    }

    // The ids in the store's own order, from the last finished reading; it starts no new one.
    QList<QUuid> listed() const
    {
        QList<QUuid> ids;
        for (const UnusedAgent &agent : state->unusedAgentStore().unusedAgents())
            ids.append(agent.id);
        return ids;
    }

    // Changes a copy and hands it over through updateSettings, so the state learns of it as it
    // would of any settings change.
    void stopAfterHours(int hours)
    {
        Configuration::Settings settings = state->settings();
        settings.unusedAgentStop.enabled = true;
        settings.unusedAgentStop.afterHours = hours;
        state->updateSettings(settings);
    }

    // Starts at the real time and then stands still until a test advances it. It is shared because
    // the sweep holds it as well.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
    std::unique_ptr<LiveAgentTerminals> wiring;
    std::shared_ptr<LiveSessionStore> live;
    std::unique_ptr<StateHarness> h;
    // Not owned here; set by startStateWithLiveAgents during SetUp.
    AppState *state = nullptr;
    int m_conversations = 0;
};

TEST_F(IdleAgentSweepLiveTest, AnAgentIdlePastTheLimitIsListedAndSuspendedByTheSweep)
{
    // The transcript is three hours old from the start, so it is the idle mark alone that keeps
    // the agent off the list at 59 minutes and lets it on at 61.
    const QUuid quiet = startClaude(std::chrono::hours(3));
    clock->advance(std::chrono::minutes(59));
    // refreshUnusedAgents is a coroutine; waitFor runs the event loop until it has finished, so
    // the list can be checked at once.
    QCoro::waitFor(state->unusedAgentStore().refreshUnusedAgents());
    EXPECT_TRUE(listed().isEmpty()) << "idle for 59 minutes is not yet unused";

    clock->advance(std::chrono::minutes(2));
    QCoro::waitFor(state->unusedAgentStore().refreshUnusedAgents());
    ASSERT_EQ(listed(), QList<QUuid>{quiet});
    const UnusedAgent agent = state->unusedAgentStore().unusedAgents().first();
    EXPECT_GT(agent.memoryKB, 0) << "the agent's process tree holds memory";
    // The name is the last folder of the session's working directory.
    EXPECT_EQ(agent.projectName, QStringLiteral("work dir"));
    EXPECT_EQ(state->unusedAgentStore().currentUnusedAgents(), state->unusedAgentStore().unusedAgents());

    // The sweep's own tick, five minutes on, suspends it: its terminal ends, its session stays.
    stopAfterHours(1);
    // The agent is now 66 minutes idle. No sweep is called for here: moving the clock sets off the
    // tick, and its work ends later on the event loop, hence the wait.
    clock->advance(IdleAgentSweep::kInterval);
    EXPECT_TRUE(waitUntil([&] { return live->store()->suspendedAgentSessionIds().contains(quiet); }));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(live->agentSessions.contains(quiet));
    EXPECT_FALSE(wiring->manager()->hasTerminal(quiet));
}

TEST_F(IdleAgentSweepLiveTest, AnAgentOnScreenOrAtWorkIsKept)
{
    const Workspace w = makeWorkspace(QStringLiteral("W"));
    state->addWorkspace(w);
    // A layout with one empty pane gives the session a place to be opened in.
    Layout layout = Layout::makeNew(w.id);
    layout.name = QStringLiteral("view");
    layout.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane());
    state->addLayout(layout);

    const QUuid shown = startClaude(std::chrono::hours(3));
    state->openAgentSessionPanel(live->agentSessions.value(shown), std::nullopt, layout.id);
    // A session counts as visible only in the selected layout. The ASSERT below makes sure of it,
    // or the agent would be kept for no tested reason.
    state->selectionStore().setSelectedLayoutId(layout.id);
    ASSERT_TRUE(state->visibleAgentSessionIds().contains(shown));
    const QUuid working = startClaude(std::chrono::hours(3), true);
    // Idle for two hours, but its transcript was written ten minutes before the sweep.
    const QUuid recent = startClaude(-std::chrono::minutes(110));
    // The one agent with nothing to protect it. Its suspension shows that the sweep did run and
    // that the other three were kept for their own reasons.
    const QUuid quiet = startClaude(std::chrono::hours(3));

    stopAfterHours(1);
    clock->advance(std::chrono::hours(2));
    // Waits for the whole sweep, so that "not suspended" below means passed over and not merely
    // not reached yet.
    QCoro::waitFor(state->unusedAgentStore().sweepIdleAgents());
    EXPECT_TRUE(live->store()->suspendedAgentSessionIds().contains(quiet));
    for (const QUuid &kept : {shown, working, recent}) {
        EXPECT_FALSE(live->store()->suspendedAgentSessionIds().contains(kept));
        EXPECT_TRUE(wiring->manager()->hasTerminal(kept));
    }
}

TEST_F(IdleAgentSweepLiveTest, TheStatusBarWidgetListsStopsAndLeaves)
{
    Theme theme;
    // Made before there are agents, so the same widget is seen going from nothing to a list and
    // back.
    UnusedAgentsWidget widget(*state, theme);
    EXPECT_TRUE(widget.agents().isEmpty());
    EXPECT_EQ(widget.sizeHint(), QSize(0, 0)) << "no unused agents: nothing, never 0 unused";
    EXPECT_FALSE(widget.popover()) << "nothing to list, nothing opens";
    widget.togglePopover();
    EXPECT_FALSE(widget.popover());

    const QUuid first = startClaude(std::chrono::hours(3));
    const QUuid second = startClaude(std::chrono::hours(3));
    clock->advance(std::chrono::hours(2));
    // Counts changes between showing something and showing nothing: 1 once two agents appear,
    // still 1 when one of them is stopped, 2 when the list is empty.
    int presence = 0;
    QObject::connect(&widget, &UnusedAgentsWidget::presenceChanged, [&] { ++presence; });
    QCoro::waitFor(state->unusedAgentStore().refreshUnusedAgents());
    ASSERT_EQ(widget.agents().size(), 2);
    EXPECT_EQ(presence, 1);
    EXPECT_EQ(widget.countText(), QStringLiteral("2 unused"));
    // A copy, so the ids and sizes stay at hand after the widget's list shrinks.
    const QList<UnusedAgent> agents = widget.agents();
    // Not strictly greater, as two equal fakes may well use the same amount.
    EXPECT_GE(agents[0].memoryKB, agents[1].memoryKB) << "the largest first";
    EXPECT_EQ(widget.memoryText(), formatMemoryKB(agents[0].memoryKB + agents[1].memoryKB));
    EXPECT_GT(widget.sizeHint().width(), 0);
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Agents not used for over an hour"));

    widget.show();
    widget.togglePopover();
    UnusedAgentsPopover *popover = widget.popover();
    ASSERT_NE(popover, nullptr);
    // The popover fills its list on its own time, so the rows are waited for before anything in it
    // is checked.
    ASSERT_TRUE(waitUntil([&] { return popover->agents().size() == 2; }));
    EXPECT_EQ(popover->autoStopText()->text(), QStringLiteral("Stop them automatically after 24 hours unused"));
    EXPECT_EQ(popover->autoStop()->accessibleName(), popover->autoStopText()->text());
    // Whatever the font, the switch's text is drawn whole: it wraps rather than being cut.
    ASSERT_TRUE(waitUntil([&] { return popover->autoStopText()->width() > 0; }));
    EXPECT_GE(popover->autoStopText()->height(),
              popover->autoStopText()->heightForWidth(popover->autoStopText()->width()));
    EXPECT_LE(popover->autoStopText()->geometry().right(), popover->stopAllButton()->geometry().left());
    EXPECT_FALSE(popover->autoStop()->isChecked());
    // The rows are read as drawn, to show that the popover keeps the widget's order and formats
    // each amount the same way.
    QStringList memory;
    for (QLabel *label : popover->list()->widget()->findChildren<QLabel *>(QStringLiteral("unusedAgentMemory")))
        memory.append(label->text());
    EXPECT_EQ(memory, (QStringList{formatMemoryKB(agents[0].memoryKB), formatMemoryKB(agents[1].memoryKB)}));
    // The text before and after the hours is fixed; the number itself is left open.
    const QString detail = UnusedAgentsPopover::detailText(agents[0], clock->now());
    EXPECT_TRUE(detail.startsWith(QStringLiteral("work dir \u00b7 last used ")) &&
                detail.endsWith(QStringLiteral("h ago")))
        << detail.toStdString();
    // Two themes at two scales, for the widget and the popover: eight pictures. They are saved
    // only, with no check made on them here.
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(which));
        const QString name = QStringLiteral("UnusedAgents-") + builtInThemeId(which);
        for (qreal scale : {1.0, 1.5}) {
            saveSnapshot(renderAt(&widget, scale), name + QStringLiteral("-widget@%1x").arg(scale));
            saveSnapshot(renderAt(popover, scale), name + QStringLiteral("-popover@%1x").arg(scale));
        }
    }

    // The switch goes into the settings, which keep it; a click on its text toggles it too.
    QTest::mouseClick(popover->autoStopText(), Qt::LeftButton);
    // Switching this on stops nobody here: the limit is 24 hours, the agents are two hours idle
    // and the clock no longer moves. What ends below is ended by the buttons.
    EXPECT_TRUE(popover->autoStop()->isChecked());
    EXPECT_TRUE(state->settings().unusedAgentStop.enabled);
    EXPECT_TRUE(state->configManager().configuration().settings.unusedAgentStop.enabled);

    // Stop ends one; Stop All the rest, and the widget goes with the list.
    const QUuid stoppedFirst = agents[0].id;
    // The first button belongs to the first row, which is agents[0].
    popover->stopButtons().first()->click();
    EXPECT_TRUE(waitUntil([&] { return live->store()->suspendedAgentSessionIds().contains(stoppedFirst); }));
    ASSERT_TRUE(waitUntil([&] { return widget.agents().size() == 1; }));
    EXPECT_EQ(widget.countText(), QStringLiteral("1 unused"));
    // The popover follows separately from the widget; its Stop All is clicked only once it shows
    // the one agent left.
    ASSERT_TRUE(waitUntil([&] { return popover->agents().size() == 1; }));
    popover->stopAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return widget.agents().isEmpty(); }));
    EXPECT_EQ(presence, 2);
    EXPECT_TRUE(waitUntil([&] { return !widget.popover(); })) << "the popover closes with the list";
    for (const QUuid &id : {first, second})
        EXPECT_TRUE(live->store()->suspendedAgentSessionIds().contains(id));
}

TEST_F(IdleAgentSweepLiveTest, ASessionClosedWhileTheProbeReadsIsLeftAlone)
{
    // Shared with the probe below, which may still hold it on a worker when the test body has
    // ended.
    auto gate = std::make_shared<LiveSweepGate>();
    // A failed step must not leave a worker waiting forever.
    const std::shared_ptr<void> release(nullptr, [gate](void *) { gate->open(); });
    IdleAgentProbe::Options options;
    options.claudeProjectsFolder = projects();
    IdleAgentProbe probe(options);
    // Replaces the sweep started in SetUp with one whose probe stops at the gate before it reads
    // anything.
    ASSERT_TRUE(state->unusedAgentStore().startIdleAgentSweep(
        [gate, probe](const IdleAgentHost::Candidate &candidate) mutable {
            gate->pass();
            return probe(candidate);
        },
        {clock, [this] { return clock->now(); }}));
    const QUuid closing = startClaude(std::chrono::hours(3));
    const QUuid kept = startClaude(std::chrono::hours(3));
    stopAfterHours(1);
    clock->advance(std::chrono::hours(2));

    bool swept = false;
    // The coroutine reaches its captures through this lambda object, so it needs a name and must
    // live until the sweep is over; calling a temporary would leave them dangling.
    auto run = [&]() -> QCoro::Task<> {
        co_await state->unusedAgentStore().sweepIdleAgents();
        swept = true;
    };
    // Started without waitFor, which would never return: the gate is opened only further down, by
    // this same thread.
    run();
    // A probe is now held, so the close falls between the choice of candidates and the end of the
    // sweep.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting.load() == 1; }));
    live->store()->closeAgentSession(closing);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return swept; }));

    // Compared as a whole set: the other agent is still suspended, and the closed one is not added
    // to the suspended ones.
    EXPECT_EQ(live->store()->suspendedAgentSessionIds(), QSet<QUuid>{kept});
    EXPECT_FALSE(live->store()->session(closing).has_value()) << "the closed session stays closed";
    EXPECT_FALSE(wiring->manager()->hasTerminal(kept));
    EXPECT_EQ(listed(), QList<QUuid>());
}

TEST_F(IdleAgentSweepLiveTest, AnUnreadableProcessTableKeepsTheListAndTheSweepStopsFromIt)
{
    // Switched by the test and read wherever the probe runs, hence atomic and shared.
    auto tableFails = std::make_shared<std::atomic<bool>>(false);
    IdleAgentProbe::Options readable;
    readable.claudeProjectsFolder = projects();
    IdleAgentProbe::Options failing = readable;
    // An empty table stands for a failed reading, since a real one holds at least the reading
    // process.
    failing.readTable = [] { return QList<MemoryLog::ProcessRow>(); };
    // Both probes are kept and the flag picks one at each call, so the table can fail midway
    // without starting the sweep again.
    ASSERT_TRUE(state->unusedAgentStore().startIdleAgentSweep(
        [tableFails, good = IdleAgentProbe(readable),
         bad = IdleAgentProbe(failing)](const IdleAgentHost::Candidate &candidate) mutable {
            return tableFails->load() ? bad(candidate) : good(candidate);
        },
        {clock, [this] { return clock->now(); }}));
    const QUuid quiet = startClaude(std::chrono::hours(3));
    clock->advance(std::chrono::hours(2));
    QCoro::waitFor(state->unusedAgentStore().refreshUnusedAgents());
    // The list has to be filled while the table can still be read; everything after this relies on
    // it.
    ASSERT_EQ(listed(), QList<QUuid>{quiet});

    tableFails->store(true);
    QCoro::waitFor(state->unusedAgentStore().refreshUnusedAgents());
    EXPECT_EQ(listed(), QList<QUuid>{quiet}) << "a failed reading tells nothing: the old list stays";

    stopAfterHours(1);
    // The table still fails here, so the suspension can only rest on the agent already listed.
    // Once suspended it also leaves the list.
    QCoro::waitFor(state->unusedAgentStore().sweepIdleAgents());
    EXPECT_TRUE(live->store()->suspendedAgentSessionIds().contains(quiet));
    EXPECT_TRUE(listed().isEmpty());
}

} // namespace
