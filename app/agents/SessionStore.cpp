/*
 * Keeps the agent sessions of the app in memory, together with the marks that say what each one is
 * doing, and passes changes on to listeners, the configuration, the terminals and the analytics
 * hook. A typical edit takes a copy with session(), changes it, then calls store() to replace the
 * entry and emit changed, and save() to hand it to the configuration. Run state is not a field of
 * a session: runState() derives it from the started, exited, suspended, resumed and idle sets, so
 * the methods that start, stop, suspend or close an agent must keep those sets in step.
 * Conversation ids go through updateAgentSessionId(), which weighs the source of an id against its
 * present owner and against a recent switch intent. The configuration, terminals and analytics
 * hook are optional, and steps that need an absent one do nothing.
 */
#include "agents/SessionStore.h"

#include "agents/AgentTypeInfo.h"
#include "config/ConfigurationManager.h"
#include "model/GitCheckoutLocation.h"
#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDir>

namespace bramblet {

namespace {

QString orNil(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("nil"));
}

// Only a lone "~" or a leading "~/" is expanded: "~/src" becomes the home path plus "/src", while
// "~other/src" comes back unchanged.
QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString abbreviateHome(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash keeps a sibling with the same prefix apart: with home "/home/dev", "/home/dev/app"
    // becomes "~/app" but "/home/dev2/app" stays whole.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// Makes paths comparable as text: "~/app/" and "~/app/src/.." give the same result. The cleaning
// is purely lexical, so symbolic links are not resolved.
QString standardized(const QString &path)
{
    return QDir::cleanPath(expandTilde(path));
}

} // namespace

AgentTerminalLifecycle::~AgentTerminalLifecycle() = default;

EnumNames<SessionIdSource> enumNames(SessionIdSource)
{
    static constexpr EnumName<SessionIdSource> names[] = {{SessionIdSource::launchAssigned, "launch_assigned"},
                                                          {SessionIdSource::envVerifiedReport, "env_verified_report"},
                                                          {SessionIdSource::hookReport, "hook_report"},
                                                          {SessionIdSource::terminalOutput, "terminal_output"},
                                                          {SessionIdSource::watcherPreferred, "watcher_preferred"},
                                                          {SessionIdSource::watcherDetected, "watcher_detected"},
                                                          {SessionIdSource::mcpReport, "mcp_report"},
                                                          {SessionIdSource::httpApi, "http_api"}};
    return names;
}

SessionStore::SessionStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Reads the clock through now(), so an injected clock also sets the start of the quiet period
    // that noteAgentWorked() measures from here.
    m_launchedAt = now();
}

SessionStore::~SessionStore() = default;

const HarnessRegistry &SessionStore::registry() const
{
    return m_options.registry ? *m_options.registry : HarnessRegistry::shared();
}

QDateTime SessionStore::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Hands out a copy, so changing the result has no effect until it goes back through store(). An
// unknown id gives nullopt.
std::optional<AgentSession> SessionStore::session(const QUuid &id) const
{
    const auto it = m_agentSessions.constFind(id);
    if (it == m_agentSessions.cend())
        return std::nullopt;
    return *it;
}

// Adds or replaces by session.id and notifies on each call, even if nothing differs. Callers that
// want to stay quiet compare before they call. This touches memory only; save() is the separate
// step for the configuration.
void SessionStore::store(const AgentSession &session)
{
    m_agentSessions.insert(session.id, session);
    emit changed(Field::agentSessions);
}

void SessionStore::save(const AgentSession &session)
{
    if (m_options.config)
        m_options.config->saveAgentSession(session);
}

// An injected sink replaces the shared crash reporter; the breadcrumb is never sent to both.
void SessionStore::breadcrumb(CrashBreadcrumbCategory category, const QString &message,
                              const QMap<QString, QString> &data)
{
    if (m_options.breadcrumb)
        m_options.breadcrumb(category, message, data);
    else
        CrashReporter::shared().addBreadcrumb(category, CrashLevel::info, message, data);
}

// Unlike breadcrumb(), there is no fallback here: without a hook the event is dropped.
void SessionStore::track(const QString &event, const QMap<QString, QString> &payload)
{
    if (m_options.track)
        m_options.track(event, payload);
}

