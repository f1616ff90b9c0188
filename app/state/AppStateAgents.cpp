// Agent sessions in the application state: starting a session and placing its pane, restarting,
// starting afresh and forking, restoring the saved sessions at load, and what an agent's exit and a
// look at a view change. The records live in the session store; terminals go through their port.

#include "model/Json.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include "agents/AgentPanePlacement.h"
#include "agents/AgentTypeInfo.h"
#include "agents/MemoryLog.h"
#include "model/Log.h"
#include "model/Paths.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace bramblet {

namespace {

// A missing value is logged as nil, which keeps it apart from a present but empty string in the
// log.
QString orNil(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("nil");
}

// Each call mints a new pane id, distinct from the session id, so a caller that needs the pane
// again has to hold on to the returned node. The trailing false leaves the pane not minimized.
LayoutNode::PanelNode agentPane(const AgentSession &session)
{
    return {QUuid::createUuid(), PanelContent::Agent{session.id, session.projectId, session.agentType}, false};
}

} // namespace

// ---- Starting -----------------------------------------------------------------------------------

std::optional<AgentSession> AppState::startAgentSession(const std::optional<QUuid> &projectId,
                                                        const AgentType &agentType,
                                                        const std::optional<QString> &workingDirectory)
{
    // Order matters from here on: the record is stored, then the terminal is created, then the
    // stored record is read back and saved. No pane is placed; openAgentSessionPanel does that
    // with the session returned here.
    AgentSession session;
    session.id = QUuid::createUuid();
    session.projectId = projectId;
    session.agentType = agentType;
    // Home is the fallback. An explicit folder wins over it, then the project's effective folder.
    // A project id without a view model stays at home and is not treated as an error.
    session.workingDirectory = QStringLiteral("~");
    if (workingDirectory) {
        session.workingDirectory = *workingDirectory;
    } else if (projectId) {
        if (const ServiceViewModel *model = viewModel(*projectId)) {
            session.workingDirectory = effectiveWorkingDirectory(model->project());
        }
    }
    // Marked as running before the launch, so the record saved further down already describes a
    // live session.
    session.wasRunning = true;
    session.hasStarted = false;
    session.createdAt = QDateTime::currentDateTimeUtc();

    SessionStorePort &sessions = *m_neighbours.sessions;
    // The session goes into the store before its terminal is created, because the launch may write
    // to the stored record and that record is looked up by id right afterwards.
    sessions.insertAgentSession(session);
    m_neighbours.terminals->createTerminal(session);
    // The launch may have recorded the conversation id it chose on the stored session: that record
    // is the one saved, not the copy made before the launch.
    if (const auto stored = sessions.agentSessions.constFind(session.id); stored != sessions.agentSessions.cend()) {
        session = *stored;
    }
    // The session has no pane yet at this point, so the focus is requested in advance and not
    // taken directly.
    m_neighbours.terminals->requestFocusWhenShown(session.id);
    const QString name = AgentTypeInfo::displayName(agentType);
    logLine(QStringLiteral("[SessionID] startAgentSession save: agent=%1 sessionId=nil type=%2")
                .arg(json::uuidText(session.id), name));
    m_configManager->saveAgentSession(session);
    const QString kind = AgentTypeInfo::analyticsKind(agentType);
    m_neighbours.telemetry->breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("info"),
                                       QStringLiteral("Started agent session"), {{QStringLiteral("agent_kind"), kind}});
    // The workspace is looked up only for a session that has a project; one started without a
    // project is reported with neither.
    m_neighbours.metrics->recordAgentSessionStarted(name, projectId,
                                                    projectId ? workspaceContainingService(*projectId) : std::nullopt);
    m_neighbours.telemetry->track(
        QStringLiteral("agent_session_started"),
        {{QStringLiteral("harness_kind"), kind}, {QStringLiteral("origin"), analyticsText(AgentStartOrigin::user)}});
    completeAgentGuideTask(session.id);
    return session;
}

void AppState::completeAgentGuideTask(const QUuid &sessionId)
{
    // Works from the stored record, so the session must be inserted before this is called; an
    // unknown id completes nothing.
    const auto session = m_neighbours.sessions->agentSessions.constFind(sessionId);
    if (session == m_neighbours.sessions->agentSessions.cend()) {
        return;
    }
    // An agent type whose harness names no binary counts as a plain terminal and completes the
    // terminal task instead of the agent one.
    const bool runsProgram = !AgentTypeInfo::harness(session->agentType).binary.isEmpty();
    completeGuideTask(runsProgram ? GuideTask::openAgent : GuideTask::openTerminal);
}

