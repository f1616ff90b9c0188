#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace bramblet {

// How a split arranges its two children: horizontal puts them side by side (first on the left),
// vertical stacks them (first on top).
enum class SplitAxis { horizontal, vertical };

QString rawValue(SplitAxis axis);
std::optional<SplitAxis> splitAxisFromRawValue(const QString &text);

inline size_t qHash(SplitAxis axis, size_t seed = 0)
{
    return ::qHash(rawValue(axis), seed);
}

} // namespace bramblet
