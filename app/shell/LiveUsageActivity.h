#pragma once

// The delegate's usage notices reaching the program's usage tracker: activation and resignation,
// the pause while the computer sleeps or the session or screen is locked, the daily report's
// checkpoint and the final save at termination. The delegate already joins sleep and the two locks
// into one pause (it closes the interval at the first cause and reopens it after the last), so the
// tracker keeps that pause under a single cause. At termination the profiler's run closes too.

#include "shell/AppDelegate.h"

#include <functional>

namespace bramblet {

class ShellAnalyticsReports;
class UsageMetricsTracker;

class LiveUsageActivity : public UsageActivityPort {
public:
    // The tracker may come later than the port (it is made once the state names its folder).
    // The analytics reports, when given, take the daily report and the snapshot (they outlive this).
    explicit LiveUsageActivity(std::function<UsageMetricsTracker *()> tracker, std::function<void()> terminate = {},
                               ShellAnalyticsReports *reports = nullptr);

    void pauseActivityIntervals(const QDateTime &time) override;
    void resumeActivityIntervals(const QDateTime &time) override;
    void handleAppBecameActive(const QDateTime &time, const std::optional<QUuid> &workspaceId) override;
    void recordAppResignedActive(const QDateTime &time) override;
    void reportDailyUsage(const QDateTime &time) override;
    void reportStateSnapshot(const QDateTime &time) override;
    void flushOnTerminate() override;

private:
    std::function<UsageMetricsTracker *()> m_tracker;
    std::function<void()> m_terminate;
    ShellAnalyticsReports *m_reports = nullptr;
};

} // namespace bramblet
