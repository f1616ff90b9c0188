/*
 * Puts generated launch files on disk and swaps the markers in a launch for their real paths.
 * `write` opens the runtime folder, then the root and session folders, each relative to the
 * descriptor of the one above, empties the session folder and writes the files one by one. The map
 * it returns is meant for `applyPaths`, which must run before the agent starts, since until then
 * the arguments hold markers. Failures surface as AgentLaunchFilesError, and errno is saved before
 * any cleanup call can change it.
 */
#include "agents/AgentLaunchFiles.h"

#include "model/RuntimeFolder.h"

#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

AgentLaunchFilesError::AgentLaunchFilesError(QString description)
    : Error(std::move(description))
{}

QString AgentLaunchFilesError::domain() const
{
    return QStringLiteral("AgentLaunchFiles");
}

namespace AgentLaunchFiles {

namespace {

const char *kFolderName = "bramblet-agent-launch";

[[noreturn]] void fail(const QString &what, int error)
{
    throw AgentLaunchFilesError(QStringLiteral("Couldn't write the agent's launch settings: %1: %2")
                                    .arg(what, QString::fromLocal8Bit(std::strerror(error))));
}

// Owns one descriptor and closes it on scope exit, also when an exception passes. It can't be
// copied, as two owners would close the same number twice; -1 means none.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens (creating when missing) a folder below `parent` without following links, and insists that
// it is ours and closed to everyone else.
int openPrivateFolder(int parent, const QByteArray &name, const QString &shownPath)
{
    // An existing folder is accepted here; the checks further down decide whether it may be used.
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        fail(shownPath, errno);
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(shownPath, errno);
    // Looks at the opened descriptor rather than the name, so the answer holds for the very folder
    // used from here on.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fail(shownPath, e);
    }
    // 077 covers the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        throw AgentLaunchFilesError(
            QStringLiteral("Couldn't write the agent's launch settings: %1 is not a private folder of this user")
                .arg(shownPath));
    }
    return fd;
}

// Removes everything below the open folder, never following a link.
void removeContents(int dirFd, const QString &shownPath)
{
    // fdopendir takes over the descriptor it gets and closedir closes it, so a copy is handed in
    // and `dirFd` stays usable. The copy shares its read position with the original, hence the
    // rewind before reading.
    const int copy = ::dup(dirFd);
    if (copy < 0)
        fail(shownPath, errno);
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        const int e = errno;
        ::close(copy);
        fail(shownPath, e);
    }
    ::rewinddir(dir);
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Tries a plain unlink first, which removes a link itself and not its target. A folder
        // answers EISDIR on Linux or EPERM elsewhere, and only those two lead on to the recursive
        // branch.
        if (::unlinkat(dirFd, name, 0) == 0)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            const int e = errno;
            ::closedir(dir);
            fail(shownPath, e);
        }
        const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            const int e = errno;
            ::closedir(dir);
            fail(shownPath, e);
        }
        removeContents(child, shownPath);
        ::close(child);
        // A folder can be removed only once it is empty, so this follows the recursive call.
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
            const int e = errno;
            ::closedir(dir);
            fail(shownPath, e);
        }
    }
    ::closedir(dir);
}

bool isPlainName(const QString &name)
{
    // Such a name is a single path step: no separator, no way to the parent folder, and no null
    // character that would cut the C string short.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
        !name.contains(QChar(0));
}

void writeAtomically(int dirFd, const QByteArray &name, const QByteArray &contents, const QString &shownPath)
{
    // The temporary file lives in the target folder because a rename is atomic only within one
    // file system. For "a.json" the name is ".a.json.", a fresh UUID and ".tmp"; O_EXCL then
    // insists that it is new.
    const QByteArray temporary = "." + name + "." + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp";
    const int fd = ::openat(dirFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(shownPath, errno);
    qsizetype written = 0;
    while (written < contents.size()) {
        // A write may take fewer bytes than offered: with 10 bytes and a first result of 4, the
        // next round sends 6 from offset 4.
        const ssize_t n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so EIO stands in for it.
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlinkat(dirFd, temporary.constData(), 0);
            fail(shownPath, e);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlinkat(dirFd, temporary.constData(), 0);
        fail(shownPath, e);
    }
    // Replaces an older file in one step, so a reader finds either the old contents or the
    // complete new ones.
    if (::renameat(dirFd, temporary.constData(), dirFd, name.constData()) != 0) {
        const int e = errno;
        ::unlinkat(dirFd, temporary.constData(), 0);
        fail(shownPath, e);
    }
}

} // namespace

