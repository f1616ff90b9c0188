/*
 * Holds a terminal's settings as plain values with defaults, and declares the conversion between
 * cursor styles and their names in both directions.
 */
#pragma once

#include <optional>
#include <string>

namespace Gossamvex {

enum class CursorStyle { blinkBlock, steadyBlock, blinkUnderline, steadyUnderline, blinkBar, steadyBar };

std::optional<CursorStyle> cursorStyleFromString(const std::string &name);
std::string toString(CursorStyle style);

struct TerminalOptions {
    int cols = 80;
    int rows = 25;
    bool convertEol = false;
    std::string termName = "xterm-256color";
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    bool screenReaderMode = false;
    std::optional<int> scrollback = 500;
    int tabStopWidth = 8;
    bool enableSixelReported = true;
    // 320 MiB, that is 320 * 1024 * 1024 bytes.
    long long kittyImageCacheLimitBytes = 335544320;

    static TerminalOptions defaults() { return {}; }
    // Compares member by member, so a field added above takes part in equality with no further
    // change.
    bool operator==(const TerminalOptions &) const = default;
};

// Control-code form of replies: 8-bit C1 introducers while send8bit is set.
struct CC {
    bool send8bit = false;
};

} // namespace Gossamvex
