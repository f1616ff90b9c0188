#pragma once

#include <QString>

namespace bramblet {

// Text from agents and users made fit for one line: line and paragraph separators and control
// characters (tab, line feed and carriage return included) become one space each, bidirectional
// formatting characters are removed. Nothing is trimmed or collapsed.
QString sanitizedSingleLine(const QString &text);

} // namespace bramblet
