#pragma once

// The one rule for the ignored paths an action may copy into its worktree, used both when a job is
// checked and when the copy is made: a path must stay inside the repository, may not carry keys or
// passwords, may not lie in a git folder and may not be a file that runs code. Names are compared
// in one form (NFC, invisible formatting removed, lower case), so ".G\u200Bit" is ".git".

#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet::JobWorktree {

// NFC, invisible formatting characters removed, lower-cased: the form every name test compares.
QString comparisonForm(const QString &text);
// ".env" or ".env.<anything>", unless it ends in ".example", ".sample", ".template" or ".dist".
bool isEnvironmentFileName(const QString &name);
// Whether the path (relative to the top of the repository) matches one of the patterns of files
// that run code: "dir/" a folder anywhere, "/dir/" one at the top, "/file" a file at the top, any
// other a name anywhere.
bool matchesCodeFilePatterns(const QString &path, const QStringList &patterns);

// Why the path may not be copied at all, as a lower-case phrase, or none. A folder that holds a
// file or folder the top-anchored patterns name is refused as well.
std::optional<QString> copyableIgnoredPathProblem(const QString &path, const QStringList &codeFilePatterns);

} // namespace bramblet::JobWorktree
