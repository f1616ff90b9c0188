/*
 * Works out how a split shares its length between two sides, how far its handle may be dragged,
 * and which zone of an area a drop lands in. Minimum heights are gathered recursively from the
 * layout tree and feed both the stacked sizes and the stacked drag limits. A drag step takes its
 * state by value and returns the next one, so the caller has to keep it; the tree itself is not
 * changed here.
 */
#include "layout/SplitGeometry.h"

#include <algorithm>
#include <cmath>

namespace bramblet::split {

bool isFullyMinimized(const LayoutNode &node)
{
    if (const auto *panel = node.asPanel())
        return panel->isMinimized;
    const auto *s = node.asSplit();
    return s->isCollapsed || (isFullyMinimized(s->first.node()) && isFullyMinimized(s->second.node()));
}

double minimumHeight(const LayoutNode &node)
{
    if (const auto *panel = node.asPanel()) {
        if (panel->isMinimized)
            return headerHeight;
        const auto kind = panel->content.kind();
        return kind == PanelContent::Kind::browser || kind == PanelContent::Kind::device ? minMediaHeight
                                                                                         : minPanelHeight;
    }
    const auto *s = node.asSplit();
    if (s->isCollapsed)
        return headerHeight;
    const double a = minimumHeight(s->first.node());
    const double b = minimumHeight(s->second.node());
    // Stacked sides need both heights plus the handle between them; side by side, the taller one
    // decides.
    return s->isStacked() ? a + b + handleSize : std::max(a, b);
}

bool isCollapsible(const LayoutNode &node)
{
    const auto *s = node.asSplit();
    return s != nullptr && !s->isCollapsed && (s->axis == SplitAxis::horizontal || s->isUnit);
}

double effectiveRatio(double ratio)
{
    // Clamping alone would let NaN through, since every comparison with it is false.
    if (!std::isfinite(ratio))
        ratio = 0.5;
    return std::clamp(ratio, 0.0, 1.0);
}

static double availableLength(double total)
{
    if (!std::isfinite(total) || total <= 0)
        total = 0;
    return std::max(0.0, total - handleSize);
}

std::pair<double, double> paneSizes(const LayoutNode::SplitNode &split, bool stacked, double total,
                                    std::optional<double> localRatio)
{
    const double x = availableLength(total);
    if (x <= 0)
        return {0, 0};
    const double r = effectiveRatio(localRatio.value_or(split.ratio));
    if (!stacked) {
        const double first = std::clamp(r * x, 0.0, x);
        return {first, std::max(0.0, x - first)};
    }
    const bool firstMin = isFullyMinimized(split.first.node());
    const bool secondMin = isFullyMinimized(split.second.node());
    const double m1 = std::min(minimumHeight(split.first.node()), x);
    const double m2 = std::min(minimumHeight(split.second.node()), x);
    // A minimized side keeps just its minimum and the other takes the rest, whatever the ratio
    // says.
    if (firstMin && !secondMin)
        return {m1, std::max(0.0, x - m1)};
    if (secondMin && !firstMin)
        return {std::max(0.0, x - m2), m2};
    if (!firstMin && !secondMin && m1 <= x - m2) {
        // The ratio holds only between the two minimums: with x 400, minimums 100 and 150 and
        // ratio 0.8, the wanted 320 is cut to 250.
        const double first = std::min(std::max(r * x, m1), x - m2);
        return {first, std::max(0.0, x - first)};
    }
    if (m1 + m2 <= 0)
        return {x / 2, x / 2};
    // Reached when both sides are minimized or their minimums don't fit together. They then share
    // by minimum: 200 and 300 in 400 become 160 and 240.
    const double first = std::clamp(m1 / (m1 + m2) * x, 0.0, x);
    return {first, std::max(0.0, x - first)};
}

std::optional<std::pair<double, double>> ratioLimits(const LayoutNode::SplitNode &split, bool stacked, double available)
{
    // Divides by the available length, so it must be above zero; dragStep returns before calling
    // otherwise. Side by side, too little room means no limits and no drag.
    if (!stacked) {
        const double w = minPanelWidth / available;
        const double lower = std::max(minRatio, w);
        const double upper = std::min(maxRatio, 1 - w);
        if (upper <= lower)
            return std::nullopt;
        return std::pair{lower, upper};
    }
    const double d1 = minimumHeight(split.first.node());
    const double d2 = minimumHeight(split.second.node());
    double lower = d1 / available;
    double upper = 1 - d2 / available;
    if (lower >= upper) {
        // Minimums that don't fit pin the handle to one ratio, in step with paneSizes: 200 and 300
        // in 400 give 0.4 for both limits.
        const double both = d1 + d2 <= 0 ? 0.5 : std::clamp(d1 / (d1 + d2), 0.0, 1.0);
        lower = upper = both;
    }
    return std::pair{lower, upper};
}

DragState dragStep(const LayoutNode::SplitNode &split, bool stacked, double total, double delta, DragState state)
{
    const double available = availableLength(total);
    if (available <= 0)
        return state;
    const auto limits = ratioLimits(split, stacked, available);
    if (!limits)
        return state;
    const auto [lower, upper] = *limits;
    const double start = state.localRatio.value_or(split.ratio);
    // The delta counts from the ratio in the passed state, which is already clamped after an
    // earlier step.
    const double proposed = start + delta / available;
    state.localRatio = std::clamp(proposed, lower, upper);
    // Collapse is judged on the unclamped ratio, because the stored one can't pass its limit.
    // Moving back within the overshoot clears the pending collapse.
    if (proposed > upper + collapseOvershoot && isCollapsible(split.second.node()))
        state.pendingCollapse = CollapseTarget::second;
    else if (proposed < lower - collapseOvershoot && isCollapsible(split.first.node()))
        state.pendingCollapse = CollapseTarget::first;
    else
        state.pendingCollapse.reset();
    return state;
}

DropZone dropZoneForLocation(QPointF point, QSizeF size, double edge)
{
    const double ry = point.y() / size.height();
    // Top and bottom are tested first, so they win the corners. Below a height of 64 there are no
    // left and right zones.
    if (ry < edge)
        return DropZone::top;
    if (ry > 1 - edge)
        return DropZone::bottom;
    if (size.height() < 64)
        return DropZone::center;
    const double rx = point.x() / size.width();
    if (rx < edge)
        return DropZone::left;
    if (rx > 1 - edge)
        return DropZone::right;
    return DropZone::center;
}

} // namespace bramblet::split
