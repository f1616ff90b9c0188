#pragma once

#include <QString>

// Path helpers shared by every comparison of folders and paths. Stored paths keep the form the
// user wrote (often with "~"); comparisons normalise both sides first.
namespace bramblet::paths {

// The user's home folder ($HOME), without a trailing slash.
QString homeFolder();

// "~" and "~/..." become the home folder; any other text (including "~user") is returned as is.
QString expandTilde(const QString &path);

// The home folder itself becomes "~" and paths inside it "~/..."; other paths are returned as is.
QString abbreviateTilde(const QString &path);

// Lexical clean-up: duplicate slashes and "." components go, ".." components are resolved, a
// trailing slash is dropped (except for "/" itself). Symbolic links are not resolved.
QString standardize(const QString &path);

// expandTilde followed by standardize: the form every comparison uses.
QString normalize(const QString &path);

// True when `path` is `folder` or lies inside it. Both sides are normalised; a folder /a/b holds
// /a/b and /a/b/c but not /a/bc, and "/" holds every absolute path.
bool folderContains(const QString &folder, const QString &path);

// `base` and `component` joined with exactly one "/" between them.
QString join(const QString &base, const QString &component);

// The last path component ("" for "/").
QString lastComponent(const QString &path);

// The path without its last component: "/a/b" -> "/a", "/a" -> "/", "a" -> "", "/" -> "/".
QString parent(const QString &path);

} // namespace bramblet::paths
