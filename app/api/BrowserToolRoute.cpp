/*
 * Connects browser tool requests to a runner kept in a static slot, which the setter fills and
 * each request reads. readCall first splits the body into the caller's identity and the tool's own
 * arguments, or gives a tool error that the route returns without starting the runner. After the
 * runner finishes, a successful call is reported under its feature name.
 */
#include "api/BrowserToolRoute.h"

#include "api/APIResolvers.h"
#include "model/Json.h"

#include <QJsonDocument>
#include <QPointer>

namespace bramblet {

namespace {

BrowserToolRunner &runnerSlot()
{
    static BrowserToolRunner runner;
    return runner;
}

// A missing member, another type and blank text all come back empty, which readCall treats as not
// given.
QString trimmedText(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

} // namespace

void setBrowserToolRunnerForAPI(BrowserToolRunner runner)
{
    runnerSlot() = std::move(runner);
}

namespace browsertools {

std::variant<CallParts, ToolResult> readCall(const std::optional<QByteArray> &body, const APIStateReader &state)
{
    // A body that is no JSON object is not refused; the call goes on with empty arguments and an
    // unnamed caller.
    CallParts parts;
    if (body && !body->trimmed().isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(*body);
        if (document.isObject()) {
            parts.arguments = document.object();
        }
    }
    QJsonObject &arguments = parts.arguments;
    if (const QJsonValue id = arguments.value(QLatin1String("agentSessionId")); id.isString()) {
        parts.caller.agentSessionId = json::parseUuid(id.toString());
    }
    const QString directory = trimmedText(arguments.value(QLatin1String("working_directory")));
    if (!directory.isEmpty()) {
        parts.caller.workingDirectory = directory;
    }
    const QString project = trimmedText(arguments.value(QLatin1String("project")));
    if (!project.isEmpty()) {
        const QString workspace = trimmedText(arguments.value(QLatin1String("workspace")));
        // The workspace only narrows the search for a project. Sent without a project, it has no
        // effect.
        const QList<ServiceMatch> matches = APIResolvers::resolveService(
            project, state, workspace.isEmpty() ? std::nullopt : std::optional<QString>(workspace));
        if (matches.isEmpty()) {
            return makeToolErrorResult(QStringLiteral("Project not found: ") + project);
        }
        if (matches.size() > 1) {
            QStringList listed;
            for (const ServiceMatch &match : matches) {
                // Each candidate is labelled with its project, or with its workspace if no project
                // owns it, as in "shop/web (id ...)". The id lets the caller repeat the call
                // without ambiguity.
                const std::optional<Project> folder = APIResolvers::owningProject(match.service, match.workspace);
                listed.append((folder ? folder->name : match.workspace.name) + QLatin1Char('/') + match.service.name +
                              QStringLiteral(" (id ") + json::uuidText(match.service.id) + QLatin1Char(')'));
            }
            return makeToolErrorResult(
                QStringLiteral("\"%1\" matches %2 services: %3. Pass the service id or \"project/service\".")
                    .arg(project)
                    .arg(matches.size())
                    .arg(listed.join(QStringLiteral("; "))));
        }
        parts.caller.projectId = matches.first().service.id;
    }
    // Removed only after they have been read, and whatever their type, so the runner does not see
    // the routing keys as tool arguments.
    for (const char *key : {"project", "workspace", "agentSessionId", "working_directory"}) {
        arguments.remove(QLatin1String(key));
    }
    return parts;
}

// Any other name counts as control, also one this function does not know.
QString featureOfTool(const QString &tool)
{
    if (tool == QLatin1String("screenshot")) {
        return QStringLiteral("browserScreenshot");
    }
    if (tool == QLatin1String("record")) {
        return QStringLiteral("browserRecording");
    }
    return QStringLiteral("browserControl");
}

void installBrowserToolRoute(APIRouter &router, std::function<void(const QString &feature)> featureUsed)
{
    router.setHandler(QStringLiteral("POST"), QStringLiteral("/browser/{tool}"),
                      [featureUsed](APIRouter::Request request) -> QCoro::Task<HTTPResponse> {
                          // A copy, because the coroutine can be suspended in the runner while the
                          // setter replaces the slot. The running call keeps the function it
                          // started with.
                          const BrowserToolRunner runner = runnerSlot();
                          if (!runner) {
                              co_return APIRouter::withoutHandler(request);
                          }
                          if (request.state == nullptr) {
                              co_return APIRouter::appStateNotAvailable();
                          }
                          const QString tool = APIRouter::percentDecoded(request.params.value(QStringLiteral("tool")));
                          auto read = readCall(request.body, *request.state);
                          if (auto *refusal = std::get_if<ToolResult>(&read)) {
                              co_return HTTPResponse::make(200, refusal->toJsonBytes());
                          }
                          // Not reached on a refusal, so the variant is sure to hold CallParts
                          // here.
                          CallParts parts = std::get<CallParts>(std::move(read));
                          const ToolResult result = co_await runner(tool, parts.arguments, parts.caller);
                          if (!result.isError && featureUsed) {
                              featureUsed(featureOfTool(tool));
                          }
                          co_return HTTPResponse::make(200, result.toJsonBytes());
                      });
}

} // namespace browsertools

} // namespace bramblet
