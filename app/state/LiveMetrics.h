#pragma once

// The metrics port over the program's one usage tracker: the state reports launches, services,
// workspaces, Focus views, quick actions, links and agent sessions through the port, and the shell
// drives the time accounting (activation, idleness, sleep and lock, termination) through
// `tracker()`. The tracker is made at the first configuration folder the state names and moves with
// the active profile after that; so does the performance profiler.

#include "state/StateNeighbours.h"

#include <functional>
#include <memory>

namespace bramblet {

class PerformanceProfiler;
class UsageMetricsTracker;

class LiveMetrics : public MetricsPort {
public:
    struct Options {
        // Seconds since the user's last input; empty: never idle.
        std::function<double()> secondsSinceLastInput;
        // Tests: the clock and no check timer.
        std::function<QDateTime()> now;
        bool runCheckTimer = true;
    };

    LiveMetrics();
    explicit LiveMetrics(Options options);
    ~LiveMetrics() override;

    // None until the state has named a configuration folder.
    UsageMetricsTracker *tracker() const { return m_tracker.get(); }
    // None until the state has named the profile folder.
    PerformanceProfiler *profiler() const { return m_profiler.get(); }
    // At termination: the profiler closes its run.
    void stopProfilerRun(const QString &reason);
    void setSecondsSinceLastInput(std::function<double()> source);

    void setConfigFolder(const QString &folder) override;
    bool recordAppLaunched(const QDateTime &time) override;
    std::optional<QDate> earliestUsageDay() const override;
    void setActiveWorkspace(const std::optional<QUuid> &workspace, const QDateTime &time) override;
    void recordLinkOpened(bool external, const QUuid &serviceId, const std::optional<QUuid> &workspaceId,
                          const std::optional<QString> &source) override;
    void recordPomodoro(const QString &event, int minutes) override;
    void recordAgentSessionStarted(const QString &displayName, const std::optional<QUuid> &serviceId,
                                   const std::optional<QUuid> &workspaceId) override;
    void recordAgentSessionResumed(const QString &displayName, const std::optional<QUuid> &serviceId,
                                   const std::optional<QUuid> &workspaceId) override;
    void recordProjectStarted(const QUuid &serviceId, const std::optional<QUuid> &workspaceId) override;
    void recordUserServiceStart(const QDateTime &time) override;
    void recordPeakRunningAgents(int running, const QDateTime &time) override;
    void recordProjectStopped(const QUuid &serviceId, const std::optional<QUuid> &workspaceId) override;
    void recordProjectRestarted(const QUuid &serviceId, const std::optional<QUuid> &workspaceId) override;
    void recordWorkspaceStarted(const QUuid &workspaceId) override;
    void recordFocusLayoutAdded(const QUuid &viewId, const std::optional<QUuid> &workspaceId) override;
    void recordQuickActionExecuted(const QUuid &ownerId, const std::optional<QUuid> &workspaceId,
                                   const QString &source) override;
    void recordAPICall(const QString &family, const QDateTime &time) override;
    void setProfilerConfigFolder(const QString &folder) override;
    void handleAppLaunch() override;
    bool profilerEnabled() const override;
    std::optional<QString> activeRunId() const override;
    void recordSample(const QString &trigger) override;

private:
    Options m_options;
    // Shared with the tracker's idle source, so the shell may install its monitor after the tracker exists.
    std::shared_ptr<std::function<double()>> m_idleSource;
    std::unique_ptr<UsageMetricsTracker> m_tracker;
    std::unique_ptr<PerformanceProfiler> m_profiler;
};

} // namespace bramblet
