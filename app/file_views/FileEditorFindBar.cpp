/*
 * A find bar that is a child of the text editor and does its own searching, counting and painting.
 * Its field, buttons and key filter lead to search(), select() and findNext(), which share one
 * list of matches in document order and the index of the current one. search() resets both, so
 * each caller chooses a current match afterwards, and mark() then brings the counter and the marks
 * in the text up to date. open() remembers where the selection began as the origin for typed
 * searches; close() selects the current match and hands the keyboard back to the editor.
 */
#include "file_views/FileEditorFindBar.h"

#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>

namespace bramblet {

namespace {

// The field's rounded fill, drawn by the bar behind the frameless line edit.
constexpr int findFieldRadius = 6;

} // namespace

FileEditorFindBar::FileEditorFindBar(Theme &theme, QPlainTextEdit *editor)
    : QWidget(editor)
    , m_theme(theme)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("fileEditorFindBar"));
    setFixedHeight(barHeight);
    // paintEvent() fills the whole bar itself.
    setAutoFillBackground(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("fileEditorFindField"));
    m_field->setFrame(false);
    m_field->setTextMargins(8, 0, 8, 0);
    m_field->setFont(systemFont(13));
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    // The filter catches Escape and Return before the field handles them, and sees when the focus
    // ring has to be redrawn.
    m_field->installEventFilter(this);
    m_count = new ThemedLabel(
        theme, QString(), systemFont(11), [](const Theme &t) { return t.textSecondary(); }, this);
    m_count->setObjectName(QStringLiteral("fileEditorFindCount"));
    auto *previous =
        new ChromeIconButton(theme, QStringLiteral("chevron.up"), QStringLiteral("Previous"), std::nullopt, this);
    auto *next =
        new ChromeIconButton(theme, QStringLiteral("chevron.down"), QStringLiteral("Next"), std::nullopt, this);
    auto *done = SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), false, false, this);
    row->addWidget(m_field, 1);
    row->addWidget(m_count);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(done);
    // Incremental: each change of the text finds the first match from where the search began.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        search();
        // With no match the index is -1, which select() takes as none. Otherwise the first match
        // stands unless a later one is the first at or after the origin: matches at 4 and 25 with
        // the origin at 9 give index 1.
        int first = m_matches.isEmpty() ? -1 : 0;
        for (int i = 0; i < m_matches.size(); ++i) {
            if (m_matches.at(i).start >= m_origin) {
                first = i;
                break;
            }
        }
        select(first);
    });
    connect(previous, &QAbstractButton::clicked, this, [this] { findNext(true); });
    connect(next, &QAbstractButton::clicked, this, [this] { findNext(false); });
    connect(done, &QPushButton::clicked, this, &FileEditorFindBar::close);
    // An edit of the text moves the matches; the selection stays where the person put it.
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!isVisible())
            return;
        // The current match is remembered by its position, since its index may mean another match
        // after the new search. If no match starts there any more, none is current.
        const int current = m_current >= 0 ? m_matches.at(m_current).start : -1;
        search();
        for (int i = 0; i < m_matches.size(); ++i) {
            if (m_matches.at(i).start == current)
                m_current = i;
        }
        mark();
    });
    theme.follow(this, [this] {
        QPalette colours = m_theme.palette();
        // A transparent base lets the rounded fill painted by the bar show through the field,
        // whether or not the window is active.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            colours.setColor(group, QPalette::Base, Qt::transparent);
            colours.setColor(group, QPalette::Text, m_theme.text());
        }
        m_field->setPalette(colours);
        // The marks hold finished colours, so a change of theme has to build them again.
        mark();
        update();
    });
    // A child left unhidden would appear together with the editor.
    hide();
}

void FileEditorFindBar::open()
{
    if (m_editor == nullptr)
        return;
    const QString selected = m_editor->textCursor().selectedText();
    // Taken before show(), so that opening an already open bar does not announce it a second time.
    const bool wasShown = isVisible();
    m_origin = m_editor->textCursor().selectionStart();
    show();
    raise();
    // A selection over several lines holds paragraph separators and is not taken over; the field
    // then keeps its earlier text.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
        // Keeps the typing handler from running, as it would move the caret and drop the
        // selection. The search is therefore called directly below.
        const QSignalBlocker quiet(m_field);
        m_field->setText(selected);
    }
    search();
    // The selection, when it is a match, is the current one.
    const int start = m_editor->textCursor().selectionStart();
    // Sets the index without select(), so the text's selection stays as it is.
    for (int i = 0; i < m_matches.size(); ++i) {
        if (m_matches.at(i).start == start && m_editor->textCursor().hasSelection())
            m_current = i;
    }
    mark();
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next typed character replaces it.
    m_field->selectAll();
    if (!wasShown)
        emit shownChanged(true);
}

