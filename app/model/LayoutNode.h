#pragma once

#include "model/AgentType.h"
#include "model/PanelContent.h"
#include "model/SplitAxis.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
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

    LayoutNode(PanelNode panel) : m_node(std::move(panel)) {}
    LayoutNode(SplitNode split) : m_node(std::move(split)) {}

    static LayoutNode panel(const QUuid &id, PanelContent content, bool isMinimized = false);
    static LayoutNode split(const QUuid &id, SplitAxis axis, double ratio, LayoutNode first,
                            LayoutNode second, bool isCollapsed = false, bool isUnit = false,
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
    bool containsPanel(const QUuid &panelId) const { return findPanel(panelId).has_value(); }
    std::optional<PanelContent> contentOfPanel(const QUuid &panelId) const;
    std::optional<bool> isPanelMinimized(const QUuid &panelId) const;
    std::optional<QUuid> panelIdForService(const QUuid &serviceId) const;
    std::optional<QUuid> panelIdForAgentSession(const QUuid &sessionId) const;
    std::optional<QUuid> panelIdForBrowserSession(const QUuid &sessionId) const;
    std::optional<QUuid> panelIdWithContent(const PanelContent &content) const;
    std::optional<QUuid> firstBrowserPanelId() const;
    // The predicate is called only for browser panels, in tree order, until it returns true.
    std::optional<QUuid> firstBrowserPanelIdMatching(
        const std::function<bool(const PanelNode &)> &predicate) const;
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

    // A copy in which every agent panel whose session is in the map carries that session's
    // service and agent type; everything else is kept as it is.
    LayoutNode backfillAgentPanels(
        const QHash<QUuid, std::pair<std::optional<QUuid>, AgentType>> &sessions) const;

    // Reading fails on any bad value except the tolerant panel rules; writing refuses a ratio
    // that is not finite.
    static LayoutNode fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const LayoutNode &) const = default;

private:
    std::variant<PanelNode, SplitNode> m_node;
};

} // namespace bramblet
