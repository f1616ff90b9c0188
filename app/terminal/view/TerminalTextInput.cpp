/*
 * Turns input method events and clipboard text into bytes for the program. An event replaces the
 * stored composition, and committed text goes straight out through the send callback; paste bytes
 * are returned for the caller to send. The clipboard functions are static and share no state with
 * the composition.
 */
#include "terminal/view/TerminalTextInput.h"

#include "terminal/view/TerminalPaste.h"

#include <QGuiApplication>
#include <QInputMethodEvent>

namespace Gossamvex {

TerminalTextInput::TerminalTextInput(Send send)
    : m_send(std::move(send))
{}

bool TerminalTextInput::inputMethodEvent(const QInputMethodEvent &event)
{
    m_preedit = event.preeditString();
    // The caret defaults to the end of the composition unless a Cursor attribute places it.
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &a : event.attributes())
        if (a.type == QInputMethodEvent::Cursor)
            m_preeditCursor = a.start;
    // A replacement of text before the caret cannot be honoured: the program owns that text.
    const QString commit = event.commitString();
    // An event that only changes the composition sends nothing, but the new preedit is already
    // stored.
    if (commit.isEmpty())
        return false;
    if (m_send)
        m_send(commit.toUtf8());
    return true;
}

QVariant TerminalTextInput::inputMethodQuery(Qt::InputMethodQuery query, const QRect &caret) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return caret;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return int(m_preedit.size());
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhMultiLine);
    default:
        // An invalid QVariant means the query has no answer here.
        return {};
    }
}

void TerminalTextInput::copy(const QString &text, QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Where the platform has no primary selection, a request for it does nothing and leaves the
    // ordinary clipboard alone.
    if (!clipboard || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    clipboard->setText(text, mode);
}

QString TerminalTextInput::clipboardText(QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return {};
    return clipboard->text(mode);
}

QByteArray TerminalTextInput::pasteBytes(QClipboard::Mode mode, bool bracketed)
{
    return TerminalPaste::encode(clipboardText(mode), bracketed);
}

} // namespace Gossamvex
