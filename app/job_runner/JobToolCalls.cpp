// A run's tool calls, read from its whole event file in one pass and paired with their results.

#include "job_runner/JobEventParser.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace bramblet {

namespace {

// A value of another type counts as missing, while an empty string counts as present.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Unlike a missing key, an explicit JSON null is present and is returned as a value.
std::optional<QJsonValue> presentValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() ? std::nullopt : std::optional(value);
}

// A call and its result arrive as separate blocks, often in different events. The call is appended
// when its tool_use block is read, and the later tool_result block fills in its output through
// `ids`, which must therefore live as long as the whole pass. It holds positions instead of
// pointers because the list may move its elements as it grows.
void readClaudeCalls(const QJsonObject &event, QList<JobEventParser::ToolCall> &calls, QHash<QString, qsizetype> &ids)
{
    const QJsonValue message = event.value(QStringLiteral("message"));
    if (!message.isObject())
        return;
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    // Content that is a plain string turns into an empty array here, so such a message adds no
    // calls.
    for (const QJsonValue &blockValue : content.toArray()) {
        const QJsonObject block = blockValue.toObject();
        const QString type = block.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("tool_use")) {
            const QString tool = optionalText(block, QStringLiteral("name")).value_or(QStringLiteral("Tool"));
            // Left out before its id is stored, so its result finds no call below and is dropped
            // as well.
            if (tool == QLatin1String("StructuredOutput"))
                continue;
            calls.append({tool, std::nullopt, presentValue(block, QStringLiteral("input")), std::nullopt, false});
            if (const auto id = optionalText(block, QStringLiteral("id")))
                ids.insert(*id, calls.size() - 1);
        } else if (type == QLatin1String("tool_result")) {
            const auto id = optionalText(block, QStringLiteral("tool_use_id"));
            // A result without an id, or with one that no earlier call had, is ignored. This is
            // why events must be read in file order.
            const auto position = id ? ids.constFind(*id) : ids.constEnd();
            if (position == ids.constEnd())
                continue;
            JobEventParser::ToolCall &call = calls[*position];
            call.output = JobEventParser::toolResultText(presentValue(block, QStringLiteral("content")));
            const QJsonValue isError = block.value(QStringLiteral("is_error"));
            // Only a JSON true marks an error; a missing or non-boolean value means success.
            call.isError = isError.isBool() && isError.toBool();
        }
    }
}

// A completed item carries the call and its outcome together, so no pairing by id is needed and
// events of other types are skipped.
void readCodexCall(const QJsonObject &event, QList<JobEventParser::ToolCall> &calls)
{
    if (event.value(QStringLiteral("type")).toString() != QLatin1String("item.completed"))
        return;
    const QJsonValue itemValue = event.value(QStringLiteral("item"));
    if (!itemValue.isObject())
        return;
    const QJsonObject item = itemValue.toObject();
    const QString type = item.value(QStringLiteral("type")).toString();
    const QString status = item.value(QStringLiteral("status")).toString();
    if (type == QLatin1String("mcp_tool_call")) {
        JobEventParser::ToolCall call{optionalText(item, QStringLiteral("tool")).value_or(QStringLiteral("tool")),
                                      optionalText(item, QStringLiteral("server")),
                                      presentValue(item, QStringLiteral("arguments")), std::nullopt, false};
        // A missing or null error becomes an empty object, which has no message, so the result is
        // read instead.
        const auto failure = optionalText(item.value(QStringLiteral("error")).toObject(), QStringLiteral("message"));
        if (failure) {
            call.output = failure;
            call.isError = true;
        } else {
            const QJsonValue resultValue = item.value(QStringLiteral("result"));
            // Text entries are joined by line feeds and others passed over: "a", an image and "b"
            // give "a" and "b" on two lines. If there is no text, the structured content is used,
            // and if the result isn't an object the output stays unset.
            QStringList texts;
            for (const QJsonValue &entry : resultValue.toObject().value(QStringLiteral("content")).toArray())
                if (const auto text = optionalText(entry.toObject(), QStringLiteral("text")))
                    texts << *text;
            if (!texts.isEmpty())
                call.output = texts.join(u'\n');
            else if (resultValue.isObject())
                call.output =
                    JobEventParser::jsonText(resultValue.toObject().value(QStringLiteral("structured_content")));
            // Covers a call that failed without giving an error message.
            call.isError = status == QLatin1String("failed");
        }
        calls.append(call);
    } else if (type == QLatin1String("command_execution")) {
        JobEventParser::ToolCall call{
            QStringLiteral("shell"), std::nullopt,
            QJsonObject{{QStringLiteral("command"), optionalText(item, QStringLiteral("command")).value_or(QString())}},
            optionalText(item, QStringLiteral("aggregated_output")), false};
        const QJsonValue exitCode = item.value(QStringLiteral("exit_code"));
        // Besides the two statuses, a whole exit code other than 0 is an error: 2 counts, while 0,
        // null and 1.5 don't.
        call.isError = status == QLatin1String("failed") || status == QLatin1String("declined") ||
            (exitCode.isDouble() && exitCode.toDouble() == double(qint64(exitCode.toDouble())) &&
             exitCode.toDouble() != 0);
        calls.append(call);
    }
}

