/*
 * Forwards usage events to a UsageMetricsTracker and profiling calls to a PerformanceProfiler,
 * both created late. Each comes into being at the first call that names its folder,
 * setConfigFolder() for the tracker and setProfilerConfigFolder() for the profiler, and later
 * calls move the existing object instead of making a new one. Until then events are dropped, not
 * queued, and queries answer false or nothing. The two are independent, so one may exist without
 * the other.
 */
#include "state/LiveMetrics.h"

#include "metrics/PerformanceProfiler.h"
#include "metrics/UsageMetricEvent.h"
#include "metrics/UsageMetricsTracker.h"

namespace bramblet {

LiveMetrics::LiveMetrics()
    : LiveMetrics(Options())
{}

// The idle function is moved out of m_options into the shared holder, which relies on m_options
// being declared before m_idleSource. From then on read it through m_idleSource; the copy left in
// m_options is no longer meaningful.
LiveMetrics::LiveMetrics(Options options)
    : m_options(std::move(options))
    , m_idleSource(std::make_shared<std::function<double()>>(std::move(m_options.secondsSinceLastInput)))
{}

LiveMetrics::~LiveMetrics() = default;

// Replaces the function inside the shared holder, not the holder itself. The tracker's lambda
// holds the same holder, so a tracker that already exists picks up the new source at its next
// query.
void LiveMetrics::setSecondsSinceLastInput(std::function<double()> source)
{
    *m_idleSource = std::move(source);
}

void LiveMetrics::setConfigFolder(const QString &folder)
{
    // The tracker object is kept on a later call, so pointers obtained from tracker() stay valid.
    // The folder is changed before republish(), so that what is published belongs to the new
    // folder.
    if (m_tracker) {
        m_tracker->store().updateConfigFolder(folder);
        m_tracker->republish();
        return;
    }
    UsageMetricsTracker::Options options;
    // Captures the shared holder by value and not this object. Whether a source is set is tested
    // at each call: with none it reports 0.0 seconds, meaning the user is never idle.
    options.secondsSinceLastInput = [idle = m_idleSource] { return *idle ? (*idle)() : 0.0; };
    options.now = m_options.now;
    options.runCheckTimer = m_options.runCheckTimer;
    m_tracker = std::make_unique<UsageMetricsTracker>(folder, std::move(options));
}

void LiveMetrics::setProfilerConfigFolder(const QString &folder)
{
    // As with the tracker, an existing profiler is moved to the new folder, not rebuilt.
    if (m_profiler) {
        m_profiler->updateConfigFolder(folder);
        return;
    }
    PerformanceProfiler::Options options;
    options.now = m_options.now;
    m_profiler = std::make_unique<PerformanceProfiler>(folder, std::move(options));
}

void LiveMetrics::handleAppLaunch()
{
    if (m_profiler)
        m_profiler->handleLaunch();
}

bool LiveMetrics::profilerEnabled() const
{
    return m_profiler && m_profiler->isEnabled();
}

std::optional<QString> LiveMetrics::activeRunId() const
{
    return m_profiler ? m_profiler->activeRunId() : std::nullopt;
}

void LiveMetrics::recordSample(const QString &trigger)
{
    if (m_profiler)
        m_profiler->recordSample(trigger);
}

void LiveMetrics::stopProfilerRun(const QString &reason)
{
    if (m_profiler)
        m_profiler->stopRun(reason);
}

bool LiveMetrics::recordAppLaunched(const QDateTime &time)
{
    // False also when there is no tracker yet, so a caller can't read it as a statement about the
    // launch alone.
    return m_tracker && m_tracker->recordAppLaunched(time);
}

std::optional<QDate> LiveMetrics::earliestUsageDay() const
{
    if (!m_tracker)
        return std::nullopt;
    const auto &days = m_tracker->snapshot().dailyBuckets;
    if (days.isEmpty())
        return std::nullopt;
    // The first key is the earliest day because keys in ISO form sort as text in date order:
    // "2024-02-09" comes before "2024-11-01". A key that doesn't parse as a date gives no day;
    // later keys are not tried.
    const QDate first = QDate::fromString(days.firstKey(), Qt::ISODate);
    return first.isValid() ? std::optional<QDate>(first) : std::nullopt;
}

void LiveMetrics::setActiveWorkspace(const std::optional<QUuid> &workspace, const QDateTime &time)
{
    if (m_tracker)
        m_tracker->workspaceDidChange(workspace, time);
}

void LiveMetrics::recordLinkOpened(bool external, const QUuid &serviceId, const std::optional<QUuid> &workspaceId,
                                   const std::optional<QString> &source)
{
    if (m_tracker)
        m_tracker->recordLinkOpened(external, serviceId, workspaceId, source);
}

void LiveMetrics::recordPomodoro(const QString &event, int minutes)
{
    if (!m_tracker)
        return;
    // Text that names no event type falls back to appLaunched, which has no case here and so ends
    // in the default branch: nothing is recorded. The minutes are used only for the two completed
    // events.
    switch (enumFromText<UsageMetricEventType>(event).value_or(UsageMetricEventType::appLaunched)) {
    case UsageMetricEventType::pomodoroFocusCompleted:
        m_tracker->recordPomodoroFocusCompleted(minutes);
        break;
    case UsageMetricEventType::pomodoroBreakCompleted:
        m_tracker->recordPomodoroBreakCompleted(minutes);
        break;
    case UsageMetricEventType::pomodoroBreakSkipped:
        m_tracker->recordPomodoroBreakSkipped();
        break;
    default:
        break; // not a focus-timer event
    }
}

void LiveMetrics::recordAgentSessionStarted(const QString &displayName, const std::optional<QUuid> &serviceId,
                                            const std::optional<QUuid> &workspaceId)
{
    if (m_tracker)
        m_tracker->recordAgentSessionStarted(displayName, serviceId, workspaceId);
}

void LiveMetrics::recordAgentSessionResumed(const QString &displayName, const std::optional<QUuid> &serviceId,
                                            const std::optional<QUuid> &workspaceId)
{
    if (m_tracker)
        m_tracker->recordAgentSessionResumed(displayName, serviceId, workspaceId);
}

void LiveMetrics::recordProjectStarted(const QUuid &serviceId, const std::optional<QUuid> &workspaceId)
{
    if (m_tracker)
        m_tracker->recordProjectStarted(serviceId, workspaceId);
}

void LiveMetrics::recordUserServiceStart(const QDateTime &time)
{
    if (m_tracker)
        m_tracker->recordUserServiceStart(time);
}

void LiveMetrics::recordPeakRunningAgents(int running, const QDateTime &time)
{
    if (m_tracker)
        m_tracker->recordPeakRunningAgents(running, time);
}

void LiveMetrics::recordProjectStopped(const QUuid &serviceId, const std::optional<QUuid> &workspaceId)
{
    if (m_tracker)
        m_tracker->recordProjectStopped(serviceId, workspaceId);
}

void LiveMetrics::recordProjectRestarted(const QUuid &serviceId, const std::optional<QUuid> &workspaceId)
{
    if (m_tracker)
        m_tracker->recordProjectRestarted(serviceId, workspaceId);
}

void LiveMetrics::recordWorkspaceStarted(const QUuid &workspaceId)
{
    if (m_tracker)
        m_tracker->recordWorkspaceStarted(workspaceId);
}

void LiveMetrics::recordFocusLayoutAdded(const QUuid &viewId, const std::optional<QUuid> &workspaceId)
{
    if (m_tracker)
        m_tracker->recordFocusLayoutAdded(viewId, workspaceId);
}

void LiveMetrics::recordQuickActionExecuted(const QUuid &ownerId, const std::optional<QUuid> &workspaceId,
                                            const QString &source)
{
    // An empty source is passed on as absent, so the tracker doesn't receive an empty string as if
    // it were a name.
    if (m_tracker)
        m_tracker->recordQuickActionExecuted(ownerId, workspaceId,
                                             source.isEmpty() ? std::nullopt : std::optional<QString>(source));
}

void LiveMetrics::recordAPICall(const QString &family, const QDateTime &time)
{
    if (!m_tracker)
        return;
    // A family name that matches no APIUsageFamily is dropped without a record.
    if (const std::optional<APIUsageFamily> known = enumFromText<APIUsageFamily>(family))
        m_tracker->recordAPICall(*known, time);
}

} // namespace bramblet
