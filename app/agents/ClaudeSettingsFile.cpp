/*
 * Changes a settings file by reading it, handing the bytes to the caller's edit, writing the
 * result to a temporary file beside the target and renaming that over it. One process-wide lock
 * covers the whole sequence. A second read just before the rename detects outside changes and
 * restarts the round, up to five times. File-system failures leave as ClaudeSettingsFileError.
 */
#include "agents/ClaudeSettingsFile.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

ClaudeSettingsFileError::ClaudeSettingsFileError(QString description)
    : Error(std::move(description))
{}

QString ClaudeSettingsFileError::domain() const
{
    return QStringLiteral("ClaudeSettingsFile");
}

namespace {

// One mutex serves all paths, so updates of different files also wait for each other. It is not
// recursive: an edit that calls update() would deadlock.
QMutex &ownerLock()
{
    static QMutex mutex;
    return mutex;
}

[[noreturn]] void fail(const QString &path, int error)
{
    throw ClaudeSettingsFileError(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// A missing file gives none, an empty one an empty array, and update() relies on that difference
// when it compares. A file that exists but cannot be opened throws, so it is not mistaken for a
// missing one.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw ClaudeSettingsFileError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// Where the bytes really go: the final target of a link, so the link itself survives.
QString writeTarget(const QString &path)
{
    QString current = path;
    // The bound ends link cycles such as a -> b -> a, which would otherwise loop forever.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        QString target = info.symLinkTarget();
        if (target.isEmpty())
            target = QFile::symLinkTarget(current);
        current = target;
    }
    throw ClaudeSettingsFileError(QStringLiteral("%1: too many levels of symbolic links").arg(path));
}

} // namespace

QString ClaudeSettingsFile::defaultPath()
{
    return paths::homeFolder() + QStringLiteral("/.claude/settings.json");
}

ClaudeSettingsFile::Outcome ClaudeSettingsFile::update(const QString &path, const Edit &edit, bool createFolder)
{
    QMutexLocker lock(&ownerLock());
    // Another program may write between our read and our replace; a few rounds settle that.
    for (int round = 0; round < 5; ++round) {
        // The edit runs again in each round, up to five times, so it must build its result from
        // the bytes it is given and not from an earlier round.
        const std::optional<QByteArray> before = readBytes(path);
        const std::optional<QByteArray> after = edit(before);
        if (!after)
            return Outcome::unchanged;

        const QString target = writeTarget(path);
        const QString folder = QFileInfo(target).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            if (!createFolder || !QDir().mkpath(folder))
                fail(folder, ENOENT);
        }
        // An existing file keeps its permission bits; a new one gets 0644.
        mode_t mode = 0644;
        struct stat st {};
        if (::stat(QFile::encodeName(target).constData(), &st) == 0)
            mode = st.st_mode & 07777;

        // The temporary file sits in the target's own folder because rename() is atomic only
        // within one file system.
        const QString temporary = folder + QStringLiteral("/.") + QFileInfo(target).fileName() + u'.' +
            json::uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
        const QByteArray tmp = QFile::encodeName(temporary);
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            fail(temporary, errno);
        qsizetype written = 0;
        int error = 0;
        // write() may take fewer bytes than offered, so the loop goes on from where it stopped.
        while (written < after->size()) {
            const ssize_t n = ::write(fd, after->constData() + written, size_t(after->size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            written += n;
        }
        // fchmod() is needed because the umask trims the mode given to open(): 0664 under umask
        // 022 would end as 0644. fsync() puts the bytes on disk before the rename makes them
        // visible.
        if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
            error = errno;
        // The descriptor is closed on failure too, but an earlier error is kept as the one to
        // report.
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlink(tmp.constData());
            fail(path, error);
        }
        // Re-check just before the replace: if the file changed since we read it, start over.
        if (readBytes(path) != before) {
            ::unlink(tmp.constData());
            continue;
        }
        if (::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0) {
            // Saved first, since unlink() may overwrite errno.
            const int e = errno;
            ::unlink(tmp.constData());
            fail(path, e);
        }
        return Outcome::written;
    }
    throw ClaudeSettingsFileError(QStringLiteral("%1 kept changing while it was being updated").arg(path));
}

} // namespace bramblet
