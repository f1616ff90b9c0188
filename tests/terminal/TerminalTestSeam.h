#pragma once
// The tests' one way into a terminal's internals: buffers, the current attribute, tables and the
// commands a host cannot send. Nothing outside tests/ includes it.

#include "terminal/core/Terminal.h"

namespace Gossamvex {

struct TerminalTestSeam {
    Terminal &t;

    Buffer &buffer() { return *t.buffer; }
    Buffer &normalBuffer() { return *t.normalBuffer; }
    Attribute &curAttr() { return t.curAttr; }
    TerminalGraphics *graphics() { return t.graphics.get(); }
    GraphemeTable &graphemes() { return t.graphemes; }
    const CharSetTable *charset() const { return t.charset; }
    bool userScrolling() const { return t.userScrolling; }
    const std::vector<std::string> &titleStack() const { return t.terminalTitleStack; }
    const std::vector<Color> &defaultAnsiColors() const { return t.defaultAnsiColors; }
    const std::vector<Color> &installedColors() const { return t.installedColors; }
    void updateRange(int line) { t.updateRange(line); }
    void updateFullScreen() { t.updateFullScreen(); }
    void setGLevel(uint8_t level) { t.setGLevel(level); }
    void sendEvent(int buttonFlags, int x, int y) { t.sendEvent(buttonFlags, x, y); }
    void sendMotion(int buttonFlags, int x, int y, int pixelX, int pixelY)
    {
        t.sendMotion(buttonFlags, x, y, pixelX, pixelY);
    }
};

} // namespace Gossamvex
