#pragma once

#include <QJsonObject>

namespace bramblet {

// Stopping of devices left idle for some minutes (settings key "unusedDeviceStop").
// The length is clamped to 5...240 while reading.
struct UnusedDeviceStopSettings {
    static constexpr qint64 minimum = 5;
    static constexpr qint64 maximum = 240;

    bool enabled = true;
    qint64 afterMinutes = 30;

    static UnusedDeviceStopSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const UnusedDeviceStopSettings &) const = default;
};

} // namespace bramblet