void FileEditorFindBar::close()
{
    if (!isVisible())
        return;
    hide();
    // Done while the list still holds the match. The person can go on typing over it or copy it
    // once the bar is gone.
    if (m_editor != nullptr && m_current >= 0 && m_current < m_matches.size()) {
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(m_matches.at(m_current).start);
        cursor.setPosition(m_matches.at(m_current).start + m_matches.at(m_current).length, QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
    }
    m_matches.clear();
    m_current = -1;
    if (m_editor != nullptr) {
        m_editor->setExtraSelections({});
        m_editor->setFocus(Qt::OtherFocusReason);
    }
    m_count->clear();
    emit shownChanged(false);
}

// The empty field is tested first, as it has no matches either and would otherwise read "No
// matches". Three matches with none current give "3 matches"; with index 1 current they give "2 of
// 3".
QString FileEditorFindBar::counterText() const
{
    if (m_field->text().isEmpty())
        return {};
    if (m_matches.isEmpty())
        return QStringLiteral("No matches");
    if (m_current < 0)
        return m_matches.size() == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(m_matches.size());
    return QStringLiteral("%1 of %2").arg(m_current + 1).arg(m_matches.size());
}

void FileEditorFindBar::search()
{
    m_matches.clear();
    m_current = -1;
    const QString needle = m_field->text();
    if (m_editor == nullptr || needle.isEmpty())
        return;
    // Offsets in the raw text equal cursor positions, one character for each, with a paragraph
    // separator between blocks.
    const QString text = m_editor->document()->toRawText();
    // Each search goes on after the end of the last match, so matches never overlap. The empty
    // needle was turned away above because it would be found at the same place for ever.
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
        m_matches.append({int(at), int(needle.size())});
    }
}

void FileEditorFindBar::select(int index)
{
    if (m_editor == nullptr)
        return;
    // Also the way to clear the current match: the caret stays put and only the marks and the
    // counter change.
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

bool FileEditorFindBar::findNext(bool backward)
{
    if (m_editor == nullptr)
        return false;
    // The list may be empty because no search has run since the bar was closed, so it is tried
    // once more before giving up.
    if (m_matches.isEmpty())
        search();
    if (m_matches.isEmpty()) {
        mark();
        return false;
    }
    if (m_current >= 0 && m_current < m_matches.size()) {
        const int count = int(m_matches.size());
        // Wraps at both ends: of 4 matches, forward from 3 gives 0 and back from 0 gives 3.
        select(backward ? (m_current + count - 1) % count : (m_current + 1) % count);
        return true;
    }
    // From the selection: the first match after it, or the last before it, wrapping round.
    const QTextCursor cursor = m_editor->textCursor();
    // Going back, a match must end at or before the selection's start; going forward, it must
    // begin at or after its end. A selected match is thus not found again.
    const int from = backward ? cursor.selectionStart() : cursor.selectionEnd();
    int index = -1;
    if (backward) {
        for (int i = int(m_matches.size()) - 1; i >= 0; --i) {
            if (m_matches.at(i).start + m_matches.at(i).length <= from) {
                index = i;
                break;
            }
        }
        // Nothing ends before the caret, so it goes round to the last match: with matches of
        // length 4 at 5 and 20 and the caret at 3, to the one at 20.
        if (index < 0)
            index = int(m_matches.size()) - 1;
    } else {
        for (int i = 0; i < m_matches.size(); ++i) {
            if (m_matches.at(i).start >= from) {
                index = i;
                break;
            }
        }
        if (index < 0)
            index = 0;
    }
    select(index);
    return true;
}

void FileEditorFindBar::mark()
{
    // Set before the editor is checked, so the counter follows the list even when there is nothing
    // to mark.
    m_count->setText(counterText());
    if (m_editor == nullptr)
        return;
    QList<QTextEdit::ExtraSelection> marks;
    const QColor others = withOpacity(m_theme.accent(), 0.22);
    const QColor current = withOpacity(m_theme.accent(), 0.5);
    for (int i = 0; i < m_matches.size() && marks.size() < markedMatchLimit; ++i) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(m_editor->document());
        mark.cursor.setPosition(m_matches.at(i).start);
        mark.cursor.setPosition(m_matches.at(i).start + m_matches.at(i).length, QTextCursor::KeepAnchor);
        mark.format.setBackground(i == m_current ? current : others);
        marks.append(mark);
    }
    // Replaces the whole earlier set, so marks of the last search need no separate removal.
    m_editor->setExtraSelections(marks);
}

void FileEditorFindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.paneHeader());
    paintHairline(painter, QRectF(0, height() - 1, width(), 1), m_theme.hairline());
    // The fill is one pixel shorter than the field at the top and at the bottom.
    const QRectF field = QRectF(m_field->geometry()).adjusted(0, 1, 0, -1);
    paintRoundedFrame(painter, field, findFieldRadius, m_theme.control());
    if (m_field->hasFocus())
        paintFocusRing(painter, field, findFieldRadius, m_theme.accent());
}

// A handled key returns true and goes no further, so neither the field nor the editor acts on it.
// Shift with Return goes back.
bool FileEditorFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    // The bar draws the ring, so the bar must repaint when the field's focus changes. update()
    // only schedules that, and the event still reaches the field.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
