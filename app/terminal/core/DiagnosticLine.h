#pragma once

// The terminal's diagnostic lines. The core has no logger of its own: the application hands them
// to its one logger through setDiagnosticLineSink, once at start-up. Without a sink each line goes
// to standard output with its newline in one write. Either way a line from a reader thread is
// written whole, never interleaved with another thread's or another process's.

#include <string_view>

namespace Gossamvex {

// Called from any thread, with a whole line without its newline.
using DiagnosticLineSink = void (*)(std::string_view line);

// Null sends the lines to standard output again. Safe from any thread.
void setDiagnosticLineSink(DiagnosticLineSink sink);

void writeDiagnosticLine(std::string_view line);

} // namespace Gossamvex
