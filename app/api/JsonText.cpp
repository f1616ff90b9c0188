#include "api/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace bramblet::jsontext {

namespace {

// At least `bytes` more fit without a new allocation. QByteArray grows by what is appended, no
// more: without room made ahead, a large answer is copied again on almost every append.
void makeRoom(QByteArray &out, qsizetype bytes)
{
    if (out.capacity() - out.size() < bytes) {
        out.reserve(std::max(out.capacity() * 2, out.size() + bytes));
    }
}

// Appends bytes in place. QByteArray's own appends of a few bytes go through its general insert,
// which costs more than the copy in a writer that appends a few bytes at a time.
void appendBytes(QByteArray &out, const char *bytes, qsizetype count)
{
    makeRoom(out, count);
    const qsizetype at = out.size();
    out.resize(at + count);
    std::memcpy(out.data() + at, bytes, size_t(count));
}

// Case folding with the common ASCII case done here: keys are almost always ASCII, and the
// Unicode tables cost more than the rest of a comparison.
QChar foldedKeyChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        return QChar(u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u);
    }
    return c.toCaseFolded();
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool writeValue(QByteArray &out, const QJsonValue &value, int depth);

void indent(QByteArray &out, int depth)
{
    // Written in place: QByteArray's append of a repeated character goes through a general insert.
    const qsizetype count = qsizetype(depth) * 2;
    makeRoom(out, count);
    const qsizetype at = out.size();
    out.resize(at + count);
    std::memset(out.data() + at, ' ', size_t(count));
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
    // Walked once in the object's own order, which is often ours already: no lookups by key, and a
    // sort only when some neighbours are out of order.
    struct Entry {
        QString key;
        QJsonValue value;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(object.size()));
    bool ordered = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        entries.push_back(Entry{it.key(), it.value()});
        if (ordered && entries.size() > 1 && compareKeys(entries[entries.size() - 2].key, entries.back().key) > 0) {
            ordered = false;
        }
    }
    if (!ordered) {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return compareKeys(a.key, b.key) < 0; });
    }
    out.append("{\n", 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        indent(out, depth + 1);
        appendQuoted(out, entries[i].key);
        out.append(" : ", 3);
        if (!writeValue(out, entries[i].value, depth + 1)) {
            return false;
        }
        if (i + 1 < entries.size()) {
            out.append(",\n", 2);
        } else {
            out.append('\n');
        }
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
    makeRoom(out, 4096);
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
        const QChar ca = foldedKeyChar(a[i]);
        const QChar cb = foldedKeyChar(b[j]);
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

char *writeQuoted(char *p, QStringView text)
{
    return json::writeQuoted(p, text, json::QuotedForm::api);
}

void appendQuoted(QByteArray &out, QStringView text)
{
    makeRoom(out, quotedBound(text.size()));
    const qsizetype at = out.size();
    out.resize(at + quotedBound(text.size()));
    char *const start = out.data() + at;
    out.truncate(at + (writeQuoted(start, text) - start));
}

char *writeQuotedId(char *p, const QUuid &id)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto put = [&p](quint64 value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            *p++ = hex[(value >> shift) & 0xf];
        }
    };
    *p++ = '"';
    put(id.data1, 8);
    *p++ = '-';
    put(id.data2, 4);
    *p++ = '-';
    put(id.data3, 4);
    *p++ = '-';
    put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *p++ = '-';
    for (int i = 2; i < 8; ++i) {
        put(id.data4[i], 2);
    }
    *p++ = '"';
    return p;
}

void appendQuotedId(QByteArray &out, const QUuid &id)
{
    char text[kQuotedIdLength];
    out.append(text, writeQuotedId(text, id) - text);
}

char *writeQuotedDate(char *p, const QDateTime &date)
{
    constexpr qint64 msPerDay = 86400000;
    // Days from 1970-01-01 back to 0001-01-01 and on to 10000-01-01: outside those, the general
    // formatter writes what it writes.
    constexpr qint64 firstDay = -719162;
    constexpr qint64 endDay = 2932897;
    const qint64 ms = date.isValid() ? date.toMSecsSinceEpoch() : 0;
    const qint64 days = ms >= 0 ? ms / msPerDay : -((-ms + msPerDay - 1) / msPerDay);
    if (!date.isValid() || days < firstDay || days >= endDay) {
        const QString text = date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        // Digits and separators only, so one byte each.
        return writeQuoted(p, QStringView(text).left(kQuotedDateBound - 2));
    }
    const qint64 seconds = (ms - days * msPerDay) / 1000;
    // The civil date of a day count (proleptic Gregorian, in eras of 400 years).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    const auto put = [&p](int value, int digits, char after) {
        for (int i = digits - 1; i >= 0; --i) {
            p[i] = char('0' + value % 10);
            value /= 10;
        }
        p[digits] = after;
        p += digits + 1;
    };
    *p++ = '"';
    put(year, 4, '-');
    put(month, 2, '-');
    put(day, 2, 'T');
    put(int(seconds / 3600), 2, ':');
    put(int(seconds / 60 % 60), 2, ':');
    put(int(seconds % 60), 2, 'Z');
    *p++ = '"';
    return p;
}

