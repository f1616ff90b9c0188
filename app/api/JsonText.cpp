#include "api/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace bramblet::jsontext {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool writeValue(QByteArray &out, const QJsonValue &value, int depth);

void indent(QByteArray &out, int depth)
{
    out.append(qsizetype(depth) * 2, ' ');
}

void appendEscaped(QByteArray &out, char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '"':
        out.append("\\\"");
        break;
    case '\\':
        out.append("\\\\");
        break;
    case '/':
        out.append("\\/");
        break;
    case '\b':
        out.append("\\b");
        break;
    case '\f':
        out.append("\\f");
        break;
    case '\n':
        out.append("\\n");
        break;
    case '\r':
        out.append("\\r");
        break;
    case '\t':
        out.append("\\t");
        break;
    default:
        if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00");
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xf]);
        } else {
            out.append(ch);
        }
    }
}

// The string literal written straight into `out`: ASCII without a detour, anything else
// through Qt's UTF-8 encoder (which decides what becomes of a lone surrogate).
void appendQuoted(QByteArray &out, QStringView text)
{
    out.append('"');
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            appendEscaped(out, char(c));
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && text[end].unicode() >= 0x80) {
            ++end;
        }
        out.append(text.mid(i, end - i).toUtf8());
        i = end;
    }
    out.append('"');
}

bool writeNumber(QByteArray &out, const QJsonValue &value)
{
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        out.append(QByteArray::number(variant.toLongLong()));
        return true;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number)) {
        return false;
    }
    // Qt keeps whole doubles as integers, so a fraction is only written when there is one.
    out.append(QByteArray::number(number, 'g', 17));
    return true;
}

bool writeObject(QByteArray &out, const QJsonObject &object, int depth)
{
    if (object.isEmpty()) {
        out.append("{}");
        return true;
    }
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return compareKeys(a, b) < 0; });
    out.append("{\n");
    for (qsizetype i = 0; i < keys.size(); ++i) {
        indent(out, depth + 1);
        appendQuoted(out, keys[i]);
        out.append(" : ");
        if (!writeValue(out, object.value(keys[i]), depth + 1)) {
            return false;
        }
        out.append(i + 1 < keys.size() ? ",\n" : "\n");
    }
    indent(out, depth);
    out.append('}');
    return true;
}

bool writeArray(QByteArray &out, const QJsonArray &array, int depth)
{
    if (array.isEmpty()) {
        out.append("[]");
        return true;
    }
    out.append("[\n");
    for (qsizetype i = 0; i < array.size(); ++i) {
        indent(out, depth + 1);
        if (!writeValue(out, array.at(i), depth + 1)) {
            return false;
        }
        out.append(i + 1 < array.size() ? ",\n" : "\n");
    }
    indent(out, depth);
    out.append(']');
    return true;
}

bool writeValue(QByteArray &out, const QJsonValue &value, int depth)
{
    // QByteArray grows by what is appended, no more: without room made ahead, a large answer
    // is copied again on almost every append.
    if (out.capacity() - out.size() < 4096) {
        out.reserve(out.capacity() * 2 + 4096);
    }
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return true;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return true;
    case QJsonValue::Double:
        return writeNumber(out, value);
    case QJsonValue::String:
        appendQuoted(out, value.toString());
        return true;
    case QJsonValue::Array:
        return writeArray(out, value.toArray(), depth);
    case QJsonValue::Object:
        return writeObject(out, value.toObject(), depth);
    }
    return false;
}

} // namespace

int compareKeys(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && isDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isDigit(b[ej])) {
                ++ej;
            }
            // Compare digit runs by value: strip leading zeros, then length, then digits.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == QLatin1Char('0')) {
                da = da.mid(1);
            }
            while (db.size() > 1 && db.front() == QLatin1Char('0')) {
                db = db.mid(1);
            }
            if (da.size() != db.size()) {
                return da.size() < db.size() ? -1 : 1;
            }
            if (const int c = da.compare(db); c != 0) {
                return c;
            }
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    return a.compare(b); // equal apart from case: a stable order all the same
}

QByteArray quoted(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

std::optional<QByteArray> pretty(const QJsonValue &value)
{
    QByteArray out;
    if (!writeValue(out, value, 0)) {
        return std::nullopt;
    }
    return out;
}

} // namespace bramblet::jsontext
