/*
 * Reads and writes the idle-tab unload settings as JSON. Only reading applies the range: a stored
 * 600 loads as 240 minutes, while toJson writes the field unchanged.
 */
#include "model/UnusedTabUnloadSettings.h"

#include "model/Json.h"

namespace bramblet {

UnusedTabUnloadSettings UnusedTabUnloadSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    UnusedTabUnloadSettings s;
    s.enabled = r.boolean("enabled", true);
    s.afterMinutes = r.clampedInt("afterMinutes", 30, minimum, maximum);
    return s;
}

QJsonObject UnusedTabUnloadSettings::toJson() const
{
    return json::Writer().set("enabled", enabled).set("afterMinutes", afterMinutes);
}

} // namespace bramblet
