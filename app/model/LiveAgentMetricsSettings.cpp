/*
 * Converts the live metrics state to and from JSON on two nested levels: the outer record holds
 * one object under "claude", and the inner pair of functions reads and writes that object. The
 * keys are spelled out once for reading and once for writing, so both sides must change together.
 */
#include "model/LiveAgentMetricsSettings.h"

#include "model/Json.h"

namespace bramblet {

using State = LiveAgentMetricsSettings::State;
using ProviderSettings = LiveAgentMetricsSettings::ProviderSettings;

ProviderSettings ProviderSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    ProviderSettings p;
    // The accepted texts come from the enumNames table below, so changing one there stops stored
    // settings from being read back.
    p.state = r.requiredEnum<State>("state");
    p.lastUpdatedAt = r.optionalDate("lastUpdatedAt");
    p.lastError = r.optionalString("lastError");
    return p;
}

QJsonObject ProviderSettings::toJson() const
{
    return json::Writer().set("state", enumText(state)).set("lastUpdatedAt", lastUpdatedAt).set("lastError", lastError);
}

LiveAgentMetricsSettings LiveAgentMetricsSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // The braces fill the members in declaration order.
    return {r.requiredRecord("claude", &ProviderSettings::fromJson)};
}

QJsonObject LiveAgentMetricsSettings::toJson() const
{
    return json::Writer().set("claude", claude.toJson());
}

EnumNames<LiveAgentMetricsSettings::State> enumNames(LiveAgentMetricsSettings::State)
{
    static constexpr EnumName<LiveAgentMetricsSettings::State> names[] = {
        {LiveAgentMetricsSettings::State::disabled, "disabled"},
        {LiveAgentMetricsSettings::State::pendingRestart, "pendingRestart"},
        {LiveAgentMetricsSettings::State::active, "active"},
        {LiveAgentMetricsSettings::State::failed, "failed"}};
    return names;
}

} // namespace bramblet
