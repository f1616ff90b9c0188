/*
 * Reads and writes the idle-device stop settings as JSON. Only reading applies the range, so a
 * stored 1 loads as 5 minutes, while toJson writes afterMinutes as it stands.
 */
#include "model/UnusedDeviceStopSettings.h"

#include "model/Json.h"

namespace bramblet {

UnusedDeviceStopSettings UnusedDeviceStopSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    UnusedDeviceStopSettings s;
    s.enabled = r.boolean("enabled", true);
    s.afterMinutes = r.clampedInt("afterMinutes", 30, minimum, maximum);
    return s;
}

QJsonObject UnusedDeviceStopSettings::toJson() const
{
    return json::Writer().set("enabled", enabled).set("afterMinutes", afterMinutes);
}

} // namespace bramblet
