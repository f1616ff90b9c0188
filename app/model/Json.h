#pragma once

// The one JSON layer of the application: typed, strict reading with the tolerant rules of our
// stored files, and the writer of the profile folder.
//
// Reading rules: a missing key or JSON null takes the default (or std::nullopt for optionals);
// unknown keys are ignored; a value of the wrong JSON type throws JsonError naming the key path.
// Overloads without a fallback are required keys: missing or null throws.
//
//     Service Service::fromJson(const QJsonObject &object)
//     {
//         json::Reader r(object);
//         Service s;
//         s.id = r.uuid("id");                                   // required
//         s.name = r.string("name");                             // required
//         s.environment = r.stringMap<QString>("environment", &json::toString);
//         s.links = r.list("links", &ProjectLink::fromJson);     // missing -> empty
//         s.port = r.optionalInteger("port", 0, 65535);          // out of range throws
//         s.projectId = r.optionalUuid("projectId");
//         s.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
//         return s;
//     }
//     QJsonObject Service::toJson() const
//     {
//         return json::Writer()
//             .set("id", id).set("name", name).set("port", port)  // optional: left out when empty
//             .list("links", links, &ProjectLink::toJson)
//             .set("createdAt", createdAt)                        // seconds since 2001-01-01 UTC
//             .object();
//     }
//
// Enumerations with a name table (model/EnumText.h) are written with set() like any value and read
// with enumValue(), requiredEnum(), optionalEnum() or lenientEnum():
//
//     s.axis = r.requiredEnum<SplitAxis>("axis");
//     s.notify = r.enumValue("notify", JobNotify::attentionOrFailure);
//
// Files of the profile folder are written with profileBytes() (sorted keys, indented, no null,
// finite numbers) and read with parseObject().

#include "model/EnumText.h"
#include "model/Error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace bramblet::json {

// ---------------------------------------------------------------------------------------------
// Single values. Each throws JsonError (without a key path) when the value has the wrong type;
// Reader adds the key.

QString describe(const QJsonValue &value); // "a string", "the number 3", "null", ...
[[noreturn]] void throwMismatch(const char *expected, const QJsonValue &found);

bool toBool(const QJsonValue &value);
QString toString(const QJsonValue &value);
double toNumber(const QJsonValue &value);
qint64 toInt64(const QJsonValue &value);                           // whole numbers only
qint64 toInteger(const QJsonValue &value, qint64 min, qint64 max); // out of range throws
int toInt32(const QJsonValue &value);
QUuid toUuid(const QJsonValue &value);
QDateTime toDate(const QJsonValue &value); // seconds since 2001-01-01T00:00:00Z, in UTC
QJsonObject toObject(const QJsonValue &value);
QJsonArray toArray(const QJsonValue &value);
QStringList toStringList(const QJsonValue &value);

// The 36-character hyphenated form, hexadecimal digits in either case; nothing else (no braces).
std::optional<QUuid> parseUuid(const QString &text);
// Upper-case, 36 characters, no braces.
QString uuidText(const QUuid &uuid);

// Seconds since 2001-01-01T00:00:00Z, the date form of every stored file.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds); // invalid date when out of range
QDateTime referenceDate();

// NaN becomes 0 and infinities the largest finite value of their sign, so that a document holding
// a stray non-finite number can still be written.
double finiteNumber(double value);

// ---------------------------------------------------------------------------------------------
// Values to JSON.

inline QJsonValue value(bool v)
{
    return v;
}
inline QJsonValue value(int v)
{
    return v;
}
inline QJsonValue value(qint64 v)
{
    return v;
}
inline QJsonValue value(quint16 v)
{
    return int(v);
}
inline QJsonValue value(double v)
{
    return finiteNumber(v);
}
inline QJsonValue value(const QString &v)
{
    return v;
}
inline QJsonValue value(const char *v)
{
    return QString::fromUtf8(v);
}
inline QJsonValue value(const QUuid &v)
{
    return uuidText(v);
}
inline QJsonValue value(const QDateTime &v)
{
    return secondsSinceReferenceDate(v);
}
inline QJsonValue value(const QJsonObject &v)
{
    return v;
}
inline QJsonValue value(const QJsonArray &v)
{
    return v;
}
inline QJsonValue value(const QJsonValue &v)
{
    return v;
}
// An enumeration with a name table (model/EnumText.h) is written as its text.
template<NamedEnum E>
QJsonValue value(E v)
{
    return enumText(v);
}
QJsonValue value(const QStringList &v);
QJsonValue value(const QList<QUuid> &v);
QJsonValue value(const QSet<QUuid> &v); // sorted, so that rewriting an unchanged set is stable

