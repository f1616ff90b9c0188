/*
 * Turns words into shell command text and splits a one-line command back into words and operators.
 * quote() decides per word whether single quotes are needed, and join() applies it to a list.
 * tokens() scans the command once, gathering characters until a blank or an operator ends the
 * word; words() keeps just the texts.
 */
#include "processes/ShellWords.h"

namespace bramblet::ShellWords {

namespace {

bool isPlainlySafe(const QString &word)
{
    // Left bare, an empty word would vanish from the command line.
    if (word.isEmpty()) {
        return false;
    }
    // Letters, marks and digits of any script are ordinary characters to a shell; only the ASCII
    // punctuation outside the short list below means something to it.
    for (const char32_t u : word.toUcs4()) {
        const bool safe = QChar::isLetterOrNumber(u) || QChar::isMark(u) ||
            (u < 0x80 && QStringView(u"-_./:@+=,").contains(QChar(u)));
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
    // For example, it's becomes 'it'\''s': close the quotes, add an escaped quote, reopen them.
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

QList<Token> tokens(const QString &command)
{
    QList<Token> result;
    QString text;
    bool inWord = false;
    qsizetype start = 0;
    QChar quote;
    const auto finishWord = [&](qsizetype end) {
        if (inWord)
            result.append({text, start, end});
        text.clear();
        inWord = false;
    };
    const auto begin = [&](qsizetype at) {
        if (!inWord) {
            inWord = true;
            start = at;
        }
    };
    for (qsizetype p = 0; p < command.size(); ++p) {
        const QChar c = command.at(p);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                text += c;
        } else if (c == u'"' || c == u'\'') {
            // Opening the word at the quote itself makes '' yield an empty token and puts the
            // quote inside the token's range.
            begin(p);
            quote = c;
        } else if (c == u'\\' && p + 1 < command.size()) {
            begin(p);
            text += command.at(++p);
        } else if (c.isSpace()) {
            finishWord(p);
        } else if (c == u';' || c == u'|' || c == u'&') {
            finishWord(p);
            // "a&&b" gives a at 0-1, && at 1-3 and b at 3-4; a semicolon never pairs, so ";;" is
            // two tokens.
            qsizetype end = p + 1;
            if (c != u';' && end < command.size() && command.at(end) == c)
                ++end;
            result.append({command.mid(p, end - p), p, end});
            // The loop's own ++p then lands on end.
            p = end - 1;
        } else {
            begin(p);
            text += c;
        }
    }
    finishWord(command.size());
    return result;
}

QStringList words(const QString &text)
{
    QStringList result;
    for (const Token &token : tokens(text))
        result << token.text;
    return result;
}

} // namespace bramblet::ShellWords
