/*
 * Codes one agent setting value to and from a JSON object whose "type" text names the alternative
 * held; a type outside the four known texts throws a JsonError.
 */
#include "model/AgentSettingValue.h"

#include "model/Json.h"

namespace bramblet {

AgentSettingValue AgentSettingValue::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    const QString type = r.string("type");
    if (type == QLatin1String("bool")) {
        // The implicit constructor wraps the reader's result, so its C++ type selects the variant
        // alternative.
        return r.boolean("boolValue");
    }
    if (type == QLatin1String("string")) {
        return r.string("stringValue");
    }
    if (type == QLatin1String("int")) {
        return r.int64("intValue");
    }
    if (type == QLatin1String("stringList")) {
        return r.requiredStringList("stringListValue");
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(type), QStringLiteral("type"));
}

QJsonObject AgentSettingValue::toJson() const
{
    switch (type()) {
    // type() is the variant's own index, so the pointer dereferenced in each case is not null.
    case Type::boolValue:
        return json::Writer().set("type", "bool").set("boolValue", *asBool());
    case Type::stringValue:
        return json::Writer().set("type", "string").set("stringValue", *asString());
    case Type::intValue:
        return json::Writer().set("type", "int").set("intValue", *asInt());
    case Type::stringListValue:
        break;
    }
    return json::Writer().set("type", "stringList").set("stringListValue", *asStringList());
}

} // namespace bramblet
