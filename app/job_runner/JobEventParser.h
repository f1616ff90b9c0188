#pragma once

// Reads an agent's event stream line by line: the readable lines a run page shows as the run's
// activity, and what the rest of the run needs from the stream (conversation id, last message,
// structured result, cost and tokens, refused tools, the error it ended with, its MCP servers at
// start). Four vocabularies: Claude Code's stream JSON (Grok's too), Codex's JSON events, OpenCode's
// JSON events and plain text. A line that is not what the vocabulary expects is passed over.
// Also the one-pass reading of a whole event file into tool calls with their results.

#include "job_runner/JobEventFormat.h"
#include "jobs/JobRun.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

struct JobEventParser {
    struct MCPServer {
        QString name;
        QString status;
        bool operator==(const MCPServer &) const = default;
    };

    // One tool call with its result, in the order the calls appear in the stream.
    struct ToolCall {
        QString tool;
        std::optional<QString> server;
        std::optional<QJsonValue> input;
        std::optional<QString> output;
        bool isError = false;
        bool operator==(const ToolCall &) const = default;
    };

    explicit JobEventParser(JobEventFormat format = JobEventFormat::text)
        : format(format)
    {}

    JobEventFormat format;
    std::optional<QString> sessionId;
    std::optional<QString> finalMessage;
    std::optional<QJsonValue> resultValue;
    std::optional<QString> resultText;
    QList<JobDenial> denials;
    std::optional<JobTokens> tokens;
    std::optional<double> costUSD;
    std::optional<qint64> turns;
    std::optional<QString> errorMessage;
    std::optional<QList<MCPServer>> mcpServers;
    QStringList textLines; // the last 400 lines of a plain-text stream
    QSet<QString> shownWarnings;

    // One line of the stream without its line end (UTF-8; invalid bytes are replaced).
    QStringList consumeLine(QByteArrayView line);
    // The first required server that didn't come up, as a sentence; none before the start event.
    std::optional<QString> mcpServerWarning(const QStringList &requiredNames) const;

    static QList<ToolCall> toolCalls(const QList<QByteArray> &lines, JobEventFormat format);
    // A list or object as compact JSON with sorted keys; a text as itself; nothing otherwise.
    static std::optional<QString> jsonText(const QJsonValue &value);
    // A tool result's content: a text, or one line per content object.
    static std::optional<QString> toolResultText(const std::optional<QJsonValue> &content);
    static QString toolSummary(const QString &tool, const std::optional<QJsonObject> &input);
    static QString displayCommand(const QString &command);

    bool operator==(const JobEventParser &) const = default;

private:
    QStringList consumeClaude(const QJsonObject &event);
    QStringList consumeCodex(const QJsonObject &event);
    QStringList consumeOpenCode(const QJsonObject &event);
};

// Cuts a byte stream into lines whatever the reads' boundaries: complete lines come out, the
// unfinished end is kept for the next read.
class JobEventLineSplitter {
public:
    QList<QByteArray> feed(QByteArrayView bytes);
    const QByteArray &partialLine() const { return m_partial; }

private:
    QByteArray m_partial;
};

} // namespace bramblet
