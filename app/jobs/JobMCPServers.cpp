/*
 * Decides whether MCP servers saved with a job still agree with the user's definitions, and
 * whether a list of servers is consistent in itself. Comparing a definition with a saved record
 * gives a plain yes or no, while the check of a list returns the first problem as a sentence to
 * show. That check links two forms of a server's name: the one in the list is turned into its tool
 * prefix, and the one in an allowed-tool entry is cut out of the text, so that both can be
 * compared. The functions keep no state of their own; only the harness question consults a shared
 * registry.
 */
#include "jobs/JobMCPServers.h"

#include "agents/HarnessRegistry.h"
#include "jobs/JobRunDetails.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace bramblet {

namespace {

QString lastPathComponent(const QString &path)
{
    // Gives "tracker" for "/usr/local/bin/tracker" and the whole text when it has no slash.
    return path.section(u'/', -1);
}

// Strips only spaces and tabs. Line breaks and other white space stay, unlike with
// QString::trimmed.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<QString> JobUserMCPServer::trimmedCommand() const
{
    if (!command)
        return std::nullopt;
    const QString trimmed = trimmedBlanks(*command);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Arguments must agree in order as well as in content, since their order matters to a program.
bool JobUserMCPServer::matches(const JobMCPServer &saved) const
{
    if (name != saved.name || arguments != saved.arguments)
        return false;
    // The order of the variables has no meaning, so a copy of the names is sorted first. The saved
    // list is compared as it stands and therefore has to be sorted already.
    QStringList names = environmentNames;
    std::sort(names.begin(), names.end());
    if (names != saved.environmentNames)
        return false;
    if (saved.command) {
        // A definition without a type counts as stdio here, so a missing type and "stdio" both fit
        // a saved command.
        if (type.value_or(QStringLiteral("stdio")) != QLatin1String("stdio") || saved.url)
            return false;
        const std::optional<QString> mine = trimmedCommand();
        if (!mine)
            return false;
        // A saved command may be the resolved path of a program the definition gives by name only.
        // "tracker" therefore matches "/usr/local/bin/tracker", while an absolute path must be
        // equal in full and "bin/tracker" doesn't match.
        return mine->startsWith(u'/') ? *mine == *saved.command : *mine == lastPathComponent(*saved.command);
    }
    // For a saved record without a command the type must be stated. A missing one is not taken as
    // HTTP.
    if (!type || (*type != QLatin1String("http") && *type != QLatin1String("sse")))
        return false;
    return url == saved.url;
}

QString JobMCPServerError::message() const
{
    // The texts are positional and their meaning depends on the kind: for commandNotFound the
    // first is the server and the second the program. value() gives an empty string for an index
    // that wasn't supplied, so a short list leaves a gap in the sentence instead of reading out of
    // range.
    const auto text = [&](int i) { return m_texts.value(i); };
    switch (m_kind) {
    case Kind::notConfigured:
        return text(0) + QStringLiteral(" isn't configured");
    case Kind::settingsChanged:
        return QStringLiteral("The ") + text(0) +
            QStringLiteral(" server's settings changed since you approved this ") + text(1);
    case Kind::unsupported:
        return text(0) + QStringLiteral(" is a ") + text(1) +
            QStringLiteral(" server. Bramblet passes stdio and HTTP servers.");
    case Kind::noCommand:
        return text(0) + QStringLiteral(" has neither a command nor a URL");
    case Kind::commandNotFound:
        return QStringLiteral("No program named ") + text(1) + QStringLiteral(" on your login PATH, which ") + text(0) +
            QStringLiteral(" starts");
    case Kind::noLoginPath:
        return QStringLiteral("Bramblet couldn't read your login environment to find ") + text(1) +
            QStringLiteral(", which ") + text(0) + QStringLiteral(" starts");
    case Kind::commandGone:
        return text(0) + QStringLiteral("'s program is no longer at ") + text(1);
    case Kind::cantWrite:
        return QStringLiteral("Bramblet couldn't write the MCP server list for the run: ") + text(0);
    case Kind::cantCall:
        return text(0) + QStringLiteral(" is an ") + text(1) +
            QStringLiteral(" server. Bramblet calls tools on stdio and HTTP servers.");
    case Kind::unreadable:
        break;
    }
    return QStringLiteral("Bramblet couldn't read the MCP servers in ~/.claude.json");
}

QStringList mcpServerNamesInAllowedTools(const QStringList &allowedTools)
{
    QStringList names;
    for (const QString &entry : allowedTools) {
        const QString trimmed = trimmedBlanks(entry);
        if (!trimmed.startsWith(QLatin1String("mcp__")))
            continue;
        const QString rest = trimmed.mid(5);
        // The first "__" after the prefix ends the server's name. "mcp__tracker__create_issue"
        // leaves "tracker__create_issue", where it is found at 7, giving "tracker"; "mcp__tracker"
        // has none, so all of the rest is the name.
        const qsizetype end = rest.indexOf(QLatin1String("__"));
        const QString name = end < 0 ? rest : rest.left(end);
        // Entries with a wildcard or a parenthesis in the server part, such as "mcp__*", don't
        // name one particular server and are passed over.
        if (name.isEmpty() || name.contains(u'*') || name.contains(u'(') || names.contains(name))
            continue;
        names << name;
    }
    return names;
}

QString mcpToolPrefixName(const QString &name, const QString &hostedConnectorPrefix)
{
    // One "_" per character as the reader sees it: a character outside the first plane, a letter
    // with combining marks and a CR LF pair each count once.
    QString result;
    result.reserve(name.size());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype start = 0; start < name.size();) {
        qsizetype end = characters.toNextBoundary();
        // The finder returns -1 when it has no further boundary. Taking the rest as one character
        // then guarantees that the loop advances and ends.
        if (end <= start)
            end = name.size();
        const char16_t u = name.at(start).unicode();
        // Only a character of a single code unit can be kept, so a plain "e" stays, but an "e"
        // followed by a combining accent spans two units and becomes one "_". "My Tracker" becomes
        // "My_Tracker".
        const bool kept = end - start == 1 &&
            ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
             u == u'-');
        result.append(kept ? name.at(start) : QChar(u'_'));
        start = end;
    }
    // The prefix is looked for in the original name, because the replacement above may have
    // altered it in the result. With the prefix "hosted ", the name "hosted  Mail!" first becomes
    // "hosted__Mail_" and then "hosted_Mail".
    if (!hostedConnectorPrefix.isEmpty() && name.startsWith(hostedConnectorPrefix)) {
        QString collapsed;
        for (const QChar c : result)
            if (!(c == u'_' && collapsed.endsWith(u'_')))
                collapsed.append(c);
        while (collapsed.startsWith(u'_'))
            collapsed.remove(0, 1);
        while (collapsed.endsWith(u'_'))
            collapsed.chop(1);
        return collapsed;
    }
    return result;
}

