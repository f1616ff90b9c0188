/*
 * Strips ESC and the C1 controls from pasted text and encodes the rest as UTF-8. The bracket
 * markers are added last, because they contain ESC and sanitising would break them.
 */
#include "terminal/view/TerminalPaste.h"

namespace Gossamvex {

QString TerminalPaste::sanitize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x1B || (u >= 0x80 && u <= 0x9F))
            continue;
        out.append(c);
    }
    return out;
}

QByteArray TerminalPaste::encode(const QString &text, bool bracketed)
{
    const QByteArray body = sanitize(text).toUtf8();
    if (!bracketed)
        return body;
    return QByteArrayLiteral("\x1b[200~") + body + QByteArrayLiteral("\x1b[201~");
}

} // namespace Gossamvex
