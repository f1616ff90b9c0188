#pragma once

// The command texts of an agent launch: the login-shell wrapper the pty launcher executes, the
// display line kept with a launch attempt, and the start line typed into a plain shell. Every word
// passes through the one shell quoting rule (shellQuoteArgument) or as a positional argument, so no
// word of the agent's command is parsed by the shell twice.

#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

struct AgentSession;

namespace AgentLaunchCommand {

struct ShellCommand {
    QString executable;
    QStringList arguments;
    bool operator==(const ShellCommand &) const = default;
};

// The login shell runs the words in the working folder. With the prompt passed as the last word the
// folder and every word travel as positional arguments of a fixed script (the shell then has to be
// a POSIX one); otherwise one quoted command text.
ShellCommand loginShellCommand(const QString &shell, const QString &workingDirectory, const QStringList &words,
                               bool promptIsArgument);

// The words quoted and joined by spaces, each word equal to the first prompt shown as "<item>".
QString attemptedCommandLine(const QStringList &words, const std::optional<QString> &firstPrompt);

// Where a plain shell starts: the session's shell folder when it still exists, else its working
// folder, else (that one gone too) the home folder. Tildes are expanded.
QString shellStartDirectory(const AgentSession &session);

// A leading "~" or "~/" becomes the home folder.
QString expandTilde(const QString &path);

// $SHELL when set, else "/bin/sh".
QString loginShell();

} // namespace AgentLaunchCommand
} // namespace bramblet
