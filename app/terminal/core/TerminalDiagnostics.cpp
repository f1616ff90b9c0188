#include "terminal/core/TerminalDiagnostics.h"

#include <cstdio>

namespace Gossamvex {

void TerminalDiagnostics::report(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

TerminalDiagnostics &TerminalDiagnostics::standardOutput()
{
    static TerminalDiagnostics sink;
    return sink;
}

} // namespace Gossamvex