void AppState::openAgentSessionPanel(const AgentSession &session, const std::optional<QUuid> & /*projectId*/,
                                     const std::optional<QUuid> &layoutId)
{
    // The pane is built once, up front, so whichever branch places it uses the same pane id.
    const LayoutNode::PanelNode pane = agentPane(session);
    // Read before the next line replaces the active agent. Read later, it would name the new
    // session, which is in no tree yet, and the previously active agent would be lost as an
    // anchor.
    const std::optional<QUuid> previousAgent = m_layoutStore->activeAgentSessionId();
    setActiveAgentSessionId(session.id);
    // The new agent becomes the one active item, so the active project and browser tab are cleared
    // along with it.
    setActiveProjectId(std::nullopt);
    setActiveBrowserSessionId(std::nullopt);

    // A view passed by the caller wins over the selected one. If the chosen id no longer resolves
    // to a view, control falls through to the creation of a new view below.
    const std::optional<QUuid> target = layoutId ? layoutId : m_selectionStore->selectedLayoutId();
    std::optional<Layout> layout = target ? layoutWithId(*target) : std::nullopt;
    if (layout) {
        const LayoutNode &root = layout->root;
        std::optional<LayoutNode> placed;
        // A view that holds nothing but an orphaned service pane gives up its whole tree to the
        // agent; the other branches add to the tree.
        if (isOrphanedServicePanel(root)) {
            placed = LayoutNode::panel(pane.id, pane.content, pane.isMinimized);
        } else if (root.panelCount() == 1) {
            // With a single pane there is nothing to choose between: the agent goes to its right
            // and the two share the space equally.
            placed = root.insertingPanel(root.lastPanelId(), pane, DropZone::right, 0.5);
        } else {
            // Anchor candidates in order of preference: the agent last focused in this view, then
            // the agent that was active before this call. The order of the appends is the ranking
            // handed to agentAnchorPanelId.
            QList<QUuid> candidates;
            if (const auto focused = m_layoutStore->lastFocusedAgentPerLayout().constFind(layout->id);
                focused != m_layoutStore->lastFocusedAgentPerLayout().cend()) {
                candidates.append(*focused);
            }
            if (previousAgent) {
                candidates.append(*previousAgent);
            }
            const QList<QUuid> shown = root.agentSessionIds();
            // Either candidate may be closed or belong to another view, so ids not in this tree
            // are dropped. If A was last focused here but is gone, and B was active and is shown,
            // the list shrinks from A, B to B.
            candidates.removeIf([&](const QUuid &id) { return !shown.contains(id); });
            if (const auto anchor = root.agentAnchorPanelId(candidates)) {
                // With an anchor the new pane goes below it and takes half its space. Without one
                // the agent gets a column of its own, worked out from the present width of the
                // layout area.
                placed = root.insertingPanel(*anchor, pane, DropZone::bottom, 0.5);
            } else {
                placed = AgentPanePlacement::addingColumn(root, pane, m_panelUIStore->layoutAreaWidth());
            }
        }
        // The insertion can come back empty. The view is then left as it was, and the return below
        // still prevents a second view from being created for the session.
        if (placed) {
            layout->root = *placed;
            persistLayout(*layout);
        }
        return;
    }

    // No view to take the pane: a new view of the selected service, when it belongs to a workspace.
    if (!m_selectionStore->selectedProjectId()) {
        return;
    }
    const QUuid serviceId = *m_selectionStore->selectedProjectId();
    const ServiceViewModel *model = viewModel(serviceId);
    const std::optional<QUuid> workspaceId = workspaceContainingService(serviceId);
    // A view is made for a workspace, so a service that no workspace contains gets none.
    if (!workspaceId) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Layout created = Layout::makeNew(*workspaceId);
    created.name = model ? model->project().name : QStringLiteral("Project");
    // The service comes first and the agent second, at equal shares. The service pane gets a fresh
    // id, while the agent keeps the one made at the top.
    created.root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                     LayoutNode::panel(QUuid::createUuid(), PanelContent::project(serviceId)),
                                     LayoutNode::panel(pane.id, pane.content));
    created.order = 0;
    created.createdAt = now;
    created.updatedAt = now;
    // The selection moves only when the view was accepted; otherwise it would point at a view that
    // does not exist.
    if (addLayout(created)) {
        m_selectionStore->setSelectedLayoutId(created.id);
    }
}

