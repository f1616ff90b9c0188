/*
 * Creates private folders, replaces files atomically and reads the end of a file. Failures to
 * create or write throw StorageError with the cause attached, while readFileTail gives none for a
 * file it can't open. writePrivateFile doesn't create the target's folder, so that must exist
 * first.
 */
#include "jobs/JobFiles.h"

#include "config/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::jobfiles {

namespace {

[[noreturn]] void throwErrno(const QString &what, const QString &path, int error)
{
    throw StorageError(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))),
                       UnderlyingError::fromErrno(error));
}

} // namespace

void createPrivateDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString current;
    // Goes from the root down and tries mkdir before any check, so a folder that another process
    // makes meanwhile is no error. Folders made before a failure stay.
    for (const QString &part : parts) {
        current += u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        // errno is saved before stat can overwrite it. stat follows links, so a link to a folder
        // counts as a folder.
        const int error = errno;
        struct stat st {};
        if (error == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        throwErrno(QStringLiteral("Could not create the folder"), current, error == EEXIST ? ENOTDIR : error);
    }
}

void writePrivateFile(const QByteArray &bytes, const QString &path)
{
    QSaveFile file(path);
    // With the fallback on, Qt could write straight into the target, and a failure would then
    // damage the old content.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw StorageError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()),
                           UnderlyingError::fromFileError(file.error()));
    // The mode is set on the still empty temporary file, so the content is never readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw StorageError(QStringLiteral("Could not make %1 private: %2").arg(path, file.errorString()),
                           UnderlyingError::fromFileError(file.error()));
    }
    // After a short write commit() is not reached, and the destructor discards the temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw StorageError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()),
                           UnderlyingError::fromFileError(file.error()));
}

std::optional<QString> readFileTail(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // Size 100 and limit 30 start at byte 70. A limit of zero or less gives empty text, not none.
    file.seek(size > limit ? size - std::max<qint64>(limit, 0) : 0);
    const QByteArray bytes = limit <= 0 ? QByteArray() : file.readAll();
    return QString::fromUtf8(bytes);
}

} // namespace bramblet::jobfiles
