#include "terminal/core/BufferLine.h"

#include "terminal/core/TerminalDiagnostics.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace Gossamvex {

namespace {

// Fills cells with the cell whose bytes are the words a, b, c, from vector registers made straight from
// those words: building the pattern in memory and reading it back in wider pieces stalls, and with
// lines of a few dozen cells that cost as much as the filling. A plain std::fill re-reads a stack
// temporary on every cell, which made clearing lines the hot spot of scrolling.
void fillWords(CharData *d, size_t n, uint64_t a, uint64_t b, uint64_t c)
{
    static_assert(sizeof(CharData) == 24 && std::is_trivially_copyable_v<CharData>);
    // Four cells are 96 bytes, a whole number of 16-byte vector stores: filling in groups of four takes
    // half the stores of writing each 24-byte cell on its own. Clearing recycled lines on every scroll
    // makes this one of the hottest loops.
    typedef uint64_t Pair __attribute__((vector_size(16)));
    const Pair ab = {a, b};
    const Pair ca = {c, a};
    const Pair bc = {b, c};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        char *out = reinterpret_cast<char *>(d + i);
        std::memcpy(out, &ab, 16);
        std::memcpy(out + 16, &ca, 16);
        std::memcpy(out + 32, &bc, 16);
        std::memcpy(out + 48, &ab, 16);
        std::memcpy(out + 64, &ca, 16);
        std::memcpy(out + 80, &bc, 16);
    }
    for (; i < n; i++) {
        char *out = reinterpret_cast<char *>(d + i);
        std::memcpy(out, &a, 8);
        std::memcpy(out + 8, &b, 8);
        std::memcpy(out + 16, &c, 8);
    }
}

void fillCells(CharData *d, size_t n, const CharData &cell)
{
    uint64_t w[3];
    std::memcpy(w, &cell, 24);
    fillWords(d, n, w[0], w[1], w[2]);
}

// Packed form: a header {uint32 stored codes n, uint32 runs}, the attribute of the unstored blank tail, the
// runs {uint16 first column, attribute} covering columns 0 ..< n, then n code bytes. Columns n and on are
// blanks (code 0, width 1) of the tail attribute.
constexpr size_t packedHeader = 8 + sizeof(Attribute);

// Four cells are 96 bytes, six vectors, in which the three words of a cell repeat as three distinct pairs.
typedef uint64_t CellPair __attribute__((vector_size(16)));
struct CellGroup {
    CellPair ab, ca, bc;
};

CellGroup cellGroup(uint64_t a, uint64_t b, uint64_t c)
{
    return {CellPair{a, b}, CellPair{c, a}, CellPair{b, c}};
}

// Whether any of the four cells at p differs from the pattern in the bits the mask keeps.
inline bool groupDiffers(const char *p, const CellGroup &pattern, const CellGroup &mask)
{
    CellPair v0, v1, v2, v3, v4, v5;
    std::memcpy(&v0, p, 16);
    std::memcpy(&v1, p + 16, 16);
    std::memcpy(&v2, p + 32, 16);
    std::memcpy(&v3, p + 48, 16);
    std::memcpy(&v4, p + 64, 16);
    std::memcpy(&v5, p + 80, 16);
    const CellPair d = (((v0 & mask.ab) ^ pattern.ab) | ((v1 & mask.ca) ^ pattern.ca)) |
        (((v2 & mask.bc) ^ pattern.bc) | ((v3 & mask.ab) ^ pattern.ab)) |
        (((v4 & mask.ca) ^ pattern.ca) | ((v5 & mask.bc) ^ pattern.bc));
    return (d[0] | d[1]) != 0;
}

// Every byte of a cell but the padding.
const CellGroup wholeCells = cellGroup(~uint64_t(0), ~uint64_t(0), 0xFFFFFFFFFFFF);
// Everything but the code's low byte and the padding: a cell continuing a run whose code fits a byte.
const CellGroup narrowRunCells = cellGroup(~uint64_t(0xFF), ~uint64_t(0), 0xFFFFFFFFFFFF);
constexpr size_t packedRun = 2 + sizeof(Attribute);

} // namespace

