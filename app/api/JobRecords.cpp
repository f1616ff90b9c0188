// The JSON records of the job routes: jobs with their actions, runs in summary, items, and the
// pieces they share. Keys that a record leaves out are absent; a key given as null is present.

#include "api/JobRoutes.h"

#include "api/APIResolvers.h"
#include "api/JsonText.h"
#include "jobs/JobRunDetails.h"
#include "model/EnumText.h"
#include "model/Json.h"
#include "model/Workspace.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <span>

namespace bramblet::jobroutes {

namespace {

// The ids in the JSON object builders go through here, while the text writers further down call
// ObjectText::id. Both must spell an id alike, since a job in the list and the same job read on
// its own have to give equal text.
QString jobIdText(const QUuid &id)
{
    return json::uuidText(id);
}

QJsonArray jobStringArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list) {
        array.append(text);
    }
    return array;
}

// Asks the setting for each type in turn and takes the first that answers with a pointer. A value
// that is none of the four becomes JSON null. writeJobSetting formats this same result, so a new
// setting type added here reaches both forms of the record.
QJsonValue jobSettingJson(const AgentSettingValue &value)
{
    if (const bool *b = value.asBool()) {
        return *b;
    }
    if (const QString *s = value.asString()) {
        return *s;
    }
    // The integer goes through double, which holds whole numbers exactly up to 9007199254740992 (2
    // to the power 53). Beyond that, neighbouring values can come out the same.
    if (const qint64 *i = value.asInt()) {
        return double(*i);
    }
    if (const QStringList *list = value.asStringList()) {
        return jobStringArray(*list);
    }
    return QJsonValue();
}

QJsonObject jobMCPServerRecord(const JobMCPServer &server)
{
    QJsonObject record{{QStringLiteral("name"), server.name},
                       {QStringLiteral("arguments"), jobStringArray(server.arguments)},
                       {QStringLiteral("environmentNames"), jobStringArray(server.environmentNames)}};
    // A server without a command or a url gets no such key, whereas its two lists stay in the
    // record even when they are empty. writeMCPServer makes the same choice.
    if (server.command) {
        record.insert(QStringLiteral("command"), *server.command);
    }
    if (server.url) {
        record.insert(QStringLiteral("url"), *server.url);
    }
    return record;
}

// Keeps "no list set" apart from "a list with nothing in it": an unset optional gives null, an
// empty list gives []. Callers pass the optional through as it is, so this difference reaches the
// reader of both job and action records.
QJsonValue jobMCPServersRecord(const std::optional<QList<JobMCPServer>> &servers)
{
    if (!servers) {
        return QJsonValue::Null;
    }
    QJsonArray array;
    for (const JobMCPServer &server : *servers) {
        array.append(jobMCPServerRecord(server));
    }
    return array;
}

QJsonObject jobFolderRecord(const Project &project)
{
    return {{QStringLiteral("id"), jobIdText(project.id)},
            {QStringLiteral("name"), project.name},
            {QStringLiteral("path"), project.rootPath}};
}

// The "form" key tells a reader which other keys to expect: a command has program, arguments and
// textInput, an MCP call has server, tool, arguments and serverSettings. Note that "arguments" is
// a list of strings in the first form and the call's own JSON in the second. An action without a
// call gives null.
QJsonValue jobCallRecord(const std::optional<JobCall> &call)
{
    if (!call) {
        return QJsonValue::Null;
    }
    if (const JobCommandCall *command = call->asCommand()) {
        return QJsonObject{
            {QStringLiteral("form"), QStringLiteral("command")},
            {QStringLiteral("program"), command->program},
            {QStringLiteral("arguments"), jobStringArray(command->arguments)},
            {QStringLiteral("textInput"),
             command->textInput ? QJsonValue(enumText(*command->textInput)) : QJsonValue(QJsonValue::Null)}};
    }
    // Whatever is not a command is taken to be an MCP call, and the pointer is used without a
    // test. A JobCall must therefore hold one of these two; a third form would need its own branch
    // before this line, and in writeJobCall as well.
    const JobMCPCall *mcp = call->asMCP();
    return QJsonObject{
        {QStringLiteral("form"), QStringLiteral("mcp")},
        {QStringLiteral("server"), mcp->server},
        {QStringLiteral("tool"), mcp->tool},
        {QStringLiteral("arguments"), mcp->arguments},
        {QStringLiteral("serverSettings"),
         mcp->serverSettings ? QJsonValue(jobMCPServerRecord(*mcp->serverSettings)) : QJsonValue(QJsonValue::Null)}};
}

// Gives the fixed word for the "reason" key, which programs can compare, while scheduleReasonText
// gives the sentence for people. A new reason needs a case in both switches. The return after the
// switch is reached only by a value outside the listed reasons.
const char *jobGateReasonName(JobAPIPort::ScheduleGate::Reason reason)
{
    switch (reason) {
    case JobAPIPort::ScheduleGate::Reason::noTest:
        return "noTest";
    case JobAPIPort::ScheduleGate::Reason::testFailed:
        return "testFailed";
    case JobAPIPort::ScheduleGate::Reason::testStopped:
        return "testStopped";
    case JobAPIPort::ScheduleGate::Reason::changedSinceTest:
        return "changedSinceTest";
    case JobAPIPort::ScheduleGate::Reason::folderMissing:
        return "folderMissing";
    }
    return "noTest";
}

// One wording for a job without a schedule, shared by the two gate writers and
// scheduleBlockerText, so the answer that lists the gate and the one that explains a refusal
// cannot drift apart.
QString jobManualScheduleText()
{
    return QStringLiteral("This job runs only when you start it. Pick a schedule in Edit to run it on its own.");
}

// The keys depend on the state: ready stands alone, manual adds a message, needsTest adds a reason
// word and a message, and acceptDenials adds the number of denied tools but no message.
// writeScheduleGate has to keep the same sets. A state outside the four would give an empty
// object.
QJsonObject jobScheduleGateRecord(const JobAPIPort::ScheduleGate &gate)
{
    using State = JobAPIPort::ScheduleGate::State;
    switch (gate.state) {
    case State::ready:
        return {{QStringLiteral("state"), QStringLiteral("ready")}};
    case State::manual:
        return {{QStringLiteral("state"), QStringLiteral("manual")},
                {QStringLiteral("message"), jobManualScheduleText()}};
    case State::needsTest:
        return {{QStringLiteral("state"), QStringLiteral("needsTest")},
                {QStringLiteral("reason"), QString::fromLatin1(jobGateReasonName(gate.reason))},
                {QStringLiteral("message"), scheduleReasonText(gate.reason)}};
    case State::acceptDenials:
        return {{QStringLiteral("state"), QStringLiteral("acceptDenials")},
                {QStringLiteral("deniedTools"), double(gate.deniedTools)}};
    }
    return {};
}

