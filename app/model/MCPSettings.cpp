/*
 * Converts the agent API settings to and from one flat JSON object, with a default passed for
 * every key on reading.
 */
#include "model/MCPSettings.h"

#include "model/Json.h"

namespace bramblet {

MCPSettings MCPSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    MCPSettings s;
    s.enabled = r.boolean("enabled", false);
    // The bounds are those of quint16, so the cast cannot wrap.
    s.port = quint16(r.integer("port", defaultPort, 0, 65535));
    s.bannerDismissed = r.boolean("bannerDismissed", false);
    s.managesAgentSetup = r.boolean("managesAgentSetup", true);
    return s;
}

QJsonObject MCPSettings::toJson() const
{
    return json::Writer()
        .set("enabled", enabled)
        .set("port", port)
        .set("bannerDismissed", bannerDismissed)
        .set("managesAgentSetup", managesAgentSetup);
}

} // namespace bramblet
