// Job definitions sent to POST /jobs and PATCH /jobs/{job}: read key by key onto a job in a fixed
// order, each wrong value refused with a sentence that tells the agent what to send instead, then
// the finished job checked as a whole. The first problem ends the reading.

#include "api/JobRoutes.h"

#include "agents/AgentSettingDescriptor.h"
#include "agents/HarnessRegistry.h"
#include "job_runner/JobCommandBuilder.h"
#include "job_runner/JobReportTexts.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobCallChecks.h"
#include "jobs/JobReportLayoutRules.h"
#include "jobs/JobValidation.h"
#include "model/EnumText.h"
#include "model/Error.h"
#include "model/Json.h"
#include "model/Workspace.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace bramblet::jobroutes {

namespace {

// Defines what trimmedBlanks strips from the ends of a text. A no-break space counts as a blank,
// because its category is a space separator, while a line break does not, because it is a control
// character. Anything that must lose line breaks as well goes through trimmedWhite.
bool isBlankCharacter(QChar c)
{
    // Horizontal white space: spaces, tabs and the other space separators.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Moves two indexes inward from the ends and copies what lies between, so blanks inside the text
// stay. "  a b " becomes "a b", while "a b\n " becomes "a b\n", because the line break stops the
// scan from the end.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // The test start < end comes before the character is read, so a text of nothing but blanks
    // stops at its end instead of reading past it. Both indexes are then equal and the result is
    // empty.
    while (start < end && isBlankCharacter(text[start])) {
        ++start;
    }
    while (end > start && isBlankCharacter(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// Blanks and line breaks: every white-space character.
QString trimmedWhite(const QString &text)
{
    return text.trimmed();
}

// JSON has one number type, so 5 and 5.0 both count as whole here, while 5.5 and the text "5" do
// not. A missing key arrives as an undefined value and gives false as well.
bool isJsonInteger(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return false;
    }
    // Any whole value: the callers check the range before they convert, so 1e20 is refused as out of
    // range rather than ignored as not a number.
    const double d = value.toDouble();
    return std::isfinite(d) && std::floor(d) == d;
}

// An empty array passes, which lets a caller send [] to empty a list. One entry of another type
// refuses the whole array, so nothing is taken from a list that is partly wrong. A missing key or
// null is not an array and gives false.
bool isArrayOfStrings(const QJsonValue &value)
{
    if (!value.isArray()) {
        return false;
    }
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString()) {
            return false;
        }
    }
    return true;
}

// Lets the readers below call toObject on the entries without losing anything: on another type
// toObject would quietly give an empty object, and the sender would be told of a missing key
// instead of the wrong shape. An empty array passes.
bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray()) {
        return false;
    }
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject()) {
            return false;
        }
    }
    return true;
}

// Expects a value that isArrayOfStrings has accepted. It does no checking of its own: an entry
// that is not text would turn into an empty string rather than an error. Order and duplicates are
// kept.
QStringList definitionStrings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &entry : value.toArray()) {
        list.append(entry.toString());
    }
    return list;
}

// Brings two spellings of a folder to one form so that they can be compared as text:
// "~/work/../app/" becomes the home folder followed by "/app". It works on the text alone, so
// symbolic links are not resolved and the folder need not exist. A path such as "~name/x" is not
// expanded.
QString standardisedPath(const QString &path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/"))) {
        expanded = QDir::homePath() + expanded.mid(1);
    }
    return QDir::cleanPath(expanded);
}

// Used in refusals, so it must give something to show even for an id the registry does not know or
// a definition with an empty name. In both cases the id itself is shown.
QString harnessDisplayName(const QString &id)
{
    if (const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(id)) {
        return definition->name.isEmpty() ? id : definition->name;
    }
    return id;
}

// The settings a job or action may carry for its harness, also printed in this order when a key is
// refused. Whatever is not "codex" gets the second list, including an id that the registry doesn't
// know.
QStringList settingKeysFor(const QString &harness)
{
    if (harness == QLatin1String("codex")) {
        return {QStringLiteral("model"), QStringLiteral("reasoningEffort"), QStringLiteral("sandboxMode")};
    }
    return {QStringLiteral("model"), QStringLiteral("effort"), QStringLiteral("permissionMode"),
            QStringLiteral("allowedTools"), QStringLiteral("disallowedTools")};
}

// Finds the list of permitted values for the key, if there is one, and checks the value against
// it. A key without such a list takes free text. Empty text passes because applyJobSettings treats
// it as a request to remove the setting.
std::optional<QString> settingChoiceProblem(const QString &key, const QString &value, const QString &harness)
{
    if (value.isEmpty()) {
        return std::nullopt;
    }
    // No list means that any text goes, which differs from an empty list, where every text would
    // be refused. That is why this is an optional and the check at the end tests for its presence
    // first.
    std::optional<QStringList> allowed;
    if (key == QLatin1String("permissionMode")) {
        const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harness);
        // The permission ids that the harness declares for headless use come first. The fixed four
        // are a fallback for a harness that is unknown or declares none, so changing them has no
        // effect on a harness with its own list.
        if (definition && definition->headless && definition->headless->permissions) {
            QStringList ids;
            for (const HarnessDefinition::Headless::Permission &permission : *definition->headless->permissions) {
                ids.append(permission.id);
            }
            allowed = ids;
        } else {
            allowed = QStringList{QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("auto"),
                                  QStringLiteral("bypassPermissions")};
        }
    } else if (key == QLatin1String("sandboxMode")) {
        allowed = QStringList{QStringLiteral("read-only"), QStringLiteral("workspace-write"),
                              QStringLiteral("danger-full-access")};
    } else if (const std::optional<AgentSettingsProvider> provider = enumFromText<AgentSettingsProvider>(harness)) {
        // Other keys are looked up among the provider's setting descriptors, and just a
        // single-choice control limits the value. With a different control, no descriptor or a
        // harness that is no known provider, the list stays unset and the text is accepted as
        // sent.
        if (const std::optional<AgentSettingDescriptor> descriptor = AgentSettingDescriptor::find(*provider, key)) {
            if (descriptor->control.kind == AgentSettingControlKind::Kind::singleChoice) {
                allowed = descriptor->control.options;
            }
        }
    }
    if (allowed && !allowed->contains(value)) {
        return key + QStringLiteral(" must be one of: ") + allowed->join(QStringLiteral(", "));
    }
    return std::nullopt;
}

