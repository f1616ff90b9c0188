/*
 * Converts a job run and the records inside it to and from JSON, and defines how runs are compared
 * and hashed. JobRun's fromJson and toJson delegate nested records such as tokens, denials and
 * command results to the same pair of methods on those types. Both directions spell the key names
 * out separately, so a key renamed in one must be renamed in the other or the value is lost on the
 * next load. The enumNames overloads at the top pair enumerators with their texts.
 */
#include "jobs/JobRun.h"

#include "jobs/JobFileJson.h"
#include "model/Json.h"

#include <QHashFunctions>

namespace bramblet {

// The unnamed parameter only selects the overload by its type; its value is not used. The table is
// static, so it outlives the call.
EnumNames<JobRunState> enumNames(JobRunState)
{
    static constexpr EnumName<JobRunState> names[] = {
        {JobRunState::queued, "queued"},           {JobRunState::running, "running"},
        {JobRunState::finished, "finished"},       {JobRunState::failed, "failed"},
        {JobRunState::timedOut, "timedOut"},       {JobRunState::stopped, "stopped"},
        {JobRunState::interrupted, "interrupted"}, {JobRunState::skipped, "skipped"}};
    return names;
}

// Defined by exclusion: skipped and interrupted runs count as ended just like finished ones. A
// state added later would count as ended too unless it is named here.
bool hasEnded(JobRunState state)
{
    return state != JobRunState::queued && state != JobRunState::running;
}

EnumNames<JobRunTrigger> enumNames(JobRunTrigger)
{
    static constexpr EnumName<JobRunTrigger> names[] = {{JobRunTrigger::scheduled, "scheduled"},
                                                        {JobRunTrigger::late, "late"},
                                                        {JobRunTrigger::manual, "manual"},
                                                        {JobRunTrigger::test, "test"},
                                                        {JobRunTrigger::api, "api"},
                                                        {JobRunTrigger::item, "item"},
                                                        {JobRunTrigger::input, "input"},
                                                        {JobRunTrigger::automatic, "automatic"},
                                                        {JobRunTrigger::answer, "answer"}};
    return names;
}

EnumNames<JobCommandOutcome> enumNames(JobCommandOutcome)
{
    static constexpr EnumName<JobCommandOutcome> names[] = {{JobCommandOutcome::agentRan, "agentRan"},
                                                            {JobCommandOutcome::noOutput, "noOutput"},
                                                            {JobCommandOutcome::waitingForAgent, "waitingForAgent"},
                                                            {JobCommandOutcome::dismissed, "dismissed"},
                                                            {JobCommandOutcome::commandsOnly, "commandsOnly"},
                                                            {JobCommandOutcome::commandFailed, "commandFailed"}};
    return names;
}

// These are the reasons that JobAutomaticStarts::noteLimit collects in its list of limits.
EnumNames<JobAutomaticStartLimit> enumNames(JobAutomaticStartLimit)
{
    static constexpr EnumName<JobAutomaticStartLimit> names[] = {
        {JobAutomaticStartLimit::perRun, "perRun"},
        {JobAutomaticStartLimit::dailyLimit, "dailyLimit"},
        {JobAutomaticStartLimit::paused, "paused"},
        {JobAutomaticStartLimit::notApproved, "notApproved"},
        {JobAutomaticStartLimit::tooManyWorktrees, "tooManyWorktrees"},
        {JobAutomaticStartLimit::actionCantRun, "actionCantRun"}};
    return names;
}

// The braces fill the members by position. All four are numbers, so exchanging two of them could
// compile and silently mix up the counts. The two cache counts are optional, unlike input and
// output.
JobTokens JobTokens::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.int64("input"), r.int64("output"), r.optionalInt64("cacheRead"), r.optionalInt64("cacheCreation")};
}

QJsonObject JobTokens::toJson() const
{
    return json::Writer()
        .set("input", input)
        .set("output", output)
        .set("cacheRead", cacheRead)
        .set("cacheCreation", cacheCreation);
}

// The tool's name is read as a required text, while the input may be absent.
JobDenial JobDenial::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("toolName"), r.optionalString("input")};
}

QJsonObject JobDenial::toJson() const
{
    return json::Writer().set("toolName", toolName).set("input", input);
}

