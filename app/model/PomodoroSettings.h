#pragma once

#include "model/EnumText.h"
#include "model/PomodoroPhase.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// The focus timer's look. Read leniently: an unknown text is softPulsate.
enum class PomodoroVisualStyle { floatingBubbles, softPulsate, etherealDrift, gentleGlow };
EnumNames<PomodoroVisualStyle> enumNames(PomodoroVisualStyle);

// The focus timer (settings key "pomodoro"). Every read group is passed through normalized().
struct PomodoroSettings {
    // The timer's saved running state.
    struct PersistedState {
        PomodoroPhase phase = PomodoroPhase::focus;
        qint64 remainingSeconds = 1500; // never below 0
        bool isRunning = false;
        qint64 focusRoundsCompletedInCycle = 0; // never below 0
        bool awaitingManualContinuation = false;
        bool breakTakeoverVisible = false;
        QDateTime lastUpdatedAt; // the time of reading when absent

        static PersistedState fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const PersistedState &) const = default;
    };

    bool enabled = true;
    qint64 focusMinutes = 25;         // 1...180
    qint64 shortBreakMinutes = 5;     // 1...60
    qint64 longBreakMinutes = 15;     // 1...120
    qint64 roundsBeforeLongBreak = 4; // 1...12
    bool showBreakTakeover = true;
    PomodoroVisualStyle visualStyle = PomodoroVisualStyle::softPulsate;
    std::optional<PersistedState> state;

    // Lengths and rounds clamped to their ranges, the saved seconds and rounds raised to 0.
    PomodoroSettings normalized() const;

    static PomodoroSettings fromJson(const QJsonObject &object); // normalised
    QJsonObject toJson() const;
    bool operator==(const PomodoroSettings &) const = default;
};

} // namespace bramblet