QString decodingErrorText(const JsonError &error)
{
    // This compares the wording of the error, so it depends on JsonError using exactly this
    // sentence for a missing key. Were that wording changed, the message would fall through to the
    // plain problem and no longer say which key is missing.
    if (error.problem() == QLatin1String("required key is missing")) {
        return error.path() + QStringLiteral(" is missing");
    }
    return error.problem();
}

// Tries id, then name, then path, and goes through the whole workspace at each stage. A name match
// in the last folder therefore wins over a path match in the first. Names are compared without
// regard to case, paths with it. If two folders share a name, the first in the workspace's order
// is taken.
std::optional<Project> findJobFolder(const QString &text, const Workspace &workspace)
{
    // A text that reads as an id but belongs to no folder here is not refused at once: it goes on
    // to the name and path stages, since a folder could have such a name.
    if (const std::optional<QUuid> id = json::parseUuid(text)) {
        for (const Project &folder : workspace.folders) {
            if (folder.id == *id) {
                return folder;
            }
        }
    }
    for (const Project &folder : workspace.folders) {
        if (folder.name.compare(text, Qt::CaseInsensitive) == 0) {
            return folder;
        }
    }
    const QString wanted = standardisedPath(text);
    for (const Project &folder : workspace.folders) {
        if (standardisedPath(folder.rootPath) == wanted) {
            return folder;
        }
    }
    return std::nullopt;
}

// Accepts the agent's id or its display name in any case. One pass does two things: it finds the
// first match and gathers the headless ids for the refusal, so the loop must run to its end even
// after a match.
std::optional<QString> applyJobAgent(const QString &text, Job &job)
{
    const QList<HarnessDefinition> definitions = HarnessRegistry::shared().sortedDefinitions();
    QStringList headlessIds;
    std::optional<HarnessDefinition> matched;
    for (const HarnessDefinition &definition : definitions) {
        if (definition.headless) {
            headlessIds.append(definition.id);
        }
        if (!matched &&
            (definition.id.compare(text, Qt::CaseInsensitive) == 0 ||
             (definition.name.isEmpty() ? definition.id : definition.name).compare(text, Qt::CaseInsensitive) == 0)) {
            matched = definition;
        }
    }
    // An unknown agent and a known one without a headless mode get the same answer, because the
    // remedy is the same: choose one from the list.
    if (!matched || !matched->headless) {
        return QStringLiteral("agent must be one that runs headless: ") + headlessIds.join(QStringLiteral(", "));
    }
    // Settings belong to a harness: "permissionMode" means nothing to codex, nor "sandboxMode" to
    // the others. A real change of agent therefore empties the settings of the job and of its
    // actions. Sending the agent that the job already has leaves them alone, so a client may
    // repeat it in a PATCH.
    if (matched->id != job.harness.id()) {
        job.harness = AgentType(matched->id);
        job.launch = AgentProviderLaunchSettings{};
        for (JobAction &action : job.actions) {
            action.launch = AgentProviderLaunchSettings{};
        }
    }
    return std::nullopt;
}

// Replaces the whole list of fields rather than merging into it, so a field that is left out is
// removed. The new list is built aside and stored after validateFields accepts it, which means
// that a refusal leaves the job's earlier fields in place.
std::optional<QString> applyJobFields(const QJsonValue &value, Job &job)
{
    if (!isArrayOfObjects(value)) {
        return QStringLiteral("fields must be an array of {\"name\", \"kind\", \"pattern\"} objects");
    }
    QList<JobFieldDeclaration> fields;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        const QString name = trimmedBlanks(object.value(QStringLiteral("name")).toString());
        // For a name that isn't text, toString gives an empty string, so both tests end in the
        // same sentence. A name made of blanks is refused too, since it is empty once trimmed.
        if (!object.value(QStringLiteral("name")).isString() || name.isEmpty()) {
            return QStringLiteral("Every field needs a name");
        }
        const std::optional<JobFieldKind> kind = object.value(QStringLiteral("kind")).isString()
            ? enumFromText<JobFieldKind>(object.value(QStringLiteral("kind")).toString())
            : std::nullopt;
        if (!kind) {
            return QStringLiteral("The field ") + name + QStringLiteral(" needs a kind: number, identifier, url, text");
        }
        JobFieldDeclaration field{name, *kind, std::nullopt};
        const QJsonValue pattern = object.value(QStringLiteral("pattern"));
        // A pattern is optional. Empty text, null or a value of another type all leave the field
        // without one.
        if (pattern.isString() && !pattern.toString().isEmpty()) {
            field.pattern = pattern.toString();
        }
        fields.append(field);
    }
    if (const std::optional<QString> problem = validateFields(fields)) {
        return problem;
    }
    job.fields = fields;
    return std::nullopt;
}

// Works like applyJobFields: the list sent replaces the old one, and nothing is stored until
// validateMemoryKeys accepts the whole. The loop itself checks that the key is text and the kind
// is known; the rules for the key's content are left to that validation.
std::optional<QString> applyJobMemoryKeys(const QJsonValue &value, Job &job)
{
    if (!isArrayOfObjects(value)) {
        return QStringLiteral("memoryKeys must be an array of {\"key\", \"kind\"} objects");
    }
    QList<JobMemoryKeyDeclaration> keys;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        if (!object.value(QStringLiteral("key")).isString()) {
            return QStringLiteral("Every memory key needs a key");
        }
        const QString key = object.value(QStringLiteral("key")).toString();
        const std::optional<JobMemoryKind> kind = object.value(QStringLiteral("kind")).isString()
            ? enumFromText<JobMemoryKind>(object.value(QStringLiteral("kind")).toString())
            : std::nullopt;
        if (!kind) {
            return QStringLiteral("The memory key ") + key +
                QStringLiteral(" needs a kind: number, identifier, url, timestamp, text");
        }
        keys.append(JobMemoryKeyDeclaration{trimmedBlanks(key), *kind});
    }
    if (const std::optional<QString> problem = validateMemoryKeys(keys)) {
        return problem;
    }
    job.memoryKeys = keys;
    return std::nullopt;
}