// Looks the session up by id, so it has to run while the session is still stored; afterwards the
// answer is just "custom".
QString SessionStore::kind(const QUuid &id) const
{
    const auto it = m_agentSessions.constFind(id);
    if (it == m_agentSessions.cend())
        return QStringLiteral("custom");
    return AgentTypeInfo::analyticsKind(it->agentType, registry());
}

bool SessionStore::isClaude(const AgentSession &session) const
{
    return session.agentType.id() == QLatin1String("claude");
}

// The set and the field must be passed as a matching pair, since nothing here checks that the
// notification names the set that was changed.
void SessionStore::removeFrom(QSet<QUuid> &set, Field field, const QUuid &id)
{
    // Every step is one write, and so one notification, also when nothing was there.
    set.remove(id);
    emit changed(field);
}

void SessionStore::insertInto(QSet<QUuid> &set, Field field, const QUuid &id)
{
    set.insert(id);
    emit changed(field);
}

void SessionStore::createTerminal(const AgentSession &session)
{
    if (m_options.terminals)
        m_options.terminals->createTerminal(session);
}

void SessionStore::destroyTerminal(const QUuid &id)
{
    if (m_options.terminals)
        m_options.terminals->destroyTerminal(id);
}

// Copies one value into the transient state, with the member pointer choosing the field. An equal
// value ends the call early, so repeated writes do not schedule another save. The state is copied,
// changed in that one field and set as a whole, which leaves the other fields as they were.
template<typename T>
void SessionStore::persistTransientField(T TransientState::*field, const T &value)
{
    if (!m_options.config || m_options.config->transientState().*field == value)
        return;
    TransientState state = m_options.config->transientState();
    state.*field = value;
    m_options.config->setTransientState(std::move(state));
    m_options.config->scheduleTransientSave();
}

void SessionStore::persistUnreadAgentSessionIds()
{
    persistTransientField(&TransientState::unreadAgentSessionIds, m_unread);
}

void SessionStore::persistUnreadLayoutIds()
{
    persistTransientField(&TransientState::unreadLayoutIds, m_unreadLayouts);
}

void SessionStore::persistAgentLastWorkedAt()
{
    persistTransientField(&TransientState::agentLastWorkedAt, m_lastWorkedAt);
}

// Replaces the whole map with a single notification and saves nothing, unlike insertAgentSession()
// with saveIt set.
void SessionStore::setAgentSessions(QMap<QUuid, AgentSession> sessions)
{
    m_agentSessions = std::move(sessions);
    emit changed(Field::agentSessions);
}

void SessionStore::insertAgentSession(const AgentSession &session, bool saveIt)
{
    store(session);
    if (saveIt)
        save(session);
}

// Listeners are told before the value reaches the configuration, so a handler that runs directly
// sees the new set here but may still find the old one in the transient state.
void SessionStore::setUnreadAgentSessionIds(QSet<QUuid> ids)
{
    m_unread = std::move(ids);
    emit changed(Field::unreadAgentSessionIds);
    persistUnreadAgentSessionIds();
}

void SessionStore::setUnreadLayoutIds(QSet<QUuid> ids)
{
    m_unreadLayouts = std::move(ids);
    emit changed(Field::unreadLayoutIds);
    persistUnreadLayoutIds();
}

void SessionStore::setAgentLastWorkedAt(QMap<QUuid, QDateTime> times)
{
    m_lastWorkedAt = std::move(times);
    emit changed(Field::agentLastWorkedAt);
    persistAgentLastWorkedAt();
}

void SessionStore::setExitedAgentSessions(QSet<QUuid> ids)
{
    m_exited = std::move(ids);
    emit changed(Field::exitedAgentSessions);
}

void SessionStore::setAgentIdleUnseenSessionIds(QSet<QUuid> ids)
{
    m_idleUnseen = std::move(ids);
    emit changed(Field::agentIdleUnseenSessionIds);
}

void SessionStore::setSuspendedAgentSessionIds(QSet<QUuid> ids)
{
    m_suspended = std::move(ids);
    emit changed(Field::suspendedAgentSessionIds);
}

void SessionStore::setStoppedBrowserSessions(QSet<QUuid> ids)
{
    m_stoppedBrowsers = std::move(ids);
    emit changed(Field::stoppedBrowserSessions);
}

void SessionStore::setServerReachedSessionIds(QSet<QUuid> ids)
{
    m_serverReached = std::move(ids);
    emit changed(Field::serverReachedSessionIds);
}

