#pragma once

#include "model/EnumText.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace bramblet {

// How a split arranges its two children: horizontal puts them side by side (first on the left),
// vertical stacks them (first on top).
enum class SplitAxis { horizontal, vertical };

EnumNames<SplitAxis> enumNames(SplitAxis);

inline size_t qHash(SplitAxis axis, size_t seed = 0)
{
    return ::qHash(enumText(axis), seed);
}

} // namespace bramblet