using MCPServersResult = std::variant<std::optional<QList<JobMCPServer>>, QString>;

// Turns server names into stored server settings, in the order sent. The result has three
// outcomes: a text is the refusal, an empty optional is the answer to null, and a list is the
// answer to an array. Null and [] stay distinct, so a caller must not fold them together. The
// current list may be the job's or an action's.
MCPServersResult resolveJobMCPServers(const QJsonValue &value, const std::optional<QList<JobMCPServer>> &current,
                                      const DefinitionContext &context)
{
    if (value.isNull()) {
        return std::optional<QList<JobMCPServer>>();
    }
    if (!isArrayOfStrings(value)) {
        return QStringLiteral("mcpServers must be null or an array of server names from ~/.claude.json");
    }
    const QString path = context.port ? context.port->claudeConfigPath() : UserMCPServers::claudeConfigPath();
    const std::optional<UserMCPServers::Definitions> definitions = UserMCPServers::load(path);
    if (!definitions) {
        return QStringLiteral("Bramblet couldn't read the MCP servers in ~/.claude.json");
    }
    // The outer optional tells whether the port was asked, the inner one holds its answer, which
    // may itself be none. This way the login PATH is asked for at most once per list, and not at
    // all when the saved entries can all be kept.
    std::optional<std::optional<QString>> loginPath;
    QList<JobMCPServer> servers;
    for (const QString &sent : definitionStrings(value)) {
        const QString name = trimmedBlanks(sent);
        if (name.isEmpty()) {
            // Blank names are skipped rather than refused, so [" "] gives an empty list, the same
            // as [].
            continue;
        }
        std::optional<JobMCPServer> saved;
        if (current) {
            for (const JobMCPServer &server : *current) {
                if (server.name == name) {
                    saved = server;
                    break;
                }
            }
        }
        const auto defined = definitions->constFind(name);
        // A saved entry is kept unchanged as long as the user's configuration still describes the
        // same server. If the definition has changed, or the server wasn't saved before, the entry
        // is built anew from the configuration. The test against constEnd must come first, because
        // the iterator can't be read when the name is not defined.
        if (saved && defined != definitions->constEnd() && defined->matchesJobServer(*saved)) {
            servers.append(*saved);
            continue;
        }
        if (!loginPath) {
            loginPath = context.port ? context.port->loginPath() : std::nullopt;
        }
        const auto made = UserMCPServers::fromUserServer(name, *definitions, *loginPath);
        if (const JobMCPServerError *error = std::get_if<JobMCPServerError>(&made)) {
            return error->message();
        }
        servers.append(std::get<JobMCPServer>(made));
    }
    return std::optional<QList<JobMCPServer>>(servers);
}

// Null and [] both leave the job without commands. Any other list replaces the old one as a whole
// and starts each command from its defaults, so on a PATCH a key that is left out of a command
// does not keep its earlier value.
std::optional<QString> applyJobCommands(const QJsonValue &value, Job &job)
{
    if (value.isNull()) {
        job.commands.clear();
        return std::nullopt;
    }
    if (!isArrayOfObjects(value)) {
        return QStringLiteral(
            "commands must be an array of {\"label\", \"command\", \"workingDirectory\", \"timeoutMinutes\"} objects");
    }
    QList<JobShellCommand> commands;
    int n = 0;
    for (const QJsonValue &entry : value.toArray()) {
        // Counted before use so that the messages number from 1: a fault in the first entry reads
        // "Command 1 needs a command". Commands are named by position because the label is
        // optional.
        ++n;
        const QString prefix = QStringLiteral("Command ") + QString::number(n);
        const QJsonObject object = entry.toObject();
        JobShellCommand command;
        if (!object.value(QStringLiteral("command")).isString()) {
            return prefix + QStringLiteral(" needs a command: the shell line to run");
        }
        command.command = object.value(QStringLiteral("command")).toString();
        if (object.contains(QStringLiteral("label"))) {
            if (!object.value(QStringLiteral("label")).isString()) {
                return prefix + QStringLiteral(": label must be a string");
            }
            command.label = trimmedBlanks(object.value(QStringLiteral("label")).toString());
        }
        const QJsonValue folder = object.value(QStringLiteral("workingDirectory"));
        if (folder.isString()) {
            const QString trimmed = trimmedWhite(folder.toString());
            // Text of white space alone means the same as leaving the key out: the command has no
            // working directory of its own.
            if (!trimmed.isEmpty()) {
                command.workingDirectory = trimmed;
            }
        } else if (!folder.isUndefined() && !folder.isNull()) {
            return prefix + QStringLiteral(": workingDirectory must be a string or null");
        }
        const QJsonValue timeout = object.value(QStringLiteral("timeoutMinutes"));
        // A missing or null timeout becomes 10 minutes. On a PATCH this also applies to a command
        // that had another value before, since the commands are built from scratch.
        if (timeout.isUndefined() || timeout.isNull()) {
            command.timeoutMinutes = 10;
        } else if (isJsonInteger(timeout) && timeout.toDouble() >= 1 && timeout.toDouble() <= 240) {
            command.timeoutMinutes = qint64(timeout.toDouble());
        } else {
            return prefix + QStringLiteral(": timeoutMinutes must be 1 to 240");
        }
        commands.append(command);
    }
    if (const std::optional<QString> problem = validateCommands(commands)) {
        return problem;
    }
    job.commands = commands;
    return std::nullopt;
}

// ---- Actions ----

QString callShapeText()
{
    // The answer for a call that isn't an object and for one with an unknown form. It shows both
    // shapes, so the sender can correct either mistake from the one message.
    return QStringLiteral("call must be {\"form\": \"command\", \"program\", \"arguments\", \"textInput\"}, "
                          "{\"form\": \"mcp\", \"server\", \"tool\", \"arguments\"} or null");
}

using CallResult = std::variant<std::optional<JobCall>, QString>;

