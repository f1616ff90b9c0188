/*
 * Reads and writes jobs and their nested records as JSON, and looks up a job's actions.
 * Job::fromJson hands each nested object to that type's own fromJson, and toJson mirrors this on
 * the way out. Most keys have a fallback, while a few, such as the ids and the name, are read
 * without one. The enum tables at the end supply the stored text for the enum fields.
 */
#include "model/Job.h"

#include "model/Json.h"

namespace bramblet {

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
    // Only the layout read is guarded. An error from reading the schema above still reaches the
    // caller, and so does an exception of another type.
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
    // The arguments are the fallback 30 and the bounds 1 and 240, so a stored 500 becomes 240 and
    // a stored 0 becomes 1.
    return {r.clampedInt("timeoutMinutes", 30, 1, 240), r.optionalNumber("maxBudgetUSD")};
}

QJsonObject JobLimits::toJson() const
{
    return json::Writer().set("timeoutMinutes", timeoutMinutes).set("maxBudgetUSD", maxBudgetUSD);
}

// Returns a copy of the first match, so changing the result does not change the job.
std::optional<JobAction> Job::actionWithId(const QUuid &actionId) const
{
    for (const JobAction &a : actions) {
        if (a.id == actionId) {
            return a;
        }
    }
    return std::nullopt;
}

// Nothing here enforces unique names; with duplicates, the earliest action in the list wins.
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
        // The flag alone is not enough: a call action marked as automatic is left out.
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
    // Stored as the plain id text that toJson writes, not as an object.
    j.harness = r.record("harness", &AgentType::fromJson, AgentType::claude());
    j.prompt = r.string("prompt", QString());
    j.schedule = r.record("schedule", &JobSchedule::fromJson, JobSchedule());
    j.isScheduleOn = r.boolean("isScheduleOn", false);
    j.runsOn = r.optionalRecord("runsOn", &JobMachine::fromJson);
    j.launch = r.record("launch", &AgentProviderLaunchSettings::fromJson, AgentProviderLaunchSettings());
    j.output = r.record("output", &JobOutput::fromJson, JobOutput());
    j.limits = r.record("limits", &JobLimits::fromJson, JobLimits());
    j.runsMissedSlot = r.boolean("runsMissedSlot", true);
    j.notify = r.enumValue("notify", JobNotify::attentionOrFailure);
    j.extraArguments = r.stringList("extraArguments");
    j.acceptedDenialCount = r.optionalInt64("acceptedDenialCount");
    j.fields = r.list("fields", &JobFieldDeclaration::fromJson);
    j.linkHosts = r.stringList("linkHosts");
    j.memoryKeys = r.list("memoryKeys", &JobMemoryKeyDeclaration::fromJson);
    j.actions = r.list("actions", &JobAction::fromJson);
    // Kept optional because an absent list means every server and an empty one means none; a plain
    // list would merge the two.
    j.mcpServers = r.optionalList("mcpServers", &JobMCPServer::fromJson);
    j.commands = r.list("commands", &JobShellCommand::fromJson);
    j.agentStart = r.enumValue("agentStart", JobAgentStart::always);
    j.commandFailure = r.enumValue("commandFailure", JobCommandFailure::stop);
    j.dailyAutomaticLimit = r.clampedInt("dailyAutomaticLimit", 20, 1, 200);
    j.createdAt = r.date("createdAt", json::referenceDate());
    // Must follow createdAt, which serves as its fallback: a job stored without an update time
    // counts as last updated when it was created.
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
        .set("harness", harness.id())
        .set("prompt", prompt)
        .set("schedule", schedule.toJson())
        .set("isScheduleOn", isScheduleOn)
        .set("launch", launch.toJson())
        .set("output", output.toJson())
        .set("limits", limits.toJson())
        .set("runsMissedSlot", runsMissedSlot)
        .set("notify", enumText(notify))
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
    // An absent machine leaves the key out, and fromJson then reads it back as absent.
    if (runsOn) {
        w.set("runsOn", runsOn->toJson());
    }
    // The start and failure settings are written only along with commands. A job without commands
    // therefore reads them back as always and stop, whatever it held before saving.
    if (!commands.isEmpty()) {
        w.list("commands", commands, &JobShellCommand::toJson)
            .set("agentStart", enumText(agentStart))
            .set("commandFailure", enumText(commandFailure));
    }
    return w;
}

// The unnamed parameter only selects the overload by its type; its value is not used. These
// strings are the stored form, so renaming one changes how existing job files are read.
EnumNames<JobNotify> enumNames(JobNotify)
{
    static constexpr EnumName<JobNotify> names[] = {{JobNotify::attentionOrFailure, "attentionOrFailure"},
                                                    {JobNotify::always, "always"},
                                                    {JobNotify::never, "never"}};
    return names;
}

EnumNames<JobAgentStart> enumNames(JobAgentStart)
{
    // A new enumerator needs an entry here too, since toJson gets its text through enumText.
    static constexpr EnumName<JobAgentStart> names[] = {{JobAgentStart::always, "always"},
                                                        {JobAgentStart::whenOutput, "whenOutput"},
                                                        {JobAgentStart::manually, "manually"},
                                                        {JobAgentStart::never, "never"}};
    return names;
}

EnumNames<JobCommandFailure> enumNames(JobCommandFailure)
{
    static constexpr EnumName<JobCommandFailure> names[] = {{JobCommandFailure::stop, "stop"},
                                                            {JobCommandFailure::passToAgent, "passToAgent"}};
    return names;
}

} // namespace bramblet
