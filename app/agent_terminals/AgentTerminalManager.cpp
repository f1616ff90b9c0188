/*
 * Creates and tears down the terminals of agent sessions and answers lookups about them by session
 * id. Creation settles which conversation the program will belong to, sets up the coordinator and
 * its watchers, makes the session, enters it in the map and resets the state kept beside it, then
 * parks it, announces it and starts the launch. Destruction takes the record out of the map first,
 * then silences its callbacks before the process is ended and the view let go. Trace events go two
 * ways, to the gated trace and to the optional line sink.
 */
#include "agent_terminals/AgentTerminalManager.h"

#include "agents/AgentTypeInfo.h"
#include "model/Json.h"
#include "model/Log.h"

#include "agent_terminals/AgentLaunchCommand.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agent_terminals/PaneTerminalCoordinator.h"
#include "agents/ClaudeSessionWatcher.h"
#include "agents/CodexSessionWatcher.h"
#include "agents/HarnessSessionWatcher.h"
#include "agents/SessionWatcherSupport.h"
#include "processes/QtTerminalScheduler.h"
#include "terminal/process/TerminalSession.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace bramblet {

QString followModeText(ScrollFollowMode mode)
{
    return mode == ScrollFollowMode::following ? QStringLiteral("following") : QStringLiteral("detached");
}

// Members are initialised in the order the class declares them, so the options are already moved
// into m_options when the trace reads them there. The output object exists before the aggregator
// whose callback hands it the flushed batches.
AgentTerminalManager::AgentTerminalManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_theme(std::make_unique<Theme>(Theme::fallback().colors()))
    , m_trace(m_options.trace
                  ? *m_options.trace
                  : AgentTerminalTraceConfiguration::fromEnvironment(QProcessEnvironment::systemEnvironment()))
    , m_output(std::make_unique<AgentTerminalOutput>(*this))
    , m_aggregator(std::make_unique<AgentOutputAggregator>(
          this, [this](OutputBatch batch) { m_output->applyFlushedOutput(batch); }))
{}

AgentTerminalManager::~AgentTerminalManager()
{
    // Runs while the members are still alive, because destroying a terminal uses the store, the
    // host hooks, the output and the health records.
    destroyAllTerminals();
    // What is left are states that panelState() made for ids without a terminal. They have no
    // parent, so nothing else would free them.
    qDeleteAll(m_sessionPanelStates);
}

const HarnessRegistry &AgentTerminalManager::registry() const
{
    // A registry given in the options wins over the store's, and the shared one serves when there
    // is neither.
    if (m_options.registry)
        return *m_options.registry;
    if (m_options.store)
        return m_options.store->registry();
    return HarnessRegistry::shared();
}

HarnessDefinition AgentTerminalManager::definitionFor(const AgentType &type) const
{
    // An unregistered type runs a program named after it, with nothing known of its sessions.
    return AgentTypeInfo::harness(type, registry());
}

void AgentTerminalManager::traceEvent(const QString &event, const QUuid &id, const QString &detail) const
{
    // The gate covers only the trace. The sink line at the end goes out whether or not the session
    // passes it.
    if (m_trace.passesGate(id)) {
        auto &trace = m_trace;
        const auto snapshot = [this, id] { return traceSnapshot(id); };
        if (event == QLatin1String("terminalPackage")) {
            trace.terminalPackageEvent(id, snapshot, detail);
        } else {
            // The two snapshots are passed as callables. The view's one yields nothing for a
            // parked session, which has no view to describe.
            trace.viewEvent(
                id, event, snapshot,
                [this, id]() -> std::optional<QString> {
                    auto *view = terminalView(id);
                    if (view == nullptr)
                        return std::nullopt;
                    return QString::fromStdString(view->terminalDebugSnapshot());
                },
                detail);
        }
    }
    emitTraceLine(event, id, detail);
}

void AgentTerminalManager::traceContainerEvent(const QString &event, const QUuid &id, const QWidget *container,
                                               const QString &detail) const
{
    if (m_trace.passesGate(id))
        m_trace.containerEvent(
            id, event, [this, id] { return traceSnapshot(id); }, container, detail);
    // The sink line has no place for the container, so only the trace record names it.
    emitTraceLine(event, id, detail);
}

void AgentTerminalManager::emitTraceLine(const QString &event, const QUuid &id, const QString &detail) const
{
    // Leaves before any text is built when nobody listens. With a sink and the detail "cols=80",
    // the event "resize" becomes "resize session=<id> cols=80".
    if (!traceSink)
        return;
    QString line = event + QStringLiteral(" session=") + json::uuidText(id);
    if (!detail.isEmpty())
        line += u' ' + detail;
    traceSink(line);
}

