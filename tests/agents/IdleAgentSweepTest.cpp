/*
 * Drives the search for unused agents, and the sweep that suspends them, with a manual clock and a
 * fake host. Sessions are added to a real store, the clock is moved on, and a refresh picks
 * candidates, probes them on a worker thread and publishes a list on the test's thread. A gate can
 * hold the probes, which lets tests change the store or host between the choice of candidates and
 * the use of the answers. What changed in that gap must be neither listed nor suspended.
 */
#include "agents/IdleAgentSweep.h"

#include "config/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::waitUntil;

namespace {

// Holds every probe until the test opens it; remembers the thread the probes ran on.
struct SweepProbeGate {
    // Guards isOpen between the test's thread and the workers, and is the mutex the condition
    // waits on.
    std::mutex lock;
    std::condition_variable opened;
    bool isOpen = true;
    // Counts the probes now inside pass. Tests poll it to learn that a worker has really reached
    // the gate.
    std::atomic<int> waiting{0};
    std::atomic<bool> ranOnGuiThread{false};

    // Takes no lock, so call it only while no probe is running; the tests close the gate before
    // they start a refresh.
    void close() { isOpen = false; }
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
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ranOnGuiThread = true;
        std::unique_lock guard(lock);
        ++waiting;
        // The predicate is checked first, so an open gate lets a probe through without waiting,
        // and a spurious wake-up does not release it early.
        opened.wait(guard, [this] { return isOpen; });
        --waiting;
    }
};

struct FakeHost : IdleAgentHost {
    QSet<QUuid> visible;
    QHash<QUuid, qint32> pids;
    QHash<QUuid, Probe> probes;
    UnusedAgentStopSettings settings;
    // Mutable because the const prober() hands out its address, and atomic because workers count
    // on it while the test reads it.
    mutable std::atomic<int> probed{0};
    std::shared_ptr<SweepProbeGate> gate = std::make_shared<SweepProbeGate>();

    QSet<QUuid> visibleAgentSessionIds() const override { return visible; }
    std::optional<qint32> agentProcessId(const QUuid &id) const override
    {
        return pids.contains(id) ? std::optional(pids.value(id)) : std::nullopt;
    }
    QString projectName(const AgentSession &session) const override
    {
        return session.workingDirectory.section(u'/', -1);
    }
    // The answers are copied now: the test may change the table while a probe waits.
    Prober prober() const override
    {
        // The gate is shared by copy, but the counter is a plain pointer into this host. The host
        // must therefore outlive each probe, which the fixture's destructor sees to by waiting for
        // the thread pool.
        return [gate = gate, answers = probes, counter = &probed](const Candidate &candidate) -> std::optional<Probe> {
            gate->pass();
            ++*counter;
            // A session missing from the table gives no answer rather than a probe filled with
            // zeros.
            return answers.contains(candidate.id) ? std::optional(answers.value(candidate.id)) : std::nullopt;
        };
    }
    UnusedAgentStopSettings unusedAgentStop() const override { return settings; }
};

