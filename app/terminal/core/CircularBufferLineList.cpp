/*
 * Keeps lines in a ring whose logical index 0 sits at startIndex, and can lend them to one other
 * list at a time without copying. During a loan line() goes through sharedLine(), which finds a
 * borrower's line among the kept ones or in the lender, and forks a lender's lent line before
 * giving it out. A borrower's index is the lender's index plus m_shift, so push, recycle and
 * trimStart hand over the lines they drop before they move the shift. Changes that would renumber
 * the whole ring settle the loan first.
 */
#include "terminal/core/CircularBufferLineList.h"

#include "terminal/core/TerminalDiagnostics.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace Gossamvex {

CircularBufferLineList::CircularBufferLineList(int maxLength)
    : m_maxLength(maxLength)
{}

CircularBufferLineList::~CircularBufferLineList()
{
    // The borrower still reads out of this list's slots, so it must take its copies while they
    // exist. unlink() then clears the lender's pointer to this list, which would otherwise dangle.
    if (m_borrowerList)
        m_borrowerList->settleBorrowed();
    unlink();
}

void CircularBufferLineList::link(CircularBufferLineList &lender)
{
    m_lenderList = &lender;
    m_borrowed = lender._count;
    m_shift = 0;
    dropKept();
    m_sharing = true;
    lender.m_borrowerList = this;
    lender.m_sharing = true;
    lender.m_frontReleased = false;
}

void CircularBufferLineList::keep(int index, const LinePtr &line)
{
    if (size_t(index) >= m_keptSlots.size())
        m_keptSlots.resize(std::max(size_t(index) + 1, size_t(m_borrowed)));
    // The first line handed over for an index wins, as a later one could carry changes made after
    // the loan began.
    if (!m_keptSlots[size_t(index)]) {
        m_keptSlots[size_t(index)] = line;
        m_keptIndices.push_back(index);
    }
}

void CircularBufferLineList::dropKept()
{
    for (int i : m_keptIndices)
        m_keptSlots[size_t(i)].reset();
    m_keptIndices.clear();
}

void CircularBufferLineList::unlink()
{
    if (!m_lenderList)
        return;
    m_lenderList->m_borrowerList = nullptr;
    m_lenderList->m_sharing = m_lenderList->m_lenderList != nullptr;
    m_lenderList->m_frontReleased = false;
    m_lenderList = nullptr;
    m_borrowed = 0;
    m_shift = 0;
    dropKept();
    m_sharing = m_borrowerList != nullptr;
}

void CircularBufferLineList::borrowFrom(CircularBufferLineList &lender)
{
    assert(_count == 0 && !m_lenderList && !m_borrowerList && !lender.m_lenderList &&
           "borrowFrom needs an empty list and a live lender");
    // There is a single m_borrowerList pointer, so an earlier borrower must own its lines before
    // link() overwrites it.
    lender.settleBorrower();
    if (lender._count > 0)
        link(lender);
}

const CircularBufferLineList::LinePtr &CircularBufferLineList::sharedLine(int index)
{
    if (m_lenderList) {
        if (index >= m_borrowed)
            return ownLine(index - m_borrowed);
        if (const LinePtr *kept = keptLine(index))
            return *kept;
        return m_lenderList->ownLine(index - m_shift);
    }
    forkIfLent(index);
    return ownLine(index);
}

bool CircularBufferLineList::isLent(int index) const
{
    if (!m_borrowerList || index < 0 || index >= _count)
        return false;
    const int b = index + m_borrowerList->m_shift;
    return b < m_borrowerList->m_borrowed && !m_borrowerList->keptLine(b);
}

void CircularBufferLineList::forkIfLent(int index)
{
    if (!isLent(index))
        return;
    const LinePtr &current = ownLine(index);
    auto copy = std::make_shared<BufferLine>(*current);
    // The borrower gets the original and this list the copy, so a BufferLine reference taken
    // before the fork now points at the borrower's line. This must precede the write to
    // slot(index), which current refers to.
    m_borrowerList->keep(index + m_borrowerList->m_shift, current);
    slot(index) = std::move(copy);
}

