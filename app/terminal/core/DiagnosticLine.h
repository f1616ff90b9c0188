#pragma once

// The terminal's diagnostic lines on standard output. Each goes out with its newline in one write,
// so a line from a reader thread never interleaves with another thread's or another process's.

#include <string_view>

namespace Gossamvex {

void writeDiagnosticLine(std::string_view line);

} // namespace Gossamvex
