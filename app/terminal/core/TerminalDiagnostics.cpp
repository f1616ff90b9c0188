/*
 * Gives diagnostic lines their default way out, through writeDiagnosticLine, and holds one shared
 * default sink.
 */
#include "terminal/core/TerminalDiagnostics.h"

#include "terminal/core/DiagnosticLine.h"

namespace Gossamvex {

void TerminalDiagnostics::report(std::string_view line)
{
    writeDiagnosticLine(line);
}

TerminalDiagnostics &TerminalDiagnostics::standardOutput()
{
    static TerminalDiagnostics sink;
    return sink;
}

} // namespace Gossamvex
