/*
 * Runs an install command in a login shell, checks that the program it should have installed can
 * be found, and reports a Result through the finished signal. start marks the agent kind as
 * running and launches the shell; a successful exit leads on to lookUpProgram, which may launch a
 * second shell. Results go out through finish, which clears the mark before it emits. QProcess and
 * QTimer signals drive the work, so an event loop has to be running.
 */
#include "agent_panes/AgentInstallCommand.h"

#include "agent_terminals/AgentLaunchCommand.h"
#include "agents/AgentTypeInfo.h"
#include "processes/ProcessGroups.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace bramblet {

AgentInstallCommand &AgentInstallCommand::shared()
{
    // Created on first use and never deleted, so it is not torn down with the other statics at
    // exit.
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
        // The capture keeps further spaces after the first one, and those mark indented stack
        // lines: "npm error     at connect" is dropped, while "npm error code ECONNREFUSED" is
        // kept. A bare "npm error" and the closing brace of a dump are dropped too.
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

QString AgentInstallCommand::outputTail(const QByteArray &output, int lines)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r]"));
    QStringList kept;
    const QStringList pieces = QString::fromUtf8(output).split(breaks, Qt::SkipEmptyParts);
    // Walks backwards and prepends, so the last lines are picked but keep their original order.
    for (qsizetype i = pieces.size() - 1; i >= 0 && kept.size() < lines; --i) {
        const QString line = pieces.at(i).trimmed();
        if (!line.isEmpty())
            kept.prepend(line);
    }
    return kept.join(QLatin1Char('\n'));
}

namespace {

// A login shell running `script` in a session and group of its own, reading nothing: a prompt
// fails instead of waiting for a terminal. Killed with its group after `timeoutMs`.
QProcess *startInstallShell(QObject *owner, const QString &script, int timeoutMs, bool *timedOut)
{
    auto *process = new QProcess(owner);
    process->setProgram(AgentLaunchCommand::loginShell());
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-c"), script});
    process->setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before the shell is executed. It makes the shell's pid its group id as
    // well, which lets the time-out signal the whole group by that pid.
    process->setChildProcessModifier([] { ::setsid(); });
    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    // The flag is set before the kill, so the finished handler can tell a time-out from other
    // failures. It must live as long as the process; callers see to that by holding its shared_ptr
    // in their handlers.
    QObject::connect(timer, &QTimer::timeout, process, [process, timedOut] {
        *timedOut = true;
        if (const qint64 pid = process->processId(); pid > 0)
            ProcessGroups::machine()->signalGroup(std::int32_t(pid), SIGKILL);
        process->kill();
    });
    // The time-out counts from the moment the shell is running.
    QObject::connect(process, &QProcess::started, timer, [timer, timeoutMs] { timer->start(timeoutMs); });
    process->start();
    return process;
}

// Makes a word safe from shell expansion. A quote inside it closes the quoting, is escaped, and
// opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

bool AgentInstallCommand::start(const AgentType &type, const QString &command, const std::optional<QString> &program)
{
    if (isRunning(type))
        return false;
    // Stays set through the program lookup as well, so a second start is refused until finish has
    // run.
    m_running.insert(type.id());
    auto timedOut = std::make_shared<bool>(false);
    QProcess *process = startInstallShell(this, command, m_timeoutMs, timedOut.get());
    // Copied so the message names the limit this run had, even if setTimeoutMs is called
    // meanwhile.
    const int timeoutMs = m_timeoutMs;
    connect(process, &QProcess::errorOccurred, this, [this, type, process](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by the finished signal; handling them here
        // would report the run twice.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        finish(type, {false, QStringLiteral("Bramblet couldn't run the install command: ") + process->errorString()});
    });
    connect(
        process, &QProcess::finished, this,
        [this, type, process, program, timedOut, timeoutMs](int exitCode, QProcess::ExitStatus status) {
            process->deleteLater();
            const QByteArray standardOutput = process->readAllStandardOutput();
            const QByteArray standardError = process->readAllStandardError();
            const QByteArray output = standardOutput + standardError;
            // Checked before the exit status, because the killed shell would otherwise be reported
            // as an ordinary failure. A limit of 600000 ms reads as 600 seconds.
            if (*timedOut) {
                QString message = QStringLiteral("The install command was stopped after %1 seconds without finishing.")
                                      .arg(timeoutMs / 1000.0);
                if (const QString tail = outputTail(output); !tail.isEmpty())
                    message += QLatin1Char('\n') + tail;
                finish(type, {false, message});
                return;
            }
            // A shell ended by a signal has no meaningful exit code, so -1 is passed in its place.
            if (status != QProcess::NormalExit || exitCode != 0) {
                finish(type, {false, failureMessage(standardError, status == QProcess::NormalExit ? exitCode : -1)});
                return;
            }
            AgentTypeInfo::clearExecutableCache();
            if (!program || program->isEmpty()) {
                finish(type, {true, {}});
                return;
            }
            lookUpProgram(type, *program, output);
        });
    return true;
}

void AgentInstallCommand::lookUpProgram(const AgentType &type, const QString &program, const QByteArray &output)
{
    // These paths are tried first, which saves starting another shell when the program is in one
    // of them.
    for (const QString &candidate : AgentTypeInfo::candidatePaths(program)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            finish(type, {true, {}});
            return;
        }
    }
    auto timedOut = std::make_shared<bool>(false);
    // The -- keeps a name that begins with a dash from being read as an option. The lookup gets 30
    // seconds, or the install time-out if that is shorter.
    QProcess *lookup = startInstallShell(this, QStringLiteral("command -v -- ") + shellQuoted(program),
                                         std::min(m_timeoutMs, 30000), timedOut.get());
    auto report = [this, type, program, output, lookup, timedOut](bool found) {
        lookup->deleteLater();
        if (found) {
            finish(type, {true, {}});
            return;
        }
        QString message =
            QStringLiteral("The install command finished, but %1 was not found on your PATH.").arg(program);
        if (const QString tail = outputTail(output); !tail.isEmpty())
            message += QLatin1Char('\n') + tail;
        finish(type, {false, message});
    };
    connect(lookup, &QProcess::errorOccurred, this, [report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(false);
    });
    connect(lookup, &QProcess::finished, this, [report, lookup, timedOut](int exitCode, QProcess::ExitStatus status) {
        report(!*timedOut && status == QProcess::NormalExit && exitCode == 0 &&
               !lookup->readAllStandardOutput().trimmed().isEmpty());
    });
}

void AgentInstallCommand::finish(const AgentType &type, const Result &result)
{
    // Removed before the signal, so a slot already sees the kind as idle and may start it again.
    m_running.remove(type.id());
    emit finished(type, result);
}

} // namespace bramblet
