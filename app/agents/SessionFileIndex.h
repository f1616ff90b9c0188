#pragma once

// What a session watcher knows about one folder of session files: the matching files with their
// dates, kept current from the file watcher's change batches, and what was read from each file
// (its conversation id, say), read once per path. The folder is read whole only when the listing
// was dropped. Failed metadata reads are not kept, so a file whose first line is not written yet
// is read again next time. Used from its owner's thread only; no lock.

#include "agents/SessionFileWatcher.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

struct SessionFile {
    QString path; // written on the index's folder
    QDateTime modificationDate;
    QDateTime creationDate; // the modification date when the file system keeps none

    bool operator==(const SessionFile &) const = default;
};

namespace SessionFileIndexDetail {
std::optional<SessionFile> fileAt(const QString &path);
// The listing key of a changed path, or none when the path is not one of the index's files.
std::optional<QString> relevantPath(const QString &folder, bool recursive,
                                    const std::function<bool(const QString &)> &includes, const QString &path);
std::optional<QHash<QString, SessionFile>> buildListing(const QString &folder, bool recursive,
                                                        const std::function<bool(const QString &)> &includes);
} // namespace SessionFileIndexDetail

template<typename Metadata>
class SessionFileIndex {
public:
    using File = SessionFile;
    using Includes = std::function<bool(const QString &fileName)>;
    using ReadMetadata = std::function<std::optional<Metadata>(const QString &path)>;

    SessionFileIndex(const QString &folder, bool recursive, Includes includes, ReadMetadata readMetadata)
        : m_folder(normalizedDirectoryPath(folder))
        , m_recursive(recursive)
        , m_includes(std::move(includes))
        , m_readMetadata(std::move(readMetadata))
    {}

    const QString &folder() const { return m_folder; }
    // A different folder drops the listing and the metadata; the text is kept as given.
    void setFolder(const QString &folder)
    {
        if (folder == m_folder)
            return;
        m_folder = folder;
        reset();
    }

    // Whether the batch concerned this index; the caller looks again only then.
    bool apply(const SessionFileWatcher::Changes &changes)
    {
        if (changes.rescan) {
            m_listing.reset();
            return true;
        }
        bool relevant = false;
        for (const QString &path : changes.paths) {
            const auto key = SessionFileIndexDetail::relevantPath(m_folder, m_recursive, m_includes, path);
            if (!key)
                continue;
            relevant = true;
            if (!m_listing)
                continue;
            if (const auto file = SessionFileIndexDetail::fileAt(*key)) {
                (*m_listing)[*key] = File{*key, file->modificationDate, file->creationDate};
            } else {
                m_listing->remove(*key);
                m_metadataByPath.remove(*key);
            }
        }
        return relevant;
    }

    // None when the folder cannot be listed. No particular order.
    std::optional<QList<File>> files()
    {
        if (!m_listing) {
            m_listing = SessionFileIndexDetail::buildListing(m_folder, m_recursive, m_includes);
            if (m_listing) {
                for (auto it = m_metadataByPath.begin(); it != m_metadataByPath.end();) {
                    if (m_listing->contains(it.key()))
                        ++it;
                    else
                        it = m_metadataByPath.erase(it);
                }
            }
        }
        if (!m_listing)
            return std::nullopt;
        return m_listing->values();
    }

    std::optional<Metadata> metadata(const QString &path)
    {
        const auto it = m_metadataByPath.constFind(path);
        if (it != m_metadataByPath.cend())
            return *it;
        auto value = m_readMetadata(path);
        if (value)
            m_metadataByPath.insert(path, *value);
        return value;
    }

    void invalidate() { m_listing.reset(); }
    void reset()
    {
        m_listing.reset();
        m_metadataByPath.clear();
    }
    bool hasListing() const { return m_listing.has_value(); }

private:
    QString m_folder;
    bool m_recursive;
    Includes m_includes;
    ReadMetadata m_readMetadata;
    std::optional<QHash<QString, File>> m_listing;
    QHash<QString, Metadata> m_metadataByPath;
};

} // namespace bramblet
