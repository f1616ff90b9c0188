/*
 * Turns a tool call, a name with JSON arguments, into an answer an agent can read, by asking
 * Bramblet over HTTP. `handleToolCall` puts a deadline on the shared `m_http` client,
 * `routeToolCall` picks a way by name, and `runTool` looks the remaining names up in the table of
 * `MainTools`. Calls with a `browser_` or `device_` prefix are forwarded with their arguments; the
 * tools in the table check their arguments, send requests and format the replies. Failures travel
 * as exceptions and are turned into error results on the way out.
 */
#include "MCPHandlers.h"

#include "ApiRecords.h"
#include "Errors.h"
#include "ToolCatalogues.h"
#include "UrlEncoding.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace bramblet::mcp {

namespace {

// Gives numbers as text so that they can go into the `arg` overload that takes several strings.
// That overload fills the placeholders in one pass, so a project name containing `%2` is not
// itself replaced.
QString numberText(qint64 value)
{
    return QString::number(value);
}

// Tool arguments read leniently: a value of another JSON kind counts as absent.
class Arguments {
public:
    explicit Arguments(const ToolArguments &arguments)
        : m_arguments(arguments)
    {}

    // A name that was not passed gives an undefined value, which the typed readers below treat
    // like a value of the wrong kind.
    JsonValue value(const char *name) const { return argumentValue(m_arguments, QString::fromLatin1(name)); }
    std::optional<QString> text(const char *name) const { return value(name).stringValue(); }
    // A value of another kind is reported as missing too, so `project: 42` fails like no project.
    // An empty text passes, because only the kind is tested.
    QString requiredText(const char *name) const
    {
        if (const auto found = text(name)) {
            return *found;
        }
        throw MCPError::missingParam(QString::fromLatin1(name));
    }
    std::optional<qint64> integer(const char *name) const { return value(name).intValue(); }
    std::optional<bool> boolean(const char *name) const { return value(name).boolValue(); }
    std::optional<QStringList> stringList(const char *name) const { return value(name).stringArrayValue(); }
    // An object whose members are all text (an empty one clears a service's environment). Anything else
    // given under the name is refused, as the API refuses it: dropping it would answer "Updated" while
    // nothing changed, and a mistyped environment must never wipe the stored one.
    std::optional<QMap<QString, QString>> stringMap(const char *name) const
    {
        // The dictionary reader drops members that are not text, so the sizes are compared to
        // notice a loss: `{"A":"1","B":2}` has two members but one text and is refused. For `{}`
        // the dictionary reader gives nothing; the test on the empty object lets it through, and
        // `value_or` turns it into an empty map.
        const JsonValue found = value(name);
        // Missing and null both mean that nothing was given, so the field stays out of the
        // request.
        if (found.value.isUndefined() || found.value.isNull()) {
            return std::nullopt;
        }
        const auto object = found.objectValue();
        const auto texts = found.stringDictionaryValue();
        if (!object || (!object->isEmpty() && (!texts || texts->size() != object->size()))) {
            throw MCPError::invalidParams(
                QStringLiteral("%1 must be an object whose values are all text").arg(QString::fromLatin1(name)));
        }
        return texts.value_or(QMap<QString, QString>{});
    }
    std::optional<quint16> port(const char *name) const
    {
        const auto given = integer(name);
        if (!given) {
            return std::nullopt;
        }
        // Checked before the cast, which would otherwise turn 65536 into port 0. Zero itself is
        // accepted. A value that is not an integer, such as the text `"8080"`, has already left
        // above as absent.
        if (*given < 0 || *given > 65535) {
            throw MCPError::invalidParams(QStringLiteral("port must be a number from 0 to 65535"));
        }
        return static_cast<quint16>(*given);
    }

private:
    // Held by reference, so the arguments must outlive this reader. `runTool` passes an object
    // that lives through the call, and `add_tasks` makes a reader per element while that element
    // is still in scope.
    const ToolArguments &m_arguments;
};

// Whose quick commands a call is about: `text` identifies a service, or a project folder when
// `isFolder` is set. The two travel together because the same text could mean either.
struct QuickCommandOwner {
    QString text;
    bool isFolder = false;
};

// Exactly one of the two arguments has to remain. An empty text counts as not given, so an empty
// `project` next to `folder: "app"` picks the folder and is not refused as both. The quick command
// tools call this before they send a request, so an unclear owner has no effect.
QuickCommandOwner readQuickCommandOwner(const Arguments &arguments)
{
    auto project = arguments.text("project");
    auto folder = arguments.text("folder");
    if (project && project->isEmpty()) {
        project.reset();
    }
    if (folder && folder->isEmpty()) {
        folder.reset();
    }
    if (project && folder) {
        throw MCPError::invalidParams(
            QStringLiteral("Pass either project (a service's quick commands) or folder (a project folder's own quick "
                           "commands), not both."));
    }
    if (project) {
        return {*project, false};
    }
    if (folder) {
        return {*folder, true};
    }
    throw MCPError::invalidParams(
        QStringLiteral("Missing parameter: pass project (a service name or id) for a service's quick commands, or "
                       "folder (a project folder name, id or a path inside the folder) for the folder's own quick "
                       "commands."));
}

// `left` returns the whole text when it is shorter than the length asked for, so short ids need no
// check of their own.
QString shortPrefix(const QString &text, qsizetype length)
{
    return text.left(length);
}

// Parses and checks a body in one step; an answer that does not fit the record throws and does not
// give a half-filled one.
template<class T>
T decoded(const QByteArray &body)
{
    return RecordReader::readBody<T>(body);
}

const QString arrow = QStringLiteral(" \u2192 ");

} // namespace