// Checks what was sent before it reads the user's configuration, so a wrong shape is reported even
// when that file can't be read. The call then carries the server's settings with it: those of the
// current call when they still apply, otherwise new ones made from the configuration.
CallResult readMCPCall(const QJsonObject &object, const std::optional<JobMCPCall> &current,
                       const DefinitionContext &context)
{
    const QString server = trimmedBlanks(object.value(QStringLiteral("server")).toString());
    if (!object.value(QStringLiteral("server")).isString() || server.isEmpty()) {
        return QStringLiteral("server must be the name of an MCP server in ~/.claude.json");
    }
    const QString tool = trimmedBlanks(object.value(QStringLiteral("tool")).toString());
    if (!object.value(QStringLiteral("tool")).isString() || tool.isEmpty()) {
        return QStringLiteral("tool must be the tool's name on the server");
    }
    QJsonObject arguments;
    const QJsonValue sentArguments = object.value(QStringLiteral("arguments"));
    // Arguments may be left out or null, and the tool is then called with an empty object. Any
    // other type that isn't an object is refused.
    if (sentArguments.isObject()) {
        arguments = sentArguments.toObject();
    } else if (!sentArguments.isUndefined() && !sentArguments.isNull()) {
        return QStringLiteral("arguments must be an object");
    }
    const QString path = context.port ? context.port->claudeConfigPath() : UserMCPServers::claudeConfigPath();
    const std::optional<UserMCPServers::Definitions> definitions = UserMCPServers::load(path);
    if (!definitions) {
        return QStringLiteral("Bramblet couldn't read the MCP servers in ~/.claude.json");
    }
    const auto defined = definitions->constFind(server);
    // Tested before the settings are made, so an sse server gets a sentence of its own. A name
    // that the configuration doesn't define passes this test and is left to fromUserServer.
    if (defined != definitions->constEnd() && defined->type && *defined->type == QLatin1String("sse")) {
        return server + QStringLiteral(" is an sse server. Bramblet calls tools on stdio and HTTP servers.");
    }
    std::optional<JobMCPServer> settings;
    // The current settings are reused under two conditions: the call still names the same server,
    // and the configuration still describes it as it was saved. Changing the tool or its arguments
    // therefore keeps the settings, while naming another server makes new ones.
    if (current && current->serverSettings && current->serverSettings->name == server &&
        defined != definitions->constEnd() && defined->matchesJobServer(*current->serverSettings)) {
        settings = current->serverSettings;
    } else {
        const auto made = UserMCPServers::fromUserServer(server, *definitions,
                                                         context.port ? context.port->loginPath() : std::nullopt);
        if (const JobMCPServerError *error = std::get_if<JobMCPServerError>(&made)) {
            return error->message();
        }
        settings = std::get<JobMCPServer>(made);
    }
    return std::optional<JobCall>(JobCall(JobMCPCall{server, tool, arguments, settings}));
}

// Null removes the call. For an object the "form" decides which reader applies; a missing form or
// one that isn't text equals neither name and gets the shape message. The folder roots matter just
// to the command form, the context and the current call just to the mcp form.
CallResult readJobCall(const QJsonValue &value, const QStringList &folderRoots, const std::optional<JobCall> &current,
                       const DefinitionContext &context)
{
    if (value.isNull()) {
        return std::optional<JobCall>();
    }
    if (!value.isObject()) {
        return callShapeText();
    }
    const QJsonObject object = value.toObject();
    const QJsonValue form = object.value(QStringLiteral("form"));
    if (form == QJsonValue(QStringLiteral("mcp"))) {
        std::optional<JobMCPCall> currentMCP;
        // An action whose current call is a command has no server settings to reuse, so the mcp
        // reader starts without any.
        if (current && current->asMCP()) {
            currentMCP = *current->asMCP();
        }
        return readMCPCall(object, currentMCP, context);
    }
    if (form != QJsonValue(QStringLiteral("command"))) {
        return callShapeText();
    }
    const QString program = trimmedBlanks(object.value(QStringLiteral("program")).toString());
    // The leading slash is required as sent: neither a bare name such as "sentry-cli" nor
    // "~/bin/tool" is expanded. A program that isn't text reads as empty and fails the same test.
    // A full path then goes to commandProgramProblem together with the folder roots.
    if (!object.value(QStringLiteral("program")).isString() || !program.startsWith(QLatin1Char('/'))) {
        return QStringLiteral(
            "program must be a full path, such as /opt/homebrew/bin/sentry-cli. The API doesn't look names up.");
    }
    if (const std::optional<QString> problem = commandProgramProblem(program, folderRoots)) {
        return *problem;
    }
    JobCommandCall call{program, {}, std::nullopt};
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    if (isArrayOfStrings(arguments)) {
        call.arguments = definitionStrings(arguments);
    } else if (!arguments.isUndefined() && !arguments.isNull()) {
        return QStringLiteral("arguments must be an array of strings");
    }
    const QJsonValue textInput = object.value(QStringLiteral("textInput"));
    // A text that isn't a known input fails this test and, being neither missing nor null, falls
    // to the refusal below. Leaving the key out or sending null means that the call gets no text
    // input.
    if (textInput.isString() && enumFromText<JobCallTextInput>(textInput.toString())) {
        call.textInput = enumFromText<JobCallTextInput>(textInput.toString());
    } else if (!textInput.isUndefined() && !textInput.isNull()) {
        return QStringLiteral("textInput must be stdin, argument or null");
    }
    return std::optional<JobCall>(JobCall(call));
}

