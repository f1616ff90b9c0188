/*
 * Decides by extension which paths are media and turns folders, dropped paths and stored sections
 * into ordered lists. A drop sends each folder through the folder listing, which returns media
 * only, so other files inside a dropped folder are ignored. Nothing is cached: each listing, drop
 * or restore asks the disk again.
 */
#include "drawer/MediaListing.h"

#include "model/FileKind.h"
#include "model/NaturalOrder.h"
#include "model/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace bramblet {

namespace {

// The file manager's order, and one fixed order among names it holds equal.
int naturalCompare(const QString &a, const QString &b)
{
    const int order = compareNatural(a, b, Qt::CaseInsensitive);
    // Names that tie in natural order fall back to an exact comparison, so the result never
    // depends on the order in which the unsorted listing returned them.
    return order != 0 ? order : a.compare(b);
}

} // namespace

bool isMediaPath(const QString &path)
{
    const FileKind kind = filekind::fromPath(path);
    return kind == FileKind::image || kind == FileKind::video || kind == FileKind::audio;
}

QStringList mediaFilesInFolder(const QString &folder, bool newestFirst)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.removeIf([](const QString &name) { return name.startsWith(u'.'); });
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return naturalCompare(a, b) < 0; });
    struct Dated {
        QString path;
        QDateTime modified;
    };
    QList<Dated> kept;
    for (const QString &name : std::as_const(names)) {
        const QString path = paths::join(folder, name);
        if (!isMediaPath(path))
            continue;
        // The extension test also lets through a folder named like "trip.png"; it is dropped here.
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        // The date is read once per file, and only when needed, so the sort below compares fixed
        // values.
        kept.append({path, newestFirst ? info.lastModified() : QDateTime()});
    }
    if (newestFirst) {
        std::stable_sort(kept.begin(), kept.end(), [](const Dated &a, const Dated &b) {
            if (a.modified.isValid() != b.modified.isValid())
                return a.modified.isValid();
            return a.modified > b.modified;
        });
    }
    QStringList result;
    result.reserve(kept.size());
    for (const Dated &dated : std::as_const(kept))
        result.append(dated.path);
    return result;
}

FileDrawerDrop FileDrawerDrop::make(const QStringList &paths)
{
    FileDrawerDrop drop;
    // Shared by both lists and by folder contents: a file dropped beside its own folder is placed
    // once, where it first appears.
    QSet<QString> placed;
    for (const QString &given : paths) {
        const QString path = paths::normalize(given);
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (info.isDir()) {
            for (const QString &media : mediaFilesInFolder(path, false)) {
                if (!placed.contains(media)) {
                    placed.insert(media);
                    drop.media.append(media);
                }
            }
            continue;
        }
        if (placed.contains(path))
            continue;
        placed.insert(path);
        (isMediaPath(path) ? drop.media : drop.files).append(path);
    }
    // Cutting comes last, so missing paths and duplicates use up no places: of 12 distinct
    // existing documents the first 10 stay.
    drop.files = drop.files.mid(0, fileLimit);
    drop.media = drop.media.mid(0, mediaLimit);
    return drop;
}

QList<MediaEntry> restoredEntries(const FileDrawerState::GridSection &section)
{
    QList<FileDrawerState::GridEntry> stored;
    if (section.entries) {
        stored = *section.entries;
    } else {
        for (const QString &path : section.paths)
            stored.append({path, std::nullopt, std::nullopt});
    }
    QList<MediaEntry> entries;
    for (const FileDrawerState::GridEntry &entry : std::as_const(stored)) {
        if (!QFileInfo::exists(entry.path))
            continue;
        // A stored stamp is kept even if the file has changed since; with only a date or only a
        // size, both are read afresh.
        if (entry.modified && entry.size)
            entries.append({entry.path, MediaEntry::Stamp{*entry.modified, *entry.size}});
        else
            entries.append({entry.path, MediaEntry::Stamp::current(entry.path)});
    }
    return entries;
}

} // namespace bramblet
