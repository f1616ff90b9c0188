#pragma once

// The small text rules the device tools share: adb's answers are split at every kind of line end,
// and their fields trimmed of blanks and tabs only (a line end is not part of a field); names and
// runtimes are ordered with their runs of digits compared by value.

#include <QString>
#include <QStringList>

namespace bramblet::devicetext {

// Split at line feed, carriage return, vertical tab, form feed, U+0085, U+2028 and U+2029;
// empty lines are dropped, lines are not trimmed.
QStringList lines(const QString &text);

// Without blanks and tabs at both ends.
QString trimmed(const QString &text);

} // namespace bramblet::devicetext
