// The handlers of the job rows. Each runs on the GUI thread to the end within its request, except
// the tool calls of a run, whose events file (possibly large) is read and parsed on a worker before
// the answer is made.

#include "api/JobRoutes.h"

#include "agents/HarnessRegistry.h"
#include "api/APIResolvers.h"
#include "api/JsonText.h"
#include "job_runner/JobChildProcess.h"
#include "job_runner/JobEventFormat.h"
#include "job_runner/JobEventParser.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "jobs/JobSettingsHash.h"
#include "model/EnumText.h"
#include "model/Error.h"
#include "model/Json.h"
#include "model/Workspace.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace bramblet::jobroutes {

namespace {

using Request = APIRouter::Request;

// Wraps an answer that is already made in a task, so that handlers which finish at once fit the
// router's handler type, which returns a task. The response is taken by value, so it lives in the
// coroutine's own frame and not in the caller's.
QCoro::Task<HTTPResponse> jobReady(HTTPResponse response)
{
    co_return response;
}

HTTPResponse jobError(const QString &message, int status)
{
    return HTTPResponse::error(message, status);
}

QString pausedText()
{
    return QStringLiteral(
        "Jobs are paused on this computer. Only the user resumes jobs: Bramblet → Jobs → Resume, above the jobs list.");
}

QString reviewSentence(const QString &jobName)
{
    return QStringLiteral("The user opens Bramblet → Jobs → the job → Review to confirm ") + jobName + QLatin1Char('.');
}

// A job whose current definition the user has not confirmed starts nothing through the API. The
// sentence names what makes the start need the confirmation.
std::optional<HTTPResponse> confirmationRefusal(const Job &job, JobAPIPort &port, bool jobRun,
                                                const std::optional<JobAction> &worktreeAction)
{
    // No value means that the caller may go on with the start.
    if (port.approvalStatus(job).isApproved()) {
        return std::nullopt;
    }
    QString text;
    // The worktree wording goes first, then the commands wording, then the plain one. A start of
    // the job itself passes jobRun true and no action; a start of an item's action passes jobRun
    // false, so it never gets the sentence about commands. For a job named Nightly with commands,
    // the first sentence reads "Nightly runs commands before its agent, so it starts only after
    // the user confirms Nightly."
    if (worktreeAction) {
        text = worktreeAction->name +
            QStringLiteral(" runs in a worktree, so it starts only after the user confirms ") + job.name +
            QStringLiteral(". ");
    } else if (jobRun && !job.commands.isEmpty()) {
        text = job.name +
            QStringLiteral(" runs commands before its agent, so it starts only after the user confirms ") + job.name +
            QStringLiteral(". ");
    } else {
        text = job.name + QStringLiteral(" starts only after the user confirms ") + job.name + QStringLiteral(". ");
    }
    return jobError(text + reviewSentence(job.name), 403);
}

// A decimal integer with an optional sign and nothing else; none otherwise.
std::optional<qint64> strictInteger(const QString &text)
{
    // Static, so the pattern is compiled once and not for each query.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = (text.startsWith(QLatin1Char('+')) ? text.mid(1) : text).toLongLong(&ok);
    // The pattern sets no bound on the number of digits, so a number that doesn't fit 64 bits gets
    // this far. For 9223372036854775808 the conversion clears ok, and the caller gets no value
    // rather than a wrapped one.
    return ok ? std::optional(value) : std::nullopt;
}

qint64 queryLimit(const APIRouter::Query &query, qint64 fallback)
{
    const auto found = query.constFind(QStringLiteral("limit"));
    if (found == query.constEnd()) {
        return fallback;
    }
    // Text that is no integer falls back to the default, while a number below one is raised to
    // one: with a fallback of 20, "abc" gives 20, "0" and "-5" give 1, and "500" stays 500, since
    // there is no upper bound here. A list handler can therefore count on a limit of at least 1.
    return std::max<qint64>(1, strictInteger(*found).value_or(fallback));
}

std::optional<Workspace> workspaceNamed(const QList<Workspace> &workspaces, const QUuid &id)
{
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == id) {
            return workspace;
        }
    }
    return std::nullopt;
}

// The workspace filter of a list: none when absent; the answer when it names none.
std::variant<std::monostate, Workspace, HTTPResponse> workspaceFilter(const APIRouter::Query &query,
                                                                      const APIStateReader &state)
{
    // When a query has both keys, workspaceId wins and workspace is not read. A key with an empty
    // value still counts as given, so it goes to the resolver and doesn't mean "no filter".
    std::optional<QString> value;
    if (query.contains(QStringLiteral("workspaceId"))) {
        value = query.value(QStringLiteral("workspaceId"));
    } else if (query.contains(QStringLiteral("workspace"))) {
        value = query.value(QStringLiteral("workspace"));
    }
    if (!value) {
        return std::monostate{};
    }
    if (const std::optional<Workspace> workspace = APIResolvers::resolveWorkspace(*value, state)) {
        return *workspace;
    }
    return jobError(QStringLiteral("Workspace not found: ") + *value, 404);
}

// Each entry written here has the API as its actor and the current UTC time. The handlers call
// this after the change has gone through, so a refused request leaves no entry.
void writeLog(JobAPIPort &port, JobLogEvent event, const std::optional<Job> &job, std::optional<QString> action,
              std::optional<QUuid> itemId, std::optional<QUuid> runId, std::optional<QString> detail)
{
    JobLogEntry entry;
    entry.date = QDateTime::currentDateTimeUtc();
    entry.event = event;
    entry.actor = JobActor::api;
    // The job may be missing: a run can be stopped after its job is gone, and the entry then has
    // the run's id without a job id or name.
    if (job) {
        entry.jobId = job->id;
        entry.job = job->name;
    }
    entry.action = std::move(action);
    entry.itemId = itemId;
    entry.runId = runId;
    entry.detail = std::move(detail);
    port.appendLog(entry);
}

// Declared ahead because runJobItemAction uses it before its definition further down.
JobActionInput jobActionInputOf(const JobItem &item, const std::optional<JobItem> &parent);

// The answers to the job requests, with no state of its own but the reference to the port. The
// port must outlive the object, which the router's handlers keep alive together. A method that can
// fail early returns its error answer at once, so whatever stands below such a check can rely on
// it.
class JobHandlers {
public:
    explicit JobHandlers(JobAPIPort &port)
        : m_port(port)
    {}
    bool isReady() const { return m_port.isReady(); }

    HTTPResponse listJobs(const Request &request);
    HTTPResponse jobDetail(const Request &request);
    HTTPResponse deleteJob(const Request &request);
    HTTPResponse createJob(const Request &request);
    HTTPResponse changeJob(const Request &request);
    HTTPResponse listJobRuns(const Request &request);
    QCoro::Task<HTTPResponse> jobRunDetail(const Request &request);
    HTTPResponse startJobRun(const Request &request);
    HTTPResponse stopJobRun(const Request &request);
    HTTPResponse listJobItems(const Request &request);
    HTTPResponse getJobItem(const Request &request);
    HTTPResponse runJobItemAction(const Request &request);
    HTTPResponse closeJobItem(const Request &request, bool done);

private:
    // Gives the item with its job, or the answer to send when either is gone. Callers test for the
    // answer first and then take the pair.
    std::variant<std::pair<JobItem, Job>, HTTPResponse> findJobItem(const QString &segment) const;
    QJsonObject runDetailRecord(const JobRun &run) const;
    // The folder of one run: the jobs folder, the job's id, "runs", then the run's id. The command
    // outputs lie in its commands folder, and the run's events in events.jsonl.
    QString runFolder(const JobRun &run) const
    {
        return m_port.jobsFolder() + QLatin1Char('/') + json::uuidText(run.jobId) + QStringLiteral("/runs/") +
            json::uuidText(run.id);
    }

    JobAPIPort &m_port;
};

