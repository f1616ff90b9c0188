#pragma once

// What a paste sends. Pasted text is data, never commands: ESC and the C1 controls are taken out before
// it is sent, so text holding the end-of-paste marker cannot close a bracketed paste early and run the
// rest as typed input. Line endings are kept as they are.

#include <QByteArray>
#include <QString>

namespace Gossamvex {

class TerminalPaste {
public:
    // The text without ESC (U+001B) and without U+0080 ... U+009F.
    static QString sanitize(const QString &text);
    // The bytes to write: the sanitised text as UTF-8, between ESC [ 200 ~ and ESC [ 201 ~ when bracketed.
    static QByteArray encode(const QString &text, bool bracketed);
};

} // namespace Gossamvex