// A variable that is set but empty counts as unset; otherwise an empty id would be sent as if a
// session were known.
std::optional<QString> MCPHandlers::agentSessionIdFromEnvironment()
{
    const QString value = qEnvironmentVariable("BRAMBLET_AGENT_SESSION_ID");
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

// The limit for a whole tool call, in seconds. For forwarded calls it lies 5 above the request
// timeout given in `routeToolCall`, 60 over 55 and 45 over 40, so the request's own timeout comes
// first. `get_device_logs` and `get_device_crashes` do not begin with `device_`, so they are
// matched by their full names.
int MCPHandlers::waitLimitSeconds(const QString &name)
{
    if (name.startsWith(QLatin1String("browser_"))) {
        return 60;
    }
    if (name.startsWith(QLatin1String("device_"))) {
        return 45;
    }
    if (name == QLatin1String("get_device_logs") || name == QLatin1String("get_device_crashes")) {
        return 50;
    }
    return 15;
}

// The deadline is set on the client and not on a request, so a tool that sends several requests,
// like `checkErrors`, shares one time budget among them. Absent arguments become an empty object,
// so a tool that needs one reports it as missing. `waitLimitOverride` changes the wait but not the
// seconds named in the message.
MCPToolCallResult MCPHandlers::handleToolCall(const QString &name, const std::optional<ToolArguments> &arguments)
{
    const int seconds = waitLimitSeconds(name);
    const auto wait = m_options.waitLimitOverride.value_or(std::chrono::seconds(seconds));
    m_http.setDeadline(QDeadlineTimer(wait));
    MCPToolCallResult result;
    try {
        result = routeToolCall(name, arguments.value_or(ToolArguments{}));
    } catch (const ToolTimedOut &) {
        result = {{ToolContent::textItem(QStringLiteral("Error: Tool call timed out after %1 seconds").arg(seconds))},
                  true};
    }
    // Cleared once the call is answered, after a timeout as well; a deadline left behind would
    // already be running, or over, for the next user of the client.
    m_http.setDeadline(std::nullopt);
    return result;
}

// The prefixes are tested first, so a name that begins with one of them does not reach the
// catalogues. The prefix becomes the family and the rest the tool: `browser_screenshot` loses 8
// characters and is sent to `/browser/screenshot`, while `device_` is 7 characters long.
MCPToolCallResult MCPHandlers::routeToolCall(const QString &name, const ToolArguments &arguments)
{
    if (name.startsWith(QLatin1String("browser_"))) {
        return forwardAgentToolCall(QStringLiteral("browser"), name.mid(8), arguments, 55);
    }
    if (name.startsWith(QLatin1String("device_"))) {
        return forwardAgentToolCall(QStringLiteral("device"), name.mid(7), arguments, 40);
    }
    // A `ToolError` becomes an error result here, so the agent gets its description as the answer.
    // Exceptions that are not a `ToolError` pass on to `handleToolCall`.
    try {
        QString text;
        if (jobToolNames().contains(name)) {
            text = runJobTool(name, arguments, m_http);
        } else if (themeToolNames().contains(name)) {
            text = runThemeTool(name, arguments, m_http);
        } else {
            // Names in neither of the two catalogues end up here, unknown ones included; `runTool`
            // refuses those.
            text = runTool(name, arguments);
        }
        return {{ToolContent::textItem(text)}, false};
    } catch (const ToolError &error) {
        return MCPToolCallResult::error(error.description());
    }
}

// Sends the arguments on without checking them and rebuilds the result from the answer's content
// list. Its error results are made here, because `routeToolCall` calls it outside its own try
// block.
MCPToolCallResult MCPHandlers::forwardAgentToolCall(const QString &family, const QString &tool,
                                                    const ToolArguments &arguments, double timeoutSeconds)
{
    ToolArguments body = arguments;
    // `insert` replaces a member of the same name, so a session id known from the options wins
    // over one passed in the arguments. Without one in the options, the arguments go out as they
    // came.
    if (m_options.agentSessionId) {
        body.insert(QStringLiteral("agentSessionId"), *m_options.agentSessionId);
    }
    // The tool part comes from the caller's tool name, so it is encoded before it becomes part of
    // the path.
    const QString path = QLatin1Char('/') + family + QLatin1Char('/') + percentEncoded(tool);
    try {
        const QByteArray answer =
            m_http.send(path, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), timeoutSeconds);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            throw DecodeError(QStringLiteral("The answer is not valid JSON: ") + parseError.errorString());
        }
        const QJsonValue content = document.object().value(QStringLiteral("content"));
        const bool shaped = document.isObject() && content.isArray() &&
            std::all_of(content.toArray().begin(), content.toArray().end(),
                        [](const QJsonValue &item) { return item.isObject(); });
        if (!shaped) {
            throw MCPError::httpError(QStringLiteral("Unexpected response from Bramblet"));
        }
        MCPToolCallResult result;
        // Items keep their order. Other types, and images whose data is not a text, are left out,
        // so the result can hold fewer items than the answer did. A text item without a text
        // becomes an empty one.
        for (const QJsonValue &element : content.toArray()) {
            const QJsonObject item = element.toObject();
            const QString type = item.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("text")) {
                result.content.append(ToolContent::textItem(item.value(QStringLiteral("text")).toString()));
            } else if (type == QLatin1String("image") && item.value(QStringLiteral("data")).isString()) {
                // An image without a media type in text form is passed on as JPEG.
                const QJsonValue mimeType = item.value(QStringLiteral("mimeType"));
                result.content.append({QStringLiteral("image"), std::nullopt,
                                       item.value(QStringLiteral("data")).toString(),
                                       mimeType.isString() ? mimeType.toString() : QStringLiteral("image/jpeg")});
            }
        }
        // A missing or non-boolean flag counts as success, since `toBool` returns the given
        // default for other kinds.
        result.isError = document.object().value(QStringLiteral("isError")).toBool(false);
        return result;
    } catch (const TransportError &error) {
        // A refused connection gets a message of its own, with the port, because it means that no
        // program is listening there. Other transport failures are described by the error itself.
        if (error.kind() == TransportError::Kind::connectionRefused) {
            return MCPToolCallResult::error(
                QStringLiteral("Bramblet is not running (nothing on 127.0.0.1:%1).").arg(error.port()));
        }
        return MCPToolCallResult::error(error.description());
    } catch (const ToolError &error) {
        return MCPToolCallResult::error(error.description());
    }
}

// The main catalogue's tools, each name with its answer; `name` tells apart the tools that share
// one answer. A friend of MCPHandlers, so that the answers use its private reads.
struct MainTools {
    using Handler = QString (*)(MCPHandlers &self, const Arguments &args, const QString &name);
    // The returned table is shared by all calls and must not be changed; `runTool` looks names up
    // in it.
    static const QHash<QString, Handler> &handlers();
};

