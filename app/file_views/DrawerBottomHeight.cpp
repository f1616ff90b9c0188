/*
 * Computes the bottom section's height from plain numbers and keeps no state, so normal layout and
 * dragging obey the same limits.
 */
#include "file_views/DrawerBottomHeight.h"

#include <algorithm>

namespace bramblet::drawer_bottom {

double maximumHeight(double drawerHeight)
{
    // In a 250 px drawer the subtraction leaves 78, so both limits become 120.
    return std::max(minimumHeight, drawerHeight - 72 - 100);
}

double contentHeight(bool collapsed, std::optional<double> draggedHeight, std::optional<double> storedHeight,
                     double width, double drawerHeight, bool videoTab)
{
    if (collapsed)
        return 0;
    const double wanted = draggedHeight.value_or(storedHeight.value_or(width * 9 / 16));
    const double height = std::min(maximumHeight(drawerHeight), std::max(wanted, minimumHeight));
    // At a width of 480 the video gets at least 270.
    return videoTab ? std::max(height, width * 9 / 16) : height;
}

double draggedHeight(double startHeight, double distance, double drawerHeight)
{
    return std::min(maximumHeight(drawerHeight), std::max(startHeight - distance, minimumHeight));
}

} // namespace bramblet::drawer_bottom
