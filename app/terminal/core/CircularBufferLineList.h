#pragma once

#include "terminal/core/BufferLine.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace Gossamvex {

// The lines of a screen buffer: scroll-back followed by the screen, oldest first, in a ring of fixed
// capacity. At full capacity recycle() turns the oldest line into the newest without allocating.
// The slot list behaves as maxLength slots but is allocated as far as it has been used, so a very large
// scroll-back setting costs nothing until lines arrive.
class CircularBufferLineList {
public:
    using LinePtr = std::shared_ptr<BufferLine>;

    explicit CircularBufferLineList(int maxLength);

    std::vector<LinePtr> array; // the slots used so far; an empty slot is a null pointer
    int startIndex = 0;
    std::function<LinePtr(int slot)> makeEmpty;
    std::function<void(bool hadImages)> onLineRecycled;
    std::function<void(bool hasImages)> onLinePushed;

    int count() const { return _count; }
    // Must not exceed maxLength; grows the slot list when needed.
    void setCount(int n);
    int maxLength() const { return m_maxLength; }
    // Rebuilds the slots oldest first and resets startIndex; count is left alone.
    void setMaxLength(int value);

    // Line at a logical index, made through makeEmpty when its slot is empty. The index is not checked
    // against count.
    BufferLine &operator[](int index) { return *line(index); }
    const LinePtr &line(int index)
    {
        int64_t s = int64_t(startIndex) + index;
        if (s >= slotCount())
            s -= slotCount();
        if (s >= 0 && s < int64_t(array.size()) && array[size_t(s)]) [[likely]]
            return array[size_t(s)];
        return lineSlow(index);
    }
    void setLine(LinePtr line, int index);

    void push(LinePtr line);
    // Oldest line becomes the newest, cleared with the attribute. Only on a full ring.
    void recycle(const Attribute &blank = Attribute::plain);
    void splice(int start, int deleteCount, const std::vector<LinePtr> &items,
                const std::function<void(int)> &changed = nullptr);
    bool shiftElements(int start, int count, int offset);
    LinePtr pop();
    void trimStart(int n);

    // Whether the slot of a logical index has been made (used by resize to touch only made lines).
    bool isMade(int index) const
    {
        const int s = slotOf(index);
        return s < int(array.size()) && array[size_t(s)] != nullptr;
    }
    // Number of slots of the ring (its capacity).
    int slotCount() const { return std::max(m_maxLength, 1); }

private:
    int slotOf(int index) const { return int((int64_t(startIndex) + index) % int64_t(slotCount())); }
    const LinePtr &lineSlow(int index);
    // The slot of a logical index, allocating slot storage up to it.
    LinePtr &slot(int index);

    int _count = 0;
    int m_maxLength;
};

} // namespace Gossamvex
