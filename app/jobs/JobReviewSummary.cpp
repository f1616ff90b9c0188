/*
 * Turns the difference between two job definitions into short sentences, each tagged as added,
 * removed or changed. summaryLines drives the work: without a confirmed definition it hands over
 * to overviewLines, otherwise it compares the two definitions part by part and appends what the
 * specialised comparers return. launchChangeLines and promptChangeLines serve both the job itself
 * and, through actionChangeLines, its actions, which is why they take a prefix or a label. The
 * functions keep no shared state, and equal parts add no lines. Arguments go current first and
 * confirmed second throughout, and swapping them would turn additions into removals.
 */
#include "jobs/JobReviewSummary.h"

#include "agents/AgentSettingDescriptor.h"
#include "jobs/JobRunDetails.h"
#include "jobs/JobValidation.h"
#include "model/AgentLaunchSettings.h"
#include "model/CharacterCount.h"
#include "model/LineDiff.h"
#include "model/Paths.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace bramblet::jobreview {
namespace {

using Kind = JobReviewSummaryLine::Kind;

// Uses the singular for exactly 1, so 0 takes the plural form as well.
QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

QString quotedName(const QString &name)
{
    return QStringLiteral("\u201c") + name + QStringLiteral("\u201d");
}

// Gives the rules stored under a key as a plain list. A missing key and a value that is not a
// string list both come back empty, so callers can compare two launches without checking for
// either case.
QStringList rulesOf(const AgentProviderLaunchSettings &launch, const QString &key)
{
    const auto value = launch.values.constFind(key);
    if (value == launch.values.constEnd() || !value->asStringList())
        return {};
    return normalizedStringList(*value->asStringList());
}

// The result runs parallel to the commands, label i belonging to command i; commandChangeLines
// relies on that when it goes from a label's index back to its command.
QStringList displayLabels(const QList<JobShellCommand> &commands)
{
    QStringList labels;
    for (const JobShellCommand &command : commands)
        labels.append(command.displayLabel());
    return labels;
}

// Renders a setting for use inside a sentence. An absent value gives an empty text, and so does a
// present one that holds an empty string or list; launchChangeLines treats both as not set. A
// false flag becomes "Off" and therefore still counts as set.
QString valueText(const std::optional<AgentSettingValue> &value)
{
    if (!value)
        return {};
    if (const bool *flag = value->asBool())
        return *flag ? QStringLiteral("On") : QStringLiteral("Off");
    if (const QString *text = value->asString())
        return *text;
    if (const qint64 *number = value->asInt())
        return QString::number(*number);
    if (const QStringList *list = value->asStringList())
        return list->join(QStringLiteral(", "));
    return {};
}

QString upperFirst(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

QString lowerFirst(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toLower() + text.mid(1);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when one is added. The empty text after it is reached only by a value without a case.
QString agentStartSentence(JobAgentStart start)
{
    switch (start) {
    case JobAgentStart::always:
        return QStringLiteral("Now starts the agent after the commands on every run");
    case JobAgentStart::whenOutput:
        return QStringLiteral("Now starts the agent only when a command printed something or failed");
    case JobAgentStart::manually:
        return QStringLiteral("Now waits for you to start the agent with Run Agent");
    case JobAgentStart::never:
        return QStringLiteral("Now runs the commands only, without the agent");
    }
    return {};
}

QString commandFailureSentence(JobCommandFailure failure)
{
    return failure == JobCommandFailure::stop ? QStringLiteral("Now stops the run when a command fails")
                                              : QStringLiteral("Now passes a failed command's error to the agent");
}

// An absent server list and an empty one give the same empty result. summaryLines has to look at
// the optionals themselves to tell the two apart.
QStringList serverNames(const std::optional<QList<JobMCPServer>> &servers)
{
    QStringList names;
    if (servers)
        for (const JobMCPServer &server : *servers)
            names.append(server.name);
    return names;
}

QString folderName(const QString &folderPath)
{
    return paths::lastComponent(folderPath);
}

// Names the parts of an action that differ but get no detailed sentence of their own. Name, launch
// settings and prompt are left out because actionChangeLines reports them separately. Related
// fields share one word: a new path and a new project id together still yield a single "folder".
QStringList actionAttributes(const JobDefinition::Action &current, const JobDefinition::Action &confirmed)
{
    QStringList names;
    if (current.description != confirmed.description)
        names.append(QStringLiteral("description"));
    if (current.kind != confirmed.kind)
        names.append(QStringLiteral("kind"));
    if (current.folderPath != confirmed.folderPath || current.projectId != confirmed.projectId)
        names.append(QStringLiteral("folder"));
    // Six fields fold into one phrase, so a change to the test command and the network hosts
    // together is still reported once.
    if (current.usesWorktree != confirmed.usesWorktree || current.testCommand != confirmed.testCommand ||
        current.networkHosts != confirmed.networkHosts || current.testFirst != confirmed.testFirst ||
        current.copyIgnoredPaths != confirmed.copyIgnoredPaths || current.worktreeBase != confirmed.worktreeBase)
        names.append(QStringLiteral("worktree settings"));
    if (current.call != confirmed.call)
        names.append(QStringLiteral("closing call"));
    if (current.environment != confirmed.environment)
        names.append(QStringLiteral("environment"));
    if (current.mcpServers != confirmed.mcpServers)
        names.append(QStringLiteral("MCP servers"));
    return names;
}

} // namespace

// The "more" form is used only when something was cut off. With limit 3, four items end in "c and
// 1 more", while three items read "a, b and c". Callers that must name everything pass the list's
// own size as the limit.
QString listText(const QStringList &items, int limit)
{
    const QStringList taken = items.mid(0, limit);
    const qsizetype left = items.size() - taken.size();
    if (left > 0)
        return taken.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(left);
    if (taken.isEmpty())
        return {};
    if (taken.size() == 1)
        return taken.first();
    return taken.mid(0, taken.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + taken.last();
}

// Sorts rules into three groups and strips the syntax that the group's name already conveys.
// Within a group the rules keep their incoming order, and empty groups are left out, so callers
// can build a sentence for each returned entry without checking its size.
QList<std::pair<JobRuleCategory, QStringList>> ruleCategories(const QStringList &rules)
{
    QStringList shell;
    QStringList mcp;
    QStringList tools;
    for (const QString &rule : rules) {
        // Removes the five characters of "Bash(" and the closing parenthesis, six in all:
        // "Bash(npm test)" has 14 characters, so 8 are taken from position 5, giving "npm test". A
        // plain "Bash" without parentheses does not match and ends up among the other tools.
        if (rule.startsWith(QLatin1String("Bash(")) && rule.endsWith(u')') && rule.size() >= 6)
            shell.append(rule.mid(5, rule.size() - 6));
        else if (rule.startsWith(QLatin1String("mcp__")))
            mcp.append(rule.mid(5).split(QStringLiteral("__")).join(u' '));
        else
            tools.append(rule);
    }
    QList<std::pair<JobRuleCategory, QStringList>> categories;
    if (!shell.isEmpty())
        categories.append({shellCommandRules, shell});
    if (!mcp.isEmpty())
        categories.append({mcpToolRules, mcp});
    if (!tools.isEmpty())
        categories.append({toolRules, tools});
    return categories;
}

// Reads the number of a step from the start of a line. The digits must begin at the first
// character, so an indented number is not a step. For "12. Build" the scan stops at index 2, finds
// the mark there and the space at index 3, and returns 12.
std::optional<qint64> stepNumber(const QString &line)
{
    qsizetype digits = 0;
    // Compares with the characters 0 to 9 rather than using QChar::isDigit, which also accepts the
    // digits of other scripts.
    while (digits < line.size() && line.at(digits) >= u'0' && line.at(digits) <= u'9')
        ++digits;
    // Guards the two reads below: the mark sits at index digits and the space right after it, so
    // both positions must exist.
    if (digits == 0 || digits + 1 >= line.size())
        return std::nullopt;
    const QChar mark = line.at(digits);
    if ((mark != u'.' && mark != u')') || line.at(digits + 1) != u' ')
        return std::nullopt;
    bool ok = false;
    const qint64 number = line.left(digits).toLongLong(&ok);
    // A run of digits too long for 64 bits fails the conversion, and the line then counts as
    // ordinary text.
    if (!ok)
        return std::nullopt;
    return number;
}

QString settingTitle(const QString &key)
{
    for (const AgentSettingsProvider provider : {AgentSettingsProvider::claude, AgentSettingsProvider::codex})
        if (const std::optional<AgentSettingDescriptor> descriptor = AgentSettingDescriptor::find(provider, key))
            return descriptor->title;
    return key;
}

// Compares two lists by membership alone. Moving an item gives no line, and a renamed item appears
// once as added and once as removed. Additions come first, and each sentence names at most three
// items while its count covers them all.
QList<JobReviewSummaryLine> listChangeLines(const QStringList &current, const QStringList &confirmed,
                                            const QString &one, const QString &many)
{
    QStringList added;
    for (const QString &item : current)
        if (!confirmed.contains(item))
            added.append(item);
    QStringList removed;
    for (const QString &item : confirmed)
        if (!current.contains(item))
            removed.append(item);
    QList<JobReviewSummaryLine> lines;
    if (!added.isEmpty())
        lines.append({Kind::added, counted(added.size(), one, many) + QStringLiteral(" added: ") + listText(added, 3)});
    if (!removed.isEmpty())
        lines.append(
            {Kind::removed, counted(removed.size(), one, many) + QStringLiteral(" removed: ") + listText(removed, 3)});
    return lines;
}

// Matches commands by their display label, since that is what the reader sees. A command whose
// display label changed is therefore reported as one added and one removed, while a command that
// kept it but differs in its text, working directory or timeout is reported as changed.
QList<JobReviewSummaryLine> commandChangeLines(const QList<JobShellCommand> &current,
                                               const QList<JobShellCommand> &confirmed)
{
    const QStringList currentLabels = displayLabels(current);
    const QStringList confirmedLabels = displayLabels(confirmed);
    const QString one = QStringLiteral("command");
    const QString many = QStringLiteral("commands");
    QStringList added;
    QStringList changed;
    for (const JobShellCommand &command : current) {
        const QString label = command.displayLabel();
        const qsizetype match = confirmedLabels.indexOf(label);
        if (match < 0) {
            added.append(label);
            continue;
        }
        // Any confirmed command of that label that differs counts.
        for (qsizetype i = match; i < confirmed.size(); ++i) {
            const JobShellCommand &old = confirmed.at(i);
            if (confirmedLabels.at(i) != label)
                continue;
            if (old.label != command.label || old.command != command.command ||
                old.workingDirectory != command.workingDirectory || old.timeoutMinutes != command.timeoutMinutes) {
                changed.append(label);
                // Stops at the first difference, so one current command adds its label to the
                // changed list at most once.
                break;
            }
        }
    }
    QStringList removed;
    for (const QString &label : confirmedLabels)
        if (!currentLabels.contains(label))
            removed.append(label);

    QList<JobReviewSummaryLine> lines;
    if (!added.isEmpty())
        lines.append({Kind::added, counted(added.size(), one, many) + QStringLiteral(" added: ") + listText(added, 3)});
    if (!changed.isEmpty())
        lines.append(
            {Kind::changed, counted(changed.size(), one, many) + QStringLiteral(" changed: ") + listText(changed, 3)});
    if (!removed.isEmpty())
        lines.append(
            {Kind::removed, counted(removed.size(), one, many) + QStringLiteral(" removed: ") + listText(removed, 3)});
    // Additions and removals make the label lists differ by themselves, so order is mentioned only
    // when there are neither. Confirmed "build, test" against current "test, build" gives this
    // line and no other from the label comparison.
    if (added.isEmpty() && removed.isEmpty() && currentLabels != confirmedLabels)
        lines.append({Kind::changed, QStringLiteral("The commands run in a different order")});
    return lines;
}

// Compares launch settings key by key, with the two tool rule lists broken down into single rules
// and every other setting described by its title. The prefix goes in front of each sentence; it is
// empty for the job itself and names the action when called from actionChangeLines.
QList<JobReviewSummaryLine> launchChangeLines(const AgentProviderLaunchSettings &current,
                                              const AgentProviderLaunchSettings &confirmed, const QString &prefix)
{
    // Starts from the current keys and adds those that exist only on the confirmed side; without
    // them a setting that was dropped would go unreported.
    QStringList keys = current.values.keys();
    for (const QString &key : confirmed.values.keys())
        if (!current.values.contains(key))
            keys.append(key);
    // Sorting by key gives the lines a fixed order that does not depend on which side contributed
    // a key.
    std::sort(keys.begin(), keys.end());

    QList<JobReviewSummaryLine> lines;
    for (const QString &key : keys) {
        // Keeps absent apart from present: two absent values compare equal, while an absent value
        // differs from any present one, even an empty one.
        const auto lookup = [&](const AgentProviderLaunchSettings &launch) -> std::optional<AgentSettingValue> {
            const auto value = launch.values.constFind(key);
            if (value == launch.values.constEnd())
                return std::nullopt;
            return *value;
        };
        const std::optional<AgentSettingValue> now = lookup(current);
        const std::optional<AgentSettingValue> before = lookup(confirmed);
        if (now == before)
            continue;
        if (key == QLatin1String("allowedTools") || key == QLatin1String("disallowedTools")) {
            const QString word =
                key == QLatin1String("allowedTools") ? QStringLiteral("allowed") : QStringLiteral("denied");
            // Both sides go through the same normalisation before they are compared. Values that
            // differ only in the order of their rules thus give no line at all.
            const QStringList nowRules = rulesOf(current, key);
            const QStringList beforeRules = rulesOf(confirmed, key);
            QStringList added;
            for (const QString &rule : nowRules)
                if (!beforeRules.contains(rule))
                    added.append(rule);
            QStringList removed;
            for (const QString &rule : beforeRules)
                if (!nowRules.contains(rule))
                    removed.append(rule);
            // One sentence per category, so two new shell rules and one new MCP rule become two
            // lines, such as "2 allowed shell commands added: ..." and "1 allowed MCP tool added:
            // ...".
            for (const auto &[category, shown] : ruleCategories(added))
                lines.append({Kind::added,
                              prefix + QString::number(shown.size()) + u' ' + word + u' ' +
                                  QLatin1String(shown.size() == 1 ? category.one : category.many) +
                                  QStringLiteral(" added: ") + listText(shown, 3)});
            // Removed rules are only counted, whereas added ones are also listed by name.
            for (const auto &[category, shown] : ruleCategories(removed))
                lines.append({Kind::removed,
                              prefix + QString::number(shown.size()) + u' ' + word + u' ' +
                                  QLatin1String(shown.size() == 1 ? category.one : category.many) +
                                  QStringLiteral(" removed")});
            // The rule lists are finished here, even when no line came out. Falling through would
            // add a second, generic sentence about the same setting.
            continue;
        }
        const QString title = settingTitle(key);
        const QString nowText = valueText(now);
        const QString beforeText = valueText(before);
        // The order of these branches matters. An empty new text is handled first, so the later
        // branches can rely on having something to show, and an empty old text is handled before
        // the form that quotes both.
        if (nowText.isEmpty())
            lines.append({Kind::removed, prefix + title + QStringLiteral(" is no longer set")});
        else if (beforeText.isEmpty())
            lines.append({Kind::changed, prefix + title + QStringLiteral(" set to ") + nowText});
        else if (characterCount(nowText) > 30 || characterCount(beforeText) > 30)
            lines.append({Kind::changed, prefix + title + QStringLiteral(" changed")});
        else
            lines.append(
                {Kind::changed,
                 prefix + title + QStringLiteral(" changed from ") + beforeText + QStringLiteral(" to ") + nowText});
    }
    // Kept outside the keyed values, so the loop above does not see it. The sentence reports the
    // change without quoting the content.
    if (current.advancedOverride != confirmed.advancedOverride)
        lines.append({Kind::changed, prefix + QStringLiteral("Advanced override changed")});
    return lines;
}

// Attributes each changed line of a prompt to the numbered step it belongs to. It walks the line
// diff once while tracking the current step separately for the old and the new text, then reports
// the step numbers touched. A prompt in which no line starts a step gets a single sentence with
// the counts of added and removed lines instead.
QList<JobReviewSummaryLine> promptChangeLines(const QString &current, const QString &confirmed, const QString &label)
{
    if (current == confirmed)
        return {};
    // The confirmed text goes first as the old side, the reverse of this function's own parameter
    // order. Swapping them would exchange added and removed lines.
    const LineDiff diff = LineDiff::make(confirmed, current);
    // Position within one version of the prompt: the step the last line belonged to, if any, and
    // whether that line was blank. Two are needed because an added line exists only in the new
    // text and a removed line only in the old one, so their step numbers can drift apart.
    struct Side {
        std::optional<qint64> step;
        bool previousBlank = false;
    };
    Side currentSide;
    Side confirmedSide;
    QSet<qint64> changedSteps;
    bool outsideChanged = false;
    bool hasSteps = false;
    for (const LineDiff::Line &line : diff.lines) {
        // An empty line counts as blank too, since all_of is true for an empty range. A line that
        // is not blank thus has at least one character, which makes the at(0) below valid.
        const bool blank =
            std::all_of(line.text.begin(), line.text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
        const std::optional<qint64> step = stepNumber(line.text);
        // Looks at kept and removed lines as well, so a prompt whose steps are unchanged, or were
        // all deleted, still takes the step-based wording.
        if (step)
            hasSteps = true;
        // A numbered line opens its step. The step ends when an unindented line follows a blank
        // one, as a new paragraph does. An indented line after a blank, or any unnumbered line
        // directly below the step's text, still belongs to the step.
        const auto advance = [&](Side &side) {
            if (!blank) {
                if (step)
                    side.step = step;
                else if (side.previousBlank && !line.text.at(0).isSpace())
                    side.step.reset();
            }
            side.previousBlank = blank;
        };
        // A kept line passes both this test and the next, so it moves both sides forward; an added
        // line moves only the current side and a removed one only the confirmed side.
        if (line.kind != LineDiff::Kind::removed)
            advance(currentSide);
        if (line.kind != LineDiff::Kind::added)
            advance(confirmedSide);
        // Runs after the sides have advanced, so a changed line that itself starts a step counts
        // towards that step. Blank lines are skipped: a prompt with steps in which only spacing
        // changed gives no line.
        if (line.kind != LineDiff::Kind::kept && !blank) {
            const Side &side = line.kind == LineDiff::Kind::added ? currentSide : confirmedSide;
            if (side.step)
                changedSteps.insert(*side.step);
            else
                outsideChanged = true;
        }
    }
    if (!hasSteps)
        return {{Kind::changed,
                 upperFirst(label) + QStringLiteral(" changed: ") +
                     LineDiff::summaryText(diff.addedCount, diff.removedCount)}};
    QList<JobReviewSummaryLine> lines;
    // A QSet has no defined order, so the numbers are sorted before they go into a sentence.
    QList<qint64> steps = changedSteps.values();
    std::sort(steps.begin(), steps.end());
    if (steps.size() == 1) {
        lines.append(
            {Kind::changed, QStringLiteral("Step %1 of ").arg(steps.first()) + label + QStringLiteral(" changed")});
    } else if (steps.size() > 1) {
        QStringList numbers;
        for (const qint64 number : steps)
            numbers.append(QString::number(number));
        // Passing the full size as the limit names every changed step instead of ending in "and 2
        // more".
        lines.append({Kind::changed,
                      QStringLiteral("Steps ") + listText(numbers, int(numbers.size())) + QStringLiteral(" of ") +
                          label + QStringLiteral(" changed")});
    }
    if (outsideChanged)
        lines.append({Kind::changed,
                      QStringLiteral("Text outside the numbered steps of ") + label + QStringLiteral(" changed")});
    return lines;
}

// Pairs actions by id, so a renamed action is recognised as the same one and not shown as removed
// and added. Lines follow the current order of the actions, and the removed ones come at the end
// in their confirmed order.
QList<JobReviewSummaryLine> actionChangeLines(const QList<JobDefinition::Action> &current,
                                              const QList<JobDefinition::Action> &confirmed)
{
    // Returns a pointer into the confirmed list, or null for an action that is new. It stays valid
    // because that list is not modified here.
    const auto confirmedWithId = [&](const QUuid &id) -> const JobDefinition::Action * {
        for (const JobDefinition::Action &action : confirmed)
            if (action.id == id)
                return &action;
        return nullptr;
    };
    QList<JobReviewSummaryLine> lines;
    QSet<QUuid> currentIds;
    for (const JobDefinition::Action &action : current) {
        // Recorded before any of the early exits, since the removal check at the end needs the ids
        // of new and unchanged actions too.
        currentIds.insert(action.id);
        const JobDefinition::Action *old = confirmedWithId(action.id);
        if (!old) {
            lines.append({Kind::added, QStringLiteral("Action ") + quotedName(action.name) + QStringLiteral(" added")});
            continue;
        }
        if (*old == action)
            continue;
        const QString prefix = QStringLiteral("Action ") + quotedName(action.name) + QStringLiteral(": ");
        // Carries no prefix because the sentence already holds both names. The lines that follow
        // for this action use the new name.
        if (old->name != action.name)
            lines.append({Kind::changed,
                          QStringLiteral("Action ") + quotedName(old->name) + QStringLiteral(" is now called ") +
                              quotedName(action.name)});
        lines.append(launchChangeLines(action.launch, old->launch, prefix));
        // The prompt sentences begin with a capital, but here they follow a colon, so "Step 2 of
        // its prompt changed" becomes "step 2 of its prompt changed" after the prefix. The kind is
        // passed on unchanged.
        for (const JobReviewSummaryLine &line :
             promptChangeLines(action.prompt, old->prompt, QStringLiteral("its prompt")))
            lines.append({line.kind, prefix + lowerFirst(line.text)});
        const QStringList attributes = actionAttributes(action, *old);
        if (!attributes.isEmpty())
            lines.append(
                {Kind::changed, prefix + listText(attributes, int(attributes.size())) + QStringLiteral(" changed")});
    }
    for (const JobDefinition::Action &action : confirmed)
        if (!currentIds.contains(action.id))
            lines.append(
                {Kind::removed, QStringLiteral("Action ") + quotedName(action.name) + QStringLiteral(" removed")});
    return lines;
}

// Describes a job that has nothing to be compared with, which is why all lines carry the kind
// added. The first line, with agent and folder, is present for every job; the others appear only
// when the job has commands, allowed rules or actions.
QList<JobReviewSummaryLine> overviewLines(const JobDefinition &definition)
{
    QList<JobReviewSummaryLine> lines;
    lines.append({Kind::added,
                  QStringLiteral("Runs ") + jobHarnessName(definition.harness) + QStringLiteral(" in ") +
                      (definition.folderPath.isEmpty() ? QStringLiteral("a folder that was removed")
                                                       : folderName(definition.folderPath))});
    if (definition.commands && !definition.commands->isEmpty())
        lines.append({Kind::added,
                      counted(definition.commands->size(), QStringLiteral("command"), QStringLiteral("commands")) +
                          QStringLiteral(" before the agent: ") + listText(displayLabels(*definition.commands), 3)});
    for (const auto &[category, shown] : ruleCategories(rulesOf(definition.launch, QStringLiteral("allowedTools"))))
        lines.append({Kind::added,
                      counted(shown.size(), QLatin1String(category.one), QLatin1String(category.many)) +
                          QStringLiteral(" allowed without asking: ") + listText(shown, 3)});
    if (!definition.actions.isEmpty()) {
        QStringList names;
        for (const JobDefinition::Action &action : definition.actions)
            names.append(action.name);
        lines.append({Kind::added,
                      counted(names.size(), QStringLiteral("action"), QStringLiteral("actions")) +
                          QStringLiteral(": ") + listText(names, 3)});
    }
    return lines;
}

// The order of the blocks is the order in which a reader sees the changes, and it also decides
// which line comes first. Places that show just one line depend on that, so moving a block changes
// what they display.
QList<JobReviewSummaryLine> summaryLines(const JobDefinition &current, const std::optional<JobDefinition> &confirmed)
{
    if (!confirmed)
        return overviewLines(current);
    const JobDefinition &old = *confirmed;
    QList<JobReviewSummaryLine> lines;
    if (current.harness != old.harness)
        lines.append({Kind::changed,
                      QStringLiteral("The agent changed from ") + jobHarnessName(old.harness) + QStringLiteral(" to ") +
                          jobHarnessName(current.harness)});
    if (current.folderPath != old.folderPath || current.projectId != old.projectId)
        lines.append({Kind::changed,
                      current.folderPath.isEmpty()
                          ? QStringLiteral("The job's folder was removed from the workspace")
                          : QStringLiteral("The job now runs in ") + folderName(current.folderPath)});
    // An absent command list is treated like an empty one, so going from one to the other gives no
    // line.
    lines.append(commandChangeLines(current.commands.value_or(QList<JobShellCommand>{}),
                                    old.commands.value_or(QList<JobShellCommand>{})));
    // Reported only while the job has commands and a value is set. Removing the commands or the
    // setting gives no sentence here.
    if (current.commands && current.agentStart && current.agentStart != old.agentStart)
        lines.append({Kind::changed, agentStartSentence(*current.agentStart)});
    if (current.commands && current.commandFailure && current.commandFailure != old.commandFailure)
        lines.append({Kind::changed, commandFailureSentence(*current.commandFailure)});
    lines.append(launchChangeLines(current.launch, old.launch, QString()));
    if (current.extraArguments != old.extraArguments)
        lines.append({Kind::changed,
                      current.extraArguments.isEmpty() ? QStringLiteral("Extra arguments removed")
                                                       : QStringLiteral("Extra arguments changed")});

    const QStringList currentServers = serverNames(current.mcpServers);
    const QStringList oldServers = serverNames(old.mcpServers);
    lines.append(
        listChangeLines(currentServers, oldServers, QStringLiteral("MCP server"), QStringLiteral("MCP servers")));
    // Covers changes that the comparison of names cannot show: the same names on both sides, but
    // different settings or a list that was dropped. Sets are used so that order does not matter.
    // If the names differ, the lines above already report it.
    if ((current.mcpServers || old.mcpServers) && current.mcpServers != old.mcpServers &&
        QSet<QString>(currentServers.begin(), currentServers.end()) ==
            QSet<QString>(oldServers.begin(), oldServers.end()))
        lines.append({Kind::changed,
                      current.mcpServers ? QStringLiteral("The settings of the job's MCP servers changed")
                                         : QStringLiteral("The run now gets every MCP server Claude loads")});

    lines.append(promptChangeLines(current.prompt, old.prompt, QStringLiteral("the prompt")));
    if (current.dataSchema != old.dataSchema)
        lines.append({Kind::changed, QStringLiteral("The result schema changed")});
    // A new layout and an altered one share the first sentence; the second branch handles a layout
    // that existed before and is now gone.
    if (current.reportLayout && current.reportLayout != old.reportLayout)
        lines.append({Kind::changed, QStringLiteral("The report layout changed")});
    else if (!current.reportLayout && old.reportLayout)
        lines.append({Kind::changed, QStringLiteral("The report layout was removed")});

    QStringList currentFields;
    for (const JobFieldDeclaration &field : current.fields)
        currentFields.append(field.name);
    QStringList oldFields;
    for (const JobFieldDeclaration &field : old.fields)
        oldFields.append(field.name);
    lines.append(
        listChangeLines(currentFields, oldFields, QStringLiteral("item field"), QStringLiteral("item fields")));
    // Fields are matched by name, so one that was renamed is already listed as added and removed
    // above. Here only fields present on both sides are checked, for a different kind or pattern.
    QStringList changedFields;
    for (const JobFieldDeclaration &field : current.fields)
        for (const JobFieldDeclaration &before : old.fields)
            if (before.name == field.name) {
                if (before.kind != field.kind || before.pattern != field.pattern)
                    changedFields.append(field.name);
                // Only the first confirmed field with the name is compared, so a current field is
                // listed at most once.
                break;
            }
    if (!changedFields.isEmpty())
        lines.append({Kind::changed,
                      QStringLiteral("Item ") +
                          (changedFields.size() == 1 ? QStringLiteral("field") : QStringLiteral("fields")) +
                          QStringLiteral(" changed: ") + listText(changedFields, 3)});

    lines.append(
        listChangeLines(current.linkHosts, old.linkHosts, QStringLiteral("link host"), QStringLiteral("link hosts")));
    // An absent key list becomes an empty one, so declaring the first keys reads as a plain
    // addition.
    const auto keysOf = [](const std::optional<QList<JobMemoryKeyDeclaration>> &keys) {
        QStringList list;
        if (keys)
            for (const JobMemoryKeyDeclaration &key : *keys)
                list.append(key.key);
        return list;
    };
    lines.append(listChangeLines(keysOf(current.memoryKeys), keysOf(old.memoryKeys), QStringLiteral("memory key"),
                                 QStringLiteral("memory keys")));
    lines.append(actionChangeLines(current.actions, old.actions));
    return lines;
}

} // namespace bramblet::jobreview
