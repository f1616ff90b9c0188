/*
 * Drives a keyboard monitor through timed key sequences without real waiting, using a clock that
 * the test moves by hand. Holding the command key, which is Control here, starts ticks; the first
 * tick at least 500 ms into the hold turns the shortcut hints on, and another key restarts the
 * hold. Modifier state reaches the monitor two ways, through reported changes and through a
 * function it can ask for the current modifiers, and the fixture keeps them apart so that a
 * release can go unreported. Later tests send real key events and record the change signals.
 */
#include "ui/KeyboardMonitor.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Time moves only when the test says so; ticks fire at every interval boundary passed.
class TestClock : public KeyboardMonitor::Clock {
public:
    qint64 nowMs() const override { return m_now; }
    // The first tick is due one full interval from now, not at once, so a key pressed at time 0
    // with a 150 ms interval ticks at 150, 300 and so on.
    void startTicks(int intervalMs, std::function<void()> tick) override
    {
        m_interval = intervalMs;
        m_tick = std::move(tick);
        m_nextTick = m_now + intervalMs;
    }
    // Only the due time is dropped. The callback stays stored, because a tick may stop the clock
    // while that very function is still running.
    void stopTicks() override { m_nextTick.reset(); }
    bool isTicking() const override { return m_nextTick.has_value(); }

    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        // The due time is looked at again after each tick, since the callback may have stopped the
        // ticking.
        while (m_nextTick && *m_nextTick <= target) {
            // Time stands at the boundary itself during the tick, so the monitor reads 600 there
            // even when the advance goes on to 3600.
            m_now = *m_nextTick;
            // The next tick is set before the callback runs; set afterwards, it would undo a
            // stopTicks() made inside the callback.
            m_nextTick = m_now + m_interval;
            m_tick();
        }
        // Moves over the rest of the step, where no tick is due, or over all of it when the clock
        // is stopped.
        m_now = target;
    }

private:
    qint64 m_now = 1000;
    int m_interval = 0;
    std::function<void()> m_tick;
    std::optional<qint64> m_nextTick;
};

struct Fixture {
    // Not owned: the monitor holds the clock, so this pointer is good only as long as the monitor
    // lives.
    TestClock *clock = nullptr;
    // What the monitor gets when it asks for the current modifiers. Changing it tells the monitor
    // nothing by itself.
    Qt::KeyboardModifiers systemModifiers;
    std::unique_ptr<KeyboardMonitor> monitor;

    Fixture()
    {
        auto owned = std::make_unique<TestClock>();
        clock = owned.get();
        // The function captures this fixture's address, so a Fixture must stay where it was built.
        monitor = std::make_unique<KeyboardMonitor>(std::move(owned), [this] { return systemModifiers; });
    }
};

enum class Step { commandDown, commandUp, letter, shiftDown, shiftUp, resignActive, silentRelease, wait };

// One step and the state expected right after it; the three flags are checked after every action,
// waits included.
struct Action {
    Step step;
    int ms = 0; // for wait
    bool pressed;
    bool hints;
    bool timer;
};

struct Script {
    const char *name;
    std::vector<Action> actions;
};

// Makes googletest print a failing parameter by its name instead of its contents.
void PrintTo(const Script &s, std::ostream *os)
{
    *os << s.name;
}

class KeyboardMonitorTiming : public testing::TestWithParam<Script> {};

TEST_P(KeyboardMonitorTiming, FollowsTheHold)
{
    Fixture f;
    int index = 0;
    for (const Action &a : GetParam().actions) {
        SCOPED_TRACE(testing::Message() << "action " << index++);
        switch (a.step) {
        case Step::commandDown:
            f.systemModifiers |= Qt::ControlModifier;
            f.monitor->handleModifiersChanged(f.systemModifiers);
            break;
        case Step::commandUp:
            f.systemModifiers &= ~Qt::KeyboardModifiers(Qt::ControlModifier);
            f.monitor->handleModifiersChanged(f.systemModifiers);
            break;
        case Step::shiftDown:
            f.systemModifiers |= Qt::ShiftModifier;
            f.monitor->handleModifiersChanged(f.systemModifiers);
            break;
        case Step::shiftUp:
            f.systemModifiers &= ~Qt::KeyboardModifiers(Qt::ShiftModifier);
            f.monitor->handleModifiersChanged(f.systemModifiers);
            break;
        case Step::letter:
            f.monitor->handleKeyDown();
            break;
        case Step::resignActive:
            // Losing focus is told to the monitor directly and resets it at once, without waiting
            // for a tick.
            f.monitor->setCommandPressed(false);
            f.systemModifiers = {};
            break;
        case Step::silentRelease:
            // The key is up but nobody reports it; the monitor can find out only by asking on a
            // later tick.
            f.systemModifiers = {};
            break;
        case Step::wait:
            f.clock->advance(a.ms);
            break;
        }
        EXPECT_EQ(f.monitor->isCommandPressed(), a.pressed);
        EXPECT_EQ(f.monitor->showsShortcutHints(), a.hints);
        EXPECT_EQ(f.monitor->isHoldTimerRunning(), a.timer);
    }
}