// What the job records read of the application, asked once for every listed job on the GUI
// thread, so that the records themselves are built with the answer off it: a list of 200 jobs
// took the GUI thread 12 ms to build. Only the questions the records ask are answered.
class JobRecordFacts : public JobAPIPort {
public:
    // Must run where the port may be asked, on the GUI thread. The port is not kept, so no later
    // call on this object can reach the application.
    JobRecordFacts(JobAPIPort &port, const QList<Job> &jobs)
    {
        for (const Job &job : jobs) {
            PerJob facts;
            facts.runsHere = port.runsOnThisComputer(job);
            facts.running = port.hasActiveRun(job.id);
            facts.project = port.jobProject(job);
            facts.gate = port.scheduleGate(job);
            facts.approval = port.approvalStatus(job);
            // Of the run list just the first entry is kept, and runsForJob below answers with that
            // one or with an empty list. A record that needs a second run would not find it here.
            const QList<JobRun> runs = port.runsForJob(job.id);
            if (!runs.isEmpty()) {
                facts.lastRun = runs.first();
            }
            for (const JobAction &action : job.actions) {
                // Records and gates are asked for run actions alone. For an action of another kind
                // the lookups below give default values, which say nothing about the action.
                if (action.kind == JobActionKind::run) {
                    facts.actionRecords.insert(action.id, port.actionRecord(job.id, action.id));
                    facts.automaticGates.insert(action.id, port.automaticGate(action, job));
                }
                // An action without a folder of its own gets no entry, so "no folder set" and
                // "folder not found" both come out as no project.
                if (action.projectId) {
                    facts.actionFolders.insert(action.id, port.projectInJobWorkspace(*action.projectId, job));
                }
            }
            m_jobs.insert(job.id, facts);
        }
    }

    std::optional<Project> jobProject(const Job &job) const override { return facts(job.id).project; }
    std::optional<Project> projectInJobWorkspace(const QUuid &projectId, const Job &job) const override
    {
        // The folders are stored by action id, so the project id is first traced back to an action
        // that names it. When two actions name the same project the first one answers, which is
        // the same result, as both were asked about the same project and job.
        for (const JobAction &action : job.actions) {
            if (action.projectId == projectId) {
                return facts(job.id).actionFolders.value(action.id);
            }
        }
        return std::nullopt;
    }
    bool runsOnThisComputer(const Job &job) const override { return facts(job.id).runsHere; }
    ScheduleGate scheduleGate(const Job &job) const override { return facts(job.id).gate; }
    AutomaticGate automaticGate(const JobAction &action, const Job &job) const override
    {
        // An unknown job or action gives a default gate, as value() does for a missing key. The
        // same holds for actionRecord below.
        return facts(job.id).automaticGates.value(action.id);
    }
    JobApprovalStatus approvalStatus(const Job &job) override { return facts(job.id).approval; }
    JobActionRecord actionRecord(const QUuid &jobId, const QUuid &actionId) const override
    {
        return facts(jobId).actionRecords.value(actionId);
    }
    QList<JobRun> runsForJob(const QUuid &jobId) const override
    {
        const std::optional<JobRun> &last = facts(jobId).lastRun;
        return last ? QList<JobRun>{*last} : QList<JobRun>();
    }
    bool hasActiveRun(const QUuid &jobId) const override { return facts(jobId).running; }

    // Not asked by the records of a list.
    QList<Job> allJobs() const override { return {}; }
    // This and the other stubs exist because the port's interface demands them. They answer empty
    // or do nothing, so code that is given these facts in place of the real port can't start, stop
    // or store anything, and a new question in the list's records needs its answer collected in
    // the constructor first.
    std::optional<Job> jobWithId(const QUuid &) const override { return std::nullopt; }
    std::optional<Job> addJob(const Job &) override { return std::nullopt; }
    void updateJob(const Job &) override {}
    void deleteJob(const Job &) override {}
    bool isPaused() const override { return false; }
    void appendLog(const JobLogEntry &) override {}
    QList<JobMemoryEntry> memoryForJob(const QUuid &) const override { return {}; }
    QString jobsFolder() const override { return {}; }
    std::optional<QString> loginPath() override { return std::nullopt; }
    QString claudeConfigPath() const override { return {}; }
    std::optional<JobRun> runWithId(const QUuid &) const override { return std::nullopt; }
    QStringList activity(const QUuid &) const override { return {}; }
    std::optional<JobCommandProgress> commandProgress(const QUuid &) const override { return std::nullopt; }
    void stopRun(const QUuid &, JobRunState) override {}
    std::optional<JobRun> startRun(const Job &, JobRunTrigger, const std::optional<QString> &, bool) override
    {
        return std::nullopt;
    }
    std::variant<JobRun, ActionStartFailure> startActionRun(const JobAction &, const Job &, const JobItem &,
                                                            const JobActionInput &, const std::optional<QString> &,
                                                            bool, JobRunTrigger) override
    {
        return ActionStartFailure{};
    }
    QList<JobItem> itemsOfJob(const QUuid &) const override { return {}; }
    std::optional<JobItem> findItem(const QUuid &) const override { return std::nullopt; }
    void storeItem(const JobItem &) override {}
    void trackItemDecision(const JobItem &, JobItemDecision::Kind, const QDateTime &) override {}
    void recordDecisionForAction(const JobItem &) override {}

private:
    // The defaults are also the answer for a job that was not in the list: not on this computer,
    // not running, no project and not approved.
    struct PerJob {
        bool runsHere = false;
        bool running = false;
        std::optional<Project> project;
        ScheduleGate gate;
        JobApprovalStatus approval = JobApprovalStatus::notApproved();
        std::optional<JobRun> lastRun;
        QHash<QUuid, JobActionRecord> actionRecords;
        QHash<QUuid, AutomaticGate> automaticGates;
        QHash<QUuid, std::optional<Project>> actionFolders;
    };
    const PerJob &facts(const QUuid &jobId) const
    {
        // A static default, so that the reference returned for an unknown job stays valid after
        // the call. The lookup uses constFind, which doesn't detach the hash, so several threads
        // may read at the same time.
        static const PerJob none;
        const auto found = m_jobs.constFind(jobId);
        return found == m_jobs.constEnd() ? none : *found;
    }

    // Filled in the constructor and not changed afterwards. The reading of the facts from several
    // threads without a lock rests on this.
    QHash<QUuid, PerJob> m_jobs;
};

HTTPResponse JobHandlers::listJobs(const Request &request)
{
    QList<Job> jobs = m_port.allJobs();
    // Without a query the filter is skipped and all jobs are listed. With a query that names no
    // workspace the filter gives monostate, and the list stays whole as well.
    if (!request.query.isEmpty()) {
        const auto filter = workspaceFilter(request.query, *request.state);
        if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&filter)) {
            return *answer;
        }
        if (const Workspace *workspace = std::get_if<Workspace>(&filter)) {
            jobs.removeIf([workspace](const Job &job) { return job.workspaceId != workspace->id; });
        }
    }
    // Read here and captured by value, since the request and its state belong to this call while
    // the lambda below runs later.
    const QList<Workspace> workspaces = request.state->workspaces();
    // The facts are asked here; the records are built and written where the answer is sent, off
    // the GUI thread.
    const auto facts = std::make_shared<JobRecordFacts>(m_port, jobs);
    return HTTPResponse::deferredAnswer([facts, jobs, workspaces] {
        // The facts only read what they were given, so records of several jobs are written at once.
        const QDateTime now = QDateTime::currentDateTime();
        // The records are written by index, each from its own job. They share one time taken
        // before the first, so whatever a record derives from the time is measured from the same
        // moment throughout the answer.
        const std::optional<QByteArray> text = jsontext::prettyTextRecordList(
            QStringLiteral("jobs"), jobs.size(), [&](QByteArray &out, qsizetype i, int depth) {
                return appendJobRecord(out, jobs[i], *facts, workspaces, false, depth, now);
            });
        return text ? HTTPResponse::make(200, *text) : HTTPResponse::encodingFailed();
    });
}

HTTPResponse JobHandlers::jobDetail(const Request &request)
{
    const auto resolved = resolveJob(request.params.value(QStringLiteral("jobId")), m_port);
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&resolved)) {
        return *answer;
    }
    // The detail flag is true here and false in the list and in the answers to create and change.
    return HTTPResponse::json(jobRecord(std::get<Job>(resolved), m_port, request.state->workspaces(), true));
}

