#pragma once

// Small pane trees for tests: numbered ids, one call per node, and a compact text form of a
// tree's shape so a whole result can be compared in one line.

#include "model/LayoutNode.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace bramblet::test::tree {

inline const QString kPrefix = QStringLiteral("00000000-0000-4000-8000-");

inline QUuid uuid(int n)
{
    return QUuid(kPrefix + QStringLiteral("%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The number of an id made by uuid(), or -1 for any other id (one made by an edit).
inline int number(const QUuid &id)
{
    const QString text = id.toString(QUuid::WithoutBraces);
    if (!text.startsWith(kPrefix)) {
        return -1;
    }
    return text.mid(kPrefix.size()).toInt();
}

inline PanelContent agentContent(int session, std::optional<int> project = std::nullopt)
{
    return PanelContent::Agent{uuid(session), project ? std::optional(uuid(*project)) : std::nullopt,
                               AgentType::claude()};
}

inline BrowserTabsState tabs(QList<int> ids, int active = -1)
{
    BrowserTabsState state;
    for (int t : ids) {
        state.tabs.append(uuid(t));
    }
    state.activeTabId = active < 0 ? state.tabs.first() : uuid(active);
    return state;
}

inline LayoutNode project(int id, int service, bool minimized = false)
{
    return LayoutNode::panel(uuid(id), PanelContent::project(uuid(service)), minimized);
}

inline LayoutNode agent(int id, int session, bool minimized = false)
{
    return LayoutNode::panel(uuid(id), agentContent(session), minimized);
}

inline LayoutNode browser(int id, QList<int> tabIds, int active = -1, bool minimized = false)
{
    return LayoutNode::panel(uuid(id), tabs(std::move(tabIds), active), minimized);
}

// A device pane; its DevicePane id is id + 500.
inline LayoutNode device(int id, std::optional<int> service, bool minimized = false)
{
    return LayoutNode::panel(uuid(id),
                             DevicePane{uuid(id + 500), DevicePlatform::ios, QStringLiteral("UDID-1"),
                                        service ? std::optional(uuid(*service)) : std::nullopt,
                                        SimulatorOrientation::portrait},
                             minimized);
}

struct SplitOptions {
    double ratio = 0.5;
    bool collapsed = false;
    bool unit = false;
    std::optional<double> previousRatio = std::nullopt;
};

inline LayoutNode v(int id, LayoutNode a, LayoutNode b, SplitOptions o = {})
{
    return LayoutNode::split(uuid(id), SplitAxis::vertical, o.ratio, std::move(a), std::move(b), o.collapsed, o.unit,
                             o.previousRatio);
}

inline LayoutNode h(int id, LayoutNode a, LayoutNode b, SplitOptions o = {})
{
    return LayoutNode::split(uuid(id), SplitAxis::horizontal, o.ratio, std::move(a), std::move(b), o.collapsed, o.unit,
                             o.previousRatio);
}

inline LayoutNode::PanelNode panelNode(const LayoutNode &node)
{
    return *node.asPanel();
}

// The node with that id; fails the test when it is absent.
inline LayoutNode at(const LayoutNode &tree, int id)
{
    const auto path = tree.pathTo(uuid(id));
    EXPECT_TRUE(path.has_value()) << "no node " << id;
    return path ? path->last() : tree;
}

inline const LayoutNode::SplitNode &split(const LayoutNode &node)
{
    const auto *s = node.asSplit();
    EXPECT_NE(s, nullptr);
    static const LayoutNode::SplitNode none{QUuid(),
                                            SplitAxis::vertical,
                                            0,
                                            std::nullopt,
                                            false,
                                            false,
                                            LayoutNodeBox(LayoutNode::panel(QUuid(), PanelContent::project({}))),
                                            LayoutNodeBox(LayoutNode::panel(QUuid(), PanelContent::project({})))};
    return s != nullptr ? *s : none;
}

// Shape of a tree: panels by number ("3", "3m" when minimized, "?" for a new id), splits as
// H(...) or V(...) with their number ("V7(...)", "V?(...)" for a new one), "u" after the letter
// for a unit and "c" for a collapsed split: "H1(Vu?(4,5),3m)".
inline QString shapeText(const LayoutNode &node)
{
    const auto idText = [](const QUuid &id) {
        const int n = number(id);
        return n < 0 ? QStringLiteral("?") : QString::number(n);
    };
    if (const auto *p = node.asPanel()) {
        return idText(p->id) + (p->isMinimized ? QStringLiteral("m") : QString());
    }
    const auto &s = *node.asSplit();
    QString text = s.axis == SplitAxis::horizontal ? QStringLiteral("H") : QStringLiteral("V");
    if (s.isUnit) {
        text += QLatin1Char('u');
    }
    if (s.isCollapsed) {
        text += QLatin1Char('c');
    }
    return text + idText(s.id) + QLatin1Char('(') + shapeText(s.first.node()) + QLatin1Char(',') +
        shapeText(s.second.node()) + QLatin1Char(')');
}

inline std::string shape(const LayoutNode &node)
{
    return shapeText(node).toStdString();
}

inline std::string shape(const std::optional<LayoutNode> &node)
{
    return node ? shape(*node) : std::string("nil");
}

} // namespace bramblet::test::tree
