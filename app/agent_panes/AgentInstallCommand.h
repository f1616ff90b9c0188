#pragma once

// Installing an agent program with its harness's install command, run through the user's login
// shell. One command per agent kind runs at a time for the whole program: a picker (or chooser)
// opened again while an install is running shows it as running, and the result reaches whichever
// one is open when it ends.
//
// The command runs asynchronously, in a session and process group of its own, with standard input
// from /dev/null: a prompt (sudo, npx asking to install) fails at once instead of waiting on the
// terminal the program was started from, and a command that outlives the time-out is stopped with
// its whole group. Exit status 0 is not taken on trust: the program is looked up again (its usual
// folders, then the login shell's PATH, where `npm install -g` often does not land), and a program
// still missing is a failure that shows the end of the command's output.

#include "model/AgentType.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace bramblet {

class AgentInstallCommand : public QObject {
    Q_OBJECT

public:
    struct Result {
        bool ok = false;
        QString message; // empty on success
        bool operator==(const Result &) const = default;
    };

    static AgentInstallCommand &shared();

    bool isRunning(const AgentType &type) const { return m_running.contains(type.id()); }
    // Starts the command unless one for the kind is running already; false then. `program`, when
    // given, must be found once the command exits with status 0.
    bool start(const AgentType &type, const QString &command, const std::optional<QString> &program = std::nullopt);

    // How long an install may run (ten minutes unless changed).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // The message of a failed run from what it wrote to standard error: npm's error lines whole, one a
    // line (without the stack under them); else the last non-blank line; else the exit status.
    static QString failureMessage(const QByteArray &standardError, int exitStatus);
    // The last non-blank lines of an output, at most `lines` of them.
    static QString outputTail(const QByteArray &output, int lines = 6);

signals:
    void finished(const AgentType &type, const AgentInstallCommand::Result &result);

private:
    void finish(const AgentType &type, const Result &result);
    void lookUpProgram(const AgentType &type, const QString &program, const QByteArray &output);

    QSet<QString> m_running;
    int m_timeoutMs = 10 * 60 * 1000;
};

} // namespace bramblet