// Filled member by member, so the order here is free. The exit code and the stopped flag are
// optional, which keeps "not recorded" apart from 0 and false. The start time goes through the
// jobfile helpers in both directions to keep one date format.
JobCommandResult JobCommandResult::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobCommandResult c;
    c.label = r.string("label");
    c.command = r.string("command");
    c.folder = r.string("folder");
    c.startedAt = jobfile::date(r, QStringLiteral("startedAt"));
    c.duration = r.number("duration");
    c.exitCode = r.optionalInt32("exitCode");
    c.timedOut = r.boolean("timedOut");
    c.stopped = r.optionalBool("stopped");
    c.stdoutBytes = r.int64("stdoutBytes");
    c.stderrBytes = r.int64("stderrBytes");
    c.printedOutput = r.boolean("printedOutput");
    return c;
}

QJsonObject JobCommandResult::toJson() const
{
    return json::Writer()
        .set("label", label)
        .set("command", command)
        .set("folder", folder)
        .set("startedAt", jobfile::dateValue(startedAt))
        .set("duration", duration)
        .set("exitCode", exitCode)
        .set("timedOut", timedOut)
        .set("stopped", stopped)
        .set("stdoutBytes", stdoutBytes)
        .set("stderrBytes", stderrBytes)
        .set("printedOutput", printedOutput);
}

// Counts every call but records each reason once, in the order of first appearance. Two calls with
// perRun and one with paused leave leftForYou three higher and the limits as perRun, paused. The
// count can therefore exceed the length of the list.
void JobAutomaticStarts::noteLimit(JobAutomaticStartLimit limit)
{
    ++leftForYou;
    if (!limits.contains(limit))
        limits.append(limit);
}

// Braces fill by position here too: started comes before leftForYou, and both have the same type.
// The list is converted entry by entry through the enum's names.
JobAutomaticStarts JobAutomaticStarts::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.int64("started"), r.int64("leftForYou"),
            r.requiredList("limits", [](const QJsonValue &v) { return json::toEnum<JobAutomaticStartLimit>(v); })};
}

QJsonObject JobAutomaticStarts::toJson() const
{
    return json::Writer().set("started", started).set("leftForYou", leftForYou).list("limits", limits);
}

// A cheaper and coarser test than operator==, looking only at the id and a few fields that move as
// a run progresses. Runs that differ in, say, prompt, cost or note count as the same here, so a
// field whose change must be noticed has to be added to this comparison.
bool JobRun::sameForChangeDetection(const JobRun &a, const JobRun &b)
{
    // Compares the number of command results instead of their contents, so a newly appended result
    // is noticed but an edit within one is not. No list at all stays distinct from an empty list:
    // nullopt is not equal to 0.
    const auto commandCount = [](const JobRun &run) -> std::optional<qsizetype> {
        if (!run.commandResults)
            return std::nullopt;
        return run.commandResults->size();
    };
    return a.id == b.id && a.state == b.state && a.finishedAt == b.finishedAt && a.seenAt == b.seenAt &&
        a.sessionId == b.sessionId && commandCount(a) == commandCount(b) && a.commandOutcome == b.commandOutcome;
}

// Compares all members, unlike sameForChangeDetection above.
bool JobRun::operator==(const JobRun &) const = default;

// Hashing the id alone agrees with operator==, because equal runs have equal ids. Two versions of
// one run share a hash value and are told apart by the full comparison.
size_t qHash(const JobRun &run, size_t seed)
{
    return qHash(run.id, seed);
}

