#pragma once

#include <QJsonObject>

namespace bramblet {

// Unloading of browser tabs left idle for some minutes (settings key "unusedTabUnload").
// The length is clamped to 5...240 while reading.
struct UnusedTabUnloadSettings {
    static constexpr qint64 minimum = 5;
    static constexpr qint64 maximum = 240;

    bool enabled = true;
    qint64 afterMinutes = 30;

    static UnusedTabUnloadSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const UnusedTabUnloadSettings &) const = default;
};

} // namespace bramblet