void readOpenCodeCall(const QJsonObject &event, QList<JobEventParser::ToolCall> &calls)
{
    const QJsonValue partValue = event.value(QStringLiteral("part"));
    if (event.value(QStringLiteral("type")).toString() != QLatin1String("tool_use") || !partValue.isObject())
        return;
    const QJsonObject part = partValue.toObject();
    JobEventParser::ToolCall call{optionalText(part, QStringLiteral("tool")).value_or(QStringLiteral("Tool")),
                                  std::nullopt, std::nullopt, std::nullopt, false};
    // A part without a state object is still listed, with its tool name alone.
    const QJsonValue stateValue = part.value(QStringLiteral("state"));
    if (stateValue.isObject()) {
        const QJsonObject state = stateValue.toObject();
        call.input = presentValue(state, QStringLiteral("input"));
        // The status decides which field the output is read from, so it has to be read first.
        call.isError = state.value(QStringLiteral("status")).toString() == QLatin1String("error");
        call.output = optionalText(state, call.isError ? QStringLiteral("error") : QStringLiteral("output"));
    }
    calls.append(call);
}

} // namespace

// Calls are returned in the order they were made, and a call whose result never came keeps an
// empty output.
QList<JobEventParser::ToolCall> JobEventParser::toolCalls(const QList<QByteArray> &lines, JobEventFormat format)
{
    QList<ToolCall> calls;
    if (format == JobEventFormat::text)
        return calls;
    // Each line parses on its own, so a long events file (tens of megabytes) is parsed in chunks on
    // every core; the calls are then read in order, since a result refers to the call before it.
    constexpr qsizetype chunkLines = 256;
    // Sized up front with one element per line. Workers write to different elements and the vector
    // doesn't grow meanwhile, so no lock is needed.
    std::vector<QJsonObject> events(std::size_t(lines.size()));
    std::vector<std::pair<qsizetype, qsizetype>> chunks;
    // Ranges are half open: 600 lines give 0 to 256, 256 to 512 and 512 to 600.
    for (qsizetype first = 0; first < lines.size(); first += chunkLines)
        chunks.emplace_back(first, std::min(lines.size(), first + chunkLines));
    // Blocks until all chunks are done, which keeps the captured references valid and the events
    // complete before they are read.
    QtConcurrent::blockingMap(chunks, [&lines, &events](const std::pair<qsizetype, qsizetype> &chunk) {
        for (qsizetype i = chunk.first; i < chunk.second; ++i) {
            // A line that isn't a JSON object, such as one cut off mid-write, leaves its element
            // empty and is skipped below.
            const QJsonDocument document = QJsonDocument::fromJson(lines.at(i));
            if (document.isObject())
                events[std::size_t(i)] = document.object();
        }
    });
    QHash<QString, qsizetype> ids;
    for (const QJsonObject &event : events) {
        if (event.isEmpty())
            continue;
        switch (format) {
        case JobEventFormat::claude:
        case JobEventFormat::grok:
            readClaudeCalls(event, calls, ids);
            break;
        case JobEventFormat::codex:
            readCodexCall(event, calls);
            break;
        case JobEventFormat::opencode:
            readOpenCodeCall(event, calls);
            break;
        case JobEventFormat::text:
            break;
        }
    }
    return calls;
}

} // namespace bramblet
