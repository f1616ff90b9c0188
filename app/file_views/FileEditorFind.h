#pragma once

// Find in the file editor, through the shared find bar. Ctrl+F shows the bar at the top trailing
// corner, in a strip kept free above the text so it never covers a match; what is typed is
// searched at once (ignoring case) from where the caret was, every match marked, the current one
// in a stronger mark and scrolled into view. Return and Ctrl+G (or F3) go to the next match, Shift
// with them to the previous, wrapping round; Escape or the close button hides the bar, selects the
// current match and puts the keyboard back in the text. An edit while the bar is open moves the
// marks with the text.

#include <QList>
#include <QObject>
#include <QPointer>

class QPlainTextEdit;

namespace bramblet {

class FindBar;
class Theme;

class FileEditorFind : public QObject {
    Q_OBJECT

public:
    // Only this many matches are marked; all of them are counted.
    static constexpr int markedMatchLimit = 1000;

    FileEditorFind(Theme &theme, QPlainTextEdit *editor);

    FindBar *bar() const { return m_bar; }
    bool isOpen() const;
    // Shows the bar with the selected text (of one line) as what to find, the field focused.
    void open();
    void close();
    // Moves to the next (or previous) match, wrapping around; false when there is none.
    bool findNext(bool backward = false);
    int matchCount() const { return int(m_matches.size()); }
    // The match selected, counted from 0; -1 when none is.
    int currentIndex() const { return m_current; }
    // The room the bar takes above the text while it is shown.
    int stripHeight() const;
    // Puts the bar in its place in the editor; the editor calls it when resized.
    void place();

signals:
    void shownChanged(bool shown);

private:
    struct Match {
        int start = 0;
        int length = 0;
    };
    void search();
    void select(int index);
    void mark();

    Theme &m_theme;
    QPointer<QPlainTextEdit> m_editor;
    FindBar *m_bar = nullptr;
    QList<Match> m_matches;
    int m_current = -1;
    int m_origin = 0; // where the caret was when the bar opened
};

} // namespace bramblet