// Takes today as a local date, because the stored day is turned into local time before the two are
// compared. Passing a UTC date would make the daily count drop out or reappear around midnight.
QJsonObject jobActionRecordJson(const JobActionRecord &record, const QDate &today)
{
    // The stored counter belongs to the day saved beside it and is reported only while that day is
    // today. With 4 runs stored for yesterday the record says 0, and with 4 stored for today it
    // says 4. The stored record itself is not reset here.
    const bool counted = record.automaticRunsDay && record.automaticRunsDay->toLocalTime().date() == today;
    return {{QStringLiteral("approvedUnchanged"), double(record.approvedUnchanged)},
            {QStringLiteral("approvedEdited"), double(record.approvedEdited)},
            {QStringLiteral("rejected"), double(record.rejected)},
            {QStringLiteral("failedRuns"), double(record.failedRuns)},
            {QStringLiteral("rejectionsInARow"), double(record.rejectionsInARow)},
            {QStringLiteral("automaticFailuresInARow"), double(record.automaticFailuresInARow)},
            {QStringLiteral("automaticRunsToday"), double(counted ? record.automaticRunsToday : 0)}};
}

// The job is needed beside the action because it supplies the agent, which decides the settings
// that are shown, and the workspace in which the action's folder is looked up. writeJobAction
// gives the same keys as text, so a change to one belongs in the other.
QJsonObject jobActionJson(const JobAction &action, const Job &job, JobAPIPort &port, const QDate &today)
{
    QJsonObject record{
        {QStringLiteral("id"), jobIdText(action.id)},
        {QStringLiteral("name"), action.name},
        {QStringLiteral("description"), action.description},
        {QStringLiteral("prompt"), action.prompt},
        {QStringLiteral("kind"), enumText(action.kind)},
        {QStringLiteral("settings"), launchSettingsRecord(action.launch, job.harness.id())},
        {QStringLiteral("runsAutomatically"), action.runsAutomatically},
        {QStringLiteral("usesWorktree"), action.usesWorktree},
        {QStringLiteral("testFirst"), action.testFirst},
        {QStringLiteral("testCommand"), action.testCommand},
        {QStringLiteral("networkHosts"), jobStringArray(action.networkHosts)},
        {QStringLiteral("copyIgnoredPaths"), jobStringArray(action.copyIgnoredPaths)},
        {QStringLiteral("environment"), jobStringArray(action.environment)},
        {QStringLiteral("worktreeBase"), action.worktreeBase.text()},
        {QStringLiteral("mcpServers"), jobMCPServersRecord(action.mcpServers)},
        {QStringLiteral("call"), jobCallRecord(action.call)},
    };
    // Statistics and the gate for automatic runs are given for actions of the run kind alone. For
    // other kinds both keys are absent, not null, and the port is not asked for them.
    if (action.kind == JobActionKind::run) {
        record.insert(QStringLiteral("record"), jobActionRecordJson(port.actionRecord(job.id, action.id), today));
        const JobAPIPort::AutomaticGate gate = port.automaticGate(action, job);
        QJsonObject gateRecord{
            {QStringLiteral("state"), gate.ready ? QStringLiteral("ready") : QStringLiteral("disabled")}};
        if (gate.message) {
            gateRecord.insert(QStringLiteral("message"), *gate.message);
        }
        record.insert(QStringLiteral("runAutomaticallyGate"), gateRecord);
    }
    // There are three outcomes. No folder set gives null by itself, a folder that is found gives
    // its record, and an id that no longer leads to a folder gives null plus folderMissing. That
    // extra key is how a reader tells a lost folder from one that was not chosen.
    if (!action.projectId) {
        record.insert(QStringLiteral("folder"), QJsonValue::Null);
    } else if (const std::optional<Project> folder = port.projectInJobWorkspace(*action.projectId, job)) {
        record.insert(QStringLiteral("folder"), jobFolderRecord(*folder));
    } else {
        record.insert(QStringLiteral("folder"), QJsonValue::Null);
        record.insert(QStringLiteral("folderMissing"),
                      QStringLiteral("The action's folder is no longer in any workspace. Set another folder."));
    }
    return record;
}

// Prints the object as compact JSON and parses it again. The return type is QJsonValue because the
// reportLayout line chooses between this result and QJsonValue::Null, and a QJsonObject would have
// no common type with that enumerator.
QJsonValue jobReadBack(const QJsonObject &object)
{
    // The stored form read back as plain JSON.
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

} // namespace

// These sentences appear in the gate's message, in scheduleBlockerText and inside nextStepText,
// which adds another sentence straight after them. Each text must therefore be complete and end
// with a full stop.
QString scheduleReasonText(JobAPIPort::ScheduleGate::Reason reason)
{
    switch (reason) {
    case JobAPIPort::ScheduleGate::Reason::noTest:
        return QStringLiteral("Run a test first. The schedule turns on after a test run with no denied tools.");
    case JobAPIPort::ScheduleGate::Reason::testFailed:
        return QStringLiteral("The last test run failed. Fix the problem and run a test again.");
    case JobAPIPort::ScheduleGate::Reason::testStopped:
        return QStringLiteral(
            "The last test run was stopped before it finished. Run a test again to turn the schedule on.");
    case JobAPIPort::ScheduleGate::Reason::changedSinceTest:
        return QStringLiteral(
            "The job's settings changed after its last test run. Run a test again to turn the schedule on.");
    case JobAPIPort::ScheduleGate::Reason::folderMissing:
        return QStringLiteral(
            "The job's folder was removed from the workspace. Pick a folder in Edit, then run a test.");
    }
    return {};
}

// Gives a text for two of the four states. Both ready and acceptDenials give nullopt, so a caller
// that must stop at denied tools has to look at gate.state itself; no text here does not mean the
// state is ready.
std::optional<QString> scheduleBlockerText(const JobAPIPort::ScheduleGate &gate)
{
    using State = JobAPIPort::ScheduleGate::State;
    if (gate.state == State::manual) {
        return jobManualScheduleText();
    }
    if (gate.state == State::needsTest) {
        return scheduleReasonText(gate.reason);
    }
    return std::nullopt;
}

