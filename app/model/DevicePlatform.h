/*
 * Declares the device platforms and hashes them by their stored text, so the hash needs a complete
 * name table.
 */
#pragma once

#include "model/EnumText.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace bramblet {

enum class DevicePlatform { ios, android };

EnumNames<DevicePlatform> enumNames(DevicePlatform);

inline size_t qHash(DevicePlatform platform, size_t seed = 0)
{
    return ::qHash(enumText(platform), seed);
}

} // namespace bramblet