// Meant for reading only: arguments are joined by spaces without quoting, so the parts can't be
// recovered from the text.
QString mcpServerDisplayCommand(const JobMCPServer &server)
{
    QString target;
    if (server.command)
        target = (QStringList{*server.command} + server.arguments).join(u' ');
    else if (server.url)
        target = *server.url;
    if (!server.environmentNames.isEmpty())
        target += QStringLiteral(" · ") + server.environmentNames.join(QStringLiteral(", "));
    return server.name + QStringLiteral(": ") + target;
}

bool harnessTakesChosenMCPServers(const QString &harnessId)
{
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harnessId);
    // An unknown harness, or one without a headless mode, gives false rather than an error.
    return definition && definition->headless && definition->headless->events.native == QLatin1String("claude");
}

// A missing list and an empty one differ. An empty list is a choice of no servers, so any server
// named by the allowed tools is a problem. A missing list is accepted as it is unless
// checkWithoutServers is set, in which case it is treated like the empty one in the last step.
std::optional<QString> mcpServerListProblem(const std::optional<QList<JobMCPServer>> &servers,
                                            const std::optional<QString> &harnessId, const QStringList &allowedTools,
                                            const QString &owner, bool checkWithoutServers)
{
    QSet<QString> known;
    if (servers) {
        // Without a harness id this check is skipped and the rest of the list is still examined.
        if (harnessId && !harnessTakesChosenMCPServers(*harnessId))
            return jobHarnessName(AgentType(*harnessId)) +
                QStringLiteral(" loads every MCP server it is configured with, so ") + owner +
                QStringLiteral(" can't name its servers");
        QSet<QString> seen;
        for (const JobMCPServer &server : *servers) {
            if (server.name.trimmed().isEmpty())
                return QStringLiteral("Every MCP server needs a name");
            if (seen.contains(server.name))
                return owner + QStringLiteral(" names the MCP server ") + server.name + QStringLiteral(" twice");
            seen.insert(server.name);
            if (server.command && server.url)
                return QStringLiteral("The MCP server ") + server.name +
                    QStringLiteral(" has both a command and a URL; it needs one of them");
            if (server.command && !server.command->startsWith(u'/'))
                return QStringLiteral("The program of the MCP server ") + server.name +
                    QStringLiteral(" must be an absolute path");
            if (server.url) {
                const QUrl url(*server.url, QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
                    url.host().isEmpty())
                    return QStringLiteral("The address of the MCP server ") + server.name +
                        QStringLiteral(" is not an http or https URL");
            }
            if (!server.command && !server.url)
                return server.name + QStringLiteral(" has neither a command nor a URL");
        }
        // Allowed tools carry the prefix form of a name, so that form is collected: a server
        // called "My Tracker" is found by "mcp__My_Tracker__list".
        for (const JobMCPServer &server : *servers)
            known.insert(mcpToolPrefixName(server.name));
    } else if (!checkWithoutServers) {
        return std::nullopt;
    }
    for (const QString &name : mcpServerNamesInAllowedTools(allowedTools))
        if (!known.contains(name))
            return owner + QStringLiteral(" allows tools of the MCP server ") + name +
                QStringLiteral(" but doesn't name that server");
    return std::nullopt;
}

} // namespace bramblet