// Gives the same date text to both forms of the records, since writeJobDate quotes this result
// instead of formatting on its own.
QString dateText(const QDateTime &date)
{
    // The answer's own date writer for the years it covers: the general formatter reads the time
    // zone again for every date, and a list of jobs writes hundreds.
    constexpr qint64 firstMs = -62135596800000; // 0001-01-01T00:00:00Z
    constexpr qint64 endMs = 253402300800000;   // 10000-01-01T00:00:00Z
    // The fast path takes valid dates from firstMs up to, but not including, endMs. The last
    // millisecond of the year 9999 still passes, while endMs itself goes on to the general
    // formatter.
    if (date.isValid()) {
        const qint64 ms = date.toMSecsSinceEpoch();
        if (ms >= firstMs && ms < endMs) {
            // The writer puts the date between quotation marks and returns the position after the
            // closing one. Skipping the first character and taking two fewer than the written
            // length leaves the bare date: if 22 characters were written, 20 remain. The bytes are
            // copied into the QString before the local buffer goes away.
            char text[jsontext::kQuotedDateBound];
            const char *end = jsontext::writeQuotedDate(text, date);
            return QString::fromLatin1(text + 1, end - text - 2);
        }
    }
    // Invalid dates arrive here too and come out as an empty string, so a record can hold a date
    // key with empty text.
    return date.toUTC().toString(Qt::ISODate);
}

