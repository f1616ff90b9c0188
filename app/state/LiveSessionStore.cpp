/*
 * Puts a SessionStore behind the SessionStorePort. Before attach() the calls use the port's own
 * plain behaviour or do nothing; afterwards they go to the store. The store then owns the data,
 * and the port's public fields are copies: a setter changes the store, its changed signal names
 * the field, and mirror() copies that field back. The copying runs one way, so after attach()
 * changes must go through the methods, not the fields. Looking up when agents last worked reads
 * the disk on a worker thread, with the result applied back through the store.
 */
#include "state/LiveSessionStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace bramblet {

// The store starts and ends terminals through the state's terminal port.
class LiveSessionStore::TerminalBridge : public AgentTerminalLifecycle {
public:
    // Keeps only a reference, so the port must outlive the bridge.
    explicit TerminalBridge(AgentTerminalPort &port)
        : m_port(port)
    {}
    void createTerminal(const AgentSession &session) override { m_port.createTerminal(session); }
    void destroyTerminal(const QUuid &id) override { m_port.destroyTerminal(id); }

private:
    AgentTerminalPort &m_port;
};

LiveSessionStore::LiveSessionStore()
    : LiveSessionStore(Options{})
{}

LiveSessionStore::LiveSessionStore(Options options)
    : m_options(std::move(options))
    , m_context(std::make_unique<QObject>())
{}

// The order matters. The context goes first, which cuts the connections and deletes pending
// watchers, so no callback can reach a store that is gone. The title monitor was built on a
// reference to the store and goes before it. The terminal bridge is destroyed only after this
// body, so the store can still use it while it is being torn down.
LiveSessionStore::~LiveSessionStore()
{
    m_context.reset();
    m_titleMonitor.reset();
    m_store.reset();
}

void LiveSessionStore::attach(ConfigurationManager &config, AgentTerminalPort &terminals)
{
    // Only the first call counts; a later one with another configuration or port is ignored.
    if (m_store) {
        return;
    }
    m_terminals = std::make_unique<TerminalBridge>(terminals);
    SessionStore::Options options;
    options.config = &config;
    options.terminals = m_terminals.get();
    // Copied and not moved, because m_options is still needed: the timers go to the title monitor
    // below and the projects folder is read at each refresh.
    options.registry = m_options.registry;
    options.now = m_options.now;
    options.track = m_options.track;
    options.breadcrumb = m_options.breadcrumb;
    options.timers = m_options.timers;
    options.browsers = m_options.browsers;
    m_store = std::make_unique<SessionStore>(std::move(options));
    // Whatever was set on the plain fields before goes into the store first.
    m_store->setAgentSessions(agentSessions);
    m_store->setBrowserSessions(browserSessions);
    // Made with the store, started once the load has completed.
    AgentSessionTitleMonitor::Options monitorOptions;
    monitorOptions.timers = m_options.timers;
    m_titleMonitor = std::make_unique<AgentSessionTitleMonitor>(*m_store, monitorOptions);
    // Connected after the seeding above, so signals raised while the store is being filled don't
    // write back into the fields it is being filled from. The context object bounds the
    // connection's life, see the destructor.
    QObject::connect(m_store.get(), &SessionStore::changed, m_context.get(),
                     [this](SessionStore::Field field) { mirror(field); });
    // Brings the fields level with the store, since signals from before the connection were not
    // seen. Only the agent and browser sessions were handed over; the other mirrored fields take
    // the store's values here.
    mirrorAll();
}

// Needs m_store to be set, so it is called only from attach() onwards. A new field that belongs on
// the port needs a copying case here and an entry in mirrorAll().
void LiveSessionStore::mirror(SessionStore::Field field)
{
    const SessionStore &s = *m_store;
    using F = SessionStore::Field;
    // There is no default branch, so compilers that check enum switches can point out a field
    // added later.
    switch (field) {
    case F::agentSessions:
        agentSessions = s.agentSessions();
        break;
    case F::exitedAgentSessions:
        exitedAgentSessions = s.exitedAgentSessions();
        break;
    case F::agentIdleUnseenSessionIds:
        agentIdleUnseenSessionIds = s.agentIdleUnseenSessionIds();
        break;
    case F::unreadAgentSessionIds:
        unreadAgentSessionIds = s.unreadAgentSessionIds();
        break;
    case F::unreadLayoutIds:
        unreadLayoutIds = s.unreadLayoutIds();
        break;
    case F::agentLastWorkedAt:
        agentLastWorkedAt = s.agentLastWorkedAt();
        break;
    case F::suspendedAgentSessionIds:
        suspendedAgentSessionIds = s.suspendedAgentSessionIds();
        break;
    case F::browserSessions:
        browserSessions = s.browserSessions();
        break;
    case F::serverReachedSessionIds:
        serverReachedSessionIds = s.serverReachedSessionIds();
        break;
    case F::stoppedBrowserSessions:
        stoppedBrowserSessions = s.stoppedBrowserSessions();
        break;
    case F::latestAgentLaunchDiagnostics:
    case F::agentIdleSessionIds:
    case F::resumedAgentSessionIds:
    case F::startedAgentSessionIds:
        break; // not on the port
    }
}

