/*
 * Cuts text into non-empty lines and strips fields; both functions copy out ranges found by index
 * and leave their input alone.
 */
#include "devices/DeviceText.h"

namespace bramblet::devicetext {

namespace {

bool isLineEnd(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QStringList lines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    // Runs one past the last character, so a final line without a line end is kept. In "a\r\nb"
    // the empty piece between the two line ends is dropped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineEnd(text.at(i))) {
            if (i > start)
                result << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return result;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace bramblet::devicetext
