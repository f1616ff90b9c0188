#pragma once

#include "model/AgentType.h"
#include "model/DropZone.h"
#include "model/PanelContent.h"
#include "model/SplitAxis.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace bramblet {

class LayoutNode;

// Holds a child of a split. It is filled once and never changed, so copies of a tree share
// unchanged subtrees and every edit builds a new path from the root. Compares by value.
class LayoutNodeBox {
public:
    explicit LayoutNodeBox(LayoutNode node);
    const LayoutNode &node() const { return *m_node; }
    const LayoutNode *operator->() const { return m_node.get(); }
    bool operator==(const LayoutNodeBox &other) const;

private:
    std::shared_ptr<const LayoutNode> m_node;
};

// The pane tree of a view: a panel (leaf) or a split with exactly two children. Ids are unique
// within a tree; searches walk depth-first, a split's first side before its second, and return
// the first match.
class LayoutNode {
public:
    struct PanelNode {
        QUuid id;
        PanelContent content;
        bool isMinimized = false;

        bool operator==(const PanelNode &) const = default;
    };

    struct SplitNode {
        QUuid id;
        SplitAxis axis = SplitAxis::horizontal;
        double ratio = 0.5;
        std::optional<double> previousRatio;
        bool isCollapsed = false;
        bool isUnit = false;
        LayoutNodeBox first;
        LayoutNodeBox second;

        // Ratio a unit split should have: device pane over service pane share by weight.
        double unitRatio() const;
        // Lays its sides out one above the other (vertical, or a horizontal unit with a hidden side).
        bool isStacked() const;

        bool operator==(const SplitNode &) const = default;
    };

    LayoutNode(PanelNode panel)
        : m_node(std::move(panel))
    {}
    LayoutNode(SplitNode split)
        : m_node(std::move(split))
    {}

    static LayoutNode panel(const QUuid &id, PanelContent content, bool isMinimized = false);
    static LayoutNode split(const QUuid &id, SplitAxis axis, double ratio, LayoutNode first, LayoutNode second,
                            bool isCollapsed = false, bool isUnit = false,
                            std::optional<double> previousRatio = std::nullopt);

    QUuid id() const;
    bool isPanel() const { return std::holds_alternative<PanelNode>(m_node); }
    const PanelNode *asPanel() const { return std::get_if<PanelNode>(&m_node); }
    const SplitNode *asSplit() const { return std::get_if<SplitNode>(&m_node); }

    // Hidden: a minimized panel or a collapsed split.
    bool isHidden() const;
    // A vertical split that is neither collapsed nor a unit: the building block of a stack.
    bool isPlainVerticalSplit() const;

    // Lists, in tree order.
    QList<PanelNode> allPanels() const;
    QList<PanelContent> allContents() const;
    QList<QUuid> projectIds() const;
    QList<QUuid> agentSessionIds() const;
    QList<QUuid> browserSessionIds() const;
    QList<QUuid> activeBrowserSessionIds() const;
    QList<PanelContent> minimizedContents() const;
    QList<LayoutNode> columns() const;
    QList<LayoutNode> stackMembers() const;

    // Searches for one pane.
    std::optional<PanelNode> findPanel(const QUuid &panelId) const;
    std::optional<PanelContent> contentOfPanel(const QUuid &panelId) const;
    std::optional<bool> isPanelMinimized(const QUuid &panelId) const;
    std::optional<QUuid> panelIdForService(const QUuid &serviceId) const;
    std::optional<QUuid> panelIdForAgentSession(const QUuid &sessionId) const;
    std::optional<QUuid> panelIdForBrowserSession(const QUuid &sessionId) const;
    std::optional<QUuid> panelIdWithContent(const PanelContent &content) const;
    std::optional<QUuid> firstBrowserPanelId() const;
    // The predicate is called only for browser panels, in tree order, until it returns true.
    std::optional<QUuid> firstBrowserPanelIdMatching(const std::function<bool(const PanelNode &)> &predicate) const;
    std::optional<QUuid> visiblePanelIdForAgentSession(const QUuid &sessionId) const;
    std::optional<QUuid> firstAgentPanelId(bool requireVisible) const;
    bool isAgentPanelVisible(const QUuid &sessionId) const;
    QUuid lastPanelId() const;

    bool containsBrowserPanel() const;
    bool containsHorizontalSplit() const;

    int panelCount() const;
    double weight() const;
    double widestBrowserShare() const;

    // Paths and grouping.
    std::optional<QList<LayoutNode>> pathTo(const QUuid &nodeId) const;
    std::optional<QUuid> collapsedSplitContaining(const QUuid &nodeId) const;
    std::optional<QUuid> unitSplitId(const QUuid &nodeId) const;
    static std::optional<QUuid> stackIdAlongPath(qsizetype index, const QList<LayoutNode> &path);
    std::optional<QUuid> parentSplitId(const QUuid &nodeId) const;
    std::optional<QList<QUuid>> stackMemberIds(const QUuid &nodeId) const;
    static bool isDeviceUnitPair(const LayoutNode &a, const LayoutNode &b);
    std::optional<QUuid> agentAnchorPanelId(const QList<QUuid> &preferredSessionIds) const;

    // ---- Edits. Every edit returns a new tree and leaves the receiver as it was: splits on the
    // way to a change are rebuilt with new boxes, untouched subtrees are shared. A missing target
    // gives nil where the result is optional, else the unchanged tree.

