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
    // against count. The line may be written through the reference.
    BufferLine &operator[](int index) { return *line(index); }
    const LinePtr &line(int index)
    {
        if (m_sharing) [[unlikely]]
            return sharedLine(index);
        return ownLine(index);
    }
    // The same line, for reading only: lent lines are not copied for it (see borrowFrom).
    const BufferLine &peek(int index)
    {
        if (m_lenderList) [[unlikely]]
            return *sharedLine(index);
        return *ownLine(index);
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
        if (m_lenderList) [[unlikely]]
            return index < m_borrowed || slotMade(index - m_borrowed);
        return slotMade(index);
    }
    // Number of slots of the ring (its capacity).
    int slotCount() const { return std::max(m_maxLength, 1); }

    // Lending lines to a frozen copy. The screen a synchronized update keeps showing is a copy of a live
    // list; copying every line, scroll-back included, for every update costs what the scroll-back holds.
    // Instead the copy borrows all of the lender's lines and reads them through the lender. The lender
    // keeps them as they were: before it writes a lent line (any access through line() or operator[]) it
    // hands the line to the borrower and goes on with a copy (cells shared until written); a line that
    // leaves it or moves goes over to the borrower first. So a copy costs the lines the program changes
    // while it stands. Must be called on an empty list.
    void borrowFrom(CircularBufferLineList &lender);
    // The borrower takes its own copies of the lines it still reads through the lender.
    void settleBorrowed();
    // The borrower gives every line back and is an empty list again.
    void returnBorrowed() { unlink(); }
    // Settles the borrower, if any (before many lent lines would be handed over one by one).
    void settleBorrower()
    {
        if (m_borrowerList)
            m_borrowerList->settleBorrowed();
    }
    // Whether a logical index of this list is still read by a borrower.
    bool isLent(int index) const;
    // Hands the oldest line over to the borrower when it is lent, leaving a fresh line in its slot: call
    // before the oldest line is reused in place other than through operator[].
    void releaseFront()
    {
        if (m_borrowerList) [[unlikely]]
            releaseLentFront();
    }

private:
    void releaseLentFront();
    const LinePtr &ownLine(int index)
    {
        int64_t s = int64_t(startIndex) + index;
        if (s >= slotCount())
            s -= slotCount();
        if (s >= 0 && s < int64_t(array.size()) && array[size_t(s)]) [[likely]]
            return array[size_t(s)];
        return lineSlow(index);
    }
    bool slotMade(int index) const
    {
        const int s = slotOf(index);
        return s < int(array.size()) && array[size_t(s)] != nullptr;
    }
    const LinePtr &sharedLine(int index);
    // As a lender: hands a lent line to the borrower and keeps a copy in its place.
    void forkIfLent(int index);
    void forkRange(int first, int end);
    // As a lender: the first n lines are about to leave; the borrower keeps those it reads.
    void keepFront(int n);
    // As a lender: the logical indices moved down by n.
    void shifted(int n)
    {
        if (m_borrowerList) [[unlikely]]
            shiftBorrower(n);
    }
    void shiftBorrower(int n);
    void link(CircularBufferLineList &lender);
    void unlink();

    int slotOf(int index) const { return int((int64_t(startIndex) + index) % int64_t(slotCount())); }
    const LinePtr &lineSlow(int index);
    // The slot of a logical index, allocating slot storage up to it.
    LinePtr &slot(int index);

    int _count = 0;
    int m_maxLength;
    // Either side of a loan: whether line() must look further than the slots.
    bool m_sharing = false;
    // As a borrower: the lender, how many lines were borrowed, how far the lender's indices have moved down
    // since (its oldest lines left), and the borrowed lines the lender handed over (by this list's index).
    // A borrowed line not handed over is the lender's line at index - m_shift.
    CircularBufferLineList *m_lenderList = nullptr;
    int m_borrowed = 0;
    int m_shift = 0;
    // Kept lines by index (null where the line is still read through the lender), and which entries are set,
    // so that giving the lines back costs the lines kept, not the lines borrowed. The slots keep their size
    // from one loan to the next.
    std::vector<LinePtr> m_keptSlots;
    std::vector<int> m_keptIndices;
    const LinePtr *keptLine(int index) const
    {
        return size_t(index) < m_keptSlots.size() && m_keptSlots[size_t(index)] ? &m_keptSlots[size_t(index)] : nullptr;
    }
    void keep(int index, const LinePtr &line);
    void dropKept();
    // As a lender: the list that borrows from this one, and whether the oldest line was handed over ahead
    // of the operation that reuses its slot (and whether it had images).
    CircularBufferLineList *m_borrowerList = nullptr;
    bool m_frontReleased = false;
    bool m_releasedHadImages = false;
};

} // namespace Gossamvex
