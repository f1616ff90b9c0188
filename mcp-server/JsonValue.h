// The generic JSON value that carries request params, tool arguments and results. It keeps the
// parsed QJsonValue and answers the typed questions the handlers ask, each giving nothing when the
// value is of another kind: a numeric text is never a number, a number never a boolean.

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet::mcp {

// An integer is a JSON number without a fractional part that fits 64 bits; 3.0 counts, 3.5 does not.
std::optional<qint64> jsonInteger(const QJsonValue &value);

struct JsonValue {
    QJsonValue value;

    std::optional<QString> stringValue() const;
    std::optional<qint64> intValue() const;
    std::optional<bool> boolValue() const;
    std::optional<QJsonObject> objectValue() const;
    std::optional<QList<JsonValue>> arrayValue() const;
    // The array's string elements in order; other elements are dropped.
    std::optional<QStringList> stringArrayValue() const;
    // The object's string members; absent when no member holds a string.
    std::optional<QMap<QString, QString>> stringDictionaryValue() const;

    bool operator==(const JsonValue &) const = default;
};

// Tool arguments: the call's "arguments" object, each member a JsonValue.
using ToolArguments = QJsonObject;

inline JsonValue argumentValue(const ToolArguments &arguments, const QString &name)
{
    return JsonValue{arguments.value(name)};
}

} // namespace bramblet::mcp
