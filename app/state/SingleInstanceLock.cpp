/*
 * Keeps one instance of the application per user by holding a flock on a file in a private folder,
 * backed by a name on the session bus. acquire takes the file lock first, then the bus name, and
 * only then listens on a local socket. An instance that is turned away calls requestRaise, which
 * reaches the holder through the socket or, failing that, the bus; both ways end in
 * raiseRequested. release undoes the steps, with the file lock last.
 */
#include "state/SingleInstanceLock.h"

#include "model/TestRun.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

// Plain literals: a lock may be taken while static objects of other files are still being made.
constexpr char kObjectPath[] = "/dev/bramblet/app";
constexpr char kInterface[] = "dev.bramblet.app.Instance";
// The newline is part of the protocol: both sides wait for a whole line and compare it with its
// ending.
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SingleInstanceLock::SingleInstanceLock(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

// Gives for example /run/user/1000/bramblet, or /tmp/bramblet-1000 when the runtime folder is
// unset or is no folder. processHoldsInstanceLock recognises the lock by a folder name that starts
// with "bramblet", so the two must change together.
QString SingleInstanceLock::defaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/bramblet");
    }
    return QDir::tempPath() + QStringLiteral("/bramblet-%1").arg(getuid());
}

// Tests use a name of their own, so a test run and a running application do not take each other
// for a second instance.
QString SingleInstanceLock::busName()
{
    return isTestRun() ? QStringLiteral("dev.bramblet.app.tests") : QStringLiteral("dev.bramblet.app");
}

QString SingleInstanceLock::lockFilePath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(kLockFileName);
}

// Calling it again while the lock is held changes nothing. heldByAnother leaves m_error empty;
// failed comes with a text in it.
SingleInstanceLock::Outcome SingleInstanceLock::acquire()
{
    if (isHeld()) {
        return Outcome::acquired;
    }
    m_error.clear();
    const QByteArray folder = QFile::encodeName(m_folder);
    // A folder that already exists is fine at this point; its owner and mode are checked next.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("Couldn't create %1: %2").arg(m_folder, errnoText(errno));
        return Outcome::failed;
    }
    // The fallback folder sits in the shared temporary folder: use it only when it is ours alone.
    struct stat info {};
    // lstat does not follow a link, so a symbolic link in place of the folder is refused. Mode
    // 0755 passes, 0775 does not: only write access for others matters here.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        m_error = QStringLiteral("%1 is not a folder that only this user can change").arg(m_folder);
        return Outcome::failed;
    }
    const QByteArray path = QFile::encodeName(lockFilePath());
    // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
    // lock after this process ends. O_NOFOLLOW refuses a link in place of the lock file.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Couldn't open %1: %2").arg(lockFilePath(), errnoText(errno));
        return Outcome::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Outcome::heldByAnother;
        }
        m_error = QStringLiteral("Couldn't lock %1: %2").arg(lockFilePath(), errnoText(error));
        return Outcome::failed;
    }
    // From here release() owns the descriptor; the failures above had to close it themselves.
    m_fd = fd;
    // For people looking at the folder; nothing reads it back.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied only once the lock is ours, so a second instance does not wipe the holder's number.
    // Without the truncation, writing 99 over 12345 would leave 45 on a second line. A failure
    // here does not affect the lock.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    }

    claimBusName();
    // claimBusName gives the lock back when the name is already taken, so the lock has to be
    // checked again.
    if (!isHeld()) {
        return Outcome::heldByAnother;
    }
    // A socket that cannot listen sets m_error but does not change the outcome: the lock is held
    // all the same.
    listenForRaise();
    return Outcome::acquired;
}

// Without a session bus the file lock alone decides.
void SingleInstanceLock::claimBusName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusConnectionInterface *names = bus.interface();
    if (names != nullptr && names->isServiceRegistered(busName()).value()) {
        // Another instance with another runtime folder shares this session.
        release();
        return;
    }
    m_ownsBusName = bus.registerService(busName());
    if (m_ownsBusName) {
        bus.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportScriptableSlots);
    }
}

void SingleInstanceLock::listenForRaise()
{
    const QString socketPath = m_folder + QLatin1Char('/') + QLatin1String(kSocketName);
    // Whatever socket file is there was left by an instance that has ended: we hold the lock.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    // Has to be set before listen, which creates the socket file with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        m_error = QStringLiteral("Couldn't listen on %1: %2").arg(socketPath, m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto answer = [this, socket] {
                // An incomplete line stays in the buffer until the next readyRead brings the rest.
                if (!socket->canReadLine()) {
                    return;
                }
                if (socket->readLine() == kRaiseRequest) {
                    socket->write(kRaiseAnswer);
                    // Sent off before the signal, so the asking process does not wait for whatever
                    // the raise sets going.
                    socket->flush();
                    emit raiseRequested();
                }
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, answer);
            answer(); // the request may have come with the connection
        }
    });
}

// The timeout applies to each wait, not to the whole call, so the total can be several times as
// long. The bus also reaches an instance that uses another runtime folder.
bool SingleInstanceLock::requestRaise(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_folder + QLatin1Char('/') + QLatin1String(kSocketName));
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(kRaiseRequest);
        if (socket.waitForBytesWritten(timeoutMs)) {
            // The answer may come in pieces; the loop ends at a whole line or when a wait brings
            // nothing.
            while (!socket.canReadLine() && socket.waitForReadyRead(timeoutMs)) {}
            if (socket.readLine() == kRaiseAnswer) {
                return true;
            }
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(busName(), QLatin1String(kObjectPath),
                                                             QLatin1String(kInterface), QStringLiteral("Raise"));
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

// The bus counterpart of the socket request; requestRaise calls it by this exact name.
void SingleInstanceLock::Raise()
{
    emit raiseRequested();
}

// Looks through the process's open descriptors in /proc for a lock file with a flock on it. Where
// the system withholds the details, the answer is true.
bool SingleInstanceLock::processHoldsInstanceLock(std::int32_t pid)
{
    if (pid <= 0) {
        return false;
    }
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    QDir fds(fdFolder);
    if (!fds.exists()) {
        return false; // no such process
    }
    // QDir::System is needed to list links whose target is no ordinary path, such as sockets and
    // pipes.
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty() && ::access(QFile::encodeName(fdFolder).constData(), R_OK | X_OK) != 0) {
        return true; // another user's process: it may be an instance, so it is one
    }
    for (const QString &fd : entries) {
        const QString target = QFileInfo(fdFolder + QLatin1Char('/') + fd).symLinkTarget();
        if (QFileInfo(target).fileName() != QLatin1String(kLockFileName) ||
            !QFileInfo(target).dir().dirName().startsWith(QLatin1String("bramblet"))) {
            continue;
        }
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly)) {
            return true;
        }
        for (const QByteArray &line : info.readAll().split('\n')) {
            // Having the file open is not enough: fdinfo shows a lock line only for a descriptor
            // that holds a lock.
            if (line.startsWith("lock:") && line.contains("FLOCK")) {
                return true;
            }
        }
    }
    return false;
}

// The socket goes before the lock: the next holder creates a socket at the same path, and closing
// ours later could remove it. Each part resets its field, so a second call, as from the
// destructor, does nothing.
void SingleInstanceLock::release()
{
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_ownsBusName) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(kObjectPath));
        bus.unregisterService(busName());
        m_ownsBusName = false;
    }
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace bramblet
