#pragma once

// The one entry through which the program reports use: events (launch, activation, services,
// workspaces, Focus views, quick actions, links, agent sessions, focus-timer phases), daily
// counters that carry no event (API calls by family, services the user started, the peak of
// running agents), and the time the program is in use in front ("active") or runs behind other
// windows ("background"), per day and per workspace. Active time stops while the user is idle
// and while the computer sleeps or the session or screen is locked; background time stops while
// asleep or locked. A 30 s check finds idleness and gaps (more than 120 s between two checks: the
// computer slept unnoticed), and a checkpoint every 300 s and at each new day credits what is open.
//
// GUI thread. Every operation takes the time it happens at, so tests drive it on their own clock;
// the idle source is injected (the shell installs the desktop's idle monitor).

#include "metrics/UsageMetricsStore.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace bramblet {

class UsageMetricsTracker : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<double()> secondsSinceLastInput; // empty: never idle
        std::function<QDateTime()> now;                // empty: the wall clock
        UsageMetricsStore::Options store;
        bool runCheckTimer = true; // tests call performCheck() themselves
    };

    UsageMetricsTracker(const QString &configFolder, Options options, QObject *parent = nullptr);
    ~UsageMetricsTracker() override;

    const UsageMetricsRollups &snapshot() const { return m_snapshot; }
    QDateTime processSessionStartedAt() const { return m_processSessionStartedAt; }
    UsageMetricsStore &store() { return *m_store; }
    // After the state moved the store to another folder.
    void republish();

    // Events.
    bool recordAppLaunched(const QDateTime &time);
    void handleAppBecameActive(const QDateTime &time, const std::optional<QUuid> &workspace);
    void recordAppResignedActive(const QDateTime &time);
    void recordProjectStarted(const QUuid &project, const std::optional<QUuid> &workspace);
    void recordProjectStopped(const QUuid &project, const std::optional<QUuid> &workspace);
    void recordProjectRestarted(const QUuid &project, const std::optional<QUuid> &workspace);
    void recordWorkspaceStarted(const QUuid &workspace);
    void recordFocusLayoutAdded(const QUuid &view, const std::optional<QUuid> &workspace);
    void recordQuickActionExecuted(const QUuid &project, const std::optional<QUuid> &workspace,
                                   const std::optional<QString> &source);
    void recordLinkOpened(bool external, const QUuid &project, const std::optional<QUuid> &workspace,
                          const std::optional<QString> &source);
    void recordAgentSessionStarted(const QString &agentName, const std::optional<QUuid> &project,
                                   const std::optional<QUuid> &workspace);
    void recordAgentSessionResumed(const QString &agentName, const std::optional<QUuid> &project,
                                   const std::optional<QUuid> &workspace);
    void recordPomodoroFocusCompleted(int minutes);
    void recordPomodoroBreakCompleted(int minutes);
    void recordPomodoroBreakSkipped();

    // Daily counters.
    void recordAPICall(APIUsageFamily family, const QDateTime &time);
    void recordUserServiceStart(const QDateTime &time);
    void recordPeakRunningAgents(qint64 running, const QDateTime &time);

    // Time accounting.
    enum class Pause { systemSleep, sessionLock, screenLock };
    // The shell's notices: set or clear a cause, then pause or resume.
    void setPaused(Pause cause, bool paused, const QDateTime &time);
    void workspaceDidChange(const std::optional<QUuid> &workspace, const QDateTime &time);
    void performCheck(const QDateTime &time);
    void checkpoint(const QDateTime &time);
    void flushOnTerminate();

    bool isAppActive() const { return m_isAppActive; }
    bool isUserIdle() const { return m_isUserIdle; }
    std::optional<QDateTime> activeSessionStartedAt() const { return m_activeStartedAt; }
    std::optional<QDateTime> backgroundSessionStartedAt() const { return m_backgroundStartedAt; }

signals:
    void snapshotChanged();

private:
    QDateTime now() const;
    void record(UsageMetricEvent event);
    void recordProjectEvent(UsageMetricEventType type, const QUuid &project, const std::optional<QUuid> &workspace);
    void recordAgentSessionEvent(UsageMetricEventType type, const QString &agentName,
                                 const std::optional<QUuid> &project, const std::optional<QUuid> &workspace);
    void recordPomodoroEvent(UsageMetricEventType type, int minutes);
    void changeDay(const QDateTime &time, const std::function<void(UsageMetricsDailyBucket &)> &change);
    void recordActiveDuration(const QDateTime &end);
    void recordBackgroundDuration(const QDateTime &end);
    void pauseTracking(const QDateTime &time);
    void resumeTracking(const QDateTime &time);
    void startBackgroundSessionIfPossible(const QDateTime &time);
    void startCheckTimer(const QDateTime &time);
    bool isPaused() const { return m_isSystemSleeping || m_isSessionLocked || m_isScreenLocked; }

    Options m_options;
    std::unique_ptr<UsageMetricsStore> m_store;
    UsageMetricsRollups m_snapshot;
    QDateTime m_processSessionStartedAt;
    std::optional<QDateTime> m_activeStartedAt;
    std::optional<QDateTime> m_backgroundStartedAt;
    std::optional<QUuid> m_activeWorkspace;
    std::optional<QUuid> m_backgroundWorkspace;
    bool m_isAppActive = false;
    bool m_isSystemSleeping = false;
    bool m_isSessionLocked = false;
    bool m_isScreenLocked = false;
    bool m_isUserIdle = false;
    bool m_didTrackLaunch = false;
    QTimer *m_checkTimer = nullptr;
    std::optional<QDateTime> m_lastCheckAt;
    std::optional<QDateTime> m_lastCheckpointAt;
};

} // namespace bramblet
