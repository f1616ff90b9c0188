// The JSON-RPC 2.0 and MCP records of the standard input and output protocol: one request read
// from a line, one response written as a line, the results of "initialize", "tools/list" and
// "tools/call", and the tool catalogue records with their input schemas. Absent optional members
// are left out when written, never written as null.

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace bramblet::mcp {

// A request id: a string or a 64-bit integer, each echoed exactly as it came, or null.
struct RequestId {
    std::variant<std::monostate, QString, qint64> value;

    static std::optional<RequestId> fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const RequestId &) const = default;
};

struct JSONRPCRequest {
    QString jsonrpc;
    // Absent for a notification; a present null id is kept as the null id.
    std::optional<RequestId> id;
    QString method;
    std::optional<QJsonObject> params;
};

struct JSONRPCError {
    qint64 code = 0;
    QString message;
    std::optional<QJsonValue> data;

    static JSONRPCError parseError() { return {-32700, QStringLiteral("Parse error"), {}}; }
    static JSONRPCError invalidRequest() { return {-32600, QStringLiteral("Invalid Request"), {}}; }
    static JSONRPCError methodNotFound() { return {-32601, QStringLiteral("Method not found"), {}}; }
    static JSONRPCError invalidParams(const QString &message) { return {-32602, message, {}}; }
    static JSONRPCError internalError() { return {-32603, QStringLiteral("Internal error"), {}}; }

    QJsonObject toJson() const;
};

struct JSONRPCResponse {
    QString jsonrpc = QStringLiteral("2.0");
    // Every response carries an id; a request whose id could not be read is answered with null.
    RequestId id;
    std::optional<QJsonObject> result;
    std::optional<JSONRPCError> error;

    QJsonObject toJson() const;
};

// What a line turned out to be when it was read.
struct MessageReadFailure {
    JSONRPCError error;
    RequestId id; // the request's id when it could be read, else null
};
// A message that is a response to a request of ours (we send none): never answered.
struct IgnoredMessage {};
using ReadMessage = std::variant<JSONRPCRequest, MessageReadFailure, IgnoredMessage>;
ReadMessage readMessage(const QByteArray &line);

struct ToolContent {
    QString type;
    std::optional<QString> text;
    std::optional<QString> data;
    std::optional<QString> mimeType;

    static ToolContent textItem(const QString &text) { return {QStringLiteral("text"), text, {}, {}}; }
    QJsonObject toJson() const;
    bool operator==(const ToolContent &) const = default;
};

struct MCPToolCallResult {
    QList<ToolContent> content;
    std::optional<bool> isError;

    static MCPToolCallResult error(const QString &text)
    {
        return {{ToolContent::textItem(QStringLiteral("Error: ") + text)}, true};
    }
    QJsonObject toJson() const;
};

struct JSONSchemaItems {
    QString type;
    std::optional<QStringList> enumValues;
    QJsonObject toJson() const;
};

struct JSONSchemaProperty {
    QString type;
    std::optional<QString> description;
    std::optional<JSONSchemaItems> items;
    std::optional<QStringList> enumValues;
    QJsonObject toJson() const;
};

struct JSONSchema {
    QString type = QStringLiteral("object");
    // Kept in catalogue order; written as an object keyed by name.
    std::optional<std::vector<std::pair<QString, JSONSchemaProperty>>> properties;
    std::optional<QStringList> required;
    QJsonObject toJson() const;
};

struct ToolDefinition {
    QString name;
    QString description;
    JSONSchema inputSchema;
    QJsonObject toJson() const;
};

inline const QString &serverName()
{
    static const QString name = QStringLiteral("bramblet");
    return name;
}
inline const QString &serverVersion()
{
    static const QString version = QStringLiteral("1.0.0");
    return version;
}
inline const QString &protocolVersion()
{
    static const QString version = QStringLiteral("2024-11-05");
    return version;
}

} // namespace bramblet::mcp
