/*
 * Forwards the application's activity notices to the usage tracker, or to the analytics reports
 * where those take over. The tracker is looked up again for each notice that needs it, so a notice
 * that comes before it exists is dropped, not queued. The lookup function itself must be set,
 * while the termination hook and the reports may be missing.
 */
#include "shell/LiveUsageActivity.h"

#include "metrics/UsageMetricsTracker.h"
#include "shell/ShellAnalyticsReports.h"

namespace bramblet {

LiveUsageActivity::LiveUsageActivity(std::function<UsageMetricsTracker *()> tracker, std::function<void()> terminate,
                                     ShellAnalyticsReports *reports)
    : m_tracker(std::move(tracker))
    , m_terminate(std::move(terminate))
    , m_reports(reports)
{}

void LiveUsageActivity::pauseActivityIntervals(const QDateTime &time)
{
    if (UsageMetricsTracker *tracker = m_tracker())
        tracker->setPaused(UsageMetricsTracker::Pause::sessionLock, true, time);
}

void LiveUsageActivity::resumeActivityIntervals(const QDateTime &time)
{
    // Names the same cause as the pause does, so that the two calls pair up.
    if (UsageMetricsTracker *tracker = m_tracker())
        tracker->setPaused(UsageMetricsTracker::Pause::sessionLock, false, time);
}

void LiveUsageActivity::handleAppBecameActive(const QDateTime &time, const std::optional<QUuid> &workspaceId)
{
    if (UsageMetricsTracker *tracker = m_tracker())
        tracker->handleAppBecameActive(time, workspaceId);
}

void LiveUsageActivity::recordAppResignedActive(const QDateTime &time)
{
    if (UsageMetricsTracker *tracker = m_tracker())
        tracker->recordAppResignedActive(time);
}

void LiveUsageActivity::reportDailyUsage(const QDateTime &time)
{
    // With reports given, this method leaves the tracker alone and makes no checkpoint itself.
    if (m_reports) {
        m_reports->reportDailyUsage(time);
        return;
    }
    // The rollups get the open interval credited so far.
    if (UsageMetricsTracker *tracker = m_tracker())
        tracker->checkpoint(time);
}

void LiveUsageActivity::reportStateSnapshot(const QDateTime &time)
{
    if (m_reports)
        m_reports->reportStateSnapshot(time);
}

void LiveUsageActivity::flushOnTerminate()
{
    if (UsageMetricsTracker *tracker = m_tracker())
        tracker->flushOnTerminate();
    // Runs after the tracker's save, and also when there is no tracker.
    if (m_terminate)
        m_terminate();
}

} // namespace bramblet
