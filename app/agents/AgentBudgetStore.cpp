/*
 * Holds the last published budget snapshots on the GUI thread and hands the reading itself to a
 * worker pool. The timer, a change of application state or a changed session list leads to
 * `refresh`, which asks the context source for live sessions and either publishes placeholders or
 * queues a reading. A finished reading comes back through a future watcher, and `publish` swaps
 * the hash and signals. `m_generation` ties these together: a result counts only while its number
 * is still the current one.
 */
#include "agents/AgentBudgetStore.h"

#include "agents/AgentBudgetReader.h"
#include "agents/AgentTypeInfo.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace bramblet {

AgentBudgetStore::AgentBudgetStore(ContextSource contexts, const QString &configFolder, const QString &home,
                                   QObject *parent)
    : QObject(parent)
    , m_contexts(std::move(contexts))
    , m_reader(std::make_shared<AgentBudgetReader>(configFolder, home))
    , m_pool(std::make_unique<QThreadPool>())
{
    // One thread means readings run one after another, so the shared reader is not entered by two
    // of them at once.
    m_pool->setMaxThreadCount(1);
    m_pool->setObjectName(QStringLiteral("AgentBudgetReader"));
    m_snapshots = placeholders();
    // Under a plain QCoreApplication the cast gives null, and the store counts as inactive until
    // setApplicationActive is called.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_isApplicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
    }
    m_timer.setInterval(5000);
    connect(&m_timer, &QTimer::timeout, this, &AgentBudgetStore::tick);
    m_timer.start();
}

AgentBudgetStore::~AgentBudgetStore()
{
    // Order matters: the new number makes a late result stale, clear() drops readings that have
    // not started, and waitForDone() lets a running one end before the members go.
    ++m_generation;
    m_pool->clear();
    m_pool->waitForDone();
}

QList<AgentType> AgentBudgetStore::supportedProviders()
{
    return {AgentType::claude(), AgentType::codex()};
}

QList<AgentBudgetSessionContext> AgentBudgetStore::sessionContexts(const QMap<QUuid, AgentSession> &sessions,
                                                                   const QSet<QUuid> &exited)
{
    QList<AgentBudgetSessionContext> contexts;
    for (const AgentSession &session : sessions) {
        if (session.agentType.id() == QLatin1String("shell") || !session.wasRunning || exited.contains(session.id))
            continue;
        contexts.append({session.id, session.agentType, session.workingDirectory, session.sessionId});
    }
    return contexts;
}

QHash<QString, AgentBudgetSnapshot> AgentBudgetStore::placeholders() const
{
    QHash<QString, AgentBudgetSnapshot> result;
    for (const AgentType &provider : supportedProviders()) {
        result.insert(
            provider.id(),
            AgentBudgetSnapshot::unavailable(
                provider, QStringLiteral("No active %1 sessions").arg(AgentTypeInfo::displayName(provider)), 0));
    }
    return result;
}

AgentBudgetSnapshot AgentBudgetStore::snapshot(const AgentType &provider) const
{
    return m_snapshots.value(provider.id(), AgentBudgetSnapshot::unavailable(provider, QStringLiteral("No data"), 0));
}

QList<AgentBudgetSnapshot> AgentBudgetStore::orderedSnapshots() const
{
    QList<AgentBudgetSnapshot> ordered;
    for (const AgentType &provider : supportedProviders()) {
        // The hash has no order of its own, so the provider list sets it; a provider without an
        // entry is left out.
        if (const auto it = m_snapshots.constFind(provider.id()); it != m_snapshots.cend())
            ordered.append(*it);
    }
    return ordered;
}

bool AgentBudgetStore::hasAnyMetrics() const
{
    const QList<AgentBudgetSnapshot> ordered = orderedSnapshots();
    return std::any_of(ordered.cbegin(), ordered.cend(), [](const AgentBudgetSnapshot &s) { return s.hasMetrics(); });
}

void AgentBudgetStore::setApplicationActive(bool active)
{
    if (active == m_isApplicationActive)
        return;
    m_isApplicationActive = active;
    // Becoming active reads at once; resigning lets a running reading finish.
    if (active)
        refresh();
}

void AgentBudgetStore::tick()
{
    // Unlike `refresh`, the timer does nothing without sessions, so idle ticks don't republish the
    // placeholders.
    if (m_isEnabled && m_isApplicationActive && !m_contexts().isEmpty())
        refresh();
}

void AgentBudgetStore::refresh()
{
    if (!m_isEnabled)
        return;
    const QList<AgentBudgetSessionContext> contexts = m_contexts();
    // Leaving before the number goes up keeps a running reading valid. Inactive with sessions
    // still reads, which is how a session change in the background gets through.
    if (!m_isApplicationActive && contexts.isEmpty())
        return;
    // For example, reading 1 is still running when reading 2 starts; when 1 finishes, 1 != 2 and
    // its result is ignored.
    const quint64 generation = ++m_generation; // the reading before this one is dropped
    if (contexts.isEmpty()) {
        publish(placeholders());
        return;
    }
    auto *watcher = new QFutureWatcher<QHash<QString, AgentBudgetSnapshot>>(this);
    QPointer<AgentBudgetStore> self(this);
    // Connected before setFuture, so a reading that ends at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, generation] {
        // Comes before the stale check so that dropped readings free their watcher too.
        watcher->deleteLater();
        if (!self || generation != self->m_generation)
            return;
        const QHash<QString, AgentBudgetSnapshot> read = watcher->result();
        QHash<QString, AgentBudgetSnapshot> published;
        for (const AgentType &provider : supportedProviders()) {
            published.insert(
                provider.id(),
                read.value(provider.id(), AgentBudgetSnapshot::unavailable(provider, QStringLiteral("No data"), 0)));
        }
        self->publish(published);
    });
    std::shared_ptr<AgentBudgetReader> reader = m_reader;
    // The task holds its own copies of the reader pointer and the contexts and touches no member
    // of the store from the worker thread.
    watcher->setFuture(QtConcurrent::run(m_pool.get(), [reader, contexts] { return reader->snapshots(contexts); }));
}

void AgentBudgetStore::publish(const QHash<QString, AgentBudgetSnapshot> &snapshots)
{
    m_snapshots = snapshots;
    emit snapshotsChanged();
}

} // namespace bramblet
