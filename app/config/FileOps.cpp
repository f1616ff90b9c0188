/*
 * Implements the file primitives of the profile storage on Qt and POSIX calls, turning failures
 * into a StorageError through one local helper, with the system or Qt error attached where there
 * is one. Replacing writes fill a temporary file beside the target and rename it over, so a reader
 * sees the old bytes or the new ones. Durable operations then sync the folder that holds the
 * changed name. The only shared state is the test hook, which has no lock, so it has to be set
 * while no other thread is syncing.
 */
#include "config/FileOps.h"

#include "config/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bramblet::fileops {

namespace {

// The error's code stays the system's number it wraps, as it always was; the underlying error
// says whose numbering that is.
[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason,
                       std::optional<UnderlyingError> underlying = std::nullopt)
{
    const QString description = QStringLiteral("Could not %1 %2: %3").arg(what, path, reason);
    if (underlying) {
        throw StorageError(description, std::move(*underlying));
    }
    throw StorageError(description);
}

std::function<void(const QString &)> &folderSyncHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

} // namespace

void setFolderSyncHookForTesting(std::function<void(const QString &folder)> hook)
{
    folderSyncHook() = std::move(hook);
}

void syncFolder(const QString &folder)
{
    // An empty path stands for the current directory, which open() would otherwise reject.
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    // O_DIRECTORY makes a plain file fail here, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        fail(QStringLiteral("sync the folder"), folder, QString::fromLocal8Bit(std::strerror(error)),
             UnderlyingError::fromErrno(error));
    }
    int result = 0;
    do {
        // A signal can interrupt fsync before it is done, so EINTR means try again, not failure.
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Saved at once, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; there is nothing more to do on them.
    if (result != 0 && error != EINVAL && error != ENOTSUP) {
        fail(QStringLiteral("sync the folder"), folder, QString::fromLocal8Bit(std::strerror(error)),
             UnderlyingError::fromErrno(error));
    }
    // Also reached when the file system answered EINVAL or ENOTSUP, since those count as done.
    if (folderSyncHook()) {
        folderSyncHook()(folder);
    }
}

bool exists(const QString &path)
{
    // QFileInfo::exists() follows links and answers false for a dangling one; the second test
    // makes such a link count as taking up its name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("read"), path, file.errorString(), UnderlyingError::fromFileError(file.error()));
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a cut file would
    // pass as a whole one.
    if (file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("read"), path, file.errorString(), UnderlyingError::fromFileError(file.error()));
    }
    return bytes;
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so a short write (a full disk, a size limit) is seen here; a buffered one could
    // fail only inside commit(), which then still put the cut file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("write"), path, file.errorString(), UnderlyingError::fromFileError(file.error()));
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        // Taken before cancelWriting(), which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(QStringLiteral("write"), path, reason, UnderlyingError::fromFileError(file.error()));
    }
    // A throw from here comes after the replacement: the new bytes are already in place, only
    // their survival of a power cut is uncertain.
    syncFolder(QFileInfo(path).absolutePath());
}

void writeAtomicallyWithoutSync(const QString &path, const QByteArray &bytes)
{
    // Beside the target, so the replacement is one rename within a file system.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        fail(QStringLiteral("write"), path, file.errorString(), UnderlyingError::fromFileError(file.error()));
    }
    // This file is buffered, so flush() brings out a full disk before the rename. Until
    // auto-removal is switched off below, a failure deletes the temporary file and leaves the
    // target as it was.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        fail(QStringLiteral("write"), path, file.errorString(), UnderlyingError::fromFileError(file.error()));
    }
    file.close();
    // The POSIX call replaces an existing target in one step, whereas QFile::rename() refuses when
    // the target exists.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        fail(QStringLiteral("write"), path, QString::fromLocal8Bit(std::strerror(error)),
             UnderlyingError::fromErrno(error));
    }
    file.setAutoRemove(false); // it is the target now
}

void makeFolder(const QString &path)
{
    if (QFileInfo(path).isDir()) {
        return;
    }
    // mkpath() gives no reason for a failure, so the message is chosen by whether something
    // already has the name.
    if (!QDir().mkpath(path)) {
        fail(QStringLiteral("create the folder"), path,
             exists(path) ? QStringLiteral("a file is in the way")
                          : QStringLiteral("permission denied or no space left"));
    }
}

