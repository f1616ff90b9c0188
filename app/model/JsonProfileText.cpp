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

void ProfileTextWriter::appendQuoted(QByteArray &out, QStringView text)
{
    // Written into room for the longest form (six bytes a unit), then cut to what was written.
    const qsizetype size = text.size();
    const qsizetype start = out.size();
    out.resize(start + 6 * size + 2);
    char *const begin = out.data();
    char *p = begin + start;
    *p++ = '"';
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            if (unit < 0x20 || unit == u'"' || unit == u'\\')
                p = writeEscaped(p, unit);
            else
                *p++ = char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            p = writeUtf8(p, QChar::surrogateToUcs4(unit, units[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            p = writeUnicodeEscape(p, unit);
        } else {
            p = writeUtf8(p, unit);
        }
    }
    *p++ = '"';
    out.resize(p - begin);
}

void ProfileTextWriter::appendIndent(qsizetype depth)
{
    const qsizetype start = m_out.size();
    m_out.resize(start + 4 * depth);
    std::fill(m_out.data() + start, m_out.data() + m_out.size(), ' ');
}

void ProfileTextWriter::element()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_filled.isEmpty())
        return;
    if (m_filled.last())
        m_out += ",\n";
    m_filled.last() = true;
    appendIndent(m_filled.size());
}

void ProfileTextWriter::open(char bracket)
{
    element();
    m_out += bracket;
    m_out += '\n';
    m_filled.append(false);
}

void ProfileTextWriter::close(char bracket)
{
    const bool filled = m_filled.last();
    m_filled.removeLast();
    if (filled)
        m_out += '\n';
    appendIndent(m_filled.size());
    m_out += bracket;
    if (m_filled.isEmpty())
        m_out += '\n';
}

void ProfileTextWriter::key(QStringView name)
{
    element();
    appendQuoted(m_out, name);
    m_out += ": ";
    m_afterKey = true;
}

void ProfileTextWriter::boolean(bool value)
{
    element();
    m_out += value ? "true" : "false";
}

void ProfileTextWriter::integer(qint64 value)
{
    element();
    m_out += QByteArray::number(value);
}

void ProfileTextWriter::appendNumber(QByteArray &out, double value)
{
    value = finiteNumber(value);
    if (value == 0) {
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        return;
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
    std::from_chars(p + 1 + (p[1] == '+'), made.ptr, exponent);
    const int point = exponent + 1; // digits are 0.ddd times ten to `point`
    const int plainLength = point <= 0 ? 2 - point + digitCount : point < digitCount ? digitCount + 1 : point;
    const int exponentLength = digitCount + (digitCount > 1 ? 1 : 0) + 4;
    const bool plain = plainLength <= exponentLength;
    char text[48];
    char *t = text;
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
        t = std::to_chars(t, text + sizeof text, magnitude).ptr;
    } else if (point <= 0) {
        *t++ = '0';
        *t++ = '.';
        t = std::fill_n(t, -point, '0');
        t = std::copy(digits, digits + digitCount, t);
    } else if (point >= digitCount) {
        t = std::copy(digits, digits + digitCount, t);
        t = std::fill_n(t, point - digitCount, '0');
    } else {
        t = std::copy(digits, digits + point, t);
        *t++ = '.';
        t = std::copy(digits + point, digits + digitCount, t);
    }
    out.append(text, t - text);
}

void ProfileTextWriter::number(double value)
{
    element();
    appendNumber(m_out, value);
}

void ProfileTextWriter::string(QStringView text)
{
    element();
    appendQuoted(m_out, text);
}

void ProfileTextWriter::null()
{
    element();
    m_out += "null";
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