// The lambdas capture nothing, because only such lambdas convert to the plain function pointer
// `Handler`; what they need comes in through the parameters. Those that serve several tools are
// named first and entered under each name. To add a tool, enter its name here with a function that
// returns the finished text.
const QHash<QString, MainTools::Handler> &MainTools::handlers()
{
    // Shared by three tools. Starting is the fallback after the two name tests, so another name
    // entered with this function would start the project unless it gets a test of its own.
    const Handler projectAction = [](MCPHandlers &self, const Arguments &args, const QString &name) -> QString {
        HTTPClient &http = self.m_http;
        const QString project = args.requiredText("project");
        const auto workspace = args.text("workspace");
        if (name == QLatin1String("restart_project")) {
            const auto answer = http.restartProject(project, workspace);
            return QStringLiteral("Restarting %1 (was %2).").arg(quoted(answer.projectName), answer.previousState);
        }
        if (name == QLatin1String("stop_project")) {
            const auto answer = http.stopProject(project, workspace);
            return QStringLiteral("Stopping %1 (was %2).").arg(quoted(answer.projectName), answer.previousState);
        }
        const auto answer = http.startProject(project, workspace);
        return QStringLiteral("Starting %1.").arg(quoted(answer.projectName));
    };
    // `open_link` uses the default browser; the other name it is entered under, `open_browser`,
    // falls through to the embedded panel.
    const Handler linkOpening = [](MCPHandlers &self, const Arguments &args, const QString &name) -> QString {
        HTTPClient &http = self.m_http;
        const QString project = args.requiredText("project");
        const QString link = args.requiredText("link");
        const auto workspace = args.text("workspace");
        if (name == QLatin1String("open_link")) {
            const auto answer = http.openLink(project, link, workspace);
            return QStringLiteral("Opening %1 (%2) in default browser.").arg(quoted(answer.linkLabel), answer.url);
        }
        const auto answer = http.openLinkInBrowser(project, link, workspace);
        return QStringLiteral("Opened %1 (%2) in embedded browser panel for %3.")
            .arg(quoted(answer.linkLabel), answer.url, quoted(answer.projectName));
    };
    // The two names differ in the argument that carries the session id: `session_id` for
    // `report_session`, `claude_session_id` for the other. An agent session known from the options
    // is used first and marked as verified; `agent_session_id` is required only when there is
    // none, and then goes out unverified.
    const Handler sessionReport = [](MCPHandlers &self, const Arguments &args, const QString &name) -> QString {
        const QString sessionId =
            args.requiredText(name == QLatin1String("report_session") ? "session_id" : "claude_session_id");
        if (self.m_options.agentSessionId) {
            return self.sessionContext(*self.m_options.agentSessionId, sessionId, true);
        }
        return self.sessionContext(args.requiredText("agent_session_id"), sessionId, false);
    };
    // Any name but `delete_task` archives, so the fallback is the milder of the two actions. Both
    // need a workspace and a task, which are checked before the request.
    const Handler taskRemoval = [](MCPHandlers &self, const Arguments &args, const QString &name) -> QString {
        HTTPClient &http = self.m_http;
        const QString workspace = args.requiredText("workspace");
        const QString task = args.requiredText("task");
        if (name == QLatin1String("delete_task")) {
            return QStringLiteral("Deleted task %1.").arg(quoted(http.deleteTask(workspace, task).taskTitle));
        }
        return QStringLiteral("Archived task %1.").arg(quoted(http.archiveTask(workspace, task).taskTitle));
    };
    // Built on the first call and kept for the life of the process. The named lambdas above are
    // copied into it as function pointers, so nothing in it refers to a local of that first call.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("list_workspaces"),
         [](MCPHandlers &self, const Arguments &, const QString &) -> QString { return self.listWorkspaces(); }},
        {QStringLiteral("list_projects"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             const auto workspace = args.text("workspace");
             return self.listProjects(workspace, args.text("state"));
         }},
        {QStringLiteral("list_layouts"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             return self.listLayouts(args.text("workspace"));
         }},
        {QStringLiteral("get_layout_projects"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             return self.getLayoutProjects(args.requiredText("layout"));
         }},
        {QStringLiteral("get_project_logs"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             const QString project = args.requiredText("project");
             // A limit that is missing or not an integer becomes 50. Other values, zero and
             // negative ones too, are handed to the client as given.
             const qint64 limit = args.integer("limit").value_or(50);
             const auto search = args.text("search");
             const bool errorsOnly = args.boolean("errors_only").value_or(false);
             return self.getProjectLogs(project, limit, search, errorsOnly, args.text("workspace"));
         }},
        {QStringLiteral("get_device_logs"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             // Without arguments this covers the last 5 minutes and up to 200 lines. Crashes are
             // rarer, so `get_device_crashes` below looks back 60 minutes and asks for 10.
             return self.getDeviceLogs(args.text("device"), args.text("platform"), args.text("process"),
                                       args.text("search"), args.boolean("errors_only").value_or(false),
                                       args.integer("minutes").value_or(5), args.integer("limit").value_or(200));
         }},
        {QStringLiteral("get_device_crashes"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             return self.getDeviceCrashes(
                 args.text("device"), args.text("platform"), args.integer("minutes").value_or(60),
                 args.boolean("include_system").value_or(false), args.integer("limit").value_or(10));
         }},
        {QStringLiteral("restart_project"), projectAction},
        {QStringLiteral("stop_project"), projectAction},
        {QStringLiteral("start_project"), projectAction},
        {QStringLiteral("restart_layout"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             return self.restartLayout(args.requiredText("layout"));
         }},
        {QStringLiteral("check_errors"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             return self.checkErrors(args.integer("limit").value_or(10));
         }},
        {QStringLiteral("help"),
         [](MCPHandlers &, const Arguments &args, const QString &) -> QString {
             return mcpHelpText(args.text("topic"));
         }},
        {QStringLiteral("get_project_links"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString project = args.requiredText("project");
             const auto answer = http.getProjectLinks(project, args.text("workspace"));
             // The empty case gets its own sentence, because a heading with nothing under it could
             // be taken for a cut answer.
             if (answer.links.isEmpty()) {
                 return QStringLiteral("No links configured for %1.").arg(quoted(answer.projectName));
             }
             QStringList lines{QStringLiteral("Links for %1:").arg(quoted(answer.projectName))};
             for (const auto &link : answer.links) {
                 lines.append(QStringLiteral("- ") + link.label + QStringLiteral(": ") + link.url);
             }
             return lines.join(QLatin1Char('\n'));
         }},
        {QStringLiteral("open_link"), linkOpening},
        {QStringLiteral("open_browser"), linkOpening},
        {QStringLiteral("get_quick_commands"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             const QuickCommandOwner owner = readQuickCommandOwner(args);
             return self.getQuickCommands(owner.text, owner.isFolder, args.text("workspace"));
         }},
        {QStringLiteral("run_quick_command"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QuickCommandOwner owner = readQuickCommandOwner(args);
             // Here `command` names an existing quick command. In `add_quick_command` and
             // `update_quick_command` the same argument holds the command line itself, and the
             // update tool takes the existing one as `quick_command`.
             const QString command = args.requiredText("command");
             const auto answer = http.runQuickCommand(owner.text, owner.isFolder, command, args.text("workspace"));
             return QStringLiteral("Running quick command %1 for %2.\nCommand: `%3`")
                 .arg(quoted(answer.commandName), quoted(answer.projectName), answer.command);
         }},
        {QStringLiteral("add_project_link"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString project = args.requiredText("project");
             const QString url = args.requiredText("url");
             // Without a label, one is derived from the address: `localhost:3000` contains
             // `localhost` and gives `dev`, other addresses give `link`. The test is
             // case-sensitive and looks at the whole text, not just at the host.
             const QString label = args.text("label").value_or(
                 url.contains(QLatin1String("localhost")) ? QStringLiteral("dev") : QStringLiteral("link"));
             const auto answer = http.addProjectLink(project, label, url, args.text("workspace"));
             return QStringLiteral("Added link %1 (%2) to %3.")
                 .arg(quoted(answer.linkLabel), answer.url, quoted(answer.projectName));
         }},
        {QStringLiteral("update_project_link"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString project = args.requiredText("project");
             const QString link = args.requiredText("link");
             // Both fields are optional and the writer omits absent ones, so the body holds just
             // what the caller wants changed.
             const HTTPClient::UpdateLinkRequest request{args.text("label"), args.text("url")};
             // Project and link are encoded one by one before they are joined, so that the slashes
             // between the parts are the ones written here. The workspace query is appended last,
             // after the complete path.
             const QString path = QStringLiteral("/projects/") + percentEncoded(project) + QStringLiteral("/links/") +
                 percentEncoded(link);
             // The 10 is the request timeout in seconds and stays below the 15 that
             // `waitLimitSeconds` allows this tool, so a slow request ends by its own timeout
             // first.
             const auto answer = decoded<HTTPClient::LinkActionResponse>(http.send(
                 appendWorkspaceQuery(path, args.text("workspace")), "PUT", RecordWriter::writeBody(request), 10));
             return QStringLiteral("Updated link %1 in %2.").arg(quoted(answer.linkLabel), quoted(answer.projectName));
         }},
        {QStringLiteral("delete_project_link"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString project = args.requiredText("project");
             const QString link = args.requiredText("link");
             const auto answer = http.deleteProjectLink(project, link, args.text("workspace"));
             return QStringLiteral("Deleted link %1 from %2.")
                 .arg(quoted(answer.linkLabel), quoted(answer.projectName));
         }},
        {QStringLiteral("add_quick_command"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QuickCommandOwner owner = readQuickCommandOwner(args);
             HTTPClient::AddQuickCommandRequest request;
             // Name and command are required and throw when missing, before the request is sent.
             // Working directory and icon may stay absent and are then left out of the body.
             request.name = args.requiredText("name");
             request.command = args.requiredText("command");
             request.workingDirectory = args.text("working_directory");
             request.icon = args.text("icon");
             const QString path =
                 appendWorkspaceQuery(quickCommandsPath(owner.text, owner.isFolder), args.text("workspace"));
             const auto answer = decoded<HTTPClient::QuickCommandActionResponse>(
                 http.send(path, "POST", RecordWriter::writeBody(request), 10));
             return QStringLiteral("Added quick command %1 to %2.\nCommand: `%3`")
                 .arg(quoted(answer.commandName), quoted(answer.projectName), answer.command);
         }},
        {QStringLiteral("update_quick_command"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QuickCommandOwner owner = readQuickCommandOwner(args);
             const QString command = args.requiredText("quick_command");
             // The values are given by position, so their order must match the members of
             // `UpdateQuickCommandRequest`: name, command, working directory, icon. They are texts
             // of the same type, so a swap would still compile.
             const HTTPClient::UpdateQuickCommandRequest request{args.text("name"), args.text("command"),
                                                                 args.text("working_directory"), args.text("icon")};
             const QString path =
                 quickCommandsPath(owner.text, owner.isFolder) + QLatin1Char('/') + percentEncoded(command);
             const auto answer = decoded<HTTPClient::QuickCommandActionResponse>(http.send(
                 appendWorkspaceQuery(path, args.text("workspace")), "PUT", RecordWriter::writeBody(request), 10));
             return QStringLiteral("Updated quick command %1 in %2.")
                 .arg(quoted(answer.commandName), quoted(answer.projectName));
         }},
        {QStringLiteral("delete_quick_command"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QuickCommandOwner owner = readQuickCommandOwner(args);
             const QString command = args.requiredText("quick_command");
             const auto answer = http.deleteQuickCommand(owner.text, owner.isFolder, command, args.text("workspace"));
             return QStringLiteral("Deleted quick command %1 from %2.")
                 .arg(quoted(answer.commandName), quoted(answer.projectName));
         }},
        {QStringLiteral("update_project"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString project = args.requiredText("project");
             HTTPClient::UpdateProjectRequest request;
             request.name = args.text("name");
             request.command = args.text("command");
             request.workingDirectory = args.text("working_directory");
             // `stringMap` and `port` throw on a bad value. Both run before the request, so a call
             // with one wrong field changes none of the others.
             request.environment = args.stringMap("environment");
             request.port = args.port("port");
             const QString path =
                 appendWorkspaceQuery(QStringLiteral("/projects/") + percentEncoded(project), args.text("workspace"));
             const auto answer = decoded<HTTPClient::UpdateProjectResponse>(
                 http.send(path, "PUT", RecordWriter::writeBody(request), 10));
             // The words are taken from the request, so they name the fields that were sent. A new
             // field in the request needs a line here too, or the answer will not mention it.
             QStringList words;
             if (request.name) {
                 words.append(QStringLiteral("name"));
             }
             if (request.command) {
                 words.append(QStringLiteral("command"));
             }
             if (request.workingDirectory) {
                 words.append(QStringLiteral("working directory"));
             }
             if (request.environment) {
                 words.append(QStringLiteral("environment"));
             }
             if (request.port) {
                 words.append(QStringLiteral("port"));
             }
             return QStringLiteral("Updated %1 (%2).")
                 .arg(quoted(answer.project.name), words.join(QStringLiteral(", ")));
         }},
        {QStringLiteral("create_workspace"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString workspaceName = args.requiredText("name");
             const auto answer = http.createWorkspace(workspaceName, args.text("color"));
             return QStringLiteral("Created workspace %1 (ID: %2).").arg(quoted(answer.name), answer.id);
         }},
        {QStringLiteral("create_project"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             HTTPClient::CreateProjectRequest request;
             request.name = args.requiredText("name");
             // The command is set even when the caller gave none, so an empty text is sent and the
             // key is not left out. The test on `request.command` further down relies on it having
             // a value.
             request.command = args.text("command").value_or(QString());
             request.workingDirectory = args.requiredText("working_directory");
             request.workspace = args.text("workspace");
             request.environment = args.stringMap("environment");
             request.port = args.port("port");
             const auto answer = decoded<HTTPClient::CreateProjectResponse>(
                 http.send(QStringLiteral("/projects"), "POST", RecordWriter::writeBody(request), 10));
             // The flag is optional in the answer, and a missing one counts as newly created. The
             // early return keeps the text about a detected command away from a project that was
             // already there.
             if (answer.alreadyExisted.value_or(false)) {
                 return QStringLiteral("Project %1 in workspace %2 already runs this command in this folder (ID: %3). "
                                       "Nothing was created.")
                     .arg(quoted(answer.projectName), quoted(answer.workspaceName), answer.projectId);
             }
             QString text = QStringLiteral("Created project %1 in workspace %2 (ID: %3).")
                                .arg(quoted(answer.projectName), quoted(answer.workspaceName), answer.projectId);
             // Only a call without a command gets this addition: either the command the answer
             // brings back, or a hint that one still has to be set with `update_project`. A caller
             // who passed a command already knows it.
             if (request.command->isEmpty()) {
                 if (answer.command && !answer.command->isEmpty()) {
                     text += QStringLiteral(" Detected command: ") + *answer.command;
                 } else {
                     text += QStringLiteral(" No command was detected from the folder; set one with update_project.");
                 }
             }
             return text;
         }},
        {QStringLiteral("create_layout"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString layoutName = args.requiredText("name");
             const QString workspace = args.requiredText("workspace");
             const auto projects = args.stringList("projects");
             // Refuses a missing list or a value that is not an array. An empty array passes, and
             // elements that are not text have already been dropped, so `["web", 5]` asks for
             // `web` alone.
             if (!projects) {
                 throw MCPError::missingParam(QStringLiteral("projects"));
             }
             const auto answer = http.createLayout(layoutName, workspace, *projects);
             return QStringLiteral("Created layout %1 with %2 projects.")
                 .arg(quoted(answer.name), numberText(answer.projectCount));
         }},
        {QStringLiteral("add_project_to_layout"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString layout = args.requiredText("layout");
             const QString project = args.requiredText("project");
             // The position is sent as given, with `right` when there is none; it is not checked
             // against a list of known values here.
             const QString position = args.text("position").value_or(QStringLiteral("right"));
             const auto answer = http.addProjectToLayout(layout, project, position, args.text("workspace"));
             return QStringLiteral("Added project %1 to layout %2.")
                 .arg(quoted(answer.projectName), quoted(answer.layoutName));
         }},
        {QStringLiteral("run_project_from_worktree"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString project = args.requiredText("project");
             const auto worktree = args.text("worktree");
             return worktreeRunText(http.runProjectFromWorktree(project, worktree, args.text("workspace")));
         }},
        {QStringLiteral("open_changes"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             // The working directory of this process and the agent session, if known, go along
             // with the path, which the caller may leave out.
             const auto answer =
                 http.openChanges(args.text("path"), QDir::currentPath(), self.m_options.agentSessionId);
             // The answer is a plain JSON object here and not a record, so a missing checkout does
             // not fail the call; a general wording takes its place.
             const QJsonValue checkout = answer.value(QStringLiteral("checkout"));
             return QStringLiteral("Opened the Changes tab for %1 in Bramblet's sidebar.")
                 .arg(checkout.isString() ? checkout.toString() : QStringLiteral("the checkout"));
         }},
        {QStringLiteral("open_in_sidebar"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             // Accepts a list or a single text under the same name. A text is not an array, so the
             // list read gives nothing and the second read supplies it: `"a.txt"` becomes a list
             // of one. An empty list, or one without texts, is refused as missing.
             QStringList paths = args.stringList("paths").value_or(QStringList{});
             if (const auto single = args.text("paths")) {
                 paths = {*single};
             }
             if (paths.isEmpty()) {
                 throw MCPError::missingParam(QStringLiteral("paths"));
             }
             const auto title = args.text("title");
             const auto sort = args.text("sort");
             const auto section = args.text("section");
             return openInSidebarText(
                 http.openFiles(paths, title, sort, section, QDir::currentPath(), self.m_options.agentSessionId));
         }},
        {QStringLiteral("play_youtube"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString url = args.requiredText("url");
             const auto answer = http.playVideo(url, args.boolean("queue").value_or(false));
             const QJsonValue position = answer.value(QStringLiteral("position"));
             // The queue wording needs both the action `queued` and a whole-number position. If
             // either is missing, the call still succeeds and is answered as playing.
             if (answer.value(QStringLiteral("action")).toString() == QLatin1String("queued") &&
                 jsonInteger(position)) {
                 return QStringLiteral("Added to the queue in Bramblet's YouTube player at position %1.")
                     .arg(*jsonInteger(position));
             }
             return QStringLiteral("Playing in Bramblet's YouTube player, at the bottom of the sidebar.");
         }},
        {QStringLiteral("get_sidebar"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             return sidebarText(http.getSidebar(args.text("tab")));
         }},
        {QStringLiteral("get_youtube_player"),
         [](MCPHandlers &self, const Arguments &, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             return youtubePlayerText(http.getVideo());
         }},
        {QStringLiteral("report_session"), sessionReport},
        {QStringLiteral("report_claude_session"), sessionReport},
        {QStringLiteral("list_tasks"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             const QString workspace = args.requiredText("workspace");
             return self.listTasks(workspace, args.text("project"), args.text("column"), args.text("label"));
         }},
        {QStringLiteral("add_task"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString workspace = args.requiredText("workspace");
             // Only the workspace and the title are required. The other fields stay absent when
             // not given, and the writer then leaves them out of the body.
             HTTPClient::AddTaskRequest request;
             request.title = args.requiredText("title");
             request.project = args.text("project");
             request.description = args.text("description");
             request.column = args.text("column");
             request.labels = args.stringList("labels");
             request.dueDate = args.text("due_date");
             const auto answer = decoded<HTTPClient::TaskActionResponse>(
                 http.send(QStringLiteral("/workspaces/") + percentEncoded(workspace) + QStringLiteral("/tasks"),
                           "POST", RecordWriter::writeBody(request), 10));
             // The sentence grows with what the answer holds: project and column are added when
             // present, and the id closes it. The names come from the answer, so they show where
             // the task really landed.
             QString text =
                 QStringLiteral("Created task %1 in %2").arg(quoted(answer.taskTitle), quoted(answer.workspaceName));
             if (answer.projectName) {
                 text += QStringLiteral(", project ") + quoted(*answer.projectName);
             }
             if (answer.column) {
                 text += arrow + *answer.column;
             }
             return text + QStringLiteral(" (ID: %1).").arg(answer.taskId);
         }},
        {QStringLiteral("add_tasks"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString workspace = args.requiredText("workspace");
             // The tasks are read by hand because they are objects, for which `Arguments` has no
             // list reader.
             const auto elements = args.value("tasks").arrayValue();
             if (!elements) {
                 throw MCPError::missingParam(QStringLiteral("tasks"));
             }
             HTTPClient::AddTasksRequest request;
             for (const JsonValue &element : *elements) {
                 const auto object = element.objectValue();
                 // An element that is not an object is skipped, whereas an object without a title
                 // ends the call. Nothing has been sent by then, so no part of the list is
                 // created.
                 if (!object) {
                     continue;
                 }
                 // Reuses the lenient argument reading for one element. The reader refers to
                 // `object`, which lives until the end of this pass.
                 const Arguments task(*object);
                 HTTPClient::AddTasksRequest::AddTaskItem item;
                 const auto title = task.text("title");
                 if (!title) {
                     throw MCPError::missingParam(QStringLiteral("title (in tasks array)"));
                 }
                 item.title = *title;
                 item.description = task.text("description");
                 item.project = task.text("project");
                 item.column = task.text("column");
                 item.labels = task.stringList("labels");
                 item.dueDate = task.text("due_date");
                 request.tasks.append(item);
             }
             // Tested after the loop, so it catches an empty array as well as one like `[1, 2]`,
             // whose elements were skipped.
             if (request.tasks.isEmpty()) {
                 throw MCPError::missingParam(QStringLiteral("tasks (array must not be empty)"));
             }
             const auto answer = http.addTasks(workspace, request);
             // Counts the tasks in the answer, not those in the request.
             QString text = QStringLiteral("Created %1 tasks in %2:\n")
                                .arg(numberText(answer.tasks.size()), quoted(answer.workspaceName));
             for (const auto &task : answer.tasks) {
                 text += QStringLiteral("- ") + task.taskTitle;
                 if (task.projectName) {
                     text += QStringLiteral(" (project: %1)").arg(*task.projectName);
                 }
                 if (task.column) {
                     text += arrow + *task.column;
                 }
                 // Eight characters of the id are shown to keep the lines short; `listTasks`
                 // prints ids the same way.
                 text += QStringLiteral(" [%1]\n").arg(shortPrefix(task.taskId, 8));
             }
             return text;
         }},
        {QStringLiteral("update_task"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString workspace = args.requiredText("workspace");
             const QString task = args.requiredText("task");
             HTTPClient::UpdateTaskRequest request;
             request.title = args.text("title");
             request.description = args.text("description");
             request.project = args.text("project");
             request.labels = args.stringList("labels");
             request.dueDate = args.text("due_date");
             // An absent `due_date` is left out of the body and so cannot express removal.
             // Clearing the date therefore has a flag of its own.
             request.clearDueDate = args.boolean("clear_due_date");
             const QString path = QStringLiteral("/workspaces/") + percentEncoded(workspace) +
                 QStringLiteral("/tasks/") + percentEncoded(task);
             const auto answer =
                 decoded<HTTPClient::TaskActionResponse>(http.send(path, "PUT", RecordWriter::writeBody(request), 10));
             QStringList words;
             if (request.title) {
                 words.append(QStringLiteral("title"));
             }
             if (request.description) {
                 words.append(QStringLiteral("description"));
             }
             if (request.project) {
                 // Prefers the project name from the answer, because the caller may have given the
                 // project in another form; the caller's text is the fallback.
                 words.append(QStringLiteral("project: ") + answer.projectName.value_or(*request.project));
             }
             if (request.labels) {
                 words.append(QStringLiteral("labels"));
             }
             if (request.dueDate) {
                 words.append(QStringLiteral("due date"));
             }
             // The flag can be present and false. It is then sent but not mentioned, so the value
             // is tested here and not just its presence.
             if (request.clearDueDate.value_or(false)) {
                 words.append(QStringLiteral("cleared due date"));
             }
             QString text = QStringLiteral("Updated task ") + quoted(answer.taskTitle);
             // Without a named field the brackets are left out, and the text is just the task
             // followed by a full stop.
             if (!words.isEmpty()) {
                 text += QStringLiteral(" (") + words.join(QStringLiteral(", ")) + QLatin1Char(')');
             }
             return text + QLatin1Char('.');
         }},
        {QStringLiteral("move_task"),
         [](MCPHandlers &self, const Arguments &args, const QString &) -> QString {
             HTTPClient &http = self.m_http;
             const QString workspace = args.requiredText("workspace");
             const QString task = args.requiredText("task");
             const QString column = args.requiredText("column");
             const auto answer = http.moveTask(workspace, task, column);
             // The column in the answer is preferred to the one asked for, so the text shows the
             // name the task ended up under.
             return QStringLiteral("Moved task ") + quoted(answer.taskTitle) + arrow + answer.column.value_or(column) +
                 QLatin1Char('.');
         }},
        {QStringLiteral("delete_task"), taskRemoval},
        {QStringLiteral("archive_task"), taskRemoval},
    };
    return handlers;
}

