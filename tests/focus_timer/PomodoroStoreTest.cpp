// The focus timer on an injected clock: whole cycles, phases ending, every skip, settings changes
// and a restore after a restart.

#include "focus_timer/PomodoroStore.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;

namespace {

// One call of onPhaseCompleted. With minutes, the phase ran to its end; without, it was skipped.
// The defaulted comparison lets whole lists of reports be compared at once.
struct PhaseReport {
    PomodoroPhase phase;
    std::optional<qint64> minutes;
    bool operator==(const PhaseReport &) const = default;
};

// A store on hand-moved clocks, recording what it persists and reports.
struct TimerFixture {
    // In milliseconds. It drives the deadline of a running phase, while wall is the time of day
    // that saved states are compared with after a restart.
    qint64 monotonic = 1'000'000;
    QDateTime wall = QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<PomodoroStore> store;
    // Grows by one for each write the store asks for, so its size shows whether a step persisted
    // anything and last() is what a restart would read.
    QList<PomodoroStore::PersistedState> persisted;
    QList<PhaseReport> reports;

    explicit TimerFixture(PomodoroSettings settings = {}) { make(settings); }
    // The callbacks are set after construction, so anything the store did while being built would
    // not be recorded. The lists are not cleared here: a second call would go on adding to the old
    // ones.
    void make(const PomodoroSettings &settings)
    {
        store = std::make_unique<PomodoroStore>(
            settings, PomodoroStore::Clocks{[this] { return monotonic; }, [this] { return wall; }});
        store->onPersistedStateChange = [this](const PomodoroStore::PersistedState &s) { persisted.append(s); };
        store->onPhaseCompleted = [this](PomodoroPhase p, std::optional<qint64> m) { reports.append({p, m}); };
    }
    // Time passes and the ticker checks the deadline.
    void pass(qint64 seconds)
    {
        monotonic += seconds * 1000;
        wall = wall.addSecs(seconds);
        store->tick();
    }
    // Ends a running phase exactly on its deadline. On a paused phase the clocks would move and
    // nothing else would happen.
    void runOut() { pass(store->remainingSeconds()); }
};

PomodoroSettings timerSettings(qint64 rounds = 4, bool takeover = true)
{
    PomodoroSettings s;
    s.roundsBeforeLongBreak = rounds;
    s.showBreakTakeover = takeover;
    return s;
}

} // namespace

TEST(PomodoroStore, FourRoundsMakeACycleEndingInALongBreak)
{
    TimerFixture f(timerSettings(4));
    QList<PomodoroPhase> phases;
    QList<qint64> rounds;
    QList<qint64> shownRounds;
    f.store->toggleRunning();
    // Eight phases are four focus rounds with a break after each. The values are read at the start
    // of a pass, while the phase is running, and the checks after runOut see it finished and
    // waiting.
    for (int i = 0; i < 8; ++i) {
        phases.append(f.store->phase());
        rounds.append(f.store->focusRoundsCompletedInCycle());
        shownRounds.append(f.store->currentRound());
        f.runOut();
        ASSERT_TRUE(f.store->isAwaitingManualContinuation());
        EXPECT_FALSE(f.store->isRunning());
        // Nothing is left to count while the timer waits for the user, so the ticker has to stop
        // too.
        EXPECT_FALSE(f.store->hasTicker());
        EXPECT_EQ(f.store->remainingSeconds(), 0);
        EXPECT_EQ(f.store->progress(), 1.0);
        // Starts the next phase running as well as switching to it; otherwise the next runOut
        // would have no deadline to reach.
        f.store->continueToNextPhase();
    }
    using P = PomodoroPhase;
    EXPECT_EQ(phases,
              (QList<PomodoroPhase>{P::focus, P::shortBreak, P::focus, P::shortBreak, P::focus, P::shortBreak, P::focus,
                                    P::longBreak}));
    // A finished focus phase raises the count, so each short break shows one more than the focus
    // before it. The fourth round closes the cycle, and the count is back at 0 as the long break
    // starts.
    EXPECT_EQ(rounds, (QList<qint64>{0, 1, 1, 2, 2, 3, 3, 0}));
    // During focus the shown round is the completed count plus one. During a short break it stays
    // at the round just finished: the count is 1 and so is the round. The long break has a count
    // of 0 and shows 1.
    EXPECT_EQ(shownRounds, (QList<qint64>{1, 1, 2, 2, 3, 3, 4, 1}));
    EXPECT_EQ(f.reports.first(), (PhaseReport{P::focus, 25}));
    EXPECT_EQ(f.reports.last(), (PhaseReport{P::longBreak, 15}));
    EXPECT_EQ(f.reports.size(), 8);

    // The shortest cycle: every focus phase leads to the long break and the count reads 0 in each
    // of them, so a short break never appears.
    TimerFixture one(timerSettings(1));
    one.store->toggleRunning();
    for (int i = 0; i < 3; ++i) {
        one.runOut();
        one.store->continueToNextPhase();
        EXPECT_EQ(one.store->phase(), PomodoroPhase::longBreak);
        EXPECT_EQ(one.store->focusRoundsCompletedInCycle(), 0);
        one.runOut();
        one.store->continueToNextPhase();
    }
}

