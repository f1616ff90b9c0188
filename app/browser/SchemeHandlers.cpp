/*
 * Looks up which installed program opens addresses of a scheme, by reading the desktop's
 * association files directly. defaultSchemeHandler gathers candidates in order of preference, and
 * the first whose desktop file is found wins. The helpers read one key of a group, split its list,
 * locate the desktop file and fetch the display name.
 */
#include "browser/SchemeHandlers.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

namespace bramblet {

namespace {

// The value of `key` in the [group] of a desktop file or list, or none.
std::optional<QString> groupValue(const QString &path, const QString &group, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Any other header ends the group, so a key of the same name further down is not
            // taken.
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup || line.startsWith(u'#')) {
            continue;
        }
        // The first match wins and only the first "=" separates, so "Name=a=b" gives "a=b". A
        // translated key such as "Name[de]" does not equal "Name" and is passed over.
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return std::nullopt;
}

// The entries of a list value ("a.desktop;b.desktop;"), in order.
QStringList listEntries(const QString &path, const QString &group, const QString &key)
{
    QStringList entries = groupValue(path, group, key).value_or(QString()).split(u';', Qt::SkipEmptyParts);
    for (QString &entry : entries) {
        entry = entry.trimmed();
    }
    // Trimming can leave empty entries, as in "a.desktop; ;", which the split did not skip.
    entries.removeAll(QString());
    return entries;
}

// The installed desktop file of that name, or none.
QString locateDesktopFile(const QString &name)
{
    // Only a bare file name is looked up, so an entry with a path counts as not installed.
    if (name.contains(u'/') || !name.endsWith(QLatin1String(".desktop"))) {
        return {};
    }
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name);
}

QString programName(const QString &path, const QString &desktopFile)
{
    const std::optional<QString> name = groupValue(path, QStringLiteral("Desktop Entry"), QStringLiteral("Name"));
    if (name && !name->isEmpty()) {
        return *name;
    }
    // Relies on the suffix that locateDesktopFile has checked: "viewer.desktop" becomes "viewer".
    return desktopFile.chopped(int(QStringLiteral(".desktop").size()));
}

} // namespace

std::optional<SchemeHandler> defaultSchemeHandler(const QString &scheme)
{
    if (scheme.isEmpty()) {
        return std::nullopt;
    }
    // The key is compared exactly, so the scheme is lowered first: "MAILTO" looks for
    // "x-scheme-handler/mailto".
    const QString type = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    QStringList lists;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        lists.append(folder + QStringLiteral("/applications/mimeapps.list"));
    }
    // Chosen defaults from all the lists come before the caches, which merely name programs able
    // to open the scheme.
    QStringList candidates;
    for (const QString &list : std::as_const(lists)) {
        candidates += listEntries(list, QStringLiteral("Default Applications"), type);
    }
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        candidates +=
            listEntries(folder + QStringLiteral("/applications/mimeinfo.cache"), QStringLiteral("MIME Cache"), type);
    }
    // A default whose program has been removed is skipped, and the next candidate gets its turn.
    for (const QString &candidate : std::as_const(candidates)) {
        const QString path = locateDesktopFile(candidate);
        if (!path.isEmpty()) {
            return SchemeHandler{candidate, programName(path, candidate)};
        }
    }
    return std::nullopt;
}

} // namespace bramblet
