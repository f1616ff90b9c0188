#pragma once

#include <string_view>

namespace Gossamvex {

// Where the terminal's diagnostic lines go. report() gets the consistency and unknown-sequence lines
// (standard output by default); trace() gets the state trace lines, which only a host with a trace
// hook wants.
class TerminalDiagnostics {
public:
    virtual ~TerminalDiagnostics() = default;
    virtual void report(std::string_view line);
    virtual void trace(std::string_view) {}
    // Whether trace() wants lines at all; the terminal builds them only then.
    virtual bool tracing() const { return false; }

    // Writes report lines to standard output; shared by terminals that get no sink.
    static TerminalDiagnostics &standardOutput();
};

} // namespace Gossamvex