// ---- Restart, new conversation, fork ----------------------------------------------------------

void AppState::restartAgentSession(const QUuid &sessionId)
{
    // The conversation id is carried over to a session with a new id, so the agent picks up where
    // it was.
    replaceAgentSession(sessionId, true);
}

void AppState::newAgentSession(const QUuid &sessionId)
{
    // Same replacement without the conversation id: folder and name stay, the context starts
    // empty.
    replaceAgentSession(sessionId, false);
}

void AppState::replaceAgentSession(const QUuid &oldId, bool keepsConversation)
{
    // Replaces a session with a new one under a new id, in the same panes. The new record is
    // stored first, then the panes are switched over, then the old record goes, so no pane names a
    // session missing from the store; pruneLayouts removes such panes.
    SessionStorePort &sessions = *m_neighbours.sessions;
    if (!sessions.agentSessions.contains(oldId)) {
        return;
    }
    // Copied before the run state and the terminal are torn down, since both steps work on the
    // same session. The record is then read again to pick up what they changed, with this copy as
    // the fallback if the entry is gone.
    const AgentSession kept = sessions.agentSessions.value(oldId);
    sessions.forgetRunState(oldId);
    m_neighbours.terminals->destroyTerminal(oldId);
    const AgentSession current = sessions.agentSessions.value(oldId, kept);

    AgentSession next;
    // Only the fields assigned here survive the replacement. The others, forkSessionId among them,
    // start at their defaults.
    next.id = QUuid::createUuid();
    next.projectId = current.projectId;
    next.agentType = current.agentType;
    next.workingDirectory = current.workingDirectory;
    next.shellDirectory = current.shellDirectory;
    next.name = current.name;
    if (keepsConversation) {
        next.sessionId = current.sessionId;
    }
    next.wasRunning = true;
    next.hasStarted = false;
    next.createdAt = QDateTime::currentDateTimeUtc();

    sessions.insertAgentSession(next);
    replaceAgentSessionInLayouts(oldId, next);
    // The active marker follows the replacement only if it was on the old session, so restarting
    // an agent in the background does not take over the active place.
    if (m_layoutStore->activeAgentSessionId() == oldId) {
        setActiveAgentSessionId(next.id);
    }
    sessions.removeAgentSession(oldId);
    // Drops the old id from the saved transient state. Zoom level, unread mark and last-worked
    // time are removed and not handed to the new id.
    modifyTransientState([&](TransientState &state) {
        state.agentSessions.remove(oldId);
        state.panelZoomLevels.remove(oldId);
        state.unreadAgentSessionIds.remove(oldId);
        state.agentLastWorkedAt.remove(oldId);
    });
    // Created after the panes already refer to the new id and the old terminal is gone.
    m_neighbours.terminals->createTerminal(next);
    // As for a new session: the launch may have cleared a conversation without a transcript or
    // chosen a new id on the stored record; that record is the one saved.
    if (const auto stored = sessions.agentSessions.constFind(next.id); stored != sessions.agentSessions.cend()) {
        next = *stored;
    }

    // A restart continues existing work, so it sends no start event, and a restarted plain
    // terminal completes no guide task. A fresh conversation counts as a start and does both.
    if (keepsConversation) {
        if (!AgentTypeInfo::harness(next.agentType).binary.isEmpty()) {
            completeGuideTask(GuideTask::openAgent);
        }
        logLine(QStringLiteral("[SessionID] restartAgentSession save: agent=%1 sessionId=%2 (from old=%3)")
                    .arg(json::uuidText(next.id), orNil(next.sessionId), orNil(kept.sessionId)));
    } else {
        m_neighbours.telemetry->track(QStringLiteral("agent_session_started"),
                                      {{QStringLiteral("harness_kind"), AgentTypeInfo::analyticsKind(next.agentType)},
                                       {QStringLiteral("origin"), analyticsText(AgentStartOrigin::user)}});
        completeAgentGuideTask(next.id);
        logLine(QStringLiteral("[SessionID] newAgentSession save: agent=%1 sessionId=nil (fresh context)")
                    .arg(json::uuidText(next.id)));
    }
    m_configManager->saveAgentSession(next);
}