// Makes one line for a message. Folders app in /src/app and docs in /src/docs give "app
// (/src/app), docs (/src/docs)", and a workspace without folders gives an empty string.
QString folderListText(const Workspace &workspace)
{
    QStringList parts;
    for (const Project &folder : workspace.folders) {
        parts.append(folder.name + QStringLiteral(" (") + folder.rootPath + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

// Shows only the settings listed for the agent and silently leaves out whatever else is stored. A
// permissionMode kept from another agent, for example, does not appear for codex. Every agent
// other than codex gets the second list. A listed key that is not stored is absent.
QJsonObject launchSettingsRecord(const AgentProviderLaunchSettings &launch, const QString &agent)
{
    // The key lists stand a second time in writeLaunchSettings. A key added here alone would be
    // missing from the list of jobs. The order does not matter here, because QJsonObject keeps its
    // keys sorted, but it does matter there.
    static const QStringList codexKeys{QStringLiteral("model"), QStringLiteral("reasoningEffort"),
                                       QStringLiteral("sandboxMode")};
    static const QStringList otherKeys{QStringLiteral("model"), QStringLiteral("effort"),
                                       QStringLiteral("permissionMode"), QStringLiteral("allowedTools"),
                                       QStringLiteral("disallowedTools")};
    QJsonObject record;
    for (const QString &key : agent == QLatin1String("codex") ? codexKeys : otherKeys) {
        const auto found = launch.values.constFind(key);
        if (found != launch.values.constEnd()) {
            record.insert(key, jobSettingJson(*found));
        }
    }
    return record;
}

// Builds at most two sentences, first what the user must confirm and then what keeps the schedule
// off. The two are independent, so a new job whose schedule is off gets both. An approved job that
// is manual or already has its schedule on gets nullopt, which the records show as null.
std::optional<QString> nextStepText(const JobApprovalStatus &status, bool isScheduleOn, bool isManual,
                                    const JobAPIPort::ScheduleGate &gate)
{
    QStringList sentences;
    // A changed job is tested first, so that it gets the wording about the change. The second
    // branch then covers the remaining states that are not approved; in the other order a changed
    // job could be told to confirm the job as if it were new.
    if (status.kind() == JobApprovalStatus::Kind::changed) {
        sentences.append(QStringLiteral("The user must confirm this change in Bramblet → Jobs → the job → Review. "
                                        "Until then Bramblet skips the job's scheduled runs."));
    } else if (!status.isApproved()) {
        sentences.append(QStringLiteral("The user must confirm this job in Bramblet → Jobs → the job → Review. "
                                        "Until then Bramblet skips the job's scheduled runs."));
    }
    // The gate matters only to a job that has a schedule which is still off. Once it is on, or
    // when the job is manual, advice to turn it on would be wrong, whatever state the gate
    // reports.
    if (!isScheduleOn && !isManual) {
        using State = JobAPIPort::ScheduleGate::State;
        switch (gate.state) {
        case State::ready:
            sentences.append(QStringLiteral("The schedule is off. The user turns the schedule on in Bramblet."));
            break;
        case State::needsTest:
            sentences.append(scheduleReasonText(gate.reason) +
                             QStringLiteral(" Then the user turns the schedule on in Bramblet."));
            break;
        case State::acceptDenials:
            // One denied tool reads "1 denied tool", three read "3 denied tools". The sentence
            // offers two ways out, because this state can be left by accepting the denials or by
            // changing the allowed tools and testing again.
            sentences.append(QStringLiteral("The last test run had ") +
                             (gate.deniedTools == 1
                                  ? QStringLiteral("1 denied tool")
                                  : QString::number(gate.deniedTools) + QStringLiteral(" denied tools")) +
                             QStringLiteral(". The user turns the schedule on in Bramblet and accepts the denied "
                                            "tools, or the job's allowed tools change and a test runs again."));
            break;
        // Manual jobs are normally held back by the condition above. Should the gate still say
        // manual, no sentence is added, and the result can then be nullopt.
        case State::manual:
            break;
        }
    }
    if (sentences.isEmpty()) {
        return std::nullopt;
    }
    return sentences.join(QLatin1Char(' '));
}

// Builds the record of one job as JSON values, asking the port for whatever the job does not store
// itself. appendJobRecord produces the same content as text, so a key added, dropped or made
// optional here must change there too.
QJsonObject jobRecord(const Job &job, JobAPIPort &port, const QList<Workspace> &workspaces, bool withMemory,
                      const QDateTime &now)
{
    // The day for the counters and the next scheduled time both come from the caller's now, not
    // from the clock. One record, or a list written with a single now, therefore cannot straddle
    // midnight.
    const QDate today = now.toLocalTime().date();
    QJsonObject record{
        {QStringLiteral("id"), jobIdText(job.id)},
        {QStringLiteral("name"), job.name},
        {QStringLiteral("workspaceId"), jobIdText(job.workspaceId)},
        {QStringLiteral("agent"), job.harness.id()},
        {QStringLiteral("prompt"), job.prompt},
        {QStringLiteral("isScheduleOn"), job.isScheduleOn},
        {QStringLiteral("runsOnThisMac"), port.runsOnThisComputer(job)},
        {QStringLiteral("timeoutMinutes"), double(job.limits.timeoutMinutes)},
        {QStringLiteral("dailyAutomaticLimit"), double(job.dailyAutomaticLimit)},
        {QStringLiteral("runsMissedSlot"), job.runsMissedSlot},
        {QStringLiteral("notify"), enumText(job.notify)},
        {QStringLiteral("extraArguments"), jobStringArray(job.extraArguments)},
        {QStringLiteral("isRunning"), port.hasActiveRun(job.id)},
    };
    // The name is a convenience beside workspaceId. If no workspace in the list has the id, the
    // key is absent, while workspaceId still shows what the job points to.
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == job.workspaceId) {
            record.insert(QStringLiteral("workspace"), workspace.name);
            break;
        }
    }
    // Unlike an action, a job has no "no folder chosen" case: when the port finds no folder, the
    // record says null and folderMissing together.
    if (const std::optional<Project> folder = port.jobProject(job)) {
        record.insert(QStringLiteral("folder"), jobFolderRecord(*folder));
    } else {
        record.insert(QStringLiteral("folder"), QJsonValue::Null);
        record.insert(QStringLiteral("folderMissing"),
                      QStringLiteral("The job's folder is no longer in the workspace. Set another folder."));
    }
    record.insert(QStringLiteral("schedule"), jobReadBack(job.schedule.toJson()));
    record.insert(QStringLiteral("scheduleSummary"), job.schedule.summaryText());
    if (job.runsOn) {
        record.insert(QStringLiteral("runsOn"), job.runsOn->name);
    }
    record.insert(QStringLiteral("settings"), launchSettingsRecord(job.launch, job.harness.id()));
    if (job.output.dataSchema) {
        record.insert(QStringLiteral("dataSchema"), *job.output.dataSchema);
    }
    // The layout is given as null when it is unset, while dataSchema just above is left out.
    // Readers can rely on the reportLayout key being there.
    record.insert(QStringLiteral("reportLayout"),
                  job.output.reportLayout ? jobReadBack(job.output.reportLayout->toJson()) : QJsonValue::Null);

    QJsonArray fields;
    for (const JobFieldDeclaration &field : job.fields) {
        QJsonObject entry{{QStringLiteral("name"), field.name}, {QStringLiteral("kind"), enumText(field.kind)}};
        if (field.pattern) {
            entry.insert(QStringLiteral("pattern"), *field.pattern);
        }
        fields.append(entry);
    }
    record.insert(QStringLiteral("fields"), fields);
    record.insert(QStringLiteral("linkHosts"), jobStringArray(job.linkHosts));
    record.insert(QStringLiteral("mcpServers"), jobMCPServersRecord(job.mcpServers));
    QJsonArray memoryKeys;
    for (const JobMemoryKeyDeclaration &key : job.memoryKeys) {
        memoryKeys.append(QJsonObject{{QStringLiteral("key"), key.key}, {QStringLiteral("kind"), enumText(key.kind)}});
    }
    record.insert(QStringLiteral("memoryKeys"), memoryKeys);
    QJsonArray commands;
    for (const JobShellCommand &command : job.commands) {
        commands.append(QJsonObject{
            {QStringLiteral("label"), command.label},
            {QStringLiteral("command"), command.command},
            {QStringLiteral("workingDirectory"),
             command.workingDirectory ? QJsonValue(*command.workingDirectory) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("timeoutMinutes"), double(command.timeoutMinutes)}});
    }
    record.insert(QStringLiteral("commands"), commands);
    record.insert(QStringLiteral("agentStart"), enumText(job.agentStart));
    record.insert(QStringLiteral("commandFailure"), enumText(job.commandFailure));
    // Memory is read from the port only on request. When it was asked for and the job has none,
    // the record holds an empty array; when it was not asked for, the key is absent, so the two
    // cases stay distinct.
    if (withMemory) {
        QJsonArray memory;
        for (const JobMemoryEntry &entry : port.memoryForJob(job.id)) {
            QJsonObject value{{QStringLiteral("key"), entry.key},
                              {QStringLiteral("value"), entry.value},
                              {QStringLiteral("changedAt"), dateText(entry.changedAt)}};
            // An entry without a run has no runId key. The writer in appendJobRecord leaves it out
            // under the same condition.
            if (entry.runId) {
                value.insert(QStringLiteral("runId"), jobIdText(*entry.runId));
            }
            memory.append(value);
        }
        record.insert(QStringLiteral("memory"), memory);
    }
    QJsonArray actions;
    for (const JobAction &action : job.actions) {
        actions.append(jobActionJson(action, job, port, today));
    }
    record.insert(QStringLiteral("actions"), actions);
    if (job.limits.maxBudgetUSD) {
        record.insert(QStringLiteral("maxBudgetUSD"), *job.limits.maxBudgetUSD);
    }
    if (job.acceptedDenialCount) {
        record.insert(QStringLiteral("acceptedDenialCount"), double(*job.acceptedDenialCount));
    }
    // The gate is fetched once and used for both scheduleGate and nextStep, so the advice matches
    // the state shown next to it.
    const JobAPIPort::ScheduleGate gate = port.scheduleGate(job);
    record.insert(QStringLiteral("scheduleGate"), jobScheduleGateRecord(gate));
    const JobApprovalStatus status = port.approvalStatus(job);
    record.insert(QStringLiteral("confirmedOnThisMac"), status.isApproved());
    const std::optional<QString> next =
        nextStepText(status, job.isScheduleOn, job.schedule.kind() == JobSchedule::Kind::manual, gate);
    record.insert(QStringLiteral("nextStep"), next ? QJsonValue(*next) : QJsonValue(QJsonValue::Null));
    // A next run is promised only if the schedule is on and this computer is the one that runs the
    // job. Even then the schedule may have no further date, and in each of these cases the key is
    // left out instead of given as null.
    if (job.isScheduleOn && port.runsOnThisComputer(job)) {
        if (const std::optional<QDateTime> slot = job.schedule.nextDate(now)) {
            record.insert(QStringLiteral("nextRun"), dateText(*slot));
        }
    }
    // The first entry of the list is taken as the last run, so runsForJob has to put the latest
    // run in front. A job that has not run yet has no lastRun key.
    const QList<JobRun> runs = port.runsForJob(job.id);
    if (!runs.isEmpty()) {
        record.insert(QStringLiteral("lastRun"), runSummary(runs.first()));
    }
    return record;
}

// Gives both the stored state and, under "status", the outcome the run works out for itself; the
// two come from different sources and need not be the same word. Whatever a run lacks, such as a
// finish time or a cost, is left out.
QJsonObject runSummary(const JobRun &run)
{
    QJsonObject record{{QStringLiteral("id"), jobIdText(run.id)},
                       {QStringLiteral("trigger"), enumText(run.trigger)},
                       {QStringLiteral("triggerLabel"), jobRunTriggerLabel(run.trigger)},
                       {QStringLiteral("state"), enumText(run.state)},
                       {QStringLiteral("status"), enumText(run.outcome())},
                       {QStringLiteral("headline"), run.statusText()},
                       {QStringLiteral("startedAt"), dateText(run.startedAt)},
                       {QStringLiteral("deniedTools"), double(run.denials.size())}};
    if (run.finishedAt) {
        record.insert(QStringLiteral("finishedAt"), dateText(*run.finishedAt));
    }
    if (run.costUSD) {
        record.insert(QStringLiteral("costUSD"), *run.costUSD);
    }
    if (run.actionId) {
        record.insert(QStringLiteral("actionId"), jobIdText(*run.actionId));
    }
    if (run.itemId) {
        record.insert(QStringLiteral("itemId"), jobIdText(*run.itemId));
    }
    if (run.commandOutcome) {
        record.insert(QStringLiteral("commandOutcome"), enumText(*run.commandOutcome));
    }
    // The two counts appear only if at least one command result exists, so a reader does not see 0
    // of 0 for a run without commands.
    if (run.commandResults && !run.commandResults->isEmpty()) {
        qint64 failed = 0;
        for (const JobCommandResult &result : *run.commandResults) {
            // A command counts as failed if it timed out, has no exit code or ended with a code
            // other than 0. Results with the codes 0, 1 and none give commands 3 and
            // commandsFailed 2. A command that timed out counts even if its code is 0. The exit
            // code is tested for presence before it is read.
            if (result.timedOut || !result.exitCode || *result.exitCode != 0) {
                ++failed;
            }
        }
        record.insert(QStringLiteral("commands"), double(run.commandResults->size()));
        record.insert(QStringLiteral("commandsFailed"), double(failed));
    }
    return record;
}

// The same records written straight as text, for the list of jobs: no JSON values are built, and
// the bytes are those the records above give (the tests compare the two on every field). Keys go in
// the writer's order, which is not the order of the records above.
namespace {

using jsontext::ArrayText;
using jsontext::ObjectText;

void writeJobDate(QByteArray &out, const QDateTime &date)
{
    jsontext::appendQuoted(out, dateText(date));
}

// Passes on the result of appendPretty. A false travels up through writeLaunchSettings and
// writeJobAction to appendJobRecord, which then gives up the whole record.
bool writeJobSetting(QByteArray &out, const AgentSettingValue &value, int depth)
{
    return jsontext::appendPretty(out, jobSettingJson(value), depth);
}

// The depth is the nesting level of the object itself; nested values are given record.depth(). The
// other writers follow the same scheme, and passing the wrong one would shift the indentation and
// break the match with the JSON form.
bool writeLaunchSettings(QByteArray &out, const AgentProviderLaunchSettings &launch, const QString &agent, int depth)
{
    // Text is written in the order of the loop and nothing sorts it later, so these lists must
    // stay in alphabetical order, unlike those in launchSettingsRecord.
    static const char *const codexKeys[] = {"model", "reasoningEffort", "sandboxMode"};
    static const char *const otherKeys[] = {"allowedTools", "disallowedTools", "effort", "model", "permissionMode"};
    const bool codex = agent == QLatin1String("codex");
    ObjectText record(out, depth);
    // The arrays have 3 and 5 elements and so are different types. Wrapping each in a span gives
    // both sides of the choice one type.
    for (const char *key : codex ? std::span<const char *const>(codexKeys) : std::span<const char *const>(otherKeys)) {
        const auto found = launch.values.constFind(QLatin1String(key));
        // The key is written as part of the condition, after the test that the setting exists. The
        // order of the two tests matters: reversed, a missing setting would leave a key without a
        // value in the output.
        if (found != launch.values.constEnd() && !writeJobSetting(record.key(key), *found, record.depth())) {
            return false;
        }
    }
    record.end();
    return true;
}

// The keys stand in alphabetical order, with the optional command and url in their places between
// the others. Moving a line here changes the bytes written.
void writeMCPServer(QByteArray &out, const JobMCPServer &server, int depth)
{
    ObjectText record(out, depth);
    record.strings("arguments", server.arguments);
    if (server.command) {
        record.string("command", *server.command);
    }
    record.strings("environmentNames", server.environmentNames);
    record.string("name", server.name);
    if (server.url) {
        record.string("url", *server.url);
    }
    record.end();
}

// Writes a bare null for an unset list and returns before an ArrayText is opened, since opening
// one would begin an array.
void writeMCPServers(QByteArray &out, const std::optional<QList<JobMCPServer>> &servers, int depth)
{
    if (!servers) {
        out.append("null");
        return;
    }
    ArrayText array(out, depth);
    for (const JobMCPServer &server : *servers) {
        writeMCPServer(array.element(), server, array.depth());
    }
    array.end();
}

void writeJobFolder(QByteArray &out, const Project &project, int depth)
{
    ObjectText record(out, depth);
    record.id("id", project.id);
    record.string("name", project.name);
    record.string("path", project.rootPath);
    record.end();
}

// Returns false only when the arguments of an MCP call cannot be written; the null and command
// forms succeed. After a false the object stays open in out, because end() was not reached.
bool writeJobCall(QByteArray &out, const std::optional<JobCall> &call, int depth)
{
    if (!call) {
        out.append("null");
        return true;
    }
    ObjectText record(out, depth);
    if (const JobCommandCall *command = call->asCommand()) {
        record.strings("arguments", command->arguments);
        record.string("form", u"command");
        record.string("program", command->program);
        if (command->textInput) {
            record.string("textInput", enumText(*command->textInput));
        } else {
            record.null("textInput");
        }
        record.end();
        return true;
    }
    const JobMCPCall *mcp = call->asMCP();
    // These arguments are JSON of the call's own making, not a list of strings, so they go through
    // the general value writer, whose result has to be checked.
    if (!record.value("arguments", mcp->arguments)) {
        return false;
    }
    record.string("form", u"mcp");
    record.string("server", mcp->server);
    if (mcp->serverSettings) {
        writeMCPServer(record.key("serverSettings"), *mcp->serverSettings, record.depth());
    } else {
        record.null("serverSettings");
    }
    record.string("tool", mcp->tool);
    record.end();
    return true;
}

// The keys of each state stand in alphabetical order, which is why message comes before state
// here, although jobScheduleGateRecord names the state first.
void writeScheduleGate(QByteArray &out, const JobAPIPort::ScheduleGate &gate, int depth)
{
    using State = JobAPIPort::ScheduleGate::State;
    ObjectText record(out, depth);
    switch (gate.state) {
    case State::ready:
        record.string("state", u"ready");
        break;
    case State::manual:
        record.string("message", jobManualScheduleText());
        record.string("state", u"manual");
        break;
    case State::needsTest:
        record.string("message", scheduleReasonText(gate.reason));
        record.string("reason", QString::fromLatin1(jobGateReasonName(gate.reason)));
        record.string("state", u"needsTest");
        break;
    case State::acceptDenials:
        record.number("deniedTools", double(gate.deniedTools));
        record.string("state", u"acceptDenials");
        break;
    }
    record.end();
}

// Applies the same day test as jobActionRecordJson, so a counter from an earlier day is written as
// 0 here too. Changing the rule in one place alone would make the two forms disagree.
void writeActionRecord(QByteArray &out, const JobActionRecord &stats, const QDate &today, int depth)
{
    const bool counted = stats.automaticRunsDay && stats.automaticRunsDay->toLocalTime().date() == today;
    ObjectText record(out, depth);
    record.number("approvedEdited", double(stats.approvedEdited));
    record.number("approvedUnchanged", double(stats.approvedUnchanged));
    record.number("automaticFailuresInARow", double(stats.automaticFailuresInARow));
    record.number("automaticRunsToday", double(counted ? stats.automaticRunsToday : 0));
    record.number("failedRuns", double(stats.failedRuns));
    record.number("rejected", double(stats.rejected));
    record.number("rejectionsInARow", double(stats.rejectionsInARow));
    record.end();
}

// Writes one action into an array element that the caller has already begun. On false the output
// ends in the middle of the action, and the caller has to pass the failure on instead of writing
// further.
bool writeJobAction(QByteArray &out, const JobAction &action, const Job &job, JobAPIPort &port, const QDate &today,
                    int depth)
{
    ObjectText record(out, depth);
    if (!writeJobCall(record.key("call"), action.call, record.depth())) {
        return false;
    }
    record.strings("copyIgnoredPaths", action.copyIgnoredPaths);
    record.string("description", action.description);
    record.strings("environment", action.environment);
    // The folder is looked up before anything is written for it, so a missing id and an id that
    // leads nowhere share the null below. The second test of projectId then adds folderMissing for
    // the latter alone.
    std::optional<Project> folder;
    if (action.projectId) {
        folder = port.projectInJobWorkspace(*action.projectId, job);
    }
    if (folder) {
        writeJobFolder(record.key("folder"), *folder, record.depth());
    } else {
        record.null("folder");
        if (action.projectId) {
            record.string("folderMissing", u"The action's folder is no longer in any workspace. Set another folder.");
        }
    }
    record.id("id", action.id);
    record.string("kind", enumText(action.kind));
    writeMCPServers(record.key("mcpServers"), action.mcpServers, record.depth());
    record.string("name", action.name);
    record.strings("networkHosts", action.networkHosts);
    record.string("prompt", action.prompt);
    if (action.kind == JobActionKind::run) {
        writeActionRecord(record.key("record"), port.actionRecord(job.id, action.id), today, record.depth());
        const JobAPIPort::AutomaticGate gate = port.automaticGate(action, job);
        // This inner object writes into the same buffer as the action. It has to be ended before
        // the action's next key is written, or that key would land inside the gate.
        ObjectText gateRecord(record.key("runAutomaticallyGate"), record.depth());
        if (gate.message) {
            gateRecord.string("message", *gate.message);
        }
        gateRecord.string("state", gate.ready ? u"ready" : u"disabled");
        gateRecord.end();
    }
    record.boolean("runsAutomatically", action.runsAutomatically);
    if (!writeLaunchSettings(record.key("settings"), action.launch, job.harness.id(), record.depth())) {
        return false;
    }
    record.string("testCommand", action.testCommand);
    record.boolean("testFirst", action.testFirst);
    record.boolean("usesWorktree", action.usesWorktree);
    record.string("worktreeBase", action.worktreeBase.text());
    record.end();
    return true;
}

// Mirrors runSummary, with the keys in alphabetical order. It can fail only at the cost, the one
// number here whose write result is checked.
bool writeRunSummary(QByteArray &out, const JobRun &run, int depth)
{
    ObjectText record(out, depth);
    if (run.actionId) {
        record.id("actionId", *run.actionId);
    }
    if (run.commandOutcome) {
        record.string("commandOutcome", enumText(*run.commandOutcome));
    }
    // The counting rule is the one in runSummary: timed out, no exit code, or a code other than 0.
    // The loop is repeated here, so both must change together.
    if (run.commandResults && !run.commandResults->isEmpty()) {
        qint64 failed = 0;
        for (const JobCommandResult &result : *run.commandResults) {
            if (result.timedOut || !result.exitCode || *result.exitCode != 0) {
                ++failed;
            }
        }
        record.number("commands", double(run.commandResults->size()));
        record.number("commandsFailed", double(failed));
    }
    // The cost is written inside the condition. A run without a cost skips the call and writes no
    // key, and only a cost that could not be written ends the record.
    if (run.costUSD && !record.number("costUSD", *run.costUSD)) {
        return false;
    }
    record.number("deniedTools", double(run.denials.size()));
    if (run.finishedAt) {
        writeJobDate(record.key("finishedAt"), *run.finishedAt);
    }
    record.string("headline", run.statusText());
    record.id("id", run.id);
    if (run.itemId) {
        record.id("itemId", *run.itemId);
    }
    writeJobDate(record.key("startedAt"), run.startedAt);
    record.string("state", enumText(run.state));
    record.string("status", enumText(run.outcome()));
    record.string("trigger", enumText(run.trigger));
    record.string("triggerLabel", jobRunTriggerLabel(run.trigger));
    record.end();
    return true;
}

} // namespace

// Appends one job at the given depth and returns true when the record is complete. On false, the
// part written so far stays in out, so the caller must discard it or cut the buffer back to its
// earlier size before using it.
bool appendJobRecord(QByteArray &out, const Job &job, JobAPIPort &port, const QList<Workspace> &workspaces,
                     bool withMemory, int depth, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    ObjectText record(out, depth);
    if (job.acceptedDenialCount) {
        record.number("acceptedDenialCount", double(*job.acceptedDenialCount));
    }
    {
        // The block limits the array writer to this one key. end() is called by hand before the
        // block closes, because the next key of the job may follow only after the closing bracket.
        ArrayText actions(record.key("actions"), record.depth());
        for (const JobAction &action : job.actions) {
            if (!writeJobAction(actions.element(), action, job, port, today, actions.depth())) {
                return false;
            }
        }
        actions.end();
    }
    record.string("agent", job.harness.id());
    record.string("agentStart", enumText(job.agentStart));
    record.string("commandFailure", enumText(job.commandFailure));
    {
        ArrayText commands(record.key("commands"), record.depth());
        for (const JobShellCommand &command : job.commands) {
            ObjectText entry(commands.element(), commands.depth());
            entry.string("command", command.command);
            entry.string("label", command.label);
            entry.number("timeoutMinutes", double(command.timeoutMinutes));
            if (command.workingDirectory) {
                entry.string("workingDirectory", *command.workingDirectory);
            } else {
                entry.null("workingDirectory");
            }
            entry.end();
        }
        commands.end();
    }
    // Read here because confirmedOnThisMac comes early in the order of keys, and kept for nextStep
    // much further down, so both rest on the same answer.
    const JobApprovalStatus status = port.approvalStatus(job);
    record.boolean("confirmedOnThisMac", status.isApproved());
    record.number("dailyAutomaticLimit", double(job.dailyAutomaticLimit));
    if (job.output.dataSchema) {
        record.string("dataSchema", *job.output.dataSchema);
    }
    record.strings("extraArguments", job.extraArguments);
    {
        ArrayText fields(record.key("fields"), record.depth());
        for (const JobFieldDeclaration &field : job.fields) {
            ObjectText entry(fields.element(), fields.depth());
            entry.string("kind", enumText(field.kind));
            entry.string("name", field.name);
            if (field.pattern) {
                entry.string("pattern", *field.pattern);
            }
            entry.end();
        }
        fields.end();
    }
    if (const std::optional<Project> folder = port.jobProject(job)) {
        writeJobFolder(record.key("folder"), *folder, record.depth());
    } else {
        record.null("folder");
        record.string("folderMissing", u"The job's folder is no longer in the workspace. Set another folder.");
    }
    record.id("id", job.id);
    record.boolean("isRunning", port.hasActiveRun(job.id));
    record.boolean("isScheduleOn", job.isScheduleOn);
    const QList<JobRun> runs = port.runsForJob(job.id);
    // The key for lastRun is written only after the test for an empty list, as the second half of
    // the condition runs just when there is a run. Here too the first run in the list is taken as
    // the latest.
    if (!runs.isEmpty() && !writeRunSummary(record.key("lastRun"), runs.first(), record.depth())) {
        return false;
    }
    record.strings("linkHosts", job.linkHosts);
    if (job.limits.maxBudgetUSD && !record.number("maxBudgetUSD", *job.limits.maxBudgetUSD)) {
        return false;
    }
    writeMCPServers(record.key("mcpServers"), job.mcpServers, record.depth());
    // The key exists only when memory was asked for. With no entries the loop does nothing, and
    // the array is still opened and ended, which gives an empty array as in jobRecord.
    if (withMemory) {
        ArrayText memory(record.key("memory"), record.depth());
        for (const JobMemoryEntry &entry : port.memoryForJob(job.id)) {
            ObjectText value(memory.element(), memory.depth());
            writeJobDate(value.key("changedAt"), entry.changedAt);
            value.string("key", entry.key);
            if (entry.runId) {
                value.id("runId", *entry.runId);
            }
            value.string("value", entry.value);
            value.end();
        }
        memory.end();
    }
    {
        ArrayText memoryKeys(record.key("memoryKeys"), record.depth());
        for (const JobMemoryKeyDeclaration &key : job.memoryKeys) {
            ObjectText entry(memoryKeys.element(), memoryKeys.depth());
            entry.string("key", key.key);
            entry.string("kind", enumText(key.kind));
            entry.end();
        }
        memoryKeys.end();
    }
    record.string("name", job.name);
    // Asked once and used twice, for nextRun here and for runsOnThisMac below.
    const bool runsHere = port.runsOnThisComputer(job);
    if (job.isScheduleOn && runsHere) {
        if (const std::optional<QDateTime> slot = job.schedule.nextDate(now)) {
            writeJobDate(record.key("nextRun"), *slot);
        }
    }
    // The gate is needed for nextStep, which comes before scheduleGate in the order of keys, so it
    // is fetched here and written later.
    const JobAPIPort::ScheduleGate gate = port.scheduleGate(job);
    if (const std::optional<QString> next =
            nextStepText(status, job.isScheduleOn, job.schedule.kind() == JobSchedule::Kind::manual, gate)) {
        record.string("nextStep", *next);
    } else {
        record.null("nextStep");
    }
    record.string("notify", enumText(job.notify));
    record.string("prompt", job.prompt);
    // Both sides are turned into a QJsonValue so that the choice has one type. An unset layout is
    // written as null, not left out. The object goes straight to the writer, without the read-back
    // that jobRecord does.
    if (!record.value("reportLayout",
                      job.output.reportLayout ? QJsonValue(job.output.reportLayout->toJson())
                                              : QJsonValue(QJsonValue::Null))) {
        return false;
    }
    record.boolean("runsMissedSlot", job.runsMissedSlot);
    if (job.runsOn) {
        record.string("runsOn", job.runsOn->name);
    }
    record.boolean("runsOnThisMac", runsHere);
    if (!record.value("schedule", job.schedule.toJson())) {
        return false;
    }
    writeScheduleGate(record.key("scheduleGate"), gate, record.depth());
    record.string("scheduleSummary", job.schedule.summaryText());
    if (!writeLaunchSettings(record.key("settings"), job.launch, job.harness.id(), record.depth())) {
        return false;
    }
    record.number("timeoutMinutes", double(job.limits.timeoutMinutes));
    // The loop stands this far down because "workspace" sorts near the end. It stops at the first
    // match; going on could write the key twice, which a QJsonObject would absorb but text would
    // not.
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == job.workspaceId) {
            record.string("workspace", workspace.name);
            break;
        }
    }
    record.id("workspaceId", job.workspaceId);
    record.end();
    return true;
}

