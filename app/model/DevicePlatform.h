#pragma once

#include <QString>

#include <optional>

namespace bramblet {

enum class DevicePlatform { ios, android };

QString rawValue(DevicePlatform platform);
std::optional<DevicePlatform> devicePlatformFromRawValue(const QString &text);

} // namespace bramblet
