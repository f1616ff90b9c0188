/*
 * Checks a job's settings and words the first problem found as a message for the user; no value
 * means no problem. `jobProblem` runs the validators one after another, and `validateActions` in
 * turn sends each action through its name, call, worktree and MCP server checks. The validators
 * share no state, so each can also be called alone on one part of a job. Apart from these,
 * yes-or-no checks judge hosts, branch names and memory values, and `matchActionFolder` resolves a
 * folder reference to a project.
 */
#include "jobs/JobValidation.h"

#include "jobs/JobCallChecks.h"
#include "jobs/JobIgnoredPathRule.h"
#include "jobs/JobMCPServers.h"
#include "model/AgentLaunchSettings.h"
#include "model/CharacterCount.h"
#include "model/Paths.h"
#include "model/SanitizedText.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace bramblet {
namespace {

// Names are compared in composed form, so an "é" typed as one code point and one typed as "e" plus
// a combining accent count as the same name.
QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Space separators and tab only, not line breaks.
bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Unlike `trimmed()`, this leaves line breaks at the ends in place.
QString trimmedOfBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankCharacter(text.at(start)))
        ++start;
    while (end > start && isBlankCharacter(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Whether the expression's first match, searched from the start, covers the whole text.
bool matchesWhole(const QRegularExpression &expression, const QString &text)
{
    // In these patterns `$` also matches just before a final line feed. "abc" plus a line feed
    // would match, but the match ends at 3 while the text has 4 characters, so the end comparison
    // rejects it.
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedEnd() == text.size();
}

// Covers line feed, vertical tab, form feed, carriage return, next line, and Unicode's line and
// paragraph separators.
bool hasLineBreakScalar(const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

// A missing setting, or one that isn't a list of strings, counts as no allowed tools.
QStringList allowedToolsOf(const AgentProviderLaunchSettings &launch)
{
    const auto value = launch.values.constFind(QStringLiteral("allowedTools"));
    if (value == launch.values.constEnd() || !value->asStringList())
        return {};
    return normalizedStringList(*value->asStringList());
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Problems of an action that runs in a worktree. The action's kind and harness come first, since
// they rule out a worktree whatever the other settings say. Without a harness id the harness check
// is skipped.
std::optional<QString> worktreeProblem(const JobAction &action, const std::optional<QString> &harnessId)
{
    const QString &name = action.name;
    if (action.kind == JobActionKind::call)
        return name + QStringLiteral(" is a closing call, and only an agent run works in a worktree");
    if (harnessId && !worktreeSupportsHarness(*harnessId))
        return QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop the "
                              "agent's commands from reading files outside the worktree");
    if (hasLineBreakScalar(action.testCommand))
        return QStringLiteral("The test command of ") + name + QStringLiteral(" has a line break");
    // Tabs are turned into spaces on the left side only, so that a tab which `sanitizedSingleLine`
    // makes a space isn't reported. Another difference means the command holds something that
    // cleaning would change.
    if (QString(action.testCommand).replace(u'\t', u' ') != sanitizedSingleLine(action.testCommand))
        return QStringLiteral("The test command of ") + name +
            QStringLiteral(" has a control or text-direction character");
    for (const QString &host : action.networkHosts)
        if (!isValidNetworkHost(host))
            return host + QStringLiteral(" is not a host name, such as registry.npmjs.org");
    // The name has just failed its check and may hold control characters, so the message shows it
    // cleaned.
    if (action.worktreeBase.kind() == JobWorktreeBase::Kind::branch &&
        !isValidBranchName(action.worktreeBase.branchName()))
        return sanitizedSingleLine(action.worktreeBase.branchName()) + QStringLiteral(" is not a branch name");
    // Duplicates are found by composed form, so two spellings of one accented path count as a
    // repeat.
    QSet<QString> paths;
    for (const QString &path : action.copyIgnoredPaths) {
        const QString key = nfc(path);
        if (paths.contains(key))
            return name + QStringLiteral(" lists an ignored path twice");
        paths.insert(key);
    }
    const QStringList codePaths{QStringLiteral(".claude/"), QStringLiteral(".mcp.json")};
    for (const QString &path : action.copyIgnoredPaths)
        if (const std::optional<QString> problem = JobWorktree::copyableIgnoredPathProblem(path, codePaths))
            return name + QStringLiteral(" can't copy ") + sanitizedSingleLine(path) + QStringLiteral(": ") + *problem;
    return std::nullopt;
}

// The counterpart of `worktreeProblem`: settings that matter only in a worktree must be at their
// neutral values here, so that none is silently ignored.
std::optional<QString> outsideWorktreeProblem(const JobAction &action)
{
    const QString &name = action.name;
    if (!action.testCommand.trimmed().isEmpty() || !action.networkHosts.isEmpty())
        return name + QStringLiteral(" has a test command or network hosts but doesn't run in a worktree");
    // On is the neutral value of this switch, so only turning it off is reported.
    if (!action.testFirst)
        return name + QStringLiteral(" turns off test first but doesn't run in a worktree");
    if (!action.copyIgnoredPaths.isEmpty())
        return name + QStringLiteral(" copies ignored paths but doesn't run in a worktree");
    if (action.worktreeBase.kind() != JobWorktreeBase::Kind::defaultBranch)
        return name + QStringLiteral(" picks a branch to start from but doesn't run in a worktree");
    return std::nullopt;
}

} // namespace

// Stops at the first problem, so the order decides what the user reads: a job with both an empty
// command and a bad field pattern reports the command.
std::optional<QString> jobProblem(const Job &job)
{
    if (auto problem = validateCommands(job.commands))
        return problem;
    if (auto problem = jobMCPServersProblem(job))
        return problem;
    if (auto problem = validateActions(job.actions, job.harness.id(), job.fields))
        return problem;
    if (auto problem = validateFields(job.fields))
        return problem;
    if (auto problem = validateMemoryKeys(job.memoryKeys))
        return problem;
    return validateLinkHosts(job.linkHosts);
}

std::optional<QString> validateCommands(const QList<JobShellCommand> &commands)
{
    if (commands.size() > maxJobCommands)
        return QStringLiteral("A job has at most %1 commands").arg(maxJobCommands);
    // Messages count from 1, so the command at index 0 is "Command 1".
    for (qsizetype i = 0; i < commands.size(); ++i)
        if (commands.at(i).command.trimmed().isEmpty())
            return QStringLiteral("Command %1 has no shell command").arg(i + 1);
    return std::nullopt;
}

std::optional<QString> jobMCPServersProblem(const Job &job)
{
    // The last argument is the worktree flag, for which `validateActions` passes `usesWorktree`;
    // the job's own list is checked without one.
    return mcpServerListProblem(job.mcpServers, job.harness.id(), allowedToolsOf(job.launch), QStringLiteral("The job"),
                                false);
}

// Checks actions in list order and finishes one before starting the next. A missing harness id is
// passed on to the worktree and MCP checks. The fields are needed because an action's call is
// checked against them.
std::optional<QString> validateActions(const QList<JobAction> &actions, const std::optional<QString> &harnessId,
                                       const QList<JobFieldDeclaration> &fields)
{
    QSet<QString> names;
    for (const JobAction &action : actions) {
        const QString &name = action.name;
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            return QStringLiteral("Every action needs a name");
        // Rejected rather than trimmed, so the stored name is exactly the one checked and compared
        // below.
        if (trimmed != name)
            return QStringLiteral("The action name ") + quoted(name) + QStringLiteral(" starts or ends with a space");
        if (hasControlCharacter(name))
            return QStringLiteral("The action name ") + quoted(name) +
                QStringLiteral(" has a line break or control character");
        if (characterCount(name) > maxJobActionNameCharacters)
            return QStringLiteral("The action name ") + quoted(name) +
                QStringLiteral(" is longer than %1 characters").arg(maxJobActionNameCharacters);
        // Case counts: "Build" and "build" are two different names.
        if (names.contains(nfc(name)))
            return QStringLiteral("Two actions are named ") + quoted(name);
        names.insert(nfc(name));
        if (action.kind == JobActionKind::run && action.prompt.trimmed().isEmpty())
            return QStringLiteral("The action ") + name + QStringLiteral(" has no prompt");
        // Runs before the worktree check, so a closing call that has no call and also asks for a
        // worktree reports the missing call.
        if (auto problem = actionCallProblem(action, name, fields))
            return problem;
        if (auto problem = action.usesWorktree ? worktreeProblem(action, harnessId) : outsideWorktreeProblem(action))
            return problem;
        if (action.kind == JobActionKind::call && action.mcpServers)
            return name + QStringLiteral(" is a closing call, and only an agent run gets MCP servers");
        // Uses the allowed tools from the action's own launch settings, not the job's.
        if (auto problem = mcpServerListProblem(action.mcpServers, harnessId, allowedToolsOf(action.launch), name,
                                                action.usesWorktree))
            return problem;
    }
    return std::nullopt;
}

// Checks that the kind of action, its call and its environment names fit together. A closing call
// must have a call, while an agent run may go without one. Environment names need a call, and one
// that isn't an MCP call, because an MCP server gets its variables elsewhere.
std::optional<QString> actionCallProblem(const JobAction &action, const QString &name,
                                         const QList<JobFieldDeclaration> &fields)
{
    const bool textAllowed = action.kind == JobActionKind::run;
    if (!action.call) {
        if (action.kind == JobActionKind::call)
            return name + QStringLiteral(" is a closing call and has no call");
        if (!action.environment.isEmpty())
            return name + QStringLiteral(" has environment names but no closing call");
        return std::nullopt;
    }
    if (const JobMCPCall *mcp = action.call->asMCP()) {
        if (auto problem = mcpCallProblem(name, fields, textAllowed, *mcp))
            return problem;
        if (!action.environment.isEmpty())
            return name +
                QStringLiteral(" calls an MCP tool: the server gets its variables from ~/.claude.json, so the "
                               "action names none");
        return std::nullopt;
    }
    // A command call has its arguments checked first; if they pass, control goes on to the
    // environment names below.
    if (const JobCommandCall *command = action.call->asCommand())
        if (auto problem = commandCallArgumentProblem(name, fields, textAllowed, *command))
            return problem;
    return environmentNameProblem(action.environment);
}

// Names are compared without outer blanks, so " total" and "total" collide. A field without a
// pattern, or with an empty one, skips the expression check.
std::optional<QString> validateFields(const QList<JobFieldDeclaration> &fields)
{
    QSet<QString> names;
    for (const JobFieldDeclaration &field : fields) {
        const QString name = trimmedOfBlanks(field.name);
        if (name.isEmpty())
            return QStringLiteral("Every field needs a name");
        if (names.contains(nfc(name)))
            return QStringLiteral("Two fields are named ") + quoted(name);
        names.insert(nfc(name));
        if (field.pattern && !field.pattern->isEmpty() && !QRegularExpression(*field.pattern).isValid())
            return QStringLiteral("The pattern of the field ") + name +
                QStringLiteral(" is not a valid regular expression");
    }
    return std::nullopt;
}

std::optional<QString> validateMemoryKeys(const QList<JobMemoryKeyDeclaration> &keys)
{
    if (keys.size() > maxJobMemoryKeys)
        return QStringLiteral("A job keeps at most %1 memory keys").arg(maxJobMemoryKeys);
    // One leading character plus up to 99 more caps a key at 100. The limit in the message comes
    // from `maxJobMemoryKeyCharacters`, so a change to one needs the same change in the other.
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
    QSet<QString> seen;
    for (const JobMemoryKeyDeclaration &declaration : keys) {
        const QString &key = declaration.key;
        if (key.isEmpty())
            return QStringLiteral("Every memory key needs a name");
        if (characterCount(key) > maxJobMemoryKeyCharacters || !matchesWhole(keyForm, key))
            return QStringLiteral("The memory key ") + quoted(key) +
                QStringLiteral(" may only have letters, digits and . _ -, start with a letter or digit, and be at "
                               "most %1 characters")
                    .arg(maxJobMemoryKeyCharacters);
        // Case counts here too, so "Last" and "last" may both be declared.
        if (seen.contains(nfc(key)))
            return QStringLiteral("The memory key ") + quoted(key) + QStringLiteral(" is declared twice");
        seen.insert(nfc(key));
    }
    return std::nullopt;
}

std::optional<QString> validateLinkHosts(const QStringList &hosts)
{
    for (const QString &host : hosts)
        if (auto problem = linkHostProblem(host))
            return problem;
    return std::nullopt;
}

// Rejects only what reads as an IP address; it does not check that the rest is a well-formed host
// name. Blanks, letter case and a leading "*." are set aside first.
std::optional<QString> linkHostProblem(const QString &host)
{
    QString h = trimmedOfBlanks(host).toLower();
    if (h.startsWith(QLatin1String("*.")))
        h = h.mid(2);
    // A colon or bracket can't occur in a host name but does occur in IPv6 addresses.
    bool isAddress = h.contains(u':') || h.contains(u'[') || h.contains(u']');
    if (!isAddress) {
        // A trailing dot leaves an empty last label, which is dropped so that the number before it
        // is still looked at. The size test keeps an empty host's single empty label, so `last()`
        // below has something to return.
        QStringList labels = h.split(u'.');
        if (labels.size() >= 2 && labels.last().isEmpty())
            labels.removeLast();
        const QString &last = labels.last();
        const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
        const auto isHexDigit = [&](QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f'); };
        // The last label decides: URL parsers read a host that ends in a number as IPv4, whether
        // decimal such as "7" or hexadecimal such as "0x1f". Lowercasing above already turned
        // "0X1F" into that form.
        if (!last.isEmpty() && std::all_of(last.begin(), last.end(), isDigit))
            isAddress = true;
        else if (last.startsWith(QLatin1String("0x")) && std::all_of(last.begin() + 2, last.end(), isHexDigit))
            isAddress = true;
    }
    if (!isAddress)
        return std::nullopt;
    return QStringLiteral("The link host ") + host +
        QStringLiteral(" is an IP address. Link hosts must be host names.");
}

// Stricter than `linkHostProblem`: at least two labels, each of 1 to 63 letters, digits or inner
// hyphens. One leading "*." is allowed and not counted in the 253. Nothing is trimmed, so a space
// or a trailing dot fails.
bool isValidNetworkHost(const QString &host)
{
    QString h = host.toLower();
    if (h.startsWith(QLatin1String("*.")))
        h = h.mid(2);
    if (h.size() > 253)
        return false;
    const QStringList labels = h.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label)
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
    }
    const QString &last = labels.last();
    // The loop above has refused empty labels, so `at(0)` has a character to read. Needing a
    // letter there rules out dotted IPv4 addresses, whose last label starts with a digit.
    return last.at(0) >= u'a' && last.at(0) <= u'z' && last != QLatin1String("localhost");
}

// Follows Git's rules for branch names, in steps that each rule out one form. Nothing is trimmed
// or repaired.
bool isValidBranchName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("@"))
        return false;
    // A leading hyphen would let a Git command take the name for an option.
    if (name.startsWith(u'-') || name.endsWith(u'.'))
        return false;
    // Git reads ".." as a range and "@{" as the start of a reflog or upstream expression.
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1String("@{")))
        return false;
    // Splitting keeps empty pieces, so this also catches a leading, trailing or doubled slash:
    // "a//b" gives "a", "" and "b".
    for (const QString &piece : name.split(u'/'))
        if (piece.isEmpty() || piece.startsWith(u'.') || piece.endsWith(QLatin1String(".lock")))
            return false;
    // The first comparison covers the space as well as the control characters below it.
    for (const QChar c : name)
        if (c.unicode() < 0x21 || c.unicode() == 0x7F || QStringView(u"~^:?*[\\").contains(c))
            return false;
    // A name that cleaning would change is refused, so an accepted one reads the same in messages
    // as it does to Git.
    return sanitizedSingleLine(name) == name;
}