HTTPResponse JobHandlers::deleteJob(const Request &request)
{
    const auto resolved = resolveJob(request.params.value(QStringLiteral("jobId")), m_port);
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&resolved)) {
        return *answer;
    }
    const Job job = std::get<Job>(resolved);
    // The port hands the runs out by value, so stopping one while looping can't disturb the list
    // being walked. Active runs are stopped before the job is deleted, while the port still knows
    // the job they belong to.
    for (const JobRun &run : m_port.runsForJob(job.id)) {
        if (run.isActive()) {
            m_port.stopRun(run.id, JobRunState::stopped);
        }
    }
    m_port.deleteJob(job);
    // Answered from the copy taken above, since the job is no longer in the port.
    return HTTPResponse::json({{QStringLiteral("deleted"), true},
                               {QStringLiteral("id"), json::uuidText(job.id)},
                               {QStringLiteral("name"), job.name}});
}

HTTPResponse JobHandlers::createJob(const Request &request)
{
    const std::optional<QJsonObject> body = jsonBodyObject(request.body);
    if (!body) {
        return jobError(QStringLiteral("Body must be a JSON object"), 400);
    }
    QString reference;
    // A key counts only when its value is a string. With "workspace": 5 and a string in
    // workspaceId, the second is used; with neither a string, the answer is 400. When both are
    // strings, workspace wins, the other way round from the list's query.
    if (body->value(QStringLiteral("workspace")).isString()) {
        reference = body->value(QStringLiteral("workspace")).toString();
    } else if (body->value(QStringLiteral("workspaceId")).isString()) {
        reference = body->value(QStringLiteral("workspaceId")).toString();
    } else {
        return jobError(QStringLiteral("workspace is required: the workspace's id or name"), 400);
    }
    const std::optional<Workspace> workspace = APIResolvers::resolveWorkspace(reference, *request.state);
    if (!workspace) {
        return jobError(QStringLiteral("Workspace not found: ") + reference, 404);
    }
    // Looks just for the presence of one of the keys. The job gets the workspace's first folder as
    // a starting value further down, so without this check a body with no folder would end up
    // there silently.
    if (!body->contains(QStringLiteral("folder")) && !body->contains(QStringLiteral("folderId"))) {
        return jobError(QStringLiteral("folder is required: the id, name or path of one of the workspace's folders (") +
                            folderListText(*workspace) + QLatin1Char(')'),
                        400);
    }
    // Also guards the first() on the folders below, which must not be called on an empty list.
    if (workspace->folders.isEmpty()) {
        return jobError(QStringLiteral("Workspace \"") + workspace->name +
                            QStringLiteral("\" has no folders. Add a folder first."),
                        400);
    }
    // The three refusals come before the job is built. They cover switches that belong to the
    // user: turning the schedule on, running actions automatically and raising the daily limit.
    // There is no stored job yet, hence no gate whose blocker could be named.
    if (auto refusal = scheduleOnRefusal(*body, std::nullopt)) {
        return *refusal;
    }
    if (auto refusal = runAutomaticallyRefusal(*body)) {
        return *refusal;
    }
    // A new job has no stored limit to compare with, so 20 is the ceiling: a body with 20 or 5
    // goes on, one with 21 is refused.
    if (auto refusal = dailyLimitRefusal(*body, 20)) {
        return *refusal;
    }
    // The values set from here on are the starting point over which the body is applied: the first
    // folder, daily at 09:00, on this computer. They have to be set before applyJobDefinition, or
    // they would overwrite what the body asked for.
    Job job;
    job.id = QUuid::createUuid();
    job.workspaceId = workspace->id;
    job.projectId = workspace->folders.first().id;
    job.schedule = JobSchedule::fromJson(QJsonObject{{QStringLiteral("kind"), QStringLiteral("daily")},
                                                     {QStringLiteral("times"), QJsonArray{QStringLiteral("09:00")}}});
    job.runsOn = thisComputer();
    job.createdAt = job.updatedAt = QDateTime::currentDateTimeUtc();
    const DefinitionContext context{*workspace, request.state->workspaces(), &m_port};
    // Two checks with different subjects: the first reports a problem met while the body is
    // applied, the second looks at the finished job as a whole, with the defaults that the body
    // left alone. Nothing has been stored when either fails.
    if (const std::optional<QString> problem = applyJobDefinition(*body, job, context)) {
        return jobError(*problem, 400);
    }
    if (const std::optional<QString> problem = jobDefinitionProblem(job)) {
        return jobError(*problem, 400);
    }
    // A new job's schedule is off whatever the body says; the switch is the user's.
    job.isScheduleOn = false;
    // The port returns the job as it added it, and the answer is built from that and not from the
    // local one.
    const std::optional<Job> added = m_port.addJob(job);
    if (!added) {
        return jobError(QStringLiteral("Could not add the job to workspace \"") + workspace->name + QLatin1Char('"'),
                        500);
    }
    return HTTPResponse::json(jobRecord(*added, m_port, request.state->workspaces(), false), 201);
}

HTTPResponse JobHandlers::changeJob(const Request &request)
{
    const auto resolved = resolveJob(request.params.value(QStringLiteral("jobId")), m_port);
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&resolved)) {
        return *answer;
    }
    // Kept as it was: the limit check, the schedule switch and the fallbacks below compare with it
    // after the copy has been changed.
    const Job stored = std::get<Job>(resolved);
    const std::optional<QJsonObject> body = jsonBodyObject(request.body);
    if (!body) {
        return jobError(QStringLiteral("Body must be a JSON object"), 400);
    }
    const QList<Workspace> workspaces = request.state->workspaces();
    const std::optional<Workspace> workspace = workspaceNamed(workspaces, stored.workspaceId);
    if (!workspace) {
        return jobError(QStringLiteral("The job's workspace no longer exists"), 404);
    }
    // The mere presence of a key is refused, even when it names the workspace the job is already
    // in.
    if (body->contains(QStringLiteral("workspace")) || body->contains(QStringLiteral("workspaceId"))) {
        return jobError(QStringLiteral("A job can't move to another workspace. Create a new job there instead."), 400);
    }
    // The stored job's gate goes along, so the refusal can also tell the user what stands in the
    // way of turning the schedule on.
    if (auto refusal = scheduleOnRefusal(*body, m_port.scheduleGate(stored))) {
        return *refusal;
    }
    if (auto refusal = runAutomaticallyRefusal(*body)) {
        return *refusal;
    }
    // Measured against the stored limit and not against 20: with 10 stored, a body with 10 or 3
    // goes on and one with 11 is refused.
    if (auto refusal = dailyLimitRefusal(*body, stored.dailyAutomaticLimit)) {
        return *refusal;
    }
    // The body is applied to a copy, so a definition that fails halfway leaves the stored job
    // untouched.
    Job copy = stored;
    const DefinitionContext context{*workspace, workspaces, &m_port};
    if (const std::optional<QString> problem = applyJobDefinition(*body, copy, context)) {
        return jobError(*problem, 400);
    }
    if (const std::optional<QString> problem = jobDefinitionProblem(copy)) {
        return jobError(*problem, 400);
    }
    // The switch can go from on to off here, never from off to on. A manual schedule or an
    // explicit false turns it off; otherwise the stored value is put back over whatever applying
    // the body left in the copy. An absent key is undefined and not equal to false, so a body that
    // doesn't mention the switch keeps it.
    if (copy.schedule.kind() == JobSchedule::Kind::manual ||
        body->value(QStringLiteral("isScheduleOn")) == QJsonValue(false)) {
        copy.isScheduleOn = false;
    } else {
        copy.isScheduleOn = stored.isScheduleOn;
    }
    m_port.updateJob(copy);
    // Read back so that the answer shows what the port holds after the update. The copy stands in
    // if the port no longer finds the job.
    const Job saved = m_port.jobWithId(copy.id).value_or(copy);
    return HTTPResponse::json(jobRecord(saved, m_port, workspaces, false));
}

HTTPResponse JobHandlers::listJobRuns(const Request &request)
{
    const auto resolved = resolveJob(request.params.value(QStringLiteral("jobId")), m_port);
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&resolved)) {
        return *answer;
    }
    const Job job = std::get<Job>(resolved);
    const qint64 limit = queryLimit(request.query, 20);
    QJsonArray runs;
    for (const JobRun &run : m_port.runsForJob(job.id)) {
        // Checked before a run is added, so limit=1 gives one run. The runs come in the port's
        // order, and the default is 20.
        if (runs.size() >= limit) {
            break;
        }
        runs.append(runSummary(run));
    }
    return HTTPResponse::json({{QStringLiteral("jobId"), json::uuidText(job.id)},
                               {QStringLiteral("jobName"), job.name},
                               {QStringLiteral("runs"), runs}});
}