// Besides reporting a problem, this sets the action's folder when exactly one match is found.
// Unlike findJobFolder it may match a folder of another workspace, so an action can work outside
// the workspace of its job.
std::optional<QString> actionFolderProblem(const QString &text, JobAction &action, const DefinitionContext &context)
{
    // A context may come without the list of workspaces. The search then covers the job's own
    // workspace alone.
    const QList<Workspace> all =
        context.workspaces.isEmpty() ? QList<Workspace>{context.workspace} : context.workspaces;
    const JobActionFolderMatch match = matchActionFolder(text, context.workspace, all);
    switch (match.kind) {
    case JobActionFolderMatch::Kind::found:
        action.projectId = match.project->id;
        return std::nullopt;
    // A name shared by folders of other workspaces is not decided by order: the answer lists each
    // path with its workspace, such as "/src/app (Work)", so that the sender can repeat the
    // request with a path or id.
    case JobActionFolderMatch::Kind::several: {
        QStringList listed;
        for (const auto &[project, workspaceName] : match.candidates) {
            listed.append(project.rootPath + QStringLiteral(" (") + workspaceName + QLatin1Char(')'));
        }
        return QString::number(match.candidates.size()) + QStringLiteral(" folders in other workspaces are named \"") +
            text + QStringLiteral("\": ") + listed.join(QStringLiteral(", ")) +
            QStringLiteral(". Use the folder's path or id.");
    }
    case JobActionFolderMatch::Kind::notFound:
        break;
    }
    return QStringLiteral("Folder not found in workspace \"") + context.workspace.name +
        QStringLiteral("\" or any other workspace: ") + text + QStringLiteral(". Folders of \"") +
        context.workspace.name + QStringLiteral("\": ") + folderListText(context.workspace);
}

// Changes the action in place, key by key; a key that is left out keeps its value. The action is
// the copy made by applyJobActions, so a refusal halfway leaves the job's stored actions
// untouched. The order matters: the name is read first because messages use it, and the folder
// before the call, whose check needs the folder's root.
std::optional<QString> applyOneAction(const QJsonObject &object, JobAction &action, const Job &job,
                                      const DefinitionContext &context)
{
    // Captures the action by reference, so a message uses the name as it is when the fault is
    // found. If an action is being renamed, the refusals name it by its new name.
    const auto prefixed = [&action](const QString &text) {
        return QStringLiteral("Action ") + action.name + QStringLiteral(": ") + text;
    };
    if (object.value(QStringLiteral("name")).isString()) {
        action.name = object.value(QStringLiteral("name")).toString();
    }
    if (object.value(QStringLiteral("description")).isString()) {
        action.description = trimmedWhite(object.value(QStringLiteral("description")).toString());
    }
    if (object.value(QStringLiteral("prompt")).isString()) {
        action.prompt = object.value(QStringLiteral("prompt")).toString();
    }
    if (object.value(QStringLiteral("kind")).isString()) {
        const std::optional<JobActionKind> kind =
            enumFromText<JobActionKind>(object.value(QStringLiteral("kind")).toString());
        if (!kind) {
            return prefixed(QStringLiteral("kind must be run or call"));
        }
        action.kind = *kind;
    }
    if (object.contains(QStringLiteral("folder"))) {
        const QJsonValue folder = object.value(QStringLiteral("folder"));
        if (folder.isNull()) {
            action.projectId.reset();
        } else if (folder.isString()) {
            if (const std::optional<QString> problem = actionFolderProblem(folder.toString(), action, context)) {
                return problem;
            }
        } else {
            return QStringLiteral(
                "An action's folder must be the id, name or path of a folder, or null for the job's folder");
        }
    }
    if (object.contains(QStringLiteral("settings"))) {
        // The permitted keys depend on the job's harness, which is why applyJobDefinition reads
        // the agent before the actions. The settings are merged into those the action already has.
        if (const std::optional<QString> problem =
                applyJobSettings(object.value(QStringLiteral("settings")), action.launch, job.harness.id())) {
            return prefixed(*problem);
        }
    }
    // Only false has an effect: the value true is passed over without an error. Through this
    // reader automatic running can be turned off but not on.
    if (object.value(QStringLiteral("runsAutomatically")) == QJsonValue(false)) {
        action.runsAutomatically = false;
    }
    // Remembered before the key is read, because the choice of the worktree's base further down
    // depends on whether the value really changed, not on whether it was sent.
    const bool hadWorktree = action.usesWorktree;
    if (object.contains(QStringLiteral("usesWorktree"))) {
        if (!object.value(QStringLiteral("usesWorktree")).isBool()) {
            return prefixed(QStringLiteral("usesWorktree must be true or false"));
        }
        action.usesWorktree = object.value(QStringLiteral("usesWorktree")).toBool();
    }
    if (object.contains(QStringLiteral("testCommand"))) {
        if (!object.value(QStringLiteral("testCommand")).isString()) {
            return prefixed(QStringLiteral("testCommand must be a string"));
        }
        action.testCommand = trimmedWhite(object.value(QStringLiteral("testCommand")).toString());
    }
    if (object.contains(QStringLiteral("networkHosts"))) {
        if (!isArrayOfStrings(object.value(QStringLiteral("networkHosts")))) {
            return prefixed(QStringLiteral("networkHosts must be an array of host names"));
        }
        QStringList hosts;
        for (const QString &host : definitionStrings(object.value(QStringLiteral("networkHosts")))) {
            // Host names don't depend on case, so they are stored in lower case: " Example.COM "
            // becomes "example.com". Blank entries are dropped.
            const QString cleaned = trimmedBlanks(host).toLower();
            if (!cleaned.isEmpty()) {
                hosts.append(cleaned);
            }
        }
        action.networkHosts = hosts;
    }
    if (object.contains(QStringLiteral("testFirst"))) {
        if (!object.value(QStringLiteral("testFirst")).isBool()) {
            return prefixed(QStringLiteral("testFirst must be true or false"));
        }
        action.testFirst = object.value(QStringLiteral("testFirst")).toBool();
    }
    if (object.contains(QStringLiteral("copyIgnoredPaths"))) {
        if (!isArrayOfStrings(object.value(QStringLiteral("copyIgnoredPaths")))) {
            return prefixed(QStringLiteral("copyIgnoredPaths must be an array of paths"));
        }
        action.copyIgnoredPaths =
            JobAction::normalizedIgnoredPaths(definitionStrings(object.value(QStringLiteral("copyIgnoredPaths"))));
    }
    if (object.contains(QStringLiteral("worktreeBase"))) {
        const QJsonValue base = object.value(QStringLiteral("worktreeBase"));
        // A value that isn't text counts as not understood, so null is refused here and doesn't
        // reset the base. The way back to the default is the text "default".
        const std::optional<JobWorktreeBase> parsed =
            base.isString() ? JobWorktreeBase::fromText(base.toString()) : std::nullopt;
        if (!parsed) {
            return prefixed(QStringLiteral("worktreeBase must be default, current or branch:<name>"));
        }
        action.worktreeBase = *parsed;
    } else if (action.usesWorktree != hadWorktree) {
        action.worktreeBase = action.usesWorktree ? JobWorktreeBase::currentBranch() : JobWorktreeBase::defaultBranch();
    }
    if (object.contains(QStringLiteral("call"))) {
        // The roots are those of the job's workspace plus the action's own folder, which may lie
        // in another workspace. The projectId is already the new one here, because "folder" was
        // read above. Without a port the action's own folder can't be looked up and the
        // workspace's roots alone are used.
        QStringList roots;
        for (const Project &folder : context.workspace.folders) {
            roots.append(folder.rootPath);
        }
        if (action.projectId && context.port) {
            if (const std::optional<Project> own = context.port->projectInJobWorkspace(*action.projectId, job)) {
                roots.append(own->rootPath);
            }
        }
        // The action's present call goes along so that an mcp call to the same server can keep its
        // saved settings.
        CallResult call = readJobCall(object.value(QStringLiteral("call")), roots, action.call, context);
        if (const QString *problem = std::get_if<QString>(&call)) {
            return prefixed(*problem);
        }
        action.call = std::get<std::optional<JobCall>>(call);
    }
    if (object.contains(QStringLiteral("environment"))) {
        if (!isArrayOfStrings(object.value(QStringLiteral("environment")))) {
            return prefixed(QStringLiteral("environment must be an array of variable names"));
        }
        QStringList names;
        for (const QString &name : definitionStrings(object.value(QStringLiteral("environment")))) {
            // Trimmed like the hosts, but the case is kept: environment variable names are
            // case-sensitive on Unix systems.
            const QString cleaned = trimmedBlanks(name);
            if (!cleaned.isEmpty()) {
                names.append(cleaned);
            }
        }
        action.environment = names;
    }
    if (object.contains(QStringLiteral("mcpServers"))) {
        MCPServersResult servers =
            resolveJobMCPServers(object.value(QStringLiteral("mcpServers")), action.mcpServers, context);
        if (const QString *problem = std::get_if<QString>(&servers)) {
            return prefixed(*problem);
        }
        action.mcpServers = std::get<std::optional<QList<JobMCPServer>>>(servers);
    }
    return std::nullopt;
}

