// The wait for a development server, on a timer the test moves by hand: the delays, the 80 tries
// (556 s while shown), the hidden tab's slower pace and its try on being shown, and the failures
// that end the wait.

#include "browser/ServerRetry.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;

namespace {

// A timer that fires only when the test says so, and adds up the time it was asked to wait.
class HandRetryTimer final : public RetryTimerSource {
public:
    void start(double seconds, std::function<void()> fire) override
    {
        m_pending = seconds;
        m_fire = std::move(fire);
    }
    void cancel() override
    {
        m_pending.reset();
        m_fire = {};
    }
    bool isActive() const override { return m_pending.has_value(); }

    std::optional<double> pending() const { return m_pending; }
    void fireNow(double &elapsed)
    {
        elapsed += *m_pending;
        auto fire = std::move(m_fire);
        cancel();
        fire();
    }

private:
    std::optional<double> m_pending;
    std::function<void()> m_fire;
};

struct RetryRig {
    bool visible = true;
    bool running = true;
    bool project = true;
    int reloads = 0;
    QStringList traces;
    HandRetryTimer *timer = nullptr;
    std::unique_ptr<ServerRetry> retry;

    RetryRig()
    {
        auto owned = std::make_unique<HandRetryTimer>();
        timer = owned.get();
        ServerRetry::Hooks hooks;
        hooks.canRetry = [this] { return running; };
        hooks.isVisible = [this] { return visible; };
        hooks.belongsToProject = [this] { return project; };
        hooks.reload = [this] { ++reloads; };
        hooks.trace = [this](const QString &line) { traces << line; };
        retry = std::make_unique<ServerRetry>(std::move(hooks), std::move(owned));
    }
};

TEST(ServerRetryTest, EightyTriesSpreadOverFiveHundredFiftySixSeconds)
{
    RetryRig rig;
    double elapsed = 0;
    for (int attempt = 1; attempt <= ServerRetry::maxAttempts; ++attempt) {
        // Each reload fails again before it reaches the server.
        const ServerRetry::Step step = rig.retry->schedule(QStringLiteral("Connection refused"));
        ASSERT_TRUE(step.scheduled) << attempt;
        EXPECT_TRUE(rig.retry->isRetrying());
        rig.timer->fireNow(elapsed);
        EXPECT_EQ(rig.reloads, attempt);
    }
    EXPECT_DOUBLE_EQ(elapsed, 556.0);
    const ServerRetry::Step last = rig.retry->schedule(QStringLiteral("Connection refused"));
    EXPECT_FALSE(last.scheduled);
    EXPECT_EQ(last.failure, QStringLiteral("Server did not become reachable after 80 attempts"));
    EXPECT_FALSE(rig.retry->isRetrying());
}

TEST(ServerRetryTest, DelaysGrowInSteps)
{
    const std::pair<int, double> expected[] = {{0, 0.25}, {9, 0.25}, {10, 0.5}, {24, 0.5},  {25, 1.0}, {44, 1.0},
                                               {45, 2.0}, {46, 4.0}, {47, 8.0}, {48, 16.0}, {79, 16.0}};
    for (const auto &[before, delay] : expected) {
        EXPECT_DOUBLE_EQ(ServerRetry::delayAfter(before), delay) << before;
    }
}

TEST(ServerRetryTest, HiddenTabWaitsFiveSecondsAndTriesWhenShown)
{
    RetryRig rig;
    rig.visible = false;
    const ServerRetry::Step step = rig.retry->schedule(QStringLiteral("Connection refused"));
    EXPECT_DOUBLE_EQ(step.delay, 5.0);
    EXPECT_TRUE(rig.retry->isWaitingWhileHidden());
    rig.visible = true;
    rig.retry->resumeHidden();
    EXPECT_FALSE(rig.retry->isWaitingWhileHidden());
    ASSERT_TRUE(rig.timer->pending());
    EXPECT_DOUBLE_EQ(*rig.timer->pending(), 0.0);
    double elapsed = 0;
    rig.timer->fireNow(elapsed);
    EXPECT_EQ(rig.reloads, 1);
    // A shown tab's pending try is not hurried.
    rig.retry->schedule(QStringLiteral("Connection refused"));
    rig.retry->resumeHidden();
    EXPECT_DOUBLE_EQ(*rig.timer->pending(), 0.25);
}

TEST(ServerRetryTest, StoppedServiceFailsAtOnce)
{
    RetryRig rig;
    rig.running = false;
    ServerRetry::Step step = rig.retry->schedule(QStringLiteral("Could not connect to the server."));
    EXPECT_FALSE(step.scheduled);
    EXPECT_EQ(step.failure, QStringLiteral("The server isn't running."));
    rig.project = false;
    step = rig.retry->schedule(QStringLiteral("Could not connect to the server."));
    EXPECT_EQ(step.failure, QStringLiteral("Could not connect to the server."));
    EXPECT_FALSE(rig.timer->pending());
}

TEST(ServerRetryTest, FinishedLoadResetsTheCount)
{
    RetryRig rig;
    double elapsed = 0;
    for (int i = 0; i < 12; ++i) {
        rig.retry->schedule(QStringLiteral("refused"));
        rig.timer->fireNow(elapsed);
    }
    // The reload's start keeps the count; a finished load resets it.
    rig.retry->schedule(QStringLiteral("refused"));
    rig.retry->reset(false);
    EXPECT_EQ(rig.retry->attempt(), 13);
    EXPECT_EQ(rig.traces.last(), QStringLiteral("retry timer cleared preserving attempt=13"));
    rig.retry->reset(true);
    EXPECT_EQ(rig.retry->attempt(), 0);
    EXPECT_EQ(rig.traces.last(), QStringLiteral("retry state reset"));
    EXPECT_DOUBLE_EQ(rig.retry->schedule(QStringLiteral("refused")).delay, 0.25);
    EXPECT_EQ(rig.traces.last(), QStringLiteral("scheduled retry attempt 1 in 0.25s"));
}

} // namespace