// Unknown names throw here and reach the agent through the catch in `routeToolCall`. The name is
// passed on to the handler, since the shared ones choose their action by it. The temporary
// `Arguments` refers to `toolArguments`, which outlives the call.
QString MCPHandlers::runTool(const QString &name, const ToolArguments &toolArguments)
{
    const auto handler = MainTools::handlers().constFind(name);
    if (handler == MainTools::handlers().cend()) {
        throw MCPError::unknownTool(name);
    }
    return (*handler)(*this, Arguments(toolArguments), name);
}

QString MCPHandlers::listWorkspaces()
{
    const auto answer = m_http.listWorkspaces();
    if (answer.workspaces.isEmpty()) {
        return QStringLiteral("No workspaces found.");
    }
    QStringList lines;
    for (const auto &workspace : answer.workspaces) {
        // The second number changes its meaning with the error count. Without errors it is the
        // total, so 2 of 5 reads `(2/5 running)`; with one error the total gives way to the errors
        // and it reads `(2 running, 1 errors)`.
        if (workspace.errorCount < 1) {
            lines.append(
                QStringLiteral("- %1 (%2/%3 running)")
                    .arg(workspace.name, numberText(workspace.runningCount), numberText(workspace.projectCount)));
        } else {
            lines.append(
                QStringLiteral("- %1 (%2 running, %3 errors)")
                    .arg(workspace.name, numberText(workspace.runningCount), numberText(workspace.errorCount)));
        }
    }
    return QStringLiteral("Workspaces:\n") + lines.join(QLatin1Char('\n'));
}

