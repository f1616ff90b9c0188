/*
 * Turns a job and the definition of its harness into the argument list for one run, together with
 * what the caller needs to follow that run: event format, schema, session id and MCP servers.
 * build fills the templates of the harness's headless block and then adds permissions or a
 * sandbox, the model, limits, extra arguments and the prompt, in that order. The helpers before it
 * read the launch settings and put them into the options of each event format. For a run in a
 * worktree, sandboxArguments takes the place of the ordinary permission arguments and passes its
 * rules as inline JSON settings. The schema and server configuration files are only named here, so
 * they have to be written before the command starts.
 */
#include "job_runner/JobCommandBuilder.h"

#include "agents/AgentLaunchPreparation.h"
#include "agents/HarnessRegistry.h"
#include "job_runner/JobPrivatePlaces.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobMCPServers.h"
#include "jobs/JobTexts.h"
#include "model/AgentLaunchSettings.h"
#include "model/Paths.h"
#include "model/Project.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace bramblet {

namespace {

// What claudeMode falls back to. permissionArguments also compares with it to pick the mode for
// grok.
const QString kDefaultMode = QStringLiteral("default");

// A text setting counts when it is text and not blank; it is used trimmed.
std::optional<QString> launchText(const AgentProviderLaunchSettings &launch, const QString &key)
{
    const auto it = launch.values.constFind(key);
    if (it == launch.values.constEnd() || !it->asString())
        return std::nullopt;
    const QString trimmed = it->asString()->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A missing setting and one that is not a list both give an empty list, so callers need to test
// only for emptiness.
QStringList launchList(const AgentProviderLaunchSettings &launch, const QString &key)
{
    const auto it = launch.values.constFind(key);
    if (it == launch.values.constEnd() || !it->asStringList())
        return {};
    return normalizedStringList(*it->asStringList());
}

// Only the listed modes pass. A setting such as "plan" is not among them and becomes "default", so
// a mistyped or unsupported mode never reaches the command line. The grok format uses this as
// well.
QString claudeMode(const AgentProviderLaunchSettings &launch)
{
    static const QStringList known = {kDefaultMode, QStringLiteral("acceptEdits"), QStringLiteral("auto"),
                                      QStringLiteral("bypassPermissions")};
    const std::optional<QString> mode = launchText(launch, QStringLiteral("permissionMode"));
    return mode && known.contains(*mode) ? *mode : kDefaultMode;
}

// The values for the placeholders of a harness template. build fills one set per run and, to
// continue a conversation, uses a copy in which only the session id differs.
struct TemplateValues {
    QString sessionId;
    QString workingDirectory;
    QString jobName;
    QString schemaText;
    QString schemaFile;
    QString resultFile;
};

// Each entry stays a single argument whatever is filled in: "--name" and "{jobName}" with the
// title "Weekly report" give two arguments, not three. An entry without a placeholder passes
// unchanged.
QStringList filledTemplate(const QStringList &entries, const TemplateValues &values)
{
    QStringList filled;
    filled.reserve(entries.size());
    for (QString entry : entries) {
        // In this order, so a value holding a later placeholder has it filled too.
        entry.replace(QLatin1String("{sessionId}"), values.sessionId);
        entry.replace(QLatin1String("{workingDirectory}"), values.workingDirectory);
        entry.replace(QLatin1String("{jobName}"), values.jobName);
        entry.replace(QLatin1String("{schemaText}"), values.schemaText);
        entry.replace(QLatin1String("{schemaFile}"), values.schemaFile);
        entry.replace(QLatin1String("{resultFile}"), values.resultFile);
        filled << entry;
    }
    return filled;
}

// Translates the permission settings into the options of the event format. Used only for runs
// without a sandbox; sandboxArguments sets its own mode and lists.
QStringList permissionArguments(JobEventFormat format, const AgentProviderLaunchSettings &launch,
                                const HarnessDefinition::Headless &headless)
{
    const QStringList allow = launchList(launch, QStringLiteral("allowedTools"));
    const QStringList deny = launchList(launch, QStringLiteral("disallowedTools"));
    QStringList arguments;
    switch (format) {
    case JobEventFormat::claude:
        arguments << QStringLiteral("--permission-mode") << claudeMode(launch) << QStringLiteral("--permission-prompts")
                  << QStringLiteral("none");
        // An empty list leaves its option out, here and for the denied tools, so the option never
        // stands without a value and can't take the next argument for one.
        if (!allow.isEmpty())
            arguments << QStringLiteral("--allowedTools") << allow;
        if (!deny.isEmpty())
            arguments << QStringLiteral("--disallowedTools") << deny;
        break;
    case JobEventFormat::codex: {
        // The first entry is the fallback for an unset or unknown mode, so the strictest one has
        // to stay at the head of the list.
        static const QStringList modes = {QStringLiteral("read-only"), QStringLiteral("workspace-write"),
                                          QStringLiteral("danger-full-access")};
        const std::optional<QString> mode = launchText(launch, QStringLiteral("sandboxMode"));
        arguments << QStringLiteral("-s") << (mode && modes.contains(*mode) ? *mode : modes.first());
        break;
    }
    // The modes are those of claudeMode, except that default becomes dontAsk. Each rule gets an
    // option of its own: the allowed rules A and B give --allow A --allow B, where the claude
    // format puts both behind one option.
    case JobEventFormat::grok: {
        const QString mode = claudeMode(launch);
        arguments << QStringLiteral("--permission-mode") << (mode == kDefaultMode ? QStringLiteral("dontAsk") : mode);
        for (const QString &rule : allow)
            arguments << QStringLiteral("--allow") << rule;
        for (const QString &rule : deny)
            arguments << QStringLiteral("--deny") << rule;
        break;
    }
    case JobEventFormat::opencode:
    case JobEventFormat::text:
        // Here the harness definition says which arguments a permission level stands for. Nothing
        // is added when it returns no level for the setting.
        if (const auto level = headless.permission(launchText(launch, QStringLiteral("permissionMode"))))
            arguments << level->arguments;
        break;
    }
    return arguments;
}

// Adds the model and effort settings. One that is unset or blank adds nothing, which leaves the
// choice to the harness. The claude and codex options are fixed here; for the other formats they
// come from the harness definition.
QStringList modelArguments(JobEventFormat format, const AgentProviderLaunchSettings &launch,
                           const HarnessDefinition::Headless &headless)
{
    const std::optional<QString> model = launchText(launch, QStringLiteral("model"));
    QStringList arguments;
    switch (format) {
    case JobEventFormat::claude:
        if (model)
            arguments << QStringLiteral("--model") << *model;
        if (const auto effort = launchText(launch, QStringLiteral("effort")))
            arguments << QStringLiteral("--effort") << *effort;
        break;
    case JobEventFormat::codex:
        if (model)
            arguments << QStringLiteral("-m") << *model;
        // An effort of high gives the single argument model_reasoning_effort="high", with the
        // quotes as part of the value.
        if (const auto effort = launchText(launch, QStringLiteral("reasoningEffort")))
            arguments << QStringLiteral("-c") << QStringLiteral("model_reasoning_effort=\"%1\"").arg(*effort);
        break;
    case JobEventFormat::grok:
    case JobEventFormat::opencode:
    case JobEventFormat::text: {
        // Adds something only when there is both a value and a template for it. The entries "-m"
        // and "{model}" with the model x give -m x, and a harness without a template ignores the
        // setting.
        const auto templated = [&](const std::optional<QString> &value, const std::optional<QStringList> &entries,
                                   QLatin1String placeholder) {
            if (!value || !entries)
                return;
            for (QString entry : *entries)
                arguments << entry.replace(placeholder, *value);
        };
        templated(model, headless.model, QLatin1String("{model}"));
        templated(launchText(launch, QStringLiteral("effort")), headless.effort, QLatin1String("{effort}"));
        break;
    }
    }
    return arguments;
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString ruleToolName(const QString &rule)
{
    const qsizetype paren = rule.indexOf(u'(');
    QString name = paren < 0 ? rule : rule.left(paren);
    while (name.startsWith(u' ') || name.startsWith(u'\t'))
        name.remove(0, 1);
    while (name.endsWith(u' ') || name.endsWith(u'\t'))
        name.chop(1);
    return name;
}

} // namespace

// Quotes each argument on its own before joining, so one that holds spaces or quotes is still a
// single word to the shell. The first word is the program, as build puts it into the same list.
QString JobCommand::shellQuotedCommandLine() const
{
    QStringList words;
    words.reserve(arguments.size());
    for (const QString &argument : arguments)
        words << shellQuoteArgument(argument);
    return words.join(u' ');
}

JobCommandBuilder::BuildError::BuildError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

// build passes the harness's id when the registry has no definition, since there is no display
// name to use then.
JobCommandBuilder::BuildError JobCommandBuilder::BuildError::noHeadless(const QString &name)
{
    return BuildError(Kind::noHeadless,
                      name + QStringLiteral(" can't run jobs: its harness file has no headless block."));
}

JobCommandBuilder::BuildError JobCommandBuilder::BuildError::invalidDataSchema(const QString &message)
{
    return BuildError(Kind::invalidDataSchema, QStringLiteral("The result data schema is not valid JSON: ") + message);
}

JobCommandBuilder::BuildError JobCommandBuilder::BuildError::cantResume(const QString &name)
{
    return BuildError(Kind::cantResume,
                      name +
                          QStringLiteral(" can't continue a job's conversation with the run's own "
                                         "sandbox, so Bramblet doesn't answer its questions."));
}

JobCommandBuilder::BuildError JobCommandBuilder::BuildError::noSandbox()
{
    return BuildError(Kind::noSandbox,
                      QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop "
                                     "the agent's commands from reading files outside the worktree"));
}

QString JobCommandBuilder::BuildError::domain() const
{
    return QStringLiteral("JobCommandBuilder.BuildError");
}

// Puts the command together without starting anything. It throws BuildError when the harness has
// no headless block, can't continue a conversation or can't be sandboxed.
JobCommand JobCommandBuilder::build(const BuildInput &input, const HarnessRegistry &registry,
                                    const JobReportTexts &reports)
{
    const QString harnessId = input.job.harness.id();
    const std::optional<HarnessDefinition> definition = registry.definition(harnessId);
    if (!definition)
        throw BuildError::noHeadless(harnessId);
    if (!definition->headless)
        throw BuildError::noHeadless(definition->name);
    const HarnessDefinition::Headless &headless = *definition->headless;

    JobCommand command;
    // A harness that names no native format, or one that isn't known, is read as plain text. The
    // options chosen below depend on this format and not on the harness's id, so another harness
    // that declares claude events also gets the claude options.
    command.format = headless.events.native
        ? jobEventFormatNamed(*headless.events.native).value_or(JobEventFormat::text)
        : JobEventFormat::text;
    const bool isClaude = command.format == JobEventFormat::claude;

    QStringList actionNames;
    for (const JobAction &action : input.job.actions)
        actionNames << action.name;
    // Has to be made before the template values, which carry it, and it is used again in the
    // prompt of a harness without a schema option.
    command.schemaText =
        resultSchema(input.job.output.dataSchema, actionNames, input.hasMemory, input.reportLayout, reports);

    const QString schemaFile = paths::join(input.runFolder, QStringLiteral("schema.json"));
    const QString resultFile = paths::join(input.runFolder, QStringLiteral("result.json"));
    // Made for every run, even when no template uses it. It is reported to the caller further down
    // only if the harness was really given it.
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Filled by position in the order of the struct's fields. They are all strings, so the
    // compiler would not notice two of them swapped.
    const TemplateValues values{sessionId, input.workingDirectory, input.runTitle, command.schemaText, schemaFile,
                                resultFile};

    // A reference, so everything added below goes straight into the command. The program itself is
    // the first entry.
    QStringList &arguments = command.arguments;
    arguments << definition->binary;
    if (!input.resumeSessionId) {
        arguments << filledTemplate(headless.arguments, values);
        arguments << filledTemplate(headless.assign.value_or(QStringList()), values);
        arguments << filledTemplate(headless.name.value_or(QStringList()), values);
    } else {
        // harnessCanContinueJobConversation answers the same question in advance; a change to this
        // condition has to be made there as well.
        if (!isClaude || !headless.resume)
            throw BuildError::cantResume(definition->name);
        // Only the resume template gets the id of the earlier session.
        TemplateValues resumed = values;
        resumed.sessionId = *input.resumeSessionId;
        const QStringList resume = filledTemplate(*headless.resume, resumed);
        arguments << resume;
        // The resume arguments come first, and a base argument they already hold is not added
        // again. With "--print --resume ID" and the base "--print --verbose", only --verbose is
        // added. The comparison is by single argument, not by option and value together.
        for (const QString &argument : filledTemplate(headless.arguments, values))
            if (!resume.contains(argument))
                arguments << argument;
    }
    arguments << filledTemplate(headless.schema.value_or(QStringList()), values);

    // Claude alone is given a chosen set of servers; the others keep their own configuration.
    const bool strictMCP = isClaude && (input.mcpServers || input.sandbox);
    const QList<JobMCPServer> servers = input.mcpServers.value_or(QList<JobMCPServer>());
    // Named only when there are servers to put into it; a strict run without any gets an inline
    // empty configuration instead. The file is named after the run folder, so a folder ending in
    // run-7 gives run-7.json.
    if (strictMCP && !servers.isEmpty())
        command.mcpConfigPath = paths::join(UserMCPServers::runConfigFolder(),
                                            paths::lastComponent(input.runFolder) + QStringLiteral(".json"));

    // The sandbox replaces the permission arguments and brings its own strict server arguments, so
    // those are added in the other branch only, or they would appear twice.
    if (input.sandbox) {
        arguments << sandboxArguments(*input.sandbox, input.launch, command.format, servers, command.mcpConfigPath);
    } else {
        arguments << permissionArguments(command.format, input.launch, headless);
        if (strictMCP)
            arguments << strictMCPConfigArguments(command.mcpConfigPath);
    }
    arguments << modelArguments(command.format, input.launch, headless);

    // Codex refuses to start outside a git repository unless it is told to skip that check.
    if (command.format == JobEventFormat::codex && !findGitRepositoryRoot(input.workingDirectory))
        arguments << QStringLiteral("--skip-git-repo-check");
    // A limit of 2.5 becomes "2.50". Zero or a negative amount counts as no limit, so the option
    // is left out.
    if (isClaude && input.job.limits.maxBudgetUSD && *input.job.limits.maxBudgetUSD > 0)
        arguments << QStringLiteral("--max-budget-usd") << QString::asprintf("%.2f", *input.job.limits.maxBudgetUSD);
    // Empty entries are dropped, as each would reach the harness as an empty argument of its own.
    for (const QString &extra : input.extraArguments)
        if (!extra.isEmpty())
            arguments << extra;

    // A harness without a schema option gets the schema as part of the prompt and is told to
    // answer with a JSON fence at the very end.
    QString prompt = input.prompt;
    if (!headless.schema)
        prompt += QStringLiteral("\n\nEnd your final message with the result object as JSON in a ```json fence, "
                                 "with nothing after the fence. The result object must match this JSON schema:\n\n") +
            command.schemaText;
    arguments << headless.promptArguments(prompt);

    // The path is reported only when the schema template uses it; otherwise the harness was never
    // told to write such a file.
    if (headless.schema && headless.schema->join(QString()).contains(QLatin1String("{resultFile}")))
        command.resultFilePath = resultFile;
    // A continued conversation keeps the id it had, so the new one is not reported then.
    if (headless.assign && !input.resumeSessionId)
        command.assignedSessionId = sessionId;
    // Set together with the path: these are the servers that belong into that file.
    if (command.mcpConfigPath)
        command.mcpServers = servers;

    // With a strict configuration every server given is required. Without one, a claude run
    // requires those that its allowed tool rules name. For the other formats the list stays empty.
    if (strictMCP) {
        for (const JobMCPServer &server : servers)
            command.requiredMCPServers << normalizedMCPServerName(server.name);
    } else if (isClaude) {
        command.requiredMCPServers =
            mcpServerNamesInAllowedTools(launchList(input.launch, QStringLiteral("allowedTools")));
    }
    return command;
}

// Limits the run to the servers of one configuration. Without a path it passes an empty
// configuration inline, so the run has no MCP servers at all and doesn't fall back to the user's.
QStringList JobCommandBuilder::strictMCPConfigArguments(const std::optional<QString> &mcpConfigPath)
{
    return {QStringLiteral("--strict-mcp-config"), QStringLiteral("--mcp-config"),
            mcpConfigPath.value_or(QStringLiteral("{\"mcpServers\":{}}"))};
}

// The arguments that take the place of permissionArguments for a run in a worktree. The mode is
// always acceptEdits, whatever the launch settings say, and of the user's tool lists the allowed
// one is filtered and the denied one extended.
QStringList JobCommandBuilder::sandboxArguments(const WorktreeSandbox &sandbox,
                                                const AgentProviderLaunchSettings &launch, JobEventFormat format,
                                                const QList<JobMCPServer> &mcpServers,
                                                const std::optional<QString> &mcpConfigPath)
{
    if (format != JobEventFormat::claude)
        throw BuildError::noSandbox();
    // Only the user's settings are loaded, so settings files of the project in the worktree have
    // no say. The inline settings carry the sandbox rules.
    QStringList arguments = {QStringLiteral("--setting-sources"),    QStringLiteral("user"),
                             QStringLiteral("--settings"),           sandboxSettingsJSON(sandbox),
                             QStringLiteral("--permission-mode"),    QStringLiteral("acceptEdits"),
                             QStringLiteral("--permission-prompts"), QStringLiteral("none")};

    // Normalized in the same way as for requiredMCPServers, so they can be compared with the
    // server names found in the rules.
    QStringList serverNames;
    for (const JobMCPServer &server : mcpServers)
        serverNames << normalizedMCPServerName(server.name);
    static const QStringList editTools = {QStringLiteral("Edit"), QStringLiteral("Write"), QStringLiteral("MultiEdit"),
                                          QStringLiteral("NotebookEdit")};
    QStringList kept;
    for (const QString &rule : launchList(launch, QStringLiteral("allowedTools"))) {
        if (editTools.contains(ruleToolName(rule)))
            continue;
        // A rule for an MCP tool is kept only if the run has its server: with mail as the one
        // server, "mcp__mail__send" stays and "mcp__files__read" goes.
        if (rule.startsWith(QLatin1String("mcp__"))) {
            const QStringList named = mcpServerNamesInAllowedTools({rule});
            const bool allKnown = std::all_of(named.begin(), named.end(),
                                              [&](const QString &name) { return serverNames.contains(name); });
            // The test for emptiness is needed because all_of is true for an empty list, which
            // would let a rule that names no server through.
            if (named.isEmpty() || !allKnown)
                continue;
        }
        kept << rule;
    }
    if (!kept.isEmpty())
        arguments << QStringLiteral("--allowedTools") << kept;

    // The user's denied tools stay, and the two web tools are added unless they are already there.
    // The list is therefore never empty, and the option needs no check.
    QStringList deny = launchList(launch, QStringLiteral("disallowedTools"));
    for (const QString &tool : {QStringLiteral("WebFetch"), QStringLiteral("WebSearch")})
        if (!deny.contains(tool))
            deny << tool;
    arguments << QStringLiteral("--disallowedTools") << deny;
    arguments << strictMCPConfigArguments(mcpConfigPath);
    return arguments;
}

// The places a sandboxed agent may not read. sandboxSettingsJSON uses the same list for the tool
// rules and for the commands' file system rules, so a path added here is closed in both.
QStringList JobCommandBuilder::deniedPaths(const WorktreeSandbox &sandbox)
{
    QString home = sandbox.home;
    // Trailing slashes go so that "/home/me/" and an entry are joined with one slash. The size
    // test leaves a home of "/" from becoming empty.
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    QStringList paths = {sandbox.tokenFile, sandbox.profileFolder, sandbox.checkout};
    for (const QString &entry : jobPrivateHomeEntries())
        paths << home + u'/' + entry;
    // There may be no such folder, and then nothing is added for it.
    if (const std::optional<QString> runtime = jobPrivateRuntimeFolder())
        paths << *runtime;
    paths << UserMCPServers::runConfigFolderPath();
    return paths;
}

// Builds the inline settings in two layers: the permission rules bind the agent's own read and
// edit tools, and the sandbox's file system and network rules bind the commands it runs. A path
// closed in only one layer would still be open through the other.
QString JobCommandBuilder::sandboxSettingsJSON(const WorktreeSandbox &sandbox)
{
    const QStringList denied = deniedPaths(sandbox);
    QJsonArray deny;
    for (const QString &path : denied) {
        deny << QStringLiteral("Read(/") + path + u')' << QStringLiteral("Read(/") + path + QStringLiteral("/**)")
             << QStringLiteral("Edit(/") + path + u')' << QStringLiteral("Edit(/") + path + QStringLiteral("/**)");
    }
    // The common directory gets edit rules only, as it has to stay readable. In the file system
    // rules below, allowRead opens it again where it lies inside a denied folder such as the
    // checkout, and denyWrite keeps commands from changing it.
    deny << QStringLiteral("Edit(/") + sandbox.commonDirectory + u')'
         << QStringLiteral("Edit(/") + sandbox.commonDirectory + QStringLiteral("/**)");

    const QJsonObject filesystem{{QStringLiteral("denyRead"), QJsonArray::fromStringList(denied)},
                                 {QStringLiteral("allowRead"), QJsonArray{sandbox.commonDirectory}},
                                 {QStringLiteral("denyWrite"), QJsonArray{sandbox.commonDirectory}}};
    // Without a working sandbox the run fails and does not go on unprotected, and no command may
    // ask to run outside it. Commands inside it are allowed without a question, which matters
    // because sandboxArguments turns permission prompts off.
    const QJsonObject sandboxObject{
        {QStringLiteral("enabled"), true},
        {QStringLiteral("failIfUnavailable"), true},
        {QStringLiteral("allowUnsandboxedCommands"), false},
        {QStringLiteral("autoAllowBashIfSandboxed"), true},
        {QStringLiteral("network"),
         QJsonObject{{QStringLiteral("allowedDomains"), QJsonArray::fromStringList(sandbox.networkHosts)}}},
        {QStringLiteral("filesystem"), filesystem}};
    // Hooks are switched off because the user's settings are still loaded and could bring some
    // along.
    return compactJson(QJsonObject{{QStringLiteral("disableAllHooks"), true},
                                   {QStringLiteral("sandbox"), sandboxObject},
                                   {QStringLiteral("permissions"), QJsonObject{{QStringLiteral("deny"), deny}}}});
}

// Tells whether build would accept a resumeSessionId for this harness: it needs claude events and
// a resume template. An unknown harness, or one without a headless block, gives false.
bool harnessCanContinueJobConversation(const QString &harnessId, const HarnessRegistry &registry)
{
    const std::optional<HarnessDefinition> definition = registry.definition(harnessId);
    return definition && definition->headless && definition->headless->events.native == QLatin1String("claude") &&
        definition->headless->resume.has_value();
}

// One list serves both the permission modes and the codex sandbox modes, as no name occurs in
// both. A mode that isn't listed is shown by its raw name.
QString jobPermissionModeLabel(const QString &mode)
{
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("default"), QStringLiteral("Asks for tools")},
        {QStringLiteral("acceptEdits"), QStringLiteral("Accepts edits")},
        {QStringLiteral("auto"), QStringLiteral("Auto mode")},
        {QStringLiteral("bypassPermissions"), QStringLiteral("Bypasses permissions")},
        {QStringLiteral("read-only"), QStringLiteral("Read-only sandbox")},
        {QStringLiteral("workspace-write"), QStringLiteral("Writes in the folder")},
        {QStringLiteral("danger-full-access"), QStringLiteral("Full access, no sandbox")}};
    for (const auto &[known, label] : labels)
        if (known == mode)
            return label;
    return mode;
}

// Joins the job's name and the day, as in "Inbox · 5 Mar". The format has no year or time, so two
// runs on one day get the same title.
QString jobRunTitle(const QString &name, const QDateTime &date)
{
    return name + QStringLiteral(" · ") + localizedJobDateText(date, QStringLiteral("d MMM"));
}

} // namespace bramblet
