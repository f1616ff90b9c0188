/*
 * Answers questions about a view's pane tree and converts the tree to and from JSON. Searches for
 * a pane go through one depth-first walk that also tracks whether a collapsed split lies above,
 * while the lists of panels and their contents come from a second walk that visits each panel.
 * Questions about stacks, units and collapsed ancestors first compute the path from the root to a
 * node and then inspect the nodes above it. Nothing here changes a tree; nodes are handed out as
 * copies whose children stay shared through their boxes.
 */
#include "model/LayoutNode.h"

#include "model/Json.h"

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// Weight of a browser or device pane relative to 1.0 for other panes; weight() sums it along a
// stack and unitRatio() turns it into a share.
constexpr double kWideWeight = 19.0 / 12.0;

// Depth-first search over panels; a split asks its second side only when the first gave nothing.
// `underCollapsed` is true below any collapsed split.
template<typename R>
std::optional<R> searchPanels(
    const LayoutNode &node,
    const std::function<std::optional<R>(const LayoutNode::PanelNode &, bool underCollapsed)> &visit,
    bool underCollapsed = false)
{
    if (const auto *panel = node.asPanel()) {
        return visit(*panel, underCollapsed);
    }
    const auto *split = node.asSplit();
    // The flag is only ever switched on while descending, so an expanded split inside a collapsed
    // one still reports its panels as being under a collapsed split.
    const bool below = underCollapsed || split->isCollapsed;
    if (auto found = searchPanels<R>(split->first.node(), visit, below)) {
        return found;
    }
    return searchPanels<R>(split->second.node(), visit, below);
}

// Appends in tree order and, unlike searchPanels, neither stops early nor reports collapsed
// splits, so hidden panels are collected too. `take` decides what a panel contributes, which may
// be nothing or several entries.
template<typename T>
void collect(const LayoutNode &node, QList<T> &out,
             const std::function<void(const LayoutNode::PanelNode &, QList<T> &)> &take)
{
    if (const auto *panel = node.asPanel()) {
        take(*panel, out);
        return;
    }
    collect(node.asSplit()->first.node(), out, take);
    collect(node.asSplit()->second.node(), out, take);
}

// Backtracking search: the node is added before its children are tried and taken off again when
// neither side holds the id. On success `path` runs from the starting node to the match, both
// included; on failure it is left as it was passed in.
bool pathToInto(const LayoutNode &node, const QUuid &id, QList<LayoutNode> &path)
{
    path.append(node);
    if (node.id() == id) {
        return true;
    }
    if (const auto *split = node.asSplit()) {
        if (pathToInto(split->first.node(), id, path) || pathToInto(split->second.node(), id, path)) {
            return true;
        }
    }
    path.removeLast();
    return false;
}

// The result points into the tree that was passed in and must not outlive it.
const LayoutNode *findNode(const LayoutNode &node, const QUuid &id)
{
    if (node.id() == id) {
        return &node;
    }
    if (const auto *split = node.asSplit()) {
        if (const auto *found = findNode(split->first.node(), id)) {
            return found;
        }
        return findNode(split->second.node(), id);
    }
    return nullptr;
}

bool isExpandedUnitSplit(const LayoutNode &node)
{
    const auto *split = node.asSplit();
    return split != nullptr && split->isUnit && !split->isCollapsed;
}

} // namespace

LayoutNodeBox::LayoutNodeBox(LayoutNode node)
    : m_node(std::make_shared<const LayoutNode>(std::move(node)))
{}

bool LayoutNodeBox::operator==(const LayoutNodeBox &other) const
{
    // Comparing the pointers first lets trees that share a subtree skip walking it. Separate boxes
    // fall back to a full comparison by value.
    return m_node == other.m_node || *m_node == *other.m_node;
}

LayoutNode LayoutNode::panel(const QUuid &id, PanelContent content, bool isMinimized)
{
    return PanelNode{id, std::move(content), isMinimized};
}

