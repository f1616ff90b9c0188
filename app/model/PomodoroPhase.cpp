/*
 * Converts the timer's phase to and from its stored text, with one name table serving both
 * directions.
 */
#include "model/PomodoroPhase.h"

#include "model/Json.h"

namespace bramblet {

PomodoroPhase PomodoroPhase::fromJson(const QJsonValue &value)
{
    return json::toEnum<PomodoroPhase>(value);
}

QJsonValue PomodoroPhase::toJson() const
{
    return enumText(*this);
}

// The argument's value is ignored; its type picks the overload. Renaming a text here changes what
// toJson writes.
EnumNames<PomodoroPhase::Value> enumNames(PomodoroPhase::Value)
{
    static constexpr EnumName<PomodoroPhase::Value> names[] = {{PomodoroPhase::focus, "focus"},
                                                               {PomodoroPhase::shortBreak, "shortBreak"},
                                                               {PomodoroPhase::longBreak, "longBreak"}};
    return names;
}

} // namespace bramblet
