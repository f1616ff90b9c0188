/*
 * Converts one program's launch settings to and from JSON, handing each entry of the value map to
 * AgentSettingValue, and writes both keys even when they are empty, because reading requires them.
 */
#include "model/AgentProviderLaunchSettings.h"

#include "model/Json.h"

namespace bramblet {

AgentProviderLaunchSettings AgentProviderLaunchSettings::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    AgentProviderLaunchSettings s;
    r.object("values"); // required, and must be an object
    s.values = r.stringMap("values", &AgentSettingValue::fromJson);
    s.advancedOverride = r.string("advancedOverride");
    return s;
}

QJsonObject AgentProviderLaunchSettings::toJson() const
{
    return json::Writer()
        .stringMap("values", values, &AgentSettingValue::toJson)
        .set("advancedOverride", advancedOverride);
}

} // namespace bramblet