class IdleAgentSweepTest : public testing::Test {
protected:
    IdleAgentSweepTest()
    {
        SessionStore::Options options;
        options.now = [this] { return clock->now(); };
        options.registry = &registry;
        // The store comes first because the sweep keeps working on it. As the sweep is also
        // declared after the store and the host, it is destroyed before them.
        store = std::make_unique<SessionStore>(options);
        sweep = std::make_unique<IdleAgentSweep>(*store, host, clock, [this] { return clock->now(); });
    }
    // A failed step must not leave a worker waiting forever.
    ~IdleAgentSweepTest() override
    {
        // The gate has to open before the wait, or a held worker would block it for good. Both
        // steps run before the members that the probes use are destroyed.
        host.gate->open();
        QThreadPool::globalInstance()->waitForDone();
    }
    // A launched session of the type, idle since `idleFor` ago, its transcript quiet since
    // `quietFor` ago, with a process of `memoryKB`.
    QUuid add(const char *type, std::chrono::seconds idleFor, std::chrono::seconds quietFor, qint64 memoryKB = 1000,
              bool withConversation = true)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType(QString::fromLatin1(type));
        s.workingDirectory = QStringLiteral("/work/shop");
        if (withConversation)
            s.sessionId = QStringLiteral("conv-") + s.id.toString(QUuid::WithoutBraces);
        store->insertAgentSession(s, false);
        // The session is first marked running and then idle, so its idle time begins at the
        // current manual time.
        store->markAgentRunning(s.id);
        const QDateTime idleAt = clock->now();
        store->markAgentIdle(s.id);
        // Ids count up from 100, so they differ as long as no entry is removed from the table.
        host.pids.insert(s.id, 100 + int(host.pids.size()));
        // The transcript time is set so that the quiet time is right once the clock has moved by
        // idleFor. With 3600 idle and 7200 quiet it lies 3600 seconds before the idle mark; with
        // 3600 and 600 it lies 3000 seconds after it, which is 600 seconds before the moment of
        // the check.
        host.probes.insert(s.id, {idleAt.addSecs(-quietFor.count() + idleFor.count()), memoryKB});
        pending.append({s.id, idleFor});
        return s.id;
    }
    // Moves the clock so that every session added has been idle as long as it asked.
    void settle()
    {
        // The clock moves by the longest wish, so a session that asked for less ends up idle and
        // quiet for longer than it asked. The list is not cleared, so a second call would move the
        // clock by the same amount again.
        std::chrono::seconds longest{0};
        for (const auto &[id, idleFor] : pending)
            longest = std::max(longest, idleFor);
        clock->advance(longest);
    }
    QList<QUuid> listed() const
    {
        QList<QUuid> ids;
        for (const auto &agent : sweep->unusedAgents())
            ids.append(agent.id);
        return ids;
    }

    test::TempDir dir;
    // The folder does not exist and load is never called, so there are no definitions and the
    // expected title is the plain type id, claude.
    HarnessRegistry registry{{QString(), dir.filePath(QStringLiteral("none"))}};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    FakeHost host;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<IdleAgentSweep> sweep;
    QList<std::pair<QUuid, std::chrono::seconds>> pending;
};

// Besides the two that qualify, each session misses exactly one condition: a transcript touched
// ten minutes ago, another agent type, no conversation id, or being visible.
TEST_F(IdleAgentSweepTest, ListsOnlyClaudeAgentsIdleAndQuietForAnHour)
{
    // All idle marks are made now; the clock then moves an hour.
    const QUuid ready = add("claude", 3600s, 3600s, 800000);
    const QUuid bigger = add("claude", 3600s, 7200s, 1200000);
    const QUuid recentTranscript = add("claude", 3600s, 600s);
    const QUuid codex = add("codex", 3600s, 3600s);
    const QUuid noConversation = add("claude", 3600s, 3600s, 1000, false);
    const QUuid shown = add("claude", 3600s, 3600s);
    host.visible.insert(shown);
    clock->advance(3599s);
    QCoro::waitFor(sweep->refreshUnusedAgents());
    EXPECT_TRUE(listed().isEmpty()); // 59 minutes 59 seconds idle
    clock->advance(1s);
    QCoro::waitFor(sweep->refreshUnusedAgents());
    // The boundary of 3600 seconds is included. The larger process comes first, 1200000 KB before
    // 800000, although it was added second.
    EXPECT_EQ(listed(), (QList<QUuid>{bigger, ready}));
    EXPECT_EQ(sweep->unusedAgents().first().projectName, QStringLiteral("shop"));
    EXPECT_EQ(sweep->unusedAgents().first().title, QStringLiteral("claude"));
    Q_UNUSED(recentTranscript);
    Q_UNUSED(codex);
    Q_UNUSED(noConversation);
}

