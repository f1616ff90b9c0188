#pragma once

// Files of the selected view's project folders, found by typed words. A file matches when every
// word occurs in its relative path; the last word then scores against the name: 0 the name (or the
// name without its extension), 1 a prefix of it, 2 inside it, 3 only in the path. A single word
// not in the path still matches with 4 when its characters occur in order in the name. Results go
// best score first, then the shorter relative path, then the relative path; the best 40 are kept.
// The score and the match are pure and run on any thread; the search over a whole index runs off
// the GUI thread.

#include "palette/CommandPaletteItem.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet::palette {

constexpr int kMaxFileResults = 40;

// The name without its last extension; a name whose only dot leads it (".env") has none.
QString nameWithoutExtension(const QString &name);
// Whether the query's characters (whole graphemes) occur in the name in order.
bool isSubsequence(const QString &query, const QString &name);
// 0 (best) to 4, or none for no match. `query` is the normalised query, `words` its words.
std::optional<int> fileMatchScore(const IndexedFile &file, const QString &query, const QStringList &words);
void sortFileResults(QList<QPair<IndexedFile, int>> &results);
// The best `kMaxFileResults` matches, best first.
QList<IndexedFile> matchFiles(const QList<IndexedFile> &files, const QString &query, const QStringList &words);

// "~/x" to the home folder, then redundant separators, "." and ".." removed.
QString standardisedRoot(const QString &rootPath);
// The palette's item for a file; its project is the first whose standardised root is the file's.
CommandPaletteItem makeFileItem(const IndexedFile &file, const QList<Project> &projects,
                                const std::optional<QUuid> &focusedProjectId);
// A remembered full path under the first root that holds it, when something still exists there.
std::optional<IndexedFile> resolveRememberedFile(const QString &path, const QStringList &roots);

} // namespace bramblet::palette