void LiveSessionStore::mirrorAll()
{
    using F = SessionStore::Field;
    for (F field : {F::agentSessions, F::exitedAgentSessions, F::agentIdleUnseenSessionIds, F::unreadAgentSessionIds,
                    F::unreadLayoutIds, F::agentLastWorkedAt, F::suspendedAgentSessionIds, F::browserSessions,
                    F::serverReachedSessionIds, F::stoppedBrowserSessions}) {
        mirror(field);
    }
}

// Before attaching, the port's plain behaviour; after, the store's.
#define LIVE_OR_PLAIN(call, plain)                                                                                     \
    if (m_store) {                                                                                                     \
        m_store->call;                                                                                                 \
    } else {                                                                                                           \
        SessionStorePort::plain;                                                                                       \
    }

void LiveSessionStore::setAgentSessions(const QMap<QUuid, AgentSession> &sessions)
{
    // The macro expands to a whole if/else statement, hence no semicolon after it. Its plain
    // branch names SessionStorePort explicitly; an unqualified call would dispatch back to this
    // override and recurse without end.
    LIVE_OR_PLAIN(setAgentSessions(sessions), setAgentSessions(sessions))
}

void LiveSessionStore::insertAgentSession(const AgentSession &session)
{
    LIVE_OR_PLAIN(insertAgentSession(session, false), insertAgentSession(session))
}

void LiveSessionStore::removeAgentSession(const QUuid &id)
{
    if (!m_store) {
        SessionStorePort::removeAgentSession(id);
        return;
    }
    // The store takes whole maps, so this edits a copy and hands it back. For an unknown id
    // nothing was removed and the setter is not called.
    QMap<QUuid, AgentSession> sessions = m_store->agentSessions();
    if (sessions.remove(id) > 0) {
        m_store->setAgentSessions(std::move(sessions));
    }
}

void LiveSessionStore::markAgentExited(const QUuid &id)
{
    if (!m_store) {
        SessionStorePort::markAgentExited(id);
        return;
    }
    // Unlike the removals, this calls the setter even if the id was already in the set.
    QSet<QUuid> exited = m_store->exitedAgentSessions();
    exited.insert(id);
    m_store->setExitedAgentSessions(std::move(exited));
}

void LiveSessionStore::forgetRunState(const QUuid &id)
{
    if (!m_store) {
        SessionStorePort::forgetRunState(id);
        return;
    }
    // Each set is written back only if it held the id, so forgetting a session without such state
    // touches neither.
    QSet<QUuid> exited = m_store->exitedAgentSessions();
    if (exited.remove(id)) {
        m_store->setExitedAgentSessions(std::move(exited));
    }
    QSet<QUuid> suspended = m_store->suspendedAgentSessionIds();
    if (suspended.remove(id)) {
        m_store->setSuspendedAgentSessionIds(std::move(suspended));
    }
    // Called to clear the entry; the result is not used.
    m_store->takeRunDurationBucket(id);
}

void LiveSessionStore::handleAgentExit(const QUuid &id, const ProcessTermination &termination,
                                       const std::optional<AgentLaunchDiagnostic> &diagnostic)
{
    LIVE_OR_PLAIN(handleAgentExit(id, termination, diagnostic), handleAgentExit(id, termination, diagnostic))
}

void LiveSessionStore::setUnreadAgentSessionIds(const QSet<QUuid> &ids)
{
    LIVE_OR_PLAIN(setUnreadAgentSessionIds(ids), setUnreadAgentSessionIds(ids))
}

void LiveSessionStore::setUnreadLayoutIds(const QSet<QUuid> &ids)
{
    LIVE_OR_PLAIN(setUnreadLayoutIds(ids), setUnreadLayoutIds(ids))
}

void LiveSessionStore::setAgentLastWorkedAt(const QMap<QUuid, QDateTime> &times)
{
    LIVE_OR_PLAIN(setAgentLastWorkedAt(times), setAgentLastWorkedAt(times))
}

void LiveSessionStore::insertBrowserSession(const BrowserSession &session)
{
    LIVE_OR_PLAIN(insertBrowserSession(session), insertBrowserSession(session))
}