QJsonObject JobHandlers::runDetailRecord(const JobRun &run) const
{
    QJsonObject record = run.toJson();
    // These three texts come from the summary, so a run reads the same in its detail as in the
    // list of runs. They replace fields of the same name that toJson may have written.
    const QJsonObject summary = runSummary(run);
    for (const char *key : {"status", "triggerLabel", "headline"}) {
        record.insert(QLatin1String(key), summary.value(QLatin1String(key)));
    }
    // The name is the job's current one. When the job is gone the field is removed, so the record
    // doesn't show a name that was stored with the run.
    if (const std::optional<Job> job = m_port.jobWithId(run.jobId)) {
        record.insert(QStringLiteral("jobName"), job->name);
    } else {
        record.remove(QStringLiteral("jobName"));
    }
    // Replaces the denials of toJson with entries that also have a readable detail. The detail
    // falls back to the raw input when no summary can be made of it, and an entry without input
    // has neither field.
    QJsonArray denials;
    for (const JobDenial &denial : run.denials) {
        QJsonObject entry{{QStringLiteral("toolName"), denial.toolName}};
        if (denial.input) {
            entry.insert(QStringLiteral("input"), *denial.input);
            entry.insert(QStringLiteral("detail"), denial.inputSummary().value_or(*denial.input));
        }
        denials.append(entry);
    }
    record.insert(QStringLiteral("denials"), denials);
    // Activity and the running command come from the port and not from the stored run, so they are
    // added just while the run is queued or running.
    if (run.isActive()) {
        QJsonArray activity;
        for (const QString &line : m_port.activity(run.id)) {
            activity.append(line);
        }
        record.insert(QStringLiteral("activity"), activity);
        if (const std::optional<JobCommandProgress> progress = m_port.commandProgress(run.id)) {
            record.insert(QStringLiteral("runningCommand"), progress->text());
        } else {
            // Without progress the field is taken out, so a value that toJson wrote can't pass for
            // the command running now.
            record.remove(QStringLiteral("runningCommand"));
        }
    }
    if (run.commandResults && !run.commandResults->isEmpty()) {
        const QString commands = runFolder(run) + QStringLiteral("/commands/");
        QJsonArray outputs;
        for (qsizetype i = 0; i < run.commandResults->size(); ++i) {
            const JobCommandResult &result = run.commandResults->at(i);
            // The files are numbered from one while the results are counted from zero: the first
            // result (i = 0) belongs to 1.stdout.txt and 1.stderr.txt. The order of the results is
            // therefore what ties them to their files.
            const QString stdoutFile = commands + QString::number(i + 1) + QStringLiteral(".stdout.txt");
            const QString stderrFile = commands + QString::number(i + 1) + QStringLiteral(".stderr.txt");
            // Reads no more than the head of each file, so a command with huge output doesn't
            // swell the answer or hold the GUI thread for long. The cut flags and the file paths
            // in the record let the caller see that there is more and read it from the file.
            const FileHead out = readFileHead(stdoutFile, 32768);
            const FileHead err = readFileHead(stderrFile, 32768);
            // The exit code is written as null when there is none, so the key is present in each
            // entry; the result text tells what happened.
            outputs.append(QJsonObject{{QStringLiteral("label"), result.label},
                                       {QStringLiteral("exitCode"),
                                        result.exitCode ? QJsonValue(*result.exitCode) : QJsonValue(QJsonValue::Null)},
                                       {QStringLiteral("result"), result.statusText()},
                                       {QStringLiteral("stdout"), out.text},
                                       {QStringLiteral("stdoutIsCut"), out.truncated},
                                       {QStringLiteral("stdoutFile"), stdoutFile},
                                       {QStringLiteral("stderr"), err.text},
                                       {QStringLiteral("stderrIsCut"), err.truncated},
                                       {QStringLiteral("stderrFile"), stderrFile}});
        }
        record.insert(QStringLiteral("commandOutputs"), outputs);
    }
    return record;
}

// Reads and parses a run's events file; runs on a worker.
QList<JobEventParser::ToolCall> runToolCalls(const QString &path, JobEventFormat format)
{
    QFile file(path);
    // A file that can't be opened, such as that of a run that has written no events, gives an
    // empty list and no error. The answer then has no tool calls.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // Lines are cut from the bytes; only a line that is not valid UTF-8 is decoded, with its invalid
    // sequences replaced, and encoded again.
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Empty lines are skipped, and a last line without a line break still counts. For the four
    // bytes "a\n\nb", start 0 finds the break at 1 and takes "a", start 2 finds a break at once
    // and takes nothing, start 3 finds none, so the end becomes 4 and "b" is taken; start is then
    // 5 and the loop ends.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            end = bytes.size();
        }
        if (end > start) {
            const QByteArrayView line(bytes.constData() + start, end - start);
            if (QUtf8StringView(line).isValidUtf8()) {
                // A view of the file's bytes, which outlive the parse: 50 MB are not copied again.
                lines.append(QByteArray::fromRawData(line.data(), line.size()));
            } else {
                lines.append(QString::fromUtf8(line).toUtf8());
            }
        }
        start = end + 1;
    }
    // The lines may point into the bytes above, so they must not leave this function. The bytes
    // live until the parser has returned.
    return JobEventParser::toolCalls(lines, format);
}

// The run's record with its tool calls, written whole; runs on a worker, since the events file and
// the answer may both be tens of megabytes. The record is written with a marker in place of the
// tool calls, which are then written straight into the answer where the marker stood.
HTTPResponse toolResultsAnswer(QJsonObject record, const QString &eventsFile, JobEventFormat format)
{
    // A fresh UUID for each answer, so the marker won't turn up by chance in the run's own texts,
    // where the search below could find it first.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.insert(QStringLiteral("toolResults"), marker);
    record.insert(QStringLiteral("eventsFile"), eventsFile);
    const std::optional<QByteArray> text = jsontext::pretty(record);
    if (!text) {
        return HTTPResponse::encodingFailed();
    }
    const QByteArray quotedMarker = jsontext::quoted(marker);
    // Searched in its quoted form, so the quotes are replaced along with the marker. The answer is
    // then the text before this position, the array of calls, and the text after the marker.
    const qsizetype at = text->indexOf(quotedMarker);
    const QList<JobEventParser::ToolCall> calls = runToolCalls(eventsFile, format);
    qsizetype bound = text->size();
    for (const JobEventParser::ToolCall &call : calls) {
        // Room for one record: 128 for its keys, quotes and indentation, plus the tool's name and
        // the output. A call with a name of 10 and an output of 1000 adds 128 + 10 + 1016 = 1154.
        // This is an estimate to avoid repeated growth of a large buffer; characters that need
        // escaping may take more, and append then grows the buffer as usual.
        bound += 128 + call.tool.size() + (call.output ? call.output->size() + 16 : 0);
    }
    QByteArray out;
    out.reserve(bound);
    out.append(text->constData(), at);
    // Depth 1 because the array is the value of a key directly in the outermost object, so its
    // indentation fits the text around it.
    if (!appendToolCallRecords(out, calls, 1)) {
        return HTTPResponse::encodingFailed();
    }
    // Continues right behind the quoted marker, so none of it stays in the answer.
    out.append(text->constData() + at + quotedMarker.size(), text->size() - at - quotedMarker.size());
    return HTTPResponse::make(200, std::move(out));
}

// The parameters are taken by value because the task outlives the call that made it: they are kept
// in the coroutine's frame while it waits for the worker. A reference to a local of the caller
// would dangle.
QCoro::Task<HTTPResponse> answerWithToolResults(QJsonObject record, QString eventsFile, JobEventFormat format)
{
    QFuture<HTTPResponse> answer = QtConcurrent::run(&toolResultsAnswer, std::move(record), eventsFile, format);
    // Waiting here suspends the task and gives the GUI thread back to its event loop until the
    // worker has finished.
    co_return co_await answer;
}