// The array sent becomes the full list in its order, so an action that isn't mentioned is removed.
// Existing actions are looked up in the job's old list, which stays as it was until the whole
// array has been read.
std::optional<QString> applyJobActions(const QJsonValue &value, Job &job, const DefinitionContext &context)
{
    if (!isArrayOfObjects(value)) {
        return QStringLiteral(
            "actions must be an array of {\"name\", \"description\", \"prompt\", \"folder\", \"settings\"} objects");
    }
    QList<JobAction> actions;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        JobAction action;
        // The id for a new action. It is overwritten when an existing action is copied below, so
        // known actions keep their id.
        action.id = QUuid::createUuid();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        if (id.isString()) {
            const std::optional<QUuid> parsed = json::parseUuid(id.toString());
            const std::optional<JobAction> found = parsed ? job.actionWithId(*parsed) : std::nullopt;
            // An id that doesn't parse and one that the job doesn't have are both refused, rather
            // than taken as a new action. A name behaves differently: if no action has it, a new
            // one is added. When both are sent, the id decides and the name becomes a rename.
            if (!found) {
                return QStringLiteral("The job has no action with id ") + id.toString() +
                    QStringLiteral(". Leave id out to add an action.");
            }
            // Starting from the stored action makes left-out keys keep their values. Sending just
            // an id and "testFirst": true changes that one setting and leaves the prompt, folder
            // and call as they were.
            action = *found;
        } else if (name.isString() && job.actionNamed(name.toString())) {
            action = *job.actionNamed(name.toString());
        }
        if (const std::optional<QString> problem = applyOneAction(object, action, job, context)) {
            return problem;
        }
        actions.append(action);
    }
    job.actions = actions;
    return std::nullopt;
}

QString scheduleProblemText(const QString &reason)
{
    // The reason stands in the middle of a sentence and a full stop follows it, so it should be
    // passed without one: "it must be an object" gives "schedule is not valid: it must be an
    // object. Use ...".
    return QStringLiteral("schedule is not valid: ") + reason +
        QStringLiteral(". Use {\"kind\": \"manual\"}, {\"kind\": \"everyHours\", \"hours\": 6, \"minute\": 0}, "
                       "{\"kind\": \"daily\", \"times\": [\"09:00\"]} or {\"kind\": \"weekly\", \"weekdays\": [2, 4], "
                       "\"time\": \"09:00\"} (weekdays 1 = Sunday to 7 = Saturday).");
}

} // namespace

// Merges the sent settings into the existing ones, for a job as well as for an action. Null, empty
// text and an empty list of rules each remove a setting, and a key that isn't sent stays. Settings
// are written as they are read, so after a refusal some may already have changed and the launch
// settings must be discarded.
std::optional<QString> applyJobSettings(const QJsonValue &value, AgentProviderLaunchSettings &launch,
                                        const QString &harness)
{
    if (!value.isObject()) {
        return QStringLiteral("settings must be an object");
    }
    const QStringList keys = settingKeysFor(harness);
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString &key = it.key();
        // Tested before null is handled, so a key that belongs to another harness is refused even
        // when the request would merely remove it.
        if (!keys.contains(key)) {
            return harnessDisplayName(harness) + QStringLiteral(" jobs take these settings: ") +
                keys.join(QStringLiteral(", ")) + QStringLiteral(". Not: ") + key;
        }
        if (it.value().isNull()) {
            launch.values.remove(key);
            continue;
        }
        // These two settings are lists of rules. Rules are trimmed, blanks and repeats dropped,
        // and the order of first appearance kept: ["Read", " Read ", ""] becomes ["Read"].
        if (key == QLatin1String("allowedTools") || key == QLatin1String("disallowedTools")) {
            if (!isArrayOfStrings(it.value())) {
                return key + QStringLiteral(" must be an array of rules");
            }
            QStringList rules;
            for (const QString &rule : definitionStrings(it.value())) {
                const QString cleaned = trimmedWhite(rule);
                if (!cleaned.isEmpty() && !rules.contains(cleaned)) {
                    rules.append(cleaned);
                }
            }
            if (rules.isEmpty()) {
                launch.values.remove(key);
            } else {
                launch.values.insert(key, AgentSettingValue(rules));
            }
            continue;
        }
        if (!it.value().isString()) {
            return key + QStringLiteral(" must be a string");
        }
        // The text is trimmed before the check, so " auto " is compared and stored as "auto". For
        // the same reason a text of white space alone counts as empty and removes the setting.
        const QString text = trimmedWhite(it.value().toString());
        if (const std::optional<QString> problem = settingChoiceProblem(key, text, harness)) {
            return problem;
        }
        if (text.isEmpty()) {
            launch.values.remove(key);
        } else {
            launch.values.insert(key, AgentSettingValue(text));
        }
    }
    return std::nullopt;
}

