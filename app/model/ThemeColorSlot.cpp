/*
 * Expands the slot list of the header into a table of names and use texts, then serves slots,
 * names and use texts by the enum's integer value, which is the index into that table.
 */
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
// Stops the build when an entry is added to or removed from the list without a matching change of
// themeColorSlotCount.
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

EnumNames<ThemeColorSlot> enumNames(ThemeColorSlot)
{
    static const auto names = [] {
        std::array<EnumName<ThemeColorSlot>, themeColorSlotCount> all{};
        for (int i = 0; i < themeColorSlotCount; ++i)
            all[size_t(i)] = {ThemeColorSlot(i), slotInfo[i].name};
        return all;
    }();
    return names;
}

// The slot must be one of the enumerators, as its value is the index.
QString themeColorSlotUsage(ThemeColorSlot slot)
{
    return QString::fromLatin1(slotInfo[int(slot)].usage);
}

} // namespace bramblet
