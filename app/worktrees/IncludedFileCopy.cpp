/*
 * Makes one new directory entry from a regular file or a symbolic link. Both entry points open the
 * parent folder first and hand its descriptor and a bare name to copyInto, so creating the entry,
 * checking it and removing it after a failure all act inside that opened folder, even if a path
 * above it is renamed meanwhile. copyInto creates the entry, copyData fills it, and errno values
 * become text on the way out. copy adds the walk down from the worktree and skips a target that
 * exists, which cloneOrCopyItem reports as an error.
 */
#include "worktrees/IncludedFileCopy.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::IncludedFileCopy {

namespace {

// Owns one file descriptor, so the early returns below need no close of their own. -1 means it
// holds none, and a move leaves -1 behind, which keeps two objects from closing the same
// descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Without this check, moving an object onto itself would close the descriptor and then
        // keep its number.
        if (this != &other) {
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &text)
{
    return QFile::encodeName(text);
}

// Copies the bytes of `from` into `to`: a shared-block clone, else kernel copies, else plain reads
// and writes (for file systems that refuse both). Gives 0 or an errno.
int copyData(int from, int to)
{
    // A refused clone isn't an error yet: whatever the errno, the kernel copy is tried next.
    if (::ioctl(to, FICLONE, from) == 0) {
        return 0;
    }
    bool kernelCopies = true;
    while (kernelCopies) {
        // Null offsets make the kernel advance both file positions, so the next call resumes where
        // this one stopped. A call may copy less than the 1 GiB asked for; only 0, the end of
        // `from`, ends the loop with success.
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) {
            return 0;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            // These errors say this way of copying isn't available here, such as EXDEV between two
            // file systems, so the plain loop takes over. Any other error is returned as the
            // failure.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernelCopies = false;
                break;
            }
            return errno;
        }
    }
    // Start over: a kernel copy that gave up did so before writing anything.
    if (::lseek(from, 0, SEEK_SET) < 0 || ::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) < 0) {
        return errno;
    }
    char buffer[1 << 16];
    while (true) {
        const ssize_t read = ::read(from, buffer, sizeof buffer);
        if (read == 0) {
            return 0;
        }
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        ssize_t written = 0;
        // A write may take only part of the buffer: of 65536 bytes read, a first write of 40000
        // leaves 25536, which the next one sends from offset 40000.
        while (written < read) {
            const ssize_t n = ::write(to, buffer + written, size_t(read - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            written += n;
        }
    }
}

// Makes `name` in the folder `parent` as a copy of the file or link at `source`. The new entry is
// made exclusively; on failure only that entry goes again. Gives none or the error text.
std::optional<QString> copyInto(const QString &source, int parent, const QByteArray &name)
{
    const QByteArray sourcePath = encoded(source);
    struct stat info {};
    // lstat looks at the entry itself, so a link is made again with the same text and isn't
    // replaced by the file it points to.
    if (::lstat(sourcePath.constData(), &info) != 0) {
        return errorText(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        // A reported size of 0 gives no length to go by, so 4096 bytes are allowed for; a 10-byte
        // link text gets 11. readlink writes no terminator, hence the truncate to the length it
        // returned.
        QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(sourcePath.constData(), link.data(), size_t(link.size()));
        if (length < 0) {
            return errorText(errno);
        }
        link.truncate(length);
        if (::symlinkat(link.constData(), parent, name.constData()) != 0) {
            return errno == EEXIST ? QStringLiteral("A file with the same name is already there.") : errorText(errno);
        }
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return QStringLiteral("Only files and links are copied.");
    }
    // The entry may have become a link since lstat; O_NOFOLLOW makes the open fail then.
    const Descriptor from(::open(sourcePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.isValid()) {
        return errorText(errno);
    }
    const Descriptor to(
        ::openat(parent, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
    if (!to.isValid()) {
        return errno == EEXIST ? QStringLiteral("A file with the same name is already there.") : errorText(errno);
    }
    struct stat made {};
    ::fstat(to.get(), &made);
    int error = copyData(from.get(), to.get());
    // The umask cuts the mode given to openat, so it is set again here: under umask 022 a 0666
    // source is created as 0644 and becomes 0666.
    if (error == 0 && ::fchmod(to.get(), info.st_mode & 07777) != 0) {
        error = errno;
    }
    if (error == 0) {
        return std::nullopt;
    }
    // Remove the file this call made, and nothing that may have taken its name since.
    struct stat now {};
    if (::fstatat(parent, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
        now.st_ino == made.st_ino) {
        ::unlinkat(parent, name.constData(), 0);
    }
    return errorText(error);
}

} // namespace

std::optional<QString> cloneOrCopyItem(const QString &source, const QString &target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    // `/x/a` splits into `/x` and `a`. For `/a` the slash is at 0 and the part before it is empty,
    // so the root is named outright.
    const QString folder = slash <= 0 ? QStringLiteral("/") : target.left(slash);
    const Descriptor parent(::open(encoded(folder).constData(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!parent.isValid()) {
        return errorText(errno);
    }
    return copyInto(source, parent.get(), encoded(target.mid(slash + 1)));
}

Result copy(const QString &repository, const QString &worktree, const QString &relative)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    // Checked before anything is opened or made. Empty parts are already dropped, so `a//b` counts
    // as a, then b.
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) {
        return {Outcome::failed, QStringLiteral("The path leaves the worktree.")};
    }
    Descriptor folder(::open(encoded(worktree).constData(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!folder.isValid()) {
        return {Outcome::failed, errorText(errno)};
    }
    // Walk down, making missing folders, and never through a link: a folder that is a link (say
    // one committed on the branch) may lead anywhere, so the copy stops there.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        // The last part is the file and isn't walked: `a/b/c` opens or makes a, then b inside it.
        const QByteArray name = encoded(parts.at(i));
        Descriptor next(::openat(folder.get(), name.constData(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC));
        if (!next.isValid() && errno == ENOENT) {
            // EEXIST means the name appeared after the open above; the second open then decides
            // whether it is a real folder.
            if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST) {
                return {Outcome::failed, errorText(errno)};
            }
            next =
                Descriptor(::openat(folder.get(), name.constData(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC));
        }
        if (!next.isValid()) {
            if (errno == ELOOP || errno == ENOTDIR) {
                return {Outcome::failed,
                        QStringLiteral("The folder ") + parts.mid(0, i + 1).join(u'/') +
                            QStringLiteral(" in the worktree is a link or a file, so Bramblet "
                                           "won't copy through it.")};
            }
            return {Outcome::failed, errorText(errno)};
        }
        folder = std::move(next);
    }
    const QByteArray name = encoded(parts.last());
    struct stat existing {};
    // A dangling link counts as existing, since links aren't followed here. A name that appears
    // after this check makes copyInto's exclusive creation fail, so the outcome is then `failed`,
    // not `skipped`.
    if (::fstatat(folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return {Outcome::skipped, {}};
    }
    if (const std::optional<QString> error = copyInto(repository + u'/' + relative, folder.get(), name)) {
        return {Outcome::failed, *error};
    }
    return {Outcome::copied, {}};
}

} // namespace bramblet::IncludedFileCopy
