#pragma once

// Which pictures of an images item may be shown: every path the agent filed must lie inside the
// folders of the item's last run (links resolved) and be a picture file of at most 20 MiB; at most
// 20 are shown, the rest counted, and refused paths listed as filed. Reads the file system; never
// fails.

#include <QString>
#include <QStringList>

namespace bramblet {

struct JobItemImages {
    static constexpr int maximumShown = 20;
    static constexpr qint64 maximumBytes = 20 * 1024 * 1024;

    QStringList shown;   // canonical paths, each once, in the order filed
    QStringList refused; // as filed, in order; a path filed twice and refused is listed twice
    int notShown = 0;    // further distinct pictures that passed every test

    // `folders` are the folders of the item's last run: empty when that run is gone, so that every
    // path is refused.
    static JobItemImages sorted(const QStringList &paths, const QStringList &outsidePaths, const QStringList &folders);
    // A regular file (a final link is not followed) whose kind by extension is image, not SVG, of
    // at most 20 MiB.
    static bool isImageFile(const QString &path);

    bool operator==(const JobItemImages &) const = default;
};

} // namespace bramblet
