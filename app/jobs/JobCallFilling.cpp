/*
 * Turns a saved call into the values for one item. commandArguments and mcpArguments walk the
 * arguments, recognise placeholders with JobCallPlaceholder::parse and hand each one to fill, the
 * single place where presence, the item's check results and a leading dash are tested. The first
 * error ends the walk and is returned in place of a partly filled result. JobCallFilling holds
 * references to the item and the fields, so both must outlive it. usesText and callDisplayText
 * read the same template without an item.
 */
#include "jobs/JobCallFilling.h"

#include <QJsonArray>
#include <QJsonObject>

namespace bramblet {

namespace {

// The two kinds keep apart an item that lacks a value (missing) and a value or use that isn't
// allowed (refused, as checkFailed).
JobCallError missing(const QString &message)
{
    return {JobCallError::Kind::missing, message};
}

JobCallError refused(const QString &message)
{
    return {JobCallError::Kind::checkFailed, message};
}

} // namespace

// The whole text must match, case included; a placeholder inside a longer text gives none.
std::optional<JobCallPlaceholder> JobCallPlaceholder::parse(const QString &text)
{
    using K = Kind;
    if (text == QLatin1String("{url}"))
        return JobCallPlaceholder{K::url, {}};
    if (text == QLatin1String("{path}"))
        return JobCallPlaceholder{K::path, {}};
    if (text == QLatin1String("{text}"))
        return JobCallPlaceholder{K::text, {}};
    static const QLatin1String prefix("{fields.");
    if (text.startsWith(prefix) && text.endsWith(u'}')) {
        // For "{fields.number}" the text has 15 characters and the prefix 8, so 15 - 8 - 1 = 6
        // characters remain: number.
        const QString name = text.mid(prefix.size(), text.size() - prefix.size() - 1);
        // "{fields.}" has an empty name and is no placeholder.
        if (!name.isEmpty() && !name.contains(u'{') && !name.contains(u'}'))
            return JobCallPlaceholder{K::field, name};
    }
    return std::nullopt;
}

// Reads the check results stored in the item and doesn't repeat those checks, so they must be set
// before filling. In each case presence is tested first, so an absent value is reported as missing
// and not as refused.
JobCallFilled<QString> JobCallFilling::fill(const JobCallPlaceholder &placeholder, bool textAllowed) const
{
    QString value;
    switch (placeholder.kind) {
    case JobCallPlaceholder::Kind::url:
        if (!item.url || item.url->isEmpty())
            return missing(QStringLiteral("The item has no URL."));
        if (!item.checks.urlIsLink)
            return refused(QStringLiteral("The item's URL is not on the job's link hosts."));
        value = *item.url;
        break;
    case JobCallPlaceholder::Kind::path:
        if (!item.path || item.path->isEmpty())
            return missing(QStringLiteral("The item has no path."));
        if (!item.checks.pathIsInside)
            return refused(QStringLiteral("The item's path is outside the job's folders."));
        value = *item.path;
        break;
    case JobCallPlaceholder::Kind::text:
        if (!textAllowed)
            return refused(QStringLiteral("This call takes no text."));
        if (!text || text->isEmpty())
            return missing(QStringLiteral("The item has no text."));
        value = *text;
        break;
    case JobCallPlaceholder::Kind::field: {
        const QString &name = placeholder.fieldName;
        const auto declared =
            std::find_if(fields.begin(), fields.end(), [&](const JobFieldDeclaration &d) { return d.name == name; });
        // Tested again here, so filling doesn't depend on the template having been checked against
        // the same declarations.
        if (declared == fields.end() || declared->kind == JobFieldKind::text)
            return refused(QStringLiteral("The job has no field ") + name + QStringLiteral(" that can fill a call."));
        // value() gives an empty string for a name the item doesn't have, so an absent field and
        // an empty one are both missing.
        const QString fieldValue = item.fields.value(name);
        if (fieldValue.isEmpty())
            return missing(QStringLiteral("The item has no field ") + name + u'.');
        if (item.checks.fieldProblems.contains(name))
            return refused(QStringLiteral("The field ") + name + QStringLiteral(" failed its check: ") +
                           item.checks.fieldProblems.value(name));
        value = fieldValue;
        break;
    }
    }
    // Applies to every kind of placeholder, so a text that begins with a "- " list item is refused
    // too. Literal arguments such as --body never come through here and keep their dash.
    if (value.startsWith(u'-'))
        return refused(QStringLiteral("The value starts with '-' and could be read as an option."));
    return value;
}

JobCallFilled<QStringList> JobCallFilling::commandArguments(const QStringList &arguments,
                                                            std::optional<JobCallTextInput> textInput) const
{
    // Without a text input, or with one other than an argument, this is false and fill() refuses
    // {text}.
    const bool textAllowed = textInput == JobCallTextInput::argument;
    QStringList filled;
    filled.reserve(arguments.size());
    for (const QString &argument : arguments) {
        const std::optional<JobCallPlaceholder> placeholder = JobCallPlaceholder::parse(argument);
        if (!placeholder) {
            filled << argument;
            continue;
        }
        JobCallFilled<QString> value = fill(*placeholder, textAllowed);
        if (const JobCallError *error = std::get_if<JobCallError>(&value))
            return *error;
        // Each argument yields exactly one entry, so order and count stay the same and a value
        // with spaces remains a single argument.
        filled << std::get<QString>(value);
    }
    return filled;
}

// Rebuilds the value recursively with the same structure. Keys, numbers, booleans, null and
// strings that aren't placeholders are copied unchanged, and an error at any depth is passed up
// through all levels.
JobCallFilled<QJsonValue> JobCallFilling::mcpArguments(const QJsonValue &value, bool textAllowed) const
{
    if (value.isString()) {
        const std::optional<JobCallPlaceholder> placeholder = JobCallPlaceholder::parse(value.toString());
        if (!placeholder)
            return value;
        JobCallFilled<QString> filled = fill(*placeholder, textAllowed);
        if (const JobCallError *error = std::get_if<JobCallError>(&filled))
            return *error;
        return QJsonValue(std::get<QString>(filled));
    }
    if (value.isArray()) {
        QJsonArray result;
        for (const QJsonValue &element : value.toArray()) {
            JobCallFilled<QJsonValue> filled = mcpArguments(element, textAllowed);
            if (const JobCallError *error = std::get_if<JobCallError>(&filled))
                return *error;
            result.append(std::get<QJsonValue>(filled));
        }
        return result;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject result;
        for (auto it = object.begin(); it != object.end(); ++it) {
            JobCallFilled<QJsonValue> filled = mcpArguments(it.value(), textAllowed);
            if (const JobCallError *error = std::get_if<JobCallError>(&filled))
                return *error;
            result.insert(it.key(), std::get<QJsonValue>(filled));
        }
        return result;
    }
    return value;
}

// Looks at values at any depth and stops at the first match; an object key that reads "{text}"
// doesn't count.
bool usesText(const QJsonValue &value)
{
    if (value.isString()) {
        const std::optional<JobCallPlaceholder> placeholder = JobCallPlaceholder::parse(value.toString());
        return placeholder && placeholder->kind == JobCallPlaceholder::Kind::text;
    }
    if (value.isArray()) {
        // Kept in a variable because begin() and end() must come from the same array, and each
        // toArray() call returns a new one.
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return usesText(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::any_of(object.begin(), object.end(), [](const QJsonValue &v) { return usesText(v); });
    }
    return false;
}

bool usesText(const JobMCPCall &call)
{
    return usesText(QJsonValue(call.arguments));
}

QString callDisplayText(const JobCall &call)
{
    if (const JobMCPCall *mcp = call.asMCP())
        return QStringLiteral("the ") + mcp->tool + QStringLiteral(" tool on ") + mcp->server;
    // A call that isn't an MCP call is taken to be a command, so the pointer is used without a
    // test.
    const JobCommandCall *command = call.asCommand();
    QStringList words{command->program.section(u'/', -1)};
    bool leftOut = false;
    for (const QString &argument : command->arguments) {
        // Stops at the first argument with a brace and drops everything after it, literals
        // included: /usr/bin/gh with issue, comment, {url}, --body gives "gh issue comment …".
        if (JobCallPlaceholder::parse(argument) || argument.contains(u'{')) {
            leftOut = true;
            break;
        }
        words << argument;
    }
    return words.join(u' ') + (leftOut ? QStringLiteral(" …") : QString());
}

} // namespace bramblet
