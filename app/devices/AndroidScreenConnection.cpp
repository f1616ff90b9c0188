/*
 * Runs adb's screen recorder as a child process and turns its output into decoded pictures.
 * start() launches a detached thread that spawns the recorder, reads its stream to the end through
 * an AndroidVideoDecoder, reaps the process and reports how the recording ended. The connection
 * and the thread both hold one locked state, so the connection can go away while the thread still
 * runs. stop() only marks that state and signals the process group; the end of the recorder's
 * output is what then ends the thread's read loop.
 */
#include "devices/AndroidScreenConnection.h"

#include "devices/AndroidVideoDecoder.h"
#include "devices/DeviceText.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bramblet {

// serial and adbPath are written in the constructor, before the thread exists, and are read
// without the lock. The two flags and processGroup change only under it.
struct AndroidScreenConnection::Shared {
    QString serial;
    QString adbPath;
    std::mutex lock;
    bool stopped = false;
    bool started = false;
    pid_t processGroup = 0; // guarded by lock; 0 once the recorder was reaped
};

namespace {

// On failure error holds an errno value, pid is 0 and both descriptors are -1. On success the
// caller must close out and err and reap pid.
struct Recorder {
    pid_t pid = 0;
    int out = -1;
    int err = -1;
    int error = 0;
};

Recorder spawnRecorder(const QString &adb, const QStringList &arguments)
{
    Recorder recorder;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these ends out of other children of the program, which could otherwise
    // hold a write end open and delay the end of the stream.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        recorder.error = errno;
        return recorder;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        recorder.error = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return recorder;
    }
    const QByteArray program = QFile::encodeName(adb);
    std::vector<QByteArray> storage{program};
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    // storage owns the bytes that argv points to, so it has to live until posix_spawn has
    // returned.
    std::vector<char *> argv;
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies on 1 and 2 don't inherit close-on-exec, so they are the pipe ends the recorder
    // keeps.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits ignored and blocked signals. Default handling and an empty mask let the
    // SIGTERM from stop() take effect whatever this process has set.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is why
    // kill(-pid) reaches it and the processes it starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns the error number instead of setting errno.
    recorder.error = ::posix_spawn(&recorder.pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (recorder.error != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        recorder.pid = 0;
        return recorder;
    }
    // This process has closed its write ends by now; with one still open here, read() on these
    // would never report the end.
    recorder.out = outPipe[0];
    recorder.err = errPipe[0];
    return recorder;
}

// The last line of the recorder's complaints that reads like an error.
std::optional<QString> recorderErrorLine(const QByteArray &err)
{
    const QStringList lines = devicetext::lines(QString::fromUtf8(err));
    // Searched from the end, so the latest complaint wins. "rror" matches both "Error" and
    // "error". The lines "ERROR: busy" and "bye" give "busy".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = devicetext::trimmed(*it);
        if (line.startsWith(u"ERROR:"))
            return devicetext::trimmed(line.mid(6));
        if (line.contains(u"rror") || line.contains(u"Exception") || line.contains(u"not found"))
            return line;
    }
    return std::nullopt;
}

void runRecording(const std::shared_ptr<AndroidScreenConnection::Shared> &shared,
                  const AndroidScreenConnection::Callbacks &callbacks)
{
    const Recorder recorder = spawnRecorder(shared->adbPath, AndroidScreenConnection::recordArguments(shared->serial));
    if (recorder.error != 0) {
        const std::lock_guard guard(shared->lock);
        if (shared->stopped)
            return;
    }
    if (recorder.error != 0) {
        if (callbacks.onEnd)
            callbacks.onEnd(QStringLiteral("adb couldn't record the screen: ") +
                                QString::fromLocal8Bit(std::strerror(recorder.error)),
                            false);
        return;
    }
    {
        const std::lock_guard guard(shared->lock);
        shared->processGroup = recorder.pid;
        // stop() may have run before the group was known and found nothing to signal. The flag it
        // left is acted on here.
        if (shared->stopped)
            ::kill(-recorder.pid, SIGTERM);
    }
    AndroidVideoDecoder decoder;
    QSize size;
    bool hadPictures = false;
    // size starts out invalid, so the first picture reports its size before it is handed on, as
    // does a later picture whose size differs from the one before.
    const auto deliver = [&](QList<AndroidVideoFrame> frames) {
        for (AndroidVideoFrame &frame : frames) {
            if (frame.image.size() != size) {
                size = frame.image.size();
                if (callbacks.onVideoSize)
                    callbacks.onVideoSize(size);
            }
            hadPictures = true;
            if (callbacks.onFrame)
                callbacks.onFrame(std::move(frame));
        }
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(recorder.out, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        deliver(decoder.feed(buffer.data(), got));
    }
    deliver(decoder.flush());
    ::close(recorder.out);
    QByteArray err;
    for (;;) {
        const ssize_t got = ::read(recorder.err, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        err.append(buffer.data(), got);
    }
    ::close(recorder.err);
    int status = 0;
    while (::waitpid(recorder.pid, &status, 0) < 0 && errno == EINTR) {}
    {
        const std::lock_guard guard(shared->lock);
        // With 0 here a later stop() sends no signal: once the process is reaped, its number may
        // be given to another one.
        shared->processGroup = 0;
        if (shared->stopped)
            return;
    }
    std::optional<QString> message;
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A clean exit after at least one picture leaves message empty, which tells the owner that the
    // recording simply ran out. A clean exit without pictures counts as a failure.
    if (!clean || !hadPictures) {
        message = recorderErrorLine(err);
        if (!message && !decoder.isValid())
            message = QStringLiteral("Bramblet couldn't set up the video decoder.");
        if (!message)
            message = hadPictures ? QStringLiteral("The screen recording ended.")
                                  : QStringLiteral("The device sent no picture of its screen.");
    }
    if (callbacks.onEnd)
        callbacks.onEnd(message, hadPictures);
}

} // namespace

AndroidScreenConnection::AndroidScreenConnection(QString serial, QString adbPath)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->serial = std::move(serial);
    m_shared->adbPath = std::move(adbPath);
}

AndroidScreenConnection::~AndroidScreenConnection()
{
    stop();
}

QStringList AndroidScreenConnection::recordArguments(const QString &serial)
{
    // exec-out passes the output on as raw bytes, the final "-" sends the video to standard
    // output, and the rate is in bits per second: 8 Mbit/s.
    return {QStringLiteral("-s"),
            serial,
            QStringLiteral("exec-out"),
            QStringLiteral("screenrecord"),
            QStringLiteral("--output-format=h264"),
            QStringLiteral("--bit-rate"),
            QStringLiteral("8000000"),
            QStringLiteral("-")};
}

void AndroidScreenConnection::start(Callbacks callbacks)
{
    {
        const std::lock_guard guard(m_shared->lock);
        // A stop() that came first is final: no thread starts after it.
        if (m_shared->started || m_shared->stopped)
            return;
        m_shared->started = true;
    }
    // The thread holds its own reference to the shared state and never touches the connection
    // object.
    std::thread([shared = m_shared, callbacks = std::move(callbacks)] {
        // Linux allows a thread name 15 characters; this one has 14.
        pthread_setname_np(pthread_self(), "Bramblet video");
        runRecording(shared, callbacks);
    }).detach();
}

void AndroidScreenConnection::stop()
{
    const std::lock_guard guard(m_shared->lock);
    if (m_shared->stopped)
        return;
    m_shared->stopped = true;
    // The group: adb and whatever it started. The read then ends and the thread finishes.
    if (m_shared->processGroup > 0)
        ::kill(-m_shared->processGroup, SIGTERM);
}

} // namespace bramblet
