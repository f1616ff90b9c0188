#pragma once

// The closing call of an item: the program or MCP tool call of a job action, made when the user
// approves the item, and the record of it that the item keeps. Every check runs before anything
// is recorded; once the `calling` record is on disk the call is made and its end is recorded on
// the item, so a call is never made twice by accident: one cut off by a quit or a crash is found
// at the next start and marked unknown. A call whose record could not be saved is not made.
//
// What the calls need of the runner and the application comes through `Host`.

#include "job_runner/JobLoginEnvironment.h"
#include "job_runner/JobMCPClient.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobApproval.h"
#include "jobs/JobCallFilling.h"
#include "jobs/JobItem.h"
#include "jobs/JobLog.h"
#include "jobs/JobRun.h"
#include "model/Error.h"
#include "model/Job.h"
#include "model/Project.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet {

class JobCallRefusal : public Error {
public:
    enum class Kind {
        noCall,
        itemClosed,
        value,
        program,
        environment,
        server,
        couldNotStart,
        notApproved,
        paused,
        itemRunning,
        calling,
        needsCheckFirst,
        noText,
        noImages,
        imagesChanged,
        notSaved
    };
    JobCallRefusal(Kind kind, QString description);
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.CallError"); }
    qint64 code() const override { return qint64(m_kind); }

    static JobCallRefusal itemClosed(JobItemStatus status);

private:
    Kind m_kind;
};

class JobClosingCalls : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<std::optional<Job>(const QUuid &jobId)> jobWithId;
        std::function<std::optional<JobItem>(const QUuid &jobId, const QUuid &itemId)> itemWithId;
        std::function<QList<JobItem>()> allItems;
        // Saves the item and publishes it; false when the file could not be written.
        std::function<bool(const JobItem &item)> storeItem;
        std::function<std::optional<JobRun>(const QUuid &runId)> runWithId;
        std::function<QStringList(const JobRun &run)> runFolders;
        std::function<JobApprovalStatus(const Job &job)> approvalStatus;
        std::function<bool()> isPaused;
        // The project the action works in: its own, else the job's.
        std::function<std::optional<Project>(const Job &job, const JobAction &action)> actionProject;
        // The folders of every project of the job's workspace.
        std::function<QStringList(const Job &job)> workspaceFolders;
        std::function<QString(const QUuid &jobId, const QUuid &itemId)> callFolder;
        std::function<void(const JobLogEntry &entry)> appendLog; // empty: no application state
        std::function<void(const JobItem &item, const QUuid &actionId)> recordDecisionForAction;
        std::function<QCoro::Task<std::optional<JobEnvironment>>()> loadEnvironment;
        std::function<std::optional<UserMCPServers::Definitions>()> loadUserServers;
    };

    struct CallEnd {
        JobCallRecord::State state = JobCallRecord::State::failed;
        std::optional<int> exitCode;
        QString output;
        QString errorOutput;
        std::optional<QString> error;
    };

    struct CallRequest {
        QUuid actionId;
        QUuid jobId;
        QUuid itemId;
        std::optional<QString> text;
        bool confirmedRetry = false;
        std::chrono::milliseconds timeout{60000};
        QDateTime now;
    };

    explicit JobClosingCalls(Host host, QObject *parent = nullptr);

    // Throws JobCallRefusal before anything is recorded; afterwards the end is on the item.
    QCoro::Task<std::optional<JobItem>> makeCall(CallRequest request);

    QString recordCallStart(const JobCallRecord &record, const JobAction &action, const Job &job, const QUuid &itemId,
                            const QDateTime &start);
    void recordCallPid(pid_t pid, const QUuid &jobId, const QUuid &itemId);
    std::optional<JobItem> recordCallEnd(const CallEnd &end, const JobAction &action, const Job &job,
                                         const QUuid &itemId, const QString &detail, const QDateTime &endTime);
    void markInterruptedCalls();
    std::variant<QStringList, JobCallError> previewCall(const JobAction &action, const Job &job, const JobItem &item,
                                                        const std::optional<QString> &text) const;
    std::optional<JobAction> closingCallAction(const JobItem &item, const Job &job) const;
    void markCallShown(const QUuid &jobId, const QUuid &itemId, const JobAction &action);

    static QString detailText(const JobCallRecord &record);

private:
    QCoro::Task<CallEnd> runProgramCall(const JobCommandCall &call, const QStringList &arguments,
                                        const JobEnvironment &environment, const QString &folder,
                                        const QString &workingDirectory, const std::optional<QString> &input,
                                        const QUuid &jobId, const QUuid &itemId, std::chrono::milliseconds timeout);

    Host m_host;
};

} // namespace bramblet