// Every scroll-back line costs this besides its packed bytes: what it adds for lines on the screen lives
// behind a pointer.
static_assert(sizeof(BufferLine) <= 128);

bool BufferLine::packHandingOver(BufferLine &leaving, BufferLine &incoming)
{
    // With storage, m_cols is its size (m_size may be 0 while cells wait to be blanked).
    if (&leaving == &incoming || leaving.m_packed || !leaving.m_data || leaving.m_cols == 0 || leaving.m_cols > 0xFFFF)
        return false;
    if (leaving.m_shared && leaving.m_data.use_count() > 1)
        return false;
    // A line of no columns takes any width.
    if (incoming.m_cols != 0 && incoming.m_cols != leaving.m_cols)
        return false;
    static_assert(std::endian::native == std::endian::little && sizeof(CharData) == 24);
    const int cols = leaving.m_cols;
    const char *raw = reinterpret_cast<const char *>(leaving.m_cells);

    // Room for the packed bytes: incoming's own when they are large enough, else new ones with a little
    // slack so that reusing them for the next line usually fits.
    std::shared_ptr<uint8_t[]> packed;
    int capacity = 0;
    auto acquire = [&](size_t bytes) {
        if (incoming.m_packed && incoming.m_packed.use_count() == 1 && size_t(incoming.m_packedCapacity) >= bytes) {
            packed = std::move(incoming.m_packed);
            capacity = incoming.m_packedCapacity;
        } else {
            capacity = int((bytes + 31) & ~size_t(15));
            packed = std::make_shared_for_overwrite<uint8_t[]>(size_t(capacity));
        }
        return packed.get();
    };
    auto writeHeader = [](uint8_t *out, size_t n, size_t runs, const Attribute &tail) {
        const uint32_t header[2] = {uint32_t(n), uint32_t(runs)};
        std::memcpy(out, header, 8);
        std::memcpy(out + 8, static_cast<const void *>(&tail), sizeof(Attribute));
        return out + packedHeader;
    };

    const PlainCells *plain = leaving.m_plain ? leaving.m_plainCells.get() : nullptr;
    if (leaving.m_plain && (!plain || plain->end <= cols)) {
        // A plain line is its codes and at most one run: copied, its cells are not read at all.
        const size_t n = plain ? size_t(plain->end) : 0;
        const size_t runs = n > 0 ? 1 : 0;
        uint8_t *run = writeHeader(acquire(packedHeader + runs * packedRun + n), n, runs,
                                   plain ? plain->tail : leaving.fillCharacter.attribute);
        if (runs) {
            const uint16_t start = 0;
            std::memcpy(run, &start, 2);
            std::memcpy(run + 2, static_cast<const void *>(&plain->run), sizeof(Attribute));
            std::memcpy(run + packedRun, plain->codes.get(), n);
        }
    } else {
        leaving.settle();
        // Cells are read as their three words (see CharData::wordsOf): the code is the low half of the
        // first, the attribute its high half, the whole second and the low 16 bits of the third; the next
        // 32 bits of the third are width, unused byte and payload, which for a packable cell read exactly 1.
        // Scalars, not arrays: an array would go through the stack, and reading it back stalls.
        struct Words {
            uint64_t w0, w1, w2;
        };
        auto at = [raw](int i) {
            Words w;
            std::memcpy(&w.w0, raw + size_t(i) * 24, 8);
            std::memcpy(&w.w1, raw + size_t(i) * 24 + 8, 8);
            std::memcpy(&w.w2, raw + size_t(i) * 24 + 16, 8);
            w.w2 &= 0xFFFFFFFFFFFF; // padding bytes are not part of a cell's value
            return w;
        };
        // Whatever happens, leaving is scroll-back from now on and needs no record of plain cells; incoming
        // is about to be written and may take it.
        auto giveUpPlainCells = [&] {
            if (!leaving.m_plainCells)
                return;
            leaving.m_plain = false;
            if (!incoming.m_plainCells) {
                incoming.m_plainCells = std::move(leaving.m_plainCells);
                // Without a record a plain incoming line was all blanks of its fill; the record now says so.
                incoming.m_plainCells->tail = incoming.fillCharacter.attribute;
                incoming.m_plainCells->end = 0;
            } else {
                leaving.m_plainCells.reset();
            }
        };
        // Trailing cells equal to the last one, when that is a blank, are not stored.
        const Words tail = at(cols - 1);
        int n = cols;
        if (uint32_t(tail.w0) == 0 && (tail.w2 >> 16) == 1) {
            const CellGroup tails = cellGroup(tail.w0, tail.w1, tail.w2);
            while (n >= 4 && !groupDiffers(raw + size_t(n - 4) * 24, tails, wholeCells))
                n -= 4;
            for (; n > 0; n--) {
                const Words w = at(n - 1);
                if (((w.w0 ^ tail.w0) | (w.w1 ^ tail.w1) | (w.w2 ^ tail.w2)) != 0)
                    break;
            }
        }
        // One pass over the stored cells: the codes, and a run wherever anything but the code changes.
        // Within a run the width, payload and padding words equal those of its first cell, so checking
        // first cells and the codes' bits is enough.
        thread_local std::vector<uint8_t> codeScratch;
        thread_local std::vector<uint16_t> runScratch;
        if (codeScratch.size() < size_t(n)) {
            codeScratch.resize(size_t(n));
            runScratch.resize(size_t(n));
        }
        uint8_t *codes = codeScratch.data();
        uint16_t *runStarts = runScratch.data();
        size_t runs = 0;
        uint32_t codeBits = 0;
        Words prev{~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
        // Four cells at a time while they continue the current run with codes below 256; the pattern's
        // ones where the mask keeps zeros match no cell, so the first cell always takes the one-cell path.
        CellGroup runCells = cellGroup(~uint64_t(0), ~uint64_t(0), ~uint64_t(0));
        int i = 0;
        while (i < n) {
            const char *at4 = raw + size_t(i) * 24;
            if (i + 4 <= n && !groupDiffers(at4, runCells, narrowRunCells)) [[likely]] {
                codes[i] = uint8_t(at4[0]);
                codes[i + 1] = uint8_t(at4[24]);
                codes[i + 2] = uint8_t(at4[48]);
                codes[i + 3] = uint8_t(at4[72]);
                i += 4;
                continue;
            }
            const Words w = at(i);
            codeBits |= uint32_t(w.w0);
            codes[i] = uint8_t(w.w0);
            if ((((w.w0 ^ prev.w0) >> 32) | (w.w1 ^ prev.w1) | (w.w2 ^ prev.w2)) != 0) {
                if ((w.w2 >> 16) != 1) {
                    giveUpPlainCells();
                    return false;
                }
                runStarts[runs++] = uint16_t(i);
                runCells = cellGroup(w.w0 & ~uint64_t(0xFFFFFFFF), w.w1, w.w2);
            }
            prev = w;
            i++;
        }
        if (codeBits > 0xFF) {
            giveUpPlainCells();
            return false;
        }

        Attribute tailAttribute;
        std::memcpy(static_cast<void *>(&tailAttribute), raw + size_t(cols - 1) * 24 + 4, sizeof(Attribute));
        uint8_t *run =
            writeHeader(acquire(packedHeader + runs * packedRun + size_t(n)), size_t(n), runs, tailAttribute);
        for (size_t r = 0; r < runs; r++, run += packedRun) {
            std::memcpy(run, &runStarts[r], 2);
            std::memcpy(run + 2, raw + size_t(runStarts[r]) * 24 + 4, sizeof(Attribute));
        }
        if (n > 0) // the scratch may not exist yet
            std::memcpy(run, codes, size_t(n));
    }

    // The cell storage moves to the incoming line; whatever it had is released. The record of plain cells
    // goes with it, so incoming knows what its cells hold and how little of them clearing must write.
    incoming.m_data = std::move(leaving.m_data);
    incoming.m_shared = false;
    incoming.m_packed.reset();
    incoming.m_packedCapacity = 0;
    incoming.sync();
    incoming.m_plain = plain != nullptr;
    if (leaving.m_plainCells)
        incoming.m_plainCells = std::move(leaving.m_plainCells);
    // Cells leaving had still to blank are incoming's to blank now.
    if (plain && plain->staleFrom < plain->staleTo)
        incoming.m_size = 0;

    leaving.m_packed = std::move(packed);
    leaving.m_packedCapacity = capacity;
    leaving.m_data.reset();
    leaving.m_cells = nullptr;
    leaving.m_size = 0;
    leaving.m_shared = false;
    leaving.m_plain = false;
    return true;
}

void BufferLine::unpackSlow() const
{
    if (!m_packed) {
        // Cells a clear left to be blanked.
        if (!m_plainCells || !m_data) {
            m_size = m_data ? m_cols : 0;
            return;
        }
        PlainCells &p = *m_plainCells;
        fillBlank(p.staleFrom, p.staleTo, p.tail);
        p.staleFrom = p.staleTo = 0;
        m_size = m_cols;
        return;
    }
    const uint8_t *in = m_packed.get();
    uint32_t header[2];
    std::memcpy(header, in, 8);
    const int n = int(header[0]);
    const size_t runs = header[1];
    Attribute tail;
    std::memcpy(static_cast<void *>(&tail), in + 8, sizeof(Attribute));
    const uint8_t *run = in + packedHeader;
    const uint8_t *codes = run + runs * packedRun;
    auto data = std::make_shared_for_overwrite<std::vector<CharData>>();
    data->resize(size_t(m_cols));
    CharData *d = data->data();
    for (size_t r = 0; r < runs; r++) {
        uint16_t start;
        std::memcpy(&start, run + r * packedRun, 2);
        Attribute attribute;
        std::memcpy(static_cast<void *>(&attribute), run + r * packedRun + 2, sizeof(Attribute));
        int end = n;
        if (r + 1 < runs) {
            uint16_t next;
            std::memcpy(&next, run + (r + 1) * packedRun, 2);
            end = next;
        }
        for (int i = start; i < end; i++)
            CharData::write(d + i, attribute, codes[i], 1);
    }
    const auto w = CharData::wordsOf(tail, 0, 1);
    fillWords(d + n, size_t(m_cols - n), w[0], w[1], w[2]);
    m_data = std::move(data);
    m_packed.reset();
    m_packedCapacity = 0;
    m_shared = false;
    m_plain = false;
    sync();
}

BufferLine::BufferLine(int cols, std::optional<CharData> fillData, bool isWrapped)
    : isWrapped(isWrapped)
    , fillCharacter(fillData.value_or(CharData::Null))
{
    // A line of no columns gets no storage: scrolling makes one for every line added to the scroll-back, only
    // to hand it the cells of the line leaving the screen.
    if (cols <= 0)
        return;
    m_data = std::make_shared<std::vector<CharData>>(size_t(cols), fillCharacter);
    sync();
    // Blanks are a plain line with nothing written yet.
    m_plain = cols > 0 && fillCharacter == CharData(fillCharacter.attribute, 0, 1);
}

BufferLine::BufferLine(const BufferLine &from)
    : isWrapped(from.isWrapped)
    , renderMode(from.renderMode)
    , fillCharacter(from.fillCharacter)
    , images(from.images)
    , m_data(from.m_data)
    , m_cols(from.m_cols)
    , m_shared(true)
    , m_packedCapacity(from.m_packedCapacity)
    , m_packed(from.m_packed)
{
    // Cells waiting to be blanked are blanked before they are shared.
    from.settle();
    from.m_shared = true;
    if (m_data)
        sync();
}

void BufferLine::detach()
{
    // Every caller is about to write cells some other way than writeAscii.
    m_plain = false;
    if (m_size != m_cols)
        unpackSlow(); // a packed line gets storage of its own
    if (!m_shared)
        return;
    if (m_data.use_count() > 1) {
        m_data = std::make_shared<std::vector<CharData>>(*m_data);
        sync();
    }
    m_shared = false;
}

const CharData &BufferLine::cellSlow(int col) const
{
    unpack();
    const int n = dataSize();
    if (col >= n)
        col = n - 1;
    if (col < 0)
        col = 0;
    if (n == 0)
        return CharData::Null;
    return m_cells[col];
}

int BufferLine::clampWrite(int col) const
{
    const int n = dataSize();
    if (col >= n) {
        // A line has no terminal of its own; the shared sink takes the line.
        TerminalDiagnostics::standardOutput().report(
            "BufferLine: You passed an index out of range, adjusting to prevent crash, but you should debug");
        col = n - 1;
    }
    return std::max(col, 0);
}

void BufferLine::setCellSlow(int col, const CharData &cd)
{
    if (dataSize() == 0)
        return;
    col = clampWrite(col);
    detach();
    m_cells[col] = cd;
}

CharData &BufferLine::mutableCell(int col)
{
    if (dataSize() == 0) {
        // Nothing to write into: hand out a scratch cell so callers stay simple.
        static thread_local CharData scratch;
        scratch = CharData::Null;
        return scratch;
    }
    col = clampWrite(col);
    detach();
    return m_cells[col];
}

bool BufferLine::hasAnyContent() const
{
    unpack();
    for (int i = 0; i < m_size; i++)
        if (m_cells[i].hasContent())
            return true;
    return false;
}

int BufferLine::getTrimmedLength() const
{
    unpack();
    for (int i = m_size - 1; i >= 0; i--) {
        if (m_cells[i].code != 0)
            return i + m_cells[i].width;
    }
    return 0;
}

namespace {
// Cell storage of lines that went, for lines about to be given new storage for every cell. A frozen screen
// keeps the lines an update rewrites and lets them go at the end of the update, so the next update's lines
// take their storage back instead of allocating it again.
thread_local std::vector<std::shared_ptr<std::vector<CharData>>> spareCells;
constexpr size_t maxSpareLines = 64;
constexpr size_t maxSpareCells = 1024;
} // namespace

BufferLine::~BufferLine()
{
    if (m_data && m_data.use_count() == 1 && m_data->capacity() <= maxSpareCells && spareCells.size() < maxSpareLines)
        spareCells.push_back(std::move(m_data));
}

void BufferLine::fill(const CharData &with)
{
    if ((m_shared && m_data && m_data.use_count() > 1 && m_size == m_cols) || m_packed) {
        // Every cell is about to be written: new storage, rather than a copy of cells another owner keeps
        // (a frozen screen) or an unpacking of cells about to go.
        m_packed.reset();
        m_packedCapacity = 0;
        const int cols = m_cols;
        if (!spareCells.empty()) {
            m_data = std::move(spareCells.back());
            spareCells.pop_back();
            m_data->resize(size_t(cols));
        } else {
            m_data = std::make_shared<std::vector<CharData>>(size_t(cols));
        }
        m_shared = false;
        m_plain = false;
        sync();
        fillCells(m_cells, size_t(m_size), with);
        return;
    }
    detach();
    fillCells(m_cells, size_t(m_size), with);
}

void BufferLine::fill(const CharData &with, int atCol, int len)
{
    // Ranges leaving the line are cut to it.
    const int start = std::max(atCol, 0);
    const int end = std::min(atCol + std::max(len, 0), dataSize());
    if (start >= end)
        return;
    if (start == 0 && end == m_cols) {
        fill(with);
        return;
    }
    detach();
    fillCells(m_cells + start, size_t(end - start), with);
}

void BufferLine::replaceCells(int start, int end, const CharData &fillData)
{
    fill(fillData, start, std::min(end, dataSize()) - start);
}

const std::vector<CharData> &BufferLine::noCells()
{
    static const std::vector<CharData> none;
    return none;
}

void BufferLine::fillBlank(int start, int end, const Attribute &attribute) const
{
    // The blank cell's words made from the attribute in registers (see CharData::wordsOf).
    const auto w = CharData::wordsOf(attribute, 0, 1);
    fillWords(m_cells + start, size_t(end - start), w[0], w[1], w[2]);
}

void BufferLine::clear(const Attribute &attribute)
{
    if (m_packed) {
        // Every cell is about to be written: new storage, nothing to unpack.
        m_packed.reset();
        m_packedCapacity = 0;
        m_data = std::make_shared<std::vector<CharData>>(size_t(m_cols));
        m_shared = false;
        m_plain = false;
        sync();
    }
    if (m_shared)
        detach();
    if (m_plain && m_plainCells && m_plainCells->capacity >= m_cols && m_plainCells->tail == attribute) {
        // A plain line whose blanks already have the attribute: only the cells written since (and those
        // still waiting) need blanking, and that waits for the next write.
        PlainCells &p = *m_plainCells;
        p.staleTo = std::min(std::max(p.end, p.staleTo), m_cols);
        p.staleFrom = 0;
    } else {
        if (!(m_plain && !m_plainCells && fillCharacter.attribute == attribute))
            fillBlank(0, m_cols, attribute);
        if (!m_plainCells || m_plainCells->capacity < m_cols) {
            m_plainCells = std::make_unique<PlainCells>();
            m_plainCells->capacity = m_cols;
            m_plainCells->codes = std::make_unique_for_overwrite<uint8_t[]>(size_t(m_cols));
        }
        m_plainCells->staleFrom = m_plainCells->staleTo = 0;
    }
    PlainCells &p = *m_plainCells;
    p.tail = attribute;
    p.end = 0;
    m_plain = true;
    m_size = p.staleFrom < p.staleTo ? 0 : m_cols;
    images.reset();
}

void BufferLine::writeAscii(int x, const uint8_t *in, size_t n, const Attribute &attribute)
{
    // Storage of its own, still knowing what the cells hold: a copy has the same cells.
    if (m_packed) {
        unpackSlow();
    } else if (m_shared) {
        if (m_data.use_count() > 1) {
            m_data = std::make_shared<std::vector<CharData>>(*m_data);
            sync();
        }
        m_shared = false;
    }
    // The cell as three words held in registers, the code being the low half of the first: three plain
    // stores per character instead of copying the cell and patching its code.
    const auto w = CharData::wordsOf(attribute, 0, 1);
    char *o = reinterpret_cast<char *>(m_cells + x);
    for (size_t j = 0; j < n; ++j, o += 24) {
        const uint64_t first = w[0] | in[j];
        std::memcpy(o, &first, 8);
        std::memcpy(o + 8, &w[1], 8);
        std::memcpy(o + 16, &w[2], 8);
    }
    const int end = x + int(n);
    if (m_size != m_cols) {
        // Cells waiting to be blanked: those before the run are blanked now, those it wrote are done.
        PlainCells &p = *m_plainCells;
        if (x > p.staleFrom) {
            fillBlank(p.staleFrom, std::min(x, p.staleTo), p.tail);
            p.staleFrom = x;
        }
        p.staleFrom = std::max(p.staleFrom, end);
        if (p.staleFrom >= p.staleTo) {
            p.staleFrom = p.staleTo = 0;
            m_size = m_cols;
        }
    }
    if (!m_plain)
        return;
    if (!m_plainCells) {
        m_plainCells = std::make_unique<PlainCells>();
        m_plainCells->capacity = m_cols;
        m_plainCells->codes = std::make_unique_for_overwrite<uint8_t[]>(size_t(m_cols));
        m_plainCells->tail = fillCharacter.attribute;
        m_plainCells->end = 0;
    }
    PlainCells &p = *m_plainCells;
    uint8_t *codes = p.codes.get();
    if (end > p.capacity) {
        m_plain = false;
    } else if (p.end == 0 || (x == 0 && end >= p.end)) {
        // Nothing written before stays: the run starts afresh, after blanks that must look like it.
        if (x > 0 && !(attribute == p.tail)) {
            m_plain = false;
        } else {
            p.run = attribute;
            std::memset(codes, 0, size_t(x));
            std::memcpy(codes + x, in, n);
            p.end = end;
        }
    } else if (!(attribute == p.run) || (x > p.end && !(attribute == p.tail))) {
        m_plain = false;
    } else {
        if (x > p.end)
            std::memset(codes + p.end, 0, size_t(x - p.end));
        std::memcpy(codes + x, in, n);
        p.end = std::max(p.end, end);
    }
    // Only a plain line may keep cells waiting to be blanked.
    if (!m_plain)
        settle();
}

void BufferLine::insertCells(int pos, int n, int rightMargin, const CharData &fillData)
{
    const int w = std::min(rightMargin + 1, dataSize());
    if (w <= 0 || n <= 0)
        return;
    pos = ((pos % (rightMargin + 1)) + rightMargin + 1) % (rightMargin + 1);
    if (pos >= w)
        return;
    detach();
    auto *d = m_cells;
    if (n < w - pos) {
        std::move_backward(d + pos, d + w - n, d + w);
        fillCells(d + pos, size_t(n), fillData);
    } else {
        fillCells(d + pos, size_t(w - pos), fillData);
    }
}

void BufferLine::deleteCells(int pos, int n, int rightMargin, const CharData &fillData)
{
    const int w = std::min(rightMargin + 1, dataSize());
    if (pos < 0 || pos >= w || n <= 0)
        return; // a position beyond the margin deletes nothing
    detach();
    auto *d = m_cells;
    if (n < w - pos) {
        std::move(d + pos + n, d + w, d + pos);
        fillCells(d + w - n, size_t(n), fillData);
    } else {
        fillCells(d + pos, size_t(w - pos), fillData);
    }
}

void BufferLine::copyFrom(const BufferLine &src, int srcCol, int dstCol, int len)
{
    // Cut the request to both lines.
    if (srcCol < 0 || dstCol < 0)
        return;
    len = std::min({len, src.dataSize() - srcCol, dataSize() - dstCol});
    if (len <= 0)
        return;
    src.unpack();
    if (&src == this) {
        detach();
        std::memmove(static_cast<void *>(m_cells + dstCol), m_cells + srcCol, size_t(len) * sizeof(CharData));
        return;
    }
    detach(); // after this our storage is our own, so src's cells are distinct
    std::copy(src.m_cells + srcCol, src.m_cells + srcCol + len, m_cells + dstCol);
}

void BufferLine::copyFrom(const BufferLine &line)
{
    if (&line == this)
        return;
    line.settle();
    m_data = line.m_data; // shared until either side writes
    m_packed = line.m_packed;
    m_packedCapacity = line.m_packedCapacity;
    m_shared = true;
    line.m_shared = true;
    m_plain = false;
    if (m_data) {
        sync();
    } else {
        m_cells = nullptr;
        m_size = 0;
        m_cols = line.m_cols;
    }
    isWrapped = line.isWrapped;
}

void BufferLine::resize(int cols, const CharData &fillData)
{
    const int n = dataSize();
    if (cols == n)
        return;
    detach();
    if (!m_data)
        m_data = std::make_shared<std::vector<CharData>>();
    if (cols > n) {
        m_data->resize(size_t(cols), fillData);
    } else {
        m_data->resize(size_t(std::max(cols, 0)));
    }
    sync();
}

std::string BufferLine::translateToString(bool trimRight, int startCol, int endCol, bool skipNullCellsFollowingWide,
                                          const CharacterProvider &characterProvider) const
{
    unpack();
    const int n = dataSize();
    int end = endCol == -1 ? n : std::min(endCol, n);
    if (trimRight)
        end = std::max(startCol, std::min(getTrimmedLength(), end));
    startCol = std::max(startCol, 0);
    std::string out;
    if (startCol >= end)
        return out;
    const CharData *d = m_cells;
    for (int i = startCol; i < end; i++) {
        const CharData &c = d[i];
        if (skipNullCellsFollowingWide && c.code == 0 && i > 0 && d[i - 1].width == 2)
            continue;
        if (characterProvider) {
            out += characterProvider(c);
        } else if (c.code < 0x80 && c.code >= 0) {
            out += char(c.code);
        } else {
            appendUtf8(out, CharData::isValidScalar(c.code) ? char32_t(c.code) : U' ');
        }
    }
    return out;
}

std::string BufferLine::debugDescription() const
{
    return translateToString();
}

void BufferLine::attachImage(std::shared_ptr<TerminalImage> image)
{
    if (!images)
        images.emplace();
    images->push_back(std::move(image));
}

} // namespace Gossamvex
