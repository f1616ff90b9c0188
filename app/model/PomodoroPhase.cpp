#include "model/PomodoroPhase.h"

#include "model/Json.h"

namespace bramblet {

const QList<PomodoroPhase> &PomodoroPhase::allCases()
{
    static const QList<PomodoroPhase> cases{focus, shortBreak, longBreak};
    return cases;
}

PomodoroPhase PomodoroPhase::fromJson(const QJsonValue &value)
{
    return json::toEnum<PomodoroPhase>(value);
}

QJsonValue PomodoroPhase::toJson() const
{
    return enumText(*this);
}

EnumNames<PomodoroPhase::Value> enumNames(PomodoroPhase::Value)
{
    static constexpr EnumName<PomodoroPhase::Value> names[] = {{PomodoroPhase::focus, "focus"},
                                                               {PomodoroPhase::shortBreak, "shortBreak"},
                                                               {PomodoroPhase::longBreak, "longBreak"}};
    return names;
}

} // namespace bramblet
