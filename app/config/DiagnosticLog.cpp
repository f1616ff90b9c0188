/*
 * Formats a line before taking the process-wide lock, then writes and flushes it whole, so threads
 * take turns.
 */
#include "config/DiagnosticLog.h"

#include <cstdio>
#include <mutex>

namespace bramblet {

void diagnosticLog(const QString &line)
{
    static std::mutex mutex;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace bramblet
