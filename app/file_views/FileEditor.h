#pragma once

// The editor of one open file: a plain-text edit in the theme's colours and a monospaced font,
// Markdown coloured lightly, with its own undo history. Typing goes straight into the file and
// starts its autosave; a change that comes from the disk replaces the text as one undo step and
// keeps the caret where it was (or at the new end). The drawer keeps one per open file, so undo
// history, selection and scroll position survive switching tabs. Ctrl+F opens the find bar over
// the top of the text.

#include "drawer/OpenFile.h"
#include "ui/FindBar.h"

#include <QPlainTextEdit>
#include <QPointer>

namespace bramblet {

class DrawerScrollTracker;
class FileDrawerStore;
class FileEditorFind;
class MarkdownHighlighter;
class OpenFile;
class Theme;

class FileEditor : public QPlainTextEdit, public FindHost {
    Q_OBJECT

public:
    FileEditor(Theme &theme, OpenFile *file, QWidget *parent = nullptr);

    OpenFile *file() const { return m_file; }
    // Takes the file's text when it changed outside the editor.
    void followFile();
    // Remembers the scroll position in the drawer store under "source:" and the path, and puts the
    // editor back there once its text is laid out.
    void trackScroll(FileDrawerStore &store);
    // Find in the text, through the shared find bar at the top trailing corner.
    FileEditorFind *find() const { return m_find; }
    FindBar *findBar() const;
    void showFindBar();
    void showFind() override { showFindBar(); }
    void findNext() override;
    void findPrevious() override;
    // The text to write to the file: the editor's lines joined with the file's own line ending.
    QString fileText() const;
    static QString lineEndingOf(const QString &text);
    // The base font: the fixed-pitch font at 12.5 pixels.
    static QFont baseFont(const QWidget *on);
    // The text's distance from the edges: 10 beside it plus 4 before each line, 12 above and below.
    static constexpr int textInsetLeading = 14;
    static constexpr int textInsetTop = 12;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    // The selection's fill over the whole height of each line, gaps between lines included.
    void paintSelection();

    static constexpr int sideMargin = textInsetLeading - textInsetTop;

    Theme &m_theme;
    QPointer<OpenFile> m_file;
    MarkdownHighlighter *m_highlighter = nullptr;
    QPointer<DrawerScrollTracker> m_tracker;
    FileEditorFind *m_find = nullptr;
    bool m_replacing = false;
    QString m_lineEnding = QStringLiteral("\n");
};

} // namespace bramblet