// Emits nothing. The mark is read by markAgentIdle() to decide whether to call onAgentBecameIdle,
// and is dropped when the session is stopped or closed.
void SessionStore::noteActivity(const QUuid &id)
{
    m_activity.insert(id);
}

// Starts the terminal with the conversation id the session already has. The old marks are cleared
// and wasRunning is stored before createTerminal(), so the terminal side receives and finds a
// session that is no longer exited or suspended. The started set is not touched: an agent never
// marked running still reads as paused until markAgentRunning().
void SessionStore::startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin)
{
    auto current = session(id);
    if (!current)
        return;
    removeFrom(m_exited, Field::exitedAgentSessions, id);
    removeFrom(m_suspended, Field::suspendedAgentSessionIds, id);
    removeFrom(m_idle, Field::agentIdleSessionIds, id);
    removeFrom(m_idleUnseen, Field::agentIdleUnseenSessionIds, id);
    current->wasRunning = true;
    store(*current);
    save(*current);
    m_diagnostics.remove(id);
    emit changed(Field::latestAgentLaunchDiagnostics);
    createTerminal(*current);
    breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("Started agent session"));
    track(QStringLiteral("agent_session_started"),
          {{QStringLiteral("harness_kind"), kind(id)}, {QStringLiteral("origin"), enumText(origin)}});
}

// Starts over without the old conversation. With sessionId empty, the next id that no other agent
// holds is accepted from any source as a first capture, and with hasStarted false markHasStarted()
// can take effect again.
void SessionStore::startFreshAgentSession(const QUuid &id, const std::optional<QString> &initialPrompt,
                                          AgentStartOrigin origin)
{
    auto current = session(id);
    if (!current)
        return;
    removeFrom(m_exited, Field::exitedAgentSessions, id);
    removeFrom(m_suspended, Field::suspendedAgentSessionIds, id);
    removeFrom(m_idle, Field::agentIdleSessionIds, id);
    removeFrom(m_idleUnseen, Field::agentIdleUnseenSessionIds, id);
    current->sessionId.reset();
    current->hasStarted = false;
    current->wasRunning = true;
    // A missing prompt keeps the one already stored, while an empty string replaces it.
    if (initialPrompt)
        current->initialPrompt = initialPrompt;
    store(*current);
    save(*current);
    createTerminal(*current);
    breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("Started fresh agent session"));
    track(QStringLiteral("agent_session_started"),
          {{QStringLiteral("harness_kind"), kind(id)}, {QStringLiteral("origin"), enumText(origin)}});
}

// Ends the run but keeps the session, its unread mark and its last worked time, which
// closeAgentSession() removes as well. The exited mark makes runState() answer stopped, whatever
// the other sets hold.
void SessionStore::stopAgentSession(const QUuid &id)
{
    auto current = session(id);
    if (!current)
        return;
    breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("Stopped agent session"));
    destroyTerminal(id);
    insertInto(m_exited, Field::exitedAgentSessions, id);
    removeFrom(m_suspended, Field::suspendedAgentSessionIds, id);
    removeFrom(m_resumed, Field::resumedAgentSessionIds, id);
    removeFrom(m_idle, Field::agentIdleSessionIds, id);
    removeFrom(m_idleUnseen, Field::agentIdleUnseenSessionIds, id);
    m_activity.remove(id);
    // An intent left over from this run could otherwise let an untrusted source change the
    // conversation id after a quick restart.
    m_switchIntentAt.remove(id);
    current->wasRunning = false;
    store(*current);
    save(*current);
    m_diagnostics.remove(id);
    emit changed(Field::latestAgentLaunchDiagnostics);
    // The duration is present only if markAgentRunning() started a clock that no exit or close has
    // taken yet, so a stop after the process has already exited reports none.
    QMap<QString, QString> payload{{QStringLiteral("harness_kind"), kind(id)}};
    if (const auto bucket = takeRunDurationBucket(id))
        payload.insert(QStringLiteral("run_duration_bucket"), enumText(*bucket));
    track(QStringLiteral("agent_session_stopped"), payload);
}