void CircularBufferLineList::forkRange(int first, int end)
{
    if (!m_borrowerList)
        return;
    for (int i = std::max(first, 0); i < std::min(end, _count); i++)
        forkIfLent(i);
}

void CircularBufferLineList::keepFront(int n)
{
    if (!m_borrowerList)
        return;
    // Callers run this before shifted(), while i + m_shift still gives the borrower's index.
    for (int i = 0; i < std::min(n, _count); i++)
        if (isLent(i))
            m_borrowerList->keep(i + m_borrowerList->m_shift, ownLine(i));
}

void CircularBufferLineList::shiftBorrower(int n)
{
    m_borrowerList->m_shift += n;
}

void CircularBufferLineList::settleBorrowed()
{
    if (!m_lenderList)
        return;
    // Everything is gathered before unlink(), which drops the kept lines and the pointer to the
    // lender.
    std::vector<LinePtr> all;
    all.reserve(size_t(m_borrowed + _count));
    for (int i = 0; i < m_borrowed; i++) {
        if (const LinePtr *kept = keptLine(i))
            all.push_back(*kept);
        else
            all.push_back(std::make_shared<BufferLine>(*m_lenderList->ownLine(i - m_shift)));
    }
    for (int i = 0; i < _count; i++)
        all.push_back(ownLine(i));
    unlink();
    if (int(all.size()) > m_maxLength)
        m_maxLength = int(all.size());
    _count = int(all.size());
    array = std::move(all);
    startIndex = 0;
}

void CircularBufferLineList::releaseLentFront()
{
    if (m_frontReleased || !isLent(0))
        return;
    const LinePtr &oldest = ownLine(0);
    m_releasedHadImages = oldest->images.has_value();
    m_borrowerList->keep(m_borrowerList->m_shift, oldest);
    // makeEmpty receives the slot number, not the logical index. The line is built before slot(0)
    // is overwritten because oldest refers to that slot.
    LinePtr fresh = makeEmpty ? makeEmpty(slotOf(0)) : std::make_shared<BufferLine>(oldest->dataSize());
    slot(0) = std::move(fresh);
    m_frontReleased = true;
}

CircularBufferLineList::LinePtr &CircularBufferLineList::slot(int index)
{
    const int s = slotOf(index);
    // Storage at least doubles but stops at the capacity: with 4 slots stored and a capacity of 6,
    // slot 4 asks for max(5, 8), cut to 6. Growing moves the array, so references from earlier
    // slot() calls become invalid.
    if (s >= int(array.size())) {
        const int64_t grown = std::max<int64_t>(int64_t(s) + 1, int64_t(array.size()) * 2);
        array.resize(size_t(std::min<int64_t>(grown, slotCount())));
    }
    return array[size_t(s)];
}

void CircularBufferLineList::setCount(int n)
{
    assert(n <= m_maxLength);
    // Lines past the new count stay in their slots and come back if the count grows again.
    forkRange(n, _count);
    // The count drops after the fork because isLent() is false for an index past _count.
    _count = std::min(n, m_maxLength);
}

void CircularBufferLineList::setMaxLength(int value)
{
    if (value == m_maxLength)
        return;
    settleBorrower();
    const int64_t oldSlots = slotCount();
    const int64_t n = std::min<int64_t>(oldSlots, std::max(value, 1));
    std::vector<LinePtr> next;
    for (int64_t p = 0; p < int64_t(array.size()); p++) {
        if (!array[size_t(p)])
            continue;
        // Turns a slot number into a logical index, adding oldSlots to lift a negative remainder.
        // With 5 slots and startIndex 3, slot 1 gives -2 + 5 = 3.
        const int64_t i = ((p - startIndex) % oldSlots + oldSlots) % oldSlots;
        // Shrinking drops the highest indices, so a caller who wants to keep the newest lines must
        // trim the front first.
        if (i >= n)
            continue;
        if (i >= int64_t(next.size()))
            next.resize(size_t(i + 1));
        next[size_t(i)] = std::move(array[size_t(p)]);
    }
    array = std::move(next);
    startIndex = 0;
    m_maxLength = value;
}

