/*
 * Decides which files belong to a session folder's listing and under which key, both for a full
 * scan and for one changed path. relevantPath() judges a path by its text, fileAt() looks at the
 * disk, and buildListing() does both for a whole folder. The two ways have to agree on keys, links
 * and dates, or the listing would depend on how it was last updated.
 */
#include "agents/SessionFileIndex.h"

#include <QDir>

namespace bramblet::SessionFileIndexDetail {

std::optional<SessionFile> fileAt(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return std::nullopt;
    const QDateTime modified = info.lastModified().toUTC();
    if (!modified.isValid())
        return std::nullopt;
    const QDateTime born = info.birthTime().toUTC();
    return SessionFile{path, modified, born.isValid() ? born : modified};
}

// Rebuilds the key with the folder's own spelling: for folder "/a/s", the path "/A/S/x//b.jsonl"
// splits into "x" and "b.jsonl" and gives "/a/s/x/b.jsonl", or none when not recursive.
std::optional<QString> relevantPath(const QString &folder, bool recursive,
                                    const std::function<bool(const QString &)> &includes, const QString &path)
{
    const QString prefix = folder == QLatin1String("/") ? folder : folder + u'/';
    if (!path.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList parts = path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    if (!recursive && parts.size() > 1)
        return std::nullopt;
    for (const QString &part : parts) {
        if (part.startsWith(u'.'))
            return std::nullopt;
    }
    if (!includes(parts.last()))
        return std::nullopt;
    return prefix + parts.join(u'/');
}

std::optional<QHash<QString, SessionFile>> buildListing(const QString &folder, bool recursive,
                                                        const std::function<bool(const QString &)> &includes)
{
    const QString real = resolvedFolderPath(folder);
    const QFileInfo root(real);
    // None means the folder could not be listed, which differs from an empty listing.
    if (!root.isDir() || !root.isReadable())
        return std::nullopt;
    QDir dir(real);
    if (!recursive && !dir.exists())
        return std::nullopt;
    const QString realPrefix = real == QLatin1String("/") ? real : real + u'/';
    const QString keyPrefix = folder == QLatin1String("/") ? folder : folder + u'/';
    QHash<QString, SessionFile> listing;
    // Hidden entries, and everything inside hidden folders, are left out.
    QDirIterator entries(real, QDir::Files | QDir::NoDotAndDotDot,
                         recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        if (!includes(info.fileName()) || !path.startsWith(realPrefix))
            continue;
        // QDir::Files also yields links to files, which fileAt() refuses too.
        if (info.isSymLink() || !info.isFile())
            continue;
        const QDateTime modified = info.lastModified().toUTC();
        if (!modified.isValid())
            continue;
        const QDateTime born = info.birthTime().toUTC();
        // The scan runs on the resolved folder, the keys on the given one: with "/w/s" linked to
        // "/data/s", the entry "/data/s/a.jsonl" is stored as "/w/s/a.jsonl".
        const QString key = keyPrefix + path.mid(realPrefix.size());
        listing.insert(key, SessionFile{key, modified, born.isValid() ? born : modified});
    }
    return listing;
}

} // namespace bramblet::SessionFileIndexDetail
