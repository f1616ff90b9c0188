// Printing: UTF-8 decoding across runs, character sets, widths and joining into the previous cell.
#include "terminal/core/Terminal.h"

#include "terminal/core/ByteScan.h"
#include "terminal/core/UnicodeTables.h"
#include "terminal/core/UnicodeUtil.h"

#include <cstddef>

namespace Gossamvex {

namespace {

constexpr char32_t VS15 = 0xFE0E;
constexpr char32_t VS16 = 0xFE0F;

// Number of bytes a lead byte announces; 0 for a byte that cannot start a sequence.
inline int sequenceLength(uint8_t b)
{
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

inline bool validContinuation(uint8_t lead, int index, uint8_t b)
{
    if (index == 1) {
        switch (lead) {
        case 0xE0:
            return b >= 0xA0 && b <= 0xBF;
        case 0xED:
            return b >= 0x80 && b <= 0x9F;
        case 0xF0:
            return b >= 0x90 && b <= 0xBF;
        case 0xF4:
            return b >= 0x80 && b <= 0x8F;
        default:
            break;
        }
    }
    return b >= 0x80 && b <= 0xBF;
}

enum class Decoded { complete, invalid, incomplete };

// Decodes one sequence starting with a multi-byte lead. On invalid, `length` is the maximal valid
// prefix (the lead and the continuation bytes that fitted), which one replacement stands for.
inline Decoded decode(const uint8_t *p, size_t avail, char32_t &scalar, int &length)
{
    uint8_t lead = p[0];
    int need = sequenceLength(lead);
    for (int k = 1; k < need; ++k) {
        if (size_t(k) >= avail) {
            length = k;
            return Decoded::incomplete;
        }
        if (!validContinuation(lead, k, p[k])) {
            length = k;
            return Decoded::invalid;
        }
    }
    char32_t c = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (int k = 1; k < need; ++k)
        c = (c << 6) | (p[k] & 0x3F);
    scalar = c;
    length = need;
    return Decoded::complete;
}

} // namespace

void Terminal::printCell(int32_t code, int width)
{
    m_lastPrinted = {code, width};
    buffer->insertCharacter(curAttr, code, width);
}

void Terminal::endPendingWrap()
{
    if (buffer->x() >= cols)
        buffer->setX(cols - 1);
}

size_t Terminal::printAsciiRun(const uint8_t *p, size_t n)
{
    Buffer &b = *buffer;
    size_t done = 0;
    while (done < n) {
        const int right = b.marginMode ? b.marginRight() : b.cols() - 1;
        const int x = b.x();
        if (x > right || right >= b.cols()) {
            // Wrapping, scrolling and the no-wrap edge are the buffer's business.
            printCell(p[done], 1);
            ++done;
            continue;
        }
        BufferLine &line = b.lines()[b.yBase() + b.y()];
        if (line.dataSize() <= right) {
            printCell(p[done], 1);
            ++done;
            continue;
        }
        size_t k = std::min(n - done, size_t(right - x + 1));
        line.writeAscii(x, p + done, k, curAttr);
        done += k;
        m_lastPrinted = {p[done - 1], 1};
        b.lastBufferStorage = Buffer::LastBufferStorage{b.yBase() + b.y(), x + int(k) - 1, b.cols(), b.rows()};
        b.setX(x + int(k));
    }
    return n;
}

bool Terminal::tryJoin(char32_t s, bool ordinary)
{
    Buffer &b = *buffer;
    const auto &lbs = b.lastBufferStorage;
    if (lbs.cols != cols || lbs.rows != rows || lbs.y < 0 || lbs.y >= b.lines().count())
        return false;
    int col = std::min(lbs.x, cols - 1);
    BufferLine &line = b.lines()[lbs.y];
    // The code alone first: the cell was usually written a moment ago, and reading it back whole
    // waits for those writes. Most ordinary text stops here.
    const int32_t lastCode = line[col].code;
    // Only a combined cell can end in a joiner; simple codes are never joined onto by ordinary text.
    if (ordinary && lastCode <= CharData::maxRune)
        return false;
    if (ordinary) {
        // Ordinary text joins only a cluster ending in a joiner; check the stored UTF-8 for that
        // before decoding it, as text after emoji nearly never does.
        const std::string *stored = graphemes.text(lastCode);
        if (!stored || !std::string_view(*stored).ends_with("\xE2\x80\x8D"))
            return false;
    }
    JoinOutcome outcome;
    const uint64_t key = uint64_t(uint32_t(lastCode)) << 32 | uint32_t(s);
    if (const JoinOutcome *known = joinOutcomes.find(key)) {
        outcome = *known;
    } else {
        outcome = computeJoin(lastCode, s);
        // A full grapheme table answers with the replacement; such outcomes are not kept.
        if (outcome.code != GraphemeTable::replacementCode)
            joinOutcomes.insert(key, outcome);
    }
    switch (outcome.kind) {
    case JoinOutcome::Kind::tooLong:
        return !ordinary;
    case JoinOutcome::Kind::notOneCluster:
        return false;
    case JoinOutcome::Kind::selectorDropped:
        return true;
    case JoinOutcome::Kind::joined:
        break;
    }

    // Only the code and the width change, so the cell is changed where it is.
    CharData &cell = line.mutableCell(col);
    const int oldWidth = cell.width;
    if (s == VS16 && oldWidth != 2 && col + 1 < cols) {
        // Emoji presentation widens a narrow cell.
        cell.setValue(outcome.code, 2);
        line.setCell(col + 1, cell.attribute, 0, 0);
        b.setX(b.x() + 1);
    } else if (s == VS15) {
        // Text presentation narrows a wide one.
        cell.setValue(outcome.code, 1);
        if (oldWidth == 2)
            b.setX(std::max(b.x() - 1, 0));
    } else {
        cell.setValue(outcome.code, oldWidth);
    }
    updateRange(lbs.y - b.yBase());
    return true;
}

Terminal::JoinOutcome Terminal::computeJoin(int32_t cellCode, char32_t s)
{
    using Kind = JoinOutcome::Kind;
    std::u32string text = cellCode == 0 ? std::u32string(1, U'\0') : scalarsForCellCode(cellCode);
    // One cell holds a bounded cluster: endless combining marks would otherwise make every join
    // (and every grapheme-table entry) longer than the last.
    if (text.size() >= maxClusterScalars)
        return {Kind::tooLong};
    std::u32string combined = text;
    combined.push_back(s);
    if (!UnicodeUtil::isSingleGraphemeCluster(combined))
        return {Kind::notOneCluster};
    // A presentation selector with nothing to select is dropped.
    if ((s == VS16 || s == VS15) && (text.empty() || !UnicodeUtil::isEmojiPresentationBase(text.back())))
        return {Kind::selectorDropped};
    return {Kind::joined, cellCodeForScalars(combined)};
}

void Terminal::printScalar(char32_t s)
{
    // One table lookup for both the width and the combining class (UnicodeUtil::columnWidth and
    // hasCombiningClass read the same entry).
    const uint16_t properties = UnicodeTables::properties(s);
    // Width bits: 0 zero, 1 narrow, 2 wide, 3 a control (no width).
    const int widthBits = properties & 3;
    int width = s < 0x7F ? UnicodeUtil::columnWidth(s) : widthBits == 3 ? -1 : widthBits;
    if (width < 0)
        return;
    // A lone regional indicator letter is one column, like its East Asian width says.
    if (s >= 0x1F1E6 && s <= 0x1F1FF)
        width = 1;
    // Joiners, selectors and emoji modifiers all have width 0; a wide character never combines.
    const bool hasCombiningClass = properties & (1 << 2);
    const bool ordinary = width == 2 || (width == 1 && !hasCombiningClass);
    if (tryJoin(s, ordinary))
        return;
    if (width == 0)
        return;
    int32_t code = int32_t(s);
    if (s > 0xFFFF) {
        // Scalars beyond the Basic Multilingual Plane take a table code; remember it per scalar so
        // that emoji-heavy output does not build a string for every character.
        if (const int32_t *known = singleScalarCodes.find(s)) {
            code = *known;
        } else {
            code = cellCodeForScalars(std::u32string(1, s));
            if (code != GraphemeTable::replacementCode)
                singleScalarCodes.insert(s, code);
        }
    }
    printCell(code, width);
}

void Terminal::handlePrint(ByteSpan run)
{
    Buffer &b = *buffer;
    updateRangeForBuffer(b.y(), b);
    const uint8_t *p = run.data();
    const size_t n = run.size();
    size_t i = 0;

    // Finish a sequence whose first bytes ended the previous run.
    if (readingBuffer.putbackCount > 0) {
        uint8_t tmp[4];
        size_t have = size_t(readingBuffer.putbackCount);
        std::copy(readingBuffer.putbackBuffer, readingBuffer.putbackBuffer + have, tmp);
        size_t extra = std::min(n, 4 - have);
        std::copy(p, p + extra, tmp + have);
        char32_t scalar = 0;
        int length = 0;
        switch (decode(tmp, have + extra, scalar, length)) {
        case Decoded::incomplete:
            std::copy(tmp, tmp + have + extra, readingBuffer.putbackBuffer);
            readingBuffer.putbackCount = int(have + extra);
            updateRangeForBuffer(buffer->y(), *buffer);
            return;
        case Decoded::invalid:
            readingBuffer.putbackCount = 0;
            printScalar(0xFFFD);
            i = size_t(std::max(0, length - int(have)));
            break;
        case Decoded::complete:
            readingBuffer.putbackCount = 0;
            printScalar(scalar);
            i = size_t(length) - have;
            break;
        }
    }

    while (i < n) {
        uint8_t c = p[i];
        if (c < 0x80) {
            // ASCII: no decoding, no width lookup, no join attempt. Without a character set or insert
            // mode a run is written straight into the line up to the right edge.
            if (c >= 0x20 && c < 0x7F && !charset && !buffer->insertMode) {
                const size_t end = ByteScan::skipPrintableAscii(p, i + 1, n);
                i = printAsciiRun(p + i, end - i) + i;
                continue;
            }
            if (c >= 0x20 && c < 0x7F) {
                char32_t mapped = charset ? charset->map(c) : 0;
                printCell(mapped ? int32_t(mapped) : int32_t(c), 1);
            }
            ++i;
            continue;
        }
        int need = sequenceLength(c);
        if (need == 0) {
            // Not a lead byte: shown as the Latin-1 character of that value when it has a width.
            int w = UnicodeUtil::columnWidth(c);
            if (w >= 1)
                printCell(c, w);
            ++i;
            continue;
        }
        char32_t scalar = 0;
        int length = 0;
        switch (decode(p + i, n - i, scalar, length)) {
        case Decoded::incomplete:
            std::copy(p + i, p + n, readingBuffer.putbackBuffer);
            readingBuffer.putbackCount = int(n - i);
            i = n;
            break;
        case Decoded::invalid:
            // One replacement for the broken sequence; the byte that broke it is read afresh.
            printScalar(0xFFFD);
            i += size_t(length);
            break;
        case Decoded::complete:
            printScalar(scalar);
            i += size_t(length);
            break;
        }
    }
    updateRangeForBuffer(buffer->y(), *buffer);
}

} // namespace Gossamvex