// Not a coroutine itself, though it returns a task: all that it needs from the request and the
// port is read before it returns. The request is a reference to the route lambda's parameter,
// which is gone once the task has been handed back, so a co_await in this body would need its own
// copy of the request first.
QCoro::Task<HTTPResponse> JobHandlers::jobRunDetail(const Request &request)
{
    const QString segment = request.params.value(QStringLiteral("runId"));
    const std::optional<QUuid> id = json::parseUuid(segment);
    // Text that is no UUID gets the same 404 as an id that the port doesn't know.
    const std::optional<JobRun> run = id ? m_port.runWithId(*id) : std::nullopt;
    if (!run) {
        return jobReady(jobError(QStringLiteral("Job run not found: ") + segment, 404));
    }
    QJsonObject record = runDetailRecord(*run);
    // Just the exact text "true" asks for the tool calls. Any other value, such as "1", gives the
    // plain record.
    if (request.query.value(QStringLiteral("toolResults")) != QLatin1String("true")) {
        return jobReady(HTTPResponse::json(record));
    }
    // Text is the format whenever the run's harness is unknown, has no headless definition, names
    // no native event format, or names one that isn't known here.
    JobEventFormat format = JobEventFormat::text;
    if (const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(run->harness.id())) {
        if (definition->headless && definition->headless->events.native) {
            format = jobEventFormatNamed(*definition->headless->events.native).value_or(JobEventFormat::text);
        }
    }
    // The file may be tens of megabytes: it is read and parsed away from the GUI thread.
    return answerWithToolResults(std::move(record), runFolder(*run) + QStringLiteral("/events.jsonl"), format);
}

HTTPResponse JobHandlers::startJobRun(const Request &request)
{
    const auto resolved = resolveJob(request.params.value(QStringLiteral("jobId")), m_port);
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&resolved)) {
        return *answer;
    }
    const Job job = std::get<Job>(resolved);
    // The checks go from the general to the particular: paused (409), a run already active (409),
    // a broken definition (400), confirmation (403), and last the input (400). A request with
    // several of these problems is told the first.
    if (m_port.isPaused()) {
        return jobError(pausedText(), 409);
    }
    // The body is optional here: a missing or unreadable one counts as an empty object, which
    // means no input and no test.
    const QJsonObject body = jsonBodyObject(request.body).value_or(QJsonObject());
    if (m_port.hasActiveRun(job.id)) {
        QString text = job.name + QStringLiteral(" already has a run that is queued or running.");
        // Names the first active run, so the caller has the exact path to stop it. If the list
        // shows no active run, the message goes out without that sentence.
        for (const JobRun &run : m_port.runsForJob(job.id)) {
            if (run.isActive()) {
                text += QStringLiteral(" Wait for the run to finish, or stop the run with POST /jobs/runs/") +
                    json::uuidText(run.id) + QStringLiteral("/stop.");
                break;
            }
        }
        return jobError(text, 409);
    }
    if (const std::optional<QString> problem = jobDefinitionProblem(job)) {
        return jobError(*problem, 400);
    }
    if (auto refusal = confirmationRefusal(job, m_port, true, std::nullopt)) {
        return *refusal;
    }
    std::optional<QString> input;
    // An input of null is the same as none; another value that is no string is refused rather than
    // converted.
    if (body.contains(QStringLiteral("input")) && !body.value(QStringLiteral("input")).isNull()) {
        const QJsonValue value = body.value(QStringLiteral("input"));
        if (!value.isString()) {
            return jobError(QStringLiteral("input must be a string"), 400);
        }
        // Measured in UTF-8 bytes and before trimming, so 20000 letters "é" are 40000 bytes and
        // too long, and blanks at the ends count.
        if (value.toString().toUtf8().size() > 32768) {
            return jobError(QStringLiteral("input is longer than 32 KB"), 400);
        }
        const QString trimmed = value.toString().trimmed();
        // Input of blanks alone is treated as no input, so the run starts as if the key were
        // absent.
        if (!trimmed.isEmpty()) {
            input = trimmed;
        }
    }
    // Only the JSON value true makes a test run; the string "true" or the number 1 doesn't.
    const bool test = body.value(QStringLiteral("test")) == QJsonValue(true);
    const JobRunTrigger trigger = test ? JobRunTrigger::test : JobRunTrigger::api;
    std::optional<JobRun> run;
    try {
        run = m_port.startRun(job, trigger, input, input.has_value());
    } catch (const Error &refusal) {
        // The runner checks the confirmation again at the start; its sentence is the answer.
        return jobError(refusal.description(), 403);
    }
    if (!run) {
        return jobError(QStringLiteral("The job's folder is no longer in the workspace. Set another folder."), 409);
    }
    // Written after the start has succeeded, because the entry needs the run's id.
    writeLog(m_port, JobLogEvent::apiStart, job, std::nullopt, std::nullopt, run->id,
             test ? QStringLiteral("Test Run") : QStringLiteral("API"));
    return HTTPResponse::json({{QStringLiteral("runId"), json::uuidText(run->id)},
                               {QStringLiteral("jobId"), json::uuidText(job.id)},
                               {QStringLiteral("trigger"), enumText(trigger)},
                               {QStringLiteral("state"), enumText(run->state)},
                               {QStringLiteral("hasInput"), run->input.has_value()},
                               {QStringLiteral("next"),
                                QStringLiteral("Read the run with GET /jobs/runs/") + json::uuidText(run->id) +
                                    QStringLiteral(" once it has finished.")}},
                              201);
}

HTTPResponse JobHandlers::stopJobRun(const Request &request)
{
    const QString segment = request.params.value(QStringLiteral("runId"));
    const std::optional<QUuid> id = json::parseUuid(segment);
    const std::optional<JobRun> run = id ? m_port.runWithId(*id) : std::nullopt;
    if (!run) {
        return jobError(QStringLiteral("Job run not found: ") + segment, 404);
    }
    // A finished run is refused with its status text, so a caller that comes too late learns how
    // the run ended.
    if (!run->isActive()) {
        return jobError(QStringLiteral("The run is not active: ") + run->statusText(), 409);
    }
    m_port.stopRun(run->id, JobRunState::stopped);
    writeLog(m_port, JobLogEvent::stopped, m_port.jobWithId(run->jobId), std::nullopt, std::nullopt, run->id,
             std::nullopt);
    // Says "stopping" because the handler asks for the stop and answers without waiting for the
    // run's end. The run's id is echoed as the caller wrote it.
    return HTTPResponse::json({{QStringLiteral("stopping"), true}, {QStringLiteral("runId"), segment}});
}

std::variant<std::pair<JobItem, Job>, HTTPResponse> JobHandlers::findJobItem(const QString &segment) const
{
    const std::optional<QUuid> id = json::parseUuid(segment);
    const std::optional<JobItem> item = id ? m_port.findItem(*id) : std::nullopt;
    if (!item) {
        return jobError(QStringLiteral("Job item not found: ") + segment +
                            QStringLiteral(". List items with GET /jobs/items."),
                        404);
    }
    // An item can outlast its job. Such an item is answered as not found too, since the handlers
    // that use this need the job for its actions and name.
    const std::optional<Job> job = m_port.jobWithId(item->jobId);
    if (!job) {
        return jobError(QStringLiteral("The item's job no longer exists"), 404);
    }
    return std::pair{*item, *job};
}