LayoutNode LayoutNode::split(const QUuid &id, SplitAxis axis, double ratio, LayoutNode first, LayoutNode second,
                             bool isCollapsed, bool isUnit, std::optional<double> previousRatio)
{
    // The values follow the field order of SplitNode, not the parameter order: previousRatio is
    // the last argument here but the fourth field.
    return SplitNode{id,
                     axis,
                     ratio,
                     previousRatio,
                     isCollapsed,
                     isUnit,
                     LayoutNodeBox(std::move(first)),
                     LayoutNodeBox(std::move(second))};
}

QUuid LayoutNode::id() const
{
    return std::visit([](const auto &n) { return n.id; }, m_node);
}

// Looks at this node's own state only. A panel that is not minimized but sits below a collapsed
// split reports false; the searches with a visibility rule combine both conditions.
bool LayoutNode::isHidden() const
{
    if (const auto *p = asPanel()) {
        return p->isMinimized;
    }
    return asSplit()->isCollapsed;
}

bool LayoutNode::isPlainVerticalSplit() const
{
    const auto *s = asSplit();
    return s != nullptr && s->axis == SplitAxis::vertical && !s->isCollapsed && !s->isUnit;
}

QList<LayoutNode::PanelNode> LayoutNode::allPanels() const
{
    QList<PanelNode> out;
    collect<PanelNode>(*this, out, [](const PanelNode &p, QList<PanelNode> &o) { o.append(p); });
    return out;
}

QList<PanelContent> LayoutNode::allContents() const
{
    QList<PanelContent> out;
    collect<PanelContent>(*this, out, [](const PanelNode &p, QList<PanelContent> &o) { o.append(p.content); });
    return out;
}

QList<QUuid> LayoutNode::projectIds() const
{
    QList<QUuid> out;
    collect<QUuid>(*this, out, [](const PanelNode &p, QList<QUuid> &o) {
        if (const auto *c = p.content.asProject()) {
            o.append(c->id);
        }
    });
    return out;
}

QList<QUuid> LayoutNode::agentSessionIds() const
{
    QList<QUuid> out;
    collect<QUuid>(*this, out, [](const PanelNode &p, QList<QUuid> &o) {
        if (const auto *c = p.content.asAgent()) {
            o.append(c->id);
        }
    });
    return out;
}

QList<QUuid> LayoutNode::browserSessionIds() const
{
    QList<QUuid> out;
    collect<QUuid>(*this, out, [](const PanelNode &p, QList<QUuid> &o) {
        // Appends the whole tab list, so a browser pane contributes its background tabs as well;
        // activeBrowserSessionIds takes one id per browser pane.
        if (const auto *c = p.content.asBrowser()) {
            o.append(c->tabs);
        }
    });
    return out;
}

QList<QUuid> LayoutNode::activeBrowserSessionIds() const
{
    QList<QUuid> out;
    collect<QUuid>(*this, out, [](const PanelNode &p, QList<QUuid> &o) {
        if (const auto *c = p.content.asBrowser()) {
            o.append(c->activeTabId);
        }
    });
    return out;
}

QList<PanelContent> LayoutNode::minimizedContents() const
{
    QList<PanelContent> out;
    collect<PanelContent>(*this, out, [](const PanelNode &p, QList<PanelContent> &o) {
        // Tests the panel's own flag, so a panel that is out of sight merely because a split above
        // it is collapsed is left out.
        if (p.isMinimized) {
            o.append(p.content);
        }
    });
    return out;
}

// Flattens nested horizontal splits from the root down. A split of A and a split of B and C gives
// three columns, while a vertical or collapsed split counts as one column, even when a vertical
// one holds horizontal splits further down. A horizontal unit is flattened like any other
// horizontal split.
QList<LayoutNode> LayoutNode::columns() const
{
    const auto *s = asSplit();
    if (s != nullptr && s->axis == SplitAxis::horizontal && !s->isCollapsed) {
        return s->first->columns() + s->second->columns();
    }
    return {*this};
}

// Flattens nested plain vertical splits into one list: a split holding (a over b) over c gives a,
// b, c. Units, collapsed splits and horizontal splits are not opened and count as one member each.
// Called on a node that is not a plain vertical split, it returns just that node.
QList<LayoutNode> LayoutNode::stackMembers() const
{
    if (isPlainVerticalSplit()) {
        return asSplit()->first->stackMembers() + asSplit()->second->stackMembers();
    }
    return {*this};
}

