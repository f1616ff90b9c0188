/*
 * Helpers that put files in a temporary folder, wait on a condition and run a child program. A
 * wait through waitUntil() turns this thread's event loop between checks, so queued calls and
 * timers go on. runProgram() blocks in QProcess instead, which leaves such work standing until the
 * child ends or times out.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace bramblet::test {

QString testHome()
{
    return qEnvironmentVariable("HOME");
}

TempDir::TempDir()
    : m_dir(QDir(QDir::tempPath()).filePath(QStringLiteral("bramblet-test-XXXXXX")))
{}

QString TempDir::write(const QString &relative, const QByteArray &contents) const
{
    const QString path = filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open ends the whole test program, whereas read() answers a missing file with empty
    // bytes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qFatal("cannot write test file %s", qPrintable(path));
    }
    file.write(contents);
    return path;
}

QByteArray TempDir::read(const QString &relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            // The condition may have come true since the check above, so it gets one last look.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

ProgramResult runProgram(const QString &program, const QStringList &arguments, const QByteArray &stdinBytes,
                         int timeoutMs, const QString &workingDirectory)
{
    ProgramResult result;
    QProcess process;
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    process.start(program, arguments);
    // Start and finish each get the full time-out: with 30000, a call can take about 60 s before
    // the kill.
    if (!process.waitForStarted(timeoutMs)) {
        return result;
    }
    if (!stdinBytes.isEmpty()) {
        process.write(stdinBytes);
    }
    // Ends the child's standard input, without which a program reading to its end would never
    // finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(2000);
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (!result.timedOut && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

QString builtProgram(const QString &name)
{
    return QStringLiteral(BRAMBLET_BIN_DIR) + QLatin1Char('/') + name;
}

} // namespace bramblet::test
