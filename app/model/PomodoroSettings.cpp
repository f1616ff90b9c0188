/*
 * Reads and writes the focus timer's settings together with the running state nested in them.
 * Reading supplies defaults, then hands the whole group to normalized(), which returns a corrected
 * copy. Writing does no such correction: toJson stores the fields as they stand, so code that sets
 * them directly has to call normalized() itself if the ranges are to hold in the saved object.
 */
#include "model/PomodoroSettings.h"

#include "model/Json.h"

#include <algorithm>

namespace bramblet {

using PersistedState = PomodoroSettings::PersistedState;

PersistedState PersistedState::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PersistedState s;
    s.phase = r.record("phase", &PomodoroPhase::fromJson, PomodoroPhase(PomodoroPhase::focus));
    // The default of 1500 seconds is 25 minutes, the same as the default focus length. A stored -3
    // becomes 0.
    s.remainingSeconds = std::max<qint64>(0, r.int64("remainingSeconds", 1500));
    s.isRunning = r.boolean("isRunning", false);
    s.focusRoundsCompletedInCycle = std::max<qint64>(0, r.int64("focusRoundsCompletedInCycle", 0));
    s.awaitingManualContinuation = r.boolean("awaitingManualContinuation", false);
    s.breakTakeoverVisible = r.boolean("breakTakeoverVisible", false);
    // The clock is read at each call, so two reads of an object without this key can give states
    // that compare unequal.
    s.lastUpdatedAt = r.date("lastUpdatedAt", QDateTime::currentDateTimeUtc());
    return s;
}

QJsonObject PersistedState::toJson() const
{
    return json::Writer()
        .set("phase", phase.toJson())
        .set("remainingSeconds", remainingSeconds)
        .set("isRunning", isRunning)
        .set("focusRoundsCompletedInCycle", focusRoundsCompletedInCycle)
        .set("awaitingManualContinuation", awaitingManualContinuation)
        .set("breakTakeoverVisible", breakTakeoverVisible)
        .set("lastUpdatedAt", lastUpdatedAt);
}

PomodoroSettings PomodoroSettings::normalized() const
{
    PomodoroSettings s = *this;
    // Values out of range move to the nearest limit rather than to the default: 0 minutes becomes
    // 1 and 500 becomes 180, not 25.
    s.focusMinutes = std::clamp<qint64>(focusMinutes, 1, 180);
    s.shortBreakMinutes = std::clamp<qint64>(shortBreakMinutes, 1, 60);
    s.longBreakMinutes = std::clamp<qint64>(longBreakMinutes, 1, 120);
    s.roundsBeforeLongBreak = std::clamp<qint64>(roundsBeforeLongBreak, 1, 12);
    // A missing state stays missing. The raising to 0 repeats what PersistedState::fromJson does,
    // because settings filled in by code reach this method without passing through that reader.
    if (s.state) {
        s.state->remainingSeconds = std::max<qint64>(0, s.state->remainingSeconds);
        s.state->focusRoundsCompletedInCycle = std::max<qint64>(0, s.state->focusRoundsCompletedInCycle);
    }
    return s;
}

PomodoroSettings PomodoroSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PomodoroSettings s;
    s.enabled = r.boolean("enabled", true);
    s.focusMinutes = r.int64("focusMinutes", 25);
    s.shortBreakMinutes = r.int64("shortBreakMinutes", 5);
    s.longBreakMinutes = r.int64("longBreakMinutes", 15);
    s.roundsBeforeLongBreak = r.int64("roundsBeforeLongBreak", 4);
    s.showBreakTakeover = r.boolean("showBreakTakeover", true);
    s.visualStyle = r.lenientEnum("visualStyle", PomodoroVisualStyle::softPulsate, PomodoroVisualStyle::softPulsate);
    s.state = r.optionalRecord("state", &PersistedState::fromJson);
    return s.normalized();
}

QJsonObject PomodoroSettings::toJson() const
{
    json::Writer w;
    w.set("enabled", enabled)
        .set("focusMinutes", focusMinutes)
        .set("shortBreakMinutes", shortBreakMinutes)
        .set("longBreakMinutes", longBreakMinutes)
        .set("roundsBeforeLongBreak", roundsBeforeLongBreak)
        .set("showBreakTakeover", showBreakTakeover)
        .set("visualStyle", enumText(visualStyle));
    // Without a running state the key is left out altogether, not written as null.
    if (state)
        w.set("state", state->toJson());
    return w.object();
}

EnumNames<PomodoroVisualStyle> enumNames(PomodoroVisualStyle)
{
    static constexpr EnumName<PomodoroVisualStyle> names[] = {{PomodoroVisualStyle::floatingBubbles, "floatingBubbles"},
                                                              {PomodoroVisualStyle::softPulsate, "softPulsate"},
                                                              {PomodoroVisualStyle::etherealDrift, "etherealDrift"},
                                                              {PomodoroVisualStyle::gentleGlow, "gentleGlow"}};
    return names;
}

} // namespace bramblet
