#include "model/LiveAgentMetricsSettings.h"

#include "model/Json.h"

namespace bramblet {

using State = LiveAgentMetricsSettings::State;
using ProviderSettings = LiveAgentMetricsSettings::ProviderSettings;

QString LiveAgentMetricsSettings::rawValue(State state)
{
    switch (state) {
    case State::disabled:
        return QStringLiteral("disabled");
    case State::pendingRestart:
        return QStringLiteral("pendingRestart");
    case State::active:
        return QStringLiteral("active");
    case State::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<State> LiveAgentMetricsSettings::stateFromRawValue(const QString &text)
{
    for (State s : {State::disabled, State::pendingRestart, State::active, State::failed}) {
        if (rawValue(s) == text)
            return s;
    }
    return std::nullopt;
}

ProviderSettings ProviderSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    ProviderSettings p;
    p.state = r.requiredEnum<State>("state", &stateFromRawValue);
    p.lastUpdatedAt = r.optionalDate("lastUpdatedAt");
    p.lastError = r.optionalString("lastError");
    return p;
}

QJsonObject ProviderSettings::toJson() const
{
    return json::Writer().set("state", rawValue(state)).set("lastUpdatedAt", lastUpdatedAt).set("lastError", lastError);
}

LiveAgentMetricsSettings LiveAgentMetricsSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.requiredRecord("claude", &ProviderSettings::fromJson)};
}

QJsonObject LiveAgentMetricsSettings::toJson() const
{
    return json::Writer().set("claude", claude.toJson());
}

} // namespace bramblet
