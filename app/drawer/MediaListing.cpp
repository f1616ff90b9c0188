#include "drawer/MediaListing.h"

#include "model/FileKind.h"
#include "model/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace bramblet {

namespace {

// The file manager's order: letters without regard to case, runs of digits by their value. The
// system collator gives no numeric order under the C locale, so this does not depend on it.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a.at(i).isDigit())
                ++i;
            while (j < b.size() && b.at(j).isDigit())
                ++j;
            QStringView x = QStringView(a).mid(si, i - si), y = QStringView(b).mid(sj, j - sj);
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c;
            continue;
        }
        const QChar x = a.at(i).toCaseFolded(), y = b.at(j).toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b);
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
        const QFileInfo info(path);
        if (info.isDir())
            continue;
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
        if (entry.modified && entry.size)
            entries.append({entry.path, MediaEntry::Stamp{*entry.modified, *entry.size}});
        else
            entries.append({entry.path, MediaEntry::Stamp::current(entry.path)});
    }
    return entries;
}

} // namespace bramblet