TEST(PomodoroStore, APhaseEndsOnItsDeadlineNotOnTheNumberOfTicks)
{
    TimerFixture f;
    f.store->toggleRunning();
    EXPECT_TRUE(f.store->hasTicker());
    f.pass(10);
    EXPECT_EQ(f.store->remainingSeconds(), 1490);
    // A late ticker: three seconds between two checks count as three.
    f.pass(3);
    // 1500 - 13 = 1487 seconds, which is 24 minutes and 47 seconds. Counting ticks would have
    // taken off two.
    EXPECT_EQ(f.store->timeText(), QStringLiteral("24:47"));
    f.store->toggleRunning(); // pause keeps the time
    // Ten minutes pass during the pause, followed by a tick. Neither may cost the phase any time,
    // because the deadline is set anew on resuming.
    f.monotonic += 600'000;
    f.store->tick();
    EXPECT_EQ(f.store->remainingSeconds(), 1487);
    f.store->toggleRunning();
    // Read after the pause and the resume, which may write records, so the difference below
    // belongs to the running time alone.
    const qsizetype before = f.persisted.size();
    f.pass(1486);
    EXPECT_EQ(f.store->remainingSeconds(), 1);
    EXPECT_EQ(f.persisted.size(), before); // never a record per tick
    f.pass(1);
    EXPECT_TRUE(f.store->isAwaitingManualContinuation());
    EXPECT_TRUE(f.store->isBreakTakeoverVisible());
    // The end of the phase is written once, so a restart finds it finished.
    EXPECT_EQ(f.persisted.size(), before + 1);
    EXPECT_EQ(f.store->phaseTitle(), QStringLiteral("Focus Complete"));
    EXPECT_EQ(f.store->primaryActionTitle(), QStringLiteral("Start Break"));
    EXPECT_EQ(f.store->completionStatusText(), QStringLiteral("Ready for break"));
    // The finished phase has 0 seconds remaining, but the display already shows the five minutes
    // of the break on offer.
    EXPECT_EQ(f.store->displaySeconds(), 300);
}

