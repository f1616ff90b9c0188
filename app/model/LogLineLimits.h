#pragma once

// How many log lines a service's buffer may be asked to keep (settings "maxLogsPerProject"): never
// below nothing, and no more than the buffers' int capacity handles with room for memory.

#include <QtGlobal>

namespace bramblet {

inline constexpr qint64 minimumLogLinesKept = 0;
inline constexpr qint64 maximumLogLinesKept = 1000000;

} // namespace bramblet
