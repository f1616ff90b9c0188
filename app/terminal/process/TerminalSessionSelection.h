#pragma once

// The selection a terminal view leaves behind when it stops showing a session, so that the next view
// of the session shows it again: anchor, end and pivot in rows of the display buffer.

#include "terminal/core/Terminal.h"

#include <optional>

namespace Gossamvex {

struct TerminalSessionSelection {
    bool active = false;
    bool hasRange = false;
    Position start;
    Position end;
    std::optional<Position> pivot;
    bool selectingRows = false;
};

} // namespace Gossamvex
