#pragma once

// Sorting paths into media and other files: a folder's media listed the way the file manager
// orders names (or newest first), what a drop onto the drawer brings, and a stored gallery section
// turned back into entries. The file system is read synchronously; callers keep it off hot paths.

#include "model/FileDrawerState.h"
#include "model/MediaSection.h"

#include <QStringList>

namespace bramblet {

// Image, video or audio by extension; SVG drawings, Markdown, code and text are not media.
bool isMediaPath(const QString &path);

// The media files directly in a folder, hidden names left out, in natural name order; newest first
// by modification date when asked (unreadable dates last, ties in name order). Empty when the folder
// cannot be listed.
QStringList mediaFilesInFolder(const QString &folder, bool newestFirst);

// What a drop onto the drawer brings: files for tabs (at most 10) and media for a gallery (at most
// 100), existing, standardised and each once.
struct FileDrawerDrop {
    static constexpr int fileLimit = 10;
    static constexpr int mediaLimit = 100;
    QStringList files;
    QStringList media;
    static FileDrawerDrop make(const QStringList &paths);
    bool operator==(const FileDrawerDrop &) const = default;
};

// A stored section's entries whose files still exist; a stamp missing from the store is read now.
QList<MediaEntry> restoredEntries(const FileDrawerState::GridSection &section);

} // namespace bramblet
