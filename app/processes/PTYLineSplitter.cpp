#include "processes/PTYLineSplitter.h"

#include <algorithm>
#include <string>

namespace bramblet {

namespace {

bool isLineBreak(char16_t c)
{
    // Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separator.
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The length of the control sequence ESC [ p `final` at `at` with p one of `parameters` or absent;
// 0 when there is none.
qsizetype sequenceAt(QStringView text, qsizetype at, QStringView parameters, char16_t final)
{
    if (text.size() - at < 3 || text[at] != u'\x1b' || text[at + 1] != u'[')
        return 0;
    qsizetype end = at + 2;
    if (parameters.contains(text[end]))
        ++end;
    return end < text.size() && text[end] == final ? end + 1 - at : 0;
}

// Erase in line (ESC [ K, ESC [ 0 K, ESC [ 2 K) right at the start of `text`.
bool startsWithErase(QStringView text)
{
    return sequenceAt(text, 0, u"02", u'K') > 0;
}

// Where the text a line ends up showing starts: a spinner moves the cursor to column 1 and erases
// the line (ESC [ 1 G ESC [ 0 K) before it writes again, so what came before is gone on a terminal.
qsizetype finalTextStart(QStringView line)
{
    qsizetype start = 0;
    for (qsizetype at = line.indexOf(u'\x1b'); at >= 0; at = line.indexOf(u'\x1b', at + 1)) {
        const qsizetype column = sequenceAt(line, at, u"01", u'G');
        if (column == 0)
            continue;
        const qsizetype erase = sequenceAt(line, at + column, u"02", u'K');
        if (erase > 0)
            start = at + column + erase;
    }
    return start;
}

} // namespace

const QStringList &PTYLineSplitter::errorPatterns()
{
    static const QStringList patterns{
        QStringLiteral("error:"),      QStringLiteral("Error:"),     QStringLiteral("ERROR:"),
        QStringLiteral("EADDRINUSE"),  QStringLiteral("FATAL"),      QStringLiteral("fatal:"),
        QStringLiteral("Cannot find"), QStringLiteral("failed"),     QStringLiteral("Failed"),
        QStringLiteral("Exception"),   QStringLiteral("exception:"), QStringLiteral("panic:"),
        QStringLiteral("PANIC"),
    };
    return patterns;
}

namespace {

// The thirteen patterns lower-cased come down to these seven.
const QList<std::u16string> &loweredPatterns()
{
    static const QList<std::u16string> lowered = [] {
        QList<std::u16string> out;
        for (const QString &p : PTYLineSplitter::errorPatterns()) {
            const std::u16string text = p.toLower().toStdU16String();
            if (!out.contains(text)) {
                out.append(text);
            }
        }
        return out;
    }();
    return lowered;
}

char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool containsAnyPattern(QStringView text, bool lowerAsYouGo)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = lowerAsYouGo ? lowerAscii(data[i]) : data[i];
        // A pattern can only start at the first letter of one of them.
        if (c != u'e' && c != u'f' && c != u'c' && c != u'p') {
            continue;
        }
        for (const std::u16string &p : loweredPatterns()) {
            if (p.front() != c || qsizetype(p.size()) > size - i) {
                continue;
            }
            size_t k = 1;
            while (k < p.size() && (lowerAsYouGo ? lowerAscii(data[i + k]) : data[i + k]) == p[k]) {
                ++k;
            }
            if (k == p.size()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool PTYLineSplitter::isErrorLine(QStringView line)
{
    // Both sides lower-cased. The patterns are ASCII, and no character outside ASCII lowers to one
    // of theirs except U+0130 and U+212A: without those, lowering the ASCII letters as the search
    // goes finds the same as lowering the whole line first, without making a new string per line.
    const bool special =
        std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() == 0x0130 || c.unicode() == 0x212a; });
    if (special) {
        return containsAnyPattern(line.toString().toLower(), false);
    }
    return containsAnyPattern(line, true);
}

qsizetype PTYLineSplitter::unfinishedUtf8Tail(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype k = 1; k <= 3 && k <= n; ++k) {
        const auto c = static_cast<unsigned char>(bytes[n - k]);
        if ((c & 0xc0) == 0x80) {
            continue; // a continuation byte: look further back for the lead
        }
        int length = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
        }
        return length > k ? k : 0;
    }
    return 0;
}

void PTYLineSplitter::append(QByteArrayView chunk)
{
    if (!m_carry.isEmpty()) {
        m_carry.append(chunk);
        const qsizetype tail = unfinishedUtf8Tail(m_carry);
        m_pending += QString::fromUtf8(QByteArrayView(m_carry).first(m_carry.size() - tail));
        m_carry.remove(0, m_carry.size() - tail);
        return;
    }
    const qsizetype tail = unfinishedUtf8Tail(chunk);
    if (m_pending.isEmpty()) {
        m_pending = QString::fromUtf8(chunk.first(chunk.size() - tail)); // the usual case: no copy
    } else {
        m_pending += QString::fromUtf8(chunk.first(chunk.size() - tail));
    }
    if (tail > 0) {
        m_carry = chunk.last(tail).toByteArray();
    }
}

QList<PTYLineSplitter::Line> PTYLineSplitter::takeLines()
{
    QList<Line> lines;
    const char16_t *text = reinterpret_cast<const char16_t *>(m_pending.constData());
    const qsizetype size = m_pending.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (!isLineBreak(text[i])) {
            continue;
        }
        // A carriage return is a break itself, so a line never holds one. One followed by an erase
        // of the line takes back what it ends: the text was only ever shown to be overwritten.
        const bool erased = text[i] == u'\r' && startsWithErase(QStringView(m_pending).sliced(i + 1));
        QStringView view = QStringView(m_pending).sliced(start, i - start);
        view = view.sliced(finalTextStart(view));
        if (!view.isEmpty() && !erased)
            lines.append(Line{view.toString(), isErrorLine(view)});
        start = i + 1;
    }
    if (start > 0) {
        m_pending.remove(0, start);
    }
    return lines;
}

QList<PTYLineSplitter::Line> PTYLineSplitter::feed(QByteArrayView chunk)
{
    append(chunk);
    return takeLines();
}

std::optional<PTYLineSplitter::Line> PTYLineSplitter::finish()
{
    if (!m_carry.isEmpty()) {
        m_pending += QString::fromUtf8(m_carry);
        m_carry.clear();
    }
    if (m_pending.isEmpty()) {
        return std::nullopt;
    }
    Line line{std::exchange(m_pending, QString()), false};
    line.isError = isErrorLine(line.text);
    return line;
}

} // namespace bramblet
