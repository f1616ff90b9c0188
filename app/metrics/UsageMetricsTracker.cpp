/*
 * Turns reports of use into changes of the store's rollups and keeps a copy of those rollups for
 * readers. An event goes through record(), which journals it, folds it in and schedules a save,
 * while the daily counters change a day's bucket directly. Time is measured by two optional start
 * times, one for active and one for background use. A span is credited first and its start moved
 * or cleared afterwards, so pauses, idleness and workspace changes all work by closing and
 * reopening spans. The order matters: the credit must come before the state that describes the
 * span changes.
 */
#include "metrics/UsageMetricsTracker.h"

#include <QTimer>

#include <cmath>

namespace bramblet {

namespace {

constexpr qint64 kGapSeconds = 120;
constexpr double kIdleSeconds = 300;
constexpr qint64 kCheckpointSeconds = 300;

} // namespace

UsageMetricsTracker::UsageMetricsTracker(const QString &configFolder, Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Must come before the store is built, so that the store runs on the tracker's clock. A clock
    // the caller has set for the store itself is kept.
    if (!m_options.store.now)
        m_options.store.now = m_options.now;
    m_processSessionStartedAt = now();
    m_store = std::make_unique<UsageMetricsStore>(configFolder, m_options.store);
    m_snapshot = m_store->rollups();
}

UsageMetricsTracker::~UsageMetricsTracker() = default;

QDateTime UsageMetricsTracker::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Replaces the copy that snapshot() returns before announcing it, so a listener reads the new
// figures. Changes made straight to the store's rollups stay out of the snapshot until this runs.
void UsageMetricsTracker::republish()
{
    m_snapshot = m_store->rollups();
    emit snapshotChanged();
}

// A standard exception does not reach the caller: it is logged and the snapshot is still
// republished. The journal line comes before apply(), so when the append throws, the rollups stay
// without the event and no save is scheduled.
void UsageMetricsTracker::record(UsageMetricEvent event)
{
    try {
        m_store->ensureStorage();
        m_store->appendEvent(event);
        m_store->rollups().apply(event);
        m_store->scheduleSave();
    } catch (const std::exception &error) {
        UsageMetricsStore::logFailure(error, QStringLiteral("metrics_record_event"));
    }
    republish();
}

// Counts one launch per tracker; later calls return false. The flag is set before the event is
// recorded, so a launch whose write failed is not tried again and still returns true.
bool UsageMetricsTracker::recordAppLaunched(const QDateTime &time)
{
    if (m_didTrackLaunch)
        return false;
    m_didTrackLaunch = true;
    record(UsageMetricEvent::make(UsageMetricEventType::appLaunched, time));
    return true;
}

void UsageMetricsTracker::recordProjectEvent(UsageMetricEventType type, const QUuid &project,
                                             const std::optional<QUuid> &workspace)
{
    UsageMetricEvent event = UsageMetricEvent::make(type, now());
    event.projectId = project;
    event.workspaceId = workspace;
    record(std::move(event));
}

void UsageMetricsTracker::recordProjectStarted(const QUuid &project, const std::optional<QUuid> &workspace)
{
    recordProjectEvent(UsageMetricEventType::projectStarted, project, workspace);
}

void UsageMetricsTracker::recordProjectStopped(const QUuid &project, const std::optional<QUuid> &workspace)
{
    recordProjectEvent(UsageMetricEventType::projectStopped, project, workspace);
}

void UsageMetricsTracker::recordProjectRestarted(const QUuid &project, const std::optional<QUuid> &workspace)
{
    recordProjectEvent(UsageMetricEventType::projectRestarted, project, workspace);
}

void UsageMetricsTracker::recordWorkspaceStarted(const QUuid &workspace)
{
    UsageMetricEvent event = UsageMetricEvent::make(UsageMetricEventType::workspaceStarted, now());
    event.workspaceId = workspace;
    record(std::move(event));
}

void UsageMetricsTracker::recordFocusLayoutAdded(const QUuid &view, const std::optional<QUuid> &workspace)
{
    UsageMetricEvent event = UsageMetricEvent::make(UsageMetricEventType::focusLayoutAdded, now());
    event.layoutId = view;
    event.workspaceId = workspace;
    record(std::move(event));
}

void UsageMetricsTracker::recordQuickActionExecuted(const QUuid &project, const std::optional<QUuid> &workspace,
                                                    const std::optional<QString> &source)
{
    UsageMetricEvent event = UsageMetricEvent::make(UsageMetricEventType::quickActionExecuted, now());
    event.projectId = project;
    event.workspaceId = workspace;
    if (source)
        event.metadata.insert(QStringLiteral("source"), *source);
    record(std::move(event));
}

void UsageMetricsTracker::recordLinkOpened(bool external, const QUuid &project, const std::optional<QUuid> &workspace,
                                           const std::optional<QString> &source)
{
    UsageMetricEvent event = UsageMetricEvent::make(
        external ? UsageMetricEventType::linkOpenedExternal : UsageMetricEventType::linkOpenedInternal, now());
    event.projectId = project;
    event.workspaceId = workspace;
    if (source)
        event.metadata.insert(QStringLiteral("source"), *source);
    record(std::move(event));
}

void UsageMetricsTracker::recordAgentSessionEvent(UsageMetricEventType type, const QString &agentName,
                                                  const std::optional<QUuid> &project,
                                                  const std::optional<QUuid> &workspace)
{
    UsageMetricEvent event = UsageMetricEvent::make(type, now());
    event.agentType = agentName;
    event.projectId = project;
    event.workspaceId = workspace;
    record(std::move(event));
}

void UsageMetricsTracker::recordAgentSessionStarted(const QString &agentName, const std::optional<QUuid> &project,
                                                    const std::optional<QUuid> &workspace)
{
    recordAgentSessionEvent(UsageMetricEventType::agentSessionStarted, agentName, project, workspace);
}

void UsageMetricsTracker::recordAgentSessionResumed(const QString &agentName, const std::optional<QUuid> &project,
                                                    const std::optional<QUuid> &workspace)
{
    recordAgentSessionEvent(UsageMetricEventType::agentSessionResumed, agentName, project, workspace);
}

void UsageMetricsTracker::recordPomodoroEvent(UsageMetricEventType type, int minutes)
{
    UsageMetricEvent event = UsageMetricEvent::make(type, now());
    event.metadata.insert(QStringLiteral("duration_minutes"), QString::number(minutes));
    record(std::move(event));
}

void UsageMetricsTracker::recordPomodoroFocusCompleted(int minutes)
{
    recordPomodoroEvent(UsageMetricEventType::pomodoroFocusCompleted, minutes);
}

void UsageMetricsTracker::recordPomodoroBreakCompleted(int minutes)
{
    recordPomodoroEvent(UsageMetricEventType::pomodoroBreakCompleted, minutes);
}

void UsageMetricsTracker::recordPomodoroBreakSkipped()
{
    record(UsageMetricEvent::make(UsageMetricEventType::pomodoroBreakSkipped, now()));
}

// Changes the bucket of the local day that holds the time, without a journal line or a republish.
// The change therefore reaches the disk only with a save of the rollups, and the snapshot only
// with the next republish().
void UsageMetricsTracker::changeDay(const QDateTime &time, const std::function<void(UsageMetricsDailyBucket &)> &change)
{
    change(m_store->rollups().bucket(usageLocalTime(time).dayKey));
    m_store->scheduleSave();
}

void UsageMetricsTracker::recordAPICall(APIUsageFamily family, const QDateTime &time)
{
    changeDay(time, [family](UsageMetricsDailyBucket &day) {
        switch (family) {
        case APIUsageFamily::agent:
            ++day.apiAgentCalls;
            break;
        case APIUsageFamily::browser:
            ++day.apiBrowserCalls;
            break;
        case APIUsageFamily::device:
            ++day.apiDeviceCalls;
            break;
        case APIUsageFamily::job:
            ++day.apiJobCalls;
            break;
        case APIUsageFamily::other:
            ++day.apiOtherCalls;
            break;
        }
    });
}

void UsageMetricsTracker::recordUserServiceStart(const QDateTime &time)
{
    changeDay(time, [](UsageMetricsDailyBucket &day) { ++day.userServiceStarts; });
}

void UsageMetricsTracker::recordPeakRunningAgents(qint64 running, const QDateTime &time)
{
    const QString key = usageLocalTime(time).dayKey;
    // An existing bucket is raised only by a greater number, and a day without one needs at least
    // one running agent. With a stored peak of 3, a report of 2 or 3 returns here and 4 goes on,
    // so repeated reports schedule no save.
    const auto existing = m_store->rollups().dailyBuckets.constFind(key);
    if (existing != m_store->rollups().dailyBuckets.cend() ? existing->peakRunningAgents >= running : running < 1)
        return;
    changeDay(time, [running](UsageMetricsDailyBucket &day) { day.peakRunningAgents = running; });
}

// Credits the open active span up to the given end, to the workspace that was active during it.
// The start is left as it is, so the caller must move or clear it afterwards, or the next call
// would count the same time again.
void UsageMetricsTracker::recordActiveDuration(const QDateTime &end)
{
    // With no open span the start equals the end and the check below returns. A clock set back,
    // which puts the end before the start, adds nothing either.
    const QDateTime start = m_activeStartedAt.value_or(end);
    if (end <= start)
        return;
    try {
        m_store->ensureStorage();
        m_store->rollups().addActiveDuration(start, end, m_activeWorkspace);
        m_store->scheduleSave();
    } catch (const std::exception &error) {
        UsageMetricsStore::logFailure(error, QStringLiteral("metrics_record_active_duration"));
    }
    republish();
}

// Works as recordActiveDuration() does, with the same duty on the caller to move or clear the
// start.
void UsageMetricsTracker::recordBackgroundDuration(const QDateTime &end)
{
    const QDateTime start = m_backgroundStartedAt.value_or(end);
    if (end <= start)
        return;
    try {
        m_store->ensureStorage();
        m_store->rollups().addBackgroundDuration(start, end, m_backgroundWorkspace);
        m_store->scheduleSave();
    } catch (const std::exception &error) {
        UsageMetricsStore::logFailure(error, QStringLiteral("metrics_record_background_duration"));
    }
    republish();
}

void UsageMetricsTracker::handleAppBecameActive(const QDateTime &time, const std::optional<QUuid> &workspace)
{
    if (m_isAppActive)
        return;
    // Credited while the background start and workspace are still set. A listener called from here
    // still sees isAppActive() as false.
    recordBackgroundDuration(time);
    m_isAppActive = true;
    m_isUserIdle = false;
    // While asleep or locked no span opens yet; resumeTracking() opens it once the last pause
    // ends.
    m_activeStartedAt = isPaused() ? std::nullopt : std::optional(time);
    m_activeWorkspace = workspace;
    m_backgroundStartedAt.reset();
    m_backgroundWorkspace.reset();
    startCheckTimer(time);
    record(UsageMetricEvent::make(UsageMetricEventType::appBecameActive, time));
}

void UsageMetricsTracker::recordAppResignedActive(const QDateTime &time)
{
    if (!m_isAppActive)
        return;
    recordActiveDuration(time);
    // The background time that follows belongs to the workspace that was in front, so it is kept
    // before the active one is cleared.
    const std::optional<QUuid> workspace = m_activeWorkspace;
    m_isAppActive = false;
    m_isUserIdle = false;
    m_activeStartedAt.reset();
    m_activeWorkspace.reset();
    m_backgroundStartedAt.reset();
    m_backgroundWorkspace = workspace;
    // Needs m_isAppActive to be false already, or no background span would open.
    startBackgroundSessionIfPossible(time);
    record(UsageMetricEvent::make(UsageMetricEventType::appResignedActive, time));
}

void UsageMetricsTracker::startBackgroundSessionIfPossible(const QDateTime &time)
{
    if (!m_isAppActive && !isPaused())
        m_backgroundStartedAt = time;
}

// Splits the running span at the change: the time before it goes to the old workspace, the time
// after it to the new one. A report of the same workspace leaves the span whole.
void UsageMetricsTracker::workspaceDidChange(const std::optional<QUuid> &workspace, const QDateTime &time)
{
    if (m_isAppActive) {
        if (workspace == m_activeWorkspace)
            return;
        recordActiveDuration(time);
        // While idle or paused no span is open, and a change of workspace must not start one.
        if (m_activeStartedAt)
            m_activeStartedAt = time;
        m_activeWorkspace = workspace;
        return;
    }
    if (workspace == m_backgroundWorkspace)
        return;
    recordBackgroundDuration(time);
    m_backgroundStartedAt.reset();
    m_backgroundWorkspace = workspace;
    startBackgroundSessionIfPossible(time);
}

// Each cause has its own flag, and a notice that repeats the flag's state is ignored. A second
// cause finds the span closed already and credits nothing more. If sleep and a lock overlap,
// clearing the sleep leaves isPaused() true, so counting resumes only when the lock is cleared
// too.
void UsageMetricsTracker::setPaused(Pause cause, bool paused, const QDateTime &time)
{
    bool &flag = cause == Pause::systemSleep ? m_isSystemSleeping
        : cause == Pause::sessionLock        ? m_isSessionLocked
                                             : m_isScreenLocked;
    if (flag == paused)
        return;
    flag = paused;
    if (paused)
        pauseTracking(time);
    else
        resumeTracking(time);
}

// Clears only the start; the workspace stays for the span that resumeTracking() opens.
void UsageMetricsTracker::pauseTracking(const QDateTime &time)
{
    if (m_isAppActive) {
        recordActiveDuration(time);
        m_activeStartedAt.reset();
    } else {
        recordBackgroundDuration(time);
        m_backgroundStartedAt.reset();
    }
}

void UsageMetricsTracker::resumeTracking(const QDateTime &time)
{
    if (isPaused())
        return;
    if (m_isAppActive) {
        // The user counts as present again, and the check time moves forward so that the next
        // check does not take the pause for an unnoticed sleep.
        m_isUserIdle = false;
        m_lastCheckAt = time;
        m_activeStartedAt = time;
    } else {
        m_backgroundStartedAt = time;
    }
}

// The times are reset at each activation, but the timer is made once and keeps ticking after the
// app resigns, so that checkpoints also credit background time.
void UsageMetricsTracker::startCheckTimer(const QDateTime &time)
{
    m_lastCheckAt = time;
    m_lastCheckpointAt = time;
    if (m_checkTimer != nullptr || !m_options.runCheckTimer)
        return;
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(30000);
    m_checkTimer->setTimerType(Qt::CoarseTimer);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { performCheck(now()); });
    m_checkTimer->start();
}

