/*
 * Turns up to four possible sources of an agent's answer into one JobResult or one error message.
 * extract drives the work: text goes through parseJSONText, the last message also through
 * findJSONObject, and each parsed candidate through decodeResult. That function rejects a
 * candidate only for not being an object or for its status or title; the decode helpers skip or
 * default whatever else doesn't fit. Nothing is kept between calls.
 */
#include "job_runner/JobResultExtractor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace bramblet::JobResultExtractor {

namespace {

const QString kFence = QStringLiteral("```");

// A missing key reads as an undefined value, so missing, null and wrongly typed members all give
// nullopt. An empty string is a string and is kept.
std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// toArray() gives an empty array for a value of another kind, so a missing or wrong member ends as
// an empty list.
QStringList textElements(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &element : value.toArray())
        if (element.isString())
            texts << element.toString();
    return texts;
}

// Takes both shapes agents write: [{"name": "Size", "value": "3 MB"}] and {"Size": "3 MB"} give
// the same field. Entries whose value isn't a string, such as a number, are dropped. The array
// form keeps its order and repeated names.
QList<JobResultField> decodeFields(const QJsonValue &value)
{
    QList<JobResultField> fields;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            const QJsonObject object = element.toObject();
            const auto name = stringMember(object, QStringLiteral("name"));
            const auto text = stringMember(object, QStringLiteral("value"));
            if (element.isObject() && name && text)
                fields.append({*name, *text});
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject(); // keys come sorted
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.value().isString())
                fields.append({it.key(), it.value().toString()});
    }
    return fields;
}

// Keeps "no blocks given" (nullopt) apart from an empty array (an empty list). A lone value
// outside an array becomes a list of one, so a single block written without brackets isn't lost.
// The elements aren't checked here.
std::optional<QList<QJsonValue>> decodeBlocks(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        return QList<QJsonValue>{value};
    QList<QJsonValue> blocks;
    for (const QJsonValue &element : value.toArray())
        blocks.append(element);
    return blocks;
}

// Gives nullopt when "memory" isn't an array, which differs from an empty array: that gives an
// empty list of writes.
std::optional<QList<JobMemoryWrite>> decodeMemory(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<JobMemoryWrite> writes;
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const auto key = stringMember(object, QStringLiteral("key"));
        if (!element.isObject() || !key)
            continue;
        const QJsonValue written = object.value(QStringLiteral("value"));
        // A null or missing value is a write of its own, passed on as nullopt. A value of another
        // kind, such as 5, drops the entry, so that it can't be taken for that empty write.
        if (written.isString())
            writes.append({*key, written.toString()});
        else if (written.isNull() || written.isUndefined())
            writes.append({*key, std::nullopt});
    }
    return writes;
}

JobResultItem decodeItem(const QJsonObject &object)
{
    JobResultItem item;
    item.title = object.value(QStringLiteral("title")).toString();
    // A state that is missing, not a string or unknown to enumFromText becomes info, and such a
    // type becomes note, so a bad word doesn't cost the whole item.
    item.state = enumFromText<JobResultItemState>(stringMember(object, QStringLiteral("state")).value_or(QString()))
                     .value_or(JobResultItemState::info);
    item.type = enumFromText<JobItemType>(stringMember(object, QStringLiteral("type")).value_or(QString()))
                    .value_or(JobItemType::note);
    item.detail = stringMember(object, QStringLiteral("detail"));
    item.url = stringMember(object, QStringLiteral("url"));
    item.path = stringMember(object, QStringLiteral("path"));
    item.key = stringMember(object, QStringLiteral("key"));
    item.text = stringMember(object, QStringLiteral("text"));
    item.parentKey = stringMember(object, QStringLiteral("parentKey"));
    item.next = stringMember(object, QStringLiteral("next"));
    item.actions = textElements(object.value(QStringLiteral("actions")));
    item.paths = textElements(object.value(QStringLiteral("paths")));
    item.fields = decodeFields(object.value(QStringLiteral("fields")));
    item.blocks = decodeBlocks(object.value(QStringLiteral("blocks")));
    return item;
}

} // namespace

std::variant<JobResult, DecodeError> decodeResult(const QJsonValue &value, bool hasDataSchema)
{
    if (!value.isObject())
        return DecodeError{QStringLiteral("The result is not a JSON object")};
    const QJsonObject object = value.toObject();
    const auto status =
        enumFromText<JobResultStatus>(stringMember(object, QStringLiteral("status")).value_or(QString()));
    if (!status)
        return DecodeError{QStringLiteral("The result has no valid status (ok, attention or failed)")};
    // Only the kind is checked, so an empty title passes.
    const auto title = stringMember(object, QStringLiteral("title"));
    if (!title)
        return DecodeError{QStringLiteral("The result has no title")};
    JobResult result;
    result.status = *status;
    result.title = *title;
    result.summary = stringMember(object, QStringLiteral("summary"));
    // Items that aren't objects or have no string title are skipped without failing the result;
    // decodeItem relies on this check when it reads the title directly.
    for (const QJsonValue &element : object.value(QStringLiteral("items")).toArray())
        if (element.isObject() && element.toObject().value(QStringLiteral("title")).isString())
            result.items.append(decodeItem(element.toObject()));
    // contains() is also true for an explicit null, so "data": null is stored as a JSON null while
    // a missing member leaves result.data unset.
    if (hasDataSchema && object.contains(QStringLiteral("data")))
        result.data = object.value(QStringLiteral("data"));
    result.memory = decodeMemory(object.value(QStringLiteral("memory")));
    return result;
}