void AppState::replaceAgentSessionInLayouts(const QUuid &oldSessionId, const AgentSession &replacement)
{
    // Changes are collected first and applied afterwards. The loop holds a reference into the
    // layout list, which must not be written to meanwhile. The saved indexes stay valid because
    // the second loop replaces entries in place and adds or removes none.
    QList<std::pair<qsizetype, Layout>> updates;
    for (qsizetype index = 0; index < m_layoutStore->layouts().size(); ++index) {
        const Layout &layout = m_layoutStore->layouts().at(index);
        LayoutNode root = layout.root.replacingAgentSession(oldSessionId, replacement.id, replacement.projectId,
                                                            replacement.agentType);
        // Trees that do not contain the old session come back equal and are skipped, so unaffected
        // views are not written again.
        if (!(root == layout.root)) {
            Layout changed = layout;
            changed.root = std::move(root);
            updates.append({index, std::move(changed)});
        }
    }
    for (const auto &[index, layout] : std::as_const(updates)) {
        m_layoutStore->editableLayouts()[index] = layout;
        // The lookup index is rebuilt after each replacement, before the view is saved, so lookups
        // by id do not return the old tree.
        rebuildLayoutIndex();
        m_configManager->updateLayout(layout);
    }
    // One signal for the whole batch, sent once every view is up to date.
    if (!updates.isEmpty()) {
        Q_EMIT m_layoutStore->layoutsChanged();
    }
}

void AppState::forkAgentSession(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    SessionStorePort &sessions = *m_neighbours.sessions;
    const auto found = sessions.agentSessions.constFind(sessionId);
    if (found == sessions.agentSessions.cend()) {
        return;
    }
    // Taken by value, because the fork is inserted into the same map the iterator points into.
    const AgentSession source = *found;
    // A fork needs a type that supports it and a conversation to branch from. A source without a
    // conversation id is ignored and nothing is created.
    if (!AgentTypeInfo::supportsFork(source.agentType) || !source.sessionId) {
        return;
    }
    AgentSession fork;
    fork.id = QUuid::createUuid();
    fork.projectId = source.projectId;
    fork.agentType = source.agentType;
    fork.workingDirectory = source.workingDirectory;
    // A session named Build becomes Build (Fork), and an unnamed one uses its type's display name.
    // Forking a fork adds the suffix again.
    fork.name = source.name.value_or(AgentTypeInfo::displayName(source.agentType)) + QStringLiteral(" (Fork)");
    // The source's conversation goes into forkSessionId while sessionId stays empty. Copying it
    // into sessionId would make two sessions share one conversation, which restoreAgentSessions
    // resolves by clearing the younger one's id.
    fork.forkSessionId = source.sessionId;
    fork.wasRunning = true;
    fork.hasStarted = false;
    fork.createdAt = QDateTime::currentDateTimeUtc();
    sessions.insertAgentSession(fork);
    m_neighbours.terminals->createTerminal(fork);
    if (const auto stored = sessions.agentSessions.constFind(fork.id); stored != sessions.agentSessions.cend()) {
        fork = *stored;
    }
    m_configManager->saveAgentSession(fork);

    // The pane goes below the one the fork was asked from. If that view or pane is gone, the
    // session still exists and is saved, and no split is reported.
    if (const auto layout = m_layoutStore->index().constFind(layoutId); layout != m_layoutStore->index().cend()) {
        const LayoutNode::PanelNode pane{QUuid::createUuid(),
                                         PanelContent::Agent{fork.id, source.projectId, source.agentType}, false};
        if (const auto placed = layout->root.insertingPanel(panelId, pane, DropZone::bottom, 0.5)) {
            Layout changed = *layout;
            changed.root = placed->normalizingMinimized(false);
            persistLayout(changed);
            m_neighbours.telemetry->track(QStringLiteral("panel_split"));
            completeGuideTask(GuideTask::splitPane);
        }
    }
    const QString kind = AgentTypeInfo::analyticsKind(fork.agentType);
    m_neighbours.telemetry->breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("info"),
                                       QStringLiteral("Forked agent session"), {{QStringLiteral("agent_kind"), kind}});
    m_neighbours.telemetry->track(
        QStringLiteral("agent_session_started"),
        {{QStringLiteral("harness_kind"), kind}, {QStringLiteral("origin"), analyticsText(AgentStartOrigin::user)}});
    completeAgentGuideTask(fork.id);
}

