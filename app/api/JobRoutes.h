#pragma once

// The job routes of the HTTP API: jobs listed, read, created, changed and deleted; runs started,
// stopped and read with their activity, command output and tool calls; items listed, read, acted
// on, dismissed and marked done. The router hands over every request under /jobs; the handlers
// here answer on the GUI thread through a JobAPIPort, except the tool calls of a run, whose events
// file is read on a worker.
//
// Three switches stay with the user: the schedule, Run automatically and a higher daily limit of
// automatic runs. No run, test run or action run starts through the API unless the user has
// confirmed the job's current definition on this computer: an agent could otherwise write a job
// with looser permissions than its own and start it at once.

#include "api/APIRouter.h"
#include "api/HTTPResponse.h"
#include "api/JobAPIPort.h"
#include "job_runner/JobEventParser.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace bramblet {

struct Workspace;

namespace jobroutes {

// Dates as "2026-03-01T09:05:00Z".
QString dateText(const QDateTime &date);

// The job a path segment names: by id for UUID text, else by name ignoring case; else the answer.
std::variant<Job, HTTPResponse> resolveJob(const QString &segment, const JobAPIPort &port);
// "name (path), name (path)" of the workspace's folders.
QString folderListText(const Workspace &workspace);

// Records.
QString triggerLabel(JobRunTrigger trigger);
QString scheduleReasonText(JobAPIPort::ScheduleGate::Reason reason);
// The reason a refused schedule switch adds: for a manual schedule or one that needs a test.
std::optional<QString> scheduleBlockerText(const JobAPIPort::ScheduleGate &gate);
// A job's record; `now` (local time) decides its next run and today's counts of automatic runs.
QJsonObject jobRecord(const Job &job, JobAPIPort &port, const QList<Workspace> &workspaces, bool withMemory,
                      const QDateTime &now = QDateTime::currentDateTime());
// The same record written straight into `out`, standing `depth` levels deep, with the same bytes
// as the pretty form of jobRecord(): lists of jobs are written this way. False when a value
// cannot be written.
bool appendJobRecord(QByteArray &out, const Job &job, JobAPIPort &port, const QList<Workspace> &workspaces,
                     bool withMemory, int depth, const QDateTime &now = QDateTime::currentDateTime());
QJsonObject launchSettingsRecord(const AgentProviderLaunchSettings &launch, const QString &agent);
QJsonObject runSummary(const JobRun &run);
QJsonObject itemRecord(const JobItem &item, const Job &job);
QStringList itemActionNames(const JobItem &item, const Job &job);
std::optional<QString> nextStepText(const JobApprovalStatus &status, bool isScheduleOn, bool isManual,
                                    const JobAPIPort::ScheduleGate &gate);
QJsonObject toolCallRecord(const QString &tool, const std::optional<QString> &server,
                           const std::optional<QJsonValue> &input, const std::optional<QString> &output, bool isError);
// The same records as an array written straight into `out`, standing `depth` levels deep: a run
// with tens of thousands of tool calls is never built as one JSON value. False when a value
// cannot be written.
bool appendToolCallRecords(QByteArray &out, const QList<JobEventParser::ToolCall> &calls, int depth);

// The body as a JSON object; none when absent, empty, not JSON or not an object.
std::optional<QJsonObject> jsonBodyObject(const std::optional<QByteArray> &body);

// Job definitions in requests. Each gives the first problem, or none; the job is changed in place
// (a caller that gets a problem throws its copy away).
struct DefinitionContext {
    const Workspace &workspace;  // the job's
    QList<Workspace> workspaces; // every workspace, for action folders
    JobAPIPort *port = nullptr;  // folders of actions, login PATH, ~/.claude.json
};
std::optional<QString> applyJobDefinition(const QJsonObject &definition, Job &job, const DefinitionContext &context);
std::optional<QString> jobDefinitionProblem(const Job &job);
std::optional<QString> applyJobSettings(const QJsonValue &value, AgentProviderLaunchSettings &launch,
                                        const QString &harness);
// The user-only switches: 403 answers, or none.
std::optional<HTTPResponse> scheduleOnRefusal(const QJsonObject &body,
                                              const std::optional<JobAPIPort::ScheduleGate> &gate);
std::optional<HTTPResponse> runAutomaticallyRefusal(const QJsonObject &body);
std::optional<HTTPResponse> dailyLimitRefusal(const QJsonObject &body, qint64 currentLimit);

// Fills the router's job rows.
void installJobRoutes(APIRouter &router, JobAPIPort &port);

} // namespace jobroutes
} // namespace bramblet