// Prints one line per project, built from left to right, with optional parts appended only when
// the answer holds them. A full line reads like `- api [Main]: running (PID: 812) [ERROR] dir=...
// runs_from=...`. The two filters are applied by the request, so an empty answer is worded as a
// matter of criteria.
QString MCPHandlers::listProjects(const std::optional<QString> &workspace, const std::optional<QString> &state)
{
    const auto answer = m_http.listProjects(workspace, state);
    if (answer.projects.isEmpty()) {
        return QStringLiteral("No projects found matching the criteria.");
    }
    QStringList lines;
    for (const auto &project : answer.projects) {
        QString line = QStringLiteral("- ") + project.name;
        if (project.workspaceName) {
            line += QStringLiteral(" [") + *project.workspaceName + QLatin1Char(']');
        }
        line += QStringLiteral(": ") + project.state;
        if (project.pid) {
            line += QStringLiteral(" (PID: %1)").arg(*project.pid);
        }
        if (project.hasErrors) {
            line += QStringLiteral(" [ERROR]");
        }
        if (project.workingDirectory) {
            line += QStringLiteral(" dir=") + *project.workingDirectory;
        }
        if (project.runFolder) {
            line += QStringLiteral(" runs_from=") + *project.runFolder;
        }
        lines.append(line);
    }
    return QStringLiteral("Projects:\n") + lines.join(QLatin1Char('\n'));
}

