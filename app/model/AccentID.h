#pragma once

#include "model/EnumText.h"
#include "model/HexColor.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace bramblet {

// An accent colour chosen in the settings; it replaces the theme's own accent.
enum class AccentID { themeDefault, periwinkle, blue, teal, green, amber, coral, pink, violet };
EnumNames<AccentID> enumNames(AccentID);

const std::array<AccentID, 9> &allAccentIDs();

// The stored text is also the identifier ("themeDefault", "periwinkle", ...).
// Accents come as a darker colour for light themes and a lighter one for dark themes; the theme
// default has none.
std::optional<HexColor> accentColor(AccentID accent, bool onLightTheme);

// JSON form: a single string. Reading a non-string throws JsonError; an unknown string is
// themeDefault. Inside a record read it with
// reader.lenientEnum("accent", AccentID::themeDefault, AccentID::themeDefault).
AccentID accentIDFromJson(const QJsonValue &value);

} // namespace bramblet