// Applies the keys present to the job and returns the first problem, or nothing on success. It
// writes straight to the job, so after a problem the keys read earlier have already been applied:
// pass a copy and drop it on refusal. The agent must come before the settings and actions. What
// depends on several keys together is left to jobDefinitionProblem.
std::optional<QString> applyJobDefinition(const QJsonObject &definition, Job &job, const DefinitionContext &context)
{
    const auto has = [&definition](const char *key) { return definition.contains(QLatin1String(key)); };
    const auto at = [&definition](const char *key) { return definition.value(QLatin1String(key)); };

    // A name that isn't text is passed over, not refused. On a new job the name then stays as the
    // caller set it, and jobDefinitionProblem refuses an empty one.
    if (at("name").isString()) {
        job.name = trimmedBlanks(at("name").toString());
    }
    // The key "folder" wins when it holds text; otherwise "folderId" is tried. Both go through the
    // same search, so either may hold an id, a name or a path.
    const QJsonValue folder = at("folder").isString() ? at("folder") : at("folderId");
    if (folder.isString()) {
        const std::optional<Project> found = findJobFolder(folder.toString(), context.workspace);
        if (!found) {
            return QStringLiteral("Folder not found in workspace \"") + context.workspace.name +
                QStringLiteral("\": ") + folder.toString() + QStringLiteral(". Folders: ") +
                folderListText(context.workspace);
        }
        job.projectId = found->id;
    }
    // Read before "settings" because a change of agent empties the launch settings. In the other
    // order, settings sent in the same request as a new agent would be checked against the old
    // agent's keys and then lost.
    if (at("agent").isString()) {
        if (const std::optional<QString> problem = applyJobAgent(at("agent").toString(), job)) {
            return problem;
        }
    }
    if (at("prompt").isString()) {
        job.prompt = at("prompt").toString();
    }
    if (has("schedule")) {
        if (!at("schedule").isObject()) {
            return scheduleProblemText(QStringLiteral("it must be an object"));
        }
        // fromJson reports a wrong schedule by throwing. A JsonError can tell which key is
        // missing, so it has a handler of its own; other exceptions give just their description.
        // The assignment happens after a successful read, so the old schedule stays when it
        // throws.
        try {
            job.schedule = JobSchedule::fromJson(at("schedule"));
        } catch (const JsonError &error) {
            return scheduleProblemText(decodingErrorText(error));
        } catch (const std::exception &error) {
            return scheduleProblemText(errorDescription(error));
        }
    }
    if (has("settings")) {
        if (const std::optional<QString> problem = applyJobSettings(at("settings"), job.launch, job.harness.id())) {
            return problem;
        }
    }
    // The schema is kept as text. An object is written out in compact form, while a text is stored
    // as sent, without being parsed here; jobDefinitionProblem finds out later whether a result
    // schema can be built from it. Null and blank text remove it.
    if (has("dataSchema")) {
        const QJsonValue schema = at("dataSchema");
        if (schema.isNull()) {
            job.output.dataSchema.reset();
        } else if (schema.isString()) {
            if (trimmedWhite(schema.toString()).isEmpty()) {
                job.output.dataSchema.reset();
            } else {
                job.output.dataSchema = schema.toString();
            }
        } else if (schema.isObject()) {
            job.output.dataSchema = QString::fromUtf8(QJsonDocument(schema.toObject()).toJson(QJsonDocument::Compact));
        } else {
            return QStringLiteral("dataSchema must be a JSON schema object, its text, or null");
        }
    }
    if (has("dailyAutomaticLimit")) {
        const QJsonValue limit = at("dailyAutomaticLimit");
        // Null is not a whole number and is refused like 0 or 201, so the limit can be changed
        // here but not removed.
        if (!isJsonInteger(limit) || limit.toDouble() < 1 || limit.toDouble() > 200) {
            return QStringLiteral("dailyAutomaticLimit must be 1 to 200");
        }
        job.dailyAutomaticLimit = qint64(limit.toDouble());
    }
    // Here a value that isn't a whole number, such as 2.5 or "30", is passed over and the old
    // timeout stays. A whole number outside the range is refused, and it is tested before the
    // conversion to an integer.
    if (isJsonInteger(at("timeoutMinutes"))) {
        const double minutes = at("timeoutMinutes").toDouble();
        if (minutes < 1 || minutes > 240) {
            return QStringLiteral("timeoutMinutes must be 1 to 240");
        }
        job.limits.timeoutMinutes = qint64(minutes);
    }
    if (has("maxBudgetUSD")) {
        const QJsonValue budget = at("maxBudgetUSD");
        // Zero and negative amounts mean no limit, the same as null, so a budget that is stored is
        // greater than zero.
        if (budget.isNull() || (budget.isDouble() && budget.toDouble() <= 0)) {
            job.limits.maxBudgetUSD.reset();
        } else if (budget.isDouble()) {
            job.limits.maxBudgetUSD = budget.toDouble();
        } else {
            return QStringLiteral("maxBudgetUSD must be a number or null");
        }
    }
    if (at("runsMissedSlot").isBool()) {
        job.runsMissedSlot = at("runsMissedSlot").toBool();
    }
    if (at("notify").isString()) {
        const std::optional<JobNotify> notify = enumFromText<JobNotify>(at("notify").toString());
        if (!notify) {
            return QStringLiteral("notify must be one of: attentionOrFailure, always, never");
        }
        job.notify = *notify;
    }
    if (has("extraArguments")) {
        if (!isArrayOfStrings(at("extraArguments"))) {
            return QStringLiteral("extraArguments must be an array of strings");
        }
        QStringList arguments;
        for (const QString &argument : definitionStrings(at("extraArguments"))) {
            // Arguments lose the blanks at their ends and empty ones are dropped, so an argument
            // that is meant to be empty can't be passed on this way. Order and repeats are kept,
            // since both can matter on a command line.
            const QString cleaned = trimmedBlanks(argument);
            if (!cleaned.isEmpty()) {
                arguments.append(cleaned);
            }
        }
        job.extraArguments = arguments;
    }
    if (has("fields")) {
        if (const std::optional<QString> problem = applyJobFields(at("fields"), job)) {
            return problem;
        }
    }
    if (has("linkHosts")) {
        if (!isArrayOfStrings(at("linkHosts"))) {
            return QStringLiteral("linkHosts must be an array of host names");
        }
        QStringList hosts;
        for (const QString &host : definitionStrings(at("linkHosts"))) {
            // Hosts are put in lower case before validateLinkHosts sees them, so "Example.com" is
            // checked and stored as "example.com". The job keeps its old hosts if the check fails.
            const QString cleaned = trimmedBlanks(host).toLower();
            if (!cleaned.isEmpty()) {
                hosts.append(cleaned);
            }
        }
        if (const std::optional<QString> problem = validateLinkHosts(hosts)) {
            return problem;
        }
        job.linkHosts = hosts;
    }
    if (has("memoryKeys")) {
        if (const std::optional<QString> problem = applyJobMemoryKeys(at("memoryKeys"), job)) {
            return problem;
        }
    }
    if (has("reportLayout")) {
        if (at("reportLayout").isNull()) {
            job.output.reportLayout.reset();
        } else {
            const reportlayout::Checked checked = reportlayout::validate(at("reportLayout"));
            // The absence of a layout marks the failure, and the problem text goes back unchanged.
            // Null, handled above, is the way to remove a layout.
            if (!checked.layout) {
                return checked.problem;
            }
            job.output.reportLayout = checked.layout;
        }
    }
    // Comes after the agent, because the actions' settings are checked against the harness that
    // the job has by now. The actions are also looked up in the job's present list, which
    // applyJobActions replaces at its end.
    if (has("actions")) {
        if (const std::optional<QString> problem = applyJobActions(at("actions"), job, context)) {
            return problem;
        }
    }
    if (has("mcpServers")) {
        // The job's present servers are passed along, so naming a server again keeps its saved
        // settings while they still match the user's configuration.
        MCPServersResult servers = resolveJobMCPServers(at("mcpServers"), job.mcpServers, context);
        if (const QString *problem = std::get_if<QString>(&servers)) {
            return *problem;
        }
        job.mcpServers = std::get<std::optional<QList<JobMCPServer>>>(servers);
    }
    if (has("commands")) {
        if (const std::optional<QString> problem = applyJobCommands(at("commands"), job)) {
            return problem;
        }
    }
    if (has("agentStart")) {
        // A value of another type, null included, is treated like an unknown word and refused, so
        // the setting can be changed but not cleared.
        const std::optional<JobAgentStart> start =
            at("agentStart").isString() ? enumFromText<JobAgentStart>(at("agentStart").toString()) : std::nullopt;
        if (!start) {
            return QStringLiteral("agentStart must be one of: always, whenOutput, manually, never");
        }
        job.agentStart = *start;
    }
    if (has("commandFailure")) {
        const std::optional<JobCommandFailure> failure = at("commandFailure").isString()
            ? enumFromText<JobCommandFailure>(at("commandFailure").toString())
            : std::nullopt;
        if (!failure) {
            return QStringLiteral("commandFailure must be one of: stop, passToAgent");
        }
        job.commandFailure = *failure;
    }
    return std::nullopt;
}

