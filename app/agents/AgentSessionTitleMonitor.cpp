/*
 * Follows agent conversations and passes the titles found in their files to the session store. A
 * store change rebuilds the targets and folder subscriptions; a file change marks the affected
 * targets dirty. Both end in a delayed read, which takes the dirty set as one batch to the read
 * queue and brings the results back to the main thread. The dirty map, the flags and the rename
 * baselines belong to the main thread, while the title reader is used by the queued jobs. Applying
 * a batch schedules the next read, so changes that arrive during a read are not lost.
 */
#include "agents/AgentSessionTitleMonitor.h"

#include "agents/AgentTypeInfo.h"
#include "agents/SessionWatcherSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <fnmatch.h>

namespace bramblet {

AgentSessionTitleMonitor::AgentSessionTitleMonitor(SessionStore &store, QObject *parent)
    : AgentSessionTitleMonitor(store, Options(), parent)
{}

// m_readQueue is initialised from m_options, so m_options must stay declared before it. The reader
// is shared so that a queued job can keep it alive after the monitor is gone.
AgentSessionTitleMonitor::AgentSessionTitleMonitor(SessionStore &store, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_readQueue(m_options.readQueue ? m_options.readQueue
                                      : sharedWatcherQueue(QStringLiteral("bramblet.agent-session-titles")))
    , m_reader(std::make_shared<HarnessSessionTitleReader>())
{}

AgentSessionTitleMonitor::~AgentSessionTitleMonitor() = default;

void AgentSessionTitleMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_store, &SessionStore::changed, this, [this](SessionStore::Field field) {
        if (field == SessionStore::Field::agentSessions)
            updateTargets(m_store.agentSessions());
    });
    updateTargets(m_store.agentSessions());
}

// Builds the new target set first, then brings the dirty map, baselines and subscriptions in line
// with it. Sessions without a conversation id or title specs get no target.
void AgentSessionTitleMonitor::updateTargets(const QMap<QUuid, AgentSession> &sessions)
{
    QMap<QUuid, Target> next;
    for (const AgentSession &session : sessions) {
        if (!session.sessionId)
            continue;
        const HarnessDefinition harness = AgentTypeInfo::harness(session.agentType, m_store.registry());
        if (!harness.session || !harness.session->titles || harness.session->titles->isEmpty())
            continue;
        Target target{session.id, *session.sessionId, *harness.session->titles, {}};
        for (const auto &spec : target.specs)
            target.paths.append(spec.filePath(target.sessionId));
        next.insert(session.id, target);
    }
    // Session changes that leave ids and title specs as they were end here, without a new read.
    if (next == m_targets)
        return;
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
        // Indexing alone creates the entry: an empty path list still means "read this target",
        // with no changed file to report. Paths already noted for the target are kept.
        if (m_targets.value(it.key()) != *it || !m_targets.contains(it.key()))
            m_dirty[it.key()];
    }
    m_targets = std::move(next);
    for (auto it = m_dirty.begin(); it != m_dirty.end();)
        it = m_targets.contains(it.key()) ? std::next(it) : m_dirty.erase(it);
    QSet<QString> conversations;
    QSet<QString> folders;
    for (const Target &target : std::as_const(m_targets)) {
        conversations.insert(target.sessionId);
        for (const auto &spec : target.specs)
            folders.insert(spec.watchFolder());
    }
    // Baselines are kept per conversation, not per session. Once no target uses a conversation its
    // baseline goes, and a later return starts from a fresh one.
    for (auto it = m_renames.begin(); it != m_renames.end();)
        it = conversations.contains(it.key()) ? std::next(it) : m_renames.erase(it);
    // Folders still in use keep their subscription; erasing the handle destroys the one for a
    // folder no target needs.
    for (auto it = m_subscriptionHandles.begin(); it != m_subscriptionHandles.end();) {
        if (folders.contains(it->first)) {
            ++it;
            continue;
        }
        m_subscriptions.remove(it->first);
        it = m_subscriptionHandles.erase(it);
    }
    SessionFileWatcher &watcher = m_options.files ? *m_options.files : SessionFileWatcher::shared();
    for (const QString &folder : std::as_const(folders)) {
        if (m_subscriptionHandles.count(folder))
            continue;
        QPointer<AgentSessionTitleMonitor> self(this);
        m_subscriptionHandles[folder] =
            watcher.subscribe(folder, this, [self, folder](const SessionFileWatcher::Changes &changes) {
                if (self)
                    self->handleChanges(changes, folder);
            });
        m_subscriptions.insert(folder, true);
    }
    scheduleRead();
}

bool AgentSessionTitleMonitor::pathMatches(const QString &path, const Target &target)
{
    const QByteArray changed = QFile::encodeName(path);
    for (qsizetype i = 0; i < target.specs.size() && i < target.paths.size(); ++i) {
        const QByteArray pattern = QFile::encodeName(target.paths[i]);
        if (::fnmatch(pattern.constData(), changed.constData(), FNM_PATHNAME) == 0)
            return true;
        // SQLite in write-ahead mode may change just the log beside the database. For
        // "state.db-wal" the last four characters are cut and "state.db" is matched instead.
        if (target.specs[i].format == HarnessDefinition::Session::Title::Format::sqlite && changed.endsWith("-wal") &&
            ::fnmatch(pattern.constData(), changed.chopped(4).constData(), FNM_PATHNAME) == 0)
            return true;
    }
    return false;
}