// Reads a stored run. The choice between the required and the optional reads decides which keys a
// record may lack, so a key added to the format later should be read as optional if records
// written before it are still to load.
JobRun JobRun::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // Shorthand for dates that may be absent. The start time does not use it and goes through the
    // required read.
    const auto date = [&](const char *key) { return jobfile::optionalDate(r, QLatin1String(key)); };
    JobRun run;
    run.id = r.uuid("id");
    run.jobId = r.uuid("jobId");
    run.trigger = r.requiredEnum<JobRunTrigger>("trigger");
    run.scheduledFor = date("scheduledFor");
    run.startedAt = jobfile::date(r, QStringLiteral("startedAt"));
    run.finishedAt = date("finishedAt");
    run.state = r.requiredEnum<JobRunState>("state");
    run.skipReason = r.optionalString("skipReason");
    run.sessionId = r.optionalString("sessionId");
    run.harness = AgentType(r.string("harness"));
    run.folder = r.string("folder");
    run.command = r.requiredStringList("command");
    run.settingsHash = r.string("settingsHash");
    run.prompt = r.string("prompt");
    run.result = r.optionalRecord("result", &JobResult::fromJson);
    run.resultError = r.optionalString("resultError");
    run.finalMessage = r.optionalString("finalMessage");
    run.errorMessage = r.optionalString("errorMessage");
    run.denials = r.requiredList("denials", &JobDenial::fromJson);
    run.costUSD = r.optionalNumber("costUSD");
    run.tokens = r.optionalRecord("tokens", &JobTokens::fromJson);
    run.turns = r.optionalInt64("turns");
    run.exitCode = r.optionalInt32("exitCode");
    run.pid = r.optionalInt32("pid");
    run.processStartTime = date("processStartTime");
    run.seenAt = date("seenAt");
    // Separates a key that is absent, which gives nullopt, from one that is present, which must
    // then hold a list of strings. An empty list thus stays different from one that was not
    // recorded.
    const auto texts = [&](const char *key) -> std::optional<QStringList> {
        if (!r.has(QLatin1String(key)))
            return std::nullopt;
        return r.requiredStringList(QLatin1String(key));
    };
    run.droppedActions = texts("droppedActions");
    run.itemProblems = texts("itemProblems");
    run.memoryWritesDropped = r.optionalInt64("memoryWritesDropped");
    run.memoryProblems = texts("memoryProblems");
    run.actionId = r.optionalUuid("actionId");
    run.itemId = r.optionalUuid("itemId");
    run.actionInput = r.optionalRecord("actionInput", &JobActionInput::fromJson);
    run.note = r.optionalString("note");
    run.noteFromAPI = r.optionalBool("noteFromAPI");
    run.input = r.optionalString("input");
    run.inputFromAPI = r.optionalBool("inputFromAPI");
    run.worktree = r.optionalRecord("worktree", &JobItemWorktree::fromJson);
    run.automaticStarts = r.optionalRecord("automaticStarts", &JobAutomaticStarts::fromJson);
    // Limits stored with a run are read as written: the job's own reading clamps, a run's does not
    // need to, but both refuse a wrong kind.
    run.limits = r.optionalRecord("limits", &JobLimits::fromJson);
    run.answer = r.optionalRecord("answer", &JobAnswerInput::fromJson);
    run.answersRunId = r.optionalUuid("answersRunId");
    run.commandResults = r.optionalList("commandResults", &JobCommandResult::fromJson);
    run.commandOutcome = r.optionalEnum<JobCommandOutcome>("commandOutcome");
    return run;
}

// Writes the keys that fromJson reads. Optional plain values go straight to the writer, whereas
// optional records are tested first, because calling toJson through an empty optional would be
// undefined behaviour.
QJsonObject JobRun::toJson() const
{
    json::Writer w;
    w.set("id", id).set("jobId", jobId).set("trigger", trigger).set("scheduledFor", jobfile::dateValue(scheduledFor));
    w.set("startedAt", jobfile::dateValue(startedAt)).set("finishedAt", jobfile::dateValue(finishedAt));
    w.set("state", state).set("skipReason", skipReason).set("sessionId", sessionId);
    w.set("harness", harness.toJson()).set("folder", folder).set("command", command);
    w.set("settingsHash", settingsHash).set("prompt", prompt);
    if (result)
        w.set("result", result->toJson());
    w.set("resultError", resultError).set("finalMessage", finalMessage).set("errorMessage", errorMessage);
    w.list("denials", denials, &JobDenial::toJson).set("costUSD", costUSD);
    if (tokens)
        w.set("tokens", tokens->toJson());
    w.set("turns", turns).set("exitCode", exitCode).set("pid", pid);
    w.set("processStartTime", jobfile::dateValue(processStartTime)).set("seenAt", jobfile::dateValue(seenAt));
    w.set("droppedActions", droppedActions).set("itemProblems", itemProblems);
    w.set("memoryWritesDropped", memoryWritesDropped).set("memoryProblems", memoryProblems);
    w.set("actionId", actionId).set("itemId", itemId);
    if (actionInput)
        w.set("actionInput", actionInput->toJson());
    w.set("note", note).set("noteFromAPI", noteFromAPI).set("input", input).set("inputFromAPI", inputFromAPI);
    if (worktree)
        w.set("worktree", worktree->toJson());
    if (automaticStarts)
        w.set("automaticStarts", automaticStarts->toJson());
    // Nested records like this one leave their key out altogether when they are not set, and
    // fromJson reads them back as optional.
    if (limits)
        w.set("limits", limits->toJson());
    if (answer)
        w.set("answer", answer->toJson());
    w.set("answersRunId", answersRunId).list("commandResults", commandResults, &JobCommandResult::toJson);
    w.set("commandOutcome", commandOutcome);
    return w;
}

} // namespace bramblet