// Keeps the item's own order of names but drops those for which the job has no action now, for
// example after an action was renamed or removed. The stored item is not changed.
QStringList itemActionNames(const JobItem &item, const Job &job)
{
    QStringList names;
    for (const QString &name : item.actions) {
        if (job.actionNamed(name)) {
            names.append(name);
        }
    }
    return names;
}

// The job must be the one the item belongs to: its id and name go into the record, and its actions
// decide which action names are shown. Optional parts of the item are left out when unset.
QJsonObject itemRecord(const JobItem &item, const Job &job)
{
    QJsonObject fields;
    for (auto it = item.fields.constBegin(); it != item.fields.constEnd(); ++it) {
        fields.insert(it.key(), it.value());
    }
    QJsonObject record{{QStringLiteral("id"), jobIdText(item.id)},
                       {QStringLiteral("jobId"), jobIdText(job.id)},
                       {QStringLiteral("jobName"), job.name},
                       {QStringLiteral("key"), item.key},
                       {QStringLiteral("type"), enumText(item.type)},
                       {QStringLiteral("status"), enumText(item.status)},
                       {QStringLiteral("title"), item.title},
                       {QStringLiteral("fields"), fields},
                       {QStringLiteral("actions"), jobStringArray(itemActionNames(item, job))},
                       {QStringLiteral("createdAt"), dateText(item.createdAt)},
                       {QStringLiteral("updatedAt"), dateText(item.updatedAt)}};
    if (item.parentId) {
        record.insert(QStringLiteral("parentId"), jobIdText(*item.parentId));
    }
    if (item.detail) {
        record.insert(QStringLiteral("detail"), *item.detail);
    }
    if (item.next) {
        record.insert(QStringLiteral("next"), *item.next);
    }
    // An item whose blocks are set but empty gives an empty array; unset blocks give no key.
    if (item.blocks) {
        QJsonArray blocks;
        for (const QJsonValue &block : *item.blocks) {
            blocks.append(block);
        }
        record.insert(QStringLiteral("blocks"), blocks);
    }
    if (item.url) {
        record.insert(QStringLiteral("url"), *item.url);
    }
    if (item.note) {
        record.insert(QStringLiteral("note"), *item.note);
    }
    // The worktree entry gives the number of files, not their names. Whether code files still wait
    // for review is asked of the item, not of the worktree, and is worked out at the time of the
    // call.
    if (item.worktree) {
        const JobItemWorktree &worktree = *item.worktree;
        QJsonObject entry{{QStringLiteral("branch"), worktree.branch},
                          {QStringLiteral("path"), worktree.path},
                          {QStringLiteral("tests"), enumText(worktree.tests)},
                          {QStringLiteral("files"), double(worktree.files.size())},
                          {QStringLiteral("waitsForCodeFileReview"), item.hasUnreviewedCodeFiles()}};
        if (worktree.problem) {
            entry.insert(QStringLiteral("problem"), *worktree.problem);
        }
        if (worktree.baseBranch) {
            entry.insert(QStringLiteral("baseBranch"), *worktree.baseBranch);
        }
        // The lists of copied and skipped paths are separate optionals. Unset leaves the key out,
        // while a list that is set but empty is written as an empty array.
        if (worktree.copiedIgnoredPaths) {
            entry.insert(QStringLiteral("copiedIgnoredPaths"), jobStringArray(*worktree.copiedIgnoredPaths));
        }
        if (worktree.skippedIgnoredPaths) {
            entry.insert(QStringLiteral("skippedIgnoredPaths"), jobStringArray(*worktree.skippedIgnoredPaths));
        }
        record.insert(QStringLiteral("worktree"), entry);
    }
    return record;
}

