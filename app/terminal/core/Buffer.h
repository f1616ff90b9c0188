#pragma once

#include "terminal/core/Attribute.h"
#include "terminal/core/BufferLine.h"
#include "terminal/core/CharSets.h"
#include "terminal/core/CircularBufferLineList.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Gossamvex {

// One screen with its scroll-back: the line ring (scroll-back lines followed by the screen rows), the
// cursor, scroll region, margins, tab stops and saved-cursor state. Screen row r is line yBase() + r.
class Buffer {
public:
    using LinePtr = CircularBufferLineList::LinePtr;

    struct InsertionSet {
        std::vector<LinePtr> lines;
        int start = 0;
        bool isNull = false;
    };
    // Where insertCharacter last wrote: line index in the ring, column, and the size at that moment.
    struct LastBufferStorage {
        int y = 0;
        int x = 0;
        int cols = 0;
        int rows = 0;
        bool operator==(const LastBufferStorage &) const = default;
    };

    // scrollback none: a buffer without scroll-back (the alternate screen).
    Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback);
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    // Accessors of the fields with rules; writing a negative x, y, scrollTop or scrollBottom is ignored.
    CircularBufferLineList &lines() { return *m_lines; }
    const CircularBufferLineList &lines() const { return *m_lines; }
    int x() const { return m_x; }
    void setX(int v)
    {
        if (v >= 0)
            m_x = v;
    }
    int y() const { return m_y; }
    void setY(int v)
    {
        if (v >= 0)
            m_y = v;
    }
    int yDisp() const { return m_yDisp; }
    void setYDisp(int v)
    {
        if (m_yDisp >= 0)
            m_yDisp = v;
    }
    int yBase() const { return m_yBase; }
    void setYBase(int v) { m_yBase = v; }
    int scrollTop() const { return m_scrollTop; }
    void setScrollTop(int v)
    {
        if (v >= 0)
            m_scrollTop = v;
    }
    int scrollBottom() const { return m_scrollBottom; }
    void setScrollBottom(int v)
    {
        if (v >= 0)
            m_scrollBottom = v;
    }
    int marginLeft() const { return m_marginLeft; }
    void setMarginLeft(int v) { m_marginLeft = v; }
    int marginRight() const { return m_marginRight; }
    void setMarginRight(int v) { m_marginRight = v; }
    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    int linesWithImagesCount() const { return m_linesWithImagesCount; }
    void setLinesWithImagesCount(int v) { m_linesWithImagesCount = v; }
    bool hasAnyImages() const { return m_linesWithImagesCount > 0; }
    bool isReflowEnabled() const { return hasScrollback; }

    int xDisp = 0;
    int xBase = 0;
    // Absolute line number of the ring's first line (grows as a full ring recycles).
    int linesTop = 0;
    std::vector<bool> tabStops;
    int savedX = 0;
    int savedY = 0;
    bool hasExplicitSave = false;
    bool savedOriginMode = false;
    bool savedMarginMode = false;
    bool savedWraparound = false;
    bool savedReverseWraparound = false;
    Attribute savedAttr = Attribute::plain;
    const CharSets::Table *savedCharset = nullptr;
    bool hasScrollback = true;
    std::optional<int> scrollback;
    // Attribute of the blank cells insertCharacter makes (insert mode, wide-character tails).
    Attribute curAttr = Attribute::empty;
    bool insertMode = false;
    bool marginMode = false;
    bool wraparound = false;
    // Called with isWrapped true when a character wraps on the last row of the scroll region. The owner
    // installs it right after construction; the default stops the program.
    std::function<void(bool isWrapped)> scroll;
    LastBufferStorage lastBufferStorage;

    int getCorrectBufferLength(int rows) const;
    // When the ring is empty: rows blank lines of the attribute (plain when none).
    void fillViewportRows(std::optional<Attribute> attribute = std::nullopt);
    LinePtr getBlankLine(const Attribute &attribute, bool isWrapped = false) const;
    void clear();
    void softReset();
    void changeHistorySize(std::optional<int> newScrollback);
    void changeScrollback(std::optional<int> newScrollback) { changeHistorySize(newScrollback); }

    void setupTabStops(int index = -1, int width = 8);
    int nextTabStop(bool useRightMargin, int from = -1) const;
    int previousTabStop(int from = -1) const;

    // Writes one character at the cursor with wrapping, insert mode and wide characters.
    void insertCharacter(const CharData &cell);
    // The same for CharData(attribute, code, width), written without building the cell first.
    void insertCharacter(const Attribute &attribute, int32_t code, int width);

    void clearLineImages(int lineIndex);
    void recountLinesWithImages();
    // Marks that the first image was attached to a line (keeps the images count right).
    void noteImageAttached(BufferLine &line, std::shared_ptr<TerminalImage> image);

    // Cell at a column of screen row `row` counted from yDisp; Null when the column or row is outside.
    CharData getChar(int col, int row);
    // Same with the row as a line index.
    CharData getCharAtBufferRelative(int col, int row);
    // A space cell of the attribute (Attribute::empty when none).
    static CharData getNullCell(std::optional<Attribute> attribute = std::nullopt);

    void resize(int newCols, int newRows);

    // Internal steps of resize, exposed for tests.
    int wrappedLineLength(const std::vector<LinePtr> &group, int index, int oldCols) const;
    std::vector<std::pair<int, int>> collectLinesToRemove(int oldCols, int newCols);
    void reflowWider(int oldCols, int newCols, int newRows);
    void reflowNarrower(int oldCols, int newCols, int newRows);
    std::vector<int> newLineLengths(const std::vector<LinePtr> &group, int oldCols, int newCols) const;
    void applyInsertions(std::vector<InsertionSet> &toInsert, int inserted);

private:
    std::unique_ptr<CircularBufferLineList> makeRing(int capacity);
    std::vector<LinePtr> groupAt(int first, int size);
    void resizeMadeLines(int newCols, bool onlyShorter);
    // The first steps of insertCharacter: wraps or clamps the cursor for a character of width w and
    // makes room in insert mode. The line to write at the cursor on, or null when the character is
    // dropped (a wide character at the edge without wraparound).
    BufferLine *placeCharacter(int w);
    // The cells behind a wide character just written, from the cursor on.
    void writeWideTail(BufferLine &line, int w);

    std::unique_ptr<CircularBufferLineList> m_lines;
    int m_yDisp = 0;
    int m_x = 0;
    int m_y = 0;
    int m_yBase = 0;
    int m_linesWithImagesCount = 0;
    int m_scrollBottom = 0;
    int m_scrollTop = 0;
    int m_marginLeft = 0;
    int m_marginRight = 0;
    int m_cols = 0;
    int m_rows = 0;
    int m_tabStopWidth = 8;
};

} // namespace Gossamvex
