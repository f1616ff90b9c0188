#pragma once

#include "model/DevicePlatform.h"
#include "model/SimulatorOrientation.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// What a device panel shows. `id` names this pane, not the device.
struct DevicePane {
    QUuid id;
    DevicePlatform platform = DevicePlatform::ios;
    QString deviceId;
    std::optional<QUuid> serviceId;
    SimulatorOrientation orientation = SimulatorOrientation::portrait;

    // The strict form used when a pane is coded on its own (no defaults).
    static DevicePane fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const DevicePane &) const = default;
};

size_t qHash(const DevicePane &pane, size_t seed = 0);

} // namespace bramblet
