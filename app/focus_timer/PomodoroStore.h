#pragma once

// The focus timer: focus phases alternating with short breaks and, after a set number of rounds, a
// long break. A running phase counts down against a monotonic deadline checked once a second (so a
// late timer or a busy event loop never stretches a phase, and time asleep is not counted: the
// monotonic clock stops while the computer sleeps); at the end of every phase it stops and waits
// for the person to go on, skip or reset. It owns no file: every change that must survive a
// restart is handed to the persist handler as a PersistedState, and `restore` takes it back at the
// next start, counting the time that passed meanwhile.

#include "model/PomodoroSettings.h"
#include "state/StateNeighbours.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;

namespace bramblet {

class PomodoroStore : public QObject, public PomodoroPort {
    Q_OBJECT
public:
    using PersistedState = PomodoroSettings::PersistedState;
    // The clocks, replaceable in tests: milliseconds of a monotonic clock, and the wall clock.
    struct Clocks {
        std::function<qint64()> monotonicMs;
        std::function<QDateTime()> now;
    };

    explicit PomodoroStore(const PomodoroSettings &settings = {}, Clocks clocks = {}, QObject *parent = nullptr);
    ~PomodoroStore() override;

    // Told of every change that must survive a restart.
    std::function<void(const PersistedState &)> onPersistedStateChange;
    // A phase ended: its minutes, or none when it was skipped.
    std::function<void(PomodoroPhase, std::optional<qint64>)> onPhaseCompleted;

    PomodoroPhase phase() const { return m_phase; }
    qint64 remainingSeconds() const { return m_remaining; }
    bool isRunning() const { return m_running; }
    qint64 focusRoundsCompletedInCycle() const { return m_rounds; }
    bool isAwaitingManualContinuation() const { return m_awaiting; }
    bool isBreakTakeoverVisible() const { return m_takeover; }
    const PomodoroSettings &settings() const { return m_settings; }
    bool hasTicker() const;

    // PomodoroPort
    void restore(const PomodoroSettings &settings, const QDateTime &now) override;
    void updateSettings(const PomodoroSettings &settings) override;

    void toggleRunning();
    void continueToNextPhase();
    void skip();
    void skipBreak();
    void reset();
    void dismissBreakTakeover();
    // Checks the deadline now; the ticker calls it once a second.
    void tick();

    // What the views show.
    QString phaseTitle() const;
    QString timeText() const;
    qint64 displaySeconds() const;
    double progress() const;
    qint64 currentRound() const;
    QString primaryActionTitle() const;
    QString skipActionTitle() const;
    std::optional<QString> completionStatusText() const;
    qint64 phaseLength(PomodoroPhase phase) const;

signals:
    void changed();
    // Recorded by the program's analytics: "pomodoro_started", "pomodoro_paused".
    void analyticsEvent(const QString &name);

private:
    PomodoroPhase nextBreak() const;
    void advanceCycle();
    void beginFocus(bool running);
    void beginBreak(bool running, bool takeover);
    void resetState(bool persist);
    void startTicker();
    void stopTicker();
    void completeCurrentPhase(bool persist);
    void applyElapsedTime(const QDateTime &now, const QDateTime &since);
    void persistState();
    qint64 secondsLeftByDeadline() const;

    Clocks m_clocks;
    PomodoroSettings m_settings;
    PomodoroPhase m_phase = PomodoroPhase::focus;
    qint64 m_remaining = 0;
    bool m_running = false;
    qint64 m_rounds = 0;
    bool m_awaiting = false;
    bool m_takeover = false;
    bool m_applyingExternalState = false;
    QTimer *m_ticker = nullptr;
    // The monotonic moment the running phase ends at.
    std::optional<qint64> m_deadlineMs;
};

} // namespace bramblet