TEST(PomodoroStore, EverySkipCase)
{
    using P = PomodoroPhase;
    {
        // A running focus phase: the break runs at once, without the overlay or a report.
        TimerFixture f;
        f.store->toggleRunning();
        f.pass(60);
        f.store->skip();
        EXPECT_EQ(f.store->phase(), P::shortBreak);
        EXPECT_TRUE(f.store->isRunning());
        EXPECT_FALSE(f.store->isBreakTakeoverVisible());
        // A skipped focus phase still counts as a round, otherwise skipping would push the long
        // break back.
        EXPECT_EQ(f.store->focusRoundsCompletedInCycle(), 1);
        EXPECT_TRUE(f.reports.isEmpty());
        // A running break: focus runs, the break is reported as skipped.
        f.store->skip();
        EXPECT_EQ(f.store->phase(), P::focus);
        EXPECT_TRUE(f.store->isRunning());
        // The single report is the break's. It has no minutes because the break did not run to its
        // end, and the skipped focus phase before it left none.
        EXPECT_EQ(f.reports, (QList<PhaseReport>{{P::shortBreak, std::nullopt}}));
    }
    {
        // A paused focus phase: the break waits at full length.
        TimerFixture f;
        // A new timer is paused, and skipping keeps it that way: a skip changes the phase, not
        // whether the clock runs.
        f.store->skip();
        EXPECT_EQ(f.store->phase(), P::shortBreak);
        EXPECT_FALSE(f.store->isRunning());
        EXPECT_FALSE(f.store->hasTicker());
        EXPECT_EQ(f.store->remainingSeconds(), 300);
    }
    {
        // A finished break: it was reported when it ended; the skip begins focus paused and
        // reports nothing more.
        TimerFixture f;
        f.store->toggleRunning();
        f.runOut();
        f.store->continueToNextPhase();
        f.runOut();
        ASSERT_EQ(f.reports, (QList<PhaseReport>{{P::focus, 25}, {P::shortBreak, 5}}));
        EXPECT_EQ(f.store->phaseTitle(), QStringLiteral("Break Complete"));
        f.store->skip();
        EXPECT_EQ(f.store->phase(), P::focus);
        EXPECT_FALSE(f.store->isRunning());
        EXPECT_FALSE(f.store->isAwaitingManualContinuation());
        EXPECT_EQ(f.store->remainingSeconds(), 1500);
        // Still the two reports from the phases that ran out. A third would count the break twice,
        // once as finished and once as skipped.
        EXPECT_EQ(f.reports.size(), 2);
    }
    {
        // A finished fourth focus round: the long break is skipped and the cycle starts over.
        TimerFixture f;
        f.store->toggleRunning();
        // Skipping from a finished focus phase passes over the break and starts the next focus
        // phase running, which is why runOut works again without a toggle.
        for (int i = 0; i < 3; ++i) {
            f.runOut();
            f.store->skip(); // skip the break after each of the first three rounds
        }
        EXPECT_EQ(f.store->focusRoundsCompletedInCycle(), 3);
        f.runOut();
        EXPECT_EQ(f.store->skipActionTitle(), QStringLiteral("Skip Break"));
        f.store->skip();
        // The fourth round would have led to the long break, so that is the phase reported as
        // skipped, though it never began.
        EXPECT_EQ(f.reports.last(), (PhaseReport{P::longBreak, std::nullopt}));
        EXPECT_EQ(f.store->focusRoundsCompletedInCycle(), 0);
        EXPECT_EQ(f.store->phase(), P::focus);
        EXPECT_TRUE(f.store->isRunning());
    }
    {
        // Switched off: nothing moves but the overlay can still be dismissed.
        TimerFixture f;
        f.store->toggleRunning();
        f.runOut();
        PomodoroSettings off;
        off.enabled = false;
        // The phase is finished and waiting at this point. The three calls that follow would each
        // change something on an enabled timer.
        f.store->updateSettings(off);
        f.store->skip();
        f.store->toggleRunning();
        f.store->reset();
        EXPECT_EQ(f.store->phase(), P::focus);
        EXPECT_FALSE(f.store->isRunning());
        EXPECT_FALSE(f.store->isBreakTakeoverVisible());
    }
}

TEST(PomodoroStore, SettingsChangesNeverAddTimeToAStartedPhase)
{
    PomodoroSettings shorter;
    shorter.focusMinutes = 10;
    PomodoroSettings longer;
    longer.focusMinutes = 40;
    {
        TimerFixture f;
        f.store->toggleRunning();
        f.pass(300); // 20 minutes left
        f.store->updateSettings(shorter);
        // 1200 seconds were left, more than the new full length of 600, so the rest is cut to 600.
        EXPECT_EQ(f.store->remainingSeconds(), 600);
        f.store->updateSettings(longer);
        // The longer setting takes effect with the next phase. Raising the rest here would let a
        // user stretch a round that has already begun.
        EXPECT_EQ(f.store->remainingSeconds(), 600);
        // 599 more seconds leave one, which shows that the deadline of the running phase moved
        // along with the shorter rest.
        f.pass(599);
        EXPECT_EQ(f.store->remainingSeconds(), 1);
    }
    {
        TimerFixture f; // paused at the untouched full length
        // Nothing of this phase has been used, so it simply takes the new length.
        f.store->updateSettings(shorter);
        EXPECT_EQ(f.store->remainingSeconds(), 600);
    }
    {
        TimerFixture f;
        f.store->toggleRunning();
        f.runOut();
        f.store->updateSettings(shorter);
        // A phase that is over stays over; a new length must not bring it back to life.
        EXPECT_EQ(f.store->remainingSeconds(), 0);
        PomodoroSettings noOverlay;
        noOverlay.showBreakTakeover = false;
        f.store->updateSettings(noOverlay);
        EXPECT_FALSE(f.store->isBreakTakeoverVisible());
    }
    {
        // Disabling while running keeps the place; enabling shows it paused there.
        TimerFixture f;
        f.store->toggleRunning();
        f.pass(100);
        PomodoroSettings off;
        off.enabled = false;
        f.store->updateSettings(off);
        EXPECT_FALSE(f.store->isRunning());
        EXPECT_FALSE(f.store->hasTicker());
        f.store->updateSettings(PomodoroSettings());
        // 1500 - 100: the place is kept across switching off and on, and the timer does not start
        // again by itself.
        EXPECT_EQ(f.store->remainingSeconds(), 1400);
        EXPECT_FALSE(f.store->isRunning());
    }
}

