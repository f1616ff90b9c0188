/*
 * Four event sources (a minute timer, the wake monitor, a cancelled timerfd and the zone file
 * watcher) all end in one routine, tick, which decides what happens to a job's latest slot. Job
 * data, saved state, runs and log entries are reached through the Host callbacks, so the only
 * state held here is the timers, descriptors and watchers. start sets up the sources and ticks
 * once itself; from then on the timer's handler ticks and arms it again. Extra ticks find nothing
 * new, because a slot is saved as handled before it is acted on.
 */
#include "job_runner/JobScheduler.h"

#include "config/SystemWakeMonitor.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace bramblet {

namespace {

// Inclusive limit for a slot to count as on time: a 12:00:00 slot seen at 12:02:00 is 120 seconds
// old and still runs as scheduled, at 12:02:01 it is late or missed.
constexpr qint64 kOnTimeSeconds = 120;
const QString kLocaltime = QStringLiteral("/etc/localtime");

} // namespace

const QString JobScheduler::pausedReason = QStringLiteral("Jobs were paused");
const QString JobScheduler::notConfirmedReason = QStringLiteral("Skipped: Bramblet waits for you to confirm this job");
const QString JobScheduler::changedReason =
    QStringLiteral("Skipped: Bramblet waits for you to confirm this job's change");
const QString JobScheduler::stillRunningReason = QStringLiteral("Previous run still running");
const QString JobScheduler::missedReason =
    QStringLiteral("Missed while the computer was asleep or Bramblet was closed");

