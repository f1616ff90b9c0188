#include "model/JobMemoryKeyDeclaration.h"

#include "model/Json.h"

namespace bramblet {

JobMemoryKeyDeclaration JobMemoryKeyDeclaration::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.string("key"), r.requiredEnum<JobMemoryKind>("kind")};
}

QJsonObject JobMemoryKeyDeclaration::toJson() const
{
    return json::Writer().set("key", key).set("kind", enumText(kind));
}

EnumNames<JobMemoryKind> enumNames(JobMemoryKind)
{
    static constexpr EnumName<JobMemoryKind> names[] = {{JobMemoryKind::number, "number"},
                                                        {JobMemoryKind::identifier, "identifier"},
                                                        {JobMemoryKind::url, "url"},
                                                        {JobMemoryKind::timestamp, "timestamp"},
                                                        {JobMemoryKind::text, "text"}};
    return names;
}

} // namespace bramblet
