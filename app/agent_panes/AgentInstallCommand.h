#pragma once

// Installing an agent program with its harness's install command, run through the user's login
// shell off the GUI thread. One command per agent kind runs at a time for the whole program: a
// picker opened again while an install is running shows it as running, and the result reaches
// whichever picker is open when it ends. Only standard error is kept: npm's error lines, or else
// the last non-blank line, are the message of a failure.

#include "model/AgentType.h"

#include <QObject>
#include <QSet>
#include <QString>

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
    // Starts the command unless one for the kind is running already; false then.
    bool start(const AgentType &type, const QString &command);

    // Blocking: runs `command` under the login shell with "-l -c" and waits for it.
    static Result run(const QString &command);
    // The message of a failed run from what it wrote to standard error: npm's error lines whole, one a
    // line (without the stack under them); else the last non-blank line; else the exit status.
    static QString failureMessage(const QByteArray &standardError, int exitStatus);

signals:
    void finished(const AgentType &type, const AgentInstallCommand::Result &result);

private:
    QSet<QString> m_running;
};

} // namespace bramblet
