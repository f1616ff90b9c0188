// Reading and writing the API records with one list of fields per record. A record lists its
// members once, in `visit`, as (key, member) pairs; RecordReader and RecordWriter walk that list.
// Reading is strict where the record is: a required member that is missing, null or of another
// JSON kind fails the whole answer, naming the key path; optional members may be missing or null,
// and unknown keys are skipped. Writing leaves absent optional members out.

#pragma once

#include "Errors.h"
#include "JsonValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <type_traits>

namespace bramblet::mcp {

// A type counts as a record when its `visit` accepts a visitor called with a key and a member. The
// empty generic lambda stands in for the reader and the writer, so the check needs neither of
// them. `visit` is called on a non-const reference, which is why the writer has to cast away
// const.
template<class T>
concept JsonRecordType = requires(T &record)
{
    record.visit([](const char *, auto &) {});
};

// Chosen by partial specialization: the general case is false and `std::optional<T>` matches the
// second form. The reader and the writer branch on it at compile time.
template<class T>
struct IsOptional : std::false_type {};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template<class T>
struct IsList : std::false_type {};
template<class T>
struct IsList<QList<T>> : std::true_type {};

// A visitor that fills one record from one JSON object. A nested record gets a reader of its own
// with a longer path, so an error deep in an answer still names its place, such as
// `logs[3].content`.
class RecordReader {
public:
    template<JsonRecordType T>
    static T read(const QJsonObject &object, const QString &path = {})
    {
        // Value-initialised, so that plain number and boolean members start from zero or false,
        // not from indeterminate values.
        T record{};
        RecordReader reader(object, path);
        record.visit(reader);
        return record;
    }

    // Reads a whole answer body as one record.
    template<JsonRecordType T>
    static T readBody(const QByteArray &body)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            throw DecodeError(QStringLiteral("The answer is not valid JSON: ") + error.errorString());
        }
        if (!document.isObject()) {
            throw DecodeError(QStringLiteral("The answer is not a JSON object"));
        }
        return read<T>(document.object());
    }

    // Called by `visit` for one member. An absent key gives an undefined value, which is handled
    // like null: an optional member is reset, and a required one fails with its path. At the top
    // level the path is just the key; below it, path `project` and key `port` give `project.port`.
    template<class T>
    void operator()(const char *key, T &member)
    {
        const QString name = QString::fromLatin1(key);
        const QJsonValue value = m_object.value(name);
        const QString at = m_path.isEmpty() ? name : m_path + QLatin1Char('.') + name;
        if constexpr (IsOptional<T>::value) {
            if (value.isUndefined() || value.isNull()) {
                member.reset();
            } else {
                // Read into a separate value first, because the `readValue` overloads take the
                // bare type and not the optional around it.
                typename T::value_type inner{};
                readValue(value, inner, at);
                member = std::move(inner);
            }
        } else {
            if (value.isUndefined() || value.isNull()) {
                throw DecodeError(QStringLiteral("The answer is missing the value \"%1\"").arg(at));
            }
            readValue(value, member, at);
        }
    }

