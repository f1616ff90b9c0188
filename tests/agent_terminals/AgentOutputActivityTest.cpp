// What an agent's output tells the session store, over real terminals: a fake agent on a real
// pseudo-terminal that echoes what it is sent. An agent that reported idle and prints again is
// no longer waiting, and every agent's printing moves its last-worked time (after the quiet start).

#include "AgentTerminalTestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class AgentOutputActivity : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        writeHarness(QStringLiteral("claude"),
                     QStringLiteral(R"({"id":"claude","name":"Claude Code","binary":"fake-agent"})"));
        writeHarness(QStringLiteral("worker"),
                     QStringLiteral(R"({"id":"worker","name":"Worker","binary":"fake-agent"})"));
        storeNow = [this] { return now; };
        start();
    }

    // Launches the session and waits until the agent's greeting reached the store.
    AgentSession launched(const QString &type)
    {
        const AgentSession s = session(type);
        launch(s);
        EXPECT_TRUE(waitUntil([&] { return store->sessionsWithActivity().contains(s.id); }, kProgramDeadlineMs))
            << "the agent never printed";
        return s;
    }

    QDateTime now = QDateTime::currentDateTimeUtc();
};

TEST_F(AgentOutputActivity, AnIdleAgentThatPrintsAgainIsNoLongerWaiting)
{
    const AgentSession s = launched(QStringLiteral("claude"));
    store->markAgentIdle(s.id);
    ASSERT_EQ(store->runState(s.id), AgentRunState::waiting);
    ASSERT_TRUE(store->agentIdleUnseenSessionIds().contains(s.id));

    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("go on\r")));
    EXPECT_TRUE(waitUntil([&] { return !store->agentIdleSessionIds().contains(s.id); }, kProgramDeadlineMs));
    EXPECT_FALSE(store->agentIdleUnseenSessionIds().contains(s.id));
    EXPECT_EQ(store->runState(s.id), AgentRunState::running);

    // Waiting again is told again, and cleared again by the next output.
    store->markAgentIdle(s.id);
    ASSERT_EQ(store->runState(s.id), AgentRunState::waiting);
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("once more\r")));
    EXPECT_TRUE(waitUntil([&] { return !store->agentIdleSessionIds().contains(s.id); }, kProgramDeadlineMs));
}

TEST_F(AgentOutputActivity, OutputOfAnAgentOtherThanClaudeMovesItsLastWorkedTime)
{
    const AgentSession s = launched(QStringLiteral("worker"));
    EXPECT_FALSE(store->agentLastWorkedAt().contains(s.id)) << "output in the first seconds after launch";

    now = now.addSecs(20);
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("work\r")));
    ASSERT_TRUE(waitUntil([&] { return store->agentLastWorkedAt().contains(s.id); }, kProgramDeadlineMs));
    EXPECT_EQ(store->agentLastWorkedAt().value(s.id), now);

    now = now.addSecs(40);
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("more work\r")));
    EXPECT_TRUE(waitUntil([&] { return store->agentLastWorkedAt().value(s.id) == now; }, kProgramDeadlineMs));
}

} // namespace
