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
    if (m_borrowerList)
        m_borrowerList->settleBorrowed();
    if (m_lenderList)
        m_lenderList->m_borrowerList = nullptr;
}

void CircularBufferLineList::borrowFrom(CircularBufferLineList &lender, int count)
{
    assert(_count == 0 && !m_lenderList && !lender.m_lenderList && "borrowFrom needs an empty list and a live lender");
    settleBorrowed();
    lender.settleBorrower();
    const int n = std::max(0, std::min(count, lender._count));
    if (n == 0)
        return;
    m_lenderList = &lender;
    m_borrowed = n;
    m_handedOver.clear();
    lender.m_borrowerList = this;
    lender.m_frontReleased = false;
}

const CircularBufferLineList::LinePtr &CircularBufferLineList::borrowedLine(int index)
{
    if (index < m_borrowed) {
        const int handed = int(m_handedOver.size());
        if (index < handed)
            return m_handedOver[size_t(index)];
        return m_lenderList->ownLine(index - handed);
    }
    return ownLine(index - m_borrowed);
}

void CircularBufferLineList::settleBorrowed()
{
    if (!m_lenderList)
        return;
    const int handed = int(m_handedOver.size());
    std::vector<LinePtr> all;
    all.reserve(size_t(m_borrowed + _count));
    for (int i = 0; i < m_borrowed; i++) {
        if (i < handed)
            all.push_back(std::move(m_handedOver[size_t(i)]));
        else
            all.push_back(std::make_shared<BufferLine>(*m_lenderList->ownLine(i - handed)));
    }
    for (int i = 0; i < _count; i++)
        all.push_back(ownLine(i));
    m_lenderList->m_borrowerList = nullptr;
    m_lenderList->m_frontReleased = false;
    m_lenderList = nullptr;
    m_borrowed = 0;
    m_handedOver.clear();
    if (int(all.size()) > m_maxLength)
        m_maxLength = int(all.size());
    _count = int(all.size());
    array = std::move(all);
    startIndex = 0;
}

void CircularBufferLineList::handOverFront(int n)
{
    const int k = std::min(n, lentCount());
    for (int j = 0; j < k; j++)
        m_borrowerList->m_handedOver.push_back(ownLine(j));
}

void CircularBufferLineList::releaseFront()
{
    if (m_frontReleased || lentCount() == 0)
        return;
    const LinePtr &oldest = ownLine(0);
    m_borrowerList->m_handedOver.push_back(oldest);
    m_releasedHadImages = oldest->images.has_value();
    LinePtr fresh = makeEmpty ? makeEmpty(slotOf(0)) : std::make_shared<BufferLine>(oldest->dataSize());
    slot(0) = std::move(fresh);
    m_frontReleased = true;
}

CircularBufferLineList::LinePtr &CircularBufferLineList::slot(int index)
{
    const int s = slotOf(index);
    if (s >= int(array.size())) {
        const int64_t grown = std::max<int64_t>(int64_t(s) + 1, int64_t(array.size()) * 2);
        array.resize(size_t(std::min<int64_t>(grown, slotCount())));
    }
    return array[size_t(s)];
}

void CircularBufferLineList::setCount(int n)
{
    assert(n <= m_maxLength);
    settleIfLent(n);
    _count = std::min(n, m_maxLength);
}

void CircularBufferLineList::setMaxLength(int value)
{
    if (value == m_maxLength)
        return;
    const int64_t oldSlots = slotCount();
    const int64_t n = std::min<int64_t>(oldSlots, std::max(value, 1));
    settleIfLent(int(n));
    std::vector<LinePtr> next;
    for (int64_t p = 0; p < int64_t(array.size()); p++) {
        if (!array[size_t(p)])
            continue;
        const int64_t i = ((p - startIndex) % oldSlots + oldSlots) % oldSlots;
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
    settleIfLent(index);
    slot(index) = std::move(line);
}

void CircularBufferLineList::push(LinePtr line)
{
    const bool hasImages = line && line->images.has_value();
    // On a full ring the new line takes the oldest line's slot.
    if (_count == slotCount())
        releaseFront();
    slot(_count) = std::move(line);
    m_frontReleased = false;
    if (_count == slotCount()) {
        startIndex++;
        if (startIndex == _count)
            startIndex = 0;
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
    startIndex = s + 1 == _count ? 0 : s + 1;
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
    // Past the capacity the oldest lines leave and every index moves.
    settleIfLent(_count - deleteCount + n > slots ? 0 : start);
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
        const bool overflows = offset > 0 && start + count + offset - _count > 0 &&
            _count + (start + count + offset - _count) > m_maxLength;
        settleIfLent(overflows ? 0 : std::min(start, start + offset));
    }
    if (message) {
        TerminalDiagnostics::standardOutput().report("Assertion at start=" + std::to_string(start) +
                                                     " count=" + std::to_string(count) +
                                                     " offset=" + std::to_string(offset) + ": " + message);
        return false;
    }
    if (offset > 0) {
        for (int i = count - 1; i >= 0; i--)
            setLine(line(start + i), start + i + offset);
        const int e = start + count + offset - _count;
        if (e > 0) {
            if (_count + e <= m_maxLength) {
                _count += e;
            } else {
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
    settleIfLent(_count - 1);
    _count--;
    const auto &s = slot(_count);
    assert(s && "CircularBufferLineList: pop of an empty slot");
    return s;
}

void CircularBufferLineList::trimStart(int n)
{
    const int m = std::max(0, std::min(n, _count));
    handOverFront(m);
    startIndex = int((int64_t(startIndex) + m) % slotCount());
    _count -= m;
}

} // namespace Gossamvex
