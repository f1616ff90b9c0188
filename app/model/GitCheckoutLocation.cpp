/*
 * Finds a folder's working tree and the git directory its worktrees share by reading git's own
 * files. A .git directory is itself the shared one; a .git file is followed through its gitdir:
 * path and then that directory's commondir file. An unreadable .git file, or one that starts
 * differently, gives no location.
 */
#include "model/GitCheckoutLocation.h"

#include "model/Paths.h"
#include "model/Project.h"

#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>

namespace bramblet {

namespace {

// The small pointer files git writes; anything much larger is not one of them.
constexpr qint64 maxPointerFileSize = 64 * 1024;

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxPointerFileSize);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QString resolveAgainst(const QString &base, const QString &value)
{
    const QString joined = value.startsWith(u'/') ? value : paths::join(base, value);
    return paths::normalize(joined);
}

} // namespace

std::optional<GitCheckoutLocation> GitCheckoutLocation::locate(const QString &path)
{
    const std::optional<QString> root = findGitRepositoryRoot(path);
    if (!root)
        return std::nullopt;
    const QString gitEntry = paths::join(*root, QStringLiteral(".git"));
    const QFileInfo info(gitEntry);
    if (!info.exists())
        return std::nullopt;
    if (info.isDir())
        return GitCheckoutLocation{*root, gitEntry};

    const std::optional<QString> pointer = readText(gitEntry);
    if (!pointer || !pointer->startsWith(u"gitdir:"))
        return std::nullopt;
    // 7 is the length of "gitdir:"; trimmed() drops the space after it and the final newline. A
    // relative path counts from the checkout root.
    const QString gitDir = resolveAgainst(*root, pointer->mid(7).trimmed());

    // Without a commondir file the git directory is its own shared one. A linked worktree's
    // commondir usually holds ../.., which from /r/.git/worktrees/a leads to /r/.git.
    QString common = gitDir;
    if (const auto commonText = readText(paths::join(gitDir, QStringLiteral("commondir"))))
        common = resolveAgainst(gitDir, commonText->trimmed());
    return GitCheckoutLocation{*root, common};
}

size_t qHash(const GitCheckoutLocation &l, size_t seed)
{
    return qHashMulti(seed, l.checkout, l.commonDirectory);
}

} // namespace bramblet
