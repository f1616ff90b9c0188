/*
 * Turns one line of JSON-RPC text into at most one compact line of JSON. handleLine parses the
 * bytes with readMessage, then either wraps a read failure in an error response or passes the
 * request to handleRequest, which picks the answer by method name and hands tool calls on to
 * m_handlers. An empty optional travels back up whenever nothing should be written. m_handlers is
 * the only state the server keeps between lines.
 */
#include "McpServer.h"

#include "ToolCatalogues.h"

#include <QJsonDocument>

namespace bramblet::mcp {

namespace {

// Leaves error unset, so that toJson writes a result and no error; JSON-RPC allows just one of the
// two in an answer.
JSONRPCResponse resultResponse(const RequestId &id, QJsonObject result)
{
    JSONRPCResponse response;
    response.id = id;
    response.result = std::move(result);
    return response;
}

JSONRPCResponse errorResponse(const RequestId &id, JSONRPCError error)
{
    JSONRPCResponse response;
    response.id = id;
    response.error = std::move(error);
    return response;
}

QJsonObject initializeResult()
{
    // The empty tools object announces that tools exist without claiming optional extras such as
    // list change notices.
    return {{QStringLiteral("protocolVersion"), protocolVersion()},
            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), serverName()}, {QStringLiteral("version"), serverVersion()}}}};
}

} // namespace

QByteArray McpServer::parseErrorLine()
{
    return QJsonDocument(errorResponse(RequestId{}, JSONRPCError::parseError()).toJson())
        .toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> McpServer::handleLine(const QByteArray &line)
{
    if (line.isEmpty()) {
        return std::nullopt;
    }
    // Stays empty for an ignored message and for a notification, so both end in no output.
    std::optional<JSONRPCResponse> response;
    // Bytes that are not UTF-8 become U+FFFD rather than failing the whole message.
    const ReadMessage message = readMessage(QString::fromUtf8(line).toUtf8());
    if (const auto *failure = std::get_if<MessageReadFailure>(&message)) {
        response = errorResponse(failure->id, failure->error);
    } else if (const auto *request = std::get_if<JSONRPCRequest>(&message)) {
        response = handleRequest(*request);
    }
    if (!response) {
        return std::nullopt;
    }
    // Compact output holds no line breaks, and breaks inside strings are escaped, so the answer
    // stays on one line.
    return QJsonDocument(response->toJson()).toJson(QJsonDocument::Compact);
}

std::optional<JSONRPCResponse> McpServer::handleRequest(const JSONRPCRequest &request)
{
    // Notifications are never answered, whatever their method.
    if (!request.id) {
        return std::nullopt;
    }
    const RequestId &id = *request.id;
    const QString &method = request.method;
    if (method == QLatin1String("initialize")) {
        return resultResponse(id, initializeResult());
    }
    if (method == QLatin1String("tools/list")) {
        return resultResponse(id, QJsonObject{{QStringLiteral("tools"), toolsListJson()}});
    }
    if (method == QLatin1String("tools/call")) {
        return handleToolsCall(request);
    }
    // The initialized notice sent as a request still gets its empty answer, so the sender never waits.
    if (method == QLatin1String("ping") || method == QLatin1String("initialized") ||
        method == QLatin1String("notifications/initialized")) {
        return resultResponse(id, QJsonObject{});
    }
    return errorResponse(id, JSONRPCError::methodNotFound());
}

// Needs a request with an id, which handleRequest has already checked.
JSONRPCResponse McpServer::handleToolsCall(const JSONRPCRequest &request)
{
    const RequestId &id = *request.id;
    // Absent params give a null value and an absent name an undefined one; the string check below
    // refuses both.
    const QJsonValue name = request.params ? request.params->value(QStringLiteral("name")) : QJsonValue();
    if (!name.isString()) {
        return errorResponse(id, JSONRPCError::invalidParams(QStringLiteral("Missing tool name")));
    }
    std::optional<ToolArguments> arguments;
    // Params must be present here, since a string name was read from them. Arguments that are
    // missing or not an object are passed on as an empty optional, not refused.
    if (const QJsonValue given = request.params->value(QStringLiteral("arguments")); given.isObject()) {
        arguments = given.toObject();
    }
    return resultResponse(id, m_handlers.handleToolCall(name.toString(), arguments).toJson());
}

} // namespace bramblet::mcp
