#pragma once

#include "terminal/core/CharData.h"
#include "terminal/core/TerminalImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gossamvex {

// One row of a screen or of its scroll-back. Lines are shared by reference (std::shared_ptr) between the
// ring, the buffers and the view; cell storage is copy-on-write, so copying a line is cheap until one
// side writes.
// A line that scrolls off the screen may be packed: narrow codes below 256 as bytes plus attribute runs,
// trailing blanks not stored, a few bytes a column instead of a whole cell. Every accessor behaves the
// same on a packed line; the first one that needs cells unpacks it. Clearing a plain line only notes which
// cells are to be blanked; writing ASCII over them or the first other access does it.
class BufferLine {
public:
    enum class RenderLineMode { single, doubleWidth, doubledTop, doubledDown };
    using CharacterProvider = std::function<std::string(const CharData &)>;
    using Images = std::vector<std::shared_ptr<TerminalImage>>;

    bool isWrapped = false;
    RenderLineMode renderMode = RenderLineMode::single;
    CharData fillCharacter;
    // Images anchored on the row in attach order; none (not an empty list) when the row has none.
    std::optional<Images> images;

    // cols copies of fillData (CharData::Null when none).
    explicit BufferLine(int cols, std::optional<CharData> fillData = std::nullopt, bool isWrapped = false);
    // Copy: same flags, cells (shared until written) and image list.
    BufferLine(const BufferLine &from);
    BufferLine &operator=(const BufferLine &) = delete;
    ~BufferLine();

    int dataSize() const { return m_cols; }
    int count() const { return dataSize(); }

    // Reading at or past the end gives the last cell, silently.
    const CharData &operator[](int col) const { return cell(col); }
    const CharData &cell(int col) const
    {
        if (unsigned(col) < unsigned(m_size)) [[likely]]
            return m_cells[col];
        return cellSlow(col);
    }
    // Writing at or past the end reports a diagnostic and writes the last cell.
    void setCell(int col, const CharData &cd)
    {
        if (unsigned(col) < unsigned(m_size) && !m_shared) [[likely]] {
            m_plain = false;
            // Field by field: the cell usually was just built on the caller's stack, and reading it back
            // in wider pieces than it was written stalls.
            CharData &dst = m_cells[col];
            dst.code = cd.code;
            dst.attribute = cd.attribute;
            dst.width = cd.width;
            dst.unused = cd.unused;
            dst.payload = cd.payload;
            return;
        }
        setCellSlow(col, cd);
    }
    // setCell(col, CharData(attribute, code, width)) without building the cell first.
    void setCell(int col, const Attribute &attribute, int32_t code, int width)
    {
        if (unsigned(col) < unsigned(m_size) && !m_shared) [[likely]] {
            m_plain = false;
            CharData::write(m_cells + col, attribute, code, width);
            return;
        }
        setCellSlow(col, CharData(attribute, code, width));
    }
    // Writes the printable ASCII bytes in[0 ..< n] as narrow cells of the attribute from column x on; the
    // run must fit the line. Kept apart from the other writes so the line can remember that it is plain.
    void writeAscii(int x, const uint8_t *in, size_t n, const Attribute &attribute);
    // Read-modify-write access with the write rule's clamping.
    CharData &mutableCell(int col);

    int getWidth(int index) const { return cell(index).width; }
    bool hasContent(int index) const { return cell(index).hasContent(); }
    bool hasAnyContent() const;
    bool hasContent() const { return hasAnyContent(); }
    // Length without trailing code-0 cells (a wide character at the end counts its width).
    int getTrimmedLength() const;
    int trimmedLength() const { return getTrimmedLength(); }
    const std::vector<CharData> &getData() const
    {
        unpack();
        return m_data ? *m_data : noCells();
    }
    const CharData *cells() const
    {
        unpack();
        return m_cells;
    }
    // The cells when the line is neither packed nor waiting to be blanked, else null (for looks that must
    // not unpack; such lines hold only codes below 256 and no links).
    const CharData *unpackedCells() const { return m_size == m_cols ? m_cells : nullptr; }
    bool isPacked() const { return m_packed != nullptr; }
    // The packed bytes, or null (for prefetching).
    const void *packedBytes() const { return m_packed.get(); }