const CircularBufferLineList::LinePtr &CircularBufferLineList::lineSlow(int index)
{
    auto &s = slot(index);
    if (!s) {
        assert(makeEmpty && "CircularBufferLineList: empty slot read without makeEmpty");
        s = makeEmpty(slotOf(index));
    }
    return s;
}

void CircularBufferLineList::setLine(LinePtr line, int index)
{
    // The slot gets another line altogether, so the old one can go to the borrower without a copy.
    if (isLent(index))
        m_borrowerList->keep(index + m_borrowerList->m_shift, ownLine(index));
    slot(index) = std::move(line);
}

void CircularBufferLineList::push(LinePtr line)
{
    const bool hasImages = line && line->images.has_value();
    // On a full ring the new line takes the oldest line's slot.
    const bool full = _count == slotCount();
    if (full)
        keepFront(1);
    slot(_count) = std::move(line);
    m_frontReleased = false;
    if (full) {
        startIndex++;
        if (startIndex == _count)
            startIndex = 0;
        shifted(1);
    } else {
        _count++;
    }
    if (onLinePushed)
        onLinePushed(hasImages);
}

void CircularBufferLineList::recycle(const Attribute &blank)
{
    assert(_count == m_maxLength && "recycle needs a full ring");
    releaseFront();
    // A line handed over to the borrower took its images with it.
    bool hadImages = m_frontReleased && m_releasedHadImages;
    m_frontReleased = false;
    // On a full ring the slot count is _count and startIndex stays below it, so stepping on needs no
    // division (a division per scroll shows at full scroll-back).
    const int s = startIndex >= 0 && startIndex < _count ? startIndex : slotOf(0);
    // Stepping past slot s makes it the last logical index: with 5 lines and startIndex 4, the
    // start wraps to 0 and slot 4 becomes index 4.
    startIndex = s + 1 == _count ? 0 : s + 1;
    shifted(1);
    // After setCount() raised the count, a slot can be null or not yet stored. It is left so, and
    // lineSlow() fills it when it is read.
    if (s < int(array.size()) && array[size_t(s)]) {
        auto &line = array[size_t(s)];
        hadImages = hadImages || line->images.has_value();
        line->clear(blank);
    }
    // The next lines to be recycled are the coldest in the ring: fetch the line after next, and the storage
    // of the next one (whose line was fetched a scroll ago), so the coming scrolls do not wait on memory.
    const int nextSlot = startIndex;
    const int afterNext = nextSlot + 1 == _count ? 0 : nextSlot + 1;
    if (afterNext < int(array.size()) && array[size_t(afterNext)])
        __builtin_prefetch(array[size_t(afterNext)].get(), 1, 0);
    if (nextSlot < int(array.size()) && array[size_t(nextSlot)]) {
        const auto &next = *array[size_t(nextSlot)];
        if (const void *packed = next.packedBytes()) {
            __builtin_prefetch(packed, 1, 0);
            __builtin_prefetch(static_cast<const char *>(packed) + 64, 1, 0);
        }
        const char *p = reinterpret_cast<const char *>(next.unpackedCells());
        const size_t bytes = p ? size_t(next.dataSize()) * sizeof(CharData) : 0;
        for (size_t off = 0; off < bytes; off += 64)
            __builtin_prefetch(p + off, 1, 0);
    }
    if (onLineRecycled)
        onLineRecycled(hadImages);
}