HTTPResponse JobHandlers::listJobItems(const Request &request)
{
    QList<Job> jobs = m_port.allJobs();
    const auto filter = workspaceFilter(request.query, *request.state);
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&filter)) {
        return *answer;
    }
    if (const Workspace *workspace = std::get_if<Workspace>(&filter)) {
        jobs.removeIf([workspace](const Job &job) { return job.workspaceId != workspace->id; });
    }
    // As with the workspace, the key with the id wins when both are given. Either one takes an id
    // or a name, as resolveJob does.
    std::optional<QString> jobReference;
    if (request.query.contains(QStringLiteral("jobId"))) {
        jobReference = request.query.value(QStringLiteral("jobId"));
    } else if (request.query.contains(QStringLiteral("job"))) {
        jobReference = request.query.value(QStringLiteral("job"));
    }
    if (jobReference) {
        const auto resolved = resolveJob(*jobReference, m_port);
        if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&resolved)) {
            return *answer;
        }
        const QUuid wanted = std::get<Job>(resolved).id;
        // Works on the list that the workspace filter has already cut. A job that exists in
        // another workspace thus gives an empty list and no error.
        jobs.removeIf([&wanted](const Job &job) { return job.id != wanted; });
    }
    // All statuses unless the query names some, so a plain request also lists closed items.
    QList<JobItemStatus> statuses = enumCases<JobItemStatus>();
    if (request.query.contains(QStringLiteral("status"))) {
        const QString value = request.query.value(QStringLiteral("status"));
        if (value == QLatin1String("open")) {
            statuses = {JobItemStatus::new_, JobItemStatus::running, JobItemStatus::waiting};
        } else {
            statuses.clear();
            // Empty pieces are dropped and blanks around a word are trimmed: "new, running," gives
            // two statuses. A value of just "," leaves the set empty, and the list then has no
            // items. One unknown word refuses the whole request, and the refusal lists the valid
            // words.
            for (const QString &piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString trimmed = piece.trimmed();
                const std::optional<JobItemStatus> status = enumFromText<JobItemStatus>(trimmed);
                if (!status) {
                    QStringList words{QStringLiteral("open")};
                    for (JobItemStatus each : enumCases<JobItemStatus>()) {
                        words.append(enumText(each));
                    }
                    return jobError(QStringLiteral("status must be one of: ") + words.join(QStringLiteral(", ")) +
                                        QStringLiteral(", or several separated by commas"),
                                    400);
                }
                statuses.append(*status);
            }
        }
    }
    const qint64 limit = queryLimit(request.query, 100);
    // Items are large: they are paired and sorted by address, and only those inside the limit are
    // written.
    std::vector<QList<JobItem>> held;
    // One list for each job, reserved up front so that the outer vector isn't moved while the
    // pairs are collected.
    held.reserve(size_t(jobs.size()));
    // Holds addresses into held and jobs. Both must stay alive and unchanged until the records
    // have been written.
    struct Pair {
        qint64 updated;
        const JobItem *item;
        const Job *job;
    };
    std::vector<Pair> pairs;
    for (const Job &job : std::as_const(jobs)) {
        held.push_back(m_port.itemsOfJob(job.id));
        // Read as const because a loop over a shared QList that may be written to would detach it
        // first, copying the large items.
        for (const JobItem &item : std::as_const(held.back())) {
            if (statuses.contains(item.status)) {
                pairs.push_back({item.updatedAt.toMSecsSinceEpoch(), &item, &job});
            }
        }
    }
    // Latest change first. The sort is stable, so items changed in the same millisecond keep the
    // order of their jobs and of the port's lists.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.updated > b.updated; });
    QJsonArray items;
    for (size_t i = 0; i < pairs.size() && qint64(i) < limit; ++i) {
        items.append(itemRecord(*pairs[i].item, *pairs[i].job));
    }
    // The count is that of all items that matched, not of those written: with 250 matches and a
    // limit of 100 it says 250 beside 100 items, so a caller can tell that the list was cut.
    const QJsonObject answer{{QStringLiteral("count"), double(qsizetype(pairs.size()))},
                             {QStringLiteral("items"), items}};
    return HTTPResponse::deferredJsonAnswer([answer] { return answer; });
}

HTTPResponse JobHandlers::getJobItem(const Request &request)
{
    const auto found = findJobItem(request.params.value(QStringLiteral("itemId")));
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&found)) {
        return *answer;
    }
    // References into found, which must therefore stay in scope to the end of the handler.
    const auto &[item, job] = std::get<std::pair<JobItem, Job>>(found);
    QJsonObject record = item.toJson();
    record.insert(QStringLiteral("jobName"), job.name);
    QJsonArray actions;
    for (const QString &name : itemActionNames(item, job)) {
        actions.append(name);
    }
    record.insert(QStringLiteral("actions"), actions);
    QList<JobItem> children;
    for (const JobItem &other : m_port.itemsOfJob(job.id)) {
        // An item without a parent has an empty parentId, which equals no id, so it can't slip in
        // as a child.
        if (other.parentId == item.id) {
            children.append(other);
        }
    }
    // Oldest first, unlike the item list, so the children read in the order in which they were
    // made.
    std::stable_sort(children.begin(), children.end(),
                     [](const JobItem &a, const JobItem &b) { return a.createdAt < b.createdAt; });
    QJsonArray childRecords;
    for (const JobItem &child : children) {
        childRecords.append(itemRecord(child, job));
    }
    record.insert(QStringLiteral("children"), childRecords);
    // The runs that touched the item, in a fixed order: the one that created it, the last one,
    // then those of its actions. The same run may stand in several places, hence the list of seen
    // ids. With created A, last B and action runs B and C, the answer has A, B, C.
    QList<QUuid> runIds{item.createdByRunId, item.lastRunId};
    runIds.append(item.actionRunIds);
    QList<QUuid> seen;
    QJsonArray runs;
    for (const QUuid &runId : runIds) {
        if (seen.contains(runId)) {
            continue;
        }
        seen.append(runId);
        const std::optional<JobRun> run = m_port.runWithId(runId);
        // A run that the port can't find is left out without an error.
        if (!run) {
            continue;
        }
        QJsonObject summary = runSummary(*run);
        if (run->actionId) {
            // The name is looked up in the job as it is now, so a renamed action shows its new
            // name and a removed one is labelled as deleted. Runs of the job itself have no action
            // and get no such key.
            const std::optional<JobAction> action = job.actionWithId(*run->actionId);
            summary.insert(QStringLiteral("action"), action ? action->name : QStringLiteral("Deleted action"));
        }
        runs.append(summary);
    }
    record.insert(QStringLiteral("runs"), runs);
    return HTTPResponse::json(record);
}

