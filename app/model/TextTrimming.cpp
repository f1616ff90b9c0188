/*
 * Moves two indexes inward past the blanks and cuts once; in a text of blanks alone they meet and
 * the result is empty.
 */
#include "model/TextTrimming.h"

namespace bramblet {

QString trimmedSpacesAndTabs(const QString &text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

} // namespace bramblet