std::optional<LayoutNode::PanelNode> LayoutNode::findPanel(const QUuid &panelId) const
{
    return searchPanels<PanelNode>(*this, [&](const PanelNode &p, bool) -> std::optional<PanelNode> {
        if (p.id == panelId) {
            return p;
        }
        return std::nullopt;
    });
}

std::optional<PanelContent> LayoutNode::contentOfPanel(const QUuid &panelId) const
{
    if (auto p = findPanel(panelId)) {
        return p->content;
    }
    return std::nullopt;
}

std::optional<bool> LayoutNode::isPanelMinimized(const QUuid &panelId) const
{
    if (auto p = findPanel(panelId)) {
        return p->isMinimized;
    }
    return std::nullopt;
}

namespace {

// Turns a yes/no test into a search for a panel id. The second argument of `match` tells whether a
// collapsed split lies above the panel; tests that ignore it find hidden panels too.
std::optional<QUuid> firstPanelId(const LayoutNode &node,
                                  const std::function<bool(const LayoutNode::PanelNode &, bool)> &match)
{
    return searchPanels<QUuid>(node, [&](const LayoutNode::PanelNode &p, bool under) -> std::optional<QUuid> {
        if (match(p, under)) {
            return p.id;
        }
        return std::nullopt;
    });
}

} // namespace

std::optional<QUuid> LayoutNode::panelIdForService(const QUuid &serviceId) const
{
    return firstPanelId(*this, [&](const PanelNode &p, bool) {
        const auto *c = p.content.asProject();
        return c != nullptr && c->id == serviceId;
    });
}

std::optional<QUuid> LayoutNode::panelIdForAgentSession(const QUuid &sessionId) const
{
    return firstPanelId(*this, [&](const PanelNode &p, bool) {
        const auto *c = p.content.asAgent();
        return c != nullptr && c->id == sessionId;
    });
}

std::optional<QUuid> LayoutNode::panelIdForBrowserSession(const QUuid &sessionId) const
{
    return firstPanelId(*this, [&](const PanelNode &p, bool) {
        const auto *c = p.content.asBrowser();
        // Any tab of the pane matches, not just the active one.
        return c != nullptr && c->tabs.contains(sessionId);
    });
}

std::optional<QUuid> LayoutNode::panelIdWithContent(const PanelContent &content) const
{
    return firstPanelId(*this, [&](const PanelNode &p, bool) { return p.content == content; });
}

std::optional<QUuid> LayoutNode::firstBrowserPanelId() const
{
    return firstPanelId(*this, [](const PanelNode &p, bool) { return p.content.asBrowser() != nullptr; });
}

std::optional<QUuid> LayoutNode::firstBrowserPanelIdMatching(
    const std::function<bool(const PanelNode &)> &predicate) const
{
    return firstPanelId(*this,
                        [&](const PanelNode &p, bool) { return p.content.asBrowser() != nullptr && predicate(p); });
}

std::optional<QUuid> LayoutNode::visiblePanelIdForAgentSession(const QUuid &sessionId) const
{
    return firstPanelId(*this, [&](const PanelNode &p, bool under) {
        const auto *c = p.content.asAgent();
        // The visibility test is part of the match, so a hidden panel with this session does not
        // end the search; a visible one later in the tree is still found.
        return c != nullptr && c->id == sessionId && !under && !p.isMinimized;
    });
}

std::optional<QUuid> LayoutNode::firstAgentPanelId(bool requireVisible) const
{
    return firstPanelId(*this, [&](const PanelNode &p, bool under) {
        // `requireVisible` governs the minimized flag alone. Panels below a collapsed split are
        // rejected either way, so passing false admits a minimized panel only where no split above
        // it is collapsed.
        return p.content.asAgent() != nullptr && !under && !(requireVisible && p.isMinimized);
    });
}

bool LayoutNode::isAgentPanelVisible(const QUuid &sessionId) const
{
    return visiblePanelIdForAgentSession(sessionId).has_value();
}

