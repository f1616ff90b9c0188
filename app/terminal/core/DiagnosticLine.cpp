#include "terminal/core/DiagnosticLine.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace Gossamvex {

namespace {

std::atomic<DiagnosticLineSink> diagnosticLineSink{nullptr};

} // namespace

void setDiagnosticLineSink(DiagnosticLineSink sink)
{
    diagnosticLineSink.store(sink);
}

void writeDiagnosticLine(std::string_view line)
{
    if (const DiagnosticLineSink sink = diagnosticLineSink.load()) {
        sink(line);
        return;
    }
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    // Whatever stdio still holds goes first, so the order on the terminal is the order of calls.
    std::fflush(stdout);
    const char *data = whole.data();
    size_t left = whole.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // nowhere to report a failing diagnostic
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace Gossamvex
