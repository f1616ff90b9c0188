/*
 * Answers whether a JSON value is of a wanted kind and, if so, gives it as a Qt type; otherwise
 * the result is empty. Nothing is converted between kinds. The integer test in `jsonInteger` is
 * shared by `intValue` and the record reader, so both accept the same numbers.
 */
#include "JsonValue.h"

#include <QVariant>

#include <cmath>

namespace bramblet::mcp {

std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // A number held as a 64-bit integer is taken from the variant directly. Going through double
    // would round it above 2^53, so 9007199254740993 would end in 2.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        return variant.toLongLong();
    }
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
        return static_cast<qint64>(number);
    }
    return std::nullopt;
}

std::optional<QString> JsonValue::stringValue() const
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> JsonValue::intValue() const
{
    return jsonInteger(value);
}

std::optional<bool> JsonValue::boolValue() const
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QJsonObject> JsonValue::objectValue() const
{
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

std::optional<QList<JsonValue>> JsonValue::arrayValue() const
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<JsonValue> list;
    for (const QJsonValue &element : value.toArray()) {
        list.append(JsonValue{element});
    }
    return list;
}

std::optional<QStringList> JsonValue::stringArrayValue() const
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString()) {
            list.append(element.toString());
        }
    }
    return list;
}

std::optional<QMap<QString, QString>> JsonValue::stringDictionaryValue() const
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            map.insert(it.key(), it.value().toString());
        }
    }
    // An object without text members looks the same as a non-object here. Callers that must tell
    // `{}` apart have to ask `objectValue` as well, as `Arguments::stringMap` does.
    if (map.isEmpty()) {
        return std::nullopt;
    }
    return map;
}

} // namespace bramblet::mcp
