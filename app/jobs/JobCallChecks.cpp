/*
 * These checks work on a saved call as a template, before any item fills it. Placeholders are read
 * with JobCallPlaceholder::parse, field names are looked up among the job's declarations, and
 * {text} is counted so that its use can be compared with what the call allows. The command and MCP
 * checks share the helpers for characters, blanks and fields, and look at the call's shape first,
 * so later steps can rely on earlier ones. commandProgramProblem and resolveProgramOnPath ask the
 * file system, so their answers hold for the moment they are called.
 */
#include "jobs/JobCallChecks.h"

#include "jobs/JobCallFilling.h"
#include "jobs/JobMCPServers.h"
#include "model/SanitizedText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace bramblet {

namespace {

// Both endings start with a space because they are appended directly to the name or text they are
// about.
const QString controlSentence = QStringLiteral(" has a line break, control or text-direction character");
const QString notPlaceholder = QStringLiteral(" is not a placeholder. Use {url}, {path}, {text} or {fields.<name>}");

// Shared by mcpCallProblem and mailToolNames so that both refuse the same tools. The match is
// exact and case-sensitive, unlike the loose match on server names.
const QSet<QString> &mailSendingToolNames()
{
    static const QSet<QString> names{QStringLiteral("send_message"), QStringLiteral("send_email"),
                                     QStringLiteral("send_draft"), QStringLiteral("reply"), QStringLiteral("forward")};
    return names;
}

// Trims blanks (spaces, tabs and other space characters), never line breaks.
QString trimmedOfSpaces(const QString &text)
{
    // Line breaks are left in place so that the later character check still sees them: "/bin/x"
    // followed by a newline is refused, where QString::trimmed() would silently drop the newline.
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    // Stopping at start makes a text of nothing but blanks come out empty, which the callers
    // report as a missing program, server or tool.
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A field placeholder's problem, naming the text it was written as.
std::optional<QString> fieldProblem(const QString &written, const QString &name,
                                    const QList<JobFieldDeclaration> &fields)
{
    // Names are compared exactly, case included. JobCallFilling::fill applies the same two rules
    // when the call is filled, so the two must stay in step.
    const auto declared =
        std::find_if(fields.begin(), fields.end(), [&](const JobFieldDeclaration &d) { return d.name == name; });
    if (declared == fields.end())
        return written + QStringLiteral(" names a field the job doesn't declare");
    if (declared->kind == JobFieldKind::text)
        return written + QStringLiteral(" is a text field, and a text field can't fill a call");
    return std::nullopt;
}

// Makes invisible characters readable in a message: a name of a, newline, b is shown as "a\nb" on
// one line. Quotes and backslashes are escaped too, so an escape can't be confused with text that
// really contains a backslash.
QString quotedLiteral(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.category() == QChar::Other_Control)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    return out + u'"';
}

// Walks the arguments recursively and stops at the first problem. textCount is added to across the
// whole tree, so the caller starts it at zero and can use it only when no problem came back.
// Numbers, booleans and null pass, since they can't hold a placeholder.
std::optional<QString> mcpArgumentProblem(const QJsonValue &value, const QString &owner,
                                          const QList<JobFieldDeclaration> &fields, int &textCount)
{
    if (value.isString()) {
        const QString text = value.toString();
        // Comes before parsing because parse() accepts any field name without braces, even one
        // with a line break in it.
        if (hasLineBreakOrControlCharacter(text))
            return QStringLiteral("An argument of ") + owner + controlSentence;
        if (const std::optional<JobCallPlaceholder> placeholder = JobCallPlaceholder::parse(text)) {
            if (placeholder->kind == JobCallPlaceholder::Kind::text)
                ++textCount;
            if (placeholder->kind == JobCallPlaceholder::Kind::field)
                return fieldProblem(text, placeholder->fieldName, fields);
            return std::nullopt;
        }
        // A misspelt placeholder such as {ulr} is refused here, because filling passes a string it
        // can't parse on unchanged and the tool would receive the literal braces.
        if (looksLikePlaceholder(text))
            return text + notPlaceholder;
        return std::nullopt;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Sorted so that the same arguments give the same first problem.
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end());
        // The names of this level are checked before any of its values. They are not parsed for
        // placeholders, since filling copies keys as they are.
        for (const QString &key : keys)
            if (hasLineBreakOrControlCharacter(key))
                return QStringLiteral("The argument name ") + quotedLiteral(key) + QStringLiteral(" of ") + owner +
                    controlSentence;
        for (const QString &key : keys)
            if (std::optional<QString> problem = mcpArgumentProblem(object.value(key), owner, fields, textCount))
                return problem;
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            if (std::optional<QString> problem = mcpArgumentProblem(element, owner, fields, textCount))
                return problem;
    }
    return std::nullopt;
}

