/*
 * Presents the visible terminal screen to assistive tools as one string with offsets for caret and
 * selection. Queries about text, caret or selection build a fresh ScreenText, so their answers
 * follow the buffer without a cache to invalidate. rowText records where each column starts in its
 * row's text, and offsetOf and cellOf use that to convert between cells and offsets. Buffer rows
 * become screen rows by subtracting yDisp, and selection requests add it back before they reach
 * the view's SelectionService.
 */
#include "terminal/view/TerminalAccessible.h"

#include "terminal/view/BufferRows.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalView.h"

#include <algorithm>
#include <cmath>

namespace Gossamvex {

// Walks the cells once, noting the text length before each character is added. The cells a, a wide
// character, its right half and b give three characters and the index 0, 1, 1, 2, 3. A character
// outside the basic plane takes two units, so columns and offsets can drift apart the other way
// too.
RowText rowText(const Terminal &terminal, int bufferRow, int cols)
{
    RowText out;
    // One entry more than there are columns, so that an exclusive end at cols has an offset.
    out.index.assign(size_t(std::max(cols, 0)) + 1, 0);
    const BufferLine *line = BufferRows::line(terminal, bufferRow);
    int lastStart = 0;
    for (int c = 0; c < cols; ++c) {
        out.index[size_t(c)] = int(out.text.size());
        // Columns past the stored line still get an index, the end of the text, so the loop must
        // not stop here.
        if (!line || c >= line->count())
            continue;
        const CharData &cell = (*line)[c];
        if (cell.width == 0) {
            out.index[size_t(c)] = lastStart;
            continue;
        }
        lastStart = int(out.text.size());
        const char32_t ch = BufferRows::character(terminal, cell);
        out.text += ch == 0 ? QStringLiteral(" ") : QString::fromUcs4(&ch, 1);
        if (ch != 0 && ch != U' ')
            out.used = int(out.text.size());
    }
    out.index[size_t(std::max(cols, 0))] = int(out.text.size());
    return out;
}

int ScreenText::offsetOf(int col, int screenRow) const
{
    if (rows.empty())
        return 0;
    const size_t r = size_t(std::clamp(screenRow, 0, int(rows.size()) - 1));
    const RowText &row = rows[r];
    const int inRow = row.index[size_t(std::clamp(col, 0, int(row.index.size()) - 1))];
    // The index was filled before the row's trailing blanks were cut, so it can point past the
    // text. In a row cut to "ls", column 10 may have index 10 and is brought back to 2.
    return rowStart[r] + std::min(inRow, int(row.text.size()));
}

// Finds the last row that starts at or before the offset, then the column within it. With rows
// "ab" and "cd" the starts are 0 and 3, so offset 3 is column 0 of row 1, while offset 2, the line
// feed, is column 2 of row 0 if the screen is wider than two columns.
Position ScreenText::cellOf(int offset) const
{
    if (rows.empty())
        return {0, 0};
    auto it = std::upper_bound(rowStart.begin(), rowStart.end(), offset);
    const int r = std::max(int(it - rowStart.begin()) - 1, 0);
    const RowText &row = rows[size_t(r)];
    const int inRow = offset - rowStart[size_t(r)];
    // The first column whose text starts at or after the offset: the cell of that character.
    const int cols = int(row.index.size()) - 1;
    int col = 0;
    while (col < cols - 1 && row.index[size_t(col)] < inRow)
        ++col;
    return {col, r};
}

ScreenText screenText(const TerminalView &view)
{
    ScreenText out;
    const Terminal &terminal = view.getTerminal();
    const Buffer &b = terminal.displayBuffer();
    const auto [cols, rows] = terminal.getDims();
    // The cursor's y counts from yBase, the display from yDisp. With yBase 100, y 5 and yDisp 90
    // the caret is on screen row 15; scrolled back to yDisp 60 it would be on row 45, off a 24-row
    // screen.
    const int caretScreenRow = b.yBase() + b.y() - b.yDisp();
    const bool caretShows = caretScreenRow >= 0 && caretScreenRow < rows;
    int caretOffset = -1;
    for (int r = 0; r < rows; ++r) {
        RowText row = rowText(terminal, b.yDisp() + r, cols);
        int keep = row.used;
        // Blanks before the caret are kept, otherwise it could not be told from the end of the
        // text. After a prompt of a dollar sign and a space, used is 1 but the caret at column 2
        // keeps both characters.
        if (caretShows && r == caretScreenRow)
            keep = std::max(keep, row.index[size_t(std::clamp(b.x(), 0, cols))]);
        row.text.truncate(keep);
        if (r > 0)
            out.text += QLatin1Char('\n');
        out.rowStart.push_back(int(out.text.size()));
        out.text += row.text;
        // The row and its start must be stored before offsetOf is called for the caret, since it
        // reads both. Moving the row is fine only after its text has been appended.
        out.rows.push_back(std::move(row));
        if (caretShows && r == caretScreenRow)
            caretOffset = out.offsetOf(b.x(), r);
    }
    out.caret = caretOffset >= 0 ? caretOffset : int(out.text.size());

    const SelectionService &selection = view.selection();
    if (selection.active()) {
        auto [from, to] = selection.ordered();
        from.row -= b.yDisp();
        to.row -= b.yDisp();
        if (!(from == to) && to.row >= 0 && from.row < rows) {
            // A selection that begins above the screen starts at offset 0, and one that runs below
            // it ends with the text.
            out.selectionStart = from.row < 0 ? 0 : out.offsetOf(from.col, from.row);
            // An end in the last column covers it (a row selection).
            out.selectionEnd =
                to.row >= rows ? int(out.text.size()) : out.offsetOf(to.col >= cols - 1 ? cols : to.col, to.row);
            // A selection over trimmed blanks alone shrinks to nothing in the text and counts as
            // none.
            if (out.selectionEnd <= out.selectionStart)
                out.selectionStart = out.selectionEnd = -1;
        }
    }
    return out;
}

TerminalAccessible::TerminalAccessible(TerminalView *view)
    : QAccessibleWidget(view, QAccessible::Terminal)
{
    // The tool reads the screen as it is now; later notices tell it what changed since.
    const ScreenText now = screenText(*view);
    // These become the view's baseline for its later change notices.
    view->m_accessibleText = now.text;
    view->m_accessibleCaret = now.caret;
    view->m_accessibleSelection = {now.selectionStart, now.selectionEnd};
}

void TerminalAccessible::install()
{
    // The static's initialiser runs once, so repeated calls do not add a second factory.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &className, QObject *object) -> QAccessibleInterface * {
            // Qt asks again with each base class name, so matching this one name also serves
            // subclasses.
            if (className != QLatin1String(TerminalView::staticMetaObject.className()))
                return nullptr;
            auto *view = qobject_cast<TerminalView *>(object);
            return view ? new TerminalAccessible(view) : nullptr;
        });
        return true;
    }();
    Q_UNUSED(installed);
}