void LiveSessionStore::markBrowserAwake(const QUuid &id)
{
    if (!m_store) {
        SessionStorePort::markBrowserAwake(id);
        return;
    }
    // Awake means absent from the stopped set: this removes the id, and markBrowserAsleep() adds
    // it.
    QSet<QUuid> stopped = m_store->stoppedBrowserSessions();
    if (stopped.remove(id)) {
        m_store->setStoppedBrowserSessions(std::move(stopped));
    }
}

void LiveSessionStore::markBrowserAsleep(const QUuid &id)
{
    if (!m_store) {
        SessionStorePort::markBrowserAsleep(id);
        return;
    }
    QSet<QUuid> stopped = m_store->stoppedBrowserSessions();
    stopped.insert(id);
    m_store->setStoppedBrowserSessions(std::move(stopped));
}

void LiveSessionStore::forgetServerReached(const QUuid &id)
{
    if (!m_store) {
        SessionStorePort::forgetServerReached(id);
        return;
    }
    QSet<QUuid> reached = m_store->serverReachedSessionIds();
    if (reached.remove(id)) {
        m_store->setServerReachedSessionIds(std::move(reached));
    }
}

void LiveSessionStore::restoreBrowserSessions(const QMap<QUuid, BrowserSession> &sessions)
{
    // The store's counterpart has another name: restoring replaces its whole map of browser
    // sessions.
    LIVE_OR_PLAIN(setBrowserSessions(sessions), restoreBrowserSessions(sessions))
}

void LiveSessionStore::closeAgentSession(const QUuid &id)
{
    LIVE_OR_PLAIN(closeAgentSession(id), closeAgentSession(id))
}

void LiveSessionStore::closeBrowserSession(const QUuid &id)
{
    LIVE_OR_PLAIN(closeBrowserSession(id), closeBrowserSession(id))
}

void LiveSessionStore::stopBrowserSession(const QUuid &id)
{
    LIVE_OR_PLAIN(stopBrowserSession(id), stopBrowserSession(id))
}

void LiveSessionStore::startBrowserSession(const QUuid &id, bool forceNewBrowser)
{
    LIVE_OR_PLAIN(startBrowserSession(id, forceNewBrowser), startBrowserSession(id, forceNewBrowser))
}

void LiveSessionStore::startServerCheck(const QUuid &id, bool reloadWhenReached)
{
    if (m_store) {
        // The store wants the session itself and not its id, so it is looked up first. An unknown
        // id, like a call before attach(), starts no check.
        if (const auto session = m_store->browserSessions().constFind(id);
            session != m_store->browserSessions().cend()) {
            m_store->startServerCheck(*session, reloadWhenReached);
        }
    }
}

bool LiveSessionStore::isServerCheckRunning(const QUuid &id) const
{
    return m_store && m_store->isServerCheckRunning(id);
}

void LiveSessionStore::cancelServerCheck(const QUuid &id)
{
    if (m_store) {
        m_store->cancelServerCheck(id);
    }
}

void LiveSessionStore::stopAgentSession(const QUuid &id)
{
    LIVE_OR_PLAIN(stopAgentSession(id), stopAgentSession(id))
}

void LiveSessionStore::startAgentSessionTerminal(const QUuid &id)
{
    // Without an origin the start counts as the user's; callers acting on other grounds should use
    // the overload that takes one.
    LIVE_OR_PLAIN(startAgentSessionTerminal(id, AgentStartOrigin::user), startAgentSessionTerminal(id))
}

void LiveSessionStore::startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin)
{
    LIVE_OR_PLAIN(startAgentSessionTerminal(id, origin), startAgentSessionTerminal(id, origin))
}

void LiveSessionStore::markAgentsSeen(const QSet<QUuid> &ids)
{
    if (!m_store) {
        SessionStorePort::markAgentsSeen(ids);
        return;
    }
    // The test avoids a setter call when nothing would change. Since subtract() edits in place, it
    // works on a copy: with unseen {a, b} and ids {b, c} the store receives {a}. The unread set
    // below is handled the same way, on its own.
    if (m_store->agentIdleUnseenSessionIds().intersects(ids)) {
        m_store->setAgentIdleUnseenSessionIds(QSet<QUuid>(m_store->agentIdleUnseenSessionIds()).subtract(ids));
    }
    if (m_store->unreadAgentSessionIds().intersects(ids)) {
        m_store->setUnreadAgentSessionIds(QSet<QUuid>(m_store->unreadAgentSessionIds()).subtract(ids));
    }
}

int LiveSessionStore::runningAgentCount() const
{
    return m_store ? m_store->runningAgentCount() : SessionStorePort::runningAgentCount();
}