// ---- Restoring at load ------------------------------------------------------------------------

bool AppState::isDefaultAgentSessionName(const QString &name, const AgentType &agentType)
{
    // Recognizes names of the form display name, or display name, space and digits. For a display
    // name Shell, both Shell and Shell 12 match; Shell 2b and a Shell followed by a lone space do
    // not.
    const QString display = AgentTypeInfo::displayName(agentType);
    if (name == display) {
        return true;
    }
    if (!name.startsWith(display + QLatin1Char(' '))) {
        return false;
    }
    // The offset skips the display name and the one space: for Shell 12 it is 5 + 1 = 6, which
    // leaves 12.
    const QStringView number = QStringView(name).mid(display.size() + 1);
    // The emptiness test is needed because all_of is true for an empty range. The comparison
    // admits ASCII digits only, unlike QChar::isDigit, which accepts digits of other scripts too.
    return !number.isEmpty() &&
        std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void AppState::restoreAgentSessions(const TransientState &state)
{
    SessionStorePort &sessions = *m_neighbours.sessions;
    QMap<QUuid, AgentSession> kept;
    for (auto it = state.agentSessions.cbegin(); it != state.agentSessions.cend(); ++it) {
        // Sessions without a project are kept; those whose project has no view model are dropped.
        // The view models must therefore exist before this runs, or project sessions would be lost
        // from the restored set.
        if (!it->projectId || viewModel(*it->projectId) != nullptr) {
            kept.insert(it.key(), *it);
        }
    }

    // Of the sessions sharing a conversation id, the earliest created keeps it.
    QList<QUuid> byAge = kept.keys();
    // The keys arrive in id order and the sort is stable, so sessions created at the same moment
    // are settled by id and the result is the same at every load.
    std::stable_sort(byAge.begin(), byAge.end(),
                     [&](const QUuid &a, const QUuid &b) { return kept[a].createdAt < kept[b].createdAt; });
    QHash<QString, QUuid> owners;
    for (const QUuid &id : std::as_const(byAge)) {
        // Every id comes from kept itself, so the subscript finds an existing entry and does not
        // insert one.
        AgentSession &session = kept[id];
        if (!session.sessionId) {
            continue;
        }
        if (const auto owner = owners.constFind(*session.sessionId); owner != owners.cend()) {
            logLine(QStringLiteral("[SessionID] restoreAgentSessions: cleared duplicate sessionId=%1 from agent=%2 "
                                   "(kept on %3)")
                        .arg(*session.sessionId, json::uuidText(id), json::uuidText(*owner)));
            // The younger session loses the conversation id, not its place. With A from 10:00 and
            // B from 10:05 both on x, A is entered as the owner of x and B is restored without a
            // conversation.
            session.sessionId.reset();
        } else {
            owners.insert(*session.sessionId, id);
        }
    }
    for (AgentSession &session : kept) {
        // A name that merely repeats the type, with or without a number, is cleared, so the
        // session counts as unnamed from here on.
        if (session.name && isDefaultAgentSessionName(*session.name, session.agentType)) {
            session.name.reset();
        }
    }
    // Must precede refreshClaudeLastWorkedAt below, which reads the sessions back from the store.
    sessions.setAgentSessions(kept);

    // Unread marks and last-worked times are narrowed to the sessions that were kept, so dropped
    // ones leave no stray ids behind.
    QSet<QUuid> unread;
    for (const QUuid &id : state.unreadAgentSessionIds) {
        if (kept.contains(id)) {
            unread.insert(id);
        }
    }
    sessions.setUnreadAgentSessionIds(unread);
    sessions.setUnreadLayoutIds(state.unreadLayoutIds);
    QMap<QUuid, QDateTime> worked;
    for (auto it = state.agentLastWorkedAt.cbegin(); it != state.agentLastWorkedAt.cend(); ++it) {
        if (kept.contains(it.key())) {
            worked.insert(it.key(), *it);
        }
    }
    sessions.setAgentLastWorkedAt(worked);
    // Runs after the saved times are set, so a refreshed time is not overwritten by the saved one.
    refreshClaudeLastWorkedAt(kept.keys());

    for (const AgentSession &session : std::as_const(kept)) {
        logLine(QStringLiteral("[SessionID] restoreAgentSessions loaded: agent=%1 type=%2 sessionId=%3 wasRunning=%4")
                    .arg(json::uuidText(session.id), AgentTypeInfo::displayName(session.agentType),
                         orNil(session.sessionId),
                         session.wasRunning ? QStringLiteral("true") : QStringLiteral("false")));
    }
    // The first key is the lowest id in map order, not the oldest session.
    if (!kept.isEmpty()) {
        setActiveAgentSessionId(kept.firstKey());
    }
}

// ---- Exits, last-worked times ----------------------------------------------------------------

void AppState::agentProcessExited(const QUuid &sessionId, const ProcessTermination &termination,
                                  const std::optional<AgentLaunchDiagnostic> &diagnostic)
{
    SessionStorePort &sessions = *m_neighbours.sessions;
    // The title is resolved before handleAgentExit runs, as that call may change the record. An
    // exit of an unknown session gets no memory entry, but the store is still told.
    if (const auto session = sessions.agentSessions.constFind(sessionId); session != sessions.agentSessions.cend()) {
        const QString title = session->resolvedTitle().value_or(AgentTypeInfo::displayName(session->agentType));
        // Queued: the record is written after this returns, nobody waits for it.
        auto recorder = m_agentExitRecorder;
        // The recorder and the values are captured by copy, so the queued call does not depend on
        // the session still existing. With this as context, Qt drops the call if the state is
        // destroyed first.
        QTimer::singleShot(0, this, [recorder, sessionId, title, termination] {
            if (recorder) {
                recorder(sessionId, title, termination);
            } else {
                MemoryLog::shared().recordAgentExit(sessionId, title, termination);
            }
        });
    }
    sessions.handleAgentExit(sessionId, termination, diagnostic);
}

void AppState::agentTerminalFocused(const QUuid &sessionId)
{
    // The active agent changes for any focused terminal, but the view's last focused agent changes
    // only when the selected view contains the session. An agent focused elsewhere, in a floating
    // pane for instance, does not become the anchor openAgentSessionPanel looks for.
    setActiveAgentSessionId(sessionId);
    if (const auto layout = selectedLayout(); layout && layout->root.agentSessionIds().contains(sessionId)) {
        m_layoutStore->setLastFocusedAgent(layout->id, sessionId);
    }
}

void AppState::refreshClaudeLastWorkedAt(const QList<QUuid> &sessionIds)
{
    // Narrows the ids to stored claude sessions that have a conversation id. With none left the
    // store is not called at all.
    QList<QUuid> claude;
    for (const QUuid &id : sessionIds) {
        const auto session = m_neighbours.sessions->agentSessions.constFind(id);
        if (session != m_neighbours.sessions->agentSessions.cend() && session->agentType.id() == u"claude" &&
            session->sessionId) {
            claude.append(id);
        }
    }
    if (!claude.isEmpty()) {
        m_neighbours.sessions->refreshAgentLastWorkedAt(claude);
    }
}

QSet<QUuid> AppState::visibleAgentSessionIds() const
{
    // Joins the agents of the selected view with those in detached panes; the set takes care of an
    // agent that appears in both.
    QSet<QUuid> visible = m_selectedLayoutAgentSessionIds;
    for (const FloatingPaneManager::FloatingPanelInfo &panel : m_floatingPanelManager->detachedPanels()) {
        if (const PanelContent::Agent *agent = panel.content.asAgent()) {
            visible.insert(agent->id);
        }
    }
    return visible;
}

QString AppState::agentProjectName(const AgentSession &session) const
{
    // An id that matches no stored service falls through to the folder name, just as a session
    // without a project does.
    if (session.projectId) {
        for (const Workspace &workspace : storedWorkspaces()) {
            for (const Service &service : workspace.projects) {
                if (service.id == *session.projectId) {
                    return service.name;
                }
            }
        }
    }
    // Empty parts are skipped, so a trailing slash does no harm: ~/work/app/ gives app.
    return session.workingDirectory.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

} // namespace bramblet