// Forgets the session altogether. There is no check for an unknown id: such a call still goes
// through every step and is reported with the kind "custom".
void SessionStore::closeAgentSession(const QUuid &id)
{
    breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("Closed agent session"));
    // Built before the session is removed below, because kind() could no longer find its type
    // afterwards.
    QMap<QString, QString> payload{{QStringLiteral("harness_kind"), kind(id)}};
    if (const auto bucket = takeRunDurationBucket(id))
        payload.insert(QStringLiteral("run_duration_bucket"), enumText(*bucket));
    track(QStringLiteral("agent_session_closed"), payload);
    destroyTerminal(id);
    m_agentSessions.remove(id);
    emit changed(Field::agentSessions);
    removeFrom(m_exited, Field::exitedAgentSessions, id);
    removeFrom(m_suspended, Field::suspendedAgentSessionIds, id);
    removeFrom(m_resumed, Field::resumedAgentSessionIds, id);
    removeFrom(m_idle, Field::agentIdleSessionIds, id);
    removeFrom(m_idleUnseen, Field::agentIdleUnseenSessionIds, id);
    removeFrom(m_unread, Field::unreadAgentSessionIds, id);
    persistUnreadAgentSessionIds();
    m_lastWorkedAt.remove(id);
    emit changed(Field::agentLastWorkedAt);
    persistAgentLastWorkedAt();
    m_activity.remove(id);
    m_switchIntentAt.remove(id);
    m_diagnostics.remove(id);
    emit changed(Field::latestAgentLaunchDiagnostics);
    // Removes what the transient state holds under this id, including the session itself and its
    // zoom level, which the persist calls above do not cover. One copy is changed and set once, so
    // a single save is scheduled for all four entries.
    if (m_options.config) {
        TransientState state = m_options.config->transientState();
        state.agentSessions.remove(id);
        state.panelZoomLevels.remove(id);
        state.agentLastWorkedAt.remove(id);
        state.unreadAgentSessionIds.remove(id);
        m_options.config->setTransientState(std::move(state));
        m_options.config->scheduleTransientSave();
    }
}

// Destroys the terminal but leaves the session resumable: wasRunning, the idle mark and the
// conversation id stay as they are. An exited session is skipped, so it is not given a suspended
// mark on top.
void SessionStore::suspendIdleAgentSession(const QUuid &id)
{
    if (!m_agentSessions.contains(id) || m_exited.contains(id))
        return;
    breadcrumb(CrashBreadcrumbCategory::agent, QStringLiteral("Suspended idle agent session"));
    destroyTerminal(id);
    insertInto(m_suspended, Field::suspendedAgentSessionIds, id);
    removeFrom(m_resumed, Field::resumedAgentSessionIds, id);
    log(u"AppState",
        QStringLiteral("Agent session ") + json::uuidText(id) + QStringLiteral(" suspended after being idle"));
}

void SessionStore::renameAgentSession(const QUuid &id, const std::optional<QString> &name)
{
    auto current = session(id);
    if (!current)
        return;
    // An empty name counts as no name, so the stored value is either absent or has text in it.
    current->name = name && !name->isEmpty() ? name : std::nullopt;
    store(*current);
    log(u"SessionID",
        QStringLiteral("renameAgentSession save: agent=") + json::uuidText(id) + QStringLiteral(" sessionId=") +
            orNil(current->sessionId) + QStringLiteral(" name=") + orNil(current->name));
    save(*current);
}

// Takes effect once per conversation: later calls return early until startFreshAgentSession()
// resets the flag. The initial prompt is dropped in the same write, so it does not stay with a
// conversation that has already begun.
void SessionStore::markHasStarted(const QUuid &id)
{
    auto current = session(id);
    if (!current || current->hasStarted)
        return;
    current->hasStarted = true;
    current->initialPrompt.reset();
    store(*current);
    save(*current);
}

void SessionStore::clearAgentSessionId(const QUuid &id)
{
    auto current = session(id);
    if (!current || !current->sessionId)
        return;
    current->sessionId.reset();
    store(*current);
    save(*current);
}

// Stored with the home folder shortened to "~". The comparison uses that same form, so reporting
// an unchanged folder neither notifies nor saves.
void SessionStore::updateShellDirectory(const QUuid &id, const QString &path)
{
    auto current = session(id);
    if (!current)
        return;
    const QString text = abbreviateHome(path);
    if (current->shellDirectory == text)
        return;
    current->shellDirectory = text;
    store(*current);
    save(*current);
}

