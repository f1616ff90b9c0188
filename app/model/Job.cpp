#include "model/Job.h"

#include "model/Json.h"

namespace bramblet {

namespace {

template<class E, std::size_t N>
std::optional<E> fromNames(const char *const (&names)[N], const QString &text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

const char *const kNotifyNames[] = {"attentionOrFailure", "always", "never"};
const char *const kAgentStartNames[] = {"always", "whenOutput", "manually", "never"};
const char *const kCommandFailureNames[] = {"stop", "passToAgent"};

} // namespace

QString rawValue(JobNotify value)
{
    return QString::fromLatin1(kNotifyNames[static_cast<int>(value)]);
}

std::optional<JobNotify> jobNotifyFromRawValue(const QString &text)
{
    return fromNames<JobNotify>(kNotifyNames, text);
}

QString rawValue(JobAgentStart value)
{
    return QString::fromLatin1(kAgentStartNames[static_cast<int>(value)]);
}

std::optional<JobAgentStart> jobAgentStartFromRawValue(const QString &text)
{
    return fromNames<JobAgentStart>(kAgentStartNames, text);
}

QString rawValue(JobCommandFailure value)
{
    return QString::fromLatin1(kCommandFailureNames[static_cast<int>(value)]);
}

std::optional<JobCommandFailure> jobCommandFailureFromRawValue(const QString &text)
{
    return fromNames<JobCommandFailure>(kCommandFailureNames, text);
}

JobMachine JobMachine::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.string("id"), r.string("name")};
}

QJsonObject JobMachine::toJson() const
{
    return json::Writer().set("id", id).set("name", name);
}

JobOutput JobOutput::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobOutput o;
    o.dataSchema = r.optionalString("dataSchema");
    try {
        o.reportLayout = r.optionalRecord("reportLayout", &JobReportLayout::fromJson);
    } catch (const JsonError &) {
        o.reportLayout.reset(); // a damaged layout only loses the layout
    }
    return o;
}

QJsonObject JobOutput::toJson() const
{
    json::Writer w;
    w.set("dataSchema", dataSchema);
    if (reportLayout) {
        w.set("reportLayout", reportLayout->toJson());
    }
    return w;
}

JobLimits JobLimits::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.clampedInt("timeoutMinutes", 30, 1, 240), r.optionalNumber("maxBudgetUSD")};
}

QJsonObject JobLimits::toJson() const
{
    return json::Writer().set("timeoutMinutes", timeoutMinutes).set("maxBudgetUSD", maxBudgetUSD);
}

std::optional<JobAction> Job::actionWithId(const QUuid &actionId) const
{
    for (const JobAction &a : actions) {
        if (a.id == actionId) {
            return a;
        }
    }
    return std::nullopt;
}

std::optional<JobAction> Job::actionNamed(const QString &actionName) const
{
    for (const JobAction &a : actions) {
        if (a.name == actionName) {
            return a;
        }
    }
    return std::nullopt;
}

QSet<QUuid> Job::automaticActionIds() const
{
    QSet<QUuid> ids;
    for (const JobAction &a : actions) {
        if (a.kind == JobActionKind::run && a.runsAutomatically) {
            ids.insert(a.id);
        }
    }
    return ids;
}

Job Job::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Job j;
    j.id = r.uuid("id");
    j.name = r.string("name");
    j.workspaceId = r.uuid("workspaceId");
    j.projectId = r.uuid("projectId");
    j.harness = r.record("harness", &AgentType::fromJson, AgentType::claude());
    j.prompt = r.string("prompt", QString());
    j.schedule = r.record("schedule", &JobSchedule::fromJson, JobSchedule());
    j.isScheduleOn = r.boolean("isScheduleOn", false);
    j.runsOn = r.optionalRecord("runsOn", &JobMachine::fromJson);
    j.launch = r.record("launch", &AgentProviderLaunchSettings::fromJson, AgentProviderLaunchSettings());
    j.output = r.record("output", &JobOutput::fromJson, JobOutput());
    j.limits = r.record("limits", &JobLimits::fromJson, JobLimits());
    j.runsMissedSlot = r.boolean("runsMissedSlot", true);
    j.notify = r.enumValue("notify", &jobNotifyFromRawValue, JobNotify::attentionOrFailure);
    j.extraArguments = r.stringList("extraArguments");
    j.acceptedDenialCount = r.optionalInt64("acceptedDenialCount");
    j.fields = r.list("fields", &JobFieldDeclaration::fromJson);
    j.linkHosts = r.stringList("linkHosts");
    j.memoryKeys = r.list("memoryKeys", &JobMemoryKeyDeclaration::fromJson);
    j.actions = r.list("actions", &JobAction::fromJson);
    j.mcpServers = r.optionalList("mcpServers", &JobMCPServer::fromJson);
    j.commands = r.list("commands", &JobShellCommand::fromJson);
    j.agentStart = r.enumValue("agentStart", &jobAgentStartFromRawValue, JobAgentStart::always);
    j.commandFailure = r.enumValue("commandFailure", &jobCommandFailureFromRawValue, JobCommandFailure::stop);
    j.dailyAutomaticLimit = r.clampedInt("dailyAutomaticLimit", 20, 1, 200);
    j.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
    j.updatedAt = r.date("updatedAt", j.createdAt);
    return j;
}

QJsonObject Job::toJson() const
{
    json::Writer w;
    w.set("id", id)
        .set("name", name)
        .set("workspaceId", workspaceId)
        .set("projectId", projectId)
        .set("harness", harness.rawValue())
        .set("prompt", prompt)
        .set("schedule", schedule.toJson())
        .set("isScheduleOn", isScheduleOn)
        .set("launch", launch.toJson())
        .set("output", output.toJson())
        .set("limits", limits.toJson())
        .set("runsMissedSlot", runsMissedSlot)
        .set("notify", rawValue(notify))
        .set("extraArguments", extraArguments)
        .set("acceptedDenialCount", acceptedDenialCount)
        .list("fields", fields, &JobFieldDeclaration::toJson)
        .set("linkHosts", linkHosts)
        .list("memoryKeys", memoryKeys, &JobMemoryKeyDeclaration::toJson)
        .list("actions", actions, &JobAction::toJson)
        .list("mcpServers", mcpServers, &JobMCPServer::toJson)
        .set("dailyAutomaticLimit", dailyAutomaticLimit)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt);
    if (runsOn) {
        w.set("runsOn", runsOn->toJson());
    }
    if (!commands.isEmpty()) {
        w.list("commands", commands, &JobShellCommand::toJson)
            .set("agentStart", rawValue(agentStart))
            .set("commandFailure", rawValue(commandFailure));
    }
    return w;
}

} // namespace bramblet
