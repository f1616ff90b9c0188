/*
 * Picks the folder for private run-time files: an absolute, existing XDG_RUNTIME_DIR wins,
 * otherwise a per-user folder is made if needed and checked through an open descriptor.
 */
#include "model/RuntimeFolder.h"

#include "model/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::paths {

QString privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && QFileInfo(runtime).isDir())
        return runtime;
    // The fallback sits in the shared temporary folder: anyone could have made it first.
    const QString folder = QDir::tempPath() + QStringLiteral("/bramblet-%1").arg(::getuid());
    const QByteArray encoded = QFile::encodeName(folder);
    const auto failure = [&](int error) {
        return Error(QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    };
    // An existing folder is normal after an earlier run, so EEXIST passes and the checks below
    // decide.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw failure(errno);
    // O_NOFOLLOW refuses a symbolic link as the last path component, and the descriptor keeps
    // fstat and fchmod on the same folder even if its name is reused meanwhile.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw failure(errno);
    struct stat info {};
    // A folder with mode 0755 passes here and is narrowed to 0700 next; 0775 fails because its
    // group may write.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
    const bool closed = ours && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!closed)
        throw Error(QStringLiteral("%1 is not a private folder of this user").arg(folder));
    return folder;
}

} // namespace bramblet::paths
