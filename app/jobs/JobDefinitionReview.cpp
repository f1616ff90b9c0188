/*
 * Turns a job definition into titled rows of readable text and compares the rows of two
 * definitions to list what a person has to look at before confirming. The helpers format single
 * values, one function builds the rows, and another matches rows by key and reports those whose
 * text differs. Since the comparison works on the shown text, a difference can slip past the rows;
 * when no row differs, a last check on the canonical text catches it. Changes marked as
 * capabilities come first in the result.
 */
#include "jobs/JobDefinitionReview.h"

#include "agents/AgentSettingDescriptor.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobMCPServers.h"
#include "jobs/JobReportLayoutRules.h"
#include "jobs/JobRunDetails.h"
#include "model/SanitizedText.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace bramblet {

namespace {

// Entries joined by the separator; an entry that is empty, holds the separator, a line break or a
// quotation mark is written as a quoted literal, so ["a b"] and ["a", "b"] read differently.
QString joinedEntries(const QStringList &entries, const QString &separator)
{
    // An empty list gives an empty text, while a list with one empty entry gives a pair of
    // quotation marks, so the two can be told apart.
    QStringList shown;
    for (const QString &entry : entries) {
        // An entry with a quotation mark is quoted too, so that plain text cannot pass for a
        // quoted literal. The last test applies to the ", " separator alone and catches a comma
        // without a space after it: the single entry a,b is shown as "a,b" in quotation marks.
        const bool quote = entry.isEmpty() || entry.contains(separator) || entry.contains(u'"') ||
            entry.contains(u'\n') || (separator == QLatin1String(", ") && entry.contains(u','));
        shown << (quote ? jobfile::compactText(QJsonValue(entry)) : entry);
    }
    return shown.join(separator);
}

// The switch names each kind it knows and has no default, so a compiler can warn when a kind is
// added. Until it gets a case, such a kind reads as "Text".
QString fieldKindText(JobFieldKind kind)
{
    switch (kind) {
    case JobFieldKind::number:
        return QStringLiteral("Number");
    case JobFieldKind::identifier:
        return QStringLiteral("Identifier");
    case JobFieldKind::url:
        return QStringLiteral("URL");
    case JobFieldKind::text:
        break;
    }
    return QStringLiteral("Text");
}

// Memory keys have an enum of their own, so a kind added to the item fields does not show up here
// by itself.
QString memoryKindText(JobMemoryKind kind)
{
    switch (kind) {
    case JobMemoryKind::number:
        return QStringLiteral("Number");
    case JobMemoryKind::identifier:
        return QStringLiteral("Identifier");
    case JobMemoryKind::url:
        return QStringLiteral("URL");
    case JobMemoryKind::timestamp:
        return QStringLiteral("Timestamp");
    case JobMemoryKind::text:
        break;
    }
    return QStringLiteral("Text");
}

QString settingValueText(const AgentSettingValue &value)
{
    // The pointer says whether the value is a boolean, and what it points to says which one. A
    // false value therefore reads "Off" and does not fall through to the next type.
    if (const bool *b = value.asBool())
        return *b ? QStringLiteral("On") : QStringLiteral("Off");
    if (const QString *s = value.asString())
        return *s;
    if (const qint64 *i = value.asInt())
        return QString::number(*i);
    // The list is dereferenced without a test because it is the one type left at this point. A
    // further type of value needs its own branch above this line.
    return joinedEntries(*value.asStringList(), QStringLiteral(", "));
}

QString folderText(const QString &path, const std::optional<QString> &name)
{
    // An empty path is what the folder lookup gives when it finds nothing, so the name is ignored
    // here. Otherwise the name "Site" and the path /w/site give "Site (/w/site)".
    if (path.isEmpty())
        return QStringLiteral("Folder removed from the workspace");
    return name ? *name + QStringLiteral(" (") + path + u')' : path;
}

QString mcpServersText(const QList<JobMCPServer> &servers)
{
    // A list that is set but empty must still give some text, because the review skips empty
    // values when nothing has been confirmed yet.
    if (servers.isEmpty())
        return QStringLiteral("None");
    QStringList lines;
    for (const JobMCPServer &server : servers)
        lines << mcpServerDisplayCommand(server);
    return lines.join(u'\n');
}

QString commandText(int number, const JobShellCommand &command)
{
    QStringList lines{QString::number(number) + QStringLiteral(". ") + command.displayLabel()};
    // Split at line feeds; one right after a carriage return belongs to it.
    QString current;
    const QString &text = command.command;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A line feed ends the current line unless a carriage return stands right before it; the
        // test for i > 0 keeps the look back inside the text. So "a\nb" gives two "$" lines, while
        // "a\r\nb" stays one entry with both characters kept in it.
        if (text[i] == u'\n' && !(i > 0 && text[i - 1] == u'\r')) {
            lines << QStringLiteral("   $ ") + current;
            current.clear();
        } else {
            current += text[i];
        }
    }
    // The last piece has no line feed after it and is added here. An empty command therefore still
    // shows one "$" line, and a text that ends in a line feed shows an empty one at the end.
    lines << QStringLiteral("   $ ") + current;
    // The folder and the time limit belong to the row's text, so changing just one of them is
    // reported as a change.
    lines << QStringLiteral("   in ") + command.workingDirectory.value_or(QStringLiteral("the job's folder")) +
            QStringLiteral(", up to ") + QString::number(command.timeoutMinutes) + QStringLiteral(" min");
    return lines.join(u'\n');
}