// Records where the agent went only if that lies in another checkout than its working directory.
// With a working directory "~/app" that is a checkout, a report of "~/app/src" finds the same
// checkout and gives no moved folder, while "~/other" is stored. Coming back clears the earlier
// value, because moved then stays empty.
void SessionStore::updateAgentFolder(const QUuid &id, const QString &folder)
{
    auto current = session(id);
    if (!current)
        return;
    const QString f = standardized(folder);
    const QString w = standardized(current->workingDirectory);
    std::optional<QString> moved;
    if (f != w) {
        // A path outside a checkout stands for itself, so between two such folders any difference
        // counts as a move.
        const auto checkout = [](const QString &path) {
            const auto location = GitCheckoutLocation::locate(path);
            return location ? QDir::cleanPath(location->checkout) : path;
        };
        if (checkout(f) != checkout(w))
            moved = abbreviateHome(f);
    }
    if (current->movedDirectory == moved)
        return;
    current->movedDirectory = moved;
    store(*current);
    save(*current);
}

void SessionStore::detachAgentSessions(const QUuid &serviceId)
{
    // Iterates over a copy, because store() writes to m_agentSessions inside the loop and its
    // listeners may change the map too.
    const auto sessions = m_agentSessions;
    for (AgentSession s : sessions) {
        if (s.projectId != serviceId)
            continue;
        s.projectId.reset();
        store(s);
        save(s);
    }
}

void SessionStore::updateAgentCLITitle(const QUuid &id, const QString &conversationId, const QString &title,
                                       bool clearsName)
{
    auto current = session(id);
    // A title can arrive late, after the agent has moved to another conversation. It is taken only
    // if its conversation is still the current one; a session without an id never matches.
    if (!current || current->sessionId != conversationId)
        return;
    // A rename is pending only if there is a name to clear, so a repeated report with the same
    // title and clearsName set ends at the next check.
    const bool rename = clearsName && current->name.has_value();
    const AgentSession::CLITitle next{conversationId, title};
    if (current->cliTitle == next && !rename)
        return;
    current->cliTitle = next;
    if (rename)
        current->name.reset();
    store(*current);
    save(*current);
}

// Applies to Claude sessions only. A repeated report refreshes the time stamp and drops the
// resumed mark, but the idle start time, the unseen mark and the callback belong to the change
// from busy to idle.
void SessionStore::markAgentIdle(const QUuid &id)
{
    const auto current = session(id);
    if (!current || !isClaude(*current))
        return;
    removeFrom(m_resumed, Field::resumedAgentSessionIds, id);
    // The newest report is the one output is ordered against, even when the agent was idle already.
    m_idleMarkedAtMs.insert(id, steadyClockMs());
    if (m_idle.contains(id))
        return;
    insertInto(m_idle, Field::agentIdleSessionIds, id);
    m_idleSince.insert(id, now());
    insertInto(m_idleUnseen, Field::agentIdleUnseenSessionIds, id);
    // Without activity noted for this session the callback is skipped, so an agent that merely
    // comes up idle is not announced.
    if (m_activity.contains(id) && onAgentBecameIdle)
        onAgentBecameIdle(id);
}

// The started mark and the run clock are set for agents of any type, and a new call restarts the
// clock. Only a Claude session that already has a conversation id is also marked resumed, since it
// continues something that existed before.
void SessionStore::markAgentRunning(const QUuid &id)
{
    insertInto(m_started, Field::startedAgentSessionIds, id);
    m_runStartedAt.insert(id, now());
    const auto current = session(id);
    if (current && isClaude(*current) && current->sessionId) {
        removeFrom(m_idle, Field::agentIdleSessionIds, id);
        insertInto(m_resumed, Field::resumedAgentSessionIds, id);
    }
}

// A monotonic clock, because the values are used to order events and a change of the system time
// must not reverse them. They mean nothing as dates and can only be compared with each other.
qint64 SessionStore::steadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Output clears the idle mark only if it was printed after the newest idle report. With idle
// marked at 5000, output stamped 4990 or 5000 is ignored as belonging to the finished turn, and
// 5001 clears it. Without a time the mark is cleared unconditionally. The time must come from
// steadyClockMs(), as the stored mark does.
void SessionStore::clearAgentIdle(const QUuid &id, std::optional<qint64> printedAtMs)
{
    if (!m_idle.contains(id))
        return;
    if (printedAtMs && *printedAtMs <= m_idleMarkedAtMs.value(id, -1))
        return;
    removeFrom(m_idle, Field::agentIdleSessionIds, id);
    removeFrom(m_idleUnseen, Field::agentIdleUnseenSessionIds, id);
}

