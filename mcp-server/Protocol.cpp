/*
 * Converts between JSON and the protocol's message types. On the way in, readMessage sorts one
 * line into a request, a message to ignore, or a failure that carries both the error and the id to
 * answer with. On the way out, the toJson methods build objects from the fields, with outer types
 * calling toJson on the ones they hold. Optional fields that are unset are left out of the output
 * rather than written as null.
 */
#include "Protocol.h"

#include "JsonValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace bramblet::mcp {

// An empty optional means the value can't serve as an id, as with an array. JSON null instead
// gives a default RequestId, so the caller can tell the two apart.
std::optional<RequestId> RequestId::fromJson(const QJsonValue &json)
{
    if (const auto integer = jsonInteger(json)) {
        return RequestId{*integer};
    }
    if (json.isString()) {
        return RequestId{json.toString()};
    }
    if (json.isNull()) {
        return RequestId{};
    }
    return std::nullopt;
}

QJsonValue RequestId::toJson() const
{
    // The held type decides the JSON type, so an id held as the text "7" goes back as "7" and not
    // as the number 7, and the sender can match it.
    if (const auto *text = std::get_if<QString>(&value)) {
        return *text;
    }
    if (const auto *number = std::get_if<qint64>(&value)) {
        return *number;
    }
    // Reached by a default RequestId, the form used when no id could be read.
    return QJsonValue::Null;
}

QJsonObject JSONRPCError::toJson() const
{
    QJsonObject object{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    if (data) {
        object.insert(QStringLiteral("data"), *data);
    }
    return object;
}

// Result and error are written independently, so whoever builds the response must set exactly one.
QJsonObject JSONRPCResponse::toJson() const
{
    QJsonObject object{{QStringLiteral("jsonrpc"), jsonrpc}, {QStringLiteral("id"), id.toJson()}};
    if (result) {
        object.insert(QStringLiteral("result"), *result);
    }
    if (error) {
        object.insert(QStringLiteral("error"), error->toJson());
    }
    return object;
}

ReadMessage readMessage(const QByteArray &line)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return MessageReadFailure{JSONRPCError::parseError(), {}};
    }
    // Batches are not part of this protocol version: one invalid request, answered once.
    if (!document.isObject()) {
        return MessageReadFailure{JSONRPCError::invalidRequest(), {}};
    }
    const QJsonObject object = document.object();

    JSONRPCRequest request;
    // Empty both when the id is absent and when it is unusable; idValid tells these apart, as only
    // the first may pass as a notification.
    std::optional<RequestId> readableId;
    bool idValid = true;
    if (object.contains(QStringLiteral("id"))) {
        // A request's id is a string or an integer; MCP allows no null id (a message without one is a
        // notification), so a null id makes the request invalid rather than answered with a null id.
        const QJsonValue id = object.value(QStringLiteral("id"));
        readableId = RequestId::fromJson(id);
        idValid = readableId.has_value() && !id.isNull();
    }
    const QJsonValue method = object.value(QStringLiteral("method"));
    // A message with a result or error but no method is itself an answer, and answering it would
    // be wrong. This runs before the validity check, so a bad id doesn't matter here. A method of
    // null is not undefined and falls through to be refused below.
    if (method.isUndefined() &&
        (object.contains(QStringLiteral("result")) || object.contains(QStringLiteral("error")))) {
        return IgnoredMessage{};
    }
    // Lets a refused request still be matched by its sender: {"id": "a", "method": 3} is answered
    // with id "a", while an id of [] is answered with null.
    const RequestId answerId = readableId.value_or(RequestId{});
    const QJsonValue jsonrpc = object.value(QStringLiteral("jsonrpc"));
    const QJsonValue params = object.value(QStringLiteral("params"));
    // Params may be missing, null or an object; an array is refused. A malformed message without
    // an id also fails here and is answered with a null id, since it can't be taken for a valid
    // notification.
    if (!idValid || !jsonrpc.isString() || !method.isString() ||
        !(params.isUndefined() || params.isNull() || params.isObject())) {
        return MessageReadFailure{JSONRPCError::invalidRequest(), answerId};
    }
    request.jsonrpc = jsonrpc.toString();
    // Left empty for a notification, which is how handleRequest knows not to answer.
    request.id = readableId;
    request.method = method.toString();
    // Null params are treated like missing ones: the field stays unset.
    if (params.isObject()) {
        request.params = params.toObject();
    }
    return request;
}

QJsonObject ToolContent::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    if (text) {
        object.insert(QStringLiteral("text"), *text);
    }
    if (data) {
        object.insert(QStringLiteral("data"), *data);
    }
    if (mimeType) {
        object.insert(QStringLiteral("mimeType"), *mimeType);
    }
    return object;
}

QJsonObject MCPToolCallResult::toJson() const
{
    QJsonArray items;
    for (const ToolContent &item : content) {
        items.append(item.toJson());
    }
    // Content is written even when the list is empty, whereas isError appears only if it was set,
    // be it true or false.
    QJsonObject object{{QStringLiteral("content"), items}};
    if (isError) {
        object.insert(QStringLiteral("isError"), *isError);
    }
    return object;
}

QJsonObject JSONSchemaItems::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    if (enumValues) {
        object.insert(QStringLiteral("enum"), QJsonArray::fromStringList(*enumValues));
    }
    return object;
}

QJsonObject JSONSchemaProperty::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    if (description) {
        object.insert(QStringLiteral("description"), *description);
    }
    if (items) {
        object.insert(QStringLiteral("items"), items->toJson());
    }
    if (enumValues) {
        object.insert(QStringLiteral("enum"), QJsonArray::fromStringList(*enumValues));
    }
    return object;
}

QJsonObject JSONSchema::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    // Unset properties drop the key, while a set but empty collection still writes an empty
    // object.
    if (properties) {
        QJsonObject map;
        // QJsonObject sorts its keys, so the output follows the names and not the order of this
        // loop.
        for (const auto &[name, property] : *properties) {
            map.insert(name, property.toJson());
        }
        object.insert(QStringLiteral("properties"), map);
    }
    if (required) {
        object.insert(QStringLiteral("required"), QJsonArray::fromStringList(*required));
    }
    return object;
}

QJsonObject ToolDefinition::toJson() const
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("inputSchema"), inputSchema.toJson()}};
}

} // namespace bramblet::mcp