QString callText(const JobCall &call)
{
    QStringList lines;
    if (const JobCommandCall *command = call.asCommand()) {
        lines << command->program;
        // Each argument gets its own line to show where it begins and ends. An empty one or one
        // with a line feed is written as a literal; otherwise it could be overlooked or read as
        // two arguments.
        for (const QString &argument : command->arguments)
            lines << (argument.isEmpty() || argument.contains(u'\n') ? jobfile::compactText(QJsonValue(argument))
                                                                     : argument);
        if (command->textInput == JobCallTextInput::stdin)
            lines << QStringLiteral("Text goes in on standard input");
        else if (command->textInput == JobCallTextInput::argument)
            lines << QStringLiteral("Text goes in as the {text} argument");
    } else if (const JobMCPCall *mcp = call.asMCP()) {
        lines << QStringLiteral("MCP tool ") + mcp->tool + QStringLiteral(" on ") + mcp->server;
        QStringList keys = mcp->arguments.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString &key : keys) {
            const QJsonValue value = mcp->arguments.value(key);
            // Strings are shown bare, so the string "3" and the number 3 can read the same here.
            // If that is the only difference, the canonical text check in definitionReviewEntries
            // reports it.
            lines << key + QStringLiteral(": ") + (value.isString() ? value.toString() : jobfile::prettyText(value));
        }
        if (mcp->serverSettings)
            lines << QStringLiteral("Server settings: ") + mcpServerDisplayCommand(*mcp->serverSettings);
    }
    return lines.join(u'\n');
}

std::optional<AgentSettingsProvider> providerOf(const AgentType &harness)
{
    // A harness whose identifier names no known provider gives no value; its launch settings are
    // then listed under their stored keys.
    return enumFromText<AgentSettingsProvider>(harness.id());
}

void appendLaunchEntries(QList<JobDefinitionEntry> &rows, const AgentProviderLaunchSettings &launch,
                         const std::optional<AgentSettingsProvider> &provider, const QString &keyPrefix,
                         const QString &titlePrefix)
{
    // Each setting gets a row of its own, so a review names the one that changed. The prefix
    // "launch" and a setting "x" make the row key "launch.x"; the prefix keeps the job's rows
    // apart from those of its actions.
    for (auto it = launch.values.begin(); it != launch.values.end(); ++it) {
        std::optional<AgentSettingDescriptor> descriptor;
        if (provider)
            descriptor = AgentSettingDescriptor::find(*provider, it.key());
        // Without a descriptor the stored key serves as the title, so a setting that is not known
        // here is still shown.
        rows.append({keyPrefix + u'.' + it.key(), titlePrefix + (descriptor ? descriptor->title : it.key()),
                     settingValueText(it.value()), false, true});
    }
    // An empty override gets no row. When one is cleared, the review finds the row on the
    // confirmed side only and reports it as removed.
    if (!launch.advancedOverride.isEmpty())
        rows.append({keyPrefix + QStringLiteral(".advancedOverride"), titlePrefix + QStringLiteral("Advanced override"),
                     launch.advancedOverride, true, true});
}