void CircularBufferLineList::splice(int start, int deleteCount, const std::vector<LinePtr> &items,
                                    const std::function<void(int)> &changed)
{
    const int n = int(items.size());
    deleteCount = std::max(0, std::min(deleteCount, _count - start));
    const int slots = slotCount();
    // The lines from start on move or leave; past the capacity the oldest leave too and every index moves.
    if (_count - deleteCount + n > slots)
        settleBorrower();
    else
        forkRange(start, _count);
    if (_count - deleteCount + n > slots) {
        // Moving lines up in place would wrap onto lines not yet moved; rebuild the order instead and
        // let the oldest lines leave the ring.
        std::vector<LinePtr> all;
        all.reserve(size_t(_count - deleteCount + n));
        for (int i = 0; i < start; i++)
            all.push_back(slot(i));
        all.insert(all.end(), items.begin(), items.end());
        for (int i = start + deleteCount; i < _count; i++)
            all.push_back(slot(i));
        // With 5 slots, 5 lines and 2 items inserted at the end, 7 lines are gathered and the 2
        // oldest are skipped.
        const size_t drop = all.size() - size_t(slots);
        for (int i = 0; i < slots; i++) {
            slot(i) = all[drop + size_t(i)];
            if (changed)
                changed(i);
        }
        _count = slots;
        return;
    }
    if (deleteCount > 0) {
        for (int i = start; i < _count - deleteCount; i++) {
            LinePtr moved = slot(i + deleteCount);
            slot(i) = std::move(moved);
            if (changed)
                changed(i);
        }
        _count -= deleteCount;
    }
    if (n > 0) {
        // Going downward spares lines not yet moved: with 4 lines, start 1 and 2 items, 3 goes to
        // 5, 2 to 4 and 1 to 3. The local copy is needed because slot(i + n) may grow the array
        // and invalidate a reference to slot(i).
        for (int i = _count - 1; i >= start; i--) {
            LinePtr moved = slot(i);
            slot(i + n) = std::move(moved);
            if (changed)
                changed(i + n);
        }
    }
    for (int j = 0; j < n; j++) {
        if (changed)
            changed(start + j);
        slot(start + j) = items[size_t(j)];
    }
    _count += n;
}

bool CircularBufferLineList::shiftElements(int start, int count, int offset)
{
    const char *message = nullptr;
    if (count < 0)
        message = "count < 0";
    else if (start < 0)
        message = "start < 0";
    else if (start >= _count)
        message = "start >= self.count";
    else if (start + offset <= 0)
        message = "start+offset <= 0";
    if (!message && m_borrowerList) {
        // How far the moved block reaches past the end. With 10 lines, start 6, count 4 and offset
        // 2 it is 2; at a capacity of 10 the two oldest lines leave and the indices move, so the
        // loan is settled.
        const int past = start + count + offset - _count;
        if (offset > 0 && past > 0 && _count + past > m_maxLength)
            settleBorrower();
        else
            forkRange(std::min(start, start + offset), std::max(start + count, start + count + offset));
    }
    if (message) {
        TerminalDiagnostics::standardOutput().report("Assertion at start=" + std::to_string(start) +
                                                     " count=" + std::to_string(count) +
                                                     " offset=" + std::to_string(offset) + ": " + message);
        return false;
    }
    if (offset > 0) {
        // Moving up begins at the far end and moving down at the near one, so overlapping lines
        // are read before they are overwritten. Places left behind still point at the moved lines,
        // so writing there changes both until they get new lines.
        for (int i = count - 1; i >= 0; i--)
            setLine(line(start + i), start + i + offset);
        const int e = start + count + offset - _count;
        if (e > 0) {
            if (_count + e <= m_maxLength) {
                _count += e;
            } else {
                // The block has wrapped over the oldest slots, so the start skips them: 10 lines
                // reaching 2 past a capacity of 10 move it on by 2.
                startIndex = int((int64_t(startIndex) + _count + e - m_maxLength) % slotCount());
                _count = m_maxLength;
            }
        }
    } else {
        for (int i = 0; i < count; i++)
            setLine(line(start + i), start + i + offset);
    }
    return true;
}

CircularBufferLineList::LinePtr CircularBufferLineList::pop()
{
    // The line stays in its slot, where a growing count finds it again.
    forkRange(_count - 1, _count);
    // The list must hold a line. The fork comes first because the index no longer counts as lent
    // once _count drops.
    _count--;
    const auto &s = slot(_count);
    assert(s && "CircularBufferLineList: pop of an empty slot");
    return s;
}

void CircularBufferLineList::trimStart(int n)
{
    const int m = std::max(0, std::min(n, _count));
    keepFront(m);
    shifted(m);
    // With 10 slots, startIndex 8 and 5 lines trimmed, the start becomes 13 % 10 = 3.
    startIndex = int((int64_t(startIndex) + m) % slotCount());
    _count -= m;
}

} // namespace Gossamvex
