// Cell codes, the refresh ranges and replies.
#include "terminal/core/Terminal.h"

#include "terminal/core/TinyAtom.h"
#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

// A cell stores one integer. A single scalar up to U+FFFF is its own code, so A is 65; CR LF
// collapses to 10; everything else, such as a combining sequence or a scalar above U+FFFF, is
// interned in graphemes and stored as a handle. When the table has no room even after a sweep, the
// caller gets the replacement code.
int32_t Terminal::cellCodeForScalars(std::u32string_view s)
{
    if (s.size() == 2 && s[0] == 0x0D && s[1] == 0x0A)
        return 10;
    if (s.size() == 1 && s[0] <= 0xFFFF)
        return int32_t(s[0]);
    const std::string cluster = UnicodeUtil::toUtf8(s);
    int32_t code = graphemes.code(cluster);
    // A sweep can help only when the table is full, so any other outcome is returned as it is.
    if (code != GraphemeTable::replacementCode || !graphemes.isFull())
        return code;
    // Full: give back the clusters no cell shows any more. When a sweep finds little to free, the
    // next one waits a while, so a screen full of live clusters does not pay a sweep per character.
    if (m_graphemeSweepDeferral > 0) {
        // Each request that meets a full table uses up one step of the wait and gets the
        // replacement code.
        --m_graphemeSweepDeferral;
        return code;
    }
    const size_t freed = releaseUnusedGraphemes();
    // The gain worth a sweep is a sixteenth of the table, at least 1. With a capacity of 4096,
    // freeing fewer than 256 makes the next 256 failing requests skip the sweep.
    const size_t minimumGain = std::max<size_t>(graphemes.capacity() / 16, 1);
    if (freed < minimumGain)
        m_graphemeSweepDeferral = minimumGain;
    // Tried again even after a poor sweep, since a single freed slot is enough for this cluster.
    return graphemes.code(cluster);
}

// Mark and sweep: notes each handle found in the cells of the three buffers, then lets the table
// free the rest. A handle held anywhere else is not seen here, so it must not be relied on after
// this call.
size_t Terminal::releaseUnusedGraphemes()
{
    std::vector<bool> inUse(graphemes.slotCount(), false);
    for (Buffer *b : {normalBuffer.get(), altBuffer.get(), synchronizedOutputBuffer.get()}) {
        if (!b)
            continue;
        auto &lines = b->lines();
        for (int i = 0; i < lines.count(); ++i) {
            if (!lines.isMade(i))
                continue;
            const BufferLine &line = lines.peek(i);
            // Packed lines hold only codes below 256.
            const CharData *cells = line.unpackedCells();
            for (int c = 0; cells && c < line.dataSize(); ++c) {
                const int32_t code = cells[c].code;
                // Codes below firstCode are not table handles. Subtracting firstCode gives the
                // slot, and the size check keeps the index inside the bitmap.
                if (code >= GraphemeTable::firstCode && size_t(code - GraphemeTable::firstCode) < inUse.size())
                    inUse[size_t(code - GraphemeTable::firstCode)] = true;
            }
        }
    }
    const size_t freed = graphemes.releaseUnused(inUse);
    if (freed > 0) {
        // The memos name handles that may now stand for other clusters.
        singleScalarCodes.clear();
        joinOutcomes.clear();
    }
    return freed;
}

// An empty cluster gives code 0. Malformed bytes do not fail; fromUtf8 has already turned them
// into U+FFFD.
int32_t Terminal::cellCodeForCharacter(std::string_view cluster)
{
    bool ok = true;
    std::u32string scalars = UnicodeUtil::fromUtf8(cluster, &ok);
    if (scalars.empty())
        return 0;
    return cellCodeForScalars(scalars);
}

// The way back from cellCodeForScalars. Surrogate values and handles the table does not know give
// a space, so the result is never empty for them. A CR LF stored as 10 comes back as a lone line
// feed.
std::string Terminal::stringForCellCode(int32_t code) const
{
    std::string out;
    if (code >= 0 && code <= CharData::maxRune) {
        if (UnicodeUtil::isValidScalar(code))
            UnicodeUtil::appendUtf8(out, char32_t(code));
        else
            out = " ";
        return out;
    }
    if (const std::string *text = graphemes.text(code))
        return *text;
    return " ";
}

