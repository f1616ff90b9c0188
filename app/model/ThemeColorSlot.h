/*
 * Defines the colour slots of a theme once, as a macro list, from which both the enum here and the
 * table of names and use texts in the source file are expanded, so their orders can't drift apart.
 * A slot's position in the list is its integer value, and that value indexes the table as well as
 * the colour array of ThemeColors. Moving an entry renumbers slots, which theme descriptions
 * survive because they key colours by name; renaming one makes its old key count for nothing.
 */
#pragma once

#include "model/EnumText.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace bramblet {

// The 26 named colours of a theme, in their fixed order: X(name, use text). The names are the keys
// of a theme description's colour map and the accessor names of the theme object.
#define BRAMBLET_THEME_COLOR_SLOTS(X)                                                                                  \
    X(window, "Window background, shown while the window resizes")                                                     \
    X(chrome, "Status bar and the row of pane tabs")                                                                   \
    X(pane, "Pane content, behind terminal text and logs")                                                             \
    X(paneHeader, "Pane headers and the selected view tab")                                                            \
    X(collapsedRow, "A collapsed pane's row")                                                                          \
    X(control, "Text fields, chips and other inset controls")                                                          \
    X(hover, "A row or button under the pointer")                                                                      \
    X(selection, "A selected row")                                                                                     \
    X(hairline, "1pt lines between panes and rows")                                                                    \
    X(separator, "Short vertical lines between groups of controls")                                                    \
    X(popover, "Popovers and menus")                                                                                   \
    X(popoverBorder, "The border of a popover")                                                                        \
    X(titleRow, "The workspace tab row at the top of the window")                                                      \
    X(viewRow, "The view tab row, and the selected workspace tab")                                                     \
    X(sidebar, "The sidebar")                                                                                          \
    X(sidebarMarked, "Sidebar rows that belong to the selected view")                                                  \
    X(tabDivider, "1pt lines between neighbouring tabs")                                                               \
    X(needsInputRow, "Row tint for an agent that waits on the user")                                                   \
    X(textStrong, "Titles and the strongest text")                                                                     \
    X(text, "Body text")                                                                                               \
    X(textSecondary, "Secondary text")                                                                                 \
    X(textTertiary, "Details and placeholder text")                                                                    \
    X(textFaint, "Disabled text and faint icons")                                                                      \
    X(textMuted, "Group labels and row details in the sidebar")                                                        \
    X(accent, "Selected controls, links and focus rings")                                                              \
    X(onAccent, "Text and icons on a solid accent fill")

// No entry sets an explicit value, so the values run from 0 without gaps: window is 0, chrome is
// 1, text is 19 and onAccent is 25. Loops that cast an int below themeColorSlotCount to a slot
// rely on this.
enum class ThemeColorSlot {
#define BRAMBLET_SLOT_ENUM(name, usage) name,
    BRAMBLET_THEME_COLOR_SLOTS(BRAMBLET_SLOT_ENUM)
#undef BRAMBLET_SLOT_ENUM
};
// The argument only picks the overload by its type; its value is ignored.
EnumNames<ThemeColorSlot> enumNames(ThemeColorSlot);

// Kept by hand beside the list and compared with the number of expanded entries by a static_assert
// in the source file. It has to be a compile-time constant because it sizes the std::array types.
inline constexpr int themeColorSlotCount = 26;

// Every slot in order; colour maps are applied and listed in this order.
const std::array<ThemeColorSlot, themeColorSlotCount> &allThemeColorSlots();

// The slot names, the keys of a theme's colour map.
QString themeColorSlotUsage(ThemeColorSlot slot);

} // namespace bramblet