// Tab and line feed count as control characters here, as do delete and the range from 0x80 to
// 0x9F.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() <= 0x1F || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

// Tells whether a value has the form its kind asks for. Number, identifier, URL and timestamp all
// refuse an empty value, while text accepts it. URL and text are limited in UTF-8 bytes and the
// others in characters, so 2000 letters "é" take 4000 of the 4096 bytes for text.
bool isValidMemoryValue(const QString &value, JobMemoryKind kind)
{
    switch (kind) {
    case JobMemoryKind::number: {
        static const QRegularExpression form(QStringLiteral("^[0-9]{1,20}$"));
        return characterCount(value) <= 20 && matchesWhole(form, value);
    }
    case JobMemoryKind::identifier: {
        static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:/-]{0,199}$"));
        return characterCount(value) <= 200 && matchesWhole(form, value);
    }
    case JobMemoryKind::url: {
        if (value.toUtf8().size() > 2048)
            return false;
        // Whitespace is refused on the raw value, before QUrl parses it.
        for (const QChar c : value)
            if (c.isSpace())
                return false;
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !url.host().isEmpty();
    }
    case JobMemoryKind::timestamp: {
        // The groups are nested: a date may stand alone, seconds need hours and minutes, and a
        // fraction needs seconds. The zone sits inside the time group, so a "Z" straight after the
        // date fails.
        static const QRegularExpression form(
            QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}([T "
                           "][0-9]{2}:[0-9]{2}(:[0-9]{2}([.,][0-9]+)?)?(Z|[+-][0-9]{2}(:?[0-9]{2})?)?)?$"));
        return characterCount(value) <= 40 && matchesWhole(form, value);
    }
    case JobMemoryKind::text:
        return value.toUtf8().size() <= 4096;
    }
    return false;
}

