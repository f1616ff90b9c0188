#pragma once

// The MCP servers a job or action names, held against the user's own server definitions: a saved
// record must still match the definition before a run or call uses it, since the user approved the
// job with the saved settings. Also the errors about saved servers, the one-line description of a
// saved server and the checks of a list of servers against the harness and the allowed tools.

#include "model/JobMCPServer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// One server definition from the user's agent settings, as far as jobs read it.
struct JobUserMCPServer {
    QString name;
    std::optional<QString> type; // "stdio", "http", "sse", ...
    std::optional<QString> command;
    QStringList arguments;
    std::optional<QString> url;
    QStringList environmentNames; // the variables' names; their values are never read

    // Trimmed of spaces and tabs; none when missing or empty.
    std::optional<QString> trimmedCommand() const;
    bool matches(const JobMCPServer &saved) const;
};

class JobMCPServerError {
public:
    enum class Kind {
        notConfigured,
        settingsChanged,
        unsupported,
        noCommand,
        commandNotFound,
        noLoginPath,
        commandGone,
        cantWrite,
        cantCall,
        unreadable
    };

    JobMCPServerError(Kind kind, QStringList texts = {})
        : m_kind(kind)
        , m_texts(std::move(texts))
    {}
    Kind kind() const { return m_kind; }
    QString message() const;
    bool operator==(const JobMCPServerError &) const = default;

private:
    Kind m_kind;
    QStringList m_texts;
};

// The server names that allowed-tool entries of the form "mcp__<server>__<tool>" or
// "mcp__<server>" refer to, each once, in first-seen order.
QStringList mcpServerNamesInAllowedTools(const QStringList &allowedTools);
// The name under which an agent prefixes the server's tools. `hostedConnectorPrefix` is the prefix
// the agent program gives to connectors its vendor hosts; such names lose runs of "_" and "_" at
// either end.
QString mcpToolPrefixName(const QString &name, const QString &hostedConnectorPrefix = {});
// "tracker: /usr/local/bin/tracker --stdio · API_TOKEN"
QString mcpServerDisplayCommand(const JobMCPServer &server);
// Whether the harness can be given a chosen set of servers (its headless output is the event
// format that supports it).
bool harnessTakesChosenMCPServers(const QString &harnessId);
// The first problem of a job's or action's server list, or none. `owner` is "The job" or the
// action's name.
std::optional<QString> mcpServerListProblem(const std::optional<QList<JobMCPServer>> &servers,
                                            const std::optional<QString> &harnessId, const QStringList &allowedTools,
                                            const QString &owner, bool checkWithoutServers);

} // namespace bramblet
