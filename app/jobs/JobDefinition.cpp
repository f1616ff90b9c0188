/*
 * Takes a snapshot of a job's settings, puts a snapshot back into a job, and writes it as JSON or
 * as one canonical byte string for hashing. Building the snapshot leaves out some settings that
 * are at their default or have no effect, and the way back fills those gaps with defaults, so the
 * two directions must agree. The canonical text is written by hand from the fields and not from
 * the JSON form. A new field therefore has to be added to both conversions, both JSON functions
 * and the canonical writer. Key order and spelling are part of the hash.
 */
#include "jobs/JobDefinition.h"

#include "jobs/JobDigest.h"
#include "jobs/JobFileJson.h"
#include "model/Json.h"

#include <QJsonArray>

namespace bramblet {

namespace {

// Makes an empty list and an unset one the same thing in a snapshot. Otherwise two jobs without
// any entries could compare as different and get different hashes.
template<class T>
std::optional<QList<T>> unlessEmpty(const QList<T> &list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

// Keeps the order of the list, so moving an item changes the JSON. An empty list gives an empty
// array.
template<class T>
QJsonArray arrayOf(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

// One compact object written straight from the fields: the caller gives the keys in code point
// order, so the text equals compactBytes(toJson()) without building the JSON values first.
class CanonicalObject {
public:
    // The opening brace is written at once, and no destructor writes the closing one. Each use has
    // to end with close(), or the text stays incomplete.
    explicit CanonicalObject(QByteArray &out)
        : m_out(out)
    {
        m_out.append('{');
    }
    void close() { m_out.append('}'); }

    CanonicalObject &string(const char *key, const QString &value)
    {
        name(key);
        jobfile::appendString(m_out, value);
        return *this;
    }
    // An unset value writes neither key nor comma, because name() is not reached. The dereferenced
    // value picks the plain QString overload, so this does not call itself.
    CanonicalObject &string(const char *key, const std::optional<QString> &value)
    {
        return value ? string(key, *value) : *this;
    }
    CanonicalObject &uuid(const char *key, const QUuid &value) { return string(key, json::uuidText(value)); }
    CanonicalObject &uuid(const char *key, const std::optional<QUuid> &value)
    {
        return value ? uuid(key, *value) : *this;
    }
    // Writes the enum's text as a string, so renaming that text changes the hash of unchanged
    // settings.
    template<NamedEnum E>
    CanonicalObject &enumeration(const char *key, const std::optional<E> &value)
    {
        return value ? string(key, enumText(*value)) : *this;
    }
    CanonicalObject &boolean(const char *key, const std::optional<bool> &value)
    {
        // Tests whether there is a value, not whether it is true: a set false is written as false,
        // and an unset flag is left out.
        if (value) {
            name(key);
            m_out.append(*value ? "true" : "false");
        }
        return *this;
    }
    CanonicalObject &strings(const char *key, const QStringList &values)
    {
        // An empty list is still written, as []. Only the overload for an optional list can leave
        // the key out. With the key "k", the entries a and b become "k":["a","b"].
        name(key);
        m_out.append('[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_out.append(',');
            jobfile::appendString(m_out, values.at(i));
        }
        m_out.append(']');
        return *this;
    }
    CanonicalObject &strings(const char *key, const std::optional<QStringList> &values)
    {
        return values ? strings(key, *values) : *this;
    }
    CanonicalObject &value(const char *key, const QJsonValue &value)
    {
        name(key);
        jobfile::appendCompact(m_out, value);
        return *this;
    }
    // Each item written by `write(out, item)`.
    template<class T, class F>
    CanonicalObject &list(const char *key, const QList<T> &items, F &&write)
    {
        // The callback appends to the same buffer, so it must write exactly one complete JSON
        // value; the brackets and commas come from here.
        name(key);
        m_out.append('[');
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                m_out.append(',');
            write(m_out, items.at(i));
        }
        m_out.append(']');
        return *this;
    }
    template<class T>
    CanonicalObject &records(const char *key, const QList<T> &items)
    {
        // These items pass through toJson() first, unlike the actions, whose fields are written
        // one by one in appendCanonical.
        return list(key, items, [](QByteArray &out, const T &item) { jobfile::appendCompact(out, item.toJson()); });
    }
    template<class T>
    CanonicalObject &records(const char *key, const std::optional<QList<T>> &items)
    {
        return items ? records(key, *items) : *this;
    }

private:
    // Writes the comma before a key instead of after a value, so optional fields that were skipped
    // leave no stray comma. The key is copied without escaping, so it has to be a plain literal
    // without quotation marks or backslashes.
    void name(const char *key)
    {
        if (!m_first)
            m_out.append(',');
        m_first = false;
        m_out.append('"').append(key).append("\":");
    }

    // The buffer belongs to the caller and must outlive this object. Nested objects share it,
    // which puts their text in the right place without copying.
    QByteArray &m_out;
    bool m_first = true;
};

void appendCanonical(QByteArray &out, const JobDefinition::Action &a)
{
    // The calls below follow the sorted order of the keys, so a new key goes in its sorted place
    // and not at the end. For example, testCommand comes before testFirst because "C" sorts before
    // "F".
    CanonicalObject o(out);
    if (a.call)
        o.value("call", a.call->toJson());
    o.strings("copyIgnoredPaths", a.copyIgnoredPaths).string("description", a.description);
    o.strings("environment", a.environment).string("folderPath", a.folderPath).uuid("id", a.id);
    // Wrapping the plain enum in an optional lets it use the one enumeration method; since it is
    // set, the key is written for each action.
    o.enumeration("kind", std::optional(a.kind)).value("launch", a.launch.toJson());
    o.records("mcpServers", a.mcpServers).string("name", a.name).strings("networkHosts", a.networkHosts);
    o.uuid("projectId", a.projectId).string("prompt", a.prompt).string("testCommand", a.testCommand);
    o.boolean("testFirst", a.testFirst).boolean("usesWorktree", a.usesWorktree);
    o.string("worktreeBase", a.worktreeBase);
    o.close();
}

// Tells a missing key from an empty array: the first gives no value, the second a set but empty
// list, and the two do not compare as equal.
std::optional<QStringList> optionalTexts(const json::Reader &r, const char *key)
{
    if (!r.has(QLatin1String(key)))
        return std::nullopt;
    return r.requiredStringList(QLatin1String(key));
}

} // namespace

JobDefinition::Action JobDefinition::Action::of(const JobAction &action, const JobFolderLookup &folder)
{
    Action a;
    a.id = action.id;
    a.name = action.name;
    a.description = action.description;
    a.kind = action.kind;
    a.prompt = action.prompt;
    a.projectId = action.projectId;
    // The path is stored next to the project's identifier, so a project that moves to another
    // folder changes the definition even though its identifier stays the same.
    a.folderPath = folder(action.projectId);
    a.launch = action.launch;
    // With the worktree off, none of these settings are copied, so editing them then does not
    // change the definition. With it on, defaults are still left out: testFirst is stored only
    // when false, and the base only when it is not the default branch.
    if (action.usesWorktree) {
        a.usesWorktree = true;
        a.testCommand = action.effectiveTestCommand();
        a.networkHosts = unlessEmpty(action.normalizedNetworkHosts());
        if (!action.testFirst)
            a.testFirst = false;
        a.copyIgnoredPaths = unlessEmpty(action.copyIgnoredPaths);
        if (action.worktreeBase.kind() != JobWorktreeBase::Kind::defaultBranch)
            a.worktreeBase = action.worktreeBase.text();
    }
    a.call = action.call;
    a.environment = unlessEmpty(action.environment);
    a.mcpServers = action.mcpServers;
    return a;
}

JobAction JobDefinition::Action::jobAction(bool runsAutomatically) const
{
    JobAction action;
    action.id = id;
    action.name = name;
    action.description = description;
    action.kind = kind;
    action.prompt = prompt;
    action.projectId = projectId;
    action.launch = launch;
    action.call = call;
    action.mcpServers = mcpServers;
    action.runsAutomatically = runsAutomatically;
    // The fallbacks stand for what `of` left out: no usesWorktree means false, no testFirst means
    // true. An action without a worktree comes back with empty hosts, paths and test command,
    // since the snapshot does not hold them.
    action.testCommand = testCommand.value_or(QString());
    action.usesWorktree = usesWorktree.value_or(false);
    action.networkHosts = networkHosts.value_or(QStringList());
    action.testFirst = testFirst.value_or(true);
    action.copyIgnoredPaths = copyIgnoredPaths.value_or(QStringList());
    // The first fallback covers an unset base, the second a text that fromText cannot turn into
    // one.
    action.worktreeBase =
        JobWorktreeBase::fromText(worktreeBase.value_or(QString())).value_or(JobWorktreeBase::defaultBranch());
    action.environment = environment.value_or(QStringList());
    return action;
}

JobDefinition::Action JobDefinition::Action::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Action a;
    a.id = r.uuid("id");
    a.name = r.string("name");
    a.description = r.string("description");
    a.kind = r.requiredEnum<JobActionKind>("kind");
    a.prompt = r.string("prompt");
    a.projectId = r.optionalUuid("projectId");
    a.folderPath = r.string("folderPath");
    a.launch = r.requiredRecord("launch", &AgentProviderLaunchSettings::fromJson);
    // From here to worktreeBase the keys are optional, because `of` sets them only for an action
    // that uses a worktree.
    a.usesWorktree = r.optionalBool("usesWorktree");
    a.testCommand = r.optionalString("testCommand");
    a.networkHosts = optionalTexts(r, "networkHosts");
    a.testFirst = r.optionalBool("testFirst");
    a.copyIgnoredPaths = optionalTexts(r, "copyIgnoredPaths");
    a.worktreeBase = r.optionalString("worktreeBase");
    a.call = r.optionalRecord("call", &JobCall::fromJson);
    a.environment = optionalTexts(r, "environment");
    a.mcpServers = r.optionalList("mcpServers", &JobMCPServer::fromJson);
    return a;
}

QJsonObject JobDefinition::Action::toJson() const
{
    json::Writer w;
    w.set("id", id).set("name", name).set("description", description).set("kind", kind).set("prompt", prompt);
    w.set("projectId", projectId).set("folderPath", folderPath).set("launch", launch.toJson());
    w.set("usesWorktree", usesWorktree).set("testCommand", testCommand).set("networkHosts", networkHosts);
    w.set("testFirst", testFirst).set("copyIgnoredPaths", copyIgnoredPaths).set("worktreeBase", worktreeBase);
    // The call is a record that has to be converted through its own toJson(), which needs a value
    // to be there.
    if (call)
        w.set("call", call->toJson());
    w.set("environment", environment);
    if (mcpServers)
        w.set("mcpServers", arrayOf(*mcpServers));
    return w;
}

JobDefinition JobDefinition::of(const Job &job, const JobFolderLookup &folder)
{
    JobDefinition d;
    d.harness = job.harness;
    d.projectId = job.projectId;
    d.prompt = job.prompt;
    d.launch = job.launch;
    d.extraArguments = job.extraArguments;
    d.fields = job.fields;
    d.linkHosts = job.linkHosts;
    d.folderPath = folder(std::nullopt);
    d.dataSchema = job.output.dataSchema;
    d.reportLayout = job.output.reportLayout;
    d.memoryKeys = unlessEmpty(job.memoryKeys);
    d.mcpServers = job.mcpServers;
    // How the agent starts and what a failed command does are stored only next to commands. In a
    // job without commands, changing either one leaves the definition as it was.
    if (!job.commands.isEmpty()) {
        d.commands = job.commands;
        d.agentStart = job.agentStart;
        d.commandFailure = job.commandFailure;
    }
    for (const JobAction &action : job.actions)
        d.actions.append(Action::of(action, folder));
    return d;
}

Job JobDefinition::revertedJob(const Job &current) const
{
    // Starting from a copy keeps each member that is not assigned below. The output is changed one
    // member at a time for the same reason. The folder path is not put back, as it came from a
    // lookup and not from the job.
    Job job = current;
    job.harness = harness;
    job.projectId = projectId;
    job.prompt = prompt;
    job.launch = launch;
    job.extraArguments = extraArguments;
    job.fields = fields;
    job.linkHosts = linkHosts;
    job.mcpServers = mcpServers;
    job.output.dataSchema = dataSchema;
    job.output.reportLayout = reportLayout;
    job.memoryKeys = memoryKeys.value_or(QList<JobMemoryKeyDeclaration>());
    job.commands = commands.value_or(QList<JobShellCommand>());
    job.agentStart = agentStart.value_or(JobAgentStart::always);
    job.commandFailure = commandFailure.value_or(JobCommandFailure::stop);
    // The list is rebuilt from the snapshot: actions added since are dropped, and actions deleted
    // since come back.
    job.actions.clear();
    for (const Action &action : actions) {
        const std::optional<JobAction> existing = current.actionWithId(action.id);
        // An action that is still in the job keeps its current automatic setting. One that is
        // brought back has no current counterpart and gets false, so the revert does not switch it
        // to automatic.
        job.actions.append(action.jobAction(existing && existing->runsAutomatically));
    }
    return job;
}

QByteArray JobDefinition::canonicalText() const
{
    QByteArray out;
    try {
        CanonicalObject o(out);
        // Actions go through appendCanonical and keep their list order, so swapping two of them
        // changes the text and the hash.
        o.list("actions", actions, [](QByteArray &text, const Action &action) { appendCanonical(text, action); });
        // Sorting is by code point, so capitals come before small letters: commandFailure precedes
        // commands because "F" is lower than "s".
        o.enumeration("agentStart", agentStart).enumeration("commandFailure", commandFailure);
        o.records("commands", commands).string("dataSchema", dataSchema).strings("extraArguments", extraArguments);
        o.records("fields", fields).string("folderPath", folderPath).value("harness", harness.toJson());
        o.value("launch", launch.toJson()).strings("linkHosts", linkHosts).records("mcpServers", mcpServers);
        o.records("memoryKeys", memoryKeys).uuid("projectId", projectId).string("prompt", prompt);
        if (reportLayout)
            o.value("reportLayout", reportLayout->toJson());
        o.close();
    } catch (const JsonError &) {
        // The buffer may already hold the start of the text here. Returning an empty array instead
        // keeps a partial text from being hashed or compared.
        return {};
    }
    return out;
}

QString JobDefinition::hash() const
{
    // Without this check a text that could not be written would be hashed as empty input, and all
    // such definitions would share one digest that looks real.
    const QByteArray text = canonicalText();
    return text.isEmpty() ? QString() : jobdigest::sha256Hex(text);
}

JobDefinition JobDefinition::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobDefinition d;
    d.harness = AgentType(r.string("harness"));
    d.projectId = r.uuid("projectId");
    d.folderPath = r.string("folderPath");
    d.prompt = r.string("prompt");
    d.launch = r.requiredRecord("launch", &AgentProviderLaunchSettings::fromJson);
    d.extraArguments = r.requiredStringList("extraArguments");
    d.dataSchema = r.optionalString("dataSchema");
    d.fields = r.requiredList("fields", &JobFieldDeclaration::fromJson);
    d.linkHosts = r.requiredStringList("linkHosts");
    // This list may be missing, as may mcpServers and commands below, while fields and actions are
    // required. That fits toJson, which writes the required ones even when they are empty.
    d.memoryKeys = r.optionalList("memoryKeys", &JobMemoryKeyDeclaration::fromJson);
    d.actions = r.requiredList("actions", &Action::fromJson);
    d.mcpServers = r.optionalList("mcpServers", &JobMCPServer::fromJson);
    d.commands = r.optionalList("commands", &JobShellCommand::fromJson);
    d.agentStart = r.optionalEnum<JobAgentStart>("agentStart");
    d.commandFailure = r.optionalEnum<JobCommandFailure>("commandFailure");
    d.reportLayout = r.optionalRecord("reportLayout", &JobReportLayout::fromJson);
    return d;
}

QJsonObject JobDefinition::toJson() const
{
    json::Writer w;
    w.set("harness", harness.toJson()).set("projectId", projectId).set("folderPath", folderPath);
    w.set("prompt", prompt).set("launch", launch.toJson()).set("extraArguments", extraArguments);
    w.set("dataSchema", dataSchema).set("fields", arrayOf(fields)).set("linkHosts", linkHosts);
    // Optional lists are written only when set, so that reading them back gives an unset member
    // again and the round trip compares as equal.
    if (memoryKeys)
        w.set("memoryKeys", arrayOf(*memoryKeys));
    w.set("actions", arrayOf(actions));
    if (mcpServers)
        w.set("mcpServers", arrayOf(*mcpServers));
    if (commands)
        w.set("commands", arrayOf(*commands));
    w.set("agentStart", agentStart).set("commandFailure", commandFailure);
    if (reportLayout)
        w.set("reportLayout", reportLayout->toJson());
    return w;
}

} // namespace bramblet