void SessionStore::noteAgentWorked(const QUuid &id)
{
    const auto current = session(id);
    if (!current || isClaude(*current))
        return;
    const QDateTime at = now();
    // Work seen in the first 15 seconds after the store was created is not counted, with exactly
    // 15000 ms still inside that period.
    if (m_launchedAt.msecsTo(at) <= 15000)
        return;
    const auto last = m_lastWorkedAt.constFind(id);
    // Limits the updates, and the saves that follow, to one per 30 seconds for each session: after
    // a record at 10:00:00, work at 10:00:29 is skipped and work at 10:00:30 is recorded.
    if (last != m_lastWorkedAt.cend() && last->msecsTo(at) < 30000)
        return;
    m_lastWorkedAt.insert(id, at);
    emit changed(Field::agentLastWorkedAt);
    persistAgentLastWorkedAt();
}

void SessionStore::clearResumed(const QUuid &id)
{
    // removeFrom() would notify even with nothing to remove, so the check keeps this call silent
    // for agents that are not resumed.
    if (m_resumed.contains(id))
        removeFrom(m_resumed, Field::resumedAgentSessionIds, id);
}

void SessionStore::removeLaunchDiagnostic(const QUuid &id)
{
    if (m_diagnostics.remove(id) > 0)
        emit changed(Field::latestAgentLaunchDiagnostics);
}

// The order of the checks is the rule, since an id can be in several sets at once. Exited beats
// all others, and suspended or never started beats resumed and idle. An exited Claude agent is
// also in the idle set, for example, yet reads as stopped.
AgentRunState SessionStore::runState(const QUuid &id) const
{
    if (m_exited.contains(id))
        return AgentRunState::stopped;
    if (m_suspended.contains(id) || !m_started.contains(id))
        return AgentRunState::paused;
    if (m_resumed.contains(id))
        return AgentRunState::resumed;
    if (m_idle.contains(id))
        return AgentRunState::waiting;
    return AgentRunState::running;
}

// Counts agents that wait for input as well, since the idle set is not consulted. Types that run
// no program are left out.
int SessionStore::runningAgentCount() const
{
    int count = 0;
    for (const AgentSession &s : m_agentSessions) {
        if (m_started.contains(s.id) && !m_exited.contains(s.id) && !m_suspended.contains(s.id) &&
            AgentTypeInfo::runsProgram(s.agentType, registry()))
            ++count;
    }
    return count;
}

QSet<QString> SessionStore::runningAgentKinds() const
{
    QSet<QString> kinds;
    for (const AgentSession &s : m_agentSessions) {
        if (m_started.contains(s.id) && !m_exited.contains(s.id) && !m_suspended.contains(s.id) &&
            AgentTypeInfo::runsProgram(s.agentType, registry()))
            kinds.insert(AgentTypeInfo::analyticsKind(s.agentType, registry()));
    }
    return kinds;
}

// Reading the clock also removes it, so one run is reported at most once, by whichever of exit,
// stop or close comes first. Each limit belongs to the longer bucket: 299.9 seconds gives
// minutes1To5 and 300 gives minutes5To15.
std::optional<DurationBucket> SessionStore::takeRunDurationBucket(const QUuid &id)
{
    const auto it = m_runStartedAt.constFind(id);
    if (it == m_runStartedAt.cend())
        return std::nullopt;
    const double elapsed = double(it->msecsTo(now())) / 1000.0;
    m_runStartedAt.remove(id);
    if (elapsed < 60)
        return DurationBucket::under1Minute;
    if (elapsed < 300)
        return DurationBucket::minutes1To5;
    if (elapsed < 900)
        return DurationBucket::minutes5To15;
    if (elapsed < 3600)
        return DurationBucket::minutes15To60;
    return DurationBucket::over60Minutes;
}

