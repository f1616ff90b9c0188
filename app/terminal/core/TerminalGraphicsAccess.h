#pragma once
// The image protocols' way into a terminal: its buffers, cursor, reply path and options. Only the image
// code of the core uses it; hosts go through Terminal's public face.

#include "terminal/core/Terminal.h"

namespace Gossamvex {

class TerminalGraphicsAccess {
public:
    explicit TerminalGraphicsAccess(Terminal &terminal)
        : t(terminal)
    {}

    // The image store of a terminal, for readers that hold it const.
    static const TerminalGraphics *graphicsOf(const Terminal &terminal) { return terminal.graphics.get(); }

    Terminal &terminal() { return t; }
    Buffer &active() { return *t.buffer; }
    Buffer &normal() { return *t.normalBuffer; }
    Buffer &alternate() { return *t.altBuffer; }
    bool alternateActive() const { return t.buffer == t.altBuffer.get(); }
    int cols() const { return t.cols; }
    int rows() const { return t.rows; }
    const TerminalOptions &options() const { return t.options; }
    bool send8bit() const { return t.cc.send8bit; }
    const std::vector<Color> &defaultAnsiColors() const { return t.defaultAnsiColors; }
    TerminalDelegate *delegate() const { return t.tdel; }
    void sendResponse(std::initializer_list<std::string_view> items) { t.sendResponse(items); }
    void updateRange(int line) { t.updateRange(line); }
    void restrictCursor() { t.restrictCursor(true); }
    void index() { t.cmdIndex(); }

private:
    Terminal &t;
};

} // namespace Gossamvex