std::optional<QJsonValue> parseJSONText(const QString &text)
{
    QString body = text.trimmed();
    // The whole opening line goes, and with it a language tag: "```json", "{}", "```" leaves "{}"
    // and the closing fence, which is then cut off. A fence written on a single line loses its
    // content here and gives nullopt; findJSONObject reads that form.
    if (body.startsWith(kFence)) {
        QStringList lines = body.split(u'\n');
        lines.removeFirst();
        body = lines.join(u'\n');
        if (body.endsWith(kFence))
            body.chop(kFence.size());
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

std::optional<QJsonObject> findJSONObject(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(kFence)) {
        const QString withoutClosing = trimmed.chopped(kFence.size());
        // Searching backwards from the closing fence finds the last fenced part, so earlier code
        // samples in the message are passed over. If its content isn't an object, the line search
        // below still runs.
        const qsizetype opening = withoutClosing.lastIndexOf(kFence);
        if (opening >= 0) {
            QString inside = withoutClosing.mid(opening + kFence.size());
            // Text up to the first line break is the language tag. Without a line break, as in
            // "```{...}```", everything between the fences is parsed.
            const qsizetype lineEnd = inside.indexOf(u'\n');
            if (lineEnd >= 0)
                inside = inside.mid(lineEnd + 1);
            const std::optional<QJsonValue> value = parseJSONText(inside);
            if (value && value->isObject())
                return value->toObject();
        }
    }
    const QStringList lines = trimmed.split(u'\n');
    // Each try runs from a line starting with "{" to the end of the message. In a pretty-printed
    // result, a nested item's line comes first in this backward search, but the outer "]" and "}"
    // after it make the parse fail, so the search goes on up to the line that opens the whole
    // object. Prose after the object makes all tries fail.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString line = lines[i];
        while (line.startsWith(u' ') || line.startsWith(u'\t'))
            line.remove(0, 1);
        if (!line.startsWith(u'{'))
            continue;
        const std::optional<QJsonValue> value = parseJSONText(lines.mid(i).join(u'\n'));
        if (value && value->isObject())
            return value->toObject();
    }
    return std::nullopt;
}

// A source that is absent, can't be opened or isn't JSON is passed over without an error. One that
// parses but is rejected by decodeResult leaves its message only if it is the first, and later
// sources are still tried. So a structured value without a status, followed by a plain prose
// message, reports the missing status and not the general text at the end.
Extraction extract(const std::optional<QJsonValue> &structuredValue, const std::optional<QString> &resultFilePath,
                   const std::optional<QString> &resultText, const std::optional<QString> &finalMessage,
                   bool hasDataSchema)
{
    std::optional<QString> firstError;
    const auto tryValue = [&](const QJsonValue &value) -> std::optional<JobResult> {
        auto decoded = decodeResult(value, hasDataSchema);
        if (auto *result = std::get_if<JobResult>(&decoded))
            return std::move(*result);
        if (!firstError)
            firstError = std::get<DecodeError>(decoded).message;
        return std::nullopt;
    };
    const auto done = [](JobResult result) { return Extraction{std::move(result), std::nullopt}; };

    if (structuredValue)
        if (auto result = tryValue(*structuredValue))
            return done(*result);
    if (resultFilePath) {
        QFile file(*resultFilePath);
        if (file.open(QIODevice::ReadOnly))
            if (const auto value = parseJSONText(QString::fromUtf8(file.readAll())))
                if (auto result = tryValue(*value))
                    return done(*result);
    }
    if (resultText)
        if (const auto value = parseJSONText(*resultText))
            if (auto result = tryValue(*value))
                return done(*result);
    if (finalMessage) {
        // The whole message goes first: parseJSONText also returns arrays, so a message that is
        // just an array reports that the result isn't an object, where findJSONObject would find
        // nothing to report.
        if (const auto value = parseJSONText(*finalMessage))
            if (auto result = tryValue(*value))
                return done(*result);
        if (const auto object = findJSONObject(*finalMessage))
            if (auto result = tryValue(*object))
                return done(*result);
    }
    return Extraction{std::nullopt, firstError.value_or(QStringLiteral("The agent ended without a result object"))};
}

} // namespace bramblet::JobResultExtractor
