#pragma once

// The file helpers every store of the profile's "jobs" folder uses. The folder belongs to this
// computer only: folders are made 0700 and files 0600, both created with those modes (a file is
// never readable by others, not even for a moment), and files are replaced atomically.

#include <QByteArray>
#include <QString>

#include <optional>

namespace bramblet::jobfiles {

// Makes the folder and its missing parents, each new one with mode 0700; an existing folder keeps
// its mode. Throws StorageError.
void createPrivateDirectory(const QString &path);
// Writes the bytes to a temporary file of mode 0600 beside the target and moves it into place.
// Throws StorageError; the old content stays when anything fails.
void writePrivateFile(const QByteArray &bytes, const QString &path);
// The last `limit` bytes as UTF-8 text, a cut character becoming U+FFFD; none when the file can't
// be opened.
std::optional<QString> readFileTail(const QString &path, qint64 limit);

} // namespace bramblet::jobfiles
