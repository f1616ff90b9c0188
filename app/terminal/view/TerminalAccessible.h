#pragma once

// What screen readers and other assistive tools see of a terminal view: a terminal whose text is the
// visible screen, rows joined by line feeds with their trailing blanks dropped, with the caret and the
// selection as offsets into that text. The view posts text and caret changes after display updates.

#include <QAccessibleWidget>
#include <QString>

#include <vector>

#include "terminal/core/Terminal.h"

namespace Gossamvex {

class TerminalView;

// One buffer row as text: one character per cell (a never-written cell is a space, the cell behind a
// wide character adds nothing). index[c] is where column c's character starts in the text (UTF-16
// units; the cell behind a wide character gives that character's start), for c = 0 ... cols; `used`
// is the length up to the last non-blank character.
struct RowText {
    QString text;
    std::vector<int> index;
    int used = 0;
};
RowText rowText(const Terminal &terminal, int bufferRow, int cols);

// The visible screen as one text.
struct ScreenText {
    QString text;
    std::vector<int> rowStart; // offset of each screen row's first character
    std::vector<RowText> rows; // each row, cut at its used length (or the caret, on the caret's row)
    int caret = 0;             // offset of the caret (the end of the text while it is off screen)
    int selectionStart = -1;   // the selection's visible part; -1 when none shows
    int selectionEnd = -1;

    // Offset of a cell of the screen (columns beyond a row's text land at its end).
    int offsetOf(int col, int screenRow) const;
    // The screen cell of an offset.
    Position cellOf(int offset) const;
};
ScreenText screenText(const TerminalView &view);

class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalAccessible(TerminalView *view);

    // Makes terminal views (and their subclasses) known to the accessibility framework; once per process.
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    TerminalView *view() const;
};

} // namespace Gossamvex
