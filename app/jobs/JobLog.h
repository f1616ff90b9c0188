#pragma once

// The jobs log: the one history of what happened to the jobs on this computer, an append-only file
// of compact JSON lines in the profile's "jobs" folder ("log.jsonl", rotated to "log.1.jsonl" once
// it would pass its size), read back newest first. Beside it "seen.json", what the application last
// recorded of each job so that changes made while it was not running are logged at the next start,
// and "paused.json", whose presence pauses every job on this computer.
//
// Appending reads only the size and the last byte of the log. A line an interrupted append left
// unfinished is skipped on reading and closed by a line feed at the next append. Everything here
// runs on the main thread.

#include "jobs/JobApproval.h"
#include "model/EnumText.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace bramblet {

enum class JobLogEvent {
    scheduleOn,
    scheduleOff,
    approved,
    approvalFailed,
    confirmed,
    reverted,
    automaticStart,
    actionAutomaticStart,
    runAutomaticallyOn,
    runAutomaticallyOff,
    apiStart,
    created,
    changed,
    deleted,
    stopped,
    dismissed,
    markedDone,
    paused,
    resumed,
    skipped,
    callStarted,
    callEnded
};
EnumNames<JobLogEvent> enumNames(JobLogEvent);
// "Started by schedule"
QString jobLogEventTitle(JobLogEvent event);

struct JobLogEntry {
    QUuid id = QUuid::createUuid(); // identity within one reading; never written
    QDateTime date;
    JobLogEvent event = JobLogEvent::changed;
    JobActor actor = JobActor::bramblet;
    std::optional<QUuid> jobId;
    std::optional<QString> job; // the job's name at the time
    std::optional<QString> action;
    std::optional<QUuid> itemId;
    std::optional<QUuid> runId;
    std::optional<QString> detail;

    // The action and the detail on one line, joined by " · "; none when both are empty.
    std::optional<QString> displayDetail() const;

    // Date, event and actor required; missing or null optional keys are absent. Throws JsonError.
    static JobLogEntry fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobLogEntry &) const = default;
};

// What the application last recorded of one job.
struct JobLogSeen {
    QString hash; // the definition's hash
    bool isScheduleOn = false;
    std::optional<QSet<QUuid>> automaticActionIds;

    static JobLogSeen fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const JobLogSeen &) const = default;
};

class JobLog {
public:
    static constexpr qint64 defaultMaxBytes = 5 * 1024 * 1024;

    explicit JobLog(QString folder, qint64 maxBytes = defaultMaxBytes)
        : m_folder(std::move(folder))
        , m_maxBytes(maxBytes)
    {}
    const QString &folder() const { return m_folder; }

    // Never fails: a failure is logged and the entry is lost.
    void append(const JobLogEntry &entry) const;
    // Both files, newest first; lines that don't decode are skipped.
    QList<JobLogEntry> entries() const;

    // None when seen.json is missing or doesn't decode; keys that are not identifiers are skipped.
    std::optional<QHash<QUuid, JobLogSeen>> readSeen() const;
    // Never fails: a failure is logged.
    void saveSeen(const QHash<QUuid, JobLogSeen> &seen) const;

private:
    QString m_folder;
    qint64 m_maxBytes;
};

// Whether jobs are paused on this computer: exactly while "paused.json" exists.
class JobPause {
public:
    // A paused.json that can't be read keeps jobs paused (from the earliest date) until resumed.
    static JobPause load(const QString &jobsFolder);

    bool isPaused() const { return m_pausedAt.has_value(); }
    const std::optional<QDateTime> &pausedAt() const { return m_pausedAt; }
    // Throws StorageError; the state stays as it was.
    void pause(const QDateTime &date);
    void resume();

private:
    explicit JobPause(QString folder)
        : m_folder(std::move(folder))
    {}
    QString m_folder;
    std::optional<QDateTime> m_pausedAt;
};

struct JobLogFilter {
    std::optional<QUuid> jobId;
    std::optional<JobActor> actor;

    bool matches(const JobLogEntry &entry) const;
    // The jobs a filter can choose from, each with the name of its newest entry ("Deleted job"
    // when that has none), sorted by name as people sort them.
    static QList<std::pair<QUuid, QString>> jobChoices(const QList<JobLogEntry> &newestFirst);
    bool operator==(const JobLogFilter &) const = default;
};

} // namespace bramblet
