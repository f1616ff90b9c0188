/*
 * Turns each root's listing from the file index into palette entries and joins them in the order
 * the roots are given. Requests go down to the index, its change signal comes back up as this
 * object's own, and files() reads whatever is listed at that moment.
 */
#include "shell/IndexPaletteFiles.h"

#include <QSet>

namespace bramblet {

IndexPaletteFiles::IndexPaletteFiles(QObject *parent)
    : PaletteFiles(parent)
{
    connect(&m_index, &FileIndex::filesChanged, this, &PaletteFiles::filesChanged);
}

void IndexPaletteFiles::request(const QStringList &roots)
{
    m_index.request(roots);
}

QList<IndexedFile> IndexPaletteFiles::files(const QStringList &roots) const
{
    const QHash<QString, QStringList> &listed = m_index.filesByRoot();
    // Roots that have left the index lose their cached entries here.
    m_converted.removeIf([&listed](const auto &entry) { return !listed.contains(entry.key()); });
    QList<IndexedFile> result;
    QSet<QString> seen;
    for (const QString &root : roots) {
        const auto list = listed.constFind(root);
        if (list == listed.cend())
            continue;
        Converted &converted = m_converted[root];
        // The cached copy keeps the old listing's data alive, so shared data means an unchanged
        // listing.
        if (!converted.source.isSharedWith(*list) || converted.files.size() != list->size()) {
            converted.source = *list;
            converted.files.clear();
            converted.files.reserve(list->size());
            for (const QString &relative : *list)
                converted.files.append(IndexedFile::make(root, relative));
        }
        // One root needs no duplicate check between roots.
        if (roots.size() == 1)
            return converted.files;
        for (const IndexedFile &file : std::as_const(converted.files)) {
            if (!seen.contains(file.path)) {
                seen.insert(file.path);
                result.append(file);
            }
        }
    }
    return result;
}

} // namespace bramblet
