/*
 * Builds the split that puts a new pane to the right of an existing layout, sized from the browser
 * panes' width or evenly by panel count.
 */
#include "agents/AgentPanePlacement.h"

#include <algorithm>

namespace bramblet::AgentPanePlacement {

double browserColumnRatio(double layoutAreaWidth, double widestBrowserShare)
{
    // The negated comparisons also catch NaN, which would pass a plain "<= 0" test.
    if (!(layoutAreaWidth > 0) || !(widestBrowserShare > 0))
        return 0.75;
    const double w = layoutAreaWidth;
    // The outer max lets the floor win over the 560 cap. With w 2000 and share 0.5, 2000 - 1280 =
    // 720 is capped to 560, above the floor of 500, giving ratio 0.72. With w 1600, 320 is raised
    // to 400, giving 0.75.
    const double width = std::max(std::min(w - 640.0 / widestBrowserShare, 560.0), std::max(270.0, 0.25 * w));
    // A window narrower than the column's minimum would give a negative share.
    return std::clamp(1.0 - width / w, kMinimumSplitRatio, kMaximumSplitRatio);
}

LayoutNode addingColumn(const LayoutNode &root, const LayoutNode::PanelNode &pane, double layoutAreaWidth)
{
    if (root.containsBrowserPanel()) {
        return LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal,
                                 browserColumnRatio(layoutAreaWidth, root.widestBrowserShare()), root, pane);
    }
    return LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, root, pane).rebalancedByPanelCount();
}

} // namespace bramblet::AgentPanePlacement
