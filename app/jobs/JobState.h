#pragma once

// The small machine-kept state of a job beside its definition: where its schedule stands, how its
// scheduled runs have been failing, when it last succeeded, and per action how the user decided on
// its items and how its automatic runs went. Kept as <jobId>/state.json by the run store; missing
// keys read as the fresh state, a wrong kind fails the file.

#include "jobs/JobRun.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace bramblet {

struct JobActionRecord {
    qint64 approvedUnchanged = 0;
    qint64 approvedEdited = 0;
    qint64 rejected = 0;
    qint64 failedRuns = 0;
    qint64 rejectionsInARow = 0;
    qint64 automaticFailuresInARow = 0;
    qint64 automaticRunsToday = 0;
    std::optional<QDateTime> automaticRunsDay; // a moment within the day automaticRunsToday counts

    // "3 approved · 1 after an edit · 0 rejected · 0 failed runs"
    QString summaryText() const;

    static JobActionRecord fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobActionRecord &) const = default;
};

struct JobState {
    std::optional<QDateTime> lastSlotHandled;
    qint64 consecutiveFailures = 0;
    std::optional<QDateTime> scheduleOnSince;
    std::optional<QDateTime> lastSuccessAt;
    QMap<QUuid, JobActionRecord> actions;

    // The stored record, or the zero record.
    JobActionRecord actionRecord(const QUuid &actionId) const;
    // Moves lastSuccessAt forward to the run's start when the run counts as a success.
    void noteSuccessfulRun(const JobRun &run);
    // Automatic runs of all actions on the calendar day of `date` in the zone.
    qint64 automaticRunsToday(const QDateTime &date, const QTimeZone &zone) const;

    static JobState fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobState &) const = default;
};

// The lines the run page shows for a run's automatic action starts.
QStringList automaticStartsSummaryLines(const JobAutomaticStarts &starts);

} // namespace bramblet
