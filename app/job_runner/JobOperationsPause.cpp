// Pausing and resuming all jobs on this computer. A resume marks the slots that passed meanwhile as
// handled, so nothing runs late for the pause, and restarts the stale count from the resume.

#include "job_runner/JobOperations.h"

#include "model/Error.h"
#include "model/Log.h"
#include "state/StateAccess.h"

#include <QDir>

namespace bramblet {

bool JobOperations::isPaused() const
{
    return m_parts.pause->isPaused();
}

// The signal is sent only when the text differs, so the same failure repeated does not notify
// again.
void JobOperations::setPauseFailure(std::optional<QString> text)
{
    if (m_jobPauseFailure == text)
        return;
    m_jobPauseFailure = std::move(text);
    Q_EMIT changed();
}

// Does nothing when already paused. A failure sets the message and returns before the log entry,
// so the log holds only pauses that took effect.
void JobOperations::pauseJobs()
{
    if (m_parts.pause->isPaused())
        return;
    try {
        m_parts.pause->pause(now());
    } catch (const std::exception &e) {
        const QString description = errorDescription(e);
        log(u"Jobs", QStringLiteral("Couldn't pause jobs: ") + description);
        setPauseFailure(QStringLiteral("Couldn't pause Jobs: ") + description);
        return;
    }
    // Cleared directly rather than through setPauseFailure, since the signal is sent on the next
    // line in any case.
    m_jobPauseFailure.reset();
    Q_EMIT changed();
    JobLogEntry entry;
    entry.date = now();
    entry.event = JobLogEvent::paused;
    entry.actor = JobActor::user;
    appendLog(std::move(entry));
}

// The one given time serves for the slots, the stale count and the log entry. Job states are
// touched only after the pause itself was lifted, so a failed resume leaves them as they were.
void JobOperations::resumeJobs(const QDateTime &now)
{
    if (!m_parts.pause->isPaused())
        return;
    try {
        m_parts.pause->resume();
    } catch (const std::exception &e) {
        const QString description = errorDescription(e);
        log(u"Jobs", QStringLiteral("Couldn't resume jobs: ") + description);
        const QString path = QDir(jobsFolderPathOf(m_state)).filePath(QStringLiteral("paused.json"));
        setPauseFailure(QStringLiteral("Couldn't resume Jobs: ") + description +
                        QStringLiteral(" Jobs stay paused until ") + path + QStringLiteral(" is removed."));
        return;
    }
    m_jobPauseFailure.reset();
    for (const Job &job : allJobs()) {
        if (!job.isScheduleOn || !runsOnThisComputer(job) || job.schedule.kind() == JobSchedule::Kind::manual)
            continue;
        JobState state = m_runStore.state(job.id);
        // For a daily 09:00 schedule paused on Monday and resumed on Wednesday at 10:00, the
        // previous slot is Wednesday 09:00. Marking it covers Tuesday's slot as well, and the next
        // run is Thursday's.
        if (const std::optional<QDateTime> slot = job.schedule.previousSlot(now)) {
            // The mark only moves forward; a later slot already handled is kept.
            if (!state.lastSlotHandled || *state.lastSlotHandled < *slot)
                state.lastSlotHandled = *slot;
        }
        if (state.scheduleOnSince)
            state.scheduleOnSince = now;
        m_runStore.saveState(state, job.id);
    }
    Q_EMIT changed();
    JobLogEntry entry;
    entry.date = now;
    entry.event = JobLogEvent::resumed;
    entry.actor = JobActor::user;
    appendLog(std::move(entry));
}

} // namespace bramblet
