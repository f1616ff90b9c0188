/*
 * Holds the ids of agent sessions still owed a start, and starts each once the selected view shows
 * its pane unfolded. defer sets the waiting ids; startShown, also run after layout changes, takes
 * ids out as it handles them, so an id gets one try per defer. A session that still qualifies is
 * started through the session store or, when its folder is missing, recorded as stopped.
 */
#include "state/DeferredAgentResume.h"

#include "model/Json.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include <QFileInfo>

namespace bramblet {

DeferredAgentResume &DeferredAgentResume::of(AppState &state)
{
    // The constructor makes the object a child of the state, which is how a later call finds it
    // here.
    if (auto *existing = state.findChild<DeferredAgentResume *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new DeferredAgentResume(state);
}

DeferredAgentResume::DeferredAgentResume(AppState &state)
    : QObject(&state)
    , m_state(state)
{
    // A folded pane of the view on screen that unfolds starts its agent once the change is in.
    connect(&state.layoutStore(), &LayoutStore::layoutsChanged, this, &DeferredAgentResume::startShown,
            Qt::QueuedConnection);
}

void DeferredAgentResume::defer(const QSet<QUuid> &ids)
{
    const SessionStorePort &sessions = *m_state.neighbours().sessions;
    const AgentTerminalPort &terminals = *m_state.neighbours().terminals;
    // The set is replaced, not merged: ids left from an earlier call are dropped unless named
    // again.
    m_waiting.clear();
    for (const QUuid &id : ids) {
        if (!sessions.exitedAgentSessions.contains(id) && !sessions.suspendedAgentSessionIds.contains(id) &&
            !terminals.hasTerminalView(id)) {
            m_waiting.insert(id);
        }
    }
}

void DeferredAgentResume::startShown()
{
    const std::optional<QUuid> selected = m_state.selectionStore().selectedLayoutId();
    // Returning here leaves the waiting ids untouched, so a later call can still start them.
    if (m_waiting.isEmpty() || m_state.isLoading() || !selected) {
        return;
    }
    const std::optional<Layout> layout = m_state.layoutWithId(*selected);
    if (!layout) {
        return;
    }
    SessionStorePort &sessions = *m_state.neighbours().sessions;
    const AgentTerminalPort &terminals = *m_state.neighbours().terminals;
    for (const QUuid &id : layout->root.agentSessionIds()) {
        if (!m_waiting.contains(id) || !layout->root.isAgentPanelVisible(id)) {
            continue;
        }
        // Taken out before the checks, so a session that fails them is not tried again at the next
        // layout change.
        m_waiting.remove(id);
        const auto session = sessions.agentSessions.constFind(id);
        // Closed, stopped, started by hand or put to sleep since the load: nothing is owed any more.
        if (session == sessions.agentSessions.cend() || !session->wasRunning ||
            sessions.exitedAgentSessions.contains(id) || sessions.suspendedAgentSessionIds.contains(id) ||
            terminals.hasTerminalView(id)) {
            continue;
        }
        // A recorded move wins; the working directory counts only when there is none.
        const QString folder = paths::expandTilde(session->movedDirectory.value_or(session->workingDirectory));
        if (!QFileInfo(folder).isDir()) {
            // Started anywhere else the agent would work on the wrong files.
            AgentSession stopped = *session;
            stopped.wasRunning = false;
            sessions.insertAgentSession(stopped);
            m_state.configManager().saveAgentSession(stopped);
            sessions.markAgentExited(id);
            log(u"AppState",
                QStringLiteral("Agent session %1 not resumed: its folder %2 is gone").arg(json::uuidText(id), folder));
            continue;
        }
        log(u"AppState",
            QStringLiteral("Resuming agent session %1 shown in view '%2'").arg(json::uuidText(id), layout->name));
        sessions.startAgentSessionTerminal(id, AgentStartOrigin::restore);
    }
}

} // namespace bramblet