// Follows second sides down to a leaf, which gives the last entry of allPanels(), hidden or not.
QUuid LayoutNode::lastPanelId() const
{
    if (const auto *p = asPanel()) {
        return p->id;
    }
    return asSplit()->second->lastPanelId();
}

bool LayoutNode::containsBrowserPanel() const
{
    return firstBrowserPanelId().has_value();
}

bool LayoutNode::containsHorizontalSplit() const
{
    const auto *s = asSplit();
    if (s == nullptr) {
        return false;
    }
    return s->axis == SplitAxis::horizontal || s->first->containsHorizontalSplit() ||
        s->second->containsHorizontalSplit();
}

int LayoutNode::panelCount() const
{
    if (const auto *s = asSplit()) {
        return s->first->panelCount() + s->second->panelCount();
    }
    return 1;
}

// Relative height a node asks for. Sides one above the other add up, while sides next to each
// other need only the larger of the two. A service pane above a browser beside an agent weighs 1 +
// max(19/12, 1), about 2.58. Hidden nodes weigh nothing, so they claim no room when a ratio is
// derived.
double LayoutNode::weight() const
{
    if (isHidden()) {
        return 0.0;
    }
    if (const auto *p = asPanel()) {
        const auto kind = p->content.kind();
        return kind == PanelContent::Kind::browser || kind == PanelContent::Kind::device ? kWideWeight : 1.0;
    }
    const auto *s = asSplit();
    const double a = s->first->weight();
    const double b = s->second->weight();
    return s->axis == SplitAxis::vertical ? a + b : std::max(a, b);
}

// Fraction of this node's width taken by its widest browser pane, or 0 without one. With ratio
// 0.25 and, on the second side, a horizontal split at 0.5 holding a browser, the result is 0.75 *
// 0.5 = 0.375. Minimized and collapsed states are not consulted.
double LayoutNode::widestBrowserShare() const
{
    if (const auto *p = asPanel()) {
        return p->content.asBrowser() != nullptr ? 1.0 : 0.0;
    }
    const auto *s = asSplit();
    const double a = s->first->widestBrowserShare();
    const double b = s->second->widestBrowserShare();
    // Sides one above the other both have the full width, so the ratio plays no part.
    if (s->axis == SplitAxis::vertical) {
        return std::max(a, b);
    }
    return std::max(a * s->ratio, b * (1.0 - s->ratio));
}

double LayoutNode::SplitNode::unitRatio() const
{
    if (axis == SplitAxis::horizontal) {
        return 0.5;
    }
    const double a = first->weight();
    const double t = a + second->weight();
    // Requires both sides to have weight. A device pane over a service pane gives (19/12) /
    // (31/12), about 0.61; if either side is hidden, the quotient would be 0 or 1 and leave one
    // side no room, so the even split is used.
    if (t > 0 && a > 0 && a < t) {
        return a / t;
    }
    return 0.5;
}

bool LayoutNode::SplitNode::isStacked() const
{
    if (axis == SplitAxis::vertical) {
        return true;
    }
    return isUnit && (first->isHidden() || second->isHidden());
}

std::optional<QList<LayoutNode>> LayoutNode::pathTo(const QUuid &nodeId) const
{
    QList<LayoutNode> path;
    if (pathToInto(*this, nodeId, path)) {
        return path;
    }
    return std::nullopt;
}

std::optional<QUuid> LayoutNode::collapsedSplitContaining(const QUuid &nodeId) const
{
    const auto path = pathTo(nodeId);
    if (!path) {
        return std::nullopt;
    }
    // Stops before the last entry, which is the node itself: its own collapsed state does not
    // count. The walk starts at the root, so with several collapsed splits above the node the
    // outermost is returned.
    for (qsizetype i = 0; i + 1 < path->size(); ++i) {
        const auto *s = path->at(i).asSplit();
        if (s != nullptr && s->isCollapsed) {
            return s->id;
        }
    }
    return std::nullopt;
}

// Looks at the direct parent only, and a collapsed unit counts too, in contrast to parentSplitId.
// The root has no parent and gives nothing.
std::optional<QUuid> LayoutNode::unitSplitId(const QUuid &nodeId) const
{
    const auto path = pathTo(nodeId);
    if (!path || path->size() < 2) {
        return std::nullopt;
    }
    const auto *parent = path->at(path->size() - 2).asSplit();
    if (parent != nullptr && parent->isUnit) {
        return parent->id;
    }
    return std::nullopt;
}

