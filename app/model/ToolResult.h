#pragma once

// What an agent's browser or device tool answers: a list of content items (text items, and image
// items for screenshots) and whether the call failed. A tool never fails towards the HTTP layer:
// a failure is a result with `isError` set whose text tells the agent what to do next.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

struct ToolResult {
    QJsonArray content;
    bool isError = false;

    // {"content": [...], "isError": ...}.
    QJsonObject toJson() const;
    // Sorted keys, indented: "content" before "isError", "text" before "type".
    QByteArray toJsonBytes() const;
    // The first text item's text; empty when there is none.
    QString text() const;

    // Adds a paragraph to the first text item (after a blank line), or a text item in front when
    // there is none; an empty note changes nothing.
    void appendNote(const QString &note);
    void appendImage(const QByteArray &base64, const QString &mimeType);

    bool operator==(const ToolResult &) const = default;
};

ToolResult makeToolTextResult(const QString &text);
ToolResult makeToolErrorResult(const QString &text);

// Who calls an agent tool, as the HTTP route reads it from the request body.
struct ToolCaller {
    std::optional<QUuid> agentSessionId;
    std::optional<QUuid> projectId; // the service the call names
    std::optional<QString> workingDirectory;

    bool operator==(const ToolCaller &) const = default;
};

} // namespace bramblet
