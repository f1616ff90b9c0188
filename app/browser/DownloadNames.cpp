/*
 * Turns a suggested download name into a path that is free in a folder. The name is cleaned,
 * stripped and split at its last dot, then numbered until neither the reserved set nor the
 * existence check claims it. Nothing is created here, so the caller has to reserve the result
 * itself.
 */
#include "browser/DownloadNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringView>

namespace bramblet::downloadnames {

QString clean(const QString &suggested)
{
    QString out;
    out.reserve(suggested.size());
    // Walks whole code points, so format characters stored as surrogate pairs are recognised too.
    for (const char32_t scalar : QStringView(suggested).toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            continue;
        }
        out += QString::fromUcs4(&scalar, 1);
    }
    return out;
}

QString freePath(const QString &folder, const QString &suggested, const QSet<QString> &reserved,
                 const std::function<bool(const QString &)> &exists)
{
    // Cleaning comes first, as an invisible character before a leading dot would shield it from
    // the loop below.
    QString name = clean(suggested);
    name.replace(u'/', u'_').replace(u':', u'_');
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == u'.' || name.at(start) == u' ')) {
        ++start;
    }
    name = name.mid(start);
    if (name.isEmpty()) {
        name = QStringLiteral("download");
    }
    // Only the last dot counts; a name whose only dot leads has none (it was dropped above).
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();

    const auto taken = [&](const QString &path) {
        return reserved.contains(path) || (exists ? exists(path) : QFileInfo::exists(path));
    };
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    // "a.tar.gz" is followed by "a.tar 2.gz", then "a.tar 3.gz".
    for (int n = 2; taken(candidate); ++n) {
        candidate =
            dir.filePath(base + u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension));
    }
    return candidate;
}

} // namespace bramblet::downloadnames
