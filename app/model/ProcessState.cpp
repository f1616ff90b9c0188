/*
 * Converts a process state to and from its stored text through one name table.
 */
#include "model/ProcessState.h"

#include "model/Json.h"

namespace bramblet {

ProcessState ProcessState::fromJson(const QJsonValue &value)
{
    return json::toEnum<ProcessState>(value);
}

QJsonValue ProcessState::toJson() const
{
    return enumText(*this);
}

// The parameter only selects the overload by type. A state added to the enum needs its text here
// too.
EnumNames<ProcessState::Value> enumNames(ProcessState::Value)
{
    static constexpr EnumName<ProcessState::Value> names[] = {
        {ProcessState::stopped, "stopped"},   {ProcessState::starting, "starting"}, {ProcessState::running, "running"},
        {ProcessState::stopping, "stopping"}, {ProcessState::failed, "failed"},     {ProcessState::crashed, "crashed"}};
    return names;
}

} // namespace bramblet