// Makes the state on first use, so callers get an object even for an id without a terminal. The
// map holds pointers, so the reference survives other insertions, but destroyTerminal schedules
// the object for deletion and it must not be kept beyond that.
SessionPanelState &AgentTerminalManager::panelState(const QUuid &id)
{
    auto it = m_sessionPanelStates.find(id);
    if (it == m_sessionPanelStates.end())
        it = m_sessionPanelStates.insert(id, new SessionPanelState);
    return **it;
}

ManagedTerminalView *AgentTerminalManager::terminalView(const QUuid &id) const
{
    const auto it = m_terminals.constFind(id);
    // Null means either an unknown id or a parked session; use hasTerminal() to tell them apart.
    // The QPointer also turns null by itself when the view is deleted.
    return it == m_terminals.constEnd() ? nullptr : it->terminalView.data();
}

Gossamvex::TerminalSession *AgentTerminalManager::session(const QUuid &id) const
{
    const auto it = m_terminals.constFind(id);
    return it == m_terminals.constEnd() ? nullptr : it->session.get();
}

PaneTerminalCoordinator *AgentTerminalManager::coordinator(const QUuid &id) const
{
    const auto it = m_terminals.constFind(id);
    return it == m_terminals.constEnd() ? nullptr : it->coordinator.get();
}

std::optional<qint32> AgentTerminalManager::processId(const QUuid &id) const
{
    // A terminal exists before its program does, so a pid of zero or less is reported as no
    // process.
    auto *terminal = session(id);
    if (terminal == nullptr || terminal->process().shellPid() <= 0)
        return std::nullopt;
    return terminal->process().shellPid();
}

