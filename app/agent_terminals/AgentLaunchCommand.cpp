/*
 * Builds the shell invocations and display text for an agent launch, and picks the shell and
 * folder a terminal starts with. The functions share no state, but their results follow the
 * environment and the file system at the time of the call: a folder deleted between two calls
 * changes the start directory. The display line is built apart from the executed command and may
 * differ from it.
 */
#include "agent_terminals/AgentLaunchCommand.h"

#include "agents/AgentLaunchPreparation.h"
#include "model/AgentSession.h"

#include <QDir>
#include <QFileInfo>

namespace bramblet::AgentLaunchCommand {

ShellCommand loginShellCommand(const QString &shell, const QString &workingDirectory, const QStringList &words,
                               bool promptIsArgument)
{
    if (promptIsArgument) {
        // "$@" needs a POSIX shell; a login shell of another family hands over to sh.
        const QString name = QFileInfo(shell).fileName();
        const bool posix = name == QLatin1String("zsh") || name == QLatin1String("bash") ||
            name == QLatin1String("sh") || name == QLatin1String("dash") || name == QLatin1String("ksh");
        ShellCommand command{posix ? shell : QStringLiteral("/bin/sh"), {}};
        // The word after the script becomes $0, the folder $1 and the agent's words the rest. With
        // folder /w and words "a", "b c", the shell enters /w, shift drops the folder, and exec
        // runs a with the single argument "b c". A failed cd stops the chain, so the agent never
        // runs in the wrong folder.
        command.arguments << QStringLiteral("-ilc") << QStringLiteral("cd \"$1\" && shift && exec \"$@\"")
                          << QStringLiteral("bramblet") << workingDirectory << words;
        return command;
    }
    QStringList quoted;
    for (const auto &word : words)
        quoted << shellQuoteArgument(word);
    return {shell,
            {QStringLiteral("-ilc"),
             QStringLiteral("cd ") + shellQuoteArgument(workingDirectory) + QStringLiteral(" && ") +
                 quoted.join(QLatin1Char(' '))}};
}

QString attemptedCommandLine(const QStringList &words, const std::optional<QString> &firstPrompt)
{
    QStringList quoted;
    // Only a word equal to the whole prompt is replaced; a prompt embedded in a longer word stays
    // visible.
    for (const auto &word : words)
        quoted << shellQuoteArgument(firstPrompt && word == *firstPrompt ? QStringLiteral("<item>") : word);
    return quoted.join(QLatin1Char(' '));
}

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // Dropping just the tilde keeps the slash, so "~/src" becomes the home path plus "/src". A
    // form such as "~name/src" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString shellStartDirectory(const AgentSession &session)
{
    if (session.shellDirectory && !session.shellDirectory->isEmpty()) {
        const QString folder = expandTilde(*session.shellDirectory);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    const QString working = expandTilde(session.workingDirectory);
    return !working.isEmpty() && QFileInfo(working).isDir() ? working : QDir::homePath();
}

QString loginShell()
{
    const QString shell = qEnvironmentVariable("SHELL");
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

} // namespace bramblet::AgentLaunchCommand