// Handles a process that ended by itself. An exit that arrives after closeAgentSession() is
// ignored, so a closed id does not come back into the sets. The stored session is not changed, so
// wasRunning keeps its value, unlike after stopAgentSession().
void SessionStore::handleAgentExit(const QUuid &id, const ProcessTermination &termination,
                                   const std::optional<AgentLaunchDiagnostic> &diagnostic)
{
    if (!m_agentSessions.contains(id))
        return;
    // Marked exited before the idle step, so a handler of onAgentBecameIdle that asks runState()
    // already gets stopped.
    insertInto(m_exited, Field::exitedAgentSessions, id);
    markAgentIdle(id);
    // The entry always describes the latest exit: without a new diagnostic, one from an earlier
    // run is removed.
    if (diagnostic)
        m_diagnostics.insert(id, *diagnostic);
    else
        m_diagnostics.remove(id);
    emit changed(Field::latestAgentLaunchDiagnostics);

    const QString description = termination.description();
    const auto number = [](const std::optional<std::int32_t> &value) {
        return value ? QString::number(*value) : QStringLiteral("nil");
    };
    const QString kindText = termination.kind == ProcessTerminationKind::exited ? QStringLiteral("exited")
        : termination.kind == ProcessTerminationKind::signaled                  ? QStringLiteral("signaled")
                                                                                : QStringLiteral("unknown");
    const QString message = QStringLiteral("Agent exited (") + description + u')';
    breadcrumb(CrashBreadcrumbCategory::terminal, message,
               {{QStringLiteral("raw_status"), number(termination.rawStatus)},
                {QStringLiteral("normalized_exit_code"), number(termination.normalizedExitCode)},
                {QStringLiteral("signal"), number(termination.signal)},
                {QStringLiteral("kind"), kindText}});
    QString exitKind;
    switch (termination.kind) {
    case ProcessTerminationKind::signaled:
        exitKind = QStringLiteral("signal");
        break;
    case ProcessTerminationKind::unknown:
        exitKind = QStringLiteral("unknown");
        break;
    case ProcessTerminationKind::exited:
        exitKind = termination.normalizedExitCode == 0 ? QStringLiteral("zero") : QStringLiteral("nonzero");
        break;
    }
    QMap<QString, QString> payload{{QStringLiteral("harness_kind"), kind(id)},
                                   {QStringLiteral("exit_code_kind"), exitKind}};
    if (const auto bucket = takeRunDurationBucket(id))
        payload.insert(QStringLiteral("run_duration_bucket"), enumText(*bucket));
    track(QStringLiteral("agent_session_exited"), payload);
    log(u"AppState",
        QStringLiteral("Agent session ") + json::uuidText(id) + QStringLiteral(" exited (") + description + u')');
}

// Conversation ids

