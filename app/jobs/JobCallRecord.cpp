/*
 * Converts the record of one call to and from JSON and turns it into lines of text for display.
 * The table of state names pairs each state with the text used for it. The line builder for tool
 * calls is static, so it also works without a record, from a server, a tool and arguments alone.
 */
#include "jobs/JobCallRecord.h"

#include "jobs/JobFileJson.h"
#include "model/Json.h"

#include <algorithm>

namespace bramblet {

EnumNames<JobCallRecord::State> enumNames(JobCallRecord::State)
{
    // Static storage keeps the table alive after the function returns, so a result that refers to
    // it stays valid.
    static constexpr EnumName<JobCallRecord::State> names[] = {{JobCallRecord::State::calling, "calling"},
                                                               {JobCallRecord::State::succeeded, "succeeded"},
                                                               {JobCallRecord::State::failed, "failed"},
                                                               {JobCallRecord::State::unknown, "unknown"}};
    return names;
}

QStringList JobCallRecord::displayLines() const
{
    // The test holds only when server and tool are both set, which makes the two dereferences
    // valid. Missing tool arguments count as an empty object, so the heading line then stands
    // alone.
    if (isMCPCall())
        return toolCallLines(*server, *tool, toolArguments.value_or(QJsonObject()));
    return QStringList{program} + arguments;
}

QStringList JobCallRecord::toolCallLines(const QString &server, const QString &tool, const QJsonObject &arguments)
{
    // Passing both texts to one arg() call fills the markers in a single pass, so a tool name that
    // contains "%2" is not replaced by the server.
    QStringList lines{QStringLiteral("MCP tool %1 on %2").arg(tool, server)};
    QStringList keys = arguments.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString &key : keys) {
        const QJsonValue value = arguments.value(key);
        // Strings appear without quotation marks and other values as compact JSON: {"n": 3, "a":
        // "x"} gives "a: x", then "n: 3".
        lines << key + QStringLiteral(": ") + (value.isString() ? value.toString() : jobfile::compactText(value));
    }
    return lines;
}

JobCallRecord JobCallRecord::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobCallRecord record;
    record.actionId = r.uuid("actionId");
    record.actionName = r.string("actionName");
    record.program = r.string("program");
    record.arguments = r.requiredStringList("arguments");
    record.environmentNames = r.requiredStringList("environmentNames");
    record.textInput = r.optionalEnum<JobCallTextInput>("textInput");
    record.server = r.optionalString("server");
    record.tool = r.optionalString("tool");
    // Without the key the member stays unset, which the defaulted comparison tells apart from an
    // empty object.
    if (r.has("toolArguments"))
        record.toolArguments = r.object("toolArguments");
    record.input = r.optionalString("input");
    record.state = r.requiredEnum<State>("state");
    record.exitCode = r.optionalInt32("exitCode");
    record.output = r.optionalString("output");
    record.errorOutput = r.optionalString("errorOutput");
    record.error = r.optionalString("error");
    record.pid = r.optionalInt32("pid");
    record.startedAt = jobfile::date(r, QStringLiteral("startedAt"));
    record.endedAt = jobfile::optionalDate(r, QStringLiteral("endedAt"));
    return record;
}

QJsonObject JobCallRecord::toJson() const
{
    // Each key must match the one fromJson reads, or the value does not survive a round trip.
    return json::Writer()
        .set("actionId", actionId)
        .set("actionName", actionName)
        .set("program", program)
        .set("arguments", arguments)
        .set("environmentNames", environmentNames)
        .set("textInput", textInput)
        .set("server", server)
        .set("tool", tool)
        .set("toolArguments", toolArguments)
        .set("input", input)
        .set("state", state)
        .set("exitCode", exitCode)
        .set("output", output)
        .set("errorOutput", errorOutput)
        .set("error", error)
        .set("pid", pid)
        .set("startedAt", jobfile::dateValue(startedAt))
        .set("endedAt", jobfile::dateValue(endedAt));
}

} // namespace bramblet
