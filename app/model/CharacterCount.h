#pragma once

// Characters as a person counts them: grapheme clusters, not UTF-16 units, so an accented letter
// written with a combining mark or an emoji with a skin tone counts once. The unit of every
// character limit (job fields, the dictation prompt).

#include <QString>

namespace bramblet {

qsizetype characterCount(const QString &text);

} // namespace bramblet
