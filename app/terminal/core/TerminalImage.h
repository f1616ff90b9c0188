#pragma once

namespace Gossamvex {

// An image anchored on a line. Lines keep images by this interface and never look inside them.
class TerminalImage {
public:
    virtual ~TerminalImage() = default;
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    // Column of the image's left edge.
    virtual int col() const = 0;
    virtual void setCol(int col) = 0;
};

} // namespace Gossamvex