// QFileInfo follows links, so a link to an executable counts and a dangling one doesn't. Folders
// are excluded explicitly because they usually carry the execute permission as well.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && info.isExecutable();
}

} // namespace

// The listed characters are refused whatever sanitizedSingleLine() does with them. Beyond those,
// any text that function would change is refused, so this check follows its rules.
bool hasLineBreakOrControlCharacter(const QString &text)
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
        case u'\t':
            return true;
        default:
            break;
        }
    }
    return sanitizedSingleLine(text) != text;
}

// Also true for valid placeholders such as {url}, so callers try JobCallPlaceholder::parse first.
// {word} matches, while {}, {a b} and {{a}} don't.
bool looksLikePlaceholder(const QString &text)
{
    if (text.size() <= 2 || !text.startsWith(u'{') || !text.endsWith(u'}'))
        return false;
    const QStringView inside = QStringView(text).mid(1, text.size() - 2);
    return std::none_of(inside.begin(), inside.end(), [](QChar c) { return c == u'{' || c == u'}' || c.isSpace(); });
}

std::optional<QString> commandCallArgumentProblem(const QString &owner, const QList<JobFieldDeclaration> &fields,
                                                  bool textAllowed, const JobCommandCall &call)
{
    const QString program = trimmedOfSpaces(call.program);
    if (program.isEmpty())
        return owner + QStringLiteral(" has no program");
    if (!program.startsWith(u'/'))
        return QStringLiteral("The program of ") + owner + QStringLiteral(" is not an absolute path");
    if (hasLineBreakOrControlCharacter(program) ||
        std::any_of(call.arguments.begin(), call.arguments.end(), hasLineBreakOrControlCharacter))
        return QStringLiteral("An argument of ") + owner + controlSentence;
    // Any way of passing the text is refused here, not just the one through an argument.
    if (call.textInput && !textAllowed)
        return owner + QStringLiteral(" is a closing call, so it takes no text");
    int textCount = 0;
    for (const QString &argument : call.arguments) {
        if (const std::optional<JobCallPlaceholder> placeholder = JobCallPlaceholder::parse(argument)) {
            if (placeholder->kind == JobCallPlaceholder::Kind::text)
                ++textCount;
            if (placeholder->kind == JobCallPlaceholder::Kind::field)
                if (std::optional<QString> problem = fieldProblem(argument, placeholder->fieldName, fields))
                    return problem;
        } else if (looksLikePlaceholder(argument)) {
            // Only whole arguments are looked at: "--url={url}" neither parses nor looks like a
            // placeholder, so it stays a literal and is passed on unfilled.
            return argument + notPlaceholder;
        }
    }
    // With the arguments --body and {text} the count is 1 and the call passes; with no {text}, or
    // with two, it is refused.
    if (call.textInput == JobCallTextInput::argument && textCount != 1)
        return owner + QStringLiteral(" takes the text as an argument, so exactly one argument must be {text}");
    // commandArguments() would refuse {text} for every item in this case, so it is reported here
    // before any item is tried.
    if (call.textInput != JobCallTextInput::argument && textCount > 0)
        return QStringLiteral("{text} works only when the text goes in as an argument");
    return std::nullopt;
}

std::optional<QString> mcpCallProblem(const QString &owner, const QList<JobFieldDeclaration> &fields, bool textAllowed,
                                      const JobMCPCall &call)
{
    const QString server = trimmedOfSpaces(call.server);
    const QString tool = trimmedOfSpaces(call.tool);
    if (server.isEmpty())
        return owner + QStringLiteral(" has no MCP server");
    if (tool.isEmpty())
        return owner + QStringLiteral(" has no tool");
    // For the server tracker the tool is given as add_comment; mcp__tracker__add_comment is
    // refused, and the message shows the prefix to leave out.
    if (tool.startsWith(QLatin1String("mcp__")))
        return QStringLiteral("Give the tool's name without the mcp__") + server + QStringLiteral("__ prefix");
    if (hasLineBreakOrControlCharacter(server) || hasLineBreakOrControlCharacter(tool))
        return QStringLiteral("The server or tool of ") + owner + controlSentence;
    // The settings must carry the same name as the trimmed server, so a call whose server was
    // renamed can't go out with another server's settings. This also guarantees that the settings
    // can be dereferenced below.
    if (!call.serverSettings || call.serverSettings->name != server)
        return QStringLiteral("Bramblet has no saved settings for the server ") + server +
            QStringLiteral(". Choose it again.");
    if (std::optional<QString> problem =
            mcpServerListProblem(QList<JobMCPServer>{*call.serverSettings}, std::nullopt, {}, owner, false))
        return problem;
    // Both halves must match: send_email on a server named webmail is refused, while reply on
    // tracker passes.
    if (isMailServerName(server) && mailSendingToolNames().contains(tool))
        return QStringLiteral("Agents don't send email: ") + tool + QStringLiteral(" on ") + server +
            QStringLiteral(" can't be a closing call");
    // Counts {text} at any depth. Unlike a command call, an MCP call that may take text can use it
    // any number of times, or not at all.
    int textCount = 0;
    if (std::optional<QString> problem = mcpArgumentProblem(QJsonValue(call.arguments), owner, fields, textCount))
        return problem;
    if (!textAllowed && textCount > 0)
        return owner + QStringLiteral(" is a closing call, so it takes no text");
    return std::nullopt;
}

