#pragma once

#include "model/EnumText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// State of the live metrics integration per agent program (settings key "liveAgentMetrics").
// Unlike the other groups, an object under the key must hold "claude", and that one "state".
struct LiveAgentMetricsSettings {
    enum class State { disabled, pendingRestart, active, failed };

    struct ProviderSettings {
        State state = State::disabled;
        std::optional<QDateTime> lastUpdatedAt;
        std::optional<QString> lastError;

        static ProviderSettings fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const ProviderSettings &) const = default;
    };

    ProviderSettings claude;

    static LiveAgentMetricsSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const LiveAgentMetricsSettings &) const = default;
};

EnumNames<LiveAgentMetricsSettings::State> enumNames(LiveAgentMetricsSettings::State);

} // namespace bramblet
