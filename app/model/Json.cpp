/*
 * Converts between parsed JSON and typed C++ values, strictly: a value of the wrong type throws
 * instead of quietly becoming a default. Free functions such as toInt64() and toUuid() check and
 * convert one value and know nothing of keys. The Reader methods look a key up with raw(), has()
 * or required() and run the conversion inside within(), which adds the key to the error's path. In
 * the other direction value() gives the stored form of lists and sets, and profileBytes() cleans a
 * whole document before turning it into text.
 */
#include "model/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bramblet::json {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceMsecs = Q_INT64_C(978307200000);
// About ±31,000 years: far beyond any real date, and small enough that the milliseconds stay
// exact in a double, so a date read and written again does not drift.
constexpr double maxReferenceSeconds = 1e12;

// Spelled out as ASCII ranges because QChar::isDigit() would also accept digits of other scripts.
bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// Supplies the "found ..." half of error messages. Strings, arrays and objects are named by kind
// only, so their contents stay out of the message.
QString describe(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Seventeen significant digits tell any two different doubles apart; 0.1 shows as
        // 0.10000000000000001.
        return QStringLiteral("the number ") + QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Builds the message the type checks share, such as "expected a string, found null". It carries no
// path; a caller that knows the key or index adds it.
void throwMismatch(const char *expected, const QJsonValue &found)
{
    throw JsonError(QStringLiteral("expected %1, found %2").arg(QString::fromUtf8(expected), describe(found)));
}

// The type test must come first: QJsonValue::toBool() answers false for any other type, which
// would hide a wrong value. toString(), toNumber(), toObject() and toArray() test first for the
// same reason.
bool toBool(const QJsonValue &value)
{
    if (!value.isBool())
        throwMismatch("a boolean", value);
    return value.toBool();
}

QString toString(const QJsonValue &value)
{
    if (!value.isString())
        throwMismatch("a string", value);
    return value.toString();
}

double toNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        throwMismatch("a number", value);
    return value.toDouble();
}

qint64 toInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        throwMismatch("an integer", value);
    // toInteger() answers its default when the number is not whole or does not fit; two
    // different defaults tell that apart from a real value without losing precision.
    const qint64 a = value.toInteger(0);
    // For 3 both calls answer 3; for 2.5 they answer 0 and 1, so a and b differ.
    const qint64 b = value.toInteger(1);
    if (a != b) {
        // Both branches throw; this only picks the message. 1e300 equals its own truncation, so it
        // is whole but too large, while 2.5 is not an integer at all.
        const double d = value.toDouble();
        if (d == std::trunc(d))
            throw JsonError(QStringLiteral("expected a 64-bit integer, found %1").arg(describe(value)));
        throwMismatch("an integer", value);
    }
    return a;
}

// Both limits are inclusive. With 0 and 65535, the value 70000 throws "expected an integer from 0
// to 65535, found 70000".
qint64 toInteger(const QJsonValue &value, qint64 min, qint64 max)
{
    const qint64 v = toInt64(value);
    if (v < min || v > max)
        throw JsonError(QStringLiteral("expected an integer from %1 to %2, found %3").arg(min).arg(max).arg(v));
    return v;
}