TEST(PomodoroStore, RestoreCountsTheTimeAwayAndPersistsNothing)
{
    // The fields starting with saved, together with secondsAway and showTakeover, describe what
    // the restart finds. The rest is what the store must show afterwards.
    struct RestoreCase {
        const char *name;
        qint64 savedRemaining;
        qint64 secondsAway; // negative: saved in the future
        qint64 savedRounds;
        bool savedTakeover;
        bool showTakeover;
        qint64 remaining;
        bool awaiting;
        qint64 rounds;
        bool takeover;
    };
    // Time away comes off the rest: 1500 - 600 = 900. With 300 saved the phase ended in the
    // meantime, so it waits at 0 with the overlay up. A record from the future takes nothing off.
    // Seven rounds do not fit a cycle of four and become three, the most that can be complete
    // before its last focus phase.
    const RestoreCase cases[] = {
        {"tenMinutesAwayOf25", 1500, 600, 0, false, true, 900, false, 0, false},
        {"tenMinutesAwayOf5", 300, 600, 0, false, true, 0, true, 0, true},
        {"savedInTheFuture", 1200, -300, 0, false, true, 1200, false, 0, false},
        {"roundsAboveTheCycle", 1500, 0, 7, false, true, 1500, false, 3, false},
        {"overlayWithTheSettingOff", 1500, 0, 0, true, false, 1500, false, 0, false},
    };
    for (const RestoreCase &c : cases) {
        TimerFixture f;
        PomodoroSettings settings;
        settings.showBreakTakeover = c.showTakeover;
        PomodoroSettings::PersistedState saved;
        saved.phase = PomodoroPhase::focus;
        saved.remainingSeconds = c.savedRemaining;
        saved.isRunning = true;
        saved.focusRoundsCompletedInCycle = c.savedRounds;
        saved.breakTakeoverVisible = c.savedTakeover;
        // Subtracting a negative number of seconds puts the record after now: -300 makes it five
        // minutes ahead of the clock.
        saved.lastUpdatedAt = f.wall.addSecs(-c.secondsAway);
        settings.state = saved;
        f.store->restore(settings, f.wall);
        EXPECT_EQ(f.store->remainingSeconds(), c.remaining) << c.name;
        EXPECT_EQ(f.store->isAwaitingManualContinuation(), c.awaiting) << c.name;
        // The saved state says running, so the timer goes on unless the phase ended while it was
        // away.
        EXPECT_EQ(f.store->isRunning(), !c.awaiting) << c.name;
        EXPECT_EQ(f.store->hasTicker(), !c.awaiting) << c.name;
        EXPECT_EQ(f.store->focusRoundsCompletedInCycle(), c.rounds) << c.name;
        EXPECT_EQ(f.store->isBreakTakeoverVisible(), c.takeover) << c.name;
        // Restoring reads a record and must not write one, even where the store had to correct
        // what it read.
        EXPECT_TRUE(f.persisted.isEmpty()) << c.name;
        if (c.awaiting) {
            // The end that was missed is reported now, with the full 25 minutes of the phase and
            // not the five that were left when it was saved.
            EXPECT_EQ(f.reports, (QList<PhaseReport>{{PomodoroPhase::focus, 25}})) << c.name;
        }
    }
    // A restart round trip: what was persisted comes back.
    TimerFixture f;
    f.store->toggleRunning();
    f.pass(100);
    // Pausing writes a record, so last() holds a paused timer with 1400 seconds left.
    f.store->toggleRunning();
    PomodoroSettings settings;
    settings.state = f.persisted.last();
    TimerFixture again;
    // The second fixture's wall clock still stands at 9:00, 100 seconds behind the first one's.
    // The paused rest has to come back unchanged all the same.
    again.store->restore(settings, again.wall);
    EXPECT_EQ(again.store->remainingSeconds(), 1400);
    EXPECT_FALSE(again.store->isRunning());
}

TEST(PomodoroStore, TextsForTheViews)
{
    TimerFixture f;
    EXPECT_EQ(f.store->timeText(), QStringLiteral("25:00"));
    EXPECT_EQ(f.store->progress(), 0.0);
    EXPECT_EQ(f.store->primaryActionTitle(), QStringLiteral("Start"));
    EXPECT_EQ(f.store->skipActionTitle(), QStringLiteral("Skip to Break"));
    // Without a finished phase there is no status, which is an empty optional and not an empty
    // text.
    EXPECT_EQ(f.store->completionStatusText(), std::nullopt);
    PomodoroSettings longest;
    longest.focusMinutes = 180;
    // The phase is untouched, so it grows to the new length of 10,800 seconds, and the minutes run
    // to three digits instead of turning into hours.
    f.store->updateSettings(longest);
    EXPECT_EQ(f.store->timeText(), QStringLiteral("180:00"));
    f.store->toggleRunning();
    EXPECT_EQ(f.store->primaryActionTitle(), QStringLiteral("Pause"));
}
