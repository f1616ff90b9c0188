#pragma once

#include <QString>

namespace bramblet {

// Text from agents and users made fit for one line: line and paragraph separators and control
// characters (tab, line feed and carriage return included) become one space each, bidirectional
// formatting characters are removed. Nothing is trimmed or collapsed.
QString sanitizedSingleLine(const QString &text);

// Text that may span lines made fit to store and show: tabs and line feeds stay, every other
// control character (carriage return included) and the bidirectional formatting characters are
// removed. Line and paragraph separators, other format characters and white space stay as they are.
QString sanitizedMultilineText(const QString &text);

} // namespace bramblet