// A string naming a case of the enumeration; any other string throws.
template<NamedEnum E>
E toEnum(const QJsonValue &value)
{
    const QString text = toString(value);
    if (const std::optional<E> e = enumFromText<E>(text))
        return *e;
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

namespace detail {

template<class F>
inline constexpr bool takesValue = std::is_invocable_v<F, const QJsonValue &>;

template<class F>
decltype(auto) readElement(F &&read, const QJsonValue &element)
{
    if constexpr (takesValue<F>)
        return std::invoke(std::forward<F>(read), element);
    else
        return std::invoke(std::forward<F>(read), toObject(element));
}

template<class F>
using ElementOf = std::decay_t<decltype(readElement(std::declval<F &>(), QJsonValue()))>;

template<class T, class F>
using ElementType = std::conditional_t<std::is_void_v<T>, ElementOf<F>, T>;

template<class F, class T>
QJsonValue writeElement(F &&write, const T &item)
{
    return QJsonValue(std::invoke(std::forward<F>(write), item));
}

struct DefaultWrite {
    template<class T>
    QJsonValue operator()(const T &v) const
    {
        return json::value(v);
    }
};

} // namespace detail

// A JSON array read element by element (for lists nested in maps or arrays); an element that
// fails throws with "[i]" in the error's path.
template<class F>
QList<detail::ElementOf<F>> toList(const QJsonValue &value, F &&read)
{
    const QJsonArray items = toArray(value);
    QList<detail::ElementOf<F>> result;
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        try {
            result.append(detail::ElementOf<F>(detail::readElement(read, items.at(i))));
        } catch (const JsonError &e) {
            throw e.atIndex(i);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

class Reader {
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    {}
    // A reader over a value that must be an object.
    static Reader of(const QJsonValue &value) { return Reader(toObject(value)); }

    const QJsonObject &object() const { return m_object; }
    // Present and not null.
    bool has(const QString &key) const;
    // The value under the key; Undefined when missing or null.
    QJsonValue raw(const QString &key) const;

    // Required: missing or null throws.
    QString string(const QString &key) const;
    bool boolean(const QString &key) const;
    qint64 int64(const QString &key) const;
    int int32(const QString &key) const;
    double number(const QString &key) const;
    QUuid uuid(const QString &key) const;
    QDateTime date(const QString &key) const;
    QJsonObject object(const QString &key) const;
    QJsonArray array(const QString &key) const;
    QStringList requiredStringList(const QString &key) const;

    // Defaulted: missing or null gives the fallback.
    QString string(const QString &key, const QString &fallback) const;
    bool boolean(const QString &key, bool fallback) const;
    qint64 int64(const QString &key, qint64 fallback) const;
    int int32(const QString &key, int fallback) const;
    double number(const QString &key, double fallback) const;
    QDateTime date(const QString &key, const QDateTime &fallback) const;
    QStringList stringList(const QString &key) const; // missing -> empty
    QList<QUuid> uuidList(const QString &key) const;  // missing -> empty
    QSet<QUuid> uuidSet(const QString &key) const;    // missing -> empty; duplicates collapse

    // Optional: missing or null gives std::nullopt.
    std::optional<QString> optionalString(const QString &key) const;
    std::optional<bool> optionalBool(const QString &key) const;
    std::optional<qint64> optionalInt64(const QString &key) const;
    std::optional<int> optionalInt32(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    std::optional<QUuid> optionalUuid(const QString &key) const;
    std::optional<QDateTime> optionalDate(const QString &key) const;
    std::optional<QList<QUuid>> optionalUuidList(const QString &key) const;

    // Ranged integers. integer()/optionalInteger() reject a value outside [min, max];
    // clampedInt() and clampedNumber() pull it inside.
    qint64 integer(const QString &key, qint64 fallback, qint64 min, qint64 max) const;
    qint64 requiredInteger(const QString &key, qint64 min, qint64 max) const;
    std::optional<qint64> optionalInteger(const QString &key, qint64 min, qint64 max) const;
    qint64 clampedInt(const QString &key, qint64 fallback, qint64 min, qint64 max) const;
    double clampedNumber(const QString &key, double fallback, double min, double max) const;

    // Lists of records or values. `read` takes a QJsonObject (elements must be objects) or a
    // QJsonValue. An element that fails fails the list, with "key[i]" in the error's path.
    template<class T = void, class F>
    QList<detail::ElementType<T, F>> list(const QString &key, F &&read) const
    {
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return {};
        return readList<detail::ElementType<T, F>>(key, v, read);
    }
    template<class T = void, class F>
    QList<detail::ElementType<T, F>> requiredList(const QString &key, F &&read) const
    {
        return readList<detail::ElementType<T, F>>(key, required(key), read);
    }
    template<class T = void, class F>
    std::optional<QList<detail::ElementType<T, F>>> optionalList(const QString &key, F &&read) const
    {
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return std::nullopt;
        return readList<detail::ElementType<T, F>>(key, v, read);
    }

    // A map keyed by UUID, stored as an array alternating key and value. Odd length throws.
    template<class V = void, class F>
    QMap<QUuid, detail::ElementType<V, F>> uuidMap(const QString &key, F &&readValue) const
    {
        using Value = detail::ElementType<V, F>;
        QMap<QUuid, Value> result;
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return result;
        const QJsonArray items = within(key, [&] { return toArray(v); });
        if (items.size() % 2 != 0)
            throw JsonError(QStringLiteral("expected alternating keys and values, found an array "
                                           "of odd length %1")
                                .arg(items.size()),
                            key);
        for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
            QUuid id;
            try {
                id = toUuid(items.at(i));
            } catch (const JsonError &e) {
                throw e.atIndex(i).inKey(key);
            }
            try {
                result.insert(id, Value(detail::readElement(readValue, items.at(i + 1))));
            } catch (const JsonError &e) {
                throw e.atIndex(i + 1).inKey(key);
            }
        }
        return result;
    }

    // A map keyed by text, stored as a JSON object.
    template<class V = void, class F>
    QMap<QString, detail::ElementType<V, F>> stringMap(const QString &key, F &&readValue) const
    {
        using Value = detail::ElementType<V, F>;
        QMap<QString, Value> result;
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return result;
        const QJsonObject members = within(key, [&] { return toObject(v); });
        for (auto it = members.begin(); it != members.end(); ++it) {
            try {
                result.insert(it.key(), detail::readElement(readValue, it.value()));
            } catch (const JsonError &e) {
                throw e.inKey(it.key()).inKey(key);
            }
        }
        return result;
    }

    // A nested record.
    template<class F>
    auto record(const QString &key, F &&read, detail::ElementOf<F> fallback) const
    {
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return fallback;
        return within(key, [&] { return detail::ElementOf<F>(detail::readElement(read, v)); });
    }
    template<class F>
    auto requiredRecord(const QString &key, F &&read) const
    {
        const QJsonValue v = required(key);
        return within(key, [&] { return detail::ElementOf<F>(detail::readElement(read, v)); });
    }
    template<class F>
    auto optionalRecord(const QString &key, F &&read) const
    {
        using T = detail::ElementOf<F>;
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return std::optional<T>();
        return within(key, [&] { return std::optional<T>(detail::readElement(read, v)); });
    }

    // Enumerations with a name table (model/EnumText.h), stored as their text.
    // enumValue(): an unknown text throws. lenientEnum(): an unknown text gives `unknown`.
    // A value that is not a string always throws.
    template<NamedEnum E>
    E enumValue(const QString &key, E fallback) const
    {
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return fallback;
        return within(key, [&] { return toEnum<E>(v); });
    }
    template<NamedEnum E>
    E requiredEnum(const QString &key) const
    {
        const QJsonValue v = required(key);
        return within(key, [&] { return toEnum<E>(v); });
    }
    template<NamedEnum E>
    std::optional<E> optionalEnum(const QString &key) const
    {
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return std::nullopt;
        return within(key, [&] { return toEnum<E>(v); });
    }
    template<NamedEnum E>
    E lenientEnum(const QString &key, E fallback, E unknown) const
    {
        const QJsonValue v = raw(key);
        if (v.isUndefined())
            return fallback;
        const QString text = within(key, [&] { return toString(v); });
        return enumFromText<E>(text).value_or(unknown);
    }

    // Runs `f`, putting the key in front of the path of any JsonError it throws.
    template<class F>
    static auto within(const QString &key, F &&f) -> decltype(f())
    {
        try {
            return f();
        } catch (const JsonError &e) {
            throw e.inKey(key);
        }
    }

private:
    QJsonValue required(const QString &key) const;

    template<class T, class F>
    QList<T> readList(const QString &key, const QJsonValue &v, F &read) const
    {
        const QJsonArray items = within(key, [&] { return toArray(v); });
        QList<T> result;
        result.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            try {
                result.append(T(detail::readElement(read, items.at(i))));
            } catch (const JsonError &e) {
                throw e.atIndex(i).inKey(key);
            }
        }
        return result;
    }

    QJsonObject m_object;
};

// ---------------------------------------------------------------------------------------------

class Writer {
public:
    Writer() = default;
    explicit Writer(QJsonObject start)
        : m_object(std::move(start))
    {}

    // Any value json::value() knows. An empty optional leaves the key out.
    template<class T>
    Writer &set(const QString &key, const T &v)
    {
        m_object.insert(key, json::value(v));
        return *this;
    }
    template<class T>
    Writer &set(const QString &key, const std::optional<T> &v)
    {
        if (v)
            set(key, *v);
        else
            m_object.remove(key);
        return *this;
    }

    // Lists; `write` gives a QJsonObject or QJsonValue for one item (a member function pointer
    // such as &Service::toJson works).
    template<class T, class F = detail::DefaultWrite>
    Writer &list(const QString &key, const QList<T> &items, F &&write = {})
    {
        m_object.insert(key, array(items, write));
        return *this;
    }
    template<class T, class F = detail::DefaultWrite>
    Writer &list(const QString &key, const std::optional<QList<T>> &items, F &&write = {})
    {
        if (items)
            list(key, *items, write);
        return *this;
    }

    template<class V, class F = detail::DefaultWrite>
    Writer &uuidMap(const QString &key, const QMap<QUuid, V> &map, F &&writeValue = {})
    {
        QJsonArray items;
        for (auto it = map.begin(); it != map.end(); ++it) {
            items.append(uuidText(it.key()));
            items.append(detail::writeElement(writeValue, it.value()));
        }
        m_object.insert(key, items);
        return *this;
    }

    template<class V, class F = detail::DefaultWrite>
    Writer &stringMap(const QString &key, const QMap<QString, V> &map, F &&writeValue = {})
    {
        QJsonObject members;
        for (auto it = map.begin(); it != map.end(); ++it)
            members.insert(it.key(), detail::writeElement(writeValue, it.value()));
        m_object.insert(key, members);
        return *this;
    }

    const QJsonObject &object() const { return m_object; }
    operator QJsonObject() const { return m_object; }

    template<class T, class F = detail::DefaultWrite>
    static QJsonArray array(const QList<T> &items, F &&write = {})
    {
        QJsonArray result;
        for (const T &item : items)
            result.append(detail::writeElement(write, item));
        return result;
    }

private:
    QJsonObject m_object;
};

// ---------------------------------------------------------------------------------------------
// Documents.

// Parses a whole document that must be a JSON object; a syntax error or another top-level type
// throws JsonError.
QJsonObject parseObject(const QByteArray &bytes);

// The profile folder's form of a document: keys sorted, indented, non-finite numbers made finite
// and null members left out, so that every document can be written.
QByteArray profileBytes(const QJsonObject &object);
// The same clean-up without serialising.
QJsonValue sanitized(const QJsonValue &value);

} // namespace bramblet::json
