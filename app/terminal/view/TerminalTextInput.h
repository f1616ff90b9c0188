#pragma once

// Text that does not come from a plain key: input methods (composition shown by the view, committed
// text sent to the program), the clipboard and the primary selection. The view forwards its
// QInputMethodEvent and inputMethodQuery here and paints preedit() at the caret.

#include <QByteArray>
#include <QClipboard>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>

class QInputMethodEvent;

namespace Gossamvex {

class TerminalTextInput {
public:
    using Send = std::function<void(const QByteArray &)>;

    explicit TerminalTextInput(Send send);

    // Stores the composition and sends the committed text. Returns true when something was sent.
    bool inputMethodEvent(const QInputMethodEvent &event);
    const QString &preedit() const { return m_preedit; }
    int preeditCursor() const { return m_preeditCursor; }
    // Answers for the input method: the caret's rectangle (candidate windows open there). The text
    // around the caret and the selection are the view's to answer; here they are empty.
    QVariant inputMethodQuery(Qt::InputMethodQuery query, const QRect &caret) const;

    // Clipboard (Ctrl+Shift+C/V) and primary selection (select to copy, middle click to paste).
    static void copy(const QString &text, QClipboard::Mode mode = QClipboard::Clipboard);
    static QString clipboardText(QClipboard::Mode mode = QClipboard::Clipboard);
    // The bytes a paste of the clipboard sends (see TerminalPaste).
    static QByteArray pasteBytes(QClipboard::Mode mode, bool bracketed);

private:
    Send m_send;
    QString m_preedit;
    int m_preeditCursor = 0;
};

} // namespace Gossamvex
