#include "model/DevicePlatform.h"

namespace bramblet {

QString rawValue(DevicePlatform platform)
{
    return platform == DevicePlatform::ios ? QStringLiteral("ios") : QStringLiteral("android");
}

std::optional<DevicePlatform> devicePlatformFromRawValue(const QString &text)
{
    if (text == QLatin1String("ios")) {
        return DevicePlatform::ios;
    }
    if (text == QLatin1String("android")) {
        return DevicePlatform::android;
    }
    return std::nullopt;
}

} // namespace bramblet
