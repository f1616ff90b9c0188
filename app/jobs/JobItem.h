#pragma once

// A job item: what a person reviews after a run filed a result row. It carries the row's content,
// where it stands, how it was decided, newer filings kept aside while it runs or is prepared, its
// worktree and closing call, and what filing found when it tested the item against the job. One
// file per item, <jobId>/items/<itemId>.json, in the job-file form.

#include "jobs/JobCallRecord.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobResult.h"
#include "model/EnumText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class JobItemStatus { new_, running, waiting, done, dismissed };
EnumNames<JobItemStatus> enumNames(JobItemStatus);

enum class JobCheckResult { passed, failed };
EnumNames<JobCheckResult> enumNames(JobCheckResult);

struct JobItemDecision {
    enum class Kind { approvedUnchanged, approvedEdited, rejected, dismissed, addedToTodo, doneByAgent };

    Kind kind = Kind::approvedUnchanged;
    QDateTime date;

    static JobItemDecision fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItemDecision &) const = default;
};
EnumNames<JobItemDecision::Kind> enumNames(JobItemDecision::Kind);

struct JobItemAnswer {
    QString text;
    QDateTime answeredAt;
    QUuid runId; // the run that asked

    static JobItemAnswer fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItemAnswer &) const = default;
};

// A newer filing of the item's key kept aside; count grows with each further filing meanwhile.
struct JobItemUpdate {
    JobResultItem row;
    QUuid runId;
    QDateTime filedAt;
    qint64 count = 1;

    static JobItemUpdate fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItemUpdate &) const = default;
};

// What filing found when it tested the item against the job's hosts, folders and fields.
struct JobItemChecks {
    bool urlIsLink = false;
    bool pathIsInside = false;
    QStringList outsidePaths;
    QMap<QString, QString> fieldProblems;

    static JobItemChecks fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItemChecks &) const = default;
};

struct JobItem {
    QUuid id;
    QUuid jobId;
    QString key;
    std::optional<QUuid> parentId;
    bool filedByActionRun = false;
    JobItemType type = JobItemType::note;
    JobItemStatus status = JobItemStatus::new_;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> url;
    std::optional<QString> path;
    QMap<QString, QString> fields;
    QStringList actions;
    std::optional<QString> text;
    std::optional<QString> editedText;
    QStringList paths;
    QUuid createdByRunId;
    QUuid lastRunId;
    QList<QUuid> actionRunIds;
    qint64 timesFiledAgain = 0;
    qint64 timesFiledSinceDismissed = 0;
    std::optional<QString> note;
    std::optional<JobItemDecision> decision;
    std::optional<QString> reason;
    std::optional<QString> doneNote;
    std::optional<QDateTime> snoozedUntil;
    std::optional<JobItemUpdate> heldUpdate;
    std::optional<JobItemUpdate> pendingUpdate;
    std::optional<JobItemWorktree> worktree;
    QStringList codeFilesChanged;
    std::optional<QDateTime> codeFilesReviewedAt;
    std::optional<QUuid> preparedCallActionId;
    std::optional<JobCallRecord> closingCall;
    std::optional<JobItemAnswer> answer;
    std::optional<JobCheckResult> checkResult;
    JobItemChecks checks;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> seenAt;
    std::optional<QString> next;
    std::optional<QList<QJsonValue>> blocks;

    static JobItem fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItem &) const;
};

} // namespace bramblet