HTTPResponse JobHandlers::runJobItemAction(const Request &request)
{
    const auto found = findJobItem(request.params.value(QStringLiteral("itemId")));
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&found)) {
        return *answer;
    }
    const auto &[item, job] = std::get<std::pair<JobItem, Job>>(found);
    if (m_port.isPaused()) {
        return jobError(pausedText(), 409);
    }
    const std::optional<QJsonObject> body = jsonBodyObject(request.body);
    if (!body) {
        return jobError(QStringLiteral("Body must be a JSON object"), 400);
    }
    // The names are collected up front because several of the refusals below list them, to tell
    // the caller what it could have asked for.
    const QStringList names = itemActionNames(item, job);
    const QJsonValue actionValue = body->value(QStringLiteral("action"));
    if (!actionValue.isString() || actionValue.toString().isEmpty()) {
        return jobError(QStringLiteral("action is required: one of the item's actions (") +
                            names.join(QStringLiteral(", ")) + QLatin1Char(')'),
                        400);
    }
    const QString actionName = actionValue.toString();
    std::optional<QString> note;
    const QJsonValue noteValue = body->value(QStringLiteral("note"));
    // Absent and null both mean no note. Any other value that is no string is refused.
    if (!noteValue.isUndefined() && !noteValue.isNull()) {
        if (!noteValue.isString()) {
            return jobError(QStringLiteral("note must be a string"), 400);
        }
        // Counted in UTF-8 bytes before trimming, as for the input of a job run but with a quarter
        // of its limit: 8192 against 32768.
        if (noteValue.toString().toUtf8().size() > 8192) {
            return jobError(QStringLiteral("note is longer than 8 KB"), 400);
        }
        const QString trimmed = noteValue.toString().trimmed();
        if (!trimmed.isEmpty()) {
            note = trimmed;
        }
    }
    const bool test = body->value(QStringLiteral("test")) == QJsonValue(true);
    const std::optional<JobAction> action = job.actionNamed(actionName);
    // Checked for every action: a run of an unconfirmed job starts nothing, worktree or not.
    if (action && action->kind == JobActionKind::run) {
        if (auto refusal =
                confirmationRefusal(job, m_port, false, action->usesWorktree ? action : std::optional<JobAction>())) {
            return *refusal;
        }
    }
    const QString itemActions = QStringLiteral(". The item's actions: ") +
        (names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
    // Three different refusals: the job has no such action (400), the action is a closing call,
    // which is left to the user (403), or the job has the action but this item doesn't offer it
    // (400).
    if (!action) {
        return jobError(QStringLiteral("The job has no action named ") + actionName + itemActions, 400);
    }
    if (action->kind == JobActionKind::call) {
        return jobError(actionName + QStringLiteral(" is a closing call; the user approves it in Bramblet."), 403);
    }
    if (!item.actions.contains(actionName)) {
        return jobError(QStringLiteral("The item doesn't offer the action ") + actionName + itemActions, 400);
    }
    // Read again so that the run starts from the item as the port holds it now; the one found
    // above stands in if it can't be found.
    const JobItem current = m_port.findItem(item.id).value_or(item);
    std::optional<JobItem> parent;
    // A parent that can't be found leaves the parent empty, and the run starts without it.
    if (current.parentId) {
        parent = m_port.findItem(*current.parentId);
    }
    const JobActionInput input = jobActionInputOf(current, parent);
    const JobRunTrigger trigger = test ? JobRunTrigger::test : JobRunTrigger::api;
    const auto started = m_port.startActionRun(*action, job, current, input, note, note.has_value(), trigger);
    if (const JobAPIPort::ActionStartFailure *failure = std::get_if<JobAPIPort::ActionStartFailure>(&started)) {
        using Kind = JobAPIPort::ActionStartFailure::Kind;
        // Sorts the reasons into HTTP statuses: 403 for what the user has to allow, 400 for a
        // request that is wrong in itself, 409 for an item whose present state stands in the way.
        // The rest breaks out of the switch and becomes 500.
        switch (failure->kind) {
        case Kind::notRunAction:
        case Kind::notConfirmed:
            return jobError(failure->text, 403);
        case Kind::unknownAction:
        case Kind::actionNotOnItem:
            return jobError(failure->text + itemActions, 400);
        case Kind::itemClosed:
        case Kind::worktree:
        case Kind::itemRunning:
            return jobError(failure->text, 409);
        case Kind::noteTooLong:
            return jobError(failure->text, 400);
        case Kind::other:
            break;
        }
        return jobError(failure->text, 500);
    }
    const JobRun &run = std::get<JobRun>(started);
    writeLog(m_port, JobLogEvent::apiStart, job, actionName, item.id, run.id,
             test ? QStringLiteral("Test Run") : QStringLiteral("API"));
    // Takes the state and the note from the run that was started and not from the request, so the
    // answer shows what the run really holds.
    return HTTPResponse::json({{QStringLiteral("runId"), json::uuidText(run.id)},
                               {QStringLiteral("jobId"), json::uuidText(job.id)},
                               {QStringLiteral("itemId"), json::uuidText(item.id)},
                               {QStringLiteral("action"), actionName},
                               {QStringLiteral("trigger"), enumText(trigger)},
                               {QStringLiteral("state"), enumText(run.state)},
                               {QStringLiteral("hasNote"), run.note.has_value()},
                               {QStringLiteral("next"),
                                QStringLiteral("Read the run with GET /jobs/runs/") + json::uuidText(run.id) +
                                    QStringLiteral(" once it has finished. The item's new rows are its children: "
                                                   "GET /jobs/items/") +
                                    json::uuidText(item.id) + QLatin1Char('.')}},
                              201);
}

// What an action run is told of its item and the item's parent.
JobActionInput jobActionInputOf(const JobItem &item, const std::optional<JobItem> &parent)
{
    JobActionInput input;
    input.key = item.key;
    input.title = item.title;
    input.detail = item.detail;
    input.url = item.url;
    input.fields = item.fields;
    input.next = item.next;
    input.blocks = item.blocks;
    // Of the parent just the key and title go along, not its details or fields.
    if (parent) {
        input.parent = JobActionInput::Parent{parent->key, parent->title};
    }
    return input;
}

// The done note as stored: its lines on one line, trimmed, at most 200 characters.
std::optional<QString> normalizedDoneNote(const QString &note)
{
    QStringList lines;
    // The pair \r\n comes first in the pattern, so it counts as one break: "a\r\nb" becomes "a b"
    // with a single space. With \r first, the pair would give two.
    for (const QString &line : note.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        lines.append(line);
    }
    QString joined = lines.join(QLatin1Char(' '));
    while (!joined.isEmpty() && (joined.front() == u' ' || joined.front() == u'\t')) {
        joined.remove(0, 1);
    }
    while (!joined.isEmpty() && (joined.back() == u' ' || joined.back() == u'\t')) {
        joined.chop(1);
    }
    // Cut after trimming, so blanks at the start don't use up the length: five blanks and 200
    // letters keep all 200 letters.
    joined = joined.left(200);
    // A note of blanks or line breaks alone ends up here. The caller treats it as missing and
    // refuses the request.
    if (joined.isEmpty()) {
        return std::nullopt;
    }
    return joined;
}

// Serves both closings: done is true for the done route and false for the dismiss route. The
// refusals come first, then the changed item is worked out, and storing comes last, so a refused
// request changes nothing.
HTTPResponse JobHandlers::closeJobItem(const Request &request, bool done)
{
    const auto found = findJobItem(request.params.value(QStringLiteral("itemId")));
    if (const HTTPResponse *answer = std::get_if<HTTPResponse>(&found)) {
        return *answer;
    }
    const auto &[item, job] = std::get<std::pair<JobItem, Job>>(found);
    std::optional<QString> doneNote;
    if (done) {
        // A missing body, a note that is no string and a blank note all leave doneNote empty and
        // get the same 400. A dismissal doesn't read the body at all.
        const std::optional<QJsonObject> body = jsonBodyObject(request.body);
        if (body && body->value(QStringLiteral("note")).isString()) {
            doneNote = normalizedDoneNote(body->value(QStringLiteral("note")).toString());
        }
        if (!doneNote) {
            return jobError(QStringLiteral("note is required: one line on what was done, such as \"Fixed in a3f9c21 "
                                           "and resolved in Sentry\". The Done row shows it."),
                            400);
        }
    }
    // Holds for done and dismiss alike.
    if (item.type == JobItemType::diff) {
        return jobError(QStringLiteral("Only the user closes a diff item, with Mark Reviewed or Reject: Bramblet → "
                                       "Jobs → the job → the item."),
                        403);
    }
    if (item.type == JobItemType::question && item.worktree) {
        return jobError(done ? QStringLiteral("This question holds a worktree, and marking the question done removes "
                                              "the worktree. Only the user closes the question: Bramblet → Jobs → the "
                                              "job → the item.")
                             : QStringLiteral("This question holds a worktree, and dismissing the question removes the "
                                              "worktree. Only the user dismisses the question: Bramblet → Jobs → the "
                                              "job → the item."),
                        403);
    }
    JobItem current = m_port.findItem(item.id).value_or(item);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Stays empty when an item to be marked done is done already. Nothing is stored then, and its
    // first note and decision are kept.
    std::optional<JobItem> closed;
    try {
        if (!done) {
            // The runner's own dismissal, stored through the port.
            closed = JobRunner::dismissedItem(current, JobItemDecision::Kind::dismissed, std::nullopt, now);
        } else {
            // Throws when the item may not change now, which the catch below turns into a 409. It
            // has to stand before the status is looked at, so that it also guards an item that is
            // already done.
            JobRunner::checkItemMayChange(current);
            if (current.status != JobItemStatus::done) {
                closed = current;
                closed->status = JobItemStatus::done;
                closed->decision = JobItemDecision{JobItemDecision::Kind::doneByAgent, now};
                closed->doneNote = doneNote;
                // The reason and the snooze time belong to the item's state before it was closed,
                // so they are cleared and don't linger on a done row.
                closed->reason.reset();
                closed->snoozedUntil.reset();
                closed->updatedAt = now;
            }
        }
    } catch (const JobRunner::ItemChangeError &refusal) {
        return jobError(refusal.description(), 409);
    }
    if (closed) {
        // Gets the item as it was before the closing, so this call has to come before current is
        // overwritten below. It also reads the decision of the closed item, which therefore must
        // be set: the done branch does so itself, and a dismissal relies on dismissedItem for it.
        m_port.trackItemDecision(current, closed->decision->kind, now);
        m_port.storeItem(*closed);
        // Just a dismissal is recorded for the action; marking an item done through the API skips
        // this step.
        if (!done) {
            m_port.recordDecisionForAction(*closed);
        }
        current = *closed;
    }
    // Outside the block above, so a repeated "done" for an item that is done already is still
    // logged and answered with success.
    writeLog(m_port, done ? JobLogEvent::markedDone : JobLogEvent::dismissed, m_port.jobWithId(item.jobId),
             std::nullopt, item.id, std::nullopt, std::nullopt);
    return HTTPResponse::json({{done ? QStringLiteral("done") : QStringLiteral("dismissed"), true},
                               {QStringLiteral("id"), json::uuidText(item.id)},
                               {QStringLiteral("status"), enumText(current.status)}});
}

} // namespace

