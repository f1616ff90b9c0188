#pragma once

#include <QString>

namespace bramblet {

// Writes one diagnostic line ("[Component] message") to standard output and flushes it, so lines
// from different components never interleave mid-line.
void diagnosticLog(const QString &line);

} // namespace bramblet
