#pragma once

// A job item: what a person reviews after a run filed a result row. It carries the row's content,
// where it stands, how it was decided, newer filings kept aside while it runs or is prepared, its
// worktree and closing call, and what filing found when it tested the item against the job. One
// file per item, <jobId>/items/<itemId>.json, in the job-file form.

#include "jobs/JobCallRecord.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobResult.h"
#include "model/EnumText.h"
#include "model/Error.h"
#include "model/Job.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

enum class JobItemStatus { new_, running, waiting, done, dismissed };
EnumNames<JobItemStatus> enumNames(JobItemStatus);

// Open: new, running, waiting. Closed: done, dismissed.
bool isOpen(JobItemStatus status);
bool isDraftOrImages(JobItemType type);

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

// One row of the difference between an item and its pending update.
struct JobItemChange {
    QString name;
    std::optional<QString> current;
    std::optional<QString> new_;
    bool operator==(const JobItemChange &) const = default;
};

// Why a closed item can't be reopened; the description is what the user is shown.
class JobItemReopenRefusal : public Error {
public:
    enum class Kind { notClosed, running, callMade, diffRejected, worktreeGone, questionWorktreeGone };
    explicit JobItemReopenRefusal(Kind kind);
    Kind kind() const { return m_kind; }
    QString domain() const override;
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

// The plain text of report blocks, for the change rows; absent when nothing readable is left.
using JobBlocksPlainText = std::function<std::optional<QString>(const std::optional<QList<QJsonValue>> &)>;
// JobReportBlock::plainText: the blocks as the user reads them.
std::optional<QString> jobBlocksPlainText(const std::optional<QList<QJsonValue>> &blocks);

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

    bool hasUnreviewedCodeFiles() const;
    // A waiting draft, or an open item with a prepared closing call: a newer filing waits.
    bool isPrepared() const;
    bool diffNeedsAttention() const;
    // The names of the job's run actions the item offers, in the item's order.
    QStringList actionsForRow(const Job &job) const;
    // The job's call actions with a call that the item offers.
    QList<JobAction> availableActions(const Job &job) const;
    bool needsUserAction(const Job &job) const;
    // Why the item can't be reopened, or none. `askedInWorktree`: the run that last filed it ran in
    // a worktree.
    std::optional<JobItemReopenRefusal::Kind> reopenRefusal(bool askedInWorktree) const;
    std::optional<QString> refiledText() const;
    QString outcomeText() const;
    QList<JobItemChange> changeRows(const JobBlocksPlainText &blocksText = jobBlocksPlainText) const;

    static JobItem fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItem &) const;
};

} // namespace bramblet