QSet<QString> LiveSessionStore::runningAgentKinds() const
{
    return m_store ? m_store->runningAgentKinds() : SessionStorePort::runningAgentKinds();
}

bool LiveSessionStore::updateAgentSessionId(const QUuid &id, const QString &conversationId, SessionIdSource source)
{
    // False before attach() as well, as there is no store to update.
    return m_store && m_store->updateAgentSessionId(id, conversationId, source);
}

void LiveSessionStore::markAgentIdle(const QUuid &id)
{
    if (m_store) {
        m_store->markAgentIdle(id);
    }
}

void LiveSessionStore::updateAgentFolder(const QUuid &id, const QString &cwd)
{
    if (m_store) {
        m_store->updateAgentFolder(id, cwd);
    }
}

void LiveSessionStore::detachAgentSessionsFromService(const QUuid &serviceId)
{
    LIVE_OR_PLAIN(detachAgentSessions(serviceId), detachAgentSessionsFromService(serviceId))
}

#undef LIVE_OR_PLAIN

namespace {

// The newest write of the conversation's transcript in any project folder; none when absent.
std::optional<QDateTime> transcriptLastActivity(const QString &projectsFolder, const QString &conversationId)
{
    if (conversationId.isEmpty() || conversationId.contains(QLatin1Char('/')) || conversationId.startsWith(u'.')) {
        return std::nullopt; // names no file of its own
    }
    const QString fileName = conversationId + QStringLiteral(".jsonl");
    std::optional<QDateTime> newest;
    // Looks only at the direct subfolders, without descending further. A missing projects folder
    // yields no entries and so no result.
    QDirIterator folders(projectsFolder, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext()) {
        const QFileInfo file(QDir(folders.next()).filePath(fileName));
        // The same file name may exist in several folders and the latest time wins: writes at
        // 10:00, 12:00 and 11:00 give 12:00. Comparing a local time with the stored UTC one is
        // fine, as QDateTime compares the instants.
        if (file.isFile() && (!newest || file.lastModified() > *newest)) {
            newest = file.lastModified().toUTC();
        }
    }
    return newest;
}

} // namespace

void LiveSessionStore::refreshAgentLastWorkedAt(const QList<QUuid> &ids)
{
    if (!m_store) {
        return;
    }
    // Gathered on the calling thread, so the worker gets its own copies and never reads the store.
    // Ids that are unknown or have no conversation id yet are skipped.
    QList<std::pair<QUuid, QString>> pairs;
    for (const QUuid &id : ids) {
        const auto session = m_store->agentSessions().constFind(id);
        if (session != m_store->agentSessions().cend() && session->sessionId) {
            pairs.append({id, *session->sessionId});
        }
    }
    if (pairs.isEmpty()) {
        return;
    }
    const QString folder = m_options.claudeProjectsFolder.isEmpty()
        ? QDir::homePath() + QStringLiteral("/.claude/projects")
        : m_options.claudeProjectsFolder;
    using Found = QList<std::pair<QUuid, QDateTime>>;
    // A child of the context, so it is deleted with it if this object goes away during the search.
    // The worker then simply finishes on its copies and its result is dropped.
    auto *watcher = new QFutureWatcher<Found>(m_context.get());
    QObject::connect(watcher, &QFutureWatcher<Found>::finished, m_context.get(), [this, watcher] {
        // Deletion is deferred to the event loop, so the watcher's result can still be read below.
        watcher->deleteLater();
        // Read when the search ends, not when it began, so that times set in between for other
        // sessions are kept. Found times overwrite the entry of the same id, and ids without a
        // transcript keep what they had.
        QMap<QUuid, QDateTime> times = m_store->agentLastWorkedAt();
        bool any = false;
        for (const auto &[id, when] : watcher->result()) {
            if (m_store->agentSessions().contains(id)) { // closed while it was searched: no entry
                times.insert(id, when);
                any = true;
            }
        }
        if (any) {
            m_store->setAgentLastWorkedAt(std::move(times));
        }
    });
    // Set after the connection above, so that the finished signal can't be missed when the search
    // is very quick.
    watcher->setFuture(QtConcurrent::run([pairs, folder] {
        Found found;
        for (const auto &[id, conversation] : pairs) {
            if (const auto when = transcriptLastActivity(folder, conversation)) {
                found.append({id, *when});
            }
        }
        return found;
    }));
}

void LiveSessionStore::startTitleMonitor()
{
    // Before attach() there is no monitor and the call does nothing; it is not remembered, so it
    // has to come after attach() and the load.
    if (m_titleMonitor) {
        m_titleMonitor->start();
    }
}

} // namespace bramblet
