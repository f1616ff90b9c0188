#pragma once

// Copies one ignored file from a repository's checkout into a new worktree, the way a file the
// user never asked to lose must be copied: the target is created exclusively (a file that appeared
// there meanwhile stays untouched and the copy fails), a failed copy removes only the file this
// call made, and the folders on the way are walked without following links, so a link committed
// on the branch can't carry the copy outside the worktree. The data is cloned where the file system
// shares blocks (FICLONE), else copied in the kernel (copy_file_range), else read and written.
// Blocking: run it off the GUI thread.

#include <QString>

#include <optional>

namespace bramblet::IncludedFileCopy {

enum class Outcome { copied, skipped, failed };

struct Result {
    Outcome outcome = Outcome::copied;
    QString error; // for `failed`: why, in a sentence
};

// `relative` is the file's path below both folders.
Result copy(const QString &repository, const QString &worktree, const QString &relative);

// Clones or copies the file (or link) at `source` to the new name `target`. Throws nothing; the
// error is the text for a failed-copy line. Fails without touching anything when `target` exists.
std::optional<QString> cloneOrCopyItem(const QString &source, const QString &target);

} // namespace bramblet::IncludedFileCopy
