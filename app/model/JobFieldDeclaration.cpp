#include "model/JobFieldDeclaration.h"

#include "model/Json.h"

namespace bramblet {

QString rawValue(JobFieldKind kind)
{
    switch (kind) {
    case JobFieldKind::number:
        return QStringLiteral("number");
    case JobFieldKind::identifier:
        return QStringLiteral("identifier");
    case JobFieldKind::url:
        return QStringLiteral("url");
    case JobFieldKind::text:
        break;
    }
    return QStringLiteral("text");
}

std::optional<JobFieldKind> jobFieldKindFromRawValue(const QString &text)
{
    for (auto k : {JobFieldKind::number, JobFieldKind::identifier, JobFieldKind::url, JobFieldKind::text}) {
        if (rawValue(k) == text) {
            return k;
        }
    }
    return std::nullopt;
}

JobFieldDeclaration JobFieldDeclaration::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobFieldDeclaration d;
    d.name = r.string("name");
    d.kind = r.requiredEnum<JobFieldKind>("kind", &jobFieldKindFromRawValue);
    d.pattern = r.optionalString("pattern");
    return d;
}

QJsonObject JobFieldDeclaration::toJson() const
{
    return json::Writer().set("name", name).set("kind", rawValue(kind)).set("pattern", pattern);
}

} // namespace bramblet
