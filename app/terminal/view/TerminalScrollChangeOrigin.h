#pragma once

// Where a viewport scroll came from: the person, the program's own code, or new output.

#include <optional>
#include <string>

namespace Gossamvex {

enum class TerminalScrollChangeOrigin { user = 0, programmatic = 1, output = 2 };

inline std::string traceName(TerminalScrollChangeOrigin origin)
{
    switch (origin) {
    case TerminalScrollChangeOrigin::user:
        return "user";
    case TerminalScrollChangeOrigin::programmatic:
        return "programmatic";
    case TerminalScrollChangeOrigin::output:
        return "output";
    }
    return "programmatic";
}

} // namespace Gossamvex