bool SessionStore::updateAgentSessionId(const QUuid &id, const QString &newId, SessionIdSource source)
{
    const QString sourceText = enumText(source);
    // Logged before any check, so refused attempts leave a trace too.
    log(u"SessionID",
        QStringLiteral("updateAgentSessionId called: agent=") + json::uuidText(id) + QStringLiteral(" sessionId=") +
            newId + QStringLiteral(" source=") + sourceText);
    auto current = session(id);
    if (!current) {
        log(u"SessionID",
            QStringLiteral("updateAgentSessionId FAILED: agent session ") + json::uuidText(id) +
                QStringLiteral(" not found in agentSessions (count=%1)").arg(m_agentSessions.size()));
        return false;
    }
    const std::optional<QString> old = current->sessionId;
    // Reporting the id the agent already has counts as success, and returns before a switch intent
    // could be used up.
    if (old == newId) {
        log(u"SessionID",
            QStringLiteral("updateAgentSessionId NOOP: agent=") + json::uuidText(id) +
                QStringLiteral(" sessionId unchanged"));
        return true;
    }
    // A conversation id should belong to one agent. An untrusted source cannot take it from
    // another agent, even with an active intent, while a trusted one clears it there first. The
    // eviction is never wasted, because a trusted source also passes the acceptance test below.
    std::optional<AgentSession> owner;
    for (const AgentSession &other : std::as_const(m_agentSessions)) {
        if (other.id != id && other.sessionId == newId) {
            owner = other;
            break;
        }
    }
    if (owner) {
        const QString ownerName = AgentTypeInfo::displayName(owner->agentType, registry());
        if (!isTrusted(source)) {
            log(u"SessionID",
                QStringLiteral("updateAgentSessionId REJECTED: agent=") + json::uuidText(id) +
                    QStringLiteral(" sessionId=") + newId + QStringLiteral(" already owned by agent=") +
                    json::uuidText(owner->id) + QStringLiteral(" (") + ownerName + u')');
            return false;
        }
        owner->sessionId.reset();
        store(*owner);
        save(*owner);
        log(u"SessionID",
            QStringLiteral("updateAgentSessionId EVICTED stale owner: agent=") + json::uuidText(owner->id) +
                QStringLiteral(" (") + ownerName + QStringLiteral(") lost sessionId=") + newId +
                QStringLiteral(" to agent=") + json::uuidText(id) + QStringLiteral(" source=") + sourceText);
    }
    const bool intent = isSwitchIntentActive(id, now());
    // A first id is taken from any source. Replacing one needs a trusted source or an active
    // switch intent, and watcherPreferred cannot use the intent. A refusal therefore implies that
    // old has a value, which the log line below relies on.
    const bool accept = !old || isTrusted(source) || (source != SessionIdSource::watcherPreferred && intent);
    if (!accept) {
        log(u"SessionID",
            QStringLiteral("updateAgentSessionId IGNORED: agent=") + json::uuidText(id) + QStringLiteral(" old=") +
                *old + QStringLiteral(" new=") + newId + QStringLiteral(" source=") + sourceText +
                QStringLiteral(" reason=unsolicited"));
        return false;
    }
    // Read again because storing the evicted owner emitted changed, and a listener may have edited
    // this session meanwhile; writing the earlier copy would undo that edit.
    current = session(id);
    current->sessionId = newId;
    store(*current);
    // An intent allows one change. It is used up by whichever accepted id comes first, also one
    // that would have passed without it.
    if (intent)
        m_switchIntentAt.remove(id);
    const QString reason = !old ? QStringLiteral("first_capture_") + sourceText
        : !isTrusted(source)    ? QStringLiteral("intent_allowed")
                                : QStringLiteral("trusted_remap_") + sourceText;
    log(u"SessionID",
        QStringLiteral("updateAgentSessionId SAVING: agent=") + json::uuidText(id) + QStringLiteral(" type=") +
            AgentTypeInfo::displayName(current->agentType, registry()) + QStringLiteral(" old=") + orNil(old) +
            QStringLiteral(" new=") + newId + QStringLiteral(" reason=") + reason);
    save(*current);
    return true;
}

// Opens a limited period in which an untrusted source may replace the conversation id. Marking
// again restarts the period.
void SessionStore::markAgentSessionSwitchIntent(const QUuid &id)
{
    if (!m_agentSessions.contains(id)) {
        log(u"SessionID",
            QStringLiteral("markAgentSessionSwitchIntent ignored: agent ") + json::uuidText(id) +
                QStringLiteral(" not found"));
        return;
    }
    m_switchIntentAt.insert(id, now());
    log(u"SessionID",
        QStringLiteral("markAgentSessionSwitchIntent: agent=") + json::uuidText(id) +
            QStringLiteral(" ttl=%1s").arg(kSwitchIntentSeconds));
}

// An expired entry is removed on the way, which is why this is not const and why callers need no
// separate cleanup. The last millisecond of the period still counts as active.
bool SessionStore::isSwitchIntentActive(const QUuid &id, const QDateTime &at)
{
    const auto it = m_switchIntentAt.constFind(id);
    if (it == m_switchIntentAt.cend())
        return false;
    if (it->msecsTo(at) <= kSwitchIntentSeconds * 1000)
        return true;
    m_switchIntentAt.remove(id);
    return false;
}

// True while an id could still be captured: there is none yet, or the agent has announced a switch
// and its period is running.
bool SessionStore::isAwaitingSessionId(const QUuid &id)
{
    const auto current = session(id);
    if (!current)
        return false;
    if (!current->sessionId)
        return true;
    return isSwitchIntentActive(id, now());
}

// Looks at all stored sessions, so an exited or suspended agent still owns its conversation id.
bool SessionStore::isSessionIdOwnedByOtherAgent(const QUuid &id, const QString &candidate) const
{
    for (const AgentSession &other : m_agentSessions) {
        if (other.id != id && other.sessionId == candidate)
            return true;
    }
    return false;
}

} // namespace bramblet
