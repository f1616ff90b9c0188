#pragma once

// The arithmetic of the split view, kept apart from the widgets so it can be checked on its own:
// how long each side of a split is, how far a divider may be dragged, what a drag step does to the
// ratio shown, and which drop zone a point of a pane falls in. Lengths are device-independent
// pixels.

#include "model/CollapseTarget.h"
#include "model/DropZone.h"
#include "model/LayoutNode.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <utility>

namespace bramblet::split {

inline constexpr double handleSize = 1.0;
inline constexpr double hitThickness = 10.0;
inline constexpr double minPanelWidth = 270.0;
inline constexpr double minPanelHeight = 120.0;
inline constexpr double minMediaHeight = 190.0;
inline constexpr double headerHeight = 36.0;
inline constexpr double minRatio = 0.1;
inline constexpr double maxRatio = 0.9;
inline constexpr double collapseOvershoot = 0.01;

// Minimized panel, collapsed split, or a split whose two sides are both fully minimized.
bool isFullyMinimized(const LayoutNode &node);
// The smallest height a subtree may be given in a stack.
double minimumHeight(const LayoutNode &node);
// A split that is not collapsed whose stored axis is side by side, or a unit split.
bool isCollapsible(const LayoutNode &node);

// The ratio shown: a value that is not finite counts as 0.5, then clamped to 0...1.
double effectiveRatio(double ratio);
// Lengths of the first and second side for a split drawn on `stacked` along `total`.
std::pair<double, double> paneSizes(const LayoutNode::SplitNode &split, bool stacked, double total,
                                    std::optional<double> localRatio = std::nullopt);
// Lower and upper ratio while dragging; none when a side-by-side split has no room.
std::optional<std::pair<double, double>> ratioLimits(const LayoutNode::SplitNode &split, bool stacked,
                                                     double available);

// The view state of one divider drag.
struct DragState {
    std::optional<double> localRatio;
    std::optional<CollapseTarget> pendingCollapse;
    bool operator==(const DragState &) const = default;
};
// One step of `delta` pixels along a split of measured length `total`; a step with no room
// leaves the state as it was.
DragState dragStep(const LayoutNode::SplitNode &split, bool stacked, double total, double delta, DragState state);

// The zone of a point of a pane of `size`; panes under 64 pixels tall have no side zones.
DropZone dropZoneForLocation(QPointF point, QSizeF size, double edge = 0.25);

} // namespace bramblet::split
