#include "agent_panes/AgentInstallCommand.h"

#include "agent_terminals/AgentLaunchCommand.h"
#include "agents/AgentTypeInfo.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <thread>
#include <unistd.h>

namespace bramblet {

AgentInstallCommand &AgentInstallCommand::shared()
{
    static AgentInstallCommand *instance = new AgentInstallCommand;
    return *instance;
}

QString AgentInstallCommand::failureMessage(const QByteArray &standardError, int exitStatus)
{
    const QString text = QString::fromUtf8(standardError);
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList pieces = text.split(breaks, Qt::SkipEmptyParts);
    // npm says why on its error lines ("npm error code ECONNREFUSED", older "npm ERR! ..."); they are
    // kept whole, without the stack and the object dump it indents under them.
    static const QRegularExpression npmError(QStringLiteral("^npm (?:error|ERR!)(?: (.*))?$"));
    QStringList reasons;
    for (const QString &piece : pieces) {
        const QRegularExpressionMatch match = npmError.match(piece.trimmed());
        if (!match.hasMatch())
            continue;
        const QString rest = match.captured(1);
        if (rest.trimmed().isEmpty() || rest.front().isSpace() || rest.trimmed() == QLatin1String("}"))
            continue;
        reasons.append(piece.trimmed());
    }
    if (!reasons.isEmpty())
        return reasons.join(QLatin1Char('\n'));
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        const QString line = pieces.at(i).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QStringLiteral("The install command exited with status %1.").arg(exitStatus);
}

AgentInstallCommand::Result AgentInstallCommand::run(const QString &command)
{
    QProcess process;
    process.setProgram(AgentLaunchCommand::loginShell());
    process.setArguments({QStringLiteral("-l"), QStringLiteral("-c"), command});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1))
        return {false, QStringLiteral("Bramblet couldn't run the install command: ") + process.errorString()};
    QByteArray standardError;
    // Standard error to its end, then the exit.
    while (process.waitForReadyRead(-1))
        standardError += process.readAllStandardError();
    process.waitForFinished(-1);
    standardError += process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        AgentTypeInfo::clearExecutableCache();
        return {true, {}};
    }
    return {false, failureMessage(standardError, process.exitCode())};
}

bool AgentInstallCommand::start(const AgentType &type, const QString &command)
{
    if (isRunning(type))
        return false;
    m_running.insert(type.id());
    QPointer<AgentInstallCommand> self(this);
    // Nothing waits for it; the result comes back on the GUI thread.
    std::thread([self, type, command] {
        const Result result = run(command);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, type, result] {
                if (!self)
                    return;
                self->m_running.remove(type.id());
                emit self->finished(type, result);
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

} // namespace bramblet