std::variant<Job, HTTPResponse> resolveJob(const QString &segment, const JobAPIPort &port)
{
    const QString reference = APIRouter::percentDecoded(segment);
    // Text that parses as a UUID is taken as an id and nothing else: when no job has it, the names
    // aren't searched.
    if (const std::optional<QUuid> id = json::parseUuid(reference)) {
        if (const std::optional<Job> job = port.jobWithId(*id)) {
            return *job;
        }
        return jobError(QStringLiteral("Job not found: ") + reference, 404);
    }
    QList<Job> matches;
    for (const Job &job : port.allJobs()) {
        // The whole name must match, with upper and lower case treated alike, so "nightly" finds
        // "Nightly" but not "Nightly build". Names that differ just in case therefore count as the
        // same and lead to the 409 below.
        if (job.name.compare(reference, Qt::CaseInsensitive) == 0) {
            matches.append(job);
        }
    }
    if (matches.isEmpty()) {
        return jobError(QStringLiteral("Job not found: ") + reference, 404);
    }
    if (matches.size() == 1) {
        return matches.first();
    }
    // Several jobs share the name. None is picked; the ids are listed so that the caller can
    // repeat the request with one of them.
    QStringList ids;
    for (const Job &job : matches) {
        ids.append(json::uuidText(job.id));
    }
    return jobError(QString::number(matches.size()) + QStringLiteral(" jobs are named \"") + reference +
                        QStringLiteral("\". Use an id: ") + ids.join(QStringLiteral(", ")),
                    409);
}

std::optional<HTTPResponse> scheduleOnRefusal(const QJsonObject &body,
                                              const std::optional<JobAPIPort::ScheduleGate> &gate)
{
    // Just the JSON value true is refused. An absent key, false or a value of another type passes,
    // and no value returned means that the caller goes on.
    if (body.value(QStringLiteral("isScheduleOn")) != QJsonValue(true)) {
        return std::nullopt;
    }
    QString text = QStringLiteral(
        "Only the user turns the schedule on: Bramblet → Jobs → the job → Turn Schedule On in the job's menu.");
    if (gate) {
        // A gate without a blocker adds nothing, so the sentence then names just the user's own
        // step.
        if (const std::optional<QString> reason = scheduleBlockerText(*gate)) {
            text += QStringLiteral(" Before that: ") + *reason;
        }
    }
    return jobError(text, 403);
}

std::optional<HTTPResponse> runAutomaticallyRefusal(const QJsonObject &body)
{
    const QJsonValue actions = body.value(QStringLiteral("actions"));
    if (!actions.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue &action : actions.toArray()) {
        // One entry that is no object ends the check without a refusal, even if another entry asks
        // for automatic runs. The callers go on to apply the body as a definition, so a malformed
        // list is not answered here as a matter of permission.
        if (!action.isObject()) {
            return std::nullopt;
        }
    }
    for (const QJsonValue &action : actions.toArray()) {
        // One such action is enough to refuse the whole body. The check sees the body alone, so it
        // doesn't matter what the stored action says.
        if (action.toObject().value(QStringLiteral("runsAutomatically")) == QJsonValue(true)) {
            return jobError(
                QStringLiteral("Only the user turns on Run automatically: Bramblet → Jobs → the job → Edit → "
                               "the action → Run automatically."),
                403);
        }
    }
    return std::nullopt;
}

std::optional<HTTPResponse> dailyLimitRefusal(const QJsonObject &body, qint64 currentLimit)
{
    const QJsonValue limit = body.value(QStringLiteral("dailyAutomaticLimit"));
    // Refuses whole numbers above the current limit and lets everything else through. With a limit
    // of 20, the value 21 is refused, while 20, 5, 20.5, the string "30" and an absent key are not
    // answered here.
    if (!limit.isDouble() || std::floor(limit.toDouble()) != limit.toDouble() ||
        limit.toDouble() <= double(currentLimit)) {
        return std::nullopt;
    }
    return jobError(
        QStringLiteral("Only the user raises the daily limit for automatic runs: Bramblet → Jobs → the job → "
                       "Edit → Automatic runs per day. The API may lower the limit."),
        403);
}

void installJobRoutes(APIRouter &router, JobAPIPort &port)
{
    // Shared by all the route lambdas, which keep it alive as long as the router holds them. It
    // refers to the port without owning it, so the port has to outlive the routes.
    auto handlers = std::make_shared<JobHandlers>(port);
    // Turns a method that returns a finished answer into a router handler. The state and the
    // port's readiness are tested on each request and not at installation, so the routes may be
    // installed before the application is ready; until then they answer that the state isn't
    // available.
    const auto sync = [handlers](HTTPResponse (JobHandlers::*handler)(const Request &)) -> APIRouter::Handler {
        return [handlers, handler](Request request) -> QCoro::Task<HTTPResponse> {
            if (!request.state || !handlers->isReady()) {
                return jobReady(APIRouter::appStateNotAvailable());
            }
            return jobReady(((*handlers).*handler)(request));
        };
    };
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    router.setHandler(get, QStringLiteral("/jobs"), sync(&JobHandlers::listJobs));
    router.setHandler(post, QStringLiteral("/jobs"), sync(&JobHandlers::createJob));
    router.setHandler(get, QStringLiteral("/jobs/{jobId}"), sync(&JobHandlers::jobDetail));
    // PATCH and PUT share one handler, which applies the body over a copy of the stored job.
    router.setHandler(QStringLiteral("PATCH"), QStringLiteral("/jobs/{jobId}"), sync(&JobHandlers::changeJob));
    router.setHandler(QStringLiteral("PUT"), QStringLiteral("/jobs/{jobId}"), sync(&JobHandlers::changeJob));
    router.setHandler(QStringLiteral("DELETE"), QStringLiteral("/jobs/{jobId}"), sync(&JobHandlers::deleteJob));
    router.setHandler(get, QStringLiteral("/jobs/{jobId}/runs"), sync(&JobHandlers::listJobRuns));
    router.setHandler(post, QStringLiteral("/jobs/{jobId}/runs"), sync(&JobHandlers::startJobRun));
    router.setHandler(post, QStringLiteral("/jobs/runs/{runId}/stop"), sync(&JobHandlers::stopJobRun));
    // Written out because jobRunDetail returns a task of its own and so doesn't fit sync. It needs
    // the same readiness test, which sync would otherwise have made.
    router.setHandler(get, QStringLiteral("/jobs/runs/{runId}"),
                      [handlers](Request request) -> QCoro::Task<HTTPResponse> {
                          if (!request.state || !handlers->isReady()) {
                              return jobReady(APIRouter::appStateNotAvailable());
                          }
                          return handlers->jobRunDetail(request);
                      });
    router.setHandler(get, QStringLiteral("/jobs/items"), sync(&JobHandlers::listJobItems));
    router.setHandler(get, QStringLiteral("/jobs/items/{itemId}"), sync(&JobHandlers::getJobItem));
    router.setHandler(post, QStringLiteral("/jobs/items/{itemId}/actions"), sync(&JobHandlers::runJobItemAction));
    // Dismiss and done also have their own lambdas, since closeJobItem takes a second argument
    // that sync has no place for. False stands for dismiss here, true for done below.
    router.setHandler(post, QStringLiteral("/jobs/items/{itemId}/dismiss"),
                      [handlers](Request request) -> QCoro::Task<HTTPResponse> {
                          if (!request.state || !handlers->isReady()) {
                              return jobReady(APIRouter::appStateNotAvailable());
                          }
                          return jobReady(handlers->closeJobItem(request, false));
                      });
    router.setHandler(post, QStringLiteral("/jobs/items/{itemId}/done"),
                      [handlers](Request request) -> QCoro::Task<HTTPResponse> {
                          if (!request.state || !handlers->isReady()) {
                              return jobReady(APIRouter::appStateNotAvailable());
                          }
                          return jobReady(handlers->closeJobItem(request, true));
                      });
}

} // namespace bramblet::jobroutes
