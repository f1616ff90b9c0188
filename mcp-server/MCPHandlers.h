// The working half of a tool call: the wait limit, the routing by tool family, the reading of each
// tool's arguments and one handler per tool that calls the HTTP API and words the answer for the
// agent. A tool never fails as a JSON-RPC error: every failure is a result whose one text item
// begins "Error: " with isError set.

#pragma once

#include "HTTPClient.h"
#include "JsonValue.h"
#include "Protocol.h"

#include <chrono>
#include <functional>
#include <optional>

namespace bramblet::mcp {

class MCPHandlers {
public:
    struct Options {
        // Read once: the agent session the application gave this process, if any.
        std::optional<QString> agentSessionId = agentSessionIdFromEnvironment();
        // Replaces every wait limit, for tests; the time-out text still names the tool's limit.
        std::optional<std::chrono::milliseconds> waitLimitOverride;
    };

    MCPHandlers()
        : MCPHandlers(Options{})
    {}
    explicit MCPHandlers(Options options)
        : m_options(std::move(options))
    {}

    static std::optional<QString> agentSessionIdFromEnvironment();
    // The seconds a call of this tool may take before it is answered with the time-out text.
    static int waitLimitSeconds(const QString &name);

    // Blocks until the tool has answered or its wait limit has passed; never throws.
    MCPToolCallResult handleToolCall(const QString &name, const std::optional<ToolArguments> &arguments);

    HTTPClient &http() { return m_http; }

private:
    friend struct MainTools;

    MCPToolCallResult routeToolCall(const QString &name, const ToolArguments &arguments);
    MCPToolCallResult forwardAgentToolCall(const QString &family, const QString &tool, const ToolArguments &arguments,
                                           double timeoutSeconds);
    QString runTool(const QString &name, const ToolArguments &arguments);

    QString listWorkspaces();
    QString listProjects(const std::optional<QString> &workspace, const std::optional<QString> &state);
    QString listLayouts(const std::optional<QString> &workspace);
    QString getLayoutProjects(const QString &layout);
    QString getProjectLogs(const QString &project, qint64 limit, const std::optional<QString> &search, bool errorsOnly,
                           const std::optional<QString> &workspace);
    QString getDeviceLogs(const std::optional<QString> &device, const std::optional<QString> &platform,
                          const std::optional<QString> &process, const std::optional<QString> &search, bool errorsOnly,
                          qint64 minutes, qint64 limit);
    QString getDeviceCrashes(const std::optional<QString> &device, const std::optional<QString> &platform,
                             qint64 minutes, bool includeSystem, qint64 limit);
    QString restartLayout(const QString &layout);
    QString checkErrors(qint64 limit);
    QString getQuickCommands(const QString &owner, bool isFolder, const std::optional<QString> &workspace);
    QString sessionContext(const QString &agentSession, const QString &sessionId, bool envVerified);
    QString listTasks(const QString &workspace, const std::optional<QString> &project,
                      const std::optional<QString> &column, const std::optional<QString> &label);

    Options m_options;
    HTTPClient m_http;
};

// Text builders shared by the handlers (AnswerTexts.cpp).
// The text between straight double quotes, as answers show names and values.
QString quoted(const QString &text);
QString worktreeRunText(const QJsonObject &answer);
QString listWithRemainder(const QStringList &shown, std::optional<qint64> total);
QStringList sidebarTabLines(const QJsonObject &tab);
QStringList replacedFileLines(const QJsonArray &replaced);
std::optional<QString> videoEntryLine(const QJsonValue &entry);
QString openInSidebarText(const QJsonObject &answer);
QString sidebarText(const QJsonObject &answer);
QString youtubePlayerText(const QJsonObject &answer);
QString deviceCrashText(const HTTPClient::DeviceCrashDTO &crash, qint64 detailLimit);
QString mcpHelpText(const std::optional<QString> &topic);

// The job and theme tools hand the application's answer to the agent unchanged.
QString runJobTool(const QString &name, const ToolArguments &arguments, HTTPClient &http);
QString runThemeTool(const QString &name, const ToolArguments &arguments, HTTPClient &http);
// A non-empty text argument, else MCPError::missingParam with its name.
QString requiredStringArgument(const QString &name, const ToolArguments &arguments);

} // namespace bramblet::mcp
