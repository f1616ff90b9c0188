#pragma once

// A gallery tab's model: media files in sections, one per batch that arrived together, newest
// first. A file delivered again after it changed on disk moves to the new batch and its old
// section remembers it as replaced; a file delivered again unchanged stays where it is. At most 20
// sections are kept. The gallery also holds what its grid and the full-window viewer share: the
// shown item, the selection, the item playing inline and the viewer's open files. GUI thread only.

#include "model/MediaSection.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

namespace bramblet {

class OpenFile;

class MediaGallery : public QObject {
    Q_OBJECT

public:
    // What one batch did to the gallery.
    struct Change {
        QStringList added;
        QStringList leftOut;         // shown unchanged by another section
        QStringList replacedIn;      // per file taken out of an older section that kept others: its label
        QStringList emptiedSections; // labels of older sections that lost every file and went
        bool changedSections = false;
        bool removedSection = false; // the named section got no files and went
        bool operator==(const Change &) const = default;
    };
    static constexpr int maximumSections = 20;

    // The first section to hold a path keeps it; sections left empty are dropped.
    MediaGallery(const QString &title, const QList<MediaSection> &sections, QObject *parent = nullptr);
    ~MediaGallery() override;

    QUuid id() const { return m_id; }
    QString title() const { return m_title; }
    const QList<MediaSection> &sections() const { return m_sections; }
    const QStringList &paths() const { return m_paths; }
    // Section and entry index of a path.
    std::optional<std::pair<int, int>> location(const QString &path) const;
    int sectionsRevision() const { return m_sectionsRevision; }
    int touchRevision() const { return m_touchRevision; }

    Change add(const QStringList &paths, const std::optional<QString> &name, MediaSection::Source source,
               const QDateTime &now = QDateTime::currentDateTimeUtc());
    std::optional<MediaSection> sectionContaining(const QString &path) const;
    bool showsSectionHeaders() const;

    const QSet<QString> &selection() const { return m_selection; }
    const std::optional<QString> &selectionAnchor() const { return m_selectionAnchor; }
    QStringList selectedPaths() const;
    void toggleSelection(const QString &path);
    void extendSelection(const QString &path);
    void clearSelection();
    // The selected images that can be compared side by side, in gallery order.
    QStringList comparableImages() const;

    int shownIndex() const { return m_shownIndex; }
    // The viewer's item: the inline player's file when it is that item, else a cached open file.
    OpenFile *shownFile();
    void show(int index);
    void releaseItems();
    const QHash<QString, std::shared_ptr<OpenFile>> &items() const { return m_items; }

    // A plain click on a video or audio cell: plays it inline, or toggles it when it plays already.
    void play(const QString &path);
    OpenFile *playing() const { return m_playing.get(); }
    void setPlaying(std::shared_ptr<OpenFile> file);
    // Who plays the media: pauses, toggles or starts (from the beginning when it ended) the player
    // of an open file. The open file's own player unless a test installs another.
    struct Playback {
        virtual ~Playback() = default;
        virtual void pause(OpenFile &file) = 0;
        virtual void toggle(OpenFile &file) = 0;
        virtual void playFromStartIfEnded(OpenFile &file) = 0;
    };
    static void setPlayback(Playback *playback);
    static void pausePlayer(OpenFile *file);

    // A one-section gallery for the viewer: no stamps, no tab; `playing` carries on in it.
    static std::unique_ptr<MediaGallery> forViewer(const QString &title, const QStringList &paths,
                                                   std::shared_ptr<OpenFile> playing);

signals:
    void sectionsChanged();
    void touched();
    void selectionChanged();
    void shownIndexChanged();
    void playingChanged();

private:
    void reindex();
    static void pause(OpenFile *file) { pausePlayer(file); }

    QUuid m_id = QUuid::createUuid();
    QString m_title;
    QList<MediaSection> m_sections;
    QStringList m_paths;
    QHash<QString, std::pair<int, int>> m_locations;
    int m_sectionsRevision = 0;
    int m_touchRevision = 0;
    int m_shownIndex = 0;
    QHash<QString, std::shared_ptr<OpenFile>> m_items;
    QSet<QString> m_selection;
    std::optional<QString> m_selectionAnchor;
    std::shared_ptr<OpenFile> m_playing;
};

} // namespace bramblet