QString MCPHandlers::listLayouts(const std::optional<QString> &workspace)
{
    const auto answer = m_http.listLayouts(workspace);
    if (answer.layouts.isEmpty()) {
        return QStringLiteral("No layouts found.");
    }
    QStringList lines;
    for (const auto &layout : answer.layouts) {
        QString line = QStringLiteral("- ") + layout.name;
        if (layout.workspaceName) {
            line += QStringLiteral(" [") + *layout.workspaceName + QLatin1Char(']');
        }
        // The project count is the number of ids in the layout, while the panel count is a figure
        // of its own in the answer; the two need not be equal.
        line += QStringLiteral(": %1 panels, %2 projects")
                    .arg(numberText(layout.panelCount), numberText(layout.projectIds.size()));
        lines.append(line);
    }
    return QStringLiteral("Layouts:\n") + lines.join(QLatin1Char('\n'));
}

// Shows the state of each project in the layout. The heading uses the name from the answer, which
// can differ from the text the caller looked it up by. A layout without projects gives the heading
// alone.
QString MCPHandlers::getLayoutProjects(const QString &layout)
{
    const auto answer = m_http.getLayout(layout);
    QStringList lines;
    for (const auto &project : answer.layout.projects) {
        lines.append(QStringLiteral("- ") + project.name + QStringLiteral(": ") + project.state +
                     (project.hasErrors ? QStringLiteral(" [ERROR]") : QString()));
    }
    return QStringLiteral("Layout %1 projects:\n").arg(quoted(answer.layout.name)) + lines.join(QLatin1Char('\n'));
}

QString MCPHandlers::getProjectLogs(const QString &project, qint64 limit, const std::optional<QString> &search,
                                    bool errorsOnly, const std::optional<QString> &workspace)
{
    const auto answer = m_http.getProjectLogs(project, limit, search, errorsOnly, workspace);
    // Repeats the search text in the empty answer, so the caller can tell a search without matches
    // from a project that has logged nothing.
    if (answer.logs.isEmpty()) {
        QString text = QStringLiteral("No logs found for ") + quoted(answer.projectName);
        if (search) {
            text += QStringLiteral(" matching ") + quoted(*search);
        }
        return text + QLatin1Char('.');
    }
    QStringList lines;
    for (const auto &entry : answer.logs) {
        lines.append((entry.isError ? QStringLiteral("[ERR] ") : QString()) + entry.content);
    }
    // Shows how many entries are printed and how many there are in total, such as `(50/320
    // entries)`. The heading is joined to the lines after its placeholders are filled, so percent
    // signs in log lines stay untouched.
    QString text = QStringLiteral("Logs for %1 (%2/%3 entries):\n")
                       .arg(quoted(answer.projectName), numberText(answer.logs.size()), numberText(answer.total)) +
        lines.join(QLatin1Char('\n'));
    if (answer.hasMore) {
        text += QStringLiteral("\n... more logs available");
    }
    return text;
}

QString MCPHandlers::getDeviceLogs(const std::optional<QString> &device, const std::optional<QString> &platform,
                                   const std::optional<QString> &process, const std::optional<QString> &search,
                                   bool errorsOnly, qint64 minutes, qint64 limit)
{
    const auto answer = m_http.getDeviceLogs(device, platform, process, search, errorsOnly, minutes, limit);
    // Collects the filters in use, so that both the empty and the full answer can say what was
    // asked for. The text begins with a comma because it follows the minutes directly: `last 5
    // min, matching ..., errors only`. Without filters it is empty and the sentence closes up.
    QStringList filters;
    if (process) {
        filters.append(QStringLiteral("process ") + quoted(*process));
    }
    if (search) {
        filters.append(QStringLiteral("matching ") + quoted(*search));
    }
    if (errorsOnly) {
        filters.append(QStringLiteral("errors only"));
    }
    const QString filterText =
        filters.isEmpty() ? QString() : QStringLiteral(", ") + filters.join(QStringLiteral(", "));
    const QString label = QStringLiteral("%1 (%2)").arg(answer.device.name, answer.device.runtime);
    if (answer.lines.isEmpty()) {
        return QStringLiteral("No device logs from %1 in the last %2 min%3.")
            .arg(label, numberText(minutes), filterText);
    }
    QString text =
        QStringLiteral("Device logs from %1, last %2 min%3 (%4/%5 lines):\n")
            .arg(label, numberText(minutes), filterText, numberText(answer.lines.size()), numberText(answer.total)) +
        answer.lines.join(QLatin1Char('\n'));
    // The hint names the arguments that make the output smaller, since the caller cannot page back
    // to the part that was cut.
    if (answer.truncated) {
        text += QStringLiteral("\n... older output was cut; narrow it with process, search or minutes");
    }
    return text;
}

QString MCPHandlers::getDeviceCrashes(const std::optional<QString> &device, const std::optional<QString> &platform,
                                      qint64 minutes, bool includeSystem, qint64 limit)
{
    const auto answer = m_http.getDeviceCrashes(device, platform, minutes, includeSystem, limit);
    // System crashes are counted only on request, so the wording says `app crashes` when they are
    // left out and does not claim more than was looked at.
    const QString kind = includeSystem ? QStringLiteral("crashes") : QStringLiteral("app crashes");
    QString text;
    if (answer.crashes.isEmpty()) {
        text = QStringLiteral("No %1 in the last %2 min.").arg(kind, numberText(answer.minutes));
    } else {
        text = QStringLiteral("%1 %2 in the last %3 min, newest first")
                   .arg(numberText(answer.total), kind, numberText(answer.minutes));
        // The total can be larger than the list because of the limit. With 25 crashes and a limit
        // of 10, the heading counts 25 and adds `(showing 10)`.
        if (answer.crashes.size() < answer.total) {
            text += QStringLiteral(" (showing %1)").arg(answer.crashes.size());
        }
        text += QLatin1Char(':');
        // Passes 40 to `deviceCrashText`, where `checkErrors` passes 4 and refers to this tool for
        // the full stacks.
        for (const auto &crash : answer.crashes) {
            text += QStringLiteral("\n\n") + deviceCrashText(crash, 40);
        }
    }
    // Added after both branches, so that an answer without crashes still says what could not be
    // checked.
    for (const QString &error : answer.errors) {
        text += QStringLiteral("\n\nCouldn't check ") + error;
    }
    return text;
}

