/*
 * Reads an agent type from a bare JSON value, not an object.
 */
#include "model/AgentType.h"

#include "model/Json.h"

namespace bramblet {

AgentType AgentType::fromJson(const QJsonValue &value)
{
    return AgentType(json::toString(value));
}

} // namespace bramblet