void appendQuotedDate(QByteArray &out, const QDateTime &date)
{
    char text[kQuotedDateBound];
    out.append(text, writeQuotedDate(text, date) - text);
}

bool appendPretty(QByteArray &out, const QJsonValue &value, int depth)
{
    return writeValue(out, value, depth);
}

void appendIndent(QByteArray &out, int depth)
{
    indent(out, depth);
}

std::optional<QByteArray> prettyRecordList(const QString &key, qsizetype count,
                                           const std::function<QJsonValue(qsizetype)> &record)
{
    return prettyTextRecordList(
        key, count, [&record](QByteArray &out, qsizetype i, int depth) { return writeValue(out, record(i), depth); });
}

std::optional<QByteArray> prettyTextRecordList(const QString &key, qsizetype count,
                                               const std::function<bool(QByteArray &, qsizetype, int)> &write)
{
    if (count == 0) {
        return pretty(QJsonObject{{key, QJsonArray()}});
    }
    // Chunks small enough to spread a few hundred records over the pool, large enough that the
    // hand-over costs little beside the records.
    constexpr qsizetype chunkSize = 25;
    QList<qsizetype> starts;
    for (qsizetype start = 0; start < count; start += chunkSize) {
        starts.append(start);
    }
    const QList<std::optional<QByteArray>> chunks =
        QtConcurrent::blockingMapped(starts, [count, &write](qsizetype start) -> std::optional<QByteArray> {
            QByteArray out;
            const qsizetype end = std::min(count, start + chunkSize);
            for (qsizetype i = start; i < end; ++i) {
                indent(out, 2);
                if (!write(out, i, 2)) {
                    return std::nullopt;
                }
                appendBytes(out, i + 1 < count ? ",\n" : "\n", i + 1 < count ? 2 : 1);
                if (i == start) {
                    // The first record tells about how large the chunk's others are.
                    out.reserve(out.size() * (end - start) * 5 / 4);
                }
            }
            return out;
        });
    QByteArray out;
    qsizetype size = 64 + key.size() * 6;
    for (const std::optional<QByteArray> &chunk : chunks) {
        if (!chunk) {
            return std::nullopt;
        }
        size += chunk->size();
    }
    out.reserve(size);
    out.append("{\n");
    indent(out, 1);
    appendQuoted(out, key);
    out.append(" : [\n");
    for (const std::optional<QByteArray> &chunk : chunks) {
        out.append(*chunk);
    }
    indent(out, 1);
    out.append("]\n}");
    return out;
}

bool appendNumber(QByteArray &out, double number)
{
    return writeNumber(out, QJsonValue(number));
}

QByteArray &ObjectText::key(const char *key)
{
    makeRoom(m_out, 256);
    appendBytes(m_out, m_any ? ",\n" : "{\n", 2);
    m_any = true;
    indent(m_out, m_depth + 1);
    // Keys are our own ASCII names, none of which needs an escape.
    appendBytes(m_out, "\"", 1);
    appendBytes(m_out, key, qsizetype(std::strlen(key)));
    appendBytes(m_out, "\" : ", 4);
    return m_out;
}

void ObjectText::strings(const char *name, const QStringList &texts)
{
    QByteArray &out = key(name);
    ArrayText array(out, depth());
    for (const QString &text : texts) {
        appendQuoted(array.element(), text);
    }
    array.end();
}

void ObjectText::end()
{
    if (!m_any) {
        appendBytes(m_out, "{}", 2);
        return;
    }
    appendBytes(m_out, "\n", 1);
    indent(m_out, m_depth);
    appendBytes(m_out, "}", 1);
}

QByteArray &ArrayText::element()
{
    makeRoom(m_out, 256);
    appendBytes(m_out, m_any ? ",\n" : "[\n", 2);
    m_any = true;
    indent(m_out, m_depth + 1);
    return m_out;
}

void ArrayText::end()
{
    if (!m_any) {
        appendBytes(m_out, "[]", 2);
        return;
    }
    appendBytes(m_out, "\n", 1);
    indent(m_out, m_depth);
    appendBytes(m_out, "]", 1);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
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