// Finds the group that the node at `index` is a member of, given a path from the root. An expanded
// unit is its own group; otherwise the group is the topmost split in an unbroken run of plain
// vertical splits above the node. The result is empty for the root and for nodes whose parent is
// horizontal without being a unit, or collapsed.
std::optional<QUuid> LayoutNode::stackIdAlongPath(qsizetype index, const QList<LayoutNode> &path)
{
    if (index < 1 || index >= path.size()) {
        return std::nullopt;
    }
    const LayoutNode &node = path.at(index);
    const LayoutNode &parent = path.at(index - 1);
    if (parent.asSplit() == nullptr) {
        return std::nullopt;
    }
    // Checked before the stack rule, so a plain vertical split directly inside a unit is still a
    // member of that unit.
    if (isExpandedUnitSplit(parent)) {
        return parent.id();
    }
    // A plain vertical split inside another is a link of the same stack, not a member of it;
    // stackMembers() flattens it away as well.
    if (!parent.isPlainVerticalSplit() || node.isPlainVerticalSplit()) {
        return std::nullopt;
    }
    // For a path of horizontal H, vertical V1, vertical V2 and panel P, index 3 starts at V2,
    // climbs to V1 and stops below H, giving V1. Using the topmost split gives members at
    // different depths the same stack id.
    qsizetype top = index - 1;
    while (top > 0 && path.at(top - 1).isPlainVerticalSplit()) {
        --top;
    }
    return path.at(top).id();
}

std::optional<QUuid> LayoutNode::parentSplitId(const QUuid &nodeId) const
{
    const auto path = pathTo(nodeId);
    if (!path || path->size() < 2) {
        return std::nullopt;
    }
    // A node below a collapsed split belongs to no group. The node's own collapsed state is not
    // checked, so a collapsed member still finds its stack.
    for (qsizetype i = 0; i + 1 < path->size(); ++i) {
        const auto *s = path->at(i).asSplit();
        if (s != nullptr && s->isCollapsed) {
            return std::nullopt;
        }
    }
    return stackIdAlongPath(path->size() - 1, *path);
}

std::optional<QList<QUuid>> LayoutNode::stackMemberIds(const QUuid &nodeId) const
{
    const auto stackId = parentSplitId(nodeId);
    if (!stackId) {
        return std::nullopt;
    }
    const LayoutNode *stack = findNode(*this, *stackId);
    if (stack == nullptr) {
        return std::nullopt;
    }
    QList<QUuid> ids;
    // A unit needs its own branch because stackMembers() does not open units and would return the
    // unit itself. Its two sides are listed as they are, without flattening a stack inside either
    // one.
    if (isExpandedUnitSplit(*stack)) {
        ids << stack->asSplit()->first->id() << stack->asSplit()->second->id();
        return ids;
    }
    for (const auto &member : stack->stackMembers()) {
        ids.append(member.id());
    }
    return ids;
}

// The order matters: the first node must be the device pane and the second the service pane it
// refers to. A device pane without a service id pairs with nothing.
bool LayoutNode::isDeviceUnitPair(const LayoutNode &a, const LayoutNode &b)
{
    const auto *device = a.asPanel();
    const auto *service = b.asPanel();
    if (device == nullptr || service == nullptr) {
        return false;
    }
    const auto *pane = device->content.asDevice();
    const auto *project = service->content.asProject();
    return pane != nullptr && project != nullptr && pane->serviceId && *pane->serviceId == project->id;
}

// Falls back in three steps: the first preferred session with a visible pane, in the order of the
// list rather than of the tree; then the first visible agent pane; then one that may be minimized.
// If the only agent panes lie below collapsed splits, the result is empty.
std::optional<QUuid> LayoutNode::agentAnchorPanelId(const QList<QUuid> &preferredSessionIds) const
{
    for (const auto &sessionId : preferredSessionIds) {
        if (auto id = visiblePanelIdForAgentSession(sessionId)) {
            return id;
        }
    }
    if (auto id = firstAgentPanelId(true)) {
        return id;
    }
    return firstAgentPanelId(false);
}

} // namespace bramblet