using S = Step;
// With ticks every 150 ms, a 400 ms tap sees only those at 150 and 300. When a letter hides the
// hints at 600, the tick at 1050 is 450 ms into the new hold and too early, and the one at 1200
// brings them back. A silent release at 160 goes unnoticed at 160 + 139 = 299 and is caught by the
// tick at 300.
INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyboardMonitorTiming,
    testing::Values(Script{"shortTapShowsNothing",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 400, true, false, true},
                            {S::commandUp, 0, false, false, false},
                            {S::wait, 1000, false, false, false}}},
                    // Ticks at 150, 300, 450, 600: the first at or after 500 shows the hints.
                    Script{"holdShowsAtFirstTickAfterHalfASecond",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 599, true, false, true},
                            {S::wait, 1, true, true, true},
                            {S::wait, 3000, true, true, true},
                            {S::commandUp, 0, false, false, false}}},
                    Script{"keyDuringHoldRestartsIt",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 440, true, false, true},
                            {S::letter, 0, true, false, true},
                            {S::wait, 460, true, false, true},
                            // hold restarted at 440; ticks at 450..900: 900 - 440 < 500, 1050 - 440 >= 500
                            {S::wait, 150, true, true, true}}},
                    Script{"keyWhileHintingHidesThem",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 600, true, true, true},
                            {S::letter, 0, true, false, true},
                            {S::wait, 450, true, false, true},
                            {S::wait, 150, true, true, true}}},
                    Script{"shiftChangesNothing",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 600, true, true, true},
                            {S::shiftDown, 0, true, true, true},
                            {S::shiftUp, 0, true, true, true},
                            {S::wait, 150, true, true, true}}},
                    Script{"resignResetsToIdle",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 600, true, true, true},
                            {S::resignActive, 0, false, false, false},
                            {S::wait, 600, false, false, false}}},
                    Script{"unreportedReleaseCaughtByNextTick",
                           {{S::commandDown, 0, true, false, true},
                            {S::wait, 160, true, false, true},
                            {S::silentRelease, 0, true, false, true},
                            {S::wait, 139, true, false, true},
                            {S::wait, 1, false, false, false}}},
                    Script{"keyWithCommandUpDoesNothing",
                           {{S::letter, 0, false, false, false},
                            {S::shiftDown, 0, false, false, false},
                            {S::wait, 1000, false, false, false}}}),
    bramblet::test::caseName);

TEST(KeyboardMonitor, ReadsKeyEventsOfTheApplicationsWindows)
{
    Fixture f;
    QWindow window;
    // Events go to an ordinary window and the monitor is never called directly, so it has to pick
    // them up from the application.
    auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(&window, &event);
    };
    f.systemModifiers = Qt::ControlModifier;
    // The press of Control carries no modifier yet, so the monitor must go by the key itself and
    // not by the event's modifiers alone.
    send(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(f.monitor->isCommandPressed());
    f.clock->advance(600);
    EXPECT_TRUE(f.monitor->showsShortcutHints());
    // Another modifier does not count as typing, so the hints stay; the T below does, and hides
    // them while Control remains held.
    send(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.monitor->showsShortcutHints());
    send(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(f.monitor->showsShortcutHints());
    EXPECT_TRUE(f.monitor->isCommandPressed());
    // The mirror case: the release still lists Control among its modifiers, and still has to end
    // the hold.
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(f.monitor->isCommandPressed());
    EXPECT_FALSE(f.monitor->isHoldTimerRunning());
}

TEST(KeyboardMonitor, NotifiesEveryChange)
{
    Fixture f;
    // One list for both signals, so their order is checked too.
    std::vector<std::pair<char, bool>> changes;
    QObject::connect(f.monitor.get(), &KeyboardMonitor::isCommandPressedChanged,
                     [&](bool v) { changes.emplace_back('c', v); });
    QObject::connect(f.monitor.get(), &KeyboardMonitor::showsShortcutHintsChanged,
                     [&](bool v) { changes.emplace_back('h', v); });
    f.systemModifiers = Qt::ControlModifier;
    f.monitor->handleModifiersChanged(Qt::ControlModifier);
    // Reporting the same modifiers again must not emit a second signal.
    f.monitor->handleModifiersChanged(Qt::ControlModifier);
    f.clock->advance(600);
    f.monitor->handleModifiersChanged(Qt::NoModifier);
    // On release the pressed state changes first and the hints follow.
    EXPECT_EQ(changes, (std::vector<std::pair<char, bool>>{{'c', true}, {'h', true}, {'c', false}, {'h', false}}));
}

TEST(KeyboardMonitor, SharedInstanceIsOne)
{
    // Comparing addresses shows that both calls return the same object, not two equal ones.
    EXPECT_EQ(&KeyboardMonitor::shared(), &KeyboardMonitor::shared());
    EXPECT_FALSE(KeyboardMonitor::shared().isCommandPressed());
}

} // namespace
