// The jobs log entries for changes made in the application, and the comparison at start with what
// the application last saw of each job (seen.json), so that edits made while it was closed, by sync
// or by hand, are logged too.

#include "job_runner/JobOperations.h"

namespace bramblet {

QString JobOperations::seenHash(const JobDefinition &definition)
{
    return definition.hash();
}

// Hash, schedule switch and automatic actions are kept as separate fields so the comparison at
// start can log each kind of change as its own event.
JobLogSeen JobOperations::fingerprint(const Job &job) const
{
    JobLogSeen seen;
    seen.hash = seenHash(definitionOf(job));
    seen.isScheduleOn = job.isScheduleOn;
    seen.automaticActionIds = job.automaticActionIds();
    return seen;
}

// The entry is appended before the version goes up and the signal is sent, so a receiver that
// reads the log on the signal finds the new entry.
void JobOperations::appendLog(JobLogEntry entry)
{
    m_log.append(entry);
    ++m_jobLogVersion;
    Q_EMIT jobLogVersionChanged(m_jobLogVersion);
}

void JobOperations::writeLog(JobLogEvent event, JobActor actor, const Job &job, const std::optional<QString> &action,
                             const std::optional<QString> &detail)
{
    JobLogEntry entry;
    entry.date = now();
    entry.event = event;
    entry.actor = actor;
    entry.jobId = job.id;
    entry.job = job.name;
    entry.action = action;
    entry.detail = detail;
    appendLog(std::move(entry));
}

// Compares the stored fingerprints with the jobs as they are now. With A and B stored and B and C
// present, C is logged as created, A as deleted, and B field by field. When there is no stored
// state, nothing is logged and the present state is only saved as the baseline.
void JobOperations::logJobChangesSinceLastSeen()
{
    const std::optional<QHash<QUuid, JobLogSeen>> old = m_log.readSeen();
    QHash<QUuid, JobLogSeen> next;
    for (const Job &job : allJobs()) {
        const JobLogSeen seen = fingerprint(job);
        next.insert(job.id, seen);
        if (!old)
            continue;
        const auto it = old->constFind(job.id);
        if (it == old->cend()) {
            writeLog(JobLogEvent::created, JobActor::sync, job);
            continue;
        }
        if (it->hash != seen.hash)
            writeLog(JobLogEvent::changed, JobActor::sync, job);
        if (it->isScheduleOn != job.isScheduleOn)
            writeLog(job.isScheduleOn ? JobLogEvent::scheduleOn : JobLogEvent::scheduleOff, JobActor::sync, job);
        // The stored set is optional. Without it there is nothing to compare, and treating it as
        // empty would log each automatic action as newly switched on.
        if (it->automaticActionIds)
            logAutomaticRunChanges(job, *it->automaticActionIds, JobActor::sync, std::nullopt);
    }
    if (old) {
        for (auto it = old->cbegin(); it != old->cend(); ++it) {
            if (next.contains(it.key()))
                continue;
            // Only the id and fingerprint of a deleted job are left, so the entry is filled by
            // hand and carries no job name.
            JobLogEntry entry;
            entry.date = now();
            entry.event = JobLogEvent::deleted;
            entry.actor = JobActor::sync;
            entry.jobId = it.key();
            appendLog(std::move(entry));
        }
        if (*old == next)
            return;
    }
    m_log.saveSeen(next);
}

// Creation and definition changes are logged only for the api and sync actors; schedule and
// automatic run changes are logged for any actor. The detail goes only to the automatic run
// entries.
void JobOperations::logJobChange(const Job &job, const std::optional<Job> &previous, JobActor actor,
                                 const std::optional<QString> &detail)
{
    const bool fromOutside = actor == JobActor::api || actor == JobActor::sync;
    if (!previous) {
        if (fromOutside)
            writeLog(JobLogEvent::created, actor, job);
        // A new job is compared with an empty set, so each action that starts out automatic gets
        // its own entry.
        logAutomaticRunChanges(job, {}, actor, detail);
    } else {
        if (previous->isScheduleOn != job.isScheduleOn)
            writeLog(job.isScheduleOn ? JobLogEvent::scheduleOn : JobLogEvent::scheduleOff, actor, job);
        logAutomaticRunChanges(job, previous->automaticActionIds(), actor, detail);
        if (fromOutside && seenHash(definitionOf(*previous)) != seenHash(definitionOf(job)))
            writeLog(JobLogEvent::changed, actor, job);
    }
    // seen.json is made by the comparison at start only; here it is kept current.
    if (std::optional<QHash<QUuid, JobLogSeen>> seen = m_log.readSeen()) {
        // Without this update the next start would find the same change again and log it a second
        // time as made by sync.
        seen->insert(job.id, fingerprint(job));
        m_log.saveSeen(*seen);
    }
}

void JobOperations::logJobDeletion(const Job &job, JobActor actor)
{
    if (actor == JobActor::api || actor == JobActor::sync)
        writeLog(JobLogEvent::deleted, actor, job);
    if (std::optional<QHash<QUuid, JobLogSeen>> seen = m_log.readSeen()) {
        // A job left in the stored state would be logged as deleted by sync at the next start.
        seen->remove(job.id);
        m_log.saveSeen(*seen);
    }
}

// Logs the difference between two sets of action ids. With A and B before and B and C now, A is
// logged as off and C as on, while B gives no entry.
void JobOperations::logAutomaticRunChanges(const Job &job, const QSet<QUuid> &previous, JobActor actor,
                                           const std::optional<QString> &detail)
{
    const QSet<QUuid> current = job.automaticActionIds();
    QSet<QUuid> existing;
    for (const JobAction &action : job.actions) {
        existing.insert(action.id);
        const bool now = current.contains(action.id);
        if (now == previous.contains(action.id))
            continue;
        writeLog(now ? JobLogEvent::runAutomaticallyOn : JobLogEvent::runAutomaticallyOff, actor, job, action.name,
                 detail);
    }
    // The loop above sees only actions the job still has. An automatic action that was removed
    // altogether is found here, where only its id is known, so the entry has no action name.
    for (const QUuid &id : previous) {
        if (current.contains(id) || existing.contains(id))
            continue;
        writeLog(JobLogEvent::runAutomaticallyOff, actor, job, std::nullopt, QStringLiteral("Action removed"));
    }
}

} // namespace bramblet