// Restarts the projects one after another and reports a line for each. A `ToolError` from one
// restart is noted as a failure and the loop goes on, so one broken project does not keep the rest
// from restarting. A failure to read the layout itself ends the tool.
QString MCPHandlers::restartLayout(const QString &layout)
{
    const auto answer = m_http.getLayout(layout);
    QStringList lines;
    for (const auto &project : answer.layout.projects) {
        if (!project.canRestart) {
            lines.append(QStringLiteral("- %1: skipped (state: %2)").arg(project.name, project.state));
            continue;
        }
        try {
            // Uses the id the layout answer gave, with no workspace, so projects that share a name
            // are not confused.
            m_http.restartProject(project.id, std::nullopt);
            lines.append(QStringLiteral("- %1: restarting").arg(project.name));
        } catch (const ToolError &) {
            lines.append(QStringLiteral("- %1: failed to restart").arg(project.name));
        }
    }
    return QStringLiteral("Restarting layout %1:\n").arg(quoted(answer.layout.name)) + lines.join(QLatin1Char('\n'));
}

// Builds one report from three places: the projects' own logs, their browser consoles and device
// crashes. The limit applies to each request on its own, so a limit of 10 with three projects can
// give 30 server lines and 30 browser lines. A failed project list or log request ends the tool,
// while a `ToolError` from the other two sources is passed over.
QString MCPHandlers::checkErrors(qint64 limit)
{
    const auto services = m_http.listProjects(std::nullopt, std::nullopt);
    QList<HTTPClient::ProjectDTO> kept;
    for (const auto &project : services.projects) {
        // A project that is not running but has errors is kept too, so that a service that crashed
        // is still part of the report.
        if (project.state == QLatin1String("running") || project.hasErrors) {
            kept.append(project);
        }
    }
    QStringList report;
    for (const auto &project : kept) {
        const QString base = QStringLiteral("/projects/") + percentEncoded(project.id);
        // Asks by id, encoded for the path, because names can repeat across workspaces.
        const auto logs = decoded<HTTPClient::LogListResponse>(
            m_http.get(base + QStringLiteral("/logs?limit=%1&errors_only=true").arg(limit)));
        if (!logs.logs.isEmpty()) {
            // The entry begins with a line feed. Joined with line feeds, this puts a blank line
            // before each new group, and for the first group it ends the `Error report:` line.
            report.append(QStringLiteral("\n%1 (%2 server errors):").arg(project.name, numberText(logs.logs.size())));
            for (const auto &entry : logs.logs) {
                report.append(QStringLiteral("  ") + entry.content);
            }
        }
        try {
            const auto console = decoded<HTTPClient::BrowserConsoleResponse>(
                m_http.get(base + QStringLiteral("/browser-console?limit=%1&level=error").arg(limit)));
            if (!console.logs.isEmpty()) {
                report.append(
                    QStringLiteral("\n%1 (%2 browser errors):").arg(project.name, numberText(console.logs.size())));
                for (const auto &message : console.logs) {
                    report.append(QStringLiteral("  [JS] ") + message.message);
                }
            }
        } catch (const ToolError &) {
            // A service without a browser pane has no console to read.
        }
    }
    try {
        // Looks back a fixed 30 minutes, which the heading below repeats, so the two numbers must
        // be changed together.
        const auto crashes = decoded<HTTPClient::DeviceCrashesResponse>(
            m_http.send(QStringLiteral("/devices/crashes?minutes=30&limit=%1").arg(limit), "GET", std::nullopt, 45));
        if (!crashes.crashes.isEmpty()) {
            report.append(
                QStringLiteral("\nDevice app crashes, last 30 min (%1; get_device_crashes has the full stacks):")
                    .arg(crashes.total));
            for (const auto &crash : crashes.crashes) {
                QStringList lines;
                // Empty lines are dropped and the others indented by two spaces, so that a crash
                // of several lines stays together under the heading.
                for (const QString &line : deviceCrashText(crash, 4).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    lines.append(QStringLiteral("  ") + line);
                }
                report.append(lines.join(QLatin1Char('\n')));
            }
        }
    } catch (const ToolError &) {
        // No device tools on this machine, or no device running.
    }
    if (!report.isEmpty()) {
        return QStringLiteral("Error report:") + report.join(QLatin1Char('\n'));
    }
    // `kept` decides between the two texts without errors: either projects were checked and had
    // none, or there was no project to check.
    if (!kept.isEmpty()) {
        return QStringLiteral("No errors found in running projects or app crashes on devices.");
    }
    return QStringLiteral("No running projects to check, and no app crashed on a running device.");
}

// Lists the owner's own commands first and then points to commands of enclosing project folders
// that can be used as well. The request needs `isFolder` to know what the owner text means, and
// the wording follows the same flag.
QString MCPHandlers::getQuickCommands(const QString &owner, bool isFolder, const std::optional<QString> &workspace)
{
    const auto answer = m_http.getQuickCommands(owner, isFolder, workspace);
    const QString subject =
        (isFolder ? QStringLiteral("project folder ") : QStringLiteral("service ")) + quoted(answer.projectName);
    QString text;
    if (answer.quickCommands.isEmpty()) {
        text = QStringLiteral("No quick commands configured for %1.").arg(subject);
    } else {
        QStringList lines;
        for (const auto &command : answer.quickCommands) {
            lines.append(QStringLiteral("- %1: `%2`").arg(command.name, command.command));
        }
        text = QStringLiteral("Quick commands for %1:\n").arg(subject) + lines.join(QLatin1Char('\n'));
    }
    // The presence of the list decides, not its content: an empty list means no enclosing folder
    // has commands, and the older-looking single parent fields below are then not consulted.
    if (answer.inheritedProjects) {
        if (!answer.inheritedProjects->isEmpty()) {
            const QString explanation = isFolder
                ? QStringLiteral("These project folders hold this project folder and have quick commands of "
                                 "their own that also apply here, nearest first. A project folder's commands "
                                 "run in that folder's root.")
                : QStringLiteral("These project folders have quick commands of their own that also apply to "
                                 "this service, nearest first (the service's project folder, then the project "
                                 "folders that hold it). A project folder's commands run in that folder's "
                                 "root.");
            QStringList lines;
            for (const auto &folder : *answer.inheritedProjects) {
                // The folder value is printed next to the name, because that is what the closing
                // sentence tells the caller to pass on as `folder`.
                lines.append(QStringLiteral("- %1: %2 %3, folder=%4")
                                 .arg(quoted(folder.name), numberText(folder.quickCommandCount),
                                      folder.quickCommandCount == 1 ? QStringLiteral("quick command")
                                                                    : QStringLiteral("quick commands"),
                                      quoted(folder.folder)));
            }
            text += QStringLiteral("\n\n") + explanation + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) +
                QStringLiteral("\nCall get_quick_commands or run_quick_command with the folder value shown to list "
                               "or run them.");
        }
    } else if (answer.parentProjectName && answer.parentProjectQuickCommandCount &&
               *answer.parentProjectQuickCommandCount >= 1) {
        const qint64 count = *answer.parentProjectQuickCommandCount;
        // `%1` stands in the text twice and both places receive the same quoted folder name, so
        // the suggested call can be copied as it is.
        text += QStringLiteral("\n\nThe project folder %1 has %2 %3 of its own, which run in the folder's root. Call "
                               "get_quick_commands with folder=%1 to list them.")
                    .arg(quoted(*answer.parentProjectName), numberText(count),
                         count == 1 ? QStringLiteral("quick command") : QStringLiteral("quick commands"));
    }
    return text;
}

