#pragma once

// The editor's find bar: Ctrl+F shows it over the top of the text, and what is typed is searched
// at once (ignoring case) from the caret on, every match marked and the current one selected and
// scrolled into view. Return and Ctrl+G go to the next match, Shift with them to the previous,
// and Escape or Done closes the bar and puts the keyboard back in the text, the last match left
// selected. The bar counts the matches ("2 of 5", "No matches").

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace bramblet {

class ThemedLabel;
class Theme;

class FileEditorFindBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 32;
    // Only this many matches are marked; all of them are counted.
    static constexpr int markedMatchLimit = 1000;

    FileEditorFindBar(Theme &theme, QPlainTextEdit *editor);

    // Shows the bar with the selected text (of one line) as what to find, the field focused.
    void open();
    void close();
    QLineEdit *field() const { return m_field; }
    // Moves to the next (or previous) match, wrapping around; false when there is none.
    bool findNext(bool backward = false);
    int matchCount() const { return m_matches.size(); }
    // The match selected, counted from 0; -1 when none is.
    int currentIndex() const { return m_current; }
    QString counterText() const;

signals:
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    QLineEdit *m_field = nullptr;
    ThemedLabel *m_count = nullptr;
    QList<Match> m_matches;
    int m_current = -1;
    int m_origin = 0; // where the caret was when the bar opened
};

} // namespace bramblet