int toInt32(const QJsonValue &value)
{
    // The cast loses nothing, because toInteger() has already thrown for a value outside 32 bits,
    // such as 2147483648.
    return int(toInteger(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

std::optional<QUuid> parseUuid(const QString &text)
{
    // Besides rejecting braces, the exact length keeps the at(i) calls below in bounds.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at indexes 8, 13, 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text.at(i) != u'-' : !isHex(text.at(i)))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

// QUuid writes lower-case digits, hence toUpper(). parseUuid() accepts either case, so the text
// reads back as the same id.
QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QUuid toUuid(const QJsonValue &value)
{
    if (!value.isString())
        throwMismatch("a UUID string", value);
    // Parsed with the strict check, not QUuid::fromString() directly, which would also take the
    // form with braces. The error below quotes at most 64 characters, so a long string cannot
    // swamp the message.
    const std::optional<QUuid> uuid = parseUuid(value.toString());
    if (!uuid)
        throw JsonError(QStringLiteral("expected a UUID, found \"%1\"").arg(value.toString().left(64)));
    return *uuid;
}

QDateTime referenceDate()
{
    return QDateTime::fromMSecsSinceEpoch(referenceMsecs, Qt::UTC);
}

// Keeps milliseconds as the fraction: 978307201500 ms since the Unix epoch gives 1.5. An invalid
// date gives 0, which reads back as the reference date and not as an invalid one.
double secondsSinceReferenceDate(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    return double(date.toMSecsSinceEpoch() - referenceMsecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // isfinite() is needed besides the limit, since a comparison with NaN is false and NaN would
    // pass. Checking before the conversion keeps the milliseconds within 1e15, which fits a
    // qint64.
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxReferenceSeconds)
        return {};
    // Rounds to the nearest millisecond instead of cutting off, so a product just below a whole
    // number does not lose one.
    const qint64 msecs = qint64(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(referenceMsecs + msecs, Qt::UTC);
}

QDateTime toDate(const QJsonValue &value)
{
    if (!value.isDouble())
        throwMismatch("a date (seconds since 2001-01-01)", value);
    // An invalid date is how dateFromReferenceSeconds() reports a number out of range; here it
    // becomes an error.
    const QDateTime date = dateFromReferenceSeconds(value.toDouble());
    if (!date.isValid())
        throw JsonError(QStringLiteral("date out of range: %1").arg(describe(value)));
    return date;
}

QJsonObject toObject(const QJsonValue &value)
{
    if (!value.isObject())
        throwMismatch("an object", value);
    return value.toObject();
}

QJsonArray toArray(const QJsonValue &value)
{
    if (!value.isArray())
        throwMismatch("an array", value);
    return value.toArray();
}

// The first element that is not a string ends the read. Its index goes into the path, so a bad
// third element is reported at index 2.
QStringList toStringList(const QJsonValue &value)
{
    const QJsonArray items = toArray(value);
    QStringList result;
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        try {
            result.append(toString(items.at(i)));
        } catch (const JsonError &e) {
            throw e.atIndex(i);
        }
    }
    return result;
}

double finiteNumber(double value)
{
    if (std::isnan(value))
        return 0;
    // Uses -max() for negative infinity because numeric_limits<double>::min() is the smallest
    // positive normal value, not the lowest one.
    if (std::isinf(value))
        return value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    return value;
}

QJsonValue value(const QStringList &v)
{
    return QJsonArray::fromStringList(v);
}

// Keeps the order of the list, unlike the overload for sets.
QJsonValue value(const QList<QUuid> &v)
{
    QJsonArray result;
    for (const QUuid &id : v)
        result.append(uuidText(id));
    return result;
}

QJsonValue value(const QSet<QUuid> &v)
{
    QStringList texts;
    texts.reserve(v.size());
    for (const QUuid &id : v)
        texts.append(uuidText(id));
    // QSet has no defined iteration order; without sorting, the same set could be written
    // differently each time.
    texts.sort();
    return QJsonArray::fromStringList(texts);
}

// ---------------------------------------------------------------------------------------------

bool Reader::has(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    return !v.isUndefined() && !v.isNull();
}

// Folds null into Undefined, so callers with a fallback need a single isUndefined() test.
QJsonValue Reader::raw(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
}

// Looks the key up itself instead of using raw(), which would lose the difference between a
// missing key and a null one that the two messages report.
QJsonValue Reader::required(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined())
        throw JsonError(QStringLiteral("required key is missing"), key);
    if (v.isNull())
        throw JsonError(QStringLiteral("required key is null"), key);
    return v;
}

// A wrong type is detected by toString(), which does not know the key; within() adds it. The other
// required reads follow the same pattern with their own converter.
QString Reader::string(const QString &key) const
{
    return within(key, [&] { return toString(required(key)); });
}

bool Reader::boolean(const QString &key) const
{
    return within(key, [&] { return toBool(required(key)); });
}

qint64 Reader::int64(const QString &key) const
{
    return within(key, [&] { return toInt64(required(key)); });
}

int Reader::int32(const QString &key) const
{
    return within(key, [&] { return toInt32(required(key)); });
}

double Reader::number(const QString &key) const
{
    return within(key, [&] { return toNumber(required(key)); });
}

QUuid Reader::uuid(const QString &key) const
{
    return within(key, [&] { return toUuid(required(key)); });
}

QDateTime Reader::date(const QString &key) const
{
    return within(key, [&] { return toDate(required(key)); });
}

QJsonObject Reader::object(const QString &key) const
{
    return within(key, [&] { return toObject(required(key)); });
}

QJsonArray Reader::array(const QString &key) const
{
    return within(key, [&] { return toArray(required(key)); });
}

QStringList Reader::requiredStringList(const QString &key) const
{
    return within(key, [&] { return toStringList(required(key)); });
}

// The fallback covers only a missing or null key. A present value of the wrong type still throws,
// here and in the other overloads with a fallback.
QString Reader::string(const QString &key, const QString &fallback) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toString(v); });
}

bool Reader::boolean(const QString &key, bool fallback) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toBool(v); });
}

qint64 Reader::int64(const QString &key, qint64 fallback) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toInt64(v); });
}

int Reader::int32(const QString &key, int fallback) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toInt32(v); });
}

