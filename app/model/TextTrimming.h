#pragma once

#include <QString>

namespace bramblet {

// The text without spaces and tabs at either end. Line breaks and other white space stay: a name
// typed on one line keeps a line break pasted into it visible instead of losing it silently.
QString trimmedSpacesAndTabs(const QString &text);

} // namespace bramblet
