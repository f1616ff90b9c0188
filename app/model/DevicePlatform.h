#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace bramblet {

enum class DevicePlatform { ios, android };

QString rawValue(DevicePlatform platform);
std::optional<DevicePlatform> devicePlatformFromRawValue(const QString &text);

inline size_t qHash(DevicePlatform platform, size_t seed = 0)
{
    return ::qHash(rawValue(platform), seed);
}

} // namespace bramblet
