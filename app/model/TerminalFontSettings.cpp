/*
 * Reads and writes the terminal font; the size is clamped on reading only, and toJson writes
 * whatever the struct holds.
 */
#include "model/TerminalFontSettings.h"

#include "model/Json.h"

namespace bramblet {

TerminalFontSettings TerminalFontSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.optionalString("family"), r.clampedNumber("size", 12, 9, 24)};
}

QJsonObject TerminalFontSettings::toJson() const
{
    return json::Writer().set("family", family).set("size", size);
}

} // namespace bramblet