    using AgentSessionMap = QHash<QUuid, std::pair<std::optional<QUuid>, AgentType>>;
    using NodeTransform = std::function<LayoutNode(const LayoutNode &)>;
    using TabsTransform = std::function<BrowserTabsState(const BrowserTabsState &)>;

    // Placing panes. Only panels are targets; a target inside a unit split gets the new pane
    // beside the whole unit. Centre replaces the target's content (insertingPanel only).
    std::optional<LayoutNode> insertingPanel(const QUuid &targetPanelId, const PanelNode &newPanel, DropZone zone,
                                             double ratio) const;
    std::optional<LayoutNode> insertingNode(const LayoutNode &node, const QUuid &targetPanelId, DropZone zone,
                                            double ratio) const;
    LayoutNode prependingColumn(const PanelNode &newPanel) const;
    LayoutNode stackingOnFirstColumn(const PanelNode &newPanel) const;
    std::optional<LayoutNode> splittingOffBrowserTab(const QUuid &sessionId, const QUuid &panelId, DropZone zone) const;

    // Changing panes in place; ids and isMinimized are kept.
    LayoutNode replacingPanelContent(const QUuid &panelId, const PanelContent &content) const;
    LayoutNode updatingBrowserTabs(const QUuid &panelId, const TabsTransform &transform) const;
    LayoutNode backfillAgentPanels(const AgentSessionMap &sessions) const;
    LayoutNode replacingAgentSession(const QUuid &oldSessionId, const QUuid &newSessionId,
                                     const std::optional<QUuid> &projectId, const AgentType &agentType) const;
    LayoutNode clearingAgentProject(const QUuid &projectId) const;

    // Removing panes; nil when nothing is left. A split that loses one side is replaced by the
    // other side.
    std::optional<LayoutNode> removingPanel(const QUuid &panelId) const;
    std::optional<LayoutNode> keepingPanels(const QSet<QUuid> &panelIds) const;
    std::optional<LayoutNode> removingServicePanelsNotIn(const QSet<QUuid> &serviceIds) const;
    std::optional<LayoutNode> removingAgentPanelsNotIn(const QSet<QUuid> &sessionIds) const;
    std::optional<LayoutNode> removingBrowserTabsNotIn(const QSet<QUuid> &sessionIds) const;
    std::optional<LayoutNode> removingBrowserTab(const QUuid &sessionId, const QUuid &panelId) const;

    // Rearranging and resizing.
    LayoutNode swappingPanels(const QUuid &a, const QUuid &b) const;
    LayoutNode swappingNodes(const QUuid &a, const QUuid &b) const;
    // Replaces the first node with that id (root, then first side, then second side); the
    // replaced node's subtree is not searched further.
    LayoutNode replacingNode(const QUuid &nodeId, const NodeTransform &transform) const;
    LayoutNode settingRatio(const QUuid &splitId, double ratio) const;
    LayoutNode settingUnitAxis(const QUuid &nodeId, SplitAxis axis) const;
    LayoutNode rebalancedByPanelCount() const;
    LayoutNode ensuringBrowserShare(double minimumShare) const;

    // ---- Hiding, showing and pairing: keeps minimized panes and collapsed splits inside stacks
    // and units, and device panes next to their service panes.

    LayoutNode normalized() const;
    LayoutNode normalizingMinimized(bool allowed) const;
    LayoutNode clearingStaleUnits() const;
    bool canMinimize(const QUuid &nodeId) const;
    // (member node, stack or unit id) pairs from the node up to the first collapsed split,
    // deepest first.
    QList<std::pair<LayoutNode, QUuid>> stackChain(const QUuid &nodeId) const;
    std::optional<QUuid> collapsibleAncestorSplitId(const QUuid &panelId) const;
    std::optional<LayoutNode> minimizingNode(const QUuid &nodeId) const;
    std::optional<LayoutNode> collapsingOthers(const QUuid &nodeId) const;
    LayoutNode hidingNode(const QUuid &nodeId) const;
    LayoutNode hidingNodeIfVisible(const QUuid &nodeId) const;
    LayoutNode expandingAll() const;
    LayoutNode expandingAllAt(const QUuid &nodeId) const;
    LayoutNode expandingIfHidden(const QUuid &nodeId) const;
    LayoutNode settingAllMinimized(bool minimized) const;
    LayoutNode minimizingPanelsWithContents(const QList<PanelContent> &contents) const;
    // Receiver: the new tree. Panes minimized in the old tree are minimized here too.
    LayoutNode carryingMinimizedPanes(const LayoutNode &oldTree) const;
    LayoutNode rememberingRatios(const QUuid &stackId) const;
    LayoutNode restoringPreviousRatios(const QUuid &nodeId) const;
    // Re-proportions the stack or unit at that node by weight.
    LayoutNode restoringNode(const QUuid &nodeId) const;

    // Reading fails on any bad value except the tolerant panel rules; writing refuses a ratio
    // that is not finite.
    static LayoutNode fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const LayoutNode &) const = default;

private:
    // Applies `change` to every panel (nullopt: keep it); a subtree without changes is returned
    // as it was, so unchanged parts stay shared.
    LayoutNode mappingPanels(const std::function<std::optional<PanelNode>(const PanelNode &)> &change) const;
    // Applies `change` to every split after both of its sides (nullopt: keep it).
    LayoutNode mappingSplits(const std::function<std::optional<SplitNode>(const SplitNode &)> &change) const;

    std::variant<PanelNode, SplitNode> m_node;
};

} // namespace bramblet
