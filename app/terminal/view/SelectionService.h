#pragma once

// The selection of one terminal view: an anchor (start) and a moving end in the rows of the display
// buffer, scroll-back included, and how clicks, double and triple clicks and drags set and grow it.
// Start and end are not ordered; `end` is the column just after the last selected cell of its row.
// Every change calls `changed`, which the view answers by repainting.

#include <functional>
#include <optional>
#include <string>

#include "terminal/core/Terminal.h"
#include "terminal/process/TerminalSessionSelection.h"

namespace Gossamvex {

enum class PositionOrder { before, after, equal };

// Orders by row, then by column.
PositionOrder comparePositions(const Position &a, const Position &b);
// "col=<col> row=<row>"
std::string describePosition(const Position &p);

class SelectionService {
public:
    enum class SelectionMode { character, word, row };

    explicit SelectionService(Terminal &terminal, std::function<void()> changed = {});

    bool active() const { return m_active; }
    void setActive(bool value);
    bool hasSelectionRange() const { return m_hasSelectionRange; }
    Position start() const { return m_start; }
    Position end() const { return m_end; }
    std::optional<Position> pivot() const { return m_pivot; }
    bool selectingRows() const { return m_selectingRows; }
    SelectionMode selectionMode() const { return m_mode; }
    void setSelectionMode(SelectionMode mode) { m_mode = mode; }

    // Collapses to the start, character mode.
    void startSelection();
    // A new, empty selection at a cell.
    void beginSelection(int col, int row);
    // Shift-click: grows over the old selection when beyond either end, moves the end when inside.
    void extendFromAnchor(int col, int row);
    // Drag: the anchor stays, the end follows (snapped to words after a double click).
    void extendByDrag(int col, int row);
    void selectAll();
    // Triple click.
    void selectRow(int row);
    // Double click: the word, run of spaces, run of never-written cells or bracketed expression.
    void selectAround(int col, int row);
    void selectBracketForward(int col, int row);
    void selectBracketBackward(int col, int row);
    void selectRun(int col, int row, const std::function<bool(char32_t)> &test);
    Position snapToWordBoundary(int col, int row, int direction) const;

    // The ordered start and end.
    std::pair<Position, Position> ordered() const;
    // The selected text; none while inactive.
    std::optional<std::string> selectedText() const;
    // The text between start and end, whether or not the selection is active (what copy takes).
    std::string text() const;
    // Whether a cell lies in the selection as drawn: up to the end, and through the last column when
    // the end lies in it.
    bool contains(int col, int row) const;

    std::string debugDescription() const;

    // The selection as a record, for a session that outlives this view, and back (no change report).
    TerminalSessionSelection saved() const;
    void restore(const TerminalSessionSelection &saved);

    static constexpr char32_t nullChar = 0;
    // Letters, numbers and "._-".
    static bool isWordCharacter(char32_t c);

private:
    char32_t characterAt(int col, int row) const;
    void report();

    Terminal &m_terminal;
    std::function<void()> m_changed;
    bool m_active = false;
    bool m_hasSelectionRange = false;
    Position m_start;
    std::optional<Position> m_pivot;
    Position m_end;
    bool m_selectingRows = false;
    SelectionMode m_mode = SelectionMode::character;
};

} // namespace Gossamvex
