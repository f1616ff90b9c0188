/*
 * Turns JSON values into repeatable text and converts dates to and from it. An Emitter walks a
 * value recursively into one byte buffer; strings go through appendEscaped, object keys through a
 * code point sort, and fractions through numberText. The public writers differ in the pretty flag,
 * the final line feed and whose buffer they fill. A number that is not finite throws JsonError,
 * which compactText and prettyText turn into empty text. The date readers build on parseDate,
 * which gives none for a wrong text where toDate throws.
 */
#include "jobs/JobFileJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace bramblet::jobfile {

namespace {

// Room for at least `bytes` more without a new allocation; grows geometrically, since QByteArray
// itself would grow by exactly what is asked.
void makeRoom(QByteArray &out, qsizetype bytes)
{
    // With capacity 100, size 90 and 20 bytes asked, the buffer grows to 200 rather than 110.
    if (out.capacity() - out.size() < bytes)
        out.reserve(std::max(out.capacity() * 2, out.size() + bytes));
}

// Writes through a raw pointer into space sized for the worst case, then cuts the buffer back to
// what was used. An empty text gives two quotes.
void appendEscaped(QByteArray &out, QStringView text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Six bytes ("\u001f", or a lone surrogate escaped) is the longest form of one UTF-16 unit.
    const qsizetype bound = text.size() * 6 + 2;
    makeRoom(out, bound);
    const qsizetype at = out.size();
    // Nothing may append to `out` between this resize and the truncate: growth could move the
    // buffer and leave `p` dangling. A text of "a" and a line feed gets 14 bytes and uses 5.
    out.resize(at + bound);
    char *const start = out.data() + at;
    char *p = start;
    const auto escapeUnit = [&](char16_t unit) {
        *p++ = '\\';
        *p++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4)
            *p++ = hexDigits[(unit >> shift) & 0xF];
    };
    *p++ = '"';
    const char16_t *c = text.utf16();
    const char16_t *const end = c + text.size();
    while (c < end) {
        const char16_t u = *c++;
        if (u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\') {
            *p++ = char(u);
            continue;
        }
        // The cases continue the while loop; a break instead would reach the encoding below and
        // write the character a second time.
        switch (u) {
        case u'"':
            *p++ = '\\';
            *p++ = '"';
            continue;
        case u'\\':
            *p++ = '\\';
            *p++ = '\\';
            continue;
        case u'\n':
            *p++ = '\\';
            *p++ = 'n';
            continue;
        case u'\r':
            *p++ = '\\';
            *p++ = 'r';
            continue;
        case u'\t':
            *p++ = '\\';
            *p++ = 't';
            continue;
        case u'\b':
            *p++ = '\\';
            *p++ = 'b';
            continue;
        case u'\f':
            *p++ = '\\';
            *p++ = 'f';
            continue;
        default:
            break;
        }
        // Control characters without a short form are escaped, and the rest become two to four
        // UTF-8 bytes: U+00E9 gives C3 A9.
        if (u < 0x20) {
            escapeUnit(u);
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && c < end && QChar::isLowSurrogate(*c)) {
            // The low half is consumed here, so the loop doesn't meet it again as a lone one. D83D
            // DE00 is U+1F600, written F0 9F 98 80.
            const char32_t code = QChar::surrogateToUcs4(u, *c++);
            *p++ = char(0xF0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3F));
            *p++ = char(0x80 | ((code >> 6) & 0x3F));
            *p++ = char(0x80 | (code & 0x3F));
        } else {
            // A lone half of a pair has no UTF-8 form; the escape keeps the document valid.
            escapeUnit(u);
        }
    }
    *p++ = '"';
    out.truncate(at + (p - start));
}

// Code point order without converting: UTF-16 units compare in that order except that the
// surrogates (which carry U+10000 and above) must sort after U+E000-U+FFFF.
char32_t codePointRank(char16_t unit)
{
    // Surrogates move up to 0xF800-0xFFFF and the units from 0xE000 slide down to 0xD800-0xF7FF,
    // so ranks stay distinct. U+FFFF ranks 0xF7FF, just below the first surrogate.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

// The first differing unit decides, and a key that is a prefix of another sorts first. Hashed
// texts depend on this order.
bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

bool isWhole(double d)
{
    // The limit lies just under 2^63 (about 9.223e18), so the cast to qint64 in numberText can't
    // overflow. NaN and infinity give false.
    return std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

// Holds the output of one write. value, array and object call each other, so stack use follows the
// nesting; `depth` matters just for the indent of the pretty form.
struct Emitter {
    QByteArray out;
    bool pretty = false;

    void newline(int depth)
    {
        out.append('\n');
        out.append(QByteArray(depth * 2, ' '));
    }

    void value(const QJsonValue &v, int depth)
    {
        switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            out.append("null");
            return;
        case QJsonValue::Bool:
            out.append(v.toBool() ? "true" : "false");
            return;
        case QJsonValue::Double: {
            // An integer kept as one (beyond 2^53 too) reads back as itself; every other number
            // goes through the shortest form.
            const qint64 whole = v.toInteger();
            // toInteger gives 0 for a number that is no exact qint64, so 0.5 fails this test and
            // goes to numberText, as do NaN and infinity, which throw there. Negative zero equals
            // 0 and is written "0".
            if (double(whole) == v.toDouble())
                out.append(QByteArray::number(whole));
            else
                out.append(numberText(v.toDouble()));
            return;
        }
        case QJsonValue::String:
            appendEscaped(out, v.toString());
            return;
        case QJsonValue::Array:
            array(v.toArray(), depth);
            return;
        case QJsonValue::Object:
            object(v.toObject(), depth);
            return;
        }
    }

    void array(const QJsonArray &items, int depth)
    {
        if (items.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        bool first = true;
        for (const QJsonValue &item : items) {
            if (!first)
                out.append(',');
            first = false;
            if (pretty)
                newline(depth + 1);
            value(item, depth + 1);
        }
        if (pretty)
            newline(depth);
        out.append(']');
    }

    void object(const QJsonObject &members, int depth)
    {
        if (members.isEmpty()) {
            out.append("{}");
            return;
        }
        // The object keeps its keys in UTF-16 order, which is code point order but for the
        // surrogates, so the sort has little to do.
        std::vector<std::pair<QString, QJsonObject::const_iterator>> entries;
        entries.reserve(size_t(members.size()));
        // The entries hold iterators into `members`, which must stay unchanged until the loop
        // below is done. Keys are unique, so the unstable sort has one possible result.
        for (auto it = members.constBegin(); it != members.constEnd(); ++it)
            entries.emplace_back(it.key(), it);
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return codePointLess(a.first, b.first); });
        out.append('{');
        bool first = true;
        for (const auto &[key, it] : entries) {
            if (!first)
                out.append(',');
            first = false;
            if (pretty)
                newline(depth + 1);
            appendEscaped(out, key);
            out.append(pretty ? ": " : ":");
            value(it.value(), depth + 1);
        }
        if (pretty)
            newline(depth);
        out.append('}');
    }
};

} // namespace

