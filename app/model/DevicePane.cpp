/*
 * Converts a device pane to and from its JSON object and hashes it over the same five fields that
 * equality compares.
 */
#include "model/DevicePane.h"

#include "model/Json.h"

namespace bramblet {

DevicePane DevicePane::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    DevicePane pane;
    pane.id = r.uuid("id");
    pane.platform = r.requiredEnum<DevicePlatform>("platform");
    pane.deviceId = r.string("deviceId");
    pane.serviceId = r.optionalUuid("serviceId");
    // The orientation is stored as a number, so the reader is given the bounds 1 to 4 before the
    // cast.
    pane.orientation = static_cast<SimulatorOrientation>(r.requiredInteger("orientation", 1, 4));
    return pane;
}

QJsonObject DevicePane::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("platform", enumText(platform))
        .set("deviceId", deviceId)
        .set("serviceId", serviceId)
        .set("orientation", static_cast<int>(orientation));
}

size_t qHash(const DevicePane &pane, size_t seed)
{
    // The extra 1 or 0 lets a missing service id hash differently from a null one.
    return qHashMulti(seed, pane.id, enumText(pane.platform), pane.deviceId, pane.serviceId.has_value() ? 1 : 0,
                      pane.serviceId.value_or(QUuid()), static_cast<int>(pane.orientation));
}

} // namespace bramblet
