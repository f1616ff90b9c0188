/*
 * Manages the life of one git sync engine. setUp() drops the old engine, checks for git, prepares
 * the repository, and only then publishes the new engine and starts its schedule. Because setUp()
 * suspends, each call takes a generation number and gives up when a newer call has raised it or
 * the supervisor is gone. A one-shot timer, re-armed after each check, drives the health check,
 * which goes back through setUp() when the schedule looks dead. Settings and folder are fetched
 * through the hooks at each use, so a change takes effect at the next step that asks.
 */
#include "config/GitSyncSupervisor.h"

#include "config/SystemWakeMonitor.h"

#include <QPointer>
#include <QTimer>

namespace bramblet {

GitSyncSupervisor::GitSyncSupervisor(GitSyncOptions options, std::chrono::milliseconds healthCheckInterval, Hooks hooks,
                                     std::shared_ptr<TimerSource> timers, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_hooks(std::move(hooks))
    , m_healthCheckTimer(std::move(timers), healthCheckInterval, Qt::PreciseTimer)
{
    // The generation is read when the timer fires, so a check carries the number current at its
    // start and can later tell whether a restart or shutdown overtook it.
    m_healthCheckTimer.setCallback([this] { runHealthCheck(m_healthCheckGeneration); });
}

GitSyncSupervisor::~GitSyncSupervisor()
{
    dropEngine();
}

void GitSyncSupervisor::setEngine(std::shared_ptr<GitSyncManager> engine)
{
    m_engine = std::move(engine);
    Q_EMIT engineChanged();
}

void GitSyncSupervisor::dropEngine()
{
    if (!m_engine) {
        return;
    }
    // Cleared first so that a late result of the discarded engine no longer reaches the owner; a
    // copy from engine() or a queued check can keep the engine alive beyond this call.
    m_engine->setOnSyncResult({});
    m_engine->stopPeriodicSync();
    setEngine(nullptr);
}

std::optional<QString> GitSyncSupervisor::trimmedRemoteUrl() const
{
    const std::optional<QString> url = m_hooks.settings().remoteUrl;
    if (!url) {
        return std::nullopt;
    }
    const QString trimmed = url->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QCoro::Task<void> GitSyncSupervisor::setUp()
{
    QPointer<GitSyncSupervisor> self(this);
    // A later set-up outdates this one, so that at most one engine ever exists.
    const quint64 generation = ++m_setUpGeneration;
    dropEngine();
    if (m_hooks.folder().isEmpty() || !m_hooks.settings().enabled) {
        co_return;
    }
    const bool available = co_await GitSyncManager::isGitAvailable(m_options.gitProgram);
    if (!self || generation != m_setUpGeneration) {
        co_return;
    }
    if (!available) {
        m_hooks.log(QStringLiteral("Git not available, disabling sync"));
        co_return;
    }
    // Asked for again, because the folder may have changed or become empty while the git check was
    // suspended.
    const QString folder = m_hooks.folder();
    if (folder.isEmpty()) {
        co_return;
    }
    std::shared_ptr<GitSyncManager> engine = GitSyncManager::create(folder, m_options);
    engine->setOnSyncResult([self](std::optional<QDateTime> date, std::optional<QString> error) {
        if (self && self->m_hooks.onResult) {
            self->m_hooks.onResult(std::move(date), std::move(error));
        }
    });
    try {
        co_await engine->ensureRepository();
    } catch (const std::exception &e) {
        engine->setOnSyncResult({});
        if (self) {
            m_hooks.fail(QStringLiteral("Failed to initialize git sync: "), e);
        }
        co_return;
    }
    // This engine was never published, so dropEngine() cannot reach it; clearing its callback here
    // is what detaches it.
    if (!self || generation != m_setUpGeneration) {
        engine->setOnSyncResult({});
        co_return;
    }
    setEngine(engine);
    m_hooks.log(QStringLiteral("Git sync initialized"));
    engine->restoreStatus(m_hooks.settings().lastSyncDate);
    if (const std::optional<QString> remote = trimmedRemoteUrl()) {
        engine->startPeriodicSync(remote);
        m_hooks.log(QStringLiteral("Periodic auto-sync started"));
        // Runs from the event loop. The lambda shares ownership, so the engine still exists if
        // dropEngine() comes first.
        QTimer::singleShot(0, this, [engine, remote] { engine->checkOverdueSync(remote); });
    } else {
        m_hooks.log(QStringLiteral("Git sync running in local-only mode (no remote URL)"));
    }
}

void GitSyncSupervisor::requestCommit(const QString &message)
{
    if (m_engine) {
        m_engine->scheduleCommit(message);
    }
}

void GitSyncSupervisor::startHealthCheck()
{
    // Keeps an older check still suspended in setUp() from re-arming the timer beside this loop.
    ++m_healthCheckGeneration;
    m_healthCheckTimer.start();
}

QCoro::Task<void> GitSyncSupervisor::runHealthCheck(quint64 generation)
{
    QPointer<GitSyncSupervisor> self(this);
    // Without a remote there is no periodic schedule, so an inactive scheduler is normal and must
    // not cause a set-up.
    if (m_hooks.settings().enabled && trimmedRemoteUrl()) {
        // A missing engine counts as inactive, so a set-up that failed earlier is tried again
        // here.
        const bool active = m_engine && m_engine->isPeriodicSyncActive();
        const std::optional<QDateTime> next = m_engine ? m_engine->nextScheduledSyncDate() : std::nullopt;
        const QDateTime now = m_options.clock ? m_options.clock->now() : QDateTime::currentDateTime();
        bool reinitialize = true;
        // Counts the seconds the planned sync is overdue; a future date gives a negative number.
        // Planned for 12:00:00, a check at 12:05:00 gives 300 and is not stale, one at 12:05:01
        // gives 301 and is.
        if (next && next->secsTo(now) > 300) {
            m_hooks.log(QStringLiteral("Git sync health check: timer stale, re-initializing..."));
        } else if (!active) {
            m_hooks.log(QStringLiteral("Git sync health check: scheduler inactive, re-initializing..."));
        } else {
            reinitialize = false;
        }
        if (reinitialize) {
            co_await setUp();
            if (!self) {
                co_return;
            }
        }
    }
    // Cancelled or restarted meanwhile: the newer loop owns the timer.
    if (generation == m_healthCheckGeneration) {
        m_healthCheckTimer.start();
    }
}

void GitSyncSupervisor::registerWakeObserver()
{
    m_wakeMonitor.reset();
    m_wakeMonitor = std::make_unique<SystemWakeMonitor>();
    connect(m_wakeMonitor.get(), &SystemWakeMonitor::didWake, this, &GitSyncSupervisor::handleSystemWake);
}

void GitSyncSupervisor::handleSystemWake()
{
    const std::optional<QString> remote = trimmedRemoteUrl();
    if (!m_engine || !remote) {
        return;
    }
    m_hooks.log(QStringLiteral("System wake detected, checking for overdue git sync"));
    std::shared_ptr<GitSyncManager> engine = m_engine;
    QTimer::singleShot(0, this, [engine, remote] { engine->checkOverdueSync(remote); });
}

void GitSyncSupervisor::shutdown()
{
    // Without this, a check suspended in setUp() would re-arm the timer stopped on the next line.
    ++m_healthCheckGeneration;
    m_healthCheckTimer.stop();
    m_wakeMonitor.reset();
    if (m_engine) {
        m_engine->stopPeriodicSync();
        // A commit still waiting out its debounce is dropped: the next start's sync commits it.
        m_engine->cancelPendingCommit();
    }
}

} // namespace bramblet