// Checks the job as it stands once applyJobDefinition has succeeded, and changes nothing. It
// covers what single keys can't show: required values that were left out, and rules that span
// several parts, such as actions against the harness and the fields. Values that a PATCH didn't
// send are checked as well.
std::optional<QString> jobDefinitionProblem(const Job &job)
{
    // The name was trimmed when it was read, so a plain test is enough. The prompt is stored
    // exactly as sent and is trimmed here just for the test, so one made of line breaks alone is
    // refused.
    if (job.name.isEmpty()) {
        return QStringLiteral("name is required");
    }
    if (trimmedWhite(job.prompt).isEmpty()) {
        return QStringLiteral("prompt is required");
    }
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(job.harness.id());
    // Needed although applyJobAgent makes a similar test: a request without an agent doesn't pass
    // through it, and the job's harness may be unknown to the registry or have no headless mode.
    if (!definition || !definition->headless) {
        return harnessDisplayName(job.harness.id()) +
            QStringLiteral(" can't run jobs: it has no headless mode in Bramblet");
    }
    if (const std::optional<QString> problem = validateActions(job.actions, job.harness.id(), job.fields)) {
        return problem;
    }
    if (const std::optional<QString> problem = jobMCPServersProblem(job)) {
        return problem;
    }
    // Commands sent in the request were checked when they were read. This covers the ones the job
    // already had when the request didn't mention them.
    if (const std::optional<QString> problem = validateCommands(job.commands)) {
        return problem;
    }
    // Builds the result schema just to see whether it can be built, and throws the result away. A
    // data schema that the builder rejects shows up as an exception, whose description becomes the
    // answer, so the fault is reported when the job is saved rather than when it runs.
    try {
        (void)JobCommandBuilder::resultSchema(job.output.dataSchema, {}, false, std::nullopt,
                                              JobReportTexts::catalogue());
    } catch (const std::exception &error) {
        return errorDescription(error);
    }
    return std::nullopt;
}

} // namespace bramblet::jobroutes