QString worktreeBaseText(const QString &stored)
{
    const std::optional<JobWorktreeBase> base = JobWorktreeBase::fromText(stored);
    // The base is used without a test, so the caller must pass a text that fromText accepts.
    // definitionEntries checks this before it calls.
    switch (base->kind()) {
    case JobWorktreeBase::Kind::currentBranch:
        return QStringLiteral("The branch checked out when the run starts");
    case JobWorktreeBase::Kind::defaultBranch:
        return QStringLiteral("The repository's default branch");
    case JobWorktreeBase::Kind::branch:
        break;
    }
    // The branch name comes from the stored text, unlike the fixed sentences above, so it is made
    // into a single clean line before it is shown.
    return sanitizedSingleLine(base->branchName());
}

// The names of the settings whose JSON differs, for changes that no row shows.
QStringList differingKeys(const QJsonObject &a, const QJsonObject &b, const QString &prefix)
{
    // Taking the keys of both objects finds settings that were added as well as removed ones.
    // Sorting has to come before the next step, because std::unique drops only equal neighbours.
    QStringList keys = a.keys() + b.keys();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QStringList differing;
    // For a key that one object lacks, value() gives an undefined value, and the other side is
    // compared with that.
    for (const QString &key : keys)
        if (jobfile::compactText(a.value(key)) != jobfile::compactText(b.value(key)))
            differing << prefix + key;
    return differing;
}

} // namespace

