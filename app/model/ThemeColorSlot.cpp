#include "model/ThemeColorSlot.h"

namespace bramblet {

namespace {

struct SlotInfo {
    const char *name;
    const char *usage;
};

constexpr SlotInfo slotInfo[] = {
#define BRAMBLET_SLOT_INFO(name, usage) {#name, usage},
    BRAMBLET_THEME_COLOR_SLOTS(BRAMBLET_SLOT_INFO)
#undef BRAMBLET_SLOT_INFO
};
static_assert(std::size(slotInfo) == themeColorSlotCount);

} // namespace

const std::array<ThemeColorSlot, themeColorSlotCount> &allThemeColorSlots()
{
    static const std::array<ThemeColorSlot, themeColorSlotCount> all = [] {
        std::array<ThemeColorSlot, themeColorSlotCount> all{};
        for (int i = 0; i < themeColorSlotCount; ++i)
            all[size_t(i)] = ThemeColorSlot(i);
        return all;
    }();
    return all;
}

QString themeColorSlotName(ThemeColorSlot slot)
{
    return QString::fromLatin1(slotInfo[int(slot)].name);
}

QString themeColorSlotUsage(ThemeColorSlot slot)
{
    return QString::fromLatin1(slotInfo[int(slot)].usage);
}

std::optional<ThemeColorSlot> themeColorSlotFromName(QStringView name)
{
    for (int i = 0; i < themeColorSlotCount; ++i) {
        if (name == QLatin1String(slotInfo[i].name))
            return ThemeColorSlot(i);
    }
    return std::nullopt;
}

} // namespace bramblet
