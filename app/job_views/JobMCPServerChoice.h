#pragma once

// Which MCP servers the runs of a job (or of one agent-run action) get: every server the agent
// loads (no list), or the servers checked here, each saved as a snapshot of the user's own
// definition in ~/.claude.json. Checking a server whose program is named without a path waits for
// the login environment's PATH; a result that comes back after the person unchecked that server,
// or switched between "every server" and "only these", is dropped, so a late check never undoes a
// choice made meanwhile. The field's widget draws this and forwards clicks to it.

#include "job_runner/UserMCPServers.h"
#include "model/JobMCPServer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

class JobLoginEnvironment;

class JobMCPServerChoice : public QObject {
    Q_OBJECT

public:
    enum class Choice { all, named };
    using Servers = std::optional<QList<JobMCPServer>>;

    // `configPath` empty: ~/.claude.json; `login` null: the program's one login environment.
    JobMCPServerChoice(Servers servers, QString harness, bool inWorktree, QString configPath = {},
                       JobLoginEnvironment *login = nullptr, QObject *parent = nullptr);

    const Servers &servers() const { return m_servers; }
    const QString &harness() const { return m_harness; }
    void setHarness(const QString &harness);
    bool inWorktree() const { return m_inWorktree; }
    void setInWorktree(bool inWorktree);

    // Whether the harness takes a chosen set of servers; otherwise the field only explains.
    bool namesServers() const;
    QString detail() const;
    bool showsChoice() const { return namesServers() && !m_inWorktree; }
    bool showsList() const { return namesServers() && (m_servers.has_value() || m_inWorktree); }
    // The plain form's button, shown while a list is saved.
    bool offersEveryServer() const { return !namesServers() && m_servers.has_value(); }

    Choice choice() const { return m_servers ? Choice::named : Choice::all; }
    void setChoice(Choice choice);
    static QString choiceTitle(Choice choice);

    // Reads ~/.claude.json once; later calls do nothing.
    void loadUserServers();
    bool isLoaded() const { return m_loaded; }
    const std::optional<UserMCPServers::Definitions> &available() const { return m_available; }
    // Known and saved names, each once, in code-point order.
    QStringList serverNames() const;
    std::optional<JobMCPServer> savedServer(const QString &name) const;
    // The warning under a saved server's row, or none.
    std::optional<QString> savedServerProblem(const JobMCPServer &saved) const;
    // The row's second line: the saved program and arguments (or address) and variable names.
    static QString savedServerLine(const JobMCPServer &saved);
    // "Bramblet couldn't read ..." or "No MCP servers in ..."; none when rows follow.
    std::optional<std::pair<QString, bool>> listMessage() const;

    void setServer(const QString &name, bool checked);
    const std::optional<QString> &problem() const { return m_problem; }
    // Checks started and not yet answered.
    int pendingChecks() const { return m_pending; }

signals:
    // The servers value changed: the host stores it in its draft.
    void serversChanged(const Servers &servers);
    // Anything the field shows changed.
    void changed();

private:
    void check(QString name, quint64 toggleGeneration, quint64 choiceGeneration,
               UserMCPServers::Definitions definitions);
    void writeServers(Servers servers);

    Servers m_servers;
    QString m_harness;
    bool m_inWorktree;
    QString m_configPath;
    JobLoginEnvironment *m_login;
    std::optional<UserMCPServers::Definitions> m_available;
    bool m_loaded = false;
    std::optional<QString> m_problem;
    QHash<QString, quint64> m_toggleGenerations;
    quint64 m_choiceGeneration = 0;
    int m_pending = 0;
};

} // namespace bramblet