    // Packs `leaving` (a line scrolling off the screen) when its cells allow it, and hands its cell storage
    // to `incoming`, whose packed bytes, if its own, are reused. incoming's cells are then the old cells of
    // leaving, to be cleared by the caller. False, with no cell changed, when leaving holds wide or
    // long codes, links, or storage shared with a copy, or the two differ in width. A plain line (see
    // writeAscii) packs by copying its codes, without reading its cells.
    // Either way leaving, now scroll-back, gives up its record of plain cells to incoming.
    static bool packHandingOver(BufferLine &leaving, BufferLine &incoming);

    void fill(const CharData &with);
    void fill(const CharData &with, int atCol, int len);
    // Cells from start up to min(end, dataSize).
    void replaceCells(int start, int end, const CharData &fillData);
    void fillRange(int start, int end, const CharData &fillData) { replaceCells(start, end, fillData); }
    // Every cell code 0, width 1, no payload, with the attribute; images dropped. Flags stay.
    void clear(const Attribute &attribute);
    void insertCells(int pos, int n, int rightMargin, const CharData &fillData);
    void deleteCells(int pos, int n, int rightMargin, const CharData &fillData);
    void copyFrom(const BufferLine &src, int srcCol, int dstCol, int len);
    // This line's cells and isWrapped become those of the other line.
    void copyFrom(const BufferLine &line);
    void resize(int cols, const CharData &fillData);

    // Text of columns startCol ..< endCol (-1: to the end) as UTF-8. Without a provider each code is a scalar
    // (code 0 gives U+0000, invalid codes a space).
    std::string translateToString(bool trimRight = false, int startCol = 0, int endCol = -1,
                                  bool skipNullCellsFollowingWide = false,
                                  const CharacterProvider &characterProvider = nullptr) const;
    std::string debugDescription() const;

    // Appends an image, creating the list on the first one.
    void attachImage(std::shared_ptr<TerminalImage> image);

private:
    const CharData &cellSlow(int col) const;
    void setCellSlow(int col, const CharData &cd);
    void detach();
    // Points the cached cell pointer and size at the current storage.
    void sync() const
    {
        m_cells = m_data->data();
        m_size = int(m_data->size());
        m_cols = m_size;
    }
    int clampWrite(int col) const;
    // Gives a packed line its cells back, and blanks the cells a clear left to be blanked (a line's value
    // does not change, so this is allowed on a const one).
    void unpack() const
    {
        if (m_size != m_cols) [[unlikely]]
            unpackSlow();
    }
    void unpackSlow() const;
    // Blanks the cells left to be blanked, leaving a packed line packed.
    void settle() const
    {
        if (m_size != m_cols && !m_packed)
            unpackSlow();
    }
    void fillBlank(int start, int end, const Attribute &attribute) const;
    static const std::vector<CharData> &noCells();

    // What a plain line holds: columns 0 ..< end are codes[i] (below 256, narrow, no link) of the run
    // attribute, the rest blanks (code 0) of the tail attribute. Only lines on the screen carry one; it
    // moves with the cell storage when a line scrolls off. The cells staleFrom ..< staleTo are blanks
    // not yet written (m_size is 0 meanwhile, so every access but writeAscii blanks them first).
    struct PlainCells {
        Attribute run;
        Attribute tail;
        int end = 0;
        int capacity = 0;
        int staleFrom = 0;
        int staleTo = 0;
        std::unique_ptr<uint8_t[]> codes;
    };

    // Null while packed, and for a line of no columns (which is made only to take another's storage).
    mutable std::shared_ptr<std::vector<CharData>> m_data;
    mutable CharData *m_cells = nullptr;
    // Cells reachable through m_cells: 0 while packed or while cells wait to be blanked, so the inline fast
    // paths fall through to the slow ones.
    mutable int m_size = 0;
    mutable int m_cols = 0;
    // Set when the storage may be shared with a copy; writes then detach first.
    mutable bool m_shared = false;
    // Whether the cells are as m_plainCells says, or, without it, all blanks of fillCharacter's attribute.
    // Every write but writeAscii clears it.
    mutable bool m_plain = false;
    // Beside the flags, where it takes no room of its own.
    mutable int m_packedCapacity = 0;
    // The packed form (see packHandingOver); shared with copies, never written once made.
    mutable std::shared_ptr<uint8_t[]> m_packed;
    std::unique_ptr<PlainCells> m_plainCells;
};

} // namespace Gossamvex
