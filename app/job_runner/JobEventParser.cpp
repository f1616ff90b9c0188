/*
 * Turns an agent's headless output into short readable lines and gathers the run's outcome on the
 * way. Raw bytes go through the splitter's feed(), each whole line then goes to consumeLine(), and
 * that hands the parsed object to the reader for the chosen format. The readers return the lines
 * to show and leave the session id, last message, token counts, cost and errors in the parser's
 * members, so events must arrive in the order they were printed. Members missing from an event or
 * of another type are treated as absent, so an unfamiliar event yields no lines instead of an
 * error.
 */
#include "job_runner/JobEventParser.h"

#include "model/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bramblet {

namespace {

// Bounds textLines and with it the final message, which is joined again from the kept lines after
// each new one.
constexpr qsizetype kTextLinesKept = 400;
// Counted in characters, not UTF-16 units, so a detail made of surrogate pairs can be up to 320
// units long.
constexpr qsizetype kDetailLength = 160;

// A missing key reads as an undefined value, so it gives none just as a number or null does. An
// empty string is still a value; callers that mind must check for it.
std::optional<QString> textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Keeps "not reported" apart from a reported 0, which countMember() doesn't. A number written as a
// string gives none.
std::optional<double> numberMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// For counts that are added up or always stored: a missing or non-numeric member counts as 0, and
// a fraction is dropped.
qint64 countMember(const QJsonObject &object, const QString &key)
{
    return qint64(object.value(key).toDouble(0));
}

// The first `count` characters, never splitting a character made of two UTF-16 units.
QString leadingCharacters(const QString &text, qsizetype count)
{
    qsizetype units = 0;
    // With "a", an emoji and "b" and a count of 2, units goes from 0 to 1 to 3, so the emoji stays
    // whole. A high surrogate that ends the text counts as one unit, which keeps units within the
    // text.
    for (qsizetype seen = 0; units < text.size() && seen < count; ++seen)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

// The line comes back with its own indentation; only the test for emptiness trims. Text with
// nothing but blank lines gives an empty string.
QString firstNonEmptyLine(const QString &text)
{
    for (const QString &line : text.split(u'\n'))
        if (!line.trimmed().isEmpty())
            return line;
    return QString();
}

// The printed form of a JSON value in an error text: numbers without a fraction as integers.
QString printedValue(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // JSON numbers are doubles here, so a status of 529 passes the round trip and prints as
        // "529", while 1.5 doesn't and prints as "1.5".
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects print as compact JSON; null has no text form and prints as nothing.
    return JobEventParser::jsonText(value).value_or(QString());
}

} // namespace

// Takes one line without its newline and returns the lines to show for it, often none. The format
// must be set before the first call, as it decides which reader sees the line.
QStringList JobEventParser::consumeLine(QByteArrayView line)
{
    const QString text = QString::fromUtf8(line);
    const QString trimmed = text.trimmed();
    // Blank lines are dropped in the text format too, so they are missing from the final message.
    if (trimmed.isEmpty())
        return {};
    if (format == JobEventFormat::text) {
        // The untrimmed text is kept, so indentation survives in plain output.
        textLines << text;
        // The oldest lines go first: the 401st line pushes out the first one.
        if (textLines.size() > kTextLinesKept)
            textLines.remove(0, textLines.size() - kTextLinesKept);
        finalMessage = textLines.join(u'\n');
        return {text};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    // Agents may print other things between events; whatever isn't a JSON object is skipped
    // without ending the run's parsing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    switch (format) {
    case JobEventFormat::claude:
    case JobEventFormat::grok:
        return consumeClaude(document.object());
    case JobEventFormat::codex:
        return consumeCodex(document.object());
    case JobEventFormat::opencode:
        return consumeOpenCode(document.object());
    // Handled before the parsing above. Naming it here instead of using a default lets the
    // compiler point out a format added later.
    case JobEventFormat::text:
        break;
    }
    return {};
}

// Reads a stream in which the closing "result" event carries totals for the run, so its figures
// replace earlier ones where the other two readers add theirs up. The format is asked for again
// only to name the right agent in an error.
QStringList JobEventParser::consumeClaude(const QJsonObject &event)
{
    // Taken before the type check, so an event without a type can still supply the id. The first
    // one found stays until a result event brings its own.
    if (!sessionId)
        sessionId = textMember(event, QStringLiteral("session_id"));
    const std::optional<QString> type = textMember(event, QStringLiteral("type"));
    if (!type)
        return {};
    // May be absent; an empty optional equals no word, so the comparisons below then simply fail.
    const std::optional<QString> subtype = textMember(event, QStringLiteral("subtype"));
    QStringList lines;
    if (*type == QLatin1String("system") && subtype == QLatin1String("init")) {
        const QJsonValue servers = event.value(QStringLiteral("mcp_servers"));
        // Absent means the agent gave no usable list, while an empty list means it reported no
        // servers. mcpServerWarning() is silent in the first case and warns about each required
        // name in turn in the second.
        std::optional<QList<MCPServer>> reported;
        if (servers.isArray()) {
            reported.emplace();
            for (const QJsonValue &entry : servers.toArray()) {
                if (!entry.isObject()) {
                    // One entry that isn't an object makes the whole list unusable; judging by the
                    // rest could report a running server as missing. An object that lacks a name
                    // or status is only left out.
                    reported.reset();
                    break;
                }
                const auto name = textMember(entry.toObject(), QStringLiteral("name"));
                const auto status = textMember(entry.toObject(), QStringLiteral("status"));
                if (name && status)
                    reported->append({*name, *status});
            }
        }
        mcpServers = reported;
        if (const auto model = textMember(event, QStringLiteral("model")))
            lines << QStringLiteral("Started with ") + *model;
        // A server still "pending" is listed here, although mcpServerWarning() doesn't count that
        // as a failure.
        for (const MCPServer &server : mcpServers.value_or(QList<MCPServer>()))
            if (server.status != QLatin1String("connected"))
                lines << QStringLiteral("MCP server ") + server.name + QStringLiteral(": ") + server.status;
    } else if (*type == QLatin1String("system") && subtype == QLatin1String("permission_denied")) {
        lines << QStringLiteral("Denied: ") +
                textMember(event, QStringLiteral("tool_name")).value_or(QStringLiteral("A tool"));
    } else if (*type == QLatin1String("assistant")) {
        // Conversions of a missing or differently typed member give an empty object or array, so
        // the loop then has nothing to do.
        const QJsonValue content = event.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
        for (const QJsonValue &blockValue : content.toArray()) {
            const QJsonObject block = blockValue.toObject();
            const std::optional<QString> blockType = textMember(block, QStringLiteral("type"));
            if (blockType == QLatin1String("tool_use")) {
                const QString name = textMember(block, QStringLiteral("name")).value_or(QStringLiteral("Tool"));
                // This call only delivers the structured answer, so it gets a fixed line; the
                // value itself is read from the result event.
                if (name == QLatin1String("StructuredOutput")) {
                    lines << QStringLiteral("Wrote the result");
                } else {
                    const QJsonValue input = block.value(QStringLiteral("input"));
                    lines << toolSummary(name, input.isObject() ? std::optional(input.toObject()) : std::nullopt);
                }
            } else if (blockType == QLatin1String("text")) {
                // Message text isn't returned as a line. Each text that isn't blank replaces the
                // one before, so the last one stands as the final message.
                const QString text = block.value(QStringLiteral("text")).toString();
                if (!text.trimmed().isEmpty())
                    finalMessage = text;
            }
        }
    } else if (*type == QLatin1String("result")) {
        if (const auto id = textMember(event, QStringLiteral("session_id")))
            sessionId = id;
        // A null or missing value leaves resultValue as it was, so it can't pass for a real
        // result.
        const QJsonValue structured = event.value(QStringLiteral("structured_output"));
        if (!structured.isUndefined() && !structured.isNull())
            resultValue = structured;
        if (const auto result = textMember(event, QStringLiteral("result")))
            resultText = result;
        // Assigned even when the event has no cost, which clears the value; the turn count below
        // works the same way.
        costUSD = numberMember(event, QStringLiteral("total_cost_usd"));
        const std::optional<double> turnCount = numberMember(event, QStringLiteral("num_turns"));
        turns = turnCount ? std::optional<qint64>(qint64(*turnCount)) : std::nullopt;
        const QJsonValue usage = event.value(QStringLiteral("usage"));
        if (usage.isObject()) {
            const QJsonObject counts = usage.toObject();
            JobTokens next;
            next.input = countMember(counts, QStringLiteral("input_tokens"));
            next.output = countMember(counts, QStringLiteral("output_tokens"));
            // The cache counts stay empty when the agent doesn't report them, unlike input and
            // output, which fall back to 0.
            if (const auto read = numberMember(counts, QStringLiteral("cache_read_input_tokens")))
                next.cacheRead = qint64(*read);
            if (const auto created = numberMember(counts, QStringLiteral("cache_creation_input_tokens")))
                next.cacheCreation = qint64(*created);
            tokens = next;
        }
        // The event lists the run's denials in full, so the list is rebuilt; appending to it would
        // show them twice after a second result event.
        denials.clear();
        for (const QJsonValue &denialValue : event.value(QStringLiteral("permission_denials")).toArray()) {
            if (!denialValue.isObject())
                continue;
            const QJsonObject denial = denialValue.toObject();
            denials.append({textMember(denial, QStringLiteral("tool_name")).value_or(QStringLiteral("Unknown tool")),
                            jsonText(denial.value(QStringLiteral("tool_input")))});
        }
        // Either sign is enough: is_error set to true, or a subtype other than "success". A
        // missing subtype alone is no failure.
        const bool failed =
            event.value(QStringLiteral("is_error")).toBool(false) || (subtype && *subtype != QLatin1String("success"));
        if (failed) {
            const std::optional<QString> result = textMember(event, QStringLiteral("result"));
            const QJsonValue apiStatus = event.value(QStringLiteral("api_error_status"));
            const QJsonValue errors = event.value(QStringLiteral("errors"));
            QStringList errorTexts;
            for (const QJsonValue &entry : errors.toArray())
                if (entry.isString())
                    errorTexts << entry.toString();
            // The list is used only if it has entries and all of them are strings: ["a", "b"]
            // becomes two lines, while ["a", 1] falls through to the general message.
            const bool errorsAreTexts =
                errors.isArray() && !errorTexts.isEmpty() && errorTexts.size() == errors.toArray().size();
            // The most telling source comes first: the agent's own words, then the API status,
            // then the error list, and last a sentence built from the subtype.
            if (result && !result->isEmpty())
                errorMessage = result;
            else if (!apiStatus.isUndefined() && !apiStatus.isNull()) // a null status says nothing
                errorMessage = QStringLiteral("API error ") + printedValue(apiStatus);
            else if (errorsAreTexts)
                errorMessage = errorTexts.join(u'\n');
            else
                errorMessage = (format == JobEventFormat::grok ? QStringLiteral("Grok") : QStringLiteral("Claude")) +
                    QStringLiteral(" ended with ") + subtype.value_or(QStringLiteral("an error"));
        }
    }
    return lines;
}

// Reads a stream of items and turns. Usage comes with each finished turn, so the totals grow here
// instead of being replaced.
QStringList JobEventParser::consumeCodex(const QJsonObject &event)
{
    const std::optional<QString> type = textMember(event, QStringLiteral("type"));
    if (!type)
        return {};
    // An event without an item gives an empty object that is harmless to read from; hasItem keeps
    // that apart from a real item.
    const QJsonObject item = event.value(QStringLiteral("item")).toObject();
    const bool hasItem = event.value(QStringLiteral("item")).isObject();
    if (*type == QLatin1String("thread.started")) {
        sessionId = textMember(event, QStringLiteral("thread_id"));
    } else if (*type == QLatin1String("item.started")) {
        // Commands are shown when they start, so a long one is visible while it runs; their
        // completion adds no second line.
        const auto command = textMember(item, QStringLiteral("command"));
        if (hasItem && textMember(item, QStringLiteral("type")) == QLatin1String("command_execution") && command)
            return {QStringLiteral("$ ") + displayCommand(*command)};
    } else if (*type == QLatin1String("item.completed") && hasItem) {
        const QString itemType = textMember(item, QStringLiteral("type")).value_or(QString());
        if (itemType == QLatin1String("agent_message")) {
            if (const auto text = textMember(item, QStringLiteral("text")))
                finalMessage = text;
        } else if (itemType == QLatin1String("mcp_tool_call")) {
            return {textMember(item, QStringLiteral("server")).value_or(QStringLiteral("mcp")) + QStringLiteral(" · ") +
                    textMember(item, QStringLiteral("tool")).value_or(QStringLiteral("tool"))};
        } else if (itemType == QLatin1String("file_change")) {
            QStringList names;
            // Changes without a path are skipped. If none has one, the general "Changed files" is
            // shown.
            for (const QJsonValue &change : item.value(QStringLiteral("changes")).toArray())
                if (const auto path = textMember(change.toObject(), QStringLiteral("path")))
                    names << paths::lastComponent(*path);
            return {names.isEmpty() ? QStringLiteral("Changed files")
                                    : QStringLiteral("Changed ") + names.join(QStringLiteral(", "))};
        } else if (itemType == QLatin1String("web_search")) {
            return {QStringLiteral("Web search: ") + textMember(item, QStringLiteral("query")).value_or(QString())};
        } else if (itemType == QLatin1String("error")) {
            // Only the first line with text is shown, and it is also the key for repeats: the same
            // warning later in the run returns nothing, even if its further lines differ.
            const QString line = firstNonEmptyLine(textMember(item, QStringLiteral("message")).value_or(QString()));
            if (line.isEmpty() || shownWarnings.contains(line))
                return {};
            shownWarnings.insert(line);
            return {QStringLiteral("Warning: ") + line};
        }
    } else if (*type == QLatin1String("turn.completed")) {
        turns = turns.value_or(0) + 1;
        const QJsonValue usage = event.value(QStringLiteral("usage"));
        if (usage.isObject()) {
            const QJsonObject counts = usage.toObject();
            // Starts from the sums so far: turns that report 100 and 250 input tokens add 350 in
            // all.
            JobTokens next = tokens.value_or(JobTokens{});
            next.input += countMember(counts, QStringLiteral("input_tokens"));
            next.output += countMember(counts, QStringLiteral("output_tokens"));
            next.cacheRead = next.cacheRead.value_or(0) + countMember(counts, QStringLiteral("cached_input_tokens"));
            // This usage is read without a cache creation count, so the field is left empty and
            // not shown as 0.
            next.cacheCreation.reset();
            tokens = next;
        }
    } else if (*type == QLatin1String("turn.failed")) {
        const QString message = textMember(event.value(QStringLiteral("error")).toObject(), QStringLiteral("message"))
                                    .value_or(QStringLiteral("Codex reported a failed turn"));
        // A later failure or error event overwrites this, so the last message stands.
        errorMessage = message;
        return {QStringLiteral("Failed: ") + message};
    } else if (*type == QLatin1String("error")) {
        const QString message =
            textMember(event, QStringLiteral("message")).value_or(QStringLiteral("Codex reported an error"));
        errorMessage = message;
        return {QStringLiteral("Error: ") + message};
    }
    return {};
}

// Reads a stream whose events carry their details in "part". Cost, turns and tokens come step by
// step and are added up.
QStringList JobEventParser::consumeOpenCode(const QJsonObject &event)
{
    // Only the first id is kept, and it is taken before the type check, as in consumeClaude().
    if (!sessionId)
        sessionId = textMember(event, QStringLiteral("sessionID"));
    const std::optional<QString> type = textMember(event, QStringLiteral("type"));
    if (!type)
        return {};
    const QJsonObject part = event.value(QStringLiteral("part")).toObject();
    if (*type == QLatin1String("text")) {
        const QString text = part.value(QStringLiteral("text")).toString();
        if (!text.trimmed().isEmpty())
            finalMessage = text;
    } else if (*type == QLatin1String("tool_use")) {
        // The line grows in stages. Tool "bash" with title "Run tests" gives "bash: Run tests";
        // with status "error" and the error text "exit 1" it ends as "Failed: bash: Run tests:
        // exit 1". Title and error text are each cut on their own.
        QString line = textMember(part, QStringLiteral("tool")).value_or(QStringLiteral("Tool"));
        const QJsonValue stateValue = part.value(QStringLiteral("state"));
        if (stateValue.isObject()) {
            const QJsonObject state = stateValue.toObject();
            const QString title = state.value(QStringLiteral("title")).toString();
            if (!title.isEmpty())
                line += QStringLiteral(": ") + leadingCharacters(title, kDetailLength);
            if (state.value(QStringLiteral("status")).toString() == QLatin1String("error")) {
                line = QStringLiteral("Failed: ") + line;
                if (const auto failure = textMember(state, QStringLiteral("error")))
                    line += QStringLiteral(": ") + leadingCharacters(*failure, kDetailLength);
            }
        }
        return {line};
    } else if (*type == QLatin1String("step_finish")) {
        // Each finished step counts as one turn.
        turns = turns.value_or(0) + 1;
        // Steps without a cost leave the sum alone, so costUSD stays empty if no step reports one.
        // Steps of 0.02 and 0.03 give 0.05.
        if (const auto cost = numberMember(part, QStringLiteral("cost")))
            costUSD = costUSD.value_or(0) + *cost;
        const QJsonValue counts = part.value(QStringLiteral("tokens"));
        if (counts.isObject()) {
            const QJsonObject object = counts.toObject();
            const QJsonObject cache = object.value(QStringLiteral("cache")).toObject();
            JobTokens next = tokens.value_or(JobTokens{});
            next.input += countMember(object, QStringLiteral("input"));
            next.output += countMember(object, QStringLiteral("output"));
            next.cacheRead = next.cacheRead.value_or(0) + countMember(cache, QStringLiteral("read"));
            // Once a step has reported tokens, both cache sums have a value, 0 if the step didn't
            // name them.
            next.cacheCreation = next.cacheCreation.value_or(0) + countMember(cache, QStringLiteral("write"));
            tokens = next;
        }
    } else if (*type == QLatin1String("error")) {
        const QJsonObject error = event.value(QStringLiteral("error")).toObject();
        // The detailed message wins, then the error's name, then a fixed sentence, so errorMessage
        // is set for every error event.
        const QString message =
            textMember(error.value(QStringLiteral("data")).toObject(), QStringLiteral("message"))
                .value_or(
                    textMember(error, QStringLiteral("name")).value_or(QStringLiteral("OpenCode reported an error")));
        errorMessage = message;
        return {QStringLiteral("Error: ") + message};
    }
    return {};
}

// Gives the first problem found, in the order of requiredNames, or none. The required names must
// already be in the form normalizedMCPServerName() produces, because only the reported name is
// converted before comparing: "my.server" is found as "my_server".
std::optional<QString> JobEventParser::mcpServerWarning(const QStringList &requiredNames) const
{
    // Without a usable list nothing can be said about any server.
    if (!mcpServers)
        return std::nullopt;
    for (const QString &required : requiredNames) {
        const auto found = std::find_if(mcpServers->begin(), mcpServers->end(), [&](const MCPServer &server) {
            return normalizedMCPServerName(server.name) == required;
        });
        if (found == mcpServers->end())
            return QStringLiteral("The ") + required + QStringLiteral(" MCP server didn't start");
        // A pending server may still connect, so it isn't reported as failed.
        if (found->status == QLatin1String("connected") || found->status == QLatin1String("pending"))
            continue;
        // Signing in again is something the user can do, so this status gets its own wording. Both
        // sentences use the name as reported, not the converted one.
        if (found->status == QLatin1String("needs-auth"))
            return QStringLiteral("The ") + found->name + QStringLiteral(" MCP server needs you to sign in again");
        return QStringLiteral("The ") + found->name + QStringLiteral(" MCP server didn't start");
    }
    return std::nullopt;
}

// Builds "tool: detail" from the one input member that says most about the call. Tools not named
// here, and calls lacking that member, show just the tool's name.
QString JobEventParser::toolSummary(const QString &tool, const std::optional<QJsonObject> &input)
{
    if (!input)
        return tool;
    QString key;
    if (tool == QLatin1String("Bash"))
        key = QStringLiteral("command");
    else if (tool == QLatin1String("Grep") || tool == QLatin1String("Glob"))
        key = QStringLiteral("pattern");
    else if (tool == QLatin1String("WebFetch"))
        key = QStringLiteral("url");
    else if (tool == QLatin1String("WebSearch"))
        key = QStringLiteral("query");
    else if (tool == QLatin1String("Task") || tool == QLatin1String("Agent"))
        key = QStringLiteral("description");
    std::optional<QString> detail;
    static const QStringList fileTools = {QStringLiteral("Read"), QStringLiteral("Write"), QStringLiteral("Edit"),
                                          QStringLiteral("MultiEdit"), QStringLiteral("NotebookEdit")};
    if (fileTools.contains(tool)) {
        // The presence of file_path decides, not its type: if it is there but isn't a string,
        // notebook_path isn't tried and no detail is shown.
        const std::optional<QString> path = input->contains(QStringLiteral("file_path"))
            ? textMember(*input, QStringLiteral("file_path"))
            : textMember(*input, QStringLiteral("notebook_path"));
        if (path)
            detail = paths::lastComponent(*path);
    } else if (!key.isEmpty()) {
        detail = textMember(*input, key);
    }
    if (!detail || detail->isEmpty())
        return tool;
    // Keeps the summary on one line: a Bash command of "make" and "make test" on two lines shows
    // as "Bash: make".
    const QString line = detail->contains(u'\n') ? firstNonEmptyLine(*detail) : *detail;
    return tool + QStringLiteral(": ") + leadingCharacters(line, kDetailLength);
}

// Strips the shell wrapper so that the user sees the command itself: /bin/zsh -lc 'ls -la' becomes
// ls -la. A command without one of these prefixes is returned unchanged.
QString JobEventParser::displayCommand(const QString &command)
{
    static const QStringList prefixes = {QStringLiteral("/bin/zsh -lc "), QStringLiteral("/bin/bash -lc "),
                                         QStringLiteral("bash -lc "), QStringLiteral("zsh -lc ")};
    for (const QString &prefix : prefixes) {
        if (!command.startsWith(prefix))
            continue;
        const QString rest = command.mid(prefix.size());
        // The size check keeps a lone quote from counting as both its own opening and closing one.
        if (rest.size() > 1 && rest.front() == rest.back() && (rest.front() == u'\'' || rest.front() == u'"'))
            return rest.mid(1, rest.size() - 2);
        return rest;
    }
    return command;
}

// A string comes back as it is, without JSON quotes. Numbers, booleans and null give none, since a
// QJsonDocument is built from an array or an object; printedValue() deals with numbers and
// booleans before it calls this.
std::optional<QString> JobEventParser::jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return std::nullopt;
}

