/*
 * Builds a polling shell script, runs it detached through /bin/sh and keeps its process id, so
 * that isRunning() and cancel() can probe or end that same shell later.
 */
#include "shell/RelaunchHelper.h"

#include <QProcess>

#include <csignal>

namespace bramblet {

QString RelaunchHelper::quoted(const QString &text)
{
    QString escaped = text;
    // Each quote closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    escaped.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

QString RelaunchHelper::script(const Options &options)
{
    QString command = QStringLiteral("exec ") + quoted(options.program);
    for (const QString &argument : options.arguments) {
        command += u' ' + quoted(argument);
    }
    // The command begins with exec, so the program takes over the shell's process and the loop
    // doesn't resume after it.
    return QStringLiteral("i=0; while [ $i -lt %1 ]; do kill -0 %2 2>/dev/null || %3; sleep %4; i=$((i+1)); done")
        .arg(options.polls)
        .arg(options.watchedPid)
        .arg(command)
        .arg(options.intervalSeconds);
}

bool RelaunchHelper::start(const Options &options)
{
    qint64 pid = 0;
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), script(options)});
    process.setStandardInputFile(QProcess::nullDevice());
    // A failed start clears only m_pid; m_lastPid keeps the helper before.
    if (!process.startDetached(&pid) || pid <= 0) {
        m_pid.reset();
        return false;
    }
    m_pid = pid;
    m_lastPid = pid;
    return true;
}

bool RelaunchHelper::isRunning() const
{
    return m_pid && ::kill(pid_t(*m_pid), 0) == 0;
}

void RelaunchHelper::cancel()
{
    if (m_pid) {
        ::kill(pid_t(*m_pid), SIGTERM);
        m_pid.reset();
    }
}

} // namespace bramblet
