#pragma once

// Where a new agent session's pane goes when it is added as a new column at the right of a view:
// with browser panes in the view, as wide as the widest browser pane can spare while keeping 640
// units (at most 560, at least 270 or a quarter of the view); without, every pane gets an equal
// share. The column's ratio stays within the split limits, also in a window narrower than the
// column's minimum width.

#include "model/LayoutNode.h"

namespace bramblet::AgentPanePlacement {

// The smallest and largest share a split gives its first side.
inline constexpr double kMinimumSplitRatio = 0.1;
inline constexpr double kMaximumSplitRatio = 0.9;

// The ratio of the new column's split in a view with browser panes; `widestBrowserShare` is the
// widest browser pane's share of the view's width.
double browserColumnRatio(double layoutAreaWidth, double widestBrowserShare);

// `root` with `pane` added as a new column at its right.
LayoutNode addingColumn(const LayoutNode &root, const LayoutNode::PanelNode &pane, double layoutAreaWidth);

} // namespace bramblet::AgentPanePlacement