TerminalView *TerminalAccessible::view() const
{
    return static_cast<TerminalView *>(widget());
}

QString TerminalAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return screenText(*view()).text;
    return QAccessibleWidget::text(t);
}

QAccessible::State TerminalAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

// The text interface is a second base class, so its pointer must be adjusted by the cast before it
// turns into void.
void *TerminalAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

void TerminalAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0)
        return;
    const ScreenText s = screenText(*view());
    if (s.selectionStart < 0)
        return;
    *startOffset = s.selectionStart;
    *endOffset = s.selectionEnd;
}

int TerminalAccessible::selectionCount() const
{
    return screenText(*view()).selectionStart < 0 ? 0 : 1;
}

// The terminal holds a single selection, so adding one replaces it.
void TerminalAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TerminalAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->selection().setActive(false);
    view()->update();
}

// Takes the offsets in either order and clamps them to the text. In "hello", 1 to 3 becomes
// columns 1 to 3: the end is found from character 2, plus one, which keeps it on the row of the
// last character taken.
void TerminalAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const ScreenText s = screenText(*view());
    const int size = int(s.text.size());
    startOffset = std::clamp(startOffset, 0, size);
    endOffset = std::clamp(endOffset, 0, size);
    if (endOffset < startOffset)
        std::swap(startOffset, endOffset);
    const int yDisp = view()->getTerminal().displayBuffer().yDisp();
    const Position from = s.cellOf(startOffset);
    // The end is the column after the last character taken.
    Position to = endOffset > startOffset ? s.cellOf(endOffset - 1) : from;
    if (endOffset > startOffset)
        to.col += 1;
    SelectionService &selection = view()->selection();
    selection.beginSelection(from.col, from.row + yDisp);
    // Without this a mode left by a double click would make the drag below snap to whole words.
    selection.startSelection();
    selection.extendByDrag(to.col, to.row + yDisp);
    view()->update();
}

int TerminalAccessible::cursorPosition() const
{
    return screenText(*view()).caret;
}

void TerminalAccessible::setCursorPosition(int position)
{
    // The program behind the terminal owns its cursor.
    Q_UNUSED(position);
}

QString TerminalAccessible::text(int startOffset, int endOffset) const
{
    const QString all = screenText(*view()).text;
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    // The lower bound is the start, so a reversed range gives an empty string.
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int TerminalAccessible::characterCount() const
{
    return int(screenText(*view()).text.size());
}

QRect TerminalAccessible::characterRect(int offset) const
{
    const TerminalView &v = *view();
    const std::optional<QSizeF> cell = v.cellDimension();
    if (!cell)
        return {};
    const Position p = screenText(v).cellOf(offset);
    // Cell sizes may be fractional, so the position is cut down and the size rounded up to cover
    // the cell: at width 7.5, column 3 starts at 22 and is 8 wide.
    const QRect local(int(p.col * cell->width()), int(p.row * cell->height()), int(std::ceil(cell->width())),
                      int(std::ceil(cell->height())));
    return QRect(v.mapToGlobal(local.topLeft()), local.size());
}

int TerminalAccessible::offsetAtPoint(const QPoint &point) const
{
    const TerminalView &v = *view();
    const Position hit = v.calculateMouseHit(v.mapFromGlobal(point));
    // The hit is a buffer row, and offsetOf clamps points that fall outside the screen.
    return screenText(v).offsetOf(hit.col, hit.row - v.getTerminal().displayBuffer().yDisp());
}

void TerminalAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The text is the visible screen already.
    Q_UNUSED(startIndex);
    Q_UNUSED(endIndex);
}

QString TerminalAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace Gossamvex
