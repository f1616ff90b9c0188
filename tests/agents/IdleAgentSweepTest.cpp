#include "agents/IdleAgentSweep.h"

#include "config/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace std::chrono_literals;

namespace {

struct FakeHost : IdleAgentHost {
    QSet<QUuid> visible;
    QHash<QUuid, qint32> pids;
    QHash<QUuid, Probe> probes;
    UnusedAgentStopSettings settings;
    int probed = 0;

    QSet<QUuid> visibleAgentSessionIds() const override { return visible; }
    std::optional<qint32> agentProcessId(const QUuid &id) const override
    {
        return pids.contains(id) ? std::optional(pids.value(id)) : std::nullopt;
    }
    QString projectName(const AgentSession &session) const override
    {
        return session.workingDirectory.section(u'/', -1);
    }
    std::optional<Probe> probe(const Candidate &candidate) override
    {
        ++probed;
        return probes.contains(candidate.id) ? std::optional(probes.value(candidate.id)) : std::nullopt;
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
        store = std::make_unique<SessionStore>(options);
        sweep = std::make_unique<IdleAgentSweep>(*store, host, clock, [this] { return clock->now(); });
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
        store->markAgentRunning(s.id);
        const QDateTime idleAt = clock->now();
        store->markAgentIdle(s.id);
        host.pids.insert(s.id, 100 + int(host.pids.size()));
        host.probes.insert(s.id, {idleAt.addSecs(-quietFor.count() + idleFor.count()), memoryKB});
        pending.append({s.id, idleFor});
        return s.id;
    }
    // Moves the clock so that every session added has been idle as long as it asked.
    void settle()
    {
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
    HarnessRegistry registry{{QString(), dir.filePath(QStringLiteral("none"))}};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    FakeHost host;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<IdleAgentSweep> sweep;
    QList<std::pair<QUuid, std::chrono::seconds>> pending;
};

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
    sweep->refreshUnusedAgents();
    EXPECT_TRUE(listed().isEmpty()); // 59 minutes 59 seconds idle
    clock->advance(1s);
    sweep->refreshUnusedAgents();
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
    sweep->refreshUnusedAgents();
    EXPECT_EQ(host.probed, 0);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(IdleAgentSweepTest, CurrentListLeavesOutWhatChangedSinceTheRefresh)
{
    const QUuid a = add("claude", 3600s, 3600s);
    const QUuid b = add("claude", 3600s, 3600s);
    const QUuid c = add("claude", 3600s, 3600s);
    settle();
    sweep->refreshUnusedAgents();
    ASSERT_EQ(listed().size(), 3);
    host.visible.insert(a);
    store->handleAgentExit(b, ProcessTermination::fromWaitStatus(0), std::nullopt);
    EXPECT_EQ(sweep->currentUnusedAgents().size(), 1);
    sweep->stopAllUnusedAgents();
    EXPECT_EQ(store->runState(c), AgentRunState::paused);
    EXPECT_EQ(listed().size(), 2);
}

TEST_F(IdleAgentSweepTest, SweepStopsAgentsUnusedLongerThanTheSetting)
{
    const QUuid old = add("claude", 3600s, 25 * 3600s);
    const QUuid younger = add("claude", 3600s, 23 * 3600s);
    settle();
    host.settings.enabled = false;
    sweep->sweep();
    EXPECT_EQ(listed().size(), 2);
    EXPECT_TRUE(store->suspendedAgentSessionIds().isEmpty());
    host.settings = {true, 24};
    sweep->sweep();
    EXPECT_EQ(store->suspendedAgentSessionIds(), QSet<QUuid>{old});
    EXPECT_EQ(listed(), QList<QUuid>{younger});
}

TEST_F(IdleAgentSweepTest, FirstTickComesAfterFiveMinutesAndThenEveryFive)
{
    add("claude", 3600s, 3600s);
    sweep->start();
    clock->advance(3600s - IdleAgentSweep::kInterval); // ticks run, nothing qualifies yet
    EXPECT_TRUE(listed().isEmpty());
    const int probedBefore = host.probed;
    clock->advance(IdleAgentSweep::kInterval - 1s);
    EXPECT_EQ(host.probed, probedBefore);
    clock->advance(1s);
    EXPECT_EQ(listed().size(), 1);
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

const FormatCase kFormats[] = {
    {"halfGigabyte", 524288, "512M"},
    {"oneAndAHalf", 1572864, "1.5G"},
    {"justBelowTheSwitch", 1048575, "1024M"},
    {"atTheSwitch", 1048576, "1.0G"},
};

INSTANTIATE_TEST_SUITE_P(Sizes, FormatMemoryTest, testing::ValuesIn(kFormats), bramblet::test::caseName);

} // namespace
