// The manager's side of output, render profiles and health: what the output aggregation, the
// health records and the views' hooks call back into.

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agent_terminals/PaneTerminalCoordinator.h"
#include "agents/ClaudeSessionWatcher.h"
#include "agents/CodexSessionWatcher.h"
#include "agents/HarnessSessionWatcher.h"
#include "model/Log.h"
#include "terminal/process/TerminalSession.h"

#include <cstdio>

namespace bramblet {

namespace {

// The refresh interval of the session's view, or the one its next view gets.
std::uint64_t refreshOf(const AgentTerminalRenderProfiles &profiles, const ManagedTerminalView *view, const QUuid &id)
{
    // A live view's own interval wins. Without a view the stored profile answers, and a session
    // with no stored profile gets the default-constructed one's interval.
    if (view)
        return view->displayRefreshInterval;
    const auto profile = profiles.profile(id);
    return profile ? profile->displayRefreshInterval : AgentTerminalRenderProfile{}.displayRefreshInterval;
}

} // namespace

// Works the profile out afresh from the published health status, visibility and idleness on each
// call; it neither reads nor updates the profiles kept in m_renderProfiles.
AgentTerminalRenderProfile AgentTerminalManager::renderProfile(const QUuid &id)
{
    return AgentTerminalRenderProfile::choose(panelState(id).healthSnapshot().status, m_visibleSessions.contains(id),
                                              m_output->outputState(id) == TerminalOutputActivityState::idle);
}

// Brings the session's render profile in line with its current state. The view passed on may be
// null: a parked session still has its profile updated, and makeView applies the stored one to the
// next view. A trace event is written only when the update hands back a detail.
void AgentTerminalManager::updateRenderProfile(const QUuid &id, const QString &reason)
{
    Gossamvex::TerminalSession *terminal = session(id);
    if (terminal == nullptr)
        return;
    AgentTerminalRenderFacts facts;
    facts.status = panelState(id).healthSnapshot().status;
    facts.visible = m_visibleSessions.contains(id);
    facts.streaming = m_output->outputState(id) == TerminalOutputActivityState::streaming;
    if (const auto detail = m_renderProfiles.update(id, terminal->terminal(), terminalView(id), facts, reason))
        traceEvent(QStringLiteral("renderProfileChanged"), id, *detail);
}

// Sets no switch of its own: the profile follows from the health status already published in the
// panel state. The status argument only words the reason and the trace, so the matching snapshot
// has to be published before this call.
void AgentTerminalManager::enableReducedFidelity(const QUuid &id, AgentSessionHealthStatus status)
{
    Gossamvex::TerminalSession *terminal = session(id);
    if (terminal == nullptr)
        return;
    updateRenderProfile(id, AgentTerminalRenderProfiles::reducedFidelityEnabledReason(status));
    // Traced after the update, so the interval reported is the one now in force.
    traceEvent(QStringLiteral("reducedFidelityEnabled"), id,
               AgentTerminalRenderProfiles::reducedFidelityEnabledDetail(
                   status, refreshOf(m_renderProfiles, terminalView(id), id), terminal->terminal()));
}

// The counterpart also forces nothing: the profile is chosen again from the current facts, so the
// published status has to have changed first.
void AgentTerminalManager::disableReducedFidelity(const QUuid &id)
{
    Gossamvex::TerminalSession *terminal = session(id);
    if (terminal == nullptr)
        return;
    updateRenderProfile(id, QStringLiteral("reducedFidelityDisabled"));
    traceEvent(QStringLiteral("reducedFidelityDisabled"), id,
               AgentTerminalRenderProfiles::reducedFidelityDisabledDetail(
                   refreshOf(m_renderProfiles, terminalView(id), id), terminal->terminal()));
}

void AgentTerminalManager::snoozeHealthWarning(const QUuid &id, double intervalSeconds)
{
    if (const auto snapshot = m_health.snoozeHealthWarning(id, intervalSeconds, currentTime()))
        publishHealthSnapshot(id, *snapshot);
}

void AgentTerminalManager::noteSessionOutput(const QUuid &id, qint64 lastChunkAtMs)
{
    if (!m_options.store)
        return;
    m_options.store->noteActivity(id);
    m_options.store->noteAgentWorked(id);
    m_options.store->clearAgentIdle(id, lastChunkAtMs);
}

// The manager passes itself along so that the health records can call back into it.
void AgentTerminalManager::recordOutputBytes(const QUuid &id, qint64 bytes)
{
    m_health.recordOutputBytes(*this, id, bytes, currentTime());
}

// The view's hook posts this to a later event-loop turn, so the session may have been hidden since
// the update was drawn.
void AgentTerminalManager::recordDisplayUpdate(const QUuid &id, int rows)
{
    // Hidden sessions are not measured.
    if (m_visibleSessions.contains(id))
        m_health.recordDisplayUpdate(id, rows, currentTime());
}

void AgentTerminalManager::captureSessionId(const QUuid &id, const QString &text)
{
    std::optional<QString> stored;
    if (m_options.store) {
        if (const auto session = m_options.store->session(id))
            stored = session->sessionId;
    }
    // The capture runs even without a store, with nothing in stored; an identifier found then is
    // dropped.
    const auto identifier = m_idCapture.capture(id, text, stored);
    if (identifier && m_options.store)
        m_options.store->updateAgentSessionId(id, *identifier, SessionIdSource::terminalOutput);
}

// Fed by the session's input hook. One call can complete no line or several, and each completed
// line is handled on its own.
void AgentTerminalManager::trackOutboundInput(const QUuid &id, std::span<const uint8_t> bytes)
{
    // Copies the bytes, so nothing here depends on the span after the call.
    const QByteArray data(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    const auto lines = m_outboundInput.track(id, data);
    for (const QString &line : lines) {
        // Typing into a resumed session makes it the person's own again.
        if (m_options.store)
            m_options.store->clearResumed(id);
        // Comes after the resumed mark is cleared, so ordinary lines clear it too; only a resume
        // request goes on to the watchers.
        if (!AgentOutboundInput::detectResumeIntent(line, id))
            continue;
        if (m_options.store)
            m_options.store->markAgentSessionSwitchIntent(id);
        // The conversation is about to change: the watchers look for the new one.
        if (auto *c = coordinator(id)) {
            if (c->claudeSessionWatcher)
                c->claudeSessionWatcher->rescan();
            if (c->codexSessionWatcher)
                c->codexSessionWatcher->rescan();
            if (c->harnessSessionWatcher)
                c->harnessSessionWatcher->rescan();
        }
    }
}

qint64 AgentTerminalManager::sessionRuntimeSeconds(const QUuid &id, const QDateTime &now) const
{
    if (!m_options.store)
        return 0;
    const auto session = m_options.store->session(id);
    if (!session)
        return 0;
    const qint64 seconds = session->createdAt.secsTo(now);
    // A clock set back gives no negative runtime: 90 seconds after creation returns 90, while a
    // now 5 seconds before creation gives -5 and returns 0.
    return seconds < 1 ? 0 : seconds;
}

AgentSessionMemoryFigures AgentTerminalManager::sampleMemoryFigures()
{
    AgentSessionMemoryFigures figures;
    figures.appResidentMB = applicationResidentMB();
    return figures;
}

// The render profile methods read the health status from here, so a new snapshot affects the
// profile only at their next call.
void AgentTerminalManager::publishHealthSnapshot(const QUuid &id, const AgentSessionHealthSnapshot &snapshot)
{
    panelState(id).setHealthSnapshot(snapshot);
}

void AgentTerminalManager::reportHealthChange(const QUuid &id, const AgentSessionHealthEvaluation &evaluation)
{
    if (!m_options.store)
        return;
    // The report needs the agent type from the stored session, so without that record nothing is
    // logged.
    const auto session = m_options.store->session(id);
    if (!session)
        return;
    const auto report = AgentSessionHealthReport::make(session->agentType.id(), evaluation);
    QStringList fields;
    // Context entries a and b with values 1 and 2 end the log line as "a=1 b=2".
    for (const auto &[key, value] : report.context)
        fields << key + u'=' + value.toString();
    log(u"AgentHealth",
        (report.isError ? QStringLiteral("error ") : QStringLiteral("warning ")) + AgentSessionHealthReport::message +
            QStringLiteral(": ") + fields.join(u' '));
}

} // namespace bramblet
