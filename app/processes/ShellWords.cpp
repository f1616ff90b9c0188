#include "processes/ShellWords.h"

namespace bramblet::ShellWords {

namespace {

bool isPlainlySafe(const QString &word)
{
    if (word.isEmpty()) {
        return false;
    }
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
            QStringView(u"-_./:@+=,").contains(c);
        if (!safe) {
            return false;
        }
    }
    return true;
}

} // namespace

QString quote(const QString &word)
{
    if (isPlainlySafe(word)) {
        return word;
    }
    QString escaped = word;
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

QString join(const QStringList &words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &word : words) {
        quoted.append(quote(word));
    }
    return quoted.join(u' ');
}

} // namespace bramblet::ShellWords
