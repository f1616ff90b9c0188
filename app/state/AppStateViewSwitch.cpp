// A change of the shown view: what comes alive with it (suspended agents, live browsers, the
// browser target, the resume's priority) and how the switch is timed from request to screen.

#include "agents/SessionStore.h"
#include "model/Json.h"
#include "model/Log.h"
#include "state/AppState.h"
#include "state/DeferredAgentResume.h"
#include "state/LayoutStore.h"
#include "state/PerformanceTimingWriter.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "telemetry/CrashReporter.h"

#include <QTimer>

#include <algorithm>

namespace bramblet {

namespace {

// Brings a newly selected view to life and measures how long that took. The switch handler records
// the view being left, refreshes the sets of sessions the new view shows, starts agents and
// browsers from those sets, marks the agents as seen and closes the timing trace last. Browsers
// are created one per event loop turn under a shared cancel flag, so a later switch can stop the
// rest. At most one trace is active; its id keeps late results from ending a newer one.
QString sourceText(LayoutSwitchSource source)
{
    switch (source) {
    case LayoutSwitchSource::click:
        return QStringLiteral("click");
    case LayoutSwitchSource::shortcut:
        return QStringLiteral("shortcut");
    case LayoutSwitchSource::system:
        return QStringLiteral("system");
    }
    // Reached only by a value outside the enumerators; it is then reported as a system switch.
    return QStringLiteral("system");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Names a pane by testing its content types in turn; whatever is neither a service, an agent nor a
// browser is called a device.
QString paneKind(const PanelContent &content)
{
    if (content.asProject() != nullptr) {
        return QStringLiteral("service");
    }
    if (content.asAgent() != nullptr) {
        return QStringLiteral("agent");
    }
    if (content.asBrowser() != nullptr) {
        return QStringLiteral("browser");
    }
    return QStringLiteral("device");
}

} // namespace

// Runs the whole follow-up of a changed view selection. Either side may be empty: without a
// previous view no time of use is stored, and without a current one the browser warm-up and the
// remembered session ids are cleared. An id that no longer resolves to a view is treated like no
// view for that cleanup.
void AppState::handleLayoutSwitch(std::optional<QUuid> previous, std::optional<QUuid> now)
{
    if (previous && previous != now) {
        const QUuid left = *previous;
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // The time is stored for the view being left, so it marks the end of its use. Copies are
        // captured, so the change does not depend on the optional.
        modifyTransientState([left, at](TransientState &state) { state.layoutLastUsedAt.insert(left, at); });
    }
    const std::optional<Layout> shown = now ? layoutWithId(*now) : std::nullopt;
    if (shown) {
        m_neighbours.telemetry->track(QStringLiteral("layout_selected"),
                                      {{QStringLiteral("panel_count"), QString::number(shown->root.panelCount())}});
    }
    // A selected view and a singly selected service exclude each other, so choosing a view drops
    // the service.
    if (now) {
        m_selectionStore->setSelectedProjectId(std::nullopt);
    }
    setFullscreenPanelId(std::nullopt);
    m_neighbours.panels->clearPanelSelection();

    if (shown) {
        // Comes first because the loop and the browser test below read the member sets that this
        // call fills.
        refreshSelectedLayoutSessionIds();
        SessionStorePort &sessions = *m_neighbours.sessions;
        for (const QUuid &agent : m_selectedLayoutAgentSessionIds) {
            if (sessions.suspendedAgentSessionIds.contains(agent)) {
                sessions.startAgentSessionTerminal(agent, AgentStartOrigin::viewSwitch);
            }
        }
        // Saved agents of this view that have not run since the launch start now.
        DeferredAgentResume::of(*this).startShown();
        // The active browser stays if the new view shows it. Otherwise the first active tab of the
        // view takes over, or none if the view has no browser.
        const std::optional<QUuid> activeTab = m_layoutStore->activeBrowserSessionId();
        if (!activeTab || !m_selectedLayoutBrowserSessionIds.contains(*activeTab)) {
            const QList<QUuid> tabs = shown->root.activeBrowserSessionIds();
            m_layoutStore->setActiveBrowserSessionId(tabs.isEmpty() ? std::nullopt : std::optional(tabs.first()));
        }
        warmVisibleBrowsers(*now);
    } else {
        cancelVisibleBrowserWarmup();
        m_visibleBrowserWarmupTaskId = std::nullopt;
        m_selectedLayoutBrowserSessionIds.clear();
        m_selectedLayoutAgentSessionIds.clear();
    }

    // While services are still being resumed, a view that shows at least one pending service is
    // given priority. One hit is enough, so the loop stops there.
    if (m_resumeStore->isResumingProjects() && shown) {
        for (const QUuid &serviceId : shown->root.projectIds()) {
            if (m_resumeStore->isPendingResume(serviceId)) {
                m_resumeStore->setPrioritizedResumeLayoutId(now);
                log(u"AppState",
                    QStringLiteral("Layout switch during resume — prioritizing '") + shown->name + QLatin1Char('\''));
                break;
            }
        }
    }
    markLayoutAgentsSeen();
    // Comes last so that the measured time includes the work above.
    completeLayoutSwitchTrace(previous, now);
}

// Clears the unread mark of the selected view and reports its agents as seen. It finds the view
// itself from the selection, so it needs no argument and does nothing if there is no selected
// view.
void AppState::markLayoutAgentsSeen()
{
    if (!m_selectionStore->selectedLayoutId()) {
        return;
    }
    // Only a view of a workspace or of the Focus list counts.
    std::optional<Layout> layout;
    for (const Workspace &workspace : std::as_const(storedWorkspaces())) {
        for (const Layout &candidate : std::as_const(m_layoutStore->layouts())) {
            if (candidate.workspaceId == workspace.id && candidate.id == *m_selectionStore->selectedLayoutId()) {
                layout = candidate;
                break;
            }
        }
        if (layout) {
            break;
        }
    }
    // The Focus list is asked only if no workspace holds the view.
    if (!layout) {
        for (const Layout &candidate : focusLayouts()) {
            if (candidate.id == *m_selectionStore->selectedLayoutId()) {
                layout = candidate;
                break;
            }
        }
    }
    if (!layout) {
        return;
    }
    SessionStorePort &sessions = *m_neighbours.sessions;
    const QList<QUuid> agents = layout->root.agentSessionIds();
    if (sessions.unreadLayoutIds.contains(layout->id)) {
        // The setter takes the whole set, so a changed copy is handed over. The test above keeps a
        // view without a mark from causing a needless update.
        QSet<QUuid> unreadLayouts = sessions.unreadLayoutIds;
        unreadLayouts.remove(layout->id);
        sessions.setUnreadLayoutIds(unreadLayouts);
    }
    if (!agents.isEmpty()) {
        sessions.markAgentsSeen(QSet<QUuid>(agents.begin(), agents.end()));
    }
}

// ---- Browser warm-up ---------------------------------------------------------------------------

void AppState::cancelVisibleBrowserWarmup()
{
    // Pending steps hold the same flag through their own pointer, so they see the cancellation
    // even though this member lets go of it.
    if (m_visibleBrowserWarmup) {
        *m_visibleBrowserWarmup = true;
        m_visibleBrowserWarmup.reset();
    }
}

// Starts creating the browsers the view shows that are not live yet. An earlier warm-up is
// cancelled first, so two of them do not go on side by side.
void AppState::warmVisibleBrowsers(const QUuid &layoutId)
{
    cancelVisibleBrowserWarmup();
    const std::optional<Layout> layout = layoutWithId(layoutId);
    QList<QUuid> missing;
    if (layout) {
        for (const QUuid &id : layout->root.activeBrowserSessionIds()) {
            // Tabs that are already live need nothing, and ids without a session record are left
            // out because there is no session to show.
            if (!m_neighbours.browsers->hasLiveBrowser(id) && m_neighbours.sessions->browserSessions.contains(id)) {
                missing.append(id);
            }
        }
    }
    if (missing.isEmpty()) {
        m_visibleBrowserWarmupTaskId = std::nullopt;
        return;
    }
    // Each warm-up gets its own id and its own flag, so ending or cancelling an old one does not
    // touch the new one.
    const QUuid taskId = QUuid::createUuid();
    m_visibleBrowserWarmupTaskId = taskId;
    m_visibleBrowserWarmup = std::make_shared<bool>(false);
    runVisibleBrowserWarmup(taskId, missing, layoutId);
}

void AppState::runVisibleBrowserWarmup(const QUuid &taskId, QList<QUuid> sessionIds, const QUuid &layoutId)
{
    // One browser per turn of the event loop, so the switch itself never waits for a page; every
    // turn looks again whether the warm-up is still wanted.
    QPointer<AppState> self(this);
    // A copy of the pointer, so this run keeps its own flag even after the member is reset or
    // replaced.
    const std::shared_ptr<bool> cancelled = m_visibleBrowserWarmup;
    // The function refers to itself only weakly, since a strong reference would form a cycle and
    // it would not be freed. The queued timer callbacks hold the strong references that keep it
    // alive between turns.
    auto step = std::make_shared<std::function<void(qsizetype)>>();
    *step = [self, cancelled, taskId, ids = std::move(sessionIds), layoutId,
             weakStep = std::weak_ptr(step)](qsizetype index) {
        if (!self) {
            return;
        }
        for (; index < ids.size(); ++index) {
            // Tested for each id, so a cancelled run or a different selected view ends the work
            // before another browser is created.
            if (*cancelled || self->m_selectionStore->selectedLayoutId() != layoutId) {
                break;
            }
            const QUuid &id = ids.at(index);
            if (self->m_neighbours.browsers->hasLiveBrowser(id) ||
                !self->m_neighbours.sessions->browserSessions.contains(id)) {
                // The state may have changed since the list was made, so both conditions are
                // tested again. A skipped id costs no turn: if A is live and B and C are missing,
                // the first turn passes A and creates B, the second creates C, and the third finds
                // the end.
                continue;
            }
            self->m_neighbours.browsers->createBrowser(id);
            if (const auto next = weakStep.lock()) {
                // The application state is the timer's context, so the step is not run once that
                // object is gone.
                QTimer::singleShot(0, self.data(), [next, index] { (*next)(index + 1); });
                return;
            }
        }
        self->endVisibleBrowserWarmup(taskId);
    };
    QTimer::singleShot(0, this, [step] { (*step)(0); });
}

// Clears the warm-up only if the given id is still the current one. A cancelled run that reaches
// its end late therefore leaves its successor's flag and id in place.
void AppState::endVisibleBrowserWarmup(const QUuid &taskId)
{
    if (m_visibleBrowserWarmupTaskId == taskId) {
        m_visibleBrowserWarmupTaskId = std::nullopt;
        m_visibleBrowserWarmup.reset();
    }
}

// ---- Switch tracing ----------------------------------------------------------------------------

QUuid AppState::beginLayoutSwitchTrace(const QUuid &layoutId, LayoutSwitchSource source, bool awaitingFocusResult)
{
    // A trace still open was overtaken by this switch, so it is closed as unsuccessful before the
    // new one takes its place.
    if (m_activeLayoutSwitchTrace) {
        finishLayoutSwitchTrace(m_activeLayoutSwitchTrace->id, false, false);
    }
    const LayoutSwitchTrace trace{QUuid::createUuid(), layoutId, source, m_traceClock(), awaitingFocusResult};
    m_activeLayoutSwitchTrace = trace;
    const std::optional<Layout> target = layoutWithId(layoutId);
    // Gives 0 for a view that cannot be found, so the event is sent with the same fields either
    // way.
    const auto count = [&](qsizetype n) { return QString::number(target ? n : 0); };
    m_neighbours.telemetry->track(
        QStringLiteral("layout_switch_started"),
        {{QStringLiteral("source"), sourceText(source)},
         {QStringLiteral("target_panel_count"), count(target ? target->root.panelCount() : 0)},
         {QStringLiteral("target_agent_panel_count"), count(target ? target->root.agentSessionIds().size() : 0)},
         {QStringLiteral("target_browser_panel_count"), count(target ? target->root.browserSessionIds().size() : 0)}});
    return trace.id;
}

// Closes the timing once the selection has really changed. Going to no view fails an open trace,
// and a change nobody announced gets a trace of its own, begun and finished on the spot with the
// system source.
void AppState::completeLayoutSwitchTrace(std::optional<QUuid> previous, std::optional<QUuid> now)
{
    if (previous == now) {
        return;
    }
    if (!now) {
        if (m_activeLayoutSwitchTrace) {
            finishLayoutSwitchTrace(m_activeLayoutSwitchTrace->id, false, false);
        }
        return;
    }
    if (!m_activeLayoutSwitchTrace) {
        const QUuid id = beginLayoutSwitchTrace(*now, LayoutSwitchSource::system, false);
        finishLayoutSwitchTrace(id, true, isActiveAgentInLayout(*now));
        return;
    }
    // A trace waiting for the focus result stays open here and is closed by
    // finishLayoutSwitchAfterFocus. A trace aimed at another view also stays open, until a new
    // trace or a change to no view closes it.
    if (m_activeLayoutSwitchTrace->targetLayoutId == *now && !m_activeLayoutSwitchTrace->awaitingFocusResult) {
        finishLayoutSwitchTrace(m_activeLayoutSwitchTrace->id, true, isActiveAgentInLayout(*now));
    }
}

// Closes a trace once it is known whether the agent got the focus. The state comes as a guarded
// pointer because it may be gone by then, and the switch counts as successful only if the view is
// still the selected one.
void AppState::finishLayoutSwitchAfterFocus(bool focused, const QPointer<AppState> &state, const QUuid &traceId,
                                            const QUuid &layoutId)
{
    if (!state) {
        return;
    }
    const bool success = state->m_selectionStore->selectedLayoutId() == layoutId;
    state->finishLayoutSwitchTrace(traceId, success, success && focused);
}

void AppState::finishLayoutSwitchTrace(const QUuid &traceId, bool success, bool focusedAgent)
{
    // A result for a trace that is already closed or replaced is dropped, so a trace is reported
    // once.
    if (!m_activeLayoutSwitchTrace || m_activeLayoutSwitchTrace->id != traceId) {
        return;
    }
    // Copied, because the member is cleared at the end while the reports need its values.
    const LayoutSwitchTrace trace = *m_activeLayoutSwitchTrace;
    const qint64 ms = trace.startedAt.msecsTo(m_traceClock());
    // The clock can step backwards between the two readings, so a negative span is reported as 0.
    const qint64 durationMs = std::max<qint64>(ms, 0);
    const QString source = sourceText(trace.source);
    PerformanceTimingWriter::recordTiming(configFolderPath(), m_neighbours.metrics->profilerEnabled(),
                                          m_neighbours.metrics->activeRunId(), QStringLiteral("layout_switch"),
                                          durationMs, success,
                                          {{QStringLiteral("source"), source},
                                           {QStringLiteral("focusedAgent"), boolText(focusedAgent)},
                                           {QStringLiteral("targetLayoutId"), json::uuidText(trace.targetLayoutId)}},
                                          m_traceClock());
    m_neighbours.metrics->recordSample(QStringLiteral("layout_switch"));
    m_neighbours.telemetry->track(QStringLiteral("layout_switch_completed"),
                                  {{QStringLiteral("source"), source},
                                   {QStringLiteral("duration_ms"), QString::number(durationMs)},
                                   {QStringLiteral("success"), boolText(success)},
                                   {QStringLiteral("focused_agent"), boolText(focusedAgent)}});
    // Slow means 3000 ms or more: 2999 is not reported, 3000 is. Failed switches are left out, and
    // so are those that waited for the focus, as their time includes that wait.
    if (success && !trace.awaitingFocusResult && ms >= 3000) {
        CrashReporter::shared().captureFailure(
            CrashFailureOperation::slowLayoutSwitch, std::nullopt, CrashLevel::warning,
            {{QStringLiteral("source"), source}, {QStringLiteral("duration_ms"), QString::number(durationMs)}});
    }
    m_activeLayoutSwitchTrace = std::nullopt;
    recordMemoryFootprintContext();
}

// True only if the view exists, an agent is active and that agent is among those the view shows.
bool AppState::isActiveAgentInLayout(const QUuid &layoutId) const
{
    const std::optional<Layout> layout = layoutWithId(layoutId);
    return layout && m_layoutStore->activeAgentSessionId() &&
        layout->root.agentSessionIds().contains(*m_layoutStore->activeAgentSessionId());
}

// Collects counts of workspaces, services, panes and agents for the memory report. It runs at the
// end of each finished trace.
void AppState::recordMemoryFootprintContext()
{
    TelemetryPort::MemoryFootprint footprint;
    footprint.workspaces = int(storedWorkspaces().size());
    // Counted, not collected: this runs on every view switch.
    for (const Workspace &workspace : storedWorkspaces()) {
        footprint.services += int(workspace.projects.size());
    }
    // Stays at none if no view is selected, no pane is active or the active pane is not found in
    // the tree.
    QString kind = QStringLiteral("none");
    if (const std::optional<Layout> layout = selectedLayout()) {
        footprint.panes = layout->root.panelCount();
        if (const auto panelId = activePanelId(layout->root)) {
            if (const auto panel = layout->root.findPanel(*panelId)) {
                kind = paneKind(panel->content);
            }
        }
    }
    footprint.activePaneKind = kind;
    footprint.runningAgents = m_neighbours.sessions->runningAgentCount();
    QStringList kinds = m_neighbours.sessions->runningAgentKinds().values();
    // Sorted so that the same kinds of agents give the same list, whatever order they come in.
    kinds.sort();
    footprint.agentKinds = kinds;
    m_neighbours.telemetry->recordMemoryFootprint(footprint);
}

} // namespace bramblet
