/*
 * Reads and writes the two drawing switches, with true as the fallback for both, as in the
 * struct's own defaults.
 */
#include "model/DevicePaneSettings.h"

#include "model/Json.h"

namespace bramblet {

DevicePaneSettings DevicePaneSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.boolean("showsFrame", true), r.boolean("hasMargin", true)};
}

QJsonObject DevicePaneSettings::toJson() const
{
    return json::Writer().set("showsFrame", showsFrame).set("hasMargin", hasMargin);
}

} // namespace bramblet