TEST_F(IdleAgentSweepTest, NoCandidateMeansNoProcessReading)
{
    add("codex", 7200s, 7200s);
    settle();
    QCoro::waitFor(sweep->refreshUnusedAgents());
    // The agent type is checked before anything is probed, so a list without Claude agents costs
    // no process reading.
    EXPECT_EQ(host.probed.load(), 0);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(IdleAgentSweepTest, CurrentListLeavesOutWhatChangedSinceTheRefresh)
{
    const QUuid a = add("claude", 3600s, 3600s);
    const QUuid b = add("claude", 3600s, 3600s);
    const QUuid c = add("claude", 3600s, 3600s);
    settle();
    QCoro::waitFor(sweep->refreshUnusedAgents());
    ASSERT_EQ(listed().size(), 3);
    host.visible.insert(a);
    store->handleAgentExit(b, ProcessTermination::fromWaitStatus(0), std::nullopt);
    // currentUnusedAgents checks the stored list against the present state, so the visible and the
    // exited session drop out and one is left. The stored list itself still has three entries.
    EXPECT_EQ(sweep->currentUnusedAgents().size(), 1);
    sweep->stopAllUnusedAgents();
    EXPECT_EQ(store->runState(c), AgentRunState::paused);
    // Only the stopped session left the stored list; the other two stay in it until the next
    // refresh.
    EXPECT_EQ(listed().size(), 2);
}

TEST_F(IdleAgentSweepTest, SweepStopsAgentsUnusedLongerThanTheSetting)
{
    const QUuid old = add("claude", 3600s, 25 * 3600s);
    const QUuid younger = add("claude", 3600s, 23 * 3600s);
    settle();
    host.settings.enabled = false;
    QCoro::waitFor(sweep->sweep());
    // With the setting off, a sweep still refreshes the list but suspends nothing.
    EXPECT_EQ(listed().size(), 2);
    EXPECT_TRUE(store->suspendedAgentSessionIds().isEmpty());
    // The limit is in hours and is measured by the quiet transcript: both sessions have been idle
    // for one hour, but only the one quiet for 25 passes 24, not the one quiet for 23.
    host.settings = {true, 24};
    QCoro::waitFor(sweep->sweep());
    EXPECT_EQ(store->suspendedAgentSessionIds(), QSet<QUuid>{old});
    EXPECT_EQ(listed(), QList<QUuid>{younger});
}

TEST_F(IdleAgentSweepTest, FirstTickComesAfterFiveMinutesAndThenEveryFive)
{
    add("claude", 3600s, 3600s);
    sweep->start();
    // Stops one interval short of the hour. The remaining steps then show that nothing is probed
    // one second before the next tick, and that this tick finds the session idle for exactly 3600
    // seconds.
    clock->advance(3600s - IdleAgentSweep::kInterval); // ticks run, nothing qualifies yet
    EXPECT_TRUE(listed().isEmpty());
    const int probedBefore = host.probed.load();
    clock->advance(IdleAgentSweep::kInterval - 1s);
    EXPECT_EQ(host.probed.load(), probedBefore);
    clock->advance(1s);
    // The tick only starts the work; the probe answers from a worker, so the list has to be waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return listed().size() == 1; }));
}

TEST_F(IdleAgentSweepTest, TheProbeRunsOnAWorkerAndItsAnswerLandsAfterIt)
{
    const QUuid quiet = add("claude", 3600s, 3600s);
    settle();
    host.gate->close();
    bool refreshed = false;
    // The coroutine reaches its captures through this lambda object, so the lambda must stay alive
    // until the coroutine has finished. Keeping it in a local variable and waiting for refreshed
    // before the test returns does that.
    auto refresh = [&]() -> QCoro::Task<> {
        co_await sweep->refreshUnusedAgents();
        refreshed = true;
    };
    refresh();
    ASSERT_TRUE(waitUntil([&] { return host.gate->waiting.load() == 1; }));
    // The GUI thread goes on while the probe is held.
    bool turned = false;
    // A timer of zero fires only when the event loop gets a turn, so it would not run if the
    // refresh blocked this thread.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_TRUE(sweep->isRefreshing());
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(refreshed);

    host.gate->open();
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    EXPECT_EQ(listed(), QList<QUuid>{quiet});
    EXPECT_FALSE(sweep->isRefreshing());
    EXPECT_FALSE(host.gate->ranOnGuiThread.load());
}

TEST_F(IdleAgentSweepTest, WhatChangedDuringTheProbeIsNeitherListedNorSuspended)
{
    const QUuid untouched = add("claude", 3600s, 3600s);
    const QUuid closed = add("claude", 3600s, 3600s);
    const QUuid busy = add("claude", 3600s, 3600s);
    const QUuid restarted = add("claude", 3600s, 3600s);
    const QUuid shown = add("claude", 3600s, 3600s);
    settle();
    // With a limit of one hour all five sessions would be suspended if nothing changed during the
    // probe.
    host.settings = {true, 1};
    host.gate->close();
    bool swept = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await sweep->sweep();
        swept = true;
    };
    run();
    // The candidates are fixed once the first probe waits, so the changes below come too late to
    // affect the choice and must be noticed when the answers are applied. The count is one despite
    // five candidates, as they are probed one after another.
    ASSERT_TRUE(waitUntil([&] { return host.gate->waiting.load() == 1; }));
    store->closeAgentSession(closed);
    store->markAgentRunning(busy);
    // The probe's answer belongs to the old process, so a different process id makes it void even
    // though the session is the same.
    host.pids.insert(restarted, 9999); // the same session under a new process
    host.visible.insert(shown);
    host.gate->open();
    ASSERT_TRUE(waitUntil([&] { return swept; }));

    EXPECT_EQ(store->suspendedAgentSessionIds(), QSet<QUuid>{untouched});
    EXPECT_FALSE(store->session(closed).has_value()) << "a closed session is not brought back";
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(IdleAgentSweepTest, OverlappingRefreshesAndSweepsProbeOnce)
{
    const QUuid a = add("claude", 3600s, 3600s, 500);
    const QUuid b = add("claude", 3600s, 3600s, 900);
    settle();
    host.gate->close();
    int finished = 0;
    auto refresh = [&]() -> QCoro::Task<> {
        co_await sweep->refreshUnusedAgents();
        ++finished;
    };
    auto run = [&]() -> QCoro::Task<> {
        co_await sweep->sweep();
        ++finished;
    };
    refresh();
    ASSERT_TRUE(waitUntil([&] { return host.gate->waiting.load() == 1; }));
    // The second refresh and the sweep arrive while the first is still held, so both must join it
    // rather than start their own. Two candidates then give two probes for three callers.
    refresh();
    run();
    host.gate->open();
    ASSERT_TRUE(waitUntil([&] { return finished == 3; }));
    EXPECT_EQ(host.probed.load(), 2) << "one probe per candidate, not one per caller";
    EXPECT_EQ(listed(), (QList<QUuid>{b, a}));

    // Once it has ended, the next refresh reads again.
    QCoro::waitFor(sweep->refreshUnusedAgents());
    // Two more probes on top of the first two: a finished refresh is not reused.
    EXPECT_EQ(host.probed.load(), 4);
}

TEST_F(IdleAgentSweepTest, ASweepGoneDuringTheProbeAppliesNothing)
{
    const QUuid quiet = add("claude", 3600s, 3600s);
    settle();
    host.settings = {true, 1};
    host.gate->close();
    bool ended = false;
    // The sweep comes in as a parameter because its pointer is copied into the coroutine, while
    // the owner is reset during the wait.
    auto run = [&](IdleAgentSweep *running) -> QCoro::Task<> {
        co_await running->sweep();
        ended = true;
    };
    run(sweep.get());
    ASSERT_TRUE(waitUntil([&] { return host.gate->waiting.load() == 1; }));
    // The worker is still held at this point. The awaiting coroutine must nevertheless finish, and
    // the late answers must leave the session idle and not suspended.
    sweep.reset();
    host.gate->open();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(store->suspendedAgentSessionIds().contains(quiet));
    EXPECT_TRUE(store->agentIdleSessionIds().contains(quiet));
}

struct FormatCase {
    const char *name;
    qint64 kb;
    const char *text;
};

class FormatMemoryTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatMemoryTest, Formats)
{
    EXPECT_EQ(formatMemoryKB(GetParam().kb), QLatin1String(GetParam().text));
}

// Sizes are in KB and the unit changes at 1048576, before any rounding. 524288 divided by 1024 is
// 512M and 1572864 divided by 1048576 is 1.5G. One KB below the switch rounds up to 1024M instead
// of turning into 1.0G.
const FormatCase kFormats[] = {
    {"halfGigabyte", 524288, "512M"},
    {"oneAndAHalf", 1572864, "1.5G"},
    {"justBelowTheSwitch", 1048575, "1024M"},
    {"atTheSwitch", 1048576, "1.0G"},
};

INSTANTIATE_TEST_SUITE_P(Sizes, FormatMemoryTest, testing::ValuesIn(kFormats), bramblet::test::caseName);

} // namespace
