#pragma once

// What "Reopen Closed Pane" brings back: a closed view, or one closed pane with the trees around it,
// together with the agent sessions and browser tabs it showed. Kept in memory only, so nothing
// closed before a relaunch can come back.

#include "model/AgentSession.h"
#include "model/BrowserSession.h"
#include "model/Layout.h"
#include "model/LayoutNode.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <variant>

namespace bramblet {

struct ClosedLayout {
    // A whole view; whether it stood in the Focus list when it closed.
    struct View {
        bool wasInFocus = false;
        bool operator==(const View &) const = default;
    };
    // One pane: the pane, the view's tree before it was removed and right after.
    struct Pane {
        LayoutNode::PanelNode panel;
        LayoutNode rootBefore;
        LayoutNode rootAfter;
        bool operator==(const Pane &) const = default;
    };
    using Kind = std::variant<View, Pane>;

    Layout layout;
    Kind kind;
    QList<AgentSession> agentSessions;
    QSet<QUuid> runningAgentSessionIds;
    QList<BrowserSession> browserSessions;

    bool operator==(const ClosedLayout &) const = default;

    bool isView() const { return std::holds_alternative<View>(kind); }
    const Pane *pane() const { return std::get_if<Pane>(&kind); }

    // The record of a view or pane as the session lists hold them now: sessions in tree order,
    // ids the lists do not know left out, running = not among the exited ones.
    // The tree a reopened pane gives the view whose tree is now `current`: the tree before the close
    // when nothing changed since, else the pane beside the last pane (right half); the current tree
    // unchanged when even that fails. A view record leaves the tree as it is.
    LayoutNode reopenedTree(const LayoutNode &current) const;

    static ClosedLayout make(const Layout &layout, Kind kind, const LayoutNode &closedNode,
                             const QMap<QUuid, AgentSession> &agentSessions, const QSet<QUuid> &exitedAgentSessions,
                             const QMap<QUuid, BrowserSession> &browserSessions);
};

} // namespace bramblet
