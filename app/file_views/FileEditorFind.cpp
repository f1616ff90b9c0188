/*
 * Searches the editor's text for what the find bar holds and keeps the matches as positions in the
 * document, in ascending order. Typing in the bar, an edit of the text and opening the bar each
 * rebuild that list through search(), which also drops the current match, so the caller picks a
 * current one again before mark() paints the marks and reports the count. Stepping through matches
 * goes by the current index while there is one, and by the caret otherwise. Closing selects the
 * current match, then empties the list; shownChanged tells the editor when to make room for the
 * bar and when to take it back.
 */
#include "file_views/FileEditorFind.h"

#include "ui/FindBar.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace bramblet {

namespace {

// The strip above the text: the bar's own top gap above it and the same below.
constexpr int stripGap = 6;

} // namespace

FileEditorFind::FileEditorFind(Theme &theme, QPlainTextEdit *editor)
    : QObject(editor)
    , m_theme(theme)
    , m_editor(editor)
    , m_bar(new FindBar(theme, QStringLiteral("Find"), editor))
{
    m_bar->hide();
    // Incremental: each change of the text finds the first match from where the search began.
    connect(m_bar, &FindBar::textChanged, this, [this] {
        search();
        // Falls back to the first match when none starts at or after the origin. With the origin
        // at 10 and matches at 2, 12 and 30 the second is chosen; with the origin at 40, the
        // first.
        int first = m_matches.isEmpty() ? -1 : 0;
        for (int i = 0; i < m_matches.size(); ++i) {
            if (m_matches.at(i).start >= m_origin) {
                first = i;
                break;
            }
        }
        select(first);
    });
    connect(m_bar, &FindBar::nextRequested, this, [this] { findNext(false); });
    connect(m_bar, &FindBar::previousRequested, this, [this] { findNext(true); });
    connect(m_bar, &FindBar::closeRequested, this, &FileEditorFind::close);
    // An edit of the text moves the matches; the selection stays where the person put it.
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!isOpen())
            return;
        // Read before search(), which empties the list this index points into.
        const int current = m_current >= 0 ? m_matches.at(m_current).start : -1;
        search();
        for (int i = 0; i < m_matches.size(); ++i) {
            if (m_matches.at(i).start == current)
                m_current = i;
        }
        mark();
    });
    theme.follow(this, [this] { mark(); });
}

bool FileEditorFind::isOpen() const
{
    // The bar's own hidden flag, not isVisible(): the bar still counts as open while the editor
    // around it is not on screen.
    return !m_bar->isHidden();
}

int FileEditorFind::stripHeight() const
{
    return stripGap + m_bar->sizeHint().height() + stripGap;
}

void FileEditorFind::place()
{
    if (m_editor != nullptr)
        m_bar->setGeometry(m_bar->placement(m_editor->size()));
}

void FileEditorFind::open()
{
    if (m_editor == nullptr)
        return;
    const QTextCursor cursor = m_editor->textCursor();
    const QString selected = cursor.selectedText();
    const bool wasShown = isOpen();
    // Stays fixed while the person types, so a longer text is searched from the same place and not
    // from where the last match moved the caret.
    m_origin = cursor.selectionStart();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
        // Without the block, the new text would run the typing handler, whose select() moves the
        // caret and loses the selection that is compared below.
        const QSignalBlocker quiet(m_bar);
        m_bar->field()->setText(selected);
    }
    place();
    m_bar->activate();
    search();
    // The selection, when it is a match, is the current one.
    for (int i = 0; i < m_matches.size(); ++i) {
        // Only the start is compared. Without a selection no match is current, and the first step
        // goes from the caret.
        if (cursor.hasSelection() && m_matches.at(i).start == cursor.selectionStart())
            m_current = i;
    }
    mark();
    if (!wasShown)
        emit shownChanged(true);
}

void FileEditorFind::close()
{
    if (!isOpen())
        return;
    m_bar->hide();
    // Has to come before the list is cleared. The anchor goes to the match's start and the caret
    // to its end.
    if (m_editor != nullptr && m_current >= 0 && m_current < m_matches.size()) {
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(m_matches.at(m_current).start);
        cursor.setPosition(m_matches.at(m_current).start + m_matches.at(m_current).length, QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
    }
    m_matches.clear();
    m_current = -1;
    m_bar->setResult(-1, 0);
    if (m_editor != nullptr) {
        m_editor->setExtraSelections({});
        m_editor->setFocus(Qt::OtherFocusReason);
    }
    emit shownChanged(false);
}

void FileEditorFind::search()
{
    m_matches.clear();
    m_current = -1;
    const QString needle = m_bar->text();
    if (m_editor == nullptr || needle.isEmpty())
        return;
    // The raw text has one character for each document position, so an index found here serves
    // directly as a cursor position.
    const QString text = m_editor->document()->toRawText();
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2, not at 1. The needle must not be
    // empty, or the search would never move on.
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
        m_matches.append({int(at), int(needle.size())});
    }
}

void FileEditorFind::select(int index)
{
    if (m_editor == nullptr)
        return;
    if (index < 0 || index >= m_matches.size()) {
        m_current = -1;
        mark();
        return;
    }
    m_current = index;
    // The caret goes to the match's end without selecting it while the bar is open, so the
    // selection colour does not hide the current match's mark; closing the bar selects it.
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(m_matches.at(index).start + m_matches.at(index).length);
    m_editor->setTextCursor(cursor);
    m_editor->ensureCursorVisible();
    mark();
}

bool FileEditorFind::findNext(bool backward)
{
    if (m_editor == nullptr)
        return false;
    if (m_matches.isEmpty())
        search();
    if (m_matches.isEmpty()) {
        mark();
        return false;
    }
    const int count = int(m_matches.size());
    if (m_current >= 0 && m_current < count) {
        // Adding count before taking 1 away keeps the remainder from going negative: of 3 matches,
        // back from 0 gives (0 + 3 - 1) % 3 = 2.
        select(backward ? (m_current + count - 1) % count : (m_current + 1) % count);
        return true;
    }
    // From the selection: the first match after it, or the last before it, wrapping round.
    const QTextCursor cursor = m_editor->textCursor();
    const int from = backward ? cursor.selectionStart() : cursor.selectionEnd();
    // The starting value is the wrapped result, kept when the loop finds no match on the wanted
    // side.
    int index = backward ? count - 1 : 0;
    if (backward) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_matches.at(i).start + m_matches.at(i).length <= from) {
                index = i;
                break;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            if (m_matches.at(i).start >= from) {
                index = i;
                break;
            }
        }
    }
    select(index);
    return true;
}

void FileEditorFind::mark()
{
    m_bar->setResult(m_current, int(m_matches.size()));
    if (m_editor == nullptr)
        return;
    QList<QTextEdit::ExtraSelection> marks;
    const QColor others = withOpacity(m_theme.accent(), 0.22);
    const QColor current = withOpacity(m_theme.accent(), 0.5);
    // Matches are marked from the top of the document until the limit; the total given to the bar
    // above is not cut.
    for (int i = 0; i < m_matches.size() && marks.size() < markedMatchLimit; ++i) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_editor->document());
        mark.cursor.setPosition(m_matches.at(i).start);
        mark.cursor.setPosition(m_matches.at(i).start + m_matches.at(i).length, QTextCursor::KeepAnchor);
        mark.format.setBackground(i == m_current ? current : others);
        marks.append(mark);
    }
    m_editor->setExtraSelections(marks);
}

} // namespace bramblet