std::optional<AgentTerminalManager::LaunchAttempt> AgentTerminalManager::launchAttempt(const QUuid &id) const
{
    const auto it = m_launchAttempts.constFind(id);
    return it == m_launchAttempts.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<QString> AgentTerminalManager::plannedSessionId(const QUuid &id) const
{
    const auto it = m_plannedSessionIds.constFind(id);
    return it == m_plannedSessionIds.constEnd() ? std::nullopt : std::optional(*it);
}

void AgentTerminalManager::createTerminal(const AgentSession &session)
{
    const QUuid id = session.id;
    // A terminal already under this id is destroyed in full first, so terminalDestroyed goes out
    // before terminalCreated and no old hook or record reaches the new one.
    if (m_terminals.contains(id))
        destroyTerminal(id);
    if (m_options.store) {
        m_options.store->markAgentRunning(id);
        if (m_options.host.agentStartedRunning)
            m_options.host.agentStartedRunning(m_options.store->runningAgentCount());
    }

    auto coordinator = std::make_shared<PaneTerminalCoordinator>(id);
    // The coordinator's callbacks hold the manager through a guarded pointer, so a size change
    // that arrives after the manager is gone does nothing.
    QPointer<AgentTerminalManager> self(this);
    coordinator->onSizeChanged = [self](const QUuid &sid, Gossamvex::LocalProcessTerminalView &v, int cols, int rows) {
        if (self)
            self->handleTerminalSizeChanged(sid, v, cols, rows);
    };
    coordinator->onProcessTerminated = [self](const QUuid &sid, std::optional<int32_t> status) {
        // Reported on a later turn, after the session finished its own end-of-process work.
        QTimer::singleShot(0, self.data(), [self, sid, status] {
            if (self)
                self->handleProcessTermination(sid, status);
        });
    };
    coordinator->pasteHandler = [](const QString &text, Gossamvex::LocalProcessTerminalView &v) {
        sendBracketedPaste(text, v);
    };

    // Conversation-id watchers and the planned id of a new conversation.
    const HarnessDefinition definition = definitionFor(session.agentType);
    // Drops the id planned for an earlier launch. Without this, plannedSessionId() would still
    // name it when the session now resumes or forks.
    m_plannedSessionIds.remove(id);
    std::optional<QString> resumeId = session.sessionId;
    // Points into the local definition, so it is valid only within this call and must not be
    // captured by a callback.
    const auto *capture = definition.session && definition.session->capture ? &*definition.session->capture : nullptr;
    if (capture && capture->native == QLatin1String("claude") && session.sessionId) {
        if (!claudeTranscriptExists(*session.sessionId)) {
            logLine(QStringLiteral("[SessionID][Claude] No transcript for resume id, starting fresh: ") +
                    *session.sessionId);
            if (m_options.store)
                m_options.store->clearAgentSessionId(id);
            // From here on the session counts as a new conversation: it may get a planned id, and
            // the watchers that take the preferred id no longer get the stale one.
            resumeId.reset();
        }
    }
    std::optional<QString> planned;
    // An id is planned only for a new conversation: one that resumes or forks another keeps to
    // that one's id. Sessions for which assigned ids were turned off are left out too.
    if (definition.session && definition.session->assign && !resumeId && !session.forkSessionId &&
        !m_launchAssignedIdDisabled.contains(id)) {
        planned = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        // Kept here and in the store before the program starts, so the conversation has an id
        // without waiting for a watcher to find one.
        m_plannedSessionIds.insert(id, *planned);
        if (m_options.store)
            m_options.store->updateAgentSessionId(id, *planned, SessionIdSource::launchAssigned);
    }
    // The watchers get their context from the store, so without a store none is made.
    if (capture && m_options.store) {
        const auto context = SessionWatcherContext::forStore(*m_options.store);
        const auto preferred = resumeId ? resumeId : planned;
        if (capture->native == QLatin1String("claude")) {
            coordinator->claudeSessionWatcher = std::make_shared<ClaudeSessionWatcher>(
                session.workingDirectory, id, preferred, session.forkSessionId, context);
            coordinator->claudeSessionWatcher->start();
        } else if (capture->native == QLatin1String("codex")) {
            // Takes the stored id itself. Unlike the other two watchers, it is not given a planned
            // id.
            coordinator->codexSessionWatcher = std::make_shared<CodexSessionWatcher>(
                session.workingDirectory, id, session.sessionId, session.forkSessionId, context);
            coordinator->codexSessionWatcher->start();
        }
        // Not an alternative to the branches above: a harness with both a native capture and a
        // file description gets two watchers.
        if (capture->files) {
            coordinator->harnessSessionWatcher =
                HarnessSessionWatcher::make(id, session.workingDirectory, preferred, session.forkSessionId,
                                            definition.name, *capture->files, context);
            if (coordinator->harnessSessionWatcher)
                coordinator->harnessSessionWatcher->startWatching();
        }
    }
    // Cleared before the new pattern is set, so that hasPattern() below cannot answer for a
    // pattern of an earlier run.
    m_idCapture.remove(id);
    m_outboundInput.remove(id);
    if (capture && capture->output && !capture->output->isEmpty() && !m_idCapture.setPattern(id, *capture->output))
        log(u"SessionID",
            QStringLiteral("Capture pattern does not compile for %1: %2").arg(definition.name, *capture->output));
    const bool capturesSessionId = m_idCapture.hasPattern(id);

    const auto terminal = makeSession(id, capturesSessionId);
    // A weak reference keeps the session from holding the coordinator alive. An exit that comes
    // after the coordinator is released is ignored.
    terminal->onProcessTerminated = [weak = std::weak_ptr(coordinator)](std::optional<int32_t> status) {
        if (const auto c = weak.lock())
            c->processEnded(status);
    };

    // Must come before the calls below, which find the terminal by its id. The view starts as null
    // and is made when a container first shows the session.
    m_terminals.insert(
        id, ManagedTerminal{terminal, nullptr, coordinator, AgentLaunchCommand::expandTilde(session.workingDirectory)});
    m_health.addSession(id, currentTime());
    m_output->remove(id);
    m_renderProfiles.remove(id);
    m_visibleSessions.remove(id);
    m_terminalFollowModes.remove(id);
    // The state may be older than this terminal, since panelState() makes one for any id, so its
    // fields are set explicitly. Observers hear of a field only when its value changes.
    auto &state = panelState(id);
    state.setDetached(false);
    state.setStarting(true);
    state.setHealthSnapshot(AgentSessionHealthSnapshot::initial());
    updateRenderProfile(id, QStringLiteral("create"));
    traceEvent(QStringLiteral("terminalCreated"), id);

    // The provider is asked once, at creation. An empty provider counts as no, as does the default
    // one.
    if (m_shouldRunInitialSettlingProvider && m_shouldRunInitialSettlingProvider())
        m_pendingInitialSettling.insert(id);
    else
        m_pendingInitialSettling.remove(id);

    // Parked before the signal, so directly connected listeners find a complete terminal that they
    // can attach to a pane. The program is launched only after they have run.
    parkTerminal(id);
    emit terminalCreated(id);
    startLaunch(terminal, session);
}

void AgentTerminalManager::destroyTerminal(const QUuid &id)
{
    // Comes before the lookup, so a launch is cancelled even when the id has no terminal.
    cancelLaunch(id);
    const auto it = m_terminals.find(id);
    if (it == m_terminals.end())
        return;
    // This copy shares ownership of the session and the coordinator and keeps them alive through
    // the teardown, including the reference taken below. With the map entry gone, lookups made by
    // anything called from here on already report no terminal.
    ManagedTerminal terminal = *it;
    m_terminals.erase(it);
    ManagedTerminalView *view = terminal.terminalView.data();
    Gossamvex::TerminalSession &term = *terminal.session;

    if (m_options.store) {
        m_options.store->clearResumed(id);
        // Where a plain shell was is where it starts again.
        if (const auto session = m_options.store->session(id);
            session && definitionFor(session->agentType).binary.isEmpty() && term.process().shellPid() > 0) {
            // Read while the shell still runs, because its /proc entry goes away with the process.
            // For pid 4242 the link is /proc/4242/cwd; if it cannot be read the folder is empty
            // and the stored one stays.
            const QFileInfo cwd(QStringLiteral("/proc/%1/cwd").arg(term.process().shellPid()));
            const QString folder = cwd.symLinkTarget();
            if (!folder.isEmpty())
                m_options.store->updateShellDirectory(id, folder);
        }
    }
    // Cleared before the process is terminated below, so that ending it on purpose is not reported
    // as an exit of the agent.
    term.onOutput = nullptr;
    term.onInput = nullptr;
    term.onProcessTerminated = nullptr;
    term.traceSink = nullptr;
    if (view) {
        // The view lives on until the event loop deletes it, and its hooks must not reach the
        // manager for a session whose records are gone.
        view->onDisplayUpdated = nullptr;
        view->setDebugTraceEmitter(nullptr);
        view->onBufferActivated = nullptr;
        view->onScrollStateChanged = nullptr;
        view->onBecameFirstResponder = nullptr;
    }
    m_visibleSessions.remove(id);
    m_focusWhenShownRequests.remove(id);
    m_terminalFollowModes.remove(id);
    m_pendingInitialSettling.remove(id);
    m_launchAttempts.remove(id);
    // Pending batches go before the output record, so that a later flush has nothing left to
    // deliver for this id.
    m_aggregator->discardPendingOutput(id);
    m_output->remove(id);
    m_renderProfiles.remove(id);
    m_health.removeSession(id);
    m_idCapture.remove(id);
    m_outboundInput.remove(id);
    terminal.coordinator->cleanUp();
    terminal.coordinator.reset();
    clearSettlingState(id);
    // Taken out of the map at once but deleted on a later turn, so a caller still working with the
    // state in this turn keeps a valid object.
    if (auto *state = m_sessionPanelStates.take(id))
        state->deleteLater();
    if (m_traceActiveSessionId == id)
        m_traceActiveSessionId.reset();
    // Traced after the records are removed, so the snapshot shows the session as hidden,
    // unfocused, inactive and following.
    traceEvent(QStringLiteral("destroyTerminal"), id);
    if (term.process().running())
        term.process().terminate();
    if (view) {
        // The view is deleted later, when a new terminal may already stand under the same id. Its
        // destruction must not be taken for the loss of that terminal's view.
        disconnect(view, &QObject::destroyed, this, nullptr);
        view->detachFromSession();
        view->hide();
        // Taken out of its container so that the container's own deletion does not reach it. It is
        // hidden first, since a widget without a parent is a top-level window.
        view->setParent(nullptr);
        // The session outlives the view's last event.
        connect(view, &QObject::destroyed, [keep = terminal.session] {});
        view->deleteLater();
    }
    emit terminalDestroyed(id);
}

void AgentTerminalManager::destroyAllTerminals()
{
    // Output still on its way belongs to terminals about to go.
    m_aggregator->discardAll();
    // A copy of the ids, because destroyTerminal erases from the map during the loop.
    const auto ids = m_terminals.keys();
    for (const auto &id : ids)
        destroyTerminal(id);
}

void AgentTerminalManager::terminalTookFocus(const QUuid &id)
{
    if (m_options.host.terminalBecameFocused)
        m_options.host.terminalBecameFocused(id);
    if (auto *store = m_options.store) {
        if (store->agentIdleUnseenSessionIds().contains(id)) {
            // The store's sets are copied, changed and written back whole, so the store's setters
            // see the change.
            auto unseen = store->agentIdleUnseenSessionIds();
            unseen.remove(id);
            store->setAgentIdleUnseenSessionIds(unseen);
        }
        auto unread = store->unreadAgentSessionIds();
        unread.remove(id);
        store->setUnreadAgentSessionIds(unread);
    }
    // Set before the event, so that its snapshot already counts this session as active.
    m_traceActiveSessionId = id;
    traceEvent(QStringLiteral("terminalBecameFirstResponder"), id);
}

AgentTerminalTraceSnapshot AgentTerminalManager::traceSnapshot(const QUuid &id) const
{
    AgentTerminalTraceSnapshot snapshot;
    snapshot.sessionId = id;
    snapshot.visible = m_visibleSessions.contains(id);
    snapshot.active = m_traceActiveSessionId == id;
    const auto *view = terminalView(id);
    snapshot.focused = view != nullptr && view->hasFocus();
    // A session without a recorded mode counts as following, so this is true only after it was
    // explicitly detached.
    snapshot.detached = followMode(id) == ScrollFollowMode::detached;
    // A session still in the settling set but not shown is reported as not settling.
    snapshot.settling = snapshot.visible && m_settlingSessions.contains(id);
    return snapshot;
}

} // namespace bramblet