std::optional<QString> environmentNameProblem(const QStringList &names)
{
    QSet<QString> seen;
    for (const QString &name : names) {
        // Must come first, because the test below reads name[0].
        if (name.isEmpty())
            return QStringLiteral("An empty name is not a variable name");
        // ASCII ranges are spelled out because QChar::isLetter() would accept letters of other
        // scripts. A digit may not come first: PATH2 is valid, 2PATH is not.
        const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
        const bool valid = isLetter(name[0]) &&
            std::all_of(name.begin(), name.end(), [&](QChar c) { return isLetter(c) || (c >= u'0' && c <= u'9'); });
        if (!valid)
            return name + QStringLiteral(" is not a variable name");
        // The comparison is case-sensitive, so Path and PATH count as two names.
        if (seen.contains(name))
            return name + QStringLiteral(" is listed twice");
        seen.insert(name);
    }
    return std::nullopt;
}

std::optional<QString> commandProgramProblem(const QString &program, const QStringList &folders)
{
    if (!program.startsWith(u'/'))
        return QStringLiteral("The program is not an absolute path");
    // canonicalFilePath() is empty for a path that doesn't exist. The cleaned path is then used
    // instead, so a missing program inside a folder is still recognised as lying there.
    const auto resolved = [](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return QDir::cleanPath(canonical.isEmpty() ? path : canonical);
    };
    const QString real = resolved(program);
    for (const QString &folder : folders) {
        // An empty folder would give an empty root, which becomes "/" with the slash added and
        // would match every absolute program.
        if (folder.isEmpty())
            continue;
        const QString root = resolved(folder);
        // The slash keeps /work/app from matching /work/app2/tool. A root that already ends in a
        // slash, such as "/", doesn't get a second one.
        if (real == root || real.startsWith(root.endsWith(u'/') ? root : root + u'/'))
            return QStringLiteral("A program from a repository can't be a closing call");
    }
    const QFileInfo info(program);
    // exists() follows links and is false for a dangling one. Such a link is there under its own
    // name, so it falls through to the message about executability.
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("There is no program at ") + program;
    if (info.isDir() || !info.isExecutable())
        return program + QStringLiteral(" is not an executable file");
    return std::nullopt;
}

QString programMovedText(const QString &program)
{
    return program.section(u'/', -1) + QStringLiteral(" is no longer at ") + program;
}

std::optional<QString> resolveProgramOnPath(const QString &name, const QString &path)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // An absolute name is returned without looking at the disk; whether it exists and can run is
    // for commandProgramProblem to find out.
    if (trimmed.startsWith(u'/'))
        return trimmed;
    // A relative name with a slash would depend on the current folder, so it isn't searched for.
    // Empty and relative PATH entries are skipped below for the same reason.
    if (trimmed.contains(u'/'))
        return std::nullopt;
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        if (!folder.startsWith(u'/'))
            continue;
        const QString candidate = QDir(folder).filePath(trimmed);
        // The order of the PATH decides. A file of that name that can't be executed doesn't end
        // the search, and the path is returned with links unresolved.
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Matches any part of the name in any case, so WebMail and team-imap both count.
bool isMailServerName(const QString &server)
{
    const QString lower = server.toLower();
    return lower.contains(QLatin1String("mail")) || lower.contains(QLatin1String("imap"));
}

QStringList mailToolNames(const QStringList &allowedTools)
{
    QStringList found;
    for (const QString &entry : allowedTools) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.startsWith(QLatin1String("mcp__")))
            continue;
        // "mcp__webmail__send_email" splits into webmail and send_email. split() gives at least
        // one part, so parts[0] can be read.
        const QStringList parts = trimmed.mid(5).split(QStringLiteral("__"));
        if (parts.size() > 2 || !isMailServerName(parts[0]))
            continue;
        // An entry without a tool, or with *, covers the whole server and therefore its sending
        // tools too.
        if (parts.size() == 1 || parts[1] == u'*' || mailSendingToolNames().contains(parts[1]))
            found << trimmed;
    }
    return found;
}

} // namespace bramblet
