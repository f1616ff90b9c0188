/*
 * Converts a job's kept state to and from JSON and answers questions about it. JobRunStore calls
 * fromJson and toJson around state.json; each action's record is nested inside, keyed by the
 * action's identifier as text. Counters missing from the JSON read as zero, whereas a malformed
 * action key fails the whole state. The rest is arithmetic on the loaded values and the English
 * lines shown for them.
 */
#include "jobs/JobState.h"

#include "jobs/JobFileJson.h"
#include "model/Json.h"

namespace bramblet {

QString JobActionRecord::summaryText() const
{
    // The streaks and the automatic run counts play no part here, so a record with only those set
    // still reads as having nothing decided.
    if (approvedUnchanged == 0 && approvedEdited == 0 && rejected == 0 && failedRuns == 0)
        return QStringLiteral("No items decided and no failed runs yet");
    // Only exactly 1 takes the singular; zero gives "0 failed runs".
    const QString failed =
        failedRuns == 1 ? QStringLiteral("1 failed run") : QStringLiteral("%1 failed runs").arg(failedRuns);
    return QStringLiteral("%1 approved · %2 after an edit · %3 rejected · ")
               .arg(approvedUnchanged)
               .arg(approvedEdited)
               .arg(rejected) +
        failed;
}

JobActionRecord JobActionRecord::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobActionRecord record;
    record.approvedUnchanged = r.int64("approvedUnchanged", 0);
    record.approvedEdited = r.int64("approvedEdited", 0);
    record.rejected = r.int64("rejected", 0);
    record.failedRuns = r.int64("failedRuns", 0);
    record.rejectionsInARow = r.int64("rejectionsInARow", 0);
    record.automaticFailuresInARow = r.int64("automaticFailuresInARow", 0);
    record.automaticRunsToday = r.int64("automaticRunsToday", 0);
    // Belongs to automaticRunsToday: without a day, JobState::automaticRunsToday leaves this
    // record's count out of its sum.
    record.automaticRunsDay = jobfile::optionalDate(r, QStringLiteral("automaticRunsDay"));
    return record;
}

QJsonObject JobActionRecord::toJson() const
{
    return json::Writer()
        .set("approvedUnchanged", approvedUnchanged)
        .set("approvedEdited", approvedEdited)
        .set("rejected", rejected)
        .set("failedRuns", failedRuns)
        .set("rejectionsInARow", rejectionsInARow)
        .set("automaticFailuresInARow", automaticFailuresInARow)
        .set("automaticRunsToday", automaticRunsToday)
        .set("automaticRunsDay", jobfile::dateValue(automaticRunsDay));
}

JobActionRecord JobState::actionRecord(const QUuid &actionId) const
{
    // Looking up an unknown action gives a record of zeros and doesn't add it to the map, so
    // asking never changes what gets saved.
    return actions.value(actionId);
}

void JobState::noteSuccessfulRun(const JobRun &run)
{
    if (!run.countsAsSuccess())
        return;
    // Runs may be noted in any order. With 10:00 stored, a success that started at 09:00 changes
    // nothing, and one from 11:00 replaces it. Noting the same run twice has no further effect.
    if (!lastSuccessAt || run.startedAt > *lastSuccessAt)
        lastSuccessAt = run.startedAt;
}

qint64 JobState::automaticRunsToday(const QDateTime &date, const QTimeZone &zone) const
{
    const QDate day = date.toTimeZone(zone).date();
    qint64 total = 0;
    // A count from an earlier day isn't reset, only passed over. If one action has 3 runs dated
    // today, another 2 dated today and a third 4 dated yesterday, the total is 5. Both moments are
    // converted to the same zone first, since one instant can fall on different days in different
    // zones.
    for (const JobActionRecord &record : actions)
        if (record.automaticRunsDay && record.automaticRunsDay->toTimeZone(zone).date() == day)
            total += record.automaticRunsToday;
    return total;
}

JobState JobState::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobState state;
    state.lastSlotHandled = jobfile::optionalDate(r, QStringLiteral("lastSlotHandled"));
    state.consecutiveFailures = r.int64("consecutiveFailures", 0);
    state.scheduleOnSince = jobfile::optionalDate(r, QStringLiteral("scheduleOnSince"));
    state.lastSuccessAt = jobfile::optionalDate(r, QStringLiteral("lastSuccessAt"));
    const QMap<QString, JobActionRecord> records = r.stringMap("actions", &JobActionRecord::fromJson);
    for (auto it = records.begin(); it != records.end(); ++it) {
        const std::optional<QUuid> id = json::parseUuid(it.key());
        // One bad key rejects the complete state instead of dropping that action's record.
        // JobRunStore::state then answers with the empty state, and saveState takes this JsonError
        // as the sign to copy the file aside.
        if (!id)
            throw JsonError(QStringLiteral("expected an action identifier, found \"%1\"").arg(it.key()),
                            QStringLiteral("actions"));
        state.actions.insert(*id, it.value());
    }
    return state;
}

QJsonObject JobState::toJson() const
{
    // JSON keys must be text, so the records are rekeyed with uuidText, the counterpart of the
    // parseUuid call in fromJson.
    QMap<QString, JobActionRecord> records;
    for (auto it = actions.begin(); it != actions.end(); ++it)
        records.insert(json::uuidText(it.key()), it.value());
    return json::Writer()
        .set("lastSlotHandled", jobfile::dateValue(lastSlotHandled))
        .set("consecutiveFailures", consecutiveFailures)
        .set("scheduleOnSince", jobfile::dateValue(scheduleOnSince))
        .set("lastSuccessAt", jobfile::dateValue(lastSuccessAt))
        .stringMap("actions", records, &JobActionRecord::toJson);
}

QStringList automaticStartsSummaryLines(const JobAutomaticStarts &starts)
{
    // With 3 started and 2 left this reads "3 started automatically, 2 left for you"; with none
    // left the second part is dropped. The line is there even when nothing started.
    QString first = QStringLiteral("%1 started automatically").arg(starts.started);
    if (starts.leftForYou > 0)
        first += QStringLiteral(", %1 left for you").arg(starts.leftForYou);
    QStringList lines{first};
    // Lines follow the order of the stored limits, and a limit listed twice gives its line twice.
    for (const JobAutomaticStartLimit limit : starts.limits) {
        switch (limit) {
        case JobAutomaticStartLimit::perRun:
            // Adds no line of its own; the counts in the first line are all that is shown for this
            // limit.
            break;
        case JobAutomaticStartLimit::dailyLimit:
            lines << QStringLiteral("Daily limit for automatic runs reached");
            break;
        case JobAutomaticStartLimit::paused:
            lines << QStringLiteral("Jobs are paused");
            break;
        case JobAutomaticStartLimit::notApproved:
            lines << QStringLiteral("The job isn't approved on this computer");
            break;
        case JobAutomaticStartLimit::tooManyWorktrees:
            // The 10 is fixed text and not read from a setting, so it doesn't follow a change of
            // the limit.
            lines << QStringLiteral("10 worktrees of this job wait for review");
            break;
        case JobAutomaticStartLimit::actionCantRun:
            lines << QStringLiteral("An action couldn't start on its own");
            break;
        }
    }
    return lines;
}

} // namespace bramblet
