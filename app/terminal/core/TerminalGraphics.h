#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "terminal/core/DcsHandler.h"

namespace Gossamvex {

class Buffer;
class Terminal;

// The inline-image protocols (sixel in DCS strings, kitty graphics in APC strings). The terminal
// hands their payloads here and tells the store when screens are cleared or switched; a terminal
// without one drops image payloads.
class TerminalGraphics {
public:
    virtual ~TerminalGraphics() = default;
    // Consumer of a DCS ... q string (sixel).
    virtual std::unique_ptr<DcsHandler> makeSixelHandler(Terminal &terminal) = 0;
    // The payload of an APC string whose identifier is G.
    virtual void handleKittyGraphics(Terminal &terminal, std::span<const uint8_t> payload) = 0;
    // The placements shown on one screen are gone (the screen was cleared or switched).
    virtual void removePlacements(Terminal &terminal, Buffer &buffer) = 0;
    // Every image and placement is gone (full reset, erase of the whole display).
    virtual void removeAll(Terminal &terminal) = 0;
    // Lines moved by a scroll while some line carries images.
    virtual void adjustAfterScroll(Terminal &) {}
};

} // namespace Gossamvex
