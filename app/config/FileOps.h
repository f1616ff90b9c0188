#pragma once

// Small file operations of the profile storage; each throws StorageError naming the path.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bramblet::fileops {

bool exists(const QString &path);
bool isFolder(const QString &path);
QByteArray read(const QString &path);
// Written whole through a temporary file that replaces the old one; the folder is synced after
// the replacement, so that a power cut cannot undo it.
void writeAtomically(const QString &path, const QByteArray &bytes);
// Written whole through a temporary file that replaces the old one, without waiting for the disk:
// a crash of the program never leaves it cut, but a power cut may take the last writes back. For
// files worth nothing after a reboot, written often while the user waits.
void writeAtomicallyWithoutSync(const QString &path, const QByteArray &bytes);
// Flushes a folder's entries (a rename or a new file in it) to the disk.
void syncFolder(const QString &folder);
// Creates the folder and its missing parents; an existing folder is no error.
void makeFolder(const QString &path);
void removeFile(const QString &path);
void removeRecursively(const QString &path);
// Copies a file, or a folder with everything in it; the target must not exist.
void copy(const QString &from, const QString &to);
// Moves a file within one file system; both folders are synced afterwards.
void rename(const QString &from, const QString &to);
// Names in a folder sorted by name, hidden entries skipped; throws when it cannot be listed.
QStringList list(const QString &folder, bool includeHidden = false);

// Copies `path` (stem + ".json") beside itself as stem + ".unreadable-" + stamp + ".json" (or with
// "-2", "-3", ... before ".json" when taken), the stamp "yyyyMMdd-HHmmss" in local time. Answers
// the copy's path; nothing when the file does not exist. With `skipIfAlreadyCopied`, an earlier
// copy with the same bytes is answered instead of making another.
std::optional<QString> copyAside(const QString &path, const QDateTime &when, bool skipIfAlreadyCopied = false);

// Tests watch folder syncs through this hook (called after each successful sync); null: none.
void setFolderSyncHookForTesting(std::function<void(const QString &folder)> hook);

} // namespace bramblet::fileops
