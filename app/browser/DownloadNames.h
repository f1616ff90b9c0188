#pragma once

// Where a download goes: the page's suggested name cleaned of control and format characters (a
// right-to-left override would disguise "gpj.exe" as "exe.jpg"), of path separators and of leading
// dots, then made unique in the folder with " 2", " 3", ... before the extension. Names chosen for
// running downloads count as taken before their files exist.

#include <QSet>
#include <QString>

#include <functional>

namespace bramblet::downloadnames {

// The name without control (Cc) and format (Cf) characters.
QString clean(const QString &suggested);

// The file name to use in `folder`: `reserved` are paths of running downloads; `exists` answers for
// a path (the real file system when unset).
QString freePath(const QString &folder, const QString &suggested, const QSet<QString> &reserved,
                 const std::function<bool(const QString &)> &exists = {});

} // namespace bramblet::downloadnames