// Accepts a plain string or a list of content blocks, one line for each block. An empty list gives
// an empty text, not none.
std::optional<QString> JobEventParser::toolResultText(const std::optional<QJsonValue> &content)
{
    if (!content)
        return std::nullopt;
    if (content->isString())
        return content->toString();
    if (!content->isArray())
        return std::nullopt;
    QStringList lines;
    for (const QJsonValue &entry : content->toArray()) {
        // A single entry that isn't an object makes the whole content unreadable, so lines already
        // gathered are dropped.
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject object = entry.toObject();
        // A block without text leaves a mark of its type, such as "[image]", so the reader can
        // tell that something was there.
        if (const auto text = textMember(object, QStringLiteral("text")))
            lines << *text;
        else
            lines << u'[' + textMember(object, QStringLiteral("type")).value_or(QStringLiteral("content")) + u']';
    }
    return lines.join(u'\n');
}

// Reads can end anywhere, so the unfinished tail waits in m_partial for the next call: "ab"
// returns nothing, then "c\nd" returns "abc" and keeps "d". Working on bytes also lets a UTF-8
// character split between two reads come together before it is decoded. A last line without a
// newline is not returned.
QList<QByteArray> JobEventLineSplitter::feed(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
        m_partial.append(bytes.sliced(start, end - start));
        // Hands the line over and empties m_partial in one step, so the next line in the same
        // block starts clean.
        lines.append(std::exchange(m_partial, QByteArray()));
        start = end + 1;
    }
    // When the block ends with a newline, start equals its size and this appends nothing.
    m_partial.append(bytes.sliced(start));
    return lines;
}

} // namespace bramblet