double Reader::number(const QString &key, double fallback) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toNumber(v); });
}

QDateTime Reader::date(const QString &key, const QDateTime &fallback) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toDate(v); });
}

QStringList Reader::stringList(const QString &key) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? QStringList() : within(key, [&] { return toStringList(v); });
}

// The element type is deduced from toUuid(), which takes each array element as it is. One
// malformed id fails the whole list.
QList<QUuid> Reader::uuidList(const QString &key) const
{
    return list(key, &toUuid);
}

// Goes through the list so that a bad id is still reported with its array index.
QSet<QUuid> Reader::uuidSet(const QString &key) const
{
    const QList<QUuid> ids = uuidList(key);
    return QSet<QUuid>(ids.begin(), ids.end());
}

// has() rules out missing and null first, so the required overload called afterwards can fail only
// on the value itself. The other optional reads of single values work the same way.
std::optional<QString> Reader::optionalString(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return string(key);
}

std::optional<bool> Reader::optionalBool(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}

std::optional<qint64> Reader::optionalInt64(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return int64(key);
}

std::optional<int> Reader::optionalInt32(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return int32(key);
}

std::optional<double> Reader::optionalNumber(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return number(key);
}

std::optional<QUuid> Reader::optionalUuid(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return uuid(key);
}

std::optional<QDateTime> Reader::optionalDate(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    return date(key);
}

// An empty array gives an empty list, not std::nullopt, so callers can tell it from a missing key.
std::optional<QList<QUuid>> Reader::optionalUuidList(const QString &key) const
{
    return optionalList(key, &toUuid);
}

// The limits apply only to a stored value; the fallback is returned unchecked and may lie outside
// them.
qint64 Reader::integer(const QString &key, qint64 fallback, qint64 min, qint64 max) const
{
    const QJsonValue v = raw(key);
    return v.isUndefined() ? fallback : within(key, [&] { return toInteger(v, min, max); });
}

qint64 Reader::requiredInteger(const QString &key, qint64 min, qint64 max) const
{
    return within(key, [&] { return toInteger(required(key), min, max); });
}

std::optional<qint64> Reader::optionalInteger(const QString &key, qint64 min, qint64 max) const
{
    if (!has(key))
        return std::nullopt;
    return requiredInteger(key, min, max);
}

// The fallback is clamped too, unlike in integer(). With limits 1 and 240, a stored 500 gives 240,
// but 2.5 or a string still throws in int64(). std::clamp() requires min not to exceed max.
qint64 Reader::clampedInt(const QString &key, qint64 fallback, qint64 min, qint64 max) const
{
    return std::clamp(int64(key, fallback), min, max);
}

double Reader::clampedNumber(const QString &key, double fallback, double min, double max) const
{
    const double v = number(key, fallback);
    // Raise first, then lower: a NaN fallback still ends inside the range.
    return std::min(std::max(v, min), max);
}

// ---------------------------------------------------------------------------------------------

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QStringLiteral("not valid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    // A top-level array is valid JSON and passes the parser, so it needs this check of its own.
    if (!document.isObject())
        throw JsonError(QStringLiteral("expected a JSON object at the top level"));
    return document.object();
}

// Rebuilds the value recursively, replacing non-finite numbers and dropping null object members.
// Readers treat a missing key and a null one alike, so leaving the member out loses nothing for
// defaulted and optional reads.
QJsonValue sanitized(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return std::isfinite(d) ? value : QJsonValue(finiteNumber(d));
    }
    case QJsonValue::Array: {
        // Nulls inside an array are kept: removing one would shift later elements, and arrays that
        // alternate keys and values depend on position.
        QJsonArray result;
        for (const QJsonValue &item : value.toArray())
            result.append(sanitized(item));
        return result;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QJsonObject result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isNull() || it.value().isUndefined())
                continue;
            result.insert(it.key(), sanitized(it.value()));
        }
        return result;
    }
    default:
        return value;
    }
}

namespace {

// Whether sanitized() would give the value back as it is: reading a large tree is much cheaper
// than building it again key by key.
bool isSanitized(const QJsonValue &value)
{
    // Must follow the same rules as sanitized(). A rule added only there would be skipped by
    // profileBytes() whenever this function answers true.
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &item) { return isSanitized(item); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Stops at the first member that needs cleaning, since one is enough to require a rebuild.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isNull() || it.value().isUndefined() || !isSanitized(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

// Copies the tree through sanitized() only when something in it has to change; otherwise the
// object is written as it stands.
QByteArray profileBytes(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the indented text is already in key order.
    const QJsonObject clean = isSanitized(object) ? object : sanitized(object).toObject();
    return QJsonDocument(clean).toJson(QJsonDocument::Indented);
}

} // namespace bramblet::json
