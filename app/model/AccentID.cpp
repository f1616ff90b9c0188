/*
 * Answers from one table with a row per accent, which holds its stored text and its hex colours
 * for light and dark themes. The enum value serves as the row index throughout, so both the text
 * mapping and the colour lookup rest on the table following the enum's order.
 */
#include "model/AccentID.h"

#include "model/Json.h"

namespace bramblet {

namespace {

struct AccentInfo {
    const char *raw;
    const char *light;
    const char *dark;
};

// Rows must stand in enum order: accentColor indexes with int(accent) and enumNames pairs row i
// with AccentID(i), so a misplaced row would store one accent under another's text. Null colours
// mark the accent that has none.
constexpr AccentInfo accentInfo[] = {
    {"themeDefault", nullptr, nullptr}, {"periwinkle", "465FD4", "7C93FF"}, {"blue", "266EA0", "5DB4F0"},
    {"teal", "23756F", "4CC9C0"},       {"green", "33754D", "7FC79B"},      {"amber", "8D6021", "FFA92E"},
    {"coral", "B4462A", "FF8F73"},      {"pink", "BF2D79", "F28BC1"},       {"violet", "794DD5", "B494F7"},
};

} // namespace

const std::array<AccentID, 9> &allAccentIDs()
{
    static const std::array<AccentID, 9> all = {
        AccentID::themeDefault, AccentID::periwinkle, AccentID::blue, AccentID::teal,   AccentID::green,
        AccentID::amber,        AccentID::coral,      AccentID::pink, AccentID::violet,
    };
    return all;
}

EnumNames<AccentID> enumNames(AccentID)
{
    static const auto names = [] {
        std::array<EnumName<AccentID>, std::size(accentInfo)> all{};
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = {AccentID(i), accentInfo[i].raw};
        return all;
    }();
    return names;
}

std::optional<HexColor> accentColor(AccentID accent, bool onLightTheme)
{
    const AccentInfo &info = accentInfo[int(accent)];
    const char *hex = onLightTheme ? info.light : info.dark;
    if (!hex)
        return std::nullopt;
    return HexColor::fromHex(QString::fromLatin1(hex));
}

AccentID accentIDFromJson(const QJsonValue &value)
{
    return enumFromText<AccentID>(json::toString(value)).value_or(AccentID::themeDefault);
}

} // namespace bramblet
