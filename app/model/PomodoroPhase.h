#pragma once

#include "model/EnumText.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace bramblet {

// The focus timer's phase.
class PomodoroPhase {
public:
    enum Value : std::uint8_t { focus, shortBreak, longBreak };

    constexpr PomodoroPhase(Value value = focus)
        : m_value(value)
    {}
    constexpr operator Value() const { return m_value; }

    bool isBreak() const { return m_value != focus; }

    // Stored as the raw string; any other string throws.
    static PomodoroPhase fromJson(const QJsonValue &value);
    QJsonValue toJson() const;

private:
    Value m_value;
};

EnumNames<PomodoroPhase::Value> enumNames(PomodoroPhase::Value);

} // namespace bramblet
