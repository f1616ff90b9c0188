/*
 * Handles paths as text: the system is asked for the home folder and nothing else. expandTilde and
 * standardize are the two building blocks, normalize runs them in that order, and folderContains
 * compares two normalized results.
 */
#include "model/Paths.h"

#include <QDir>

namespace bramblet::paths {

QString homeFolder()
{
    return standardize(QDir::homePath());
}

QString expandTilde(const QString &path)
{
    if (path == u"~")
        return homeFolder();
    if (path.startsWith(u"~/"))
        return join(homeFolder(), path.mid(2));
    return path;
}

QString abbreviateTilde(const QString &path)
{
    const QString home = homeFolder();
    // With an empty home the prefix below would be "/" and turn "/etc" into "~/etc"; with "/" the
    // root itself would become "~".
    if (home.isEmpty() || home == u"/")
        return path;
    const QString p = standardize(path);
    if (p == home)
        return QStringLiteral("~");
    // The slash in the prefix keeps "/home/annex" out of "/home/ann", and mid() leaves it in
    // place, so "/home/ann/x" gives "~/x".
    if (p.startsWith(home + u'/'))
        return u'~' + p.mid(home.size());
    return path;
}

QString standardize(const QString &path)
{
    if (path.isEmpty())
        return path;
    // Each turn of the loop drops three characters: "/../../a" becomes "/../a", then "/a".
    QString p = QDir::cleanPath(path);
    // Above the root there is only the root.
    while (p == u"/.." || p.startsWith(u"/../"))
        p = p.size() == 3 ? QStringLiteral("/") : p.mid(3);
    return p;
}

QString normalize(const QString &path)
{
    return standardize(expandTilde(path));
}

bool folderContains(const QString &folder, const QString &path)
{
    QString root = normalize(folder);
    const QString p = normalize(path);
    if (p == root)
        return true;
    // "/" already ends in a slash; a second one would make the prefix "//" and match no cleaned
    // path.
    if (!root.endsWith(u'/'))
        root += u'/';
    return p.startsWith(root);
}

QString join(const QString &base, const QString &component)
{
    if (base.isEmpty())
        return component;
    if (component.isEmpty())
        return base;
    const bool baseSlash = base.endsWith(u'/');
    const bool componentSlash = component.startsWith(u'/');
    // An absolute component does not replace the base: "/a" and "/b" give "/a/b".
    if (baseSlash && componentSlash)
        return base + component.mid(1);
    if (baseSlash || componentSlash)
        return base + component;
    return base + u'/' + component;
}

QString lastComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == u"/")
        return QString();
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QString parent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == u"/")
        return p;
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    // Without this case left(0) would give an empty string for "/a".
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

} // namespace bramblet::paths
