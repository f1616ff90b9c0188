#pragma once

#include <QJsonObject>

namespace bramblet {

// How device panes draw the device (settings key "devicePanes").
struct DevicePaneSettings {
    bool showsFrame = true;
    bool hasMargin = true;

    static DevicePaneSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const DevicePaneSettings &) const = default;
};

} // namespace bramblet