// ---------------------------------------------------------------------------------------------
// JSON

namespace bramblet {

namespace {

// A ratio that is not finite would make the view unwritable, and every later save of it would
// fail; it is written as the even split instead (infinities as the nearer end).
double writableRatio(double ratio)
{
    if (std::isnan(ratio)) {
        return 0.5;
    }
    if (std::isinf(ratio)) {
        return ratio > 0 ? 1.0 : 0.0;
    }
    // Finite values pass through unchanged, even outside 0 to 1; nothing is clamped here.
    return ratio;
}

LayoutNode::PanelNode panelFromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // Read outside the try block, so an error in either of these is reported instead of being
    // taken for an older file.
    const QUuid id = r.uuid("id");
    const bool isMinimized = r.boolean("isMinimized", false);
    if (r.has("content")) {
        try {
            return {id,
                    json::Reader::within(QStringLiteral("content"),
                                         [&] { return PanelContent::fromJson(r.raw("content")); }),
                    isMinimized};
        } catch (const JsonError &) {
            // Older files name the service in "projectId"; fall through to it.
        }
    }
    // Reached when "content" is absent or could not be read. The pane keeps its id and minimized
    // state and becomes a service pane.
    return {id, PanelContent::project(r.uuid("projectId")), isMinimized};
}

QJsonObject panelToJson(const LayoutNode::PanelNode &panel)
{
    json::Writer w;
    w.set("id", panel.id).set("content", panel.content.toJson()).set("isMinimized", panel.isMinimized);
    if (const auto *device = panel.content.asDevice()) {
        w.set("projectId", device->id);
    }
    return w;
}

} // namespace

// Reads the tagged form written by toJson: "type" names the key, "panel" or "split", that holds
// the record. Both sides of a split are read through this same function, and an error in either
// one fails the whole tree, since a split cannot exist with a single child.
LayoutNode LayoutNode::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    const QString type = r.string("type");
    if (type == QLatin1String("panel")) {
        return json::Reader::within(QStringLiteral("panel"),
                                    [&] { return panelFromJson(json::toObject(r.object("panel"))); });
    }
    if (type != QLatin1String("split")) {
        throw JsonError(QStringLiteral("unknown value \"%1\"").arg(type), QStringLiteral("type"));
    }
    const QJsonObject splitObject = r.object("split");
    return json::Reader::within(QStringLiteral("split"), [&]() -> LayoutNode {
        const json::Reader s(splitObject);
        const QUuid id = s.uuid("id");
        const SplitAxis axis = s.requiredEnum<SplitAxis>("axis");
        const double ratio = s.number("ratio");
        const std::optional<double> previousRatio = s.optionalNumber("previousRatio");
        const bool isCollapsed = s.boolean("isCollapsed", false);
        const bool isUnit = s.boolean("isUnit", false);
        LayoutNode first = s.requiredRecord("first", &LayoutNode::fromJson);
        LayoutNode second = s.requiredRecord("second", &LayoutNode::fromJson);
        return split(id, axis, ratio, std::move(first), std::move(second), isCollapsed, isUnit, previousRatio);
    });
}

QJsonObject LayoutNode::toJson() const
{
    if (const auto *p = asPanel()) {
        return json::Writer().set("type", "panel").set("panel", panelToJson(*p));
    }
    const SplitNode &s = *asSplit();
    json::Writer w;
    w.set("id", s.id)
        .set("axis", enumText(s.axis))
        .set("ratio", writableRatio(s.ratio))
        .set("first", s.first->toJson())
        .set("second", s.second->toJson());
    // Optional fields are written only when set. That relies on the reader's defaults: no previous
    // ratio, and false for both flags.
    if (s.previousRatio) {
        w.set("previousRatio", writableRatio(*s.previousRatio));
    }
    if (s.isCollapsed) {
        w.set("isCollapsed", true);
    }
    if (s.isUnit) {
        w.set("isUnit", true);
    }
    return json::Writer().set("type", "split").set("split", w.object());
}

} // namespace bramblet
