/*
 * Gives log patterns their stored JSON form, their hash and the look of each severity. Reading and
 * writing use the same six keys, and both enums pass through the enumNames tables at the end, so
 * those texts are part of the stored format. The display functions depend on the severity alone,
 * apart from the colour, which can also depend on the appearance.
 */
#include "model/LogPattern.h"

#include "model/Json.h"

namespace bramblet {

QString LogPattern::symbolName(Severity severity)
{
    switch (severity) {
    case Severity::info:
        return QStringLiteral("info.circle.fill");
    case Severity::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Severity::error:
        // Error leaves the switch and shares the return below with any value outside the
        // enumeration, so every path yields a symbol.
        break;
    }
    return QStringLiteral("xmark.circle.fill");
}

QString LogPattern::label(Severity severity)
{
    switch (severity) {
    case Severity::info:
        return QStringLiteral("Info");
    case Severity::warning:
        return QStringLiteral("Warning");
    case Severity::error:
        break;
    }
    return QStringLiteral("Error");
}

QString LogPattern::colorHex(Severity severity, bool dark)
{
    switch (severity) {
    case Severity::info:
        return QStringLiteral("667EEA");
    case Severity::warning:
        return QStringLiteral("FB923C");
    case Severity::error:
        break;
    }
    // Only this colour differs between the appearances; info and warning ignore the dark flag.
    return dark ? QStringLiteral("EF4444") : QStringLiteral("B91C1C");
}

LogPattern LogPattern::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    LogPattern p;
    p.id = r.uuid("id");
    p.name = r.string("name");
    p.pattern = r.string("pattern");
    p.patternType = r.requiredEnum<PatternType>("patternType");
    p.severity = r.requiredEnum<Severity>("severity");
    p.isEnabled = r.boolean("isEnabled");
    return p;
}

QJsonObject LogPattern::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .set("pattern", pattern)
        .set("patternType", enumText(patternType))
        .set("severity", enumText(severity))
        .set("isEnabled", isEnabled);
}

size_t qHash(const LogPattern &p, size_t seed)
{
    // Covers the fields that equality compares, so equal patterns hash alike. A field that
    // equality ignores must not be added here.
    return qHashMulti(seed, p.id, p.name, p.pattern, static_cast<int>(p.patternType), static_cast<int>(p.severity),
                      p.isEnabled);
}

EnumNames<LogPattern::PatternType> enumNames(LogPattern::PatternType)
{
    static constexpr EnumName<LogPattern::PatternType> names[] = {{LogPattern::PatternType::text, "text"},
                                                                  {LogPattern::PatternType::regex, "regex"}};
    return names;
}

EnumNames<LogPattern::Severity> enumNames(LogPattern::Severity)
{
    // The ranking of severities comes from the enum's declaration order, not from the order of
    // this table.
    static constexpr EnumName<LogPattern::Severity> names[] = {{LogPattern::Severity::info, "info"},
                                                               {LogPattern::Severity::warning, "warning"},
                                                               {LogPattern::Severity::error, "error"}};
    return names;
}

} // namespace bramblet
