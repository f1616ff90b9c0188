/*
 * Runs adb as a child process and moves its output through receive(), the parser and a delayed
 * flush to the callback. An exit leads through processEnded() to a delayed start(). Late events
 * are told apart by comparing the process with m_process, and late timers by two ticket counters.
 * stop() is final: start() does nothing afterwards.
 */
#include "devices/AndroidCrashStream.h"

#include "devices/AndroidDevices.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

#include <unistd.h>

namespace bramblet {

AndroidCrashStream::AndroidCrashStream(QString serial, std::function<void(const QList<DeviceCrash> &)> onCrashes,
                                       Later later)
    : m_serial(std::move(serial))
    , m_onCrashes(std::move(onCrashes))
    , m_later(std::move(later))
{}

AndroidCrashStream::~AndroidCrashStream()
{
    stop();
}

QString AndroidCrashStream::followScript()
{
    // exec keeps the shell's pid, so the number printed first is logcat's own. The date is taken
    // on the device, so its clock decides what counts as new.
    return QStringLiteral("echo bramblet-pid $$; exec logcat -b crash -v threadtime -v epoch -T \"$(date +%s).000\"");
}

// 0 or 1 failures give 5 seconds, then 10, 20 and 40; from the fifth on it is 60.
std::chrono::milliseconds AndroidCrashStream::restartPause(int failures)
{
    const int exponent = std::max(0, failures - 1);
    const qint64 seconds = exponent >= 4 ? 60 : std::min<qint64>(60, 5LL << exponent);
    return std::chrono::seconds(seconds);
}

// The pid is text from the device that ends up in a shell line, so anything but digits gives no
// command.
std::optional<QString> AndroidCrashStream::killCommand(const QString &pid)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(pid).hasMatch())
        return std::nullopt;
    return QStringLiteral("kill ") + pid;
}

void AndroidCrashStream::runLater(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (m_later)
        m_later(delay, std::move(work));
    else
        QTimer::singleShot(delay, this, std::move(work));
}

void AndroidCrashStream::start()
{
    if (m_isStopped || m_process)
        return;
    const std::optional<QString> adb = AndroidDevices::adbPath();
    if (!adb)
        return;
    auto *process = new QProcess(this);
    process->setProgram(*adb);
    process->setArguments({QStringLiteral("-s"), m_serial, QStringLiteral("shell"), followScript()});
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    // Makes the child lead its own process group, which stop() signals as a whole.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            receive(process->readAllStandardOutput());
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process != m_process)
            return;
        receive(process->readAllStandardOutput());
        process->deleteLater();
        processEnded();
    });
    // A failed start emits no finished signal, so it is cleaned up here; other errors are left to
    // that handler.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_process)
            return;
        process->deleteLater();
        m_process = nullptr;
        scheduleRestart();
    });
    // Set before start(), as the handlers ignore a process that isn't m_process.
    m_process = process;
    process->start();
}

// Splits on bytes before decoding, so a line or UTF-8 character cut between two reads waits in
// m_pending. "bramblet-pid 4711" sets the pid and resets the failure count.
void AndroidCrashStream::receive(const QByteArray &bytes)
{
    if (m_isStopped || bytes.isEmpty())
        return;
    m_pending += bytes;
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.constData(), end);
        m_pending.remove(0, end + 1);
        if (!m_remotePid && line.startsWith(u"bramblet-pid ")) {
            m_remotePid = line.mid(13).trimmed();
            m_failures = 0;
            continue;
        }
        m_parser.feed(line);
    }
    if (!m_parser.isEmpty())
        scheduleFlush();
}

// Each call outdates the timer before it: reads at 0 and 1 second flush once, at 2.5.
void AndroidCrashStream::scheduleFlush()
{
    const quint64 ticket = ++m_flushTicket;
    runLater(std::chrono::milliseconds(1500), [self = QPointer(this), ticket] {
        if (self && !self->m_isStopped && self->m_flushTicket == ticket)
            self->flushCrashes();
    });
}

QCoro::Task<> AndroidCrashStream::flushCrashes()
{
    const QPointer<AndroidCrashStream> self(this);
    const QString serial = m_serial;
    const std::optional<QSet<QString>> packages = co_await AndroidCrashes::installedPackages(serial);
    // The stream may have been deleted or stopped during the wait.
    if (!self || self->m_isStopped)
        co_return;
    const QList<DeviceCrash> batch = self->m_parser.crashes(packages.value_or(QSet<QString>()));
    self->m_parser.clear();
    if (!batch.isEmpty() && self->m_onCrashes)
        self->m_onCrashes(batch);
}

void AndroidCrashStream::processEnded()
{
    m_process = nullptr;
    m_remotePid.reset();
    // Half a line left over would otherwise be glued to the next run's pid line and hide it.
    m_pending.clear();
    if (m_isStopped)
        return;
    ++m_failures;
    scheduleRestart();
}

void AndroidCrashStream::scheduleRestart()
{
    const quint64 ticket = ++m_restartTicket;
    runLater(restartPause(m_failures), [self = QPointer(this), ticket] {
        if (self && self->m_restartTicket == ticket)
            self->start();
    });
}

void AndroidCrashStream::stop()
{
    if (m_isStopped)
        return;
    m_isStopped = true;
    ++m_flushTicket;
    ++m_restartTicket;
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        // Without a valid pid, kill(0) would hit this program's own group.
        if (process->processId() > 0)
            ::kill(-pid_t(process->processId()), SIGTERM);
        // Reaped in the background; it must not block whoever stops the stream.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // As a child, the process would be destroyed along with the stream.
        process->setParent(nullptr);
    }
    if (const std::optional<QString> pid = std::exchange(m_remotePid, std::nullopt)) {
        // The local adb's end leaves the logcat on the device running; this ends it.
        if (const auto command = killCommand(*pid))
            [](QString serial, QString line) -> QCoro::Task<> {
                // Parameters rather than captures: the strings live in the coroutine, which may
                // outlast both lambda and stream.
                const QStringList arguments{QStringLiteral("shell"), line};
                co_await AndroidDevices::runAdb(serial, arguments, 5);
            }(m_serial, *command);
    }
}

} // namespace bramblet
