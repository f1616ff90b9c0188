#pragma once

#include <QJsonObject>

namespace bramblet {

// Stopping of agent terminals left idle for some hours (settings key "unusedAgentStop").
// The length is clamped to 1...168 while reading.
struct UnusedAgentStopSettings {
    static constexpr qint64 minimum = 1;
    static constexpr qint64 maximum = 168;

    bool enabled = false;
    qint64 afterHours = 24;

    static UnusedAgentStopSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const UnusedAgentStopSettings &) const = default;
};

} // namespace bramblet
