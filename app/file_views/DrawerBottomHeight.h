#pragma once

// The height of the drawer's bottom section: what the user dragged or chose before, else 16:9 of
// its width, kept between 120 and the drawer's height less 172 (never below 120); the video tab
// shows its whole 16:9 player even past that.

#include <optional>

namespace bramblet::drawer_bottom {

inline constexpr double minimumHeight = 120;

double maximumHeight(double drawerHeight);
double contentHeight(bool collapsed, std::optional<double> draggedHeight, std::optional<double> storedHeight,
                     double width, double drawerHeight, bool videoTab);
// The height while dragging the top edge `distance` down (negative: up) from `startHeight`.
double draggedHeight(double startHeight, double distance, double drawerHeight);

} // namespace bramblet::drawer_bottom
