/*
 * Splits an item's paths into images to show, refused paths and a count beyond the limit,
 * resolving each against the folders again even when it isn't listed as outside.
 */
#include "jobs/JobItemImages.h"

#include "jobs/JobItemFiling.h"
#include "model/FileKind.h"

#include <QFile>

#include <sys/stat.h>

namespace bramblet {

JobItemImages JobItemImages::sorted(const QStringList &paths, const QStringList &outsidePaths,
                                    const QStringList &folders)
{
    JobItemImages images;
    for (const QString &path : paths) {
        if (outsidePaths.contains(path)) {
            images.refused.append(path);
            continue;
        }
        const std::optional<QString> resolved = JobItemFiling::resolvePath(path, folders);
        if (!resolved || !isImageFile(*resolved)) {
            images.refused.append(path);
            continue;
        }
        // Compared after resolving, so two spellings of one file show once.
        if (images.shown.contains(*resolved))
            continue;
        if (images.shown.size() >= maximumShown)
            ++images.notShown;
        else
            images.shown.append(*resolved);
    }
    return images;
}

bool JobItemImages::isImageFile(const QString &path)
{
    if (filekind::fromPath(path) != FileKind::image)
        return false;
    struct stat st {};
    // lstat doesn't follow a link, so one at this path is refused, as are folders and pipes; a
    // file of exactly maximumBytes passes.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_size <= maximumBytes;
}

} // namespace bramblet
