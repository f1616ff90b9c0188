/*
 * Converts the declaration of a result field between its struct and JSON, with the kind stored as
 * text rather than as a number.
 */
#include "model/JobFieldDeclaration.h"

#include "model/Json.h"

namespace bramblet {

JobFieldDeclaration JobFieldDeclaration::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobFieldDeclaration d;
    d.name = r.string("name");
    d.kind = r.requiredEnum<JobFieldKind>("kind");
    // Kept as plain text and not compiled here, so reading does not tell whether it is a valid
    // regular expression.
    d.pattern = r.optionalString("pattern");
    return d;
}

QJsonObject JobFieldDeclaration::toJson() const
{
    return json::Writer().set("name", name).set("kind", enumText(kind)).set("pattern", pattern);
}

// The unnamed parameter only picks the overload by enum type.
EnumNames<JobFieldKind> enumNames(JobFieldKind)
{
    static constexpr EnumName<JobFieldKind> names[] = {{JobFieldKind::number, "number"},
                                                       {JobFieldKind::identifier, "identifier"},
                                                       {JobFieldKind::url, "url"},
                                                       {JobFieldKind::text, "text"}};
    return names;
}

} // namespace bramblet
