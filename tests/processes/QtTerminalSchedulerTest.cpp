// The terminal's timer service on the event loop: what runs, what a cancel stops, and that cancelled
// timeouts leave nothing running behind them.
#include "processes/QtTerminalScheduler.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

namespace bramblet {
namespace {

int runningTimers(const QObject &context)
{
    return int(context.findChildren<QTimer *>().size());
}

TEST(QtTerminalScheduler, ATimeoutRunsOnceAndACancelledOneNever)
{
    QObject context;
    QtTerminalScheduler scheduler(&context);
    int ran = 0, cancelledRan = 0;
    scheduler.scheduleAfter(0.01, [&] { ran++; });
    const uint64_t cancelled = scheduler.scheduleAfter(0.01, [&] { cancelledRan++; });
    scheduler.cancel(cancelled);
    ASSERT_TRUE(test::waitUntil([&] { return ran == 1; }));
    // The other's time has come and gone too: a later timeout runs after it.
    bool later = false;
    scheduler.scheduleAfter(0.05, [&] { later = true; });
    ASSERT_TRUE(test::waitUntil([&] { return later; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
    EXPECT_EQ(runningTimers(context), 0);
}

// A program that begins and ends a synchronized update every frame arms and cancels a one-second timeout
// every frame: the cancelled timers must go, not pile up for a second each.
TEST(QtTerminalScheduler, CancelledTimeoutsLeaveNoTimersRunning)
{
    QObject context;
    QtTerminalScheduler scheduler(&context);
    for (int frame = 0; frame < 5000; frame++)
        scheduler.cancel(scheduler.scheduleAfter(1.0, [] {}));
    EXPECT_EQ(runningTimers(context), 0);
    const uint64_t last = scheduler.scheduleAfter(1.0, [] {});
    EXPECT_EQ(runningTimers(context), 1);
    scheduler.cancel(last);
    EXPECT_EQ(runningTimers(context), 0);
}

TEST(QtTerminalScheduler, ACancelFromAnotherThreadStopsTheTimer)
{
    QObject context;
    QtTerminalScheduler scheduler(&context);
    std::atomic<int> ran = 0;
    const uint64_t id = scheduler.scheduleAfter(0.2, [&] { ran++; });
    EXPECT_EQ(runningTimers(context), 1);
    std::thread([&] { scheduler.cancel(id); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return runningTimers(context) == 0; }));
    // Scheduled from another thread, the timer is made on the context's thread and runs there.
    std::thread([&] { scheduler.scheduleAfter(0.01, [&] { ran += 10; }); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return ran.load() == 10; }));
}

TEST(QtTerminalScheduler, TimersGoWithTheScheduler)
{
    QObject context;
    bool ran = false;
    {
        QtTerminalScheduler scheduler(&context);
        scheduler.scheduleAfter(0.01, [&] { ran = true; });
        EXPECT_EQ(runningTimers(context), 1);
    }
    EXPECT_EQ(runningTimers(context), 0);
    QTimer::singleShot(50, &context, [] {});
    test::waitUntil([&] { return false; }, 100);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace bramblet