private:
    RecordReader(const QJsonObject &object, QString path)
        : m_object(object)
        , m_path(std::move(path))
    {}

    // Marked noreturn because it always throws; the callers rely on that when they dereference an
    // optional right after the check.
    [[noreturn]] static void mismatch(const QString &at, const char *expected)
    {
        throw DecodeError(QStringLiteral("The value \"%1\" in the answer is not %2").arg(at, QLatin1String(expected)));
    }

    static void readValue(const QJsonValue &value, QString &out, const QString &at)
    {
        if (!value.isString()) {
            mismatch(at, "a text");
        }
        out = value.toString();
    }
    static void readValue(const QJsonValue &value, bool &out, const QString &at)
    {
        if (!value.isBool()) {
            mismatch(at, "a boolean");
        }
        out = value.toBool();
    }
    static void readValue(const QJsonValue &value, qint64 &out, const QString &at)
    {
        const auto integer = jsonInteger(value);
        if (!integer) {
            mismatch(at, "an integer");
        }
        out = *integer;
    }
    static void readValue(const QJsonValue &value, qint32 &out, const QString &at)
    {
        // The 64-bit value is checked before it is narrowed: 2147483647 passes, while 2147483648
        // is refused and does not wrap to a negative number.
        const auto integer = jsonInteger(value);
        if (!integer || *integer < std::numeric_limits<qint32>::min() ||
            *integer > std::numeric_limits<qint32>::max()) {
            mismatch(at, "a 32-bit integer");
        }
        out = static_cast<qint32>(*integer);
    }
    static void readValue(const QJsonValue &value, quint16 &out, const QString &at)
    {
        // Accepts 0 to 65535. The check runs on the wide value, so 65536 is refused here and
        // cannot become 0 in the cast below.
        const auto integer = jsonInteger(value);
        if (!integer || *integer < 0 || *integer > 65535) {
            mismatch(at, "a port number");
        }
        out = static_cast<quint16>(*integer);
    }
    static void readValue(const QJsonValue &value, QStringList &out, const QString &at)
    {
        if (!value.isArray()) {
            mismatch(at, "a list");
        }
        for (const QJsonValue &element : value.toArray()) {
            if (!element.isString()) {
                mismatch(at, "a list of texts");
            }
            out.append(element.toString());
        }
    }
    // A member that is not a text is reported under its own key, so `environment.PORT` is named
    // and not just `environment`.
    static void readValue(const QJsonValue &value, QMap<QString, QString> &out, const QString &at)
    {
        if (!value.isObject()) {
            mismatch(at, "an object");
        }
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString()) {
                mismatch(at + QLatin1Char('.') + it.key(), "a text");
            }
            out.insert(it.key(), it.value().toString());
        }
    }
    template<JsonRecordType T>
    static void readValue(const QJsonValue &value, T &out, const QString &at)
    {
        if (!value.isObject()) {
            mismatch(at, "an object");
        }
        out = read<T>(value.toObject(), at);
    }
    // Elements are numbered from zero in the error path. An empty array leaves the list as it is,
    // and one bad element fails the whole read.
    template<JsonRecordType T>
    static void readValue(const QJsonValue &value, QList<T> &out, const QString &at)
    {
        if (!value.isArray()) {
            mismatch(at, "a list");
        }
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString element = QStringLiteral("%1[%2]").arg(at).arg(i);
            if (!array.at(i).isObject()) {
                mismatch(element, "an object");
            }
            out.append(read<T>(array.at(i).toObject(), element));
        }
    }

    // A reference, not a copy: the object must outlive the reader. `read` keeps to this, since its
    // reader ends before the call does.
    const QJsonObject &m_object;
    QString m_path;
};

// The counterpart of the reader: it collects the visited members in `m_object`. Nested records and
// lists go back through `write`, so each nested record is built by a writer of its own.
class RecordWriter {
public:
    template<JsonRecordType T>
    static QJsonObject write(const T &record)
    {
        RecordWriter writer;
        // The visit list is shared with the reader; writing only reads the members.
        const_cast<T &>(record).visit(writer);
        return writer.m_object;
    }

    template<JsonRecordType T>
    static QByteArray writeBody(const T &record)
    {
        return QJsonDocument(write(record)).toJson(QJsonDocument::Compact);
    }

    template<class T>
    void operator()(const char *key, const T &member)
    {
        // An absent optional adds no key at all, while a present but empty text is still written
        // as `""`. Update requests depend on this difference to tell a field left alone from one
        // set to nothing.
        if constexpr (IsOptional<T>::value) {
            if (member) {
                m_object.insert(QString::fromLatin1(key), toJson(*member));
            }
        } else {
            m_object.insert(QString::fromLatin1(key), toJson(member));
        }
    }

private:
    static QJsonValue toJson(const QString &value) { return value; }
    static QJsonValue toJson(bool value) { return value; }
    static QJsonValue toJson(qint64 value) { return value; }
    static QJsonValue toJson(qint32 value) { return value; }
    // QJsonValue has no constructor for 16-bit unsigned numbers; int holds the full range.
    static QJsonValue toJson(quint16 value) { return static_cast<int>(value); }
    static QJsonValue toJson(const QStringList &value) { return QJsonArray::fromStringList(value); }
    static QJsonValue toJson(const QMap<QString, QString> &value)
    {
        QJsonObject object;
        for (auto it = value.begin(); it != value.end(); ++it) {
            object.insert(it.key(), it.value());
        }
        return object;
    }
    template<JsonRecordType T>
    static QJsonValue toJson(const T &value)
    {
        return write(value);
    }
    template<JsonRecordType T>
    static QJsonValue toJson(const QList<T> &value)
    {
        QJsonArray array;
        for (const T &element : value) {
            array.append(write(element));
        }
        return array;
    }

    QJsonObject m_object;
};

} // namespace bramblet::mcp