namespace {

// Counted in bytes of UTF-8, not in characters, so text outside ASCII reaches the limit with fewer
// characters.
constexpr qsizetype kToolOutputLimit = 16384;

// The output as the record gives it: whole, or its first 16 KiB of UTF-8 and a flag.
QString toolOutputText(const QString &output, bool &cut)
{
    // Most outputs are far below the limit in any encoding: three bytes per unit at most.
    cut = false;
    // Avoids the conversion for short texts. 5461 units need at most 16383 bytes and pass here,
    // while 5462 could need 16386 and have to be measured. A character made of two units takes
    // four bytes, so three per unit covers it as well.
    if (output.size() * 3 <= kToolOutputLimit) {
        return output;
    }
    const QByteArray bytes = output.toUtf8();
    // Long in units need not mean long in bytes: 10000 ASCII characters fail the quick test with
    // 30000 but take only 10000 bytes, and so are returned whole.
    if (bytes.size() <= kToolOutputLimit) {
        return output;
    }
    cut = true;
    // Of 6000 characters with three bytes each, 18000 bytes in all, 5461 whole ones fit within the
    // limit. The flag set above is what tells the caller to add outputIsCut.
    return QString::fromUtf8(bytes.left(kToolOutputLimit));
}

// Objects, arrays and strings are passed on. A number, a boolean or null is replaced by null in
// both forms of the record, so the input key still shows that the call had an input.
bool toolInputIsKept(const QJsonValue &input)
{
    return input.isObject() || input.isArray() || input.isString();
}

} // namespace