// Reports the session to Bramblet and turns the answer into a Markdown briefing for the agent. The
// answer is read as loose JSON and not as a record: a part that is missing or of another kind is
// left out or gets a default text, so it does not spoil the saved session. `envVerified` is passed
// on unchanged from the caller.
QString MCPHandlers::sessionContext(const QString &agentSession, const QString &sessionId, bool envVerified)
{
    const QJsonObject answer = m_http.reportAgentSession(agentSession, sessionId, envVerified);
    const auto textOf = [](const QJsonObject &object, const char *key, const QString &fallback) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? value.toString() : fallback;
    };
    // A list counts only when every member of every entry is a text.
    const auto stringObjects = [](const QJsonValue &value) -> std::optional<QList<QJsonObject>> {
        // An empty list counts as nothing too, so no heading is printed above an empty section.
        if (!value.isArray() || value.toArray().isEmpty()) {
            return std::nullopt;
        }
        QList<QJsonObject> list;
        for (const QJsonValue &element : value.toArray()) {
            if (!element.isObject()) {
                return std::nullopt;
            }
            const QJsonObject object = element.toObject();
            for (const QJsonValue &member : object) {
                if (!member.isString()) {
                    return std::nullopt;
                }
            }
            list.append(object);
        }
        return list;
    };

    QString text = QStringLiteral("\u2713 Session saved for resume support.\n\n");
    // Printed only when the answer says which project the agent belongs to. The workspace name is
    // kept in a variable because it appears twice, once as information and once inside the
    // argument the agent is told to use.
    const QJsonValue agentProject = answer.value(QStringLiteral("agentProject"));
    if (agentProject.isObject()) {
        const QJsonObject project = agentProject.toObject();
        const QString workspaceName = textOf(project, "workspaceName", QStringLiteral("Unknown"));
        text += QStringLiteral("**Your Project:** ") + textOf(project, "projectName", QStringLiteral("Unknown")) +
            QLatin1Char('\n');
        text += QStringLiteral("**Your Workspace:** ") + workspaceName + QLatin1Char('\n');
        text += QStringLiteral("Use `workspace=\"%1\"` in tool calls to disambiguate projects with the same name.\n\n")
                    .arg(workspaceName);
    }
    if (answer.value(QStringLiteral("workspace")).isString()) {
        text += QStringLiteral("**Workspace:** ") + answer.value(QStringLiteral("workspace")).toString() +
            QLatin1Char('\n');
    }
    if (answer.value(QStringLiteral("currentView")).isString()) {
        text += QStringLiteral("**Current View:** ") + answer.value(QStringLiteral("currentView")).toString() +
            QLatin1Char('\n');
    }
    QList<QJsonObject> projects;
    const QJsonValue projectList = answer.value(QStringLiteral("projects"));
    if (projectList.isArray()) {
        // More lenient than `stringObjects`: an entry that is not an object is skipped and the
        // others stay. Project entries hold nested lists such as `links`, so the rule that members
        // must be text could not apply to them.
        for (const QJsonValue &element : projectList.toArray()) {
            if (element.isObject()) {
                projects.append(element.toObject());
            }
        }
    }
    if (!projects.isEmpty()) {
        text += QStringLiteral("\n## Projects in this view:\n\n");
        for (const QJsonObject &project : projects) {
            text += QStringLiteral("### %1 (%2)\n")
                        .arg(textOf(project, "name", QStringLiteral("Unknown")),
                             textOf(project, "status", QStringLiteral("unknown")));
            // One link with a member that is not text drops the links section for this project,
            // but its heading and its quick commands are still printed.
            if (const auto links = stringObjects(project.value(QStringLiteral("links")))) {
                text += QStringLiteral("**Links:**\n");
                for (const QJsonObject &link : *links) {
                    text += QStringLiteral("- %1: %2\n")
                                .arg(textOf(link, "label", QStringLiteral("link")), textOf(link, "url", QString()));
                }
            }
            if (const auto commands = stringObjects(project.value(QStringLiteral("quickCommands")))) {
                text += QStringLiteral("**Quick Commands:**\n");
                for (const QJsonObject &command : *commands) {
                    text += QStringLiteral("- %1: `%2`\n")
                                .arg(textOf(command, "name", QStringLiteral("command")),
                                     textOf(command, "command", QString()));
                }
            }
            // Closes the project with a blank line, which separates it from the next heading or
            // from the closing hints.
            text += QLatin1Char('\n');
        }
    }
    text += QStringLiteral("You can now use commands like:\n"
                           "- `mcp__bramblet__run_quick_command project=\"<name>\" command=\"<cmd>\"`\n"
                           "- `mcp__bramblet__restart_project project=\"<name>\"`\n"
                           "- `mcp__bramblet__browser_screenshot project=\"<name>\"`");
    return text;
}

// Prints the tasks grouped by column, or explains an empty result. The filters are applied by the
// request, and the answer also brings the board's columns and labels, which serve for the order of
// the groups and for the hints.
QString MCPHandlers::listTasks(const QString &workspace, const std::optional<QString> &project,
                               const std::optional<QString> &column, const std::optional<QString> &label)
{
    const auto answer = m_http.listTasks(workspace, project, column, label);
    if (answer.tasks.isEmpty()) {
        // Repeats each filter in use and then lists the columns and labels that exist, so a caller
        // who misspelled one can correct it without another lookup.
        QString text = QStringLiteral("No tasks found in ") + quoted(answer.workspaceName);
        if (project) {
            text += QStringLiteral(" for project ") + quoted(*project);
        }
        if (column) {
            text += QStringLiteral(" in column ") + quoted(*column);
        }
        if (label) {
            text += QStringLiteral(" with label ") + quoted(*label);
        }
        text += QLatin1Char('.');
        if (!answer.columns.isEmpty()) {
            text += QStringLiteral("\n\nAvailable columns: ") + answer.columns.join(QStringLiteral(", "));
        }
        if (!answer.labels.isEmpty()) {
            text += QStringLiteral("\nAvailable labels: ") + answer.labels.join(QStringLiteral(", "));
        }
        return text;
    }
    QString text =
        QStringLiteral("Tasks in %1 (%2 total):\n").arg(quoted(answer.workspaceName), numberText(answer.tasks.size()));
    // The order of the columns in the answer sets the order of the groups, and within a group the
    // tasks keep the order they arrived in. Each column goes through the full task list, which is
    // fine for the size of a board.
    for (const QString &columnName : answer.columns) {
        QList<HTTPClient::TaskDTO> group;
        for (const auto &task : answer.tasks) {
            if (task.column == columnName) {
                group.append(task);
            }
        }
        // A column without tasks gets no heading, which matters when a filter leaves only a few
        // tasks.
        if (group.isEmpty()) {
            continue;
        }
        text += QStringLiteral("\n## %1 (%2)\n").arg(columnName, numberText(group.size()));
        for (const auto &task : group) {
            // The id is cut to eight characters, as in the answer of `add_tasks`, so the same task
            // can be recognised in both texts.
            text += QStringLiteral("- [%1] %2").arg(shortPrefix(task.id, 8), task.title);
            if (!task.labels.isEmpty()) {
                text += QStringLiteral(" [") + task.labels.join(QStringLiteral(", ")) + QLatin1Char(']');
            }
            text += QStringLiteral(" (project: %1)").arg(task.projectName);
            if (task.dueDate) {
                // Keeps the first ten characters, the length of a date written as year, month and
                // day, and so cuts off a time that follows it.
                text += QStringLiteral(" due: ") + shortPrefix(*task.dueDate, 10);
            }
            text += QLatin1Char('\n');
        }
    }
    return text;
}

} // namespace bramblet::mcp
