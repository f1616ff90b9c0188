/*
 * Copies the sessions a closed view or pane showed into a self-contained record, and later works
 * out the tree that brings a pane back. The two halves meet in the record: make() fills it at the
 * close, reopenedTree() only reads it and returns a new tree for the caller to apply.
 */
#include "shell/ClosedLayout.h"

namespace bramblet {

ClosedLayout ClosedLayout::make(const Layout &layout, Kind kind, const LayoutNode &closedNode,
                                const QMap<QUuid, AgentSession> &agentSessions, const QSet<QUuid> &exitedAgentSessions,
                                const QMap<QUuid, BrowserSession> &browserSessions)
{
    ClosedLayout record{layout, std::move(kind), {}, {}, {}};
    for (const QUuid &id : closedNode.agentSessionIds()) {
        const auto found = agentSessions.constFind(id);
        if (found == agentSessions.constEnd())
            continue;
        record.agentSessions.append(*found);
        if (!exitedAgentSessions.contains(id))
            record.runningAgentSessionIds.insert(id);
    }
    for (const QUuid &id : closedNode.browserSessionIds()) {
        const auto found = browserSessions.constFind(id);
        if (found != browserSessions.constEnd())
            record.browserSessions.append(*found);
    }
    return record;
}

LayoutNode ClosedLayout::reopenedTree(const LayoutNode &current) const
{
    const Pane *closed = pane();
    if (closed == nullptr)
        return current;
    // An equal tree means nothing moved since the close, so the pane regains its exact old place;
    // restoring rootBefore after another change would undo that change.
    if (current == closed->rootAfter)
        return closed->rootBefore;
    if (auto inserted = current.insertingPanel(current.lastPanelId(), closed->panel, DropZone::right, 0.5))
        return *inserted;
    return current;
}

} // namespace bramblet
