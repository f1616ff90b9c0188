#pragma once

// Starts the scheduled runs of jobs on this computer. One second into every minute, when the
// computer wakes, when the clock is set and when the time zone changes, it looks at every job whose
// schedule is on here, takes the latest slot at or before now and, when that slot wasn't handled
// yet, marks it handled and then starts a run or records why it was skipped. Each slot is dealt
// with once; of slots missed in a row only the newest counts, and it runs late only when the job
// allows it.
//
// What the scheduler asks of the application goes through `Host`, and the time through a clock
// function, so tests drive it with jobs and dates of their own.

#include "jobs/JobApproval.h"
#include "jobs/JobLog.h"
#include "jobs/JobRun.h"
#include "jobs/JobState.h"
#include "model/Job.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace bramblet {

class SystemWakeMonitor;

class JobScheduler : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<QList<Job>()> allJobs;
        std::function<JobState(const QUuid &jobId)> state;
        std::function<void(const JobState &state, const QUuid &jobId)> saveState;
        std::function<bool()> isPaused;
        std::function<JobApprovalStatus(const Job &job)> approvalStatus;
        std::function<bool(const QUuid &jobId)> hasActiveRun;
        std::function<std::optional<JobRun>(const Job &job, JobRunTrigger trigger, const QDateTime &slot)> startRun;
        std::function<void(const Job &job, const QDateTime &slot, const QString &reason)> recordSkippedRun;
        // Appends to the jobs log and tells the log's readers.
        std::function<void(const JobLogEntry &entry)> appendLog;
        std::function<void(const Job &job)> notifyNeedsConfirmation;
        QString machineId;
    };
    using Clock = std::function<QDateTime()>;

    explicit JobScheduler(Host host, Clock clock = {}, QObject *parent = nullptr);
    ~JobScheduler() override;

    // Observes wake, clock and zone changes and arms the minute timer; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }
    void tick(const QDateTime &now);
    void markPastSlotsHandled(const Job &job, const QDateTime &date);

    // The next time after `now` whose seconds are 1.
    static QDateTime nextFireTime(const QDateTime &now);
    // The time zone the slots are computed in; the system's unless a test sets one.
    void setTimeZone(std::optional<QTimeZone> zone) { m_zone = std::move(zone); }

    static const QString pausedReason;
    static const QString notConfirmedReason;
    static const QString changedReason;
    static const QString stillRunningReason;
    static const QString missedReason;

private:
    void armTimer();
    void watchClockAndZone();
    void startScheduledRun(const Job &job, JobRunTrigger trigger, const QDateTime &slot, const QDateTime &now);
    void recordSkip(const Job &job, const QDateTime &slot, const QString &reason, const QDateTime &now);
    QTimeZone zone() const;
    QDateTime now() const;

    Host m_host;
    Clock m_clock;
    std::optional<QTimeZone> m_zone;
    bool m_started = false;
    QTimer *m_timer = nullptr;
    int m_clockFd = -1;
    QSocketNotifier *m_clockNotifier = nullptr;
    QFileSystemWatcher *m_zoneWatcher = nullptr;
    SystemWakeMonitor *m_wakeMonitor = nullptr;
};

} // namespace bramblet