std::u32string Terminal::scalarsForCellCode(int32_t code) const
{
    if (code >= 0 && code <= CharData::maxRune)
        return std::u32string(1, UnicodeUtil::isValidScalar(code) ? char32_t(code) : U' ');
    if (const std::string *text = graphemes.text(code))
        return UnicodeUtil::fromUtf8(*text);
    return U" ";
}

void Terminal::updateRange(int line, bool scrolling)
{
    if (!scrolling) {
        int d = line + buffer->yDisp();
        if (d >= 0) {
            scrollInvariantRefreshStart = std::min(scrollInvariantRefreshStart, d);
            scrollInvariantRefreshEnd = std::max(scrollInvariantRefreshEnd, d);
        }
    }
    if (line >= 0) {
        refreshStart = std::min(refreshStart, line);
        refreshEnd = std::max(refreshEnd, line);
    }
}

// Same widening, but the buffer line comes from the yDisp of the given buffer, which need not be
// the current one.
void Terminal::updateRangeForBuffer(int line, Buffer &forBuffer)
{
    int d = line + forBuffer.yDisp();
    if (d >= 0) {
        if (d < scrollInvariantRefreshStart)
            scrollInvariantRefreshStart = d;
        if (d > scrollInvariantRefreshEnd)
            scrollInvariantRefreshEnd = d;
    }
    if (line >= 0) {
        if (line < refreshStart)
            refreshStart = line;
        if (line > refreshEnd)
            refreshEnd = line;
    }
}

void Terminal::updateFullScreen()
{
    refreshStart = 0;
    refreshEnd = rows;
    scrollInvariantRefreshStart = buffer->yDisp();
    scrollInvariantRefreshEnd = buffer->yDisp() + rows;
}

std::optional<std::pair<int, int>> Terminal::getUpdateRange() const
{
    if (refreshStart == INT_MAX && refreshEnd == -1)
        return std::nullopt;
    return std::make_pair(refreshStart, refreshEnd);
}

std::optional<std::pair<int, int>> Terminal::getScrollInvariantUpdateRange() const
{
    if (scrollInvariantRefreshStart == INT_MAX && scrollInvariantRefreshEnd == -1)
        return std::nullopt;
    return std::make_pair(scrollInvariantRefreshStart, scrollInvariantRefreshEnd);
}

// INT_MAX and -1 are the empty state that both getters test for. They also suit min and max: the
// first updateRange(5) afterwards gives exactly 5 to 5.
void Terminal::clearUpdateRange()
{
    refreshStart = INT_MAX;
    refreshEnd = -1;
    scrollInvariantRefreshStart = INT_MAX;
    scrollInvariantRefreshEnd = -1;
}

// The pieces are joined first so that the delegate gets the reply in one send. The span points
// into a local string and is valid only during that call. Without a delegate the reply is dropped.
void Terminal::sendResponse(std::initializer_list<std::string_view> items)
{
    std::string bytes;
    for (auto item : items)
        bytes += item;
    if (tdel)
        tdel->send(*this, ByteSpan(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

void Terminal::resetScreen()
{
    endSynchronizedOutput();
    options.rows = rows;
    options.cols = cols;
    // Saved around setup so that the cursor's visibility survives the reset.
    bool hidden = cursorHidden;
    setup(true);
    removeAllImages();
    cursorHidden = hidden;
    // A range covers everything between its ends, so marking the first and last rows marks the
    // whole screen.
    updateRange(0);
    updateRange(rows - 1);
}

size_t Terminal::releaseUnusedAtoms()
{
    // The atom table is shared by every terminal of the process; the sweep asks each registered
    // terminal which atoms its cells still carry, so another terminal's links survive.
    return TinyAtom::sweep();
}

} // namespace Gossamvex
