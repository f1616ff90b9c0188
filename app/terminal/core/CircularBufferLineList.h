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
    ~CircularBufferLineList();
    CircularBufferLineList(const CircularBufferLineList &) = delete;
    CircularBufferLineList &operator=(const CircularBufferLineList &) = delete;

    std::vector<LinePtr> array; // the slots used so far; an empty slot is a null pointer
    int startIndex = 0;
    std::function<LinePtr(int slot)> makeEmpty;
    std::function<void(bool hadImages)> onLineRecycled;
    std::function<void(bool hasImages)> onLinePushed;

    int count() const { return _count + m_borrowed; }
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
        if (m_borrowed) [[unlikely]]
            return borrowedLine(index);
        return ownLine(index);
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
        if (m_borrowed) [[unlikely]] {
            if (index < m_borrowed)
                return true;
            index -= m_borrowed;
        }
        const int s = slotOf(index);
        return s < int(array.size()) && array[size_t(s)] != nullptr;
    }
    // Number of slots of the ring (its capacity).
    int slotCount() const { return std::max(m_maxLength, 1); }

    // Sharing older lines with a frozen copy. A copy of a live list (the screen a synchronized update
    // keeps showing) need not copy the scroll-back: its first `count` lines are the lender's first `count`
    // lines, read through the lender. The lender keeps them as they were: a line it is about to drop or
    // reuse moves over to the borrower first, and any other change that would reach a lent line makes the
    // borrower take copies of its own (settleBorrowed). So a copy costs the screen, not the scroll-back.
    // Must be called on an empty list; the borrower's own lines are pushed after it.
    void borrowFrom(CircularBufferLineList &lender, int count);
    // The borrower takes its own copies of the lines it still reads through the lender.
    void settleBorrowed();
    // Whether a logical index of this list is lent to a borrower (writing it in place needs the borrower
    // settled first).
    bool isLent(int index) const { return m_borrowerList && index >= 0 && index < lentCount(); }
    // Settles the borrower, if any: call before changing lent lines in place.
    void settleBorrower()
    {
        if (m_borrowerList)
            m_borrowerList->settleBorrowed();
    }
    // Hands the oldest line over to the borrower when it is lent, leaving a fresh line in its slot: call
    // before the oldest line is reused in place.
    void releaseFront();

private:
    const LinePtr &ownLine(int index)
    {
        int64_t s = int64_t(startIndex) + index;
        if (s >= slotCount())
            s -= slotCount();
        if (s >= 0 && s < int64_t(array.size()) && array[size_t(s)]) [[likely]]
            return array[size_t(s)];
        return lineSlow(index);
    }
    const LinePtr &borrowedLine(int index);
    // Lines of the lender still read through it by the borrower: its first lentCount() lines.
    int lentCount() const
    {
        return m_borrowerList ? m_borrowerList->m_borrowed - int(m_borrowerList->m_handedOver.size()) : 0;
    }
    // Hands the first n lines over to the borrower (they are about to leave this list).
    void handOverFront(int n);
    // Settles the borrower when a change reaches index `first` or beyond the ring's order.
    void settleIfLent(int first)
    {
        if (m_borrowerList && first < lentCount())
            m_borrowerList->settleBorrowed();
    }

    int slotOf(int index) const { return int((int64_t(startIndex) + index) % int64_t(slotCount())); }
    const LinePtr &lineSlow(int index);
    // The slot of a logical index, allocating slot storage up to it.
    LinePtr &slot(int index);

    int _count = 0;
    int m_maxLength;
    // As a borrower: the lender, how many of the first lines are borrowed, and those the lender has handed
    // over since (oldest first: logical line i < size is m_handedOver[i], a later borrowed line is the
    // lender's line i - size).
    CircularBufferLineList *m_lenderList = nullptr;
    int m_borrowed = 0;
    std::vector<LinePtr> m_handedOver;
    // As a lender: the list that borrows from this one, and whether the oldest line was handed over ahead
    // of the operation that reuses its slot.
    CircularBufferLineList *m_borrowerList = nullptr;
    bool m_frontReleased = false;
    bool m_releasedHadImages = false;
};

} // namespace Gossamvex