// Takes the digits and exponent out of the scientific text of std::to_chars and places the decimal
// point itself.
QByteArray numberText(double value)
{
    if (!std::isfinite(value))
        throw JsonError(QStringLiteral("a number that is not finite cannot be written"));
    if (isWhole(value))
        return QByteArray::number(qint64(value));
    // The shortest digits that read back equal, laid out as decimal text for exponents from -4
    // to 15 and in exponent form otherwise ("1e-05", "1.5e+300").
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, size_t(result.ptr - buffer));
    const size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    int exponent = 0;
    // from_chars accepts a minus but no plus sign, so "e+02" is read from after the plus and
    // "e-03" from its minus.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // Whole values under 9.2e18 have already returned, so the upper bound catches the huge ones,
    // such as 1e+300.
    if (exponent < -4 || exponent >= 16)
        return QByteArray(sci.data(), qsizetype(sci.size()));
    std::string text = negative ? "-" : "";
    // 0.0012 arrives as "1.2e-03": digits "12" and exponent -3 give "0.", two zeros and "12".
    if (exponent < 0) {
        text += "0.";
        text.append(size_t(-exponent - 1), '0');
        text += digits;
    } else {
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            text += digits;
            text.append(whole - digits.size(), '0');
        } else {
            // 123.45 has digits "12345" and exponent 2, so three digits go before the point.
            text += digits.substr(0, whole);
            text += '.';
            text += digits.substr(whole);
        }
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray fileBytes(const QJsonValue &value)
{
    Emitter emitter;
    emitter.pretty = true;
    emitter.value(value, 0);
    emitter.out.append('\n');
    return emitter.out;
}

QByteArray compactBytes(const QJsonValue &value)
{
    Emitter emitter;
    emitter.value(value, 0);
    return emitter.out;
}

void appendCompact(QByteArray &out, const QJsonValue &value)
{
    Emitter emitter;
    // Swapping lets the emitter append to the caller's own buffer without copying it.
    emitter.out.swap(out);
    try {
        emitter.value(value, 0);
    } catch (...) {
        // Without this swap the caller would lose its earlier content. After a throw `out` holds
        // that content plus whatever was written before the bad number.
        out.swap(emitter.out);
        throw;
    }
    out.swap(emitter.out);
}

void appendString(QByteArray &out, QStringView text)
{
    appendEscaped(out, text);
}

QString dateText(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), Qt::UTC);
    return whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

QJsonValue dateValue(const QDateTime &date)
{
    return dateText(date);
}

std::optional<QJsonValue> dateValue(const std::optional<QDateTime> &date)
{
    if (!date)
        return std::nullopt;
    return dateValue(*date);
}

QString compactText(const QJsonValue &value)
{
    try {
        return QString::fromUtf8(compactBytes(value));
    } catch (const JsonError &) {
        return {};
    }
}

QString prettyText(const QJsonValue &value)
{
    try {
        // Drops the line feed that fileBytes puts at the end.
        return QString::fromUtf8(fileBytes(value)).chopped(1);
    } catch (const JsonError &) {
        return {};
    }
}

std::optional<QDateTime> parseDate(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits alone; QDate and QTime then refuse values such as February 30 or
    // hour 24.
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

// The error thrown here names no key; date() runs this inside Reader::within to supply it.
QDateTime toDate(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (std::optional<QDateTime> date = parseDate(text))
        return *date;
    throw JsonError(QStringLiteral("expected a date like 2026-03-01T09:05:00Z, found \"%1\"").arg(text));
}

QDateTime date(const json::Reader &reader, const QString &key)
{
    if (!reader.has(key))
        throw JsonError(QStringLiteral("required key is missing"), key);
    return json::Reader::within(key, [&] { return toDate(reader.raw(key)); });
}

std::optional<QDateTime> optionalDate(const json::Reader &reader, const QString &key)
{
    // Just a missing key gives none; a key with a wrong date still throws from date().
    if (!reader.has(key))
        return std::nullopt;
    return date(reader, key);
}

QJsonObject parse(const QByteArray &bytes)
{
    return json::parseObject(bytes);
}

} // namespace bramblet::jobfile
