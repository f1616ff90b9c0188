#pragma once

// Row 9, POST /browser/{tool}: the agents' browser tools. The route reads who calls from the
// request body (the agent session, the service the call names and the agent's folder), takes
// those keys out of the tool's arguments and hands the call to the browser tool runner that the
// shell installs. Every tool answer is status 200, also a failed tool; until a runner is installed
// the row answers like a route that is not built.

#include "api/APIRouter.h"
#include "model/ToolResult.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <variant>

namespace bramblet {

using BrowserToolRunner =
    std::function<QCoro::Task<ToolResult>(QString tool, QJsonObject arguments, ToolCaller caller)>;

// Looked up on every request; an empty function takes the runner away again.
void setBrowserToolRunnerForAPI(BrowserToolRunner runner);

namespace browsertools {

// The caller and the remaining arguments of a request body, or the tool error for a "project"
// that names no service or several.
struct CallParts {
    QJsonObject arguments;
    ToolCaller caller;
};
std::variant<CallParts, ToolResult> readCall(const std::optional<QByteArray> &body, const APIStateReader &state);

// `featureUsed` is told the feature of every tool that succeeded ("browserScreenshot",
// "browserRecording", "browserControl"); failed tools are not counted.
void installBrowserToolRoute(APIRouter &router, std::function<void(const QString &feature)> featureUsed = nullptr);

// The feature a tool's successful use counts as.
QString featureOfTool(const QString &tool);

} // namespace browsertools

} // namespace bramblet
