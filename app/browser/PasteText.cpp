/*
 * Copies page text unit by unit, leaving out control characters, until the limit is reached.
 */
#include "browser/PasteText.h"

#include <algorithm>

namespace bramblet {

QString cleanPageTextForTerminal(const QString &text, qsizetype limit)
{
    QString out;
    out.reserve(std::min(text.size(), limit));
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool control = (code < 0x20 && code != u'\n' && code != u'\t') || (code >= 0x7f && code <= 0x9f);
        if (control) {
            continue;
        }
        // Checked after the control test, so dropped characters use up none of the limit: with 3,
        // "a\rbcd" gives "abc".
        if (out.size() >= limit) {
            break;
        }
        out += c;
    }
    // Never end on half of a surrogate pair.
    if (!out.isEmpty() && out.back().isHighSurrogate()) {
        out.chop(1);
    }
    return out;
}

} // namespace bramblet