QList<JobDefinitionEntry> definitionEntries(const JobDefinition &d, const JobProjectNameLookup &projectName)
{
    // The review matches rows by their key, so keys must be unique within a definition and stay
    // the same from one definition to the next. Titles are for reading only and may change. The
    // two flags at the end of a row say whether it is long text and whether it is a capability.
    QList<JobDefinitionEntry> rows;
    const std::optional<AgentSettingsProvider> provider = providerOf(d.harness);
    rows.append({QStringLiteral("extraArguments"), QStringLiteral("Extra arguments"),
                 joinedEntries(d.extraArguments, QStringLiteral(" ")), false, true});
    appendLaunchEntries(rows, d.launch, provider, QStringLiteral("launch"), QString());
    // An unset list gives no row, while a set but empty one reads "None", so switching between the
    // two shows up as a change.
    if (d.mcpServers)
        rows.append(
            {QStringLiteral("mcpServers"), QStringLiteral("MCP servers"), mcpServersText(*d.mcpServers), false, true});
    if (d.commands) {
        QStringList texts;
        for (int i = 0; i < d.commands->size(); ++i)
            texts << commandText(i + 1, d.commands->at(i));
        rows.append({QStringLiteral("commands"), QStringLiteral("Commands"), texts.join(u'\n'), true, true});
        QString start = QStringLiteral("Always");
        // An unset start reads as always, the same default that revertedJob puts back.
        switch (d.agentStart.value_or(JobAgentStart::always)) {
        case JobAgentStart::whenOutput:
            start = QStringLiteral("When there is output");
            break;
        case JobAgentStart::manually:
            start = QStringLiteral("Manually");
            break;
        case JobAgentStart::never:
            start = QStringLiteral("Never");
            break;
        case JobAgentStart::always:
            break;
        }
        rows.append({QStringLiteral("agentStart"), QStringLiteral("When the agent runs"), start, false, true});
        // An unset value is not equal to passToAgent and so reads "Stop the run", which is again
        // the default in revertedJob.
        rows.append({QStringLiteral("commandFailure"), QStringLiteral("When a command fails"),
                     d.commandFailure == JobCommandFailure::passToAgent ? QStringLiteral("Pass the error to the agent")
                                                                        : QStringLiteral("Stop the run"),
                     false, true});
    }
    rows.append({QStringLiteral("harness"), QStringLiteral("Agent"), jobHarnessName(d.harness), false, true});
    rows.append({QStringLiteral("folder"), QStringLiteral("Folder"),
                 folderText(d.folderPath, projectName(std::nullopt)), false, true});
    rows.append({QStringLiteral("prompt"), QStringLiteral("Prompt"), d.prompt, true, false});
    rows.append(
        {QStringLiteral("dataSchema"), QStringLiteral("Result schema"), d.dataSchema.value_or(QString()), true, false});
    if (d.reportLayout) {
        // A layout without blocks still changes what the job is; its row must not read as nothing.
        const QString summary = reportlayout::summaryText(*d.reportLayout);
        rows.append({QStringLiteral("reportLayout"), QStringLiteral("Report layout"),
                     summary.isEmpty() ? QStringLiteral("No blocks") : summary, true, false});
    }
    QStringList fieldLines;
    // Passing a single name to joinedEntries is done for its quoting; nothing gets joined. A name
    // that is empty or holds a line feed or a quotation mark becomes a literal, so it cannot look
    // like a second field.
    for (const JobFieldDeclaration &field : d.fields)
        fieldLines << joinedEntries({field.name}, QStringLiteral("\n")) + QStringLiteral(": ") +
                fieldKindText(field.kind) + (field.pattern ? QStringLiteral(" matching ") + *field.pattern : QString());
    rows.append({QStringLiteral("fields"), QStringLiteral("Item fields"), fieldLines.join(u'\n'), false, false});
    rows.append({QStringLiteral("linkHosts"), QStringLiteral("Link hosts"),
                 joinedEntries(d.linkHosts, QStringLiteral(", ")), false, false});
    QStringList memoryLines;
    // An unset list counts as empty, and the row is added either way, with an empty text.
    for (const JobMemoryKeyDeclaration &key : d.memoryKeys.value_or(QList<JobMemoryKeyDeclaration>()))
        memoryLines << joinedEntries({key.key}, QStringLiteral("\n")) + QStringLiteral(": ") + memoryKindText(key.kind);
    rows.append({QStringLiteral("memoryKeys"), QStringLiteral("Memory keys"), memoryLines.join(u'\n'), false, false});

    for (const JobDefinition::Action &a : d.actions) {
        // The row key is built from the action's identifier and not its name or position, so a
        // renamed or moved action is still compared with its earlier self.
        const QString k = QStringLiteral("action.") + json::uuidText(a.id);
        const QString t = QStringLiteral("Action ") + a.name + QStringLiteral(": ");
        appendLaunchEntries(rows, a.launch, provider, k + QStringLiteral(".launch"), t);
        rows.append({k + QStringLiteral(".kind"), t + QStringLiteral("kind"),
                     a.kind == JobActionKind::call ? QStringLiteral("Closing call") : QStringLiteral("Agent run"),
                     false, true});
        rows.append({k + QStringLiteral(".folder"), t + QStringLiteral("folder"),
                     folderText(a.folderPath, projectName(a.projectId)), false, true});
        // Once the worktree is switched off, these rows exist only in the confirmed definition,
        // and the review lists the ones that had text as removed.
        if (a.usesWorktree.value_or(false)) {
            rows.append({k + QStringLiteral(".worktree"), t + QStringLiteral("worktree"),
                         QStringLiteral("Runs in a new worktree, in a sandbox"), false, true});
            rows.append({k + QStringLiteral(".networkHosts"), t + QStringLiteral("network hosts"),
                         joinedEntries(a.networkHosts.value_or(QStringList()), QStringLiteral(", ")), false, true});
            rows.append({k + QStringLiteral(".testCommand"), t + QStringLiteral("test command"),
                         a.testCommand.value_or(QString()), true, true});
            // Comparing the optional with false matches only a value that is set to false. An
            // unset one stands for the default, which is on, and gets no row.
            if (a.testFirst == false)
                rows.append({k + QStringLiteral(".testFirst"), t + QStringLiteral("test first"),
                             QStringLiteral("Off: the agent changes code without writing a failing test first"), false,
                             true});
            if (a.copyIgnoredPaths)
                rows.append({k + QStringLiteral(".copyIgnoredPaths"),
                             t + QStringLiteral("ignored paths copied into the worktree"),
                             joinedEntries(*a.copyIgnoredPaths, QStringLiteral(", ")), false, true});
            // A text that fromText does not accept gets no row, which also keeps worktreeBaseText
            // from using a missing base.
            if (a.worktreeBase && JobWorktreeBase::fromText(*a.worktreeBase))
                rows.append({k + QStringLiteral(".worktreeBase"), t + QStringLiteral("worktree starts from"),
                             worktreeBaseText(*a.worktreeBase), false, true});
        }
        if (a.call)
            rows.append(
                {k + QStringLiteral(".call"), t + QStringLiteral("closing call"), callText(*a.call), true, true});
        if (a.mcpServers)
            rows.append({k + QStringLiteral(".mcpServers"), t + QStringLiteral("MCP servers"),
                         mcpServersText(*a.mcpServers), false, true});
        if (a.environment)
            rows.append({k + QStringLiteral(".environment"), t + QStringLiteral("environment"),
                         joinedEntries(*a.environment, QStringLiteral(", ")), false, true});
        // Name, description and prompt are not marked as capabilities, so their changes are listed
        // after those that are.
        rows.append({k + QStringLiteral(".name"), t + QStringLiteral("name"), a.name, false, false});
        rows.append(
            {k + QStringLiteral(".description"), t + QStringLiteral("description"), a.description, false, false});
        rows.append({k + QStringLiteral(".prompt"), t + QStringLiteral("prompt"), a.prompt, true, false});
    }
    return rows;
}

