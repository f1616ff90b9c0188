/*
 * Runs a cycle of focus phases and breaks as a small state machine. While a phase runs, a deadline
 * on a monotonic clock is the truth and the timer only compares against it; otherwise the stored
 * remaining seconds count. A finished phase stays current and waits until the user continues or
 * skips, and the number of completed rounds decides which break follows. User actions change the
 * fields first, then emit changed() and hand a snapshot to the persistence callback, while
 * restoring and settings updates do not write back.
 */
#include "focus_timer/PomodoroStore.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace bramblet {

namespace {

// The clock starts at the first call and is shared by all stores that use the default, so only
// differences between its readings mean anything.
qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

} // namespace

PomodoroStore::PomodoroStore(const PomodoroSettings &settings, Clocks clocks, QObject *parent)
    : QObject(parent)
    , m_clocks(std::move(clocks))
    , m_settings(settings.normalized())
{
    if (!m_clocks.monotonicMs) {
        m_clocks.monotonicMs = steadyMs;
    }
    if (!m_clocks.now) {
        m_clocks.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    // Starts as an idle focus phase without persisting. A state saved in the settings is not
    // applied here; that takes a call to restore().
    resetState(false);
}

PomodoroStore::~PomodoroStore() = default;

bool PomodoroStore::hasTicker() const
{
    return m_ticker != nullptr;
}

qint64 PomodoroStore::phaseLength(PomodoroPhase phase) const
{
    switch (phase) {
    case PomodoroPhase::focus:
        return m_settings.focusMinutes * 60;
    case PomodoroPhase::shortBreak:
        return m_settings.shortBreakMinutes * 60;
    case PomodoroPhase::longBreak:
        return m_settings.longBreakMinutes * 60;
    }
    return 0;
}

// Must be asked before advanceCycle(), since it judges the round just being finished. With four
// rounds before a long break, m_rounds of 0, 1 and 2 give a short break and 3 a long one, after
// which the count wraps to 0.
PomodoroPhase PomodoroStore::nextBreak() const
{
    return m_rounds + 1 < m_settings.roundsBeforeLongBreak ? PomodoroPhase::shortBreak : PomodoroPhase::longBreak;
}

void PomodoroStore::advanceCycle()
{
    m_rounds = m_rounds + 1 < m_settings.roundsBeforeLongBreak ? m_rounds + 1 : 0;
}

// Sets fields only, as beginBreak() does; the caller must start or stop the ticker to match.
void PomodoroStore::beginFocus(bool running)
{
    m_phase = PomodoroPhase::focus;
    m_remaining = phaseLength(m_phase);
    m_awaiting = false;
    m_running = running;
    m_takeover = false;
}

void PomodoroStore::beginBreak(bool running, bool takeover)
{
    m_phase = nextBreak();
    advanceCycle();
    m_remaining = phaseLength(m_phase);
    m_awaiting = false;
    m_running = running;
    m_takeover = takeover;
}

void PomodoroStore::resetState(bool persist)
{
    m_phase = PomodoroPhase::focus;
    m_remaining = phaseLength(m_phase);
    m_running = false;
    m_rounds = 0;
    m_awaiting = false;
    m_takeover = false;
    emit changed();
    if (persist) {
        persistState();
    }
}

void PomodoroStore::startTicker()
{
    // A new deadline from what is left; the ticker only checks it.
    m_deadlineMs = m_clocks.monotonicMs() + m_remaining * 1000;
    if (m_ticker) {
        return;
    }
    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    // A coarse timer may fire somewhat early or late, which does no harm here because the seconds
    // left are worked out from the deadline and not by counting ticks.
    m_ticker->setTimerType(Qt::CoarseTimer);
    connect(m_ticker, &QTimer::timeout, this, &PomodoroStore::tick);
    m_ticker->start();
}

void PomodoroStore::stopTicker()
{
    // The deadline is read back only while m_running is still true. So a pause must call this
    // before clearing the flag, or up to a second or more of progress is lost, while code that
    // sets its own remaining time clears the flag first.
    if (m_running && m_deadlineMs) {
        m_remaining = secondsLeftByDeadline();
    }
    m_deadlineMs.reset();
    delete std::exchange(m_ticker, nullptr);
}

qint64 PomodoroStore::secondsLeftByDeadline() const
{
    // Rounds up, so the display reaches 0 only when the time is really over: 24001 ms left counts
    // as 25 seconds and 1 ms as 1. The deadline must be set.
    const qint64 leftMs = *m_deadlineMs - m_clocks.monotonicMs();
    return leftMs <= 0 ? 0 : (leftMs + 999) / 1000;
}

void PomodoroStore::tick()
{
    if (!m_settings.enabled || !m_running || m_awaiting || !m_deadlineMs) {
        return;
    }
    const qint64 left = secondsLeftByDeadline();
    if (left <= 0) {
        completeCurrentPhase(true);
        return;
    }
    // Listeners hear only about a changed second, and a late tick catches up in one go.
    if (left != m_remaining) {
        m_remaining = left;
        emit changed();
    }
}

// Leaves m_phase on the phase that ended; together with m_awaiting this tells whether a break or a
// focus is due. The callback comes last, when the fields are settled, and it also runs when
// restore() finds that the phase ended in the meantime.
void PomodoroStore::completeCurrentPhase(bool persist)
{
    const PomodoroPhase finished = m_phase;
    const qint64 minutes = phaseLength(finished) / 60;
    m_running = false;
    stopTicker();
    m_remaining = 0;
    m_awaiting = true;
    m_takeover = finished == PomodoroPhase::focus && m_settings.showBreakTakeover;
    emit changed();
    if (persist) {
        persistState();
    }
    if (onPhaseCompleted) {
        onPhaseCompleted(finished, minutes);
    }
}

void PomodoroStore::toggleRunning()
{
    if (!m_settings.enabled) {
        return;
    }
    if (m_awaiting) {
        continueToNextPhase();
        return;
    }
    if (!m_running) {
        m_running = true;
        startTicker();
        emit analyticsEvent(QStringLiteral("pomodoro_started"));
    } else {
        // Order matters: stopTicker() saves the seconds left only while the store still counts as
        // running.
        stopTicker();
        m_running = false;
        emit analyticsEvent(QStringLiteral("pomodoro_paused"));
    }
    emit changed();
    persistState();
}

void PomodoroStore::continueToNextPhase()
{
    if (!m_settings.enabled || !m_awaiting) {
        return;
    }
    if (m_phase.isBreak()) {
        beginFocus(true);
    } else {
        beginBreak(true, m_settings.showBreakTakeover);
    }
    startTicker();
    emit changed();
    persistState();
}

// Keeps the timer running or paused as it was when a phase is cut short. Leaving a focus early
// still counts the round through beginBreak(), but only a skipped break is reported.
void PomodoroStore::skip()
{
    if (!m_settings.enabled) {
        return;
    }
    if (m_awaiting && m_phase == PomodoroPhase::focus) {
        skipBreak();
        return;
    }
    std::optional<PomodoroPhase> skippedBreak;
    if (m_awaiting) {
        // A break that ran out was reported when it ended: focus begins paused, nothing more.
        beginFocus(false);
    } else if (m_phase.isBreak()) {
        // Remembered now because beginFocus() overwrites the phase. It is reported at the end
        // without minutes, which sets it apart from a completed one.
        skippedBreak = m_phase;
        beginFocus(m_running);
    } else {
        beginBreak(m_running, false);
    }
    if (m_running) {
        startTicker();
    } else {
        stopTicker();
    }
    emit changed();
    persistState();
    if (skippedBreak && onPhaseCompleted) {
        onPhaseCompleted(*skippedBreak, std::nullopt);
    }
}

// The cycle advances although no break is taken, so skipping the long break also starts a new
// cycle. Focus then starts running at once.
void PomodoroStore::skipBreak()
{
    if (!m_settings.enabled || !m_awaiting || m_phase != PomodoroPhase::focus) {
        return;
    }
    const PomodoroPhase skipped = nextBreak();
    advanceCycle();
    beginFocus(true);
    m_takeover = false;
    startTicker();
    emit changed();
    persistState();
    if (onPhaseCompleted) {
        onPhaseCompleted(skipped, std::nullopt);
    }
}

void PomodoroStore::reset()
{
    if (!m_settings.enabled) {
        return;
    }
    m_running = false;
    stopTicker();
    resetState(true);
}

void PomodoroStore::dismissBreakTakeover()
{
    if (!m_takeover) {
        return;
    }
    m_takeover = false;
    emit changed();
    persistState();
}

void PomodoroStore::persistState()
{
    // While restore() applies a saved state, nothing is written back, so loading doesn't trigger
    // another save.
    if (m_applyingExternalState || !onPersistedStateChange) {
        return;
    }
    PersistedState state;
    state.phase = m_phase;
    state.remainingSeconds = std::max<qint64>(0, m_remaining);
    state.isRunning = m_running;
    state.focusRoundsCompletedInCycle = std::max<qint64>(0, m_rounds);
    state.awaitingManualContinuation = m_awaiting;
    state.breakTakeoverVisible = m_takeover;
    state.lastUpdatedAt = m_clocks.now();
    onPersistedStateChange(state);
}

// Charges the wall-clock time since the snapshot to the current phase. A clock set backwards
// changes nothing. With 300 seconds left, 100 elapsed leave 200, while 1000 end the phase; the
// surplus isn't carried into the next one.
void PomodoroStore::applyElapsedTime(const QDateTime &now, const QDateTime &since)
{
    if (!since.isValid()) {
        return;
    }
    const qint64 elapsed = since.secsTo(now);
    if (elapsed <= 0) {
        return;
    }
    if (elapsed < m_remaining) {
        m_remaining -= elapsed;
        return;
    }
    completeCurrentPhase(false);
}

void PomodoroStore::restore(const PomodoroSettings &settings, const QDateTime &now)
{
    m_applyingExternalState = true;
    m_settings = settings.normalized();
    if (m_settings.enabled && m_settings.state) {
        const PersistedState &saved = *m_settings.state;
        stopTicker();
        m_phase = saved.phase;
        m_remaining = std::max<qint64>(0, saved.remainingSeconds);
        m_running = saved.isRunning;
        // Keeps the round count inside the cycle: if four rounds lead to a long break, a saved 7
        // becomes 3.
        m_rounds = std::min(std::max<qint64>(0, m_settings.roundsBeforeLongBreak - 1),
                            std::max<qint64>(0, saved.focusRoundsCompletedInCycle));
        m_awaiting = saved.awaitingManualContinuation;
        m_takeover = saved.breakTakeoverVisible && m_settings.showBreakTakeover;
        if (m_running && !m_awaiting) {
            applyElapsedTime(now, saved.lastUpdatedAt);
        }
        // Checked again because applyElapsedTime() may have completed the phase and cleared the
        // flag.
        if (m_running) {
            startTicker();
        }
        emit changed();
    } else {
        m_running = false;
        stopTicker();
        resetState(false);
    }
    m_applyingExternalState = false;
}

void PomodoroStore::updateSettings(const PomodoroSettings &settings)
{
    const PomodoroSettings next = settings.normalized();
    const PomodoroSettings old = std::exchange(m_settings, next);
    if (!next.enabled) {
        // Called while still marked as running, so the seconds left are kept when the feature is
        // switched off; the phase and the round count stay too.
        if (m_running) {
            stopTicker();
        }
        m_running = false;
        m_awaiting = false;
        m_takeover = false;
        stopTicker();
        emit changed();
        return;
    }
    const qint64 newLength = phaseLength(m_phase);
    PomodoroSettings oldSettings = old;
    // phaseLength() reads m_settings, so the old settings are swapped in briefly to get the old
    // length and swapped out before a signal can be emitted.
    std::swap(m_settings, oldSettings);
    const qint64 oldLength = phaseLength(m_phase);
    std::swap(m_settings, oldSettings);
    if (m_running && m_deadlineMs) {
        m_remaining = secondsLeftByDeadline();
    }
    if (m_awaiting) {
        // An untouched, paused phase takes the new length: 25 minutes become 30. One already begun
        // is only shortened: 1200 seconds stay under a 30 minute limit but drop to 900 under 15.
        // The floor of 1 leaves ending a phase to tick().
        m_remaining = std::max<qint64>(0, std::min(newLength, m_remaining));
    } else if (!m_running && m_remaining == oldLength) {
        m_remaining = newLength;
    } else {
        m_remaining = std::max<qint64>(1, std::min(newLength, m_remaining));
    }
    if (m_running && m_deadlineMs) {
        // The remaining time may have been cut, so the deadline is rebuilt from it; otherwise the
        // next tick would bring the old value back.
        m_deadlineMs = m_clocks.monotonicMs() + m_remaining * 1000;
    }
    m_rounds = std::min(std::max<qint64>(0, next.roundsBeforeLongBreak - 1), std::max<qint64>(0, m_rounds));
    if (!next.showBreakTakeover) {
        m_takeover = false;
    }
    emit changed();
}

QString PomodoroStore::phaseTitle() const
{
    if (m_awaiting) {
        return m_phase == PomodoroPhase::focus ? QStringLiteral("Focus Complete") : QStringLiteral("Break Complete");
    }
    switch (m_phase) {
    case PomodoroPhase::focus:
        return QStringLiteral("Focus");
    case PomodoroPhase::shortBreak:
        return QStringLiteral("Short Break");
    case PomodoroPhase::longBreak:
        return QStringLiteral("Long Break");
    }
    return {};
}

// Minutes are padded to two digits but not capped, so 5400 seconds read 90:00.
QString PomodoroStore::timeText() const
{
    const qint64 s = std::max<qint64>(0, m_remaining);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

qint64 PomodoroStore::displaySeconds() const
{
    // After a finished focus this shows the length of the coming break instead of 0.
    if (m_awaiting && m_phase == PomodoroPhase::focus) {
        return phaseLength(nextBreak());
    }
    return m_remaining;
}

double PomodoroStore::progress() const
{
    const qint64 length = phaseLength(m_phase);
    if (length < 1) {
        return 0;
    }
    return std::clamp(double(std::max<qint64>(0, length - m_remaining)) / double(length), 0.0, 1.0);
}

qint64 PomodoroStore::currentRound() const
{
    // A focus counts as the round in progress: with two rounds completed it shows 3, while the
    // break before it shows 2.
    const qint64 round = m_rounds + (m_phase == PomodoroPhase::focus ? 1 : 0);
    return std::min(m_settings.roundsBeforeLongBreak, std::max<qint64>(1, round));
}

QString PomodoroStore::primaryActionTitle() const
{
    if (m_awaiting) {
        return m_phase == PomodoroPhase::focus ? QStringLiteral("Start Break") : QStringLiteral("Start Focus");
    }
    return m_running ? QStringLiteral("Pause") : QStringLiteral("Start");
}

QString PomodoroStore::skipActionTitle() const
{
    if (m_awaiting && m_phase == PomodoroPhase::focus) {
        return QStringLiteral("Skip Break");
    }
    return m_phase.isBreak() ? QStringLiteral("Skip to Focus") : QStringLiteral("Skip to Break");
}

std::optional<QString> PomodoroStore::completionStatusText() const
{
    if (!m_awaiting) {
        return std::nullopt;
    }
    return m_phase == PomodoroPhase::focus ? QStringLiteral("Ready for break") : QStringLiteral("Break complete");
}

} // namespace bramblet
