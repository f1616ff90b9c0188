#pragma once

// The user's own MCP server definitions (the agent's ~/.claude.json), read for jobs: a job saves a
// server's program, arguments and variable names, and each run or closing call takes the values
// from the definition as it is then, after checking it still matches what the user approved. A
// run's agent gets its servers in a file of a private folder of the session's runtime folder: the
// file holds the servers' credentials, so it never goes to the shared temporary folder, it is
// created without following links and the folder must belong to us.

#include "jobs/JobMCPServers.h"
#include "model/Error.h"
#include "model/JobMCPServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace bramblet::UserMCPServers {

// Environment or header values: printing one shows only how many there are.
struct Secrets {
    QMap<QString, QString> values;
    QString description() const;
    bool operator==(const Secrets &) const = default;
};

struct Server {
    QString name;
    std::optional<QString> type;
    std::optional<QString> command;
    QStringList arguments;
    std::optional<QString> url;
    Secrets environment;
    Secrets headers;

    std::optional<QString> trimmedCommand() const;
    bool matchesJobServer(const JobMCPServer &saved) const;
    QString description() const; // never shows a value or a name of the secrets
    bool operator==(const Server &) const = default;
};

using Definitions = QMap<QString, Server>;
using Pair = std::pair<JobMCPServer, Server>;

// Thrown where a run or a call can't use its saved servers.
class Failure : public Error {
public:
    explicit Failure(JobMCPServerError error);
    const JobMCPServerError &error() const { return m_error; }

private:
    JobMCPServerError m_error;
};

QString claudeConfigPath();
// An empty table when the file doesn't exist; none when it can't be read or isn't JSON.
std::optional<Definitions> load(const QString &path);
std::variant<JobMCPServer, JobMCPServerError> fromUserServer(const QString &name, const Definitions &definitions,
                                                             const std::optional<QString> &loginPath);
std::variant<QList<Pair>, JobMCPServerError> resolve(const QList<JobMCPServer> &saved,
                                                     const std::optional<Definitions> &definitions,
                                                     const QString &subject);
QByteArray mcpConfigData(const QList<Pair> &pairs);
// Writes a run's file in the private folder; throws Failure.
void writeMCPConfig(const QList<JobMCPServer> &saved, const QString &subject, const QString &path,
                    const std::optional<Definitions> &definitions);

// $XDG_RUNTIME_DIR/bramblet/job-mcp (Qt's private runtime folder when the variable is unset).
QString runConfigFolder();
// The same with the links of its parent resolved, as a sandbox names it.
QString runConfigFolderPath();

} // namespace bramblet::UserMCPServers
