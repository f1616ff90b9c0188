/*
 * Reads and writes the idle-agent stop settings as JSON. Only reading applies the range, so a
 * stored 500 loads as 168 hours, while toJson writes afterHours as it stands.
 */
#include "model/UnusedAgentStopSettings.h"

#include "model/Json.h"

namespace bramblet {

UnusedAgentStopSettings UnusedAgentStopSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    UnusedAgentStopSettings s;
    s.enabled = r.boolean("enabled", false);
    s.afterHours = r.clampedInt("afterHours", 24, minimum, maximum);
    return s;
}

QJsonObject UnusedAgentStopSettings::toJson() const
{
    return json::Writer().set("enabled", enabled).set("afterHours", afterHours);
}

} // namespace bramblet