void removeFile(const QString &path)
{
    // A missing file is an error here, so callers that allow for one test exists() first.
    QFile file(path);
    if (!file.remove()) {
        fail(QStringLiteral("remove"), path, file.errorString(), UnderlyingError::fromFileError(file.error()));
    }
}

void removeRecursively(const QString &path)
{
    QFileInfo info(path);
    // A link to a folder is removed as a link; what it points to stays untouched. A path that does
    // not exist is no error.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively()) {
            fail(QStringLiteral("remove"), path, QStringLiteral("permission denied"));
        }
    } else if (exists(path)) {
        removeFile(path);
    }
}

void copy(const QString &from, const QString &to)
{
    const QFileInfo info(from);
    if (info.isDir() && !info.isSymLink()) {
        // mkdir() rather than mkpath(): an existing target or a missing parent fails instead of
        // being merged into or created.
        if (!QDir().mkdir(to)) {
            fail(QStringLiteral("create the folder"), to,
                 exists(to) ? QStringLiteral("it already exists") : QStringLiteral("permission denied"));
        }
        // Hidden and System bring in dot files and dangling links, which a plain listing would
        // silently leave out of the copy.
        const QStringList names =
            QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // A failure part way throws and leaves what was copied so far in the target; cleaning up
        // is the caller's task.
        for (const QString &name : names) {
            copy(QDir(from).filePath(name), QDir(to).filePath(name));
        }
        return;
    }
    QFile file(from);
    // QFile::copy() never overwrites, so an existing target fails here.
    if (!file.copy(to)) {
        fail(QStringLiteral("copy"), from + QStringLiteral(" to ") + to, file.errorString(),
             UnderlyingError::fromFileError(file.error()));
    }
}

void rename(const QString &from, const QString &to)
{
    QFile file(from);
    // Fails when the target exists, so callers clear or choose the name beforehand.
    if (!file.rename(to)) {
        fail(QStringLiteral("move"), from + QStringLiteral(" to ") + to, file.errorString(),
             UnderlyingError::fromFileError(file.error()));
    }
    // The folder that gained the name is synced before the one that lost it. A move within one
    // folder needs a single sync.
    const QString target = QFileInfo(to).absolutePath();
    syncFolder(target);
    if (const QString source = QFileInfo(from).absolutePath(); source != target) {
        syncFolder(source);
    }
}

QStringList list(const QString &folder, bool includeHidden)
{
    QDir dir(folder);
    if (!dir.exists()) {
        fail(QStringLiteral("list"), folder, QStringLiteral("no such folder"));
    }
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden) {
        filters |= QDir::Hidden;
    }
    const QStringList names = dir.entryList(filters, QDir::Name);
    // entryList() returns an empty list for a folder it may not read, which would look like an
    // empty folder without this check.
    if (!QFileInfo(folder).isReadable()) {
        fail(QStringLiteral("list"), folder, QStringLiteral("permission denied"));
    }
    QStringList visible;
    for (const QString &name : names) {
        if (includeHidden || !name.startsWith(QLatin1Char('.'))) {
            visible.append(name);
        }
    }
    return visible;
}

std::optional<QString> copyAside(const QString &path, const QDateTime &when, bool skipIfAlreadyCopied)
{
    if (!exists(path)) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Only the last suffix is cut, so a.b.json gives the stem a.b.
    const QString stem = info.completeBaseName();
    const QString prefix = stem + QStringLiteral(".unreadable-");
    if (skipIfAlreadyCopied) {
        // An unreadable original throws here, before any copy is attempted.
        const QByteArray bytes = read(path);
        const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            const QString candidate = QDir(folder).filePath(name);
            QFile file(candidate);
            // An earlier copy that cannot be opened is passed over, at worst costing one more
            // copy.
            if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes) {
                return candidate;
            }
        }
    }
    // The C locale keeps the stamp in plain ASCII digits whatever the user's language.
    const QString stamp = QLocale::c().toString(when.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = QDir(folder).filePath(prefix + stamp + QStringLiteral(".json"));
    // For state.json and a stamp S the names tried are state.unreadable-S.json,
    // state.unreadable-S-2.json, state.unreadable-S-3.json and so on, so an earlier copy is not
    // replaced.
    for (int n = 2; exists(candidate); ++n) {
        candidate =
            QDir(folder).filePath(prefix + stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json"));
    }
    copy(path, candidate);
    return candidate;
}

} // namespace bramblet::fileops
