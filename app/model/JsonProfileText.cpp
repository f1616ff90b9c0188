/*
 * Writes JSON text straight into a caller's byte array in one forward pass. The free functions
 * write string literals through a raw pointer and return the new end; the writer asks room() for
 * the worst case, lets them fill it, then moves m_length to that end. Commas and indents come from
 * element(), which reads m_filled and m_afterKey before a key or value is written. Kept members
 * are woven in by key order while the outermost object is open. The array may be longer than its
 * text until the writer is destroyed.
 */
#include "model/JsonProfileText.h"

#include "model/Json.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <charconv>

namespace bramblet::json {

namespace {

// Takes 0 to 15 only, which the callers ensure by masking with 0xf: 9 gives '9', 10 gives 'a'.
char lowerHexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

char *writeUnicodeEscape(char *p, char16_t unit)
{
    *p++ = '\\';
    *p++ = 'u';
    *p++ = lowerHexDigit((unit >> 12) & 0xf);
    *p++ = lowerHexDigit((unit >> 8) & 0xf);
    *p++ = lowerHexDigit((unit >> 4) & 0xf);
    *p++ = lowerHexDigit(unit & 0xf);
    return p;
}

// The branches write the lead and middle bytes, and the shared last line adds the low six bits.
// Code points below 0x80 must not come here, as they would get two bytes. U+00E9 becomes 0xc3
// (0xc0 | 3) and 0xa9 (0x80 | 0x29).
char *writeUtf8(char *p, char32_t code)
{
    if (code < 0x800) {
        *p++ = char(0xc0 | (code >> 6));
    } else if (code < 0x10000) {
        *p++ = char(0xe0 | (code >> 12));
        *p++ = char(0x80 | ((code >> 6) & 0x3f));
    } else {
        *p++ = char(0xf0 | (code >> 18));
        *p++ = char(0x80 | ((code >> 12) & 0x3f));
        *p++ = char(0x80 | ((code >> 6) & 0x3f));
    }
    *p++ = char(0x80 | (code & 0x3f));
    return p;
}

char *writeEscaped(char *p, char16_t unit)
{
    *p++ = '\\';
    switch (unit) {
    case u'"':
        *p++ = '"';
        break;
    case u'\\':
        *p++ = '\\';
        break;
    case u'\b':
        *p++ = 'b';
        break;
    case u'\f':
        *p++ = 'f';
        break;
    case u'\n':
        *p++ = 'n';
        break;
    case u'\r':
        *p++ = 'r';
        break;
    case u'\t':
        *p++ = 't';
        break;
    default:
        return writeUnicodeEscape(p - 1, unit);
    }
    return p;
}

} // namespace

char *writeQuoted(char *p, QStringView text, QuotedForm form)
{
    const bool api = form == QuotedForm::api;
    const qsizetype size = text.size();
    *p++ = '"';
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        // Most text is plain ASCII, written as it is.
        if (unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\' && (unit != u'/' || !api)) {
            *p++ = char(unit);
            continue;
        }
        if (unit < 0x80) {
            if (unit < 0x20 || unit == u'"' || unit == u'\\') {
                p = writeEscaped(p, unit);
            } else if (unit == u'/' && api) {
                *p++ = '\\';
                *p++ = '/';
            } else {
                *p++ = char(unit);
            }
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            // Both units are used up here, hence the extra step of i. The pair takes four bytes of
            // the twelve that quotedBound allows for two units: D83D DE00 is U+1F600, written F0
            // 9F 98 80.
            p = writeUtf8(p, QChar::surrogateToUcs4(unit, units[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            if (!api) {
                p = writeUnicodeEscape(p, unit);
                continue;
            }
            // Whatever Qt's encoder makes of it (at most three bytes).
            const QByteArray replaced = QStringView(&unit, 1).toUtf8();
            const qsizetype n = std::min<qsizetype>(replaced.size(), 3);
            p = std::copy(replaced.constData(), replaced.constData() + n, p);
        } else {
            // ASCII and surrogates are dealt with above, so this writes two or three bytes.
            p = writeUtf8(p, unit);
        }
    }
    *p++ = '"';
    return p;
}

ProfileTextWriter::~ProfileTextWriter()
{
    m_out.truncate(m_length);
}

// Growing may move the buffer, so a pointer from an earlier call must not be used after a later
// one. Only the array grows here, not m_length. Doubling keeps repeated growth cheap; an empty
// array asked for 1 byte becomes 4097 long.
char *ProfileTextWriter::room(qsizetype n)
{
    if (m_length + n > m_out.size())
        m_out.resize(std::max<qsizetype>(m_out.size() * 2, m_length + n + 4096));
    return m_out.data() + m_length;
}

void ProfileTextWriter::append(const char *text, qsizetype n)
{
    advance(std::copy(text, text + n, room(n)));
}

void ProfileTextWriter::appendQuoted(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // Grown to the worst case, then cut to what was used: "ab" gets 14 bytes and keeps 4.
    out.resize(start + quotedBound(text.size()));
    out.truncate(writeQuoted(out.data() + start, text, QuotedForm::profile) - out.data());
}

void ProfileTextWriter::appendIndent(qsizetype depth)
{
    advance(std::fill_n(room(4 * depth), 4 * depth, ' '));
}

void ProfileTextWriter::element()
{
    // The key already wrote the separator and indent, so its value stays on the same line and
    // clears the flag.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_filled.isEmpty())
        return;
    // The comma is written before the next element rather than after the last one, so none trails
    // at the end of a container.
    if (m_filled.last())
        append(",\n", 2);
    m_filled.last() = true;
    appendIndent(m_filled.size());
}

void ProfileTextWriter::open(char bracket)
{
    // Must come before m_filled grows: the separator and indent belong to the enclosing container.
    element();
    append(bracket);
    append('\n');
    m_filled.append(false);
}

// Merges two sorted key lists in one pass. With a, c and e kept and the caller about to write c, a
// is written, c is stepped over and e waits. m_nextKept never goes back, so keys given out of
// order would put kept members in the wrong place.
void ProfileTextWriter::writeKept(const QStringView *name)
{
    if (!m_kept || m_filled.size() != 1)
        return;
    while (m_nextKept < m_kept->size()) {
        const auto &[key, value] = m_kept->at(m_nextKept);
        const int order = name ? key.compare(*name) : -1;
        if (order > 0)
            return;
        ++m_nextKept;
        if (order == 0 || value.isNull() || value.isUndefined())
            continue;
        // Uses writeKey, as key() would come back into this function. Objects nested in the value
        // open at depth two, where the depth test above stops the merge.
        writeKey(key);
        this->value(value);
    }
}

void ProfileTextWriter::close(char bracket)
{
    // Done while the object still counts in m_filled, because writeKept checks the depth.
    if (bracket == '}')
        writeKept(nullptr);
    const bool filled = m_filled.last();
    m_filled.removeLast();
    // An empty container already has its line break from open().
    if (filled)
        append('\n');
    appendIndent(m_filled.size());
    append(bracket);
    // Ends the document with a line break once the outermost container is closed.
    if (m_filled.isEmpty())
        append('\n');
}

void ProfileTextWriter::key(QStringView name)
{
    if (m_kept && m_filled.size() == 1) {
        writeKept(&name);
    }
    writeKey(name);
}

void ProfileTextWriter::writeKey(QStringView name)
{
    element();
    // The two extra bytes are for the colon and the space.
    char *p = writeQuoted(room(quotedBound(name.size()) + 2), name, QuotedForm::profile);
    *p++ = ':';
    *p++ = ' ';
    advance(p);
    m_afterKey = true;
}

void ProfileTextWriter::boolean(bool value)
{
    element();
    if (value)
        append("true", 4);
    else
        append("false", 5);
}

void ProfileTextWriter::integer(qint64 value)
{
    element();
    // The longest qint64, -9223372036854775808, takes 20 characters.
    char *p = room(24);
    advance(std::to_chars(p, p + 24, value).ptr);
}

void ProfileTextWriter::appendNumber(QByteArray &out, double value)
{
    char text[48];
    out.append(text, writeNumber(text, value) - text);
}

// Writes into `t`, which has 48 bytes of room.
char *ProfileTextWriter::writeNumber(char *t, double value)
{
    value = finiteNumber(value);
    // Also true for -0.0, so Qt decides how its sign is written.
    if (value == 0) {
        const QByteArray zero = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        return std::copy(zero.constData(), zero.constData() + zero.size(), t);
    }
    // The shortest digits that read back as the value, as "d.ddde±x"; then laid out as
    // QByteArray::number(value, 'g', FloatingPointShortest) lays them out: plain when that is no
    // longer than the exponent form would be ("e+00", and the point after the first of several
    // digits), else with an exponent of at least two digits.
    char scientific[32];
    const std::to_chars_result made =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char *p = scientific;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int digitCount = 0;
    for (; p < made.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[digitCount++] = *p;
    int exponent = 0;
    // from_chars takes a minus but no plus, so a plus is stepped over: "e+21" is read from "21",
    // "e-07" from "-07".
    std::from_chars(p + 1 + (p[1] == '+'), made.ptr, exponent);
    const int point = exponent + 1; // digits are 0.ddd times ten to `point`
    // Neither length counts the sign, which both forms would carry. For 0.0001 the digits are "1"
    // and point is -3: plain needs 6, the exponent form 5, so it becomes 1e-04. For 0.001 both
    // need 5 and plain wins the tie.
    const int plainLength = point <= 0 ? 2 - point + digitCount : point < digitCount ? digitCount + 1 : point;
    const int exponentLength = digitCount + (digitCount > 1 ? 1 : 0) + 4;
    const bool plain = plainLength <= exponentLength;
    char *const text = t;
    if (negative)
        *t++ = '-';
    if (!plain) {
        *t++ = digits[0];
        if (digitCount > 1) {
            *t++ = '.';
            t = std::copy(digits + 1, digits + digitCount, t);
        }
        *t++ = 'e';
        *t++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *t++ = '0';
        t = std::to_chars(t, text + 48, magnitude).ptr;
    } else if (point <= 0) {
        *t++ = '0';
        *t++ = '.';
        // 0.001 has point -2: two zeros, then the digit.
        t = std::fill_n(t, -point, '0');
        t = std::copy(digits, digits + digitCount, t);
    } else if (point >= digitCount) {
        t = std::copy(digits, digits + digitCount, t);
        // 1250 has digits "125" and point 4, so one zero is added.
        t = std::fill_n(t, point - digitCount, '0');
    } else {
        // 12.5 has digits "125" and point 2, so the point goes after the second digit.
        t = std::copy(digits, digits + point, t);
        *t++ = '.';
        t = std::copy(digits + point, digits + digitCount, t);
    }
    return t;
}

void ProfileTextWriter::number(double value)
{
    // Comes before room(), since its own writes may move the buffer.
    element();
    advance(writeNumber(room(48), value));
}

void ProfileTextWriter::string(QStringView text)
{
    element();
    advance(writeQuoted(room(quotedBound(text.size())), text, QuotedForm::profile));
}

void ProfileTextWriter::null()
{
    element();
    append("null", 4);
}

void ProfileTextWriter::value(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        boolean(value.toBool());
        break;
    case QJsonValue::Double: {
        // The tree tells whole numbers it was given as integers from doubles; both are written
        // as QJsonDocument writes them.
        const QCborValue cbor = QCborValue::fromJsonValue(value);
        // An integer 1000000 is written in full, where number() would give 1e+06; large integers
        // also keep digits a double would round away.
        if (cbor.isInteger())
            integer(cbor.toInteger());
        else
            number(value.toDouble());
        break;
    }
    case QJsonValue::String:
        string(value.toString());
        break;
    case QJsonValue::Array:
        beginArray();
        for (const QJsonValue &item : value.toArray())
            this->value(item);
        endArray();
        break;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        beginObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Skipped before key(), which would otherwise leave a key without a value. Nulls in
            // arrays are written, so the other items keep their positions.
            if (it.value().isNull() || it.value().isUndefined())
                continue;
            key(it.key());
            this->value(it.value());
        }
        endObject();
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        null();
        break;
    }
}

} // namespace bramblet::json
