#include "model/JobMemoryKeyDeclaration.h"

#include "model/Json.h"

namespace bramblet {

QString rawValue(JobMemoryKind kind)
{
    switch (kind) {
    case JobMemoryKind::number:
        return QStringLiteral("number");
    case JobMemoryKind::identifier:
        return QStringLiteral("identifier");
    case JobMemoryKind::url:
        return QStringLiteral("url");
    case JobMemoryKind::timestamp:
        return QStringLiteral("timestamp");
    case JobMemoryKind::text:
        break;
    }
    return QStringLiteral("text");
}

std::optional<JobMemoryKind> jobMemoryKindFromRawValue(const QString &text)
{
    for (auto k : {JobMemoryKind::number, JobMemoryKind::identifier, JobMemoryKind::url, JobMemoryKind::timestamp,
                   JobMemoryKind::text}) {
        if (rawValue(k) == text) {
            return k;
        }
    }
    return std::nullopt;
}

JobMemoryKeyDeclaration JobMemoryKeyDeclaration::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.string("key"), r.requiredEnum<JobMemoryKind>("kind", &jobMemoryKindFromRawValue)};
}

QJsonObject JobMemoryKeyDeclaration::toJson() const
{
    return json::Writer().set("key", key).set("kind", rawValue(kind));
}

} // namespace bramblet
