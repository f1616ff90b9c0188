#pragma once

#include "model/HexColor.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace bramblet {

// An accent colour chosen in the settings; it replaces the theme's own accent.
enum class AccentID { themeDefault, periwinkle, blue, teal, green, amber, coral, pink, violet };

const std::array<AccentID, 9> &allAccentIDs();

// The stored text, which is also the identifier ("themeDefault", "periwinkle", ...).
QString accentIDRawValue(AccentID accent);
// Exact match of a stored text, or nothing.
std::optional<AccentID> accentIDFromString(const QString &raw);
// Lenient: any text that names no accent reads as themeDefault.
AccentID accentIDFromRawValue(const QString &raw);

// Accents come as a darker colour for light themes and a lighter one for dark themes; the theme
// default has none.
std::optional<HexColor> accentColor(AccentID accent, bool onLightTheme);

// JSON form: a single string. Reading a non-string throws JsonError; an unknown string is
// themeDefault. Inside a record read it with
// reader.lenientEnum("accent", &accentIDFromString, AccentID::themeDefault, AccentID::themeDefault).
AccentID accentIDFromJson(const QJsonValue &value);
QJsonValue accentIDToJson(AccentID accent);

} // namespace bramblet
