#pragma once

#include "config/GitSyncManager.h"
#include "config/TimerSource.h"
#include "model/GitSyncSettings.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class SystemWakeMonitor;

// Keeps at most one git sync engine alive for the profile folder while the settings ask for
// synchronisation: sets it up (and again after a settings change), re-creates it when its
// schedule died or went stale, and asks it for an overdue sync after a wake from sleep. The
// configuration manager owns it and hands in the current settings and the result callback.
// Main thread only.
class GitSyncSupervisor : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The current git sync settings.
        std::function<GitSyncSettings()> settings;
        // The profile folder to synchronise; empty while the profile is not stored in folders.
        std::function<QString()> folder;
        // Told the outcome of every sync the engine runs on its own.
        GitSyncManager::SyncResultCallback onResult;
        // The owner's diagnostic line, and its failure report (log line, error).
        std::function<void(const QString &text)> log;
        std::function<void(const QString &line, const std::exception &error)> fail;
    };

    // `timers` paces the health check; null means the event loop's own timers.
    GitSyncSupervisor(GitSyncOptions options, std::chrono::milliseconds healthCheckInterval, Hooks hooks,
                      std::shared_ptr<TimerSource> timers = nullptr, QObject *parent = nullptr);
    ~GitSyncSupervisor() override;

    std::shared_ptr<GitSyncManager> engine() const { return m_engine; }
    const GitSyncOptions &options() const { return m_options; }

    // Drops the engine, then creates a new one when the profile folder is to be synchronised and
    // git is available. Never throws; a failed repository preparation leaves no engine and is
    // reported through the fail hook.
    QCoro::Task<void> setUp();
    // Every health-check interval, re-creates the engine when its schedule died or went stale.
    void startHealthCheck();
    bool isHealthCheckRunning() const { return m_healthCheckTimer.isActive(); }
    // After a wake from sleep, asks the engine for an overdue sync.
    void registerWakeObserver();
    void handleSystemWake();
    SystemWakeMonitor *wakeMonitor() const { return m_wakeMonitor.get(); }
    // Hands a commit request to the engine, when there is one.
    void requestCommit(const QString &message);
    // At termination: no more checks, wakes or scheduled syncs, and a pending commit is dropped.
    void shutdown();

    // The remote URL of the settings, trimmed; nothing when none or blank.
    std::optional<QString> trimmedRemoteUrl() const;

Q_SIGNALS:
    void engineChanged();

private:
    void setEngine(std::shared_ptr<GitSyncManager> engine);
    void dropEngine();
    QCoro::Task<void> runHealthCheck(quint64 generation);

    GitSyncOptions m_options;
    Hooks m_hooks;
    std::shared_ptr<GitSyncManager> m_engine;
    quint64 m_setUpGeneration = 0;
    OneShotTimer m_healthCheckTimer;
    quint64 m_healthCheckGeneration = 0;
    std::unique_ptr<SystemWakeMonitor> m_wakeMonitor;
};

} // namespace bramblet
