/*
 * Converts the declaration of a job's memory value between its struct and JSON, and words for
 * people what a value of each kind looks like. The kind is stored as text, so reordering the
 * enumerators does not affect saved declarations.
 */
#include "model/JobMemoryKeyDeclaration.h"

#include "model/Json.h"

namespace bramblet {

JobMemoryKeyDeclaration JobMemoryKeyDeclaration::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    // Filled by position, so the order must follow the members of the struct: key, then kind.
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

// The limits are only put into words here; no value is checked by this function.
QString jobMemoryKindText(JobMemoryKind kind)
{
    switch (kind) {
    case JobMemoryKind::number:
        return QStringLiteral("a number, digits only, at most 20");
    case JobMemoryKind::identifier:
        return QStringLiteral("an identifier: letters, digits and . _ : / -, starting with a letter or digit, at "
                              "most 200 characters");
    case JobMemoryKind::url:
        return QStringLiteral("an http or https link, at most 2 KB");
    case JobMemoryKind::timestamp:
        return QStringLiteral("an ISO 8601 date or date and time, such as 2026-11-15T08:00:00Z, at most 40 "
                              "characters");
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumerators. With no default label, compilers can warn when a new kind has no case.
    case JobMemoryKind::text:
        break;
    }
    return QStringLiteral("text, at most 4 KB");
}

} // namespace bramblet