QString rootFolder()
{
    QString runtime;
    try {
        runtime = paths::privateRuntimeFolder();
    } catch (const Error &e) {
        // Wraps the error of the runtime folder so that callers meet one error type.
        throw AgentLaunchFilesError(QStringLiteral("Couldn't write the agent's launch settings: ") + e.description());
    }
    return runtime + u'/' + QString::fromLatin1(kFolderName);
}

QMap<QString, QString> write(const QList<GeneratedFile> &files, const QString &sessionId)
{
    if (files.isEmpty())
        return {};
    if (!isPlainName(sessionId))
        throw AgentLaunchFilesError(
            QStringLiteral("Couldn't write the agent's launch settings: bad session identifier \"%1\"").arg(sessionId));
    const QString root = rootFolder();
    // Drops the last path step, which `rootFolder` added: "/run/x/bramblet-agent-launch" becomes
    // "/run/x".
    const QString runtime = root.section(u'/', 0, -2);
    // The runtime folder itself must be ours and private too; the system makes it so.
    Fd runtimeFd(::open(runtime.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (runtimeFd.get() < 0)
        fail(runtime, errno);
    Fd rootFd(openPrivateFolder(runtimeFd.get(), kFolderName, root));
    const QString sessionPath = root + u'/' + sessionId;
    Fd sessionFd(openPrivateFolder(rootFd.get(), sessionId.toLocal8Bit(), sessionPath));
    // Clears what an earlier launch of the same session left, so only files of this call remain.
    removeContents(sessionFd.get(), sessionPath);

    QMap<QString, QString> paths;
    for (const GeneratedFile &file : files) {
        // Empty steps vanish, so "a//b" reads as "a/b", while "a/../b" is refused by isPlainName.
        const QStringList parts = file.relativePath.split(u'/', Qt::SkipEmptyParts);
        if (parts.isEmpty() || !std::all_of(parts.begin(), parts.end(), isPlainName))
            throw AgentLaunchFilesError(
                QStringLiteral("Couldn't write the agent's launch settings: bad file path \"%1\"")
                    .arg(file.relativePath));
        // Each parent folder is opened below the last; none may be a link.
        int parent = ::dup(sessionFd.get());
        QString shown = sessionPath;
        // Stops before the last part: for "a/b/c.json" it opens "a", then "b" inside it, and
        // leaves "c.json" as the file name. Only the innermost descriptor is kept open.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            shown += u'/' + parts.at(i);
            int next = -1;
            try {
                next = openPrivateFolder(parent, parts.at(i).toLocal8Bit(), shown);
            } catch (...) {
                ::close(parent);
                throw;
            }
            ::close(parent);
            parent = next;
        }
        Fd parentFd(parent);
        const QString absolute = sessionPath + u'/' + parts.join(u'/');
        writeAtomically(parentFd.get(), parts.last().toLocal8Bit(), file.contents.toUtf8(), absolute);
        if (file.relativePath.contains(QLatin1String("claude-settings")))
            paths.insert(QString::fromLatin1(AgentLaunchPreparation::kClaudeSettingsMarker), absolute);
    }
    return paths;
}

void applyPaths(const QMap<QString, QString> &paths, QStringList &arguments, QMap<QString, QString> &environment)
{
    for (QString &a : arguments) {
        // Compares whole strings; a marker inside a longer argument such as "--x=marker" stays as
        // it is.
        if (paths.contains(a))
            a = paths.value(a);
    }
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (paths.contains(it.value()))
            it.value() = paths.value(it.value());
    }
}

} // namespace AgentLaunchFiles
} // namespace bramblet