// Server, input and output are left out when unset. The two flags are written only when true, so a
// missing isError or outputIsCut means false.
QJsonObject toolCallRecord(const QString &tool, const std::optional<QString> &server,
                           const std::optional<QJsonValue> &input, const std::optional<QString> &output, bool isError)
{
    QJsonObject record{{QStringLiteral("tool"), tool}};
    if (server) {
        record.insert(QStringLiteral("server"), *server);
    }
    if (input) {
        record.insert(QStringLiteral("input"), toolInputIsKept(*input) ? *input : QJsonValue(QJsonValue::Null));
    }
    if (output) {
        // The flag is known only after toolOutputText has run, so the output goes in first and
        // outputIsCut follows from it.
        bool cut = false;
        record.insert(QStringLiteral("output"), toolOutputText(*output, cut));
        if (cut) {
            record.insert(QStringLiteral("outputIsCut"), true);
        }
    }
    if (isError) {
        record.insert(QStringLiteral("isError"), true);
    }
    return record;
}

// Lays out by hand the records that toolCallRecord gives, sharing its rules for input and output.
// A false from the input writer leaves the list unfinished in out, and the caller must not use
// that part.
bool appendToolCallRecords(QByteArray &out, const QList<JobEventParser::ToolCall> &calls, int depth)
{
    // The records' keys in the answer's order: input, isError, output, outputIsCut, server, tool.
    if (calls.isEmpty()) {
        // An empty list is closed on the same line, without the line break and indentation that
        // the general path below would write.
        out.append("[]", 2);
        return true;
    }
    // The list stands at depth, its records at depth + 1 and their keys at depth + 2. The name
    // must be passed with its quotation marks, because it is copied as it is.
    const auto key = [&out, depth](const char *name) {
        jsontext::appendIndent(out, depth + 2);
        out.append(name);
        out.append(" : ", 3);
    };
    out.append("[\n", 2);
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const JobEventParser::ToolCall &call = calls[i];
        jsontext::appendIndent(out, depth + 1);
        out.append("{\n", 2);
        if (call.input) {
            key("\"input\"");
            if (!jsontext::appendPretty(out, toolInputIsKept(*call.input) ? *call.input : QJsonValue(QJsonValue::Null),
                                        depth + 2)) {
                return false;
            }
            // Each optional key ends its line with a comma without looking ahead. That works
            // because the tool key follows in every record.
            out.append(",\n", 2);
        }
        if (call.isError) {
            key("\"isError\"");
            out.append("true,\n", 6);
        }
        if (call.output) {
            bool cut = false;
            const QString text = toolOutputText(*call.output, cut);
            key("\"output\"");
            jsontext::appendQuoted(out, text);
            out.append(",\n", 2);
            if (cut) {
                key("\"outputIsCut\"");
                out.append("true,\n", 6);
            }
        }
        if (call.server) {
            key("\"server\"");
            jsontext::appendQuoted(out, *call.server);
            out.append(",\n", 2);
        }
        // Every call has a tool and the key sorts last, so this line closes the record without a
        // comma. A new key that sorts after it would have to take over that role.
        key("\"tool\"");
        jsontext::appendQuoted(out, call.tool);
        out.append('\n');
        jsontext::appendIndent(out, depth + 1);
        // The comma depends on whether another call follows. With two calls the first ends in "},"
        // and the second in "}" alone, as JSON allows no comma before the closing bracket.
        out.append(i + 1 < calls.size() ? "},\n" : "}\n");
    }
    jsontext::appendIndent(out, depth);
    out.append(']');
    return true;
}

// A missing body, an empty one, text that does not parse and JSON whose top level is not an object
// all give nullopt, so a caller cannot tell them apart. A body of {} is a valid, empty object and
// does not count as missing.
std::optional<QJsonObject> jsonBodyObject(const std::optional<QByteArray> &body)
{
    if (!body || body->isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    // The object test is needed beside the parse error, because an array parses without error, and
    // object() on such a document would quietly return an empty object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

} // namespace bramblet::jobroutes