void UsageMetricsTracker::performCheck(const QDateTime &time)
{
    if (m_isAppActive && !isPaused()) {
        // With the last check at 10:00:00 and this one at 10:10:00 the difference is 600 s, so the
        // span ends at 10:00:00 and a new one starts at 10:10:00. Exactly 120 s is not yet a gap.
        if (m_lastCheckAt && m_lastCheckAt->secsTo(time) > kGapSeconds && m_activeStartedAt) {
            // The computer slept without telling us: the gap is not use.
            recordActiveDuration(*m_lastCheckAt);
            m_activeStartedAt = time;
        }
        double idle = m_options.secondsSinceLastInput ? m_options.secondsSinceLastInput() : 0.0;
        // A negative or NaN reading counts as input just now; a NaN must not reach the integer
        // conversion below.
        if (std::isnan(idle) || idle < 0)
            idle = 0;
        const QDateTime lastInput = time.addMSecs(-qint64(idle * 1000));
        // Use ends at the last input, not at the check: at 10:05:10 with 310 s idle, time is
        // credited up to 10:00:00. If a checkpoint has already moved the start past that moment,
        // nothing is added.
        if (idle >= kIdleSeconds && !m_isUserIdle) {
            m_isUserIdle = true;
            recordActiveDuration(lastInput);
            m_activeStartedAt.reset();
        } else if (idle < kIdleSeconds && m_isUserIdle) {
            m_isUserIdle = false;
            // The span begins at the input that ended the idleness, so the seconds between it and
            // this check count as use.
            m_activeStartedAt = lastInput;
        }
    }
    // A new local day forces a checkpoint early: after one at 23:58:00, a check at 00:00:10 comes
    // only 130 s later but still runs it.
    if (!m_lastCheckpointAt || m_lastCheckpointAt->secsTo(time) >= kCheckpointSeconds ||
        usageLocalTime(*m_lastCheckpointAt).dayKey != usageLocalTime(time).dayKey)
        checkpoint(time);
    // Set last, since the gap test above needs the time of the previous check.
    m_lastCheckAt = time;
}

// Credits the open spans and restarts them at the same moment, so no time is skipped or counted
// twice between two checkpoints.
void UsageMetricsTracker::checkpoint(const QDateTime &time)
{
    m_lastCheckpointAt = time;
    if (m_activeStartedAt) {
        recordActiveDuration(time);
        m_activeStartedAt = time;
    }
    if (m_backgroundStartedAt) {
        recordBackgroundDuration(time);
        m_backgroundStartedAt = time;
    }
}

void UsageMetricsTracker::flushOnTerminate()
{
    const QDateTime time = now();
    delete m_checkTimer;
    m_checkTimer = nullptr;
    if (m_isAppActive)
        recordAppResignedActive(time);
    // If the app was in front, any background span was opened just above at this same time and
    // adds nothing. If it was already behind, this credits the remainder.
    recordBackgroundDuration(time);
    m_backgroundStartedAt.reset();
    m_backgroundWorkspace.reset();
    m_isSystemSleeping = m_isSessionLocked = m_isScreenLocked = false;
    // The steps above may have scheduled a delayed save; it is dropped because saveRollups()
    // writes the final state at once.
    m_store->cancelPendingSave();
    m_store->saveRollups();
    republish();
}

} // namespace bramblet