QList<JobDefinitionChange> definitionReviewEntries(const JobDefinition &current,
                                                   const std::optional<JobDefinition> &confirmed,
                                                   const JobProjectNameLookup &projectName)
{
    const QList<JobDefinitionEntry> rows = definitionEntries(current, projectName);
    QList<JobDefinitionChange> changes;
    // With nothing confirmed, each row that has text is listed. The old value is left unset here
    // instead of empty, which tells a first confirmation apart from a setting that used to be
    // empty.
    if (!confirmed) {
        for (const JobDefinitionEntry &row : rows)
            if (!row.value.isEmpty())
                changes.append({row.key, row.title, std::nullopt, row.value, row.isLongText, row.isCapability});
    } else {
        // Both sides use the same name lookup, so a project that was only renamed does not appear
        // as a change.
        const QList<JobDefinitionEntry> confirmedRows = definitionEntries(*confirmed, projectName);
        QHash<QString, JobDefinitionEntry> byKey;
        for (const JobDefinitionEntry &row : confirmedRows)
            byKey.insert(row.key, row);
        QSet<QString> currentKeys;
        for (const JobDefinitionEntry &row : rows) {
            currentKeys.insert(row.key);
            // A row missing from the confirmed side counts as empty text. When a worktree is
            // switched on without network hosts, the hosts row is empty on both sides and is left
            // out, while the worktree row itself is reported.
            const QString old = byKey.contains(row.key) ? byKey.value(row.key).value : QString();
            if (old != row.value)
                changes.append({row.key, row.title, old, row.value, row.isLongText, row.isCapability});
        }
        // The loop above sees only current rows, so this one adds those that are gone, such as the
        // rows of a deleted action. Their new value is empty, and rows that had no text are
        // skipped.
        for (const JobDefinitionEntry &row : confirmedRows)
            if (!currentKeys.contains(row.key) && !row.value.isEmpty())
                changes.append({row.key, row.title, row.value, QString(), row.isLongText, row.isCapability});
        // A change that no row shows still gets one, naming the settings that differ: a person
        // never confirms a change that was not shown.
        if (changes.isEmpty() && current.canonicalText() != confirmed->canonicalText()) {
            const QJsonObject now = current.toJson();
            const QJsonObject before = confirmed->toJson();
            QStringList keys = differingKeys(before, now, QString());
            // The bare name "actions" says little, so it is taken out and replaced by the settings
            // that differ in each action. The count returned by removeAll() also tells whether the
            // actions differ at all.
            if (keys.removeAll(QStringLiteral("actions")) > 0) {
                QHash<QUuid, QJsonObject> beforeActions;
                for (const JobDefinition::Action &a : confirmed->actions)
                    beforeActions.insert(a.id, a.toJson());
                // An action that was not confirmed before is compared with an empty object, so the
                // settings it has count as differing.
                for (const JobDefinition::Action &a : current.actions)
                    keys += differingKeys(beforeActions.value(a.id), a.toJson(),
                                          QStringLiteral("Action ") + a.name + QStringLiteral(": "));
                // When two actions only swap places, each one equals its earlier self and no
                // setting is named. The general name goes back in, as the row would otherwise be
                // empty.
                if (keys.isEmpty())
                    keys << QStringLiteral("actions");
            }
            changes.append({QStringLiteral("otherSettings"), QStringLiteral("Other settings"), QString(),
                            keys.join(QStringLiteral(", ")), false, true});
        }
    }
    // Moves capabilities to the front and keeps the order within both groups, so related rows stay
    // in the sequence in which they were added. A plain partition would not promise that.
    std::stable_partition(changes.begin(), changes.end(),
                          [](const JobDefinitionChange &change) { return change.isCapability; });
    return changes;
}

} // namespace bramblet