JobScheduler::JobScheduler(Host host, Clock clock, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{}

JobScheduler::~JobScheduler()
{
    // The notifier has no parent, so it is freed here, and before the close: it must not go on
    // watching a descriptor number that is closed and may be given out again.
    delete m_clockNotifier;
    if (m_clockFd >= 0)
        ::close(m_clockFd);
}

QDateTime JobScheduler::now() const
{
    return m_clock();
}

QTimeZone JobScheduler::zone() const
{
    // The system's zone is read afresh: a change of /etc/localtime takes effect at the next tick.
    return m_zone ? *m_zone : QTimeZone::systemTimeZone();
}

void JobScheduler::start()
{
    if (m_started)
        return;
    m_started = true;
    m_wakeMonitor = new SystemWakeMonitor(this);
    connect(m_wakeMonitor, &SystemWakeMonitor::didWake, this, [this] { tick(now()); });
    watchClockAndZone();
    armTimer();
    // Catches up at once on slots that passed before the start instead of waiting for the timer.
    tick(now());
}

void JobScheduler::watchClockAndZone()
{
    // A realtime timer far in the future that the kernel cancels whenever the clock is set.
    m_clockFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    // Without the descriptor a changed clock is noticed at the next tick from another source.
    if (m_clockFd >= 0) {
        itimerspec far{};
        far.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
        ::timerfd_settime(m_clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
        m_clockNotifier = new QSocketNotifier(m_clockFd, QSocketNotifier::Read);
        connect(m_clockNotifier, &QSocketNotifier::activated, this, [this, far] {
            quint64 expirations = 0;
            // A set clock makes the read fail with ECANCELED; the timer is then set again so that
            // the next change is reported too.
            if (::read(m_clockFd, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
                ::timerfd_settime(m_clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
                tick(now());
                // The pending delay came from the old clock. At 10:00:30 it was 31 seconds; if the
                // clock is set to 10:00:50, the next fire time is 11 seconds away.
                armTimer();
            }
        });
    }
    // The zone file is replaced, not written: watch it and its folder, and watch the file again.
    m_zoneWatcher = new QFileSystemWatcher(this);
    m_zoneWatcher->addPath(kLocaltime);
    connect(m_zoneWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // The watcher drops a file that was removed or replaced, so its absence from the list
        // shows that it has to be added again.
        if (!m_zoneWatcher->files().contains(kLocaltime))
            m_zoneWatcher->addPath(kLocaltime);
        tick(now());
    });
}

QDateTime JobScheduler::nextFireTime(const QDateTime &now)
{
    QDateTime next = now;
    next.setTime(QTime(now.time().hour(), now.time().minute(), 1));
    // The result is strictly later than the argument: 10:05:00.500 gives 10:05:01, while exactly
    // 10:05:01 gives 10:06:01.
    if (next <= now)
        next = next.addSecs(60);
    return next;
}

void JobScheduler::armTimer()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        // A coarse timer may be off by about 5 percent, some three seconds in a minute. If it
        // fires early, at 10:05:58, arming again aims at 10:06:01, so that minute still gets its
        // tick.
        m_timer->setTimerType(Qt::CoarseTimer);
        connect(m_timer, &QTimer::timeout, this, [this] {
            tick(now());
            armTimer();
        });
    }
    const QDateTime current = now();
    // Starting a running QTimer restarts it, so a call from the clock handler replaces the pending
    // shot.
    m_timer->start(std::chrono::milliseconds(std::max<qint64>(current.msecsTo(nextFireTime(current)), 1)));
}

void JobScheduler::tick(const QDateTime &now)
{
    // Of the callbacks, allJobs, appendLog and notifyNeedsConfirmation may be empty. The others
    // are called unchecked, and an empty std::function throws.
    if (!m_host.allJobs)
        return;
    const QTimeZone timeZone = zone();
    for (const Job &job : m_host.allJobs()) {
        if (!job.isScheduleOn || !job.runsOn || job.runsOn->id != m_host.machineId)
            continue;
        if (job.schedule.kind() == JobSchedule::Kind::manual)
            continue;
        const std::optional<QDateTime> slot = job.schedule.previousSlot(now, timeZone);
        if (!slot)
            continue;
        JobState state = m_host.state(job.id);
        // First sight of a job sets a baseline and starts nothing: an hourly job first seen at
        // 10:07 records 10:00 and first runs at 11:00.
        if (!state.lastSlotHandled) {
            state.lastSlotHandled = slot;
            if (!state.scheduleOnSince)
                state.scheduleOnSince = now;
            m_host.saveState(state, job.id);
            continue;
        }
        if (!state.scheduleOnSince) {
            state.scheduleOnSince = now;
            m_host.saveState(state, job.id);
        }
        // Less-than also covers a clock set back or an edited schedule, where the latest slot can
        // be older than the one handled.
        if (*slot <= *state.lastSlotHandled)
            continue;
        // Saved before the decision, so an interruption during the start can lose the slot but not
        // run it twice.
        state.lastSlotHandled = slot;
        m_host.saveState(state, job.id);

        // The pause is tested first, so a paused scheduler sends no confirmation notices.
        if (m_host.isPaused()) {
            recordSkip(job, *slot, pausedReason, now);
            continue;
        }
        const JobApprovalStatus status = m_host.approvalStatus(job);
        if (!status.isApproved()) {
            recordSkip(job, *slot,
                       status.kind() == JobApprovalStatus::Kind::changed ? changedReason : notConfirmedReason, now);
            if (m_host.notifyNeedsConfirmation)
                m_host.notifyNeedsConfirmation(job);
        } else if (m_host.hasActiveRun(job.id)) {
            recordSkip(job, *slot, stillRunningReason, now);
        } else if (slot->secsTo(now) <= kOnTimeSeconds) {
            startScheduledRun(job, JobRunTrigger::scheduled, *slot, now);
        } else if (job.runsMissedSlot) {
            startScheduledRun(job, JobRunTrigger::late, *slot, now);
        } else {
            recordSkip(job, *slot, missedReason, now);
        }
    }
}

void JobScheduler::startScheduledRun(const Job &job, JobRunTrigger trigger, const QDateTime &slot, const QDateTime &now)
{
    // When the host returns no run, no start is logged.
    const std::optional<JobRun> run = m_host.startRun(job, trigger, slot);
    if (!run || !m_host.appendLog)
        return;
    JobLogEntry entry;
    entry.date = now;
    entry.event = JobLogEvent::automaticStart;
    entry.actor = JobActor::bramblet;
    entry.jobId = job.id;
    entry.job = job.name;
    entry.runId = run->id;
    entry.detail = trigger == JobRunTrigger::late ? QStringLiteral("Late") : QStringLiteral("Scheduled");
    m_host.appendLog(entry);
}

void JobScheduler::recordSkip(const Job &job, const QDateTime &slot, const QString &reason, const QDateTime &now)
{
    m_host.recordSkippedRun(job, slot, reason);
    if (!m_host.appendLog)
        return;
    JobLogEntry entry;
    entry.date = now;
    entry.event = JobLogEvent::skipped;
    entry.actor = JobActor::bramblet;
    entry.jobId = job.id;
    entry.job = job.name;
    entry.detail = reason;
    m_host.appendLog(entry);
}

void JobScheduler::markPastSlotsHandled(const Job &job, const QDateTime &date)
{
    JobState state = m_host.state(job.id);
    // Slots up to the date are settled without a run or a skip entry; the date itself is the mark
    // when the schedule has no earlier slot.
    state.lastSlotHandled = job.schedule.previousSlot(date, zone()).value_or(date);
    state.consecutiveFailures = 0;
    state.scheduleOnSince = date;
    m_host.saveState(state, job.id);
}

} // namespace bramblet