void AgentSessionTitleMonitor::handleChanges(const SessionFileWatcher::Changes &changes, const QString &folder)
{
    for (const Target &target : std::as_const(m_targets)) {
        const bool watches = std::any_of(target.specs.cbegin(), target.specs.cend(),
                                         [&](const auto &spec) { return spec.watchFolder() == folder; });
        if (!watches)
            continue;
        if (changes.rescan) {
            // A rescan names no paths, so the targets of this folder are marked without any and
            // the reader's searched state is cleared before the next batch.
            m_needsSearchAgain = true;
            m_dirty[target.agentSessionId];
            continue;
        }
        QStringList matching;
        for (const QString &path : changes.paths) {
            if (pathMatches(path, target))
                matching.append(path);
        }
        if (!matching.isEmpty())
            m_dirty[target.agentSessionId].append(matching);
    }
    scheduleRead();
}

void AgentSessionTitleMonitor::scheduleRead()
{
    // One timer or one batch at a time. While either is pending, changes gather in m_dirty;
    // applyResults calls this again to pick them up.
    if (m_dirty.isEmpty() || m_isReadScheduled || m_isReading)
        return;
    m_isReadScheduled = true;
    auto timers = m_options.timers ? m_options.timers : TimerSource::system();
    QPointer<AgentSessionTitleMonitor> self(this);
    m_readTimer = timers->start(kReadDelay, Qt::CoarseTimer, [self] {
        if (self)
            self->readDirty();
    });
}

void AgentSessionTitleMonitor::readDirty()
{
    m_isReadScheduled = false;
    QList<std::pair<Target, QStringList>> batch;
    for (auto it = m_dirty.cbegin(); it != m_dirty.cend(); ++it) {
        if (m_targets.contains(it.key()))
            batch.append({m_targets.value(it.key()), *it});
    }
    m_dirty.clear();
    // Returns before m_isReading is set, since no result would arrive to reset it and later reads
    // would be blocked.
    if (batch.isEmpty())
        return;
    m_isReading = true;
    const bool searchAgain = m_needsSearchAgain;
    m_needsSearchAgain = false;
    QSet<QString> conversations;
    for (const Target &target : std::as_const(m_targets))
        conversations.insert(target.sessionId);
    QPointer<AgentSessionTitleMonitor> self(this);
    auto reader = m_reader;
    QObject *homeContext = QCoreApplication::instance();
    // The job works on copies and the shared reader, and touches no member of the monitor from the
    // read thread.
    QMetaObject::invokeMethod(
        m_readQueue,
        [self, reader, conversations, searchAgain, batch, homeContext] {
            reader->prune(conversations);
            if (searchAgain)
                reader->clearSearched();
            QList<Result> results;
            // Changed files are reported to the reader before names are asked for. Specs are then
            // tried in their listed order, and the first that yields a name wins.
            for (const auto &[target, changed] : batch) {
                for (const auto &spec : target.specs) {
                    for (const QString &path : changed)
                        reader->noteChangedFile(path, spec, target.sessionId);
                }
                std::optional<HarnessSessionTitleReader::Name> name;
                for (const auto &spec : target.specs) {
                    name = reader->name(spec, target.sessionId);
                    if (name)
                        break;
                }
                results.append({target, name});
            }
            // Handed back through the application object, which outlives the monitor; the
            // monitor is checked on the main thread.
            QMetaObject::invokeMethod(
                homeContext,
                [self, results] {
                    if (self)
                        self->applyResults(results);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AgentSessionTitleMonitor::applyResults(const QList<Result> &results)
{
    using Rename = HarnessDefinition::Session::Title::Rename;
    m_isReading = false;
    for (const auto &[target, name] : results) {
        const auto current = m_targets.constFind(target.agentSessionId);
        // The target may have changed or gone while its files were read. A stale result is
        // dropped; a changed target was marked dirty again by updateTargets.
        if (current == m_targets.cend() || *current != target)
            continue;
        if (!name) {
            // An empty baseline records that a read took place and found no name. It does not
            // overwrite a baseline already known.
            if (!m_renames.contains(target.sessionId))
                m_renames.insert(target.sessionId, QString());
            continue;
        }
        const std::optional<QString> previous =
            m_renames.contains(target.sessionId) ? std::optional(m_renames.value(target.sessionId)) : std::nullopt;
        // Titles without a rename mode store an empty baseline, so they are not later taken for an
        // earlier rename.
        m_renames.insert(target.sessionId, name->rename ? name->title : QString());
        bool clearsName = false;
        // With no baseline neither mode clears the user's name. After an empty baseline, a first
        // title "A" clears it under "all" but not under "later"; a change from "A" to "B" clears
        // it under both.
        if (name->rename == Rename::all)
            clearsName = previous && *previous != name->title;
        else if (name->rename == Rename::later)
            clearsName = previous && !previous->isEmpty() && *previous != name->title;
        m_store.updateAgentCLITitle(target.agentSessionId, target.sessionId, name->title, clearsName);
    }
    scheduleRead();
}

} // namespace bramblet