// Worktree support hangs on whether the harness takes chosen MCP servers, so changing that answer
// for a harness also changes where worktrees are allowed.
bool worktreeSupportsHarness(const QString &harnessId)
{
    return harnessTakesChosenMCPServers(harnessId);
}

// Resolves a reference that may be a project id, a name or a path. The job's own workspace comes
// before the others at each stage, and a name comes before a path. Only a name found solely in
// other workspaces can come back as several candidates.
JobActionFolderMatch matchActionFolder(const QString &reference, const Workspace &jobWorkspace,
                                       const QList<Workspace> &workspaces)
{
    // These pointers refer into `workspaces`, which stays unchanged during the call.
    QList<const Workspace *> others;
    for (const Workspace &workspace : workspaces)
        if (workspace.id != jobWorkspace.id)
            others.append(&workspace);
    const auto found = [](const Project &project) {
        JobActionFolderMatch match;
        match.kind = JobActionFolderMatch::Kind::found;
        match.project = project;
        return match;
    };

    // Text that isn't a UUID gives a null id and skips this stage. An id that matches no project
    // goes on to be tried as a name and a path.
    const QUuid id = QUuid::fromString(reference);
    if (!id.isNull()) {
        for (const Project &project : jobWorkspace.folders)
            if (project.id == id)
                return found(project);
        for (const Workspace *workspace : others)
            for (const Project &project : workspace->folders)
                if (project.id == id)
                    return found(project);
    }

    // Both this and `rootOf` expand the tilde and standardize, so "~/app" matches a project stored
    // with its full path.
    const QString path = paths::standardize(paths::expandTilde(reference));
    const auto rootOf = [](const Project &project) { return paths::standardize(paths::expandTilde(project.rootPath)); };
    const auto sameName = [&](const Project &project) {
        return project.name.compare(reference, Qt::CaseInsensitive) == 0;
    };
    // Within the job's own workspace the first project of that name wins, with no ambiguity
    // reported.
    for (const Project &project : jobWorkspace.folders)
        if (sameName(project))
            return found(project);
    for (const Project &project : jobWorkspace.folders)
        if (rootOf(project) == path)
            return found(project);

    // Same-named projects count once per root folder. If "app" is in two other workspaces with the
    // same root, one pair remains and it is found; with different roots, both are returned with
    // their workspace names for a choice.
    QList<std::pair<Project, QString>> pairs;
    QSet<QString> roots;
    for (const Workspace *workspace : others)
        for (const Project &project : workspace->folders)
            if (sameName(project) && !roots.contains(rootOf(project))) {
                roots.insert(rootOf(project));
                pairs.append({project, workspace->name});
            }
    if (pairs.size() == 1)
        return found(pairs.first().first);
    if (pairs.size() > 1) {
        JobActionFolderMatch match;
        match.kind = JobActionFolderMatch::Kind::several;
        match.candidates = pairs;
        return match;
    }
    // Reached only when no name matched. Projects with an equal root are the same folder, so the
    // first one will do.
    for (const Workspace *workspace : others)
        for (const Project &project : workspace->folders)
            if (rootOf(project) == path)
                return found(project);
    return {};
}

} // namespace bramblet
