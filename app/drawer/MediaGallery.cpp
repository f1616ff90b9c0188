/*
 * Holds a gallery's media in sections and lets views select, show and play them by path. The
 * sections are the source of truth; a flat path list and a path-to-position map are derived from
 * them and must be rebuilt by reindex after each change. Adding a batch edits a copy of the
 * sections, swaps it in, then repairs the shown index and selection before it tells the views.
 * Open files are made only when shown or played, and playback goes through one handler shared by
 * all galleries.
 */
#include "drawer/MediaGallery.h"

#include "drawer/OpenFile.h"
#include "model/FileKind.h"

#include <QMap>
#include <QMediaPlayer>

#include <algorithm>

namespace bramblet {

namespace {

// The open file's own player, unless a view installs another.
struct OpenFilePlayback : MediaGallery::Playback {
    void pause(OpenFile &file) override
    {
        if (file.player() != nullptr)
            file.player()->pause();
    }
    void toggle(OpenFile &file) override { file.togglePlayback(); }
    // A duration of 0 means the length is not known yet, so it never counts as ended. A 12,000 ms
    // clip standing at 12,000 is rewound first; at 5,000 it plays on from there.
    void playFromStartIfEnded(OpenFile &file) override
    {
        QMediaPlayer *player = file.mediaPlayer();
        if (player->duration() > 0 && player->position() >= player->duration())
            player->setPosition(0);
        player->play();
    }
};

OpenFilePlayback g_openFilePlayback;
// Not owned: whoever installs another handler must keep it alive until it is replaced or reset
// with null.
MediaGallery::Playback *g_playback = &g_openFilePlayback;

// Two missing stamps count as the same version.
bool sameVersion(const std::optional<MediaEntry::Stamp> &a, const std::optional<MediaEntry::Stamp> &b)
{
    return a == b;
}

} // namespace

// A path may appear only once in the whole gallery, since the location map has one position per
// path. The first occurrence wins, and a section left with no entries is dropped.
MediaGallery::MediaGallery(const QString &title, const QList<MediaSection> &sections, QObject *parent)
    : QObject(parent)
    , m_title(title)
{
    QSet<QString> seen;
    QList<MediaSection> cleaned;
    for (MediaSection section : sections) {
        QList<MediaEntry> kept;
        for (const MediaEntry &entry : std::as_const(section.entries)) {
            if (seen.contains(entry.path))
                continue;
            seen.insert(entry.path);
            kept.append(entry);
        }
        if (kept.isEmpty())
            continue;
        section.entries = kept;
        cleaned.append(section);
    }
    m_sections = cleaned;
    reindex();
}

MediaGallery::~MediaGallery() = default;

void MediaGallery::setPlayback(Playback *playback)
{
    g_playback = playback != nullptr ? playback : &g_openFilePlayback;
}

// With sections of 3 and 2 entries the flat indexes run from 0 to 4, and flat index 3 is section
// 1, entry 0. The shown index counts in this flat order.
void MediaGallery::reindex()
{
    m_paths.clear();
    m_locations.clear();
    for (int s = 0; s < m_sections.size(); ++s) {
        const QList<MediaEntry> &entries = m_sections.at(s).entries;
        for (int e = 0; e < entries.size(); ++e) {
            m_paths.append(entries.at(e).path);
            m_locations.insert(entries.at(e).path, {s, e});
        }
    }
}

std::optional<std::pair<int, int>> MediaGallery::location(const QString &path) const
{
    const auto it = m_locations.constFind(path);
    return it != m_locations.cend() ? std::optional(*it) : std::nullopt;
}

// A batch replaces the section of the same name, or becomes a new one in front if it has no name
// or the name is new. Files that another section already holds unchanged are left out; changed
// ones move from there into the batch. The touch is counted and announced even if nothing else
// changes.
MediaGallery::Change MediaGallery::add(const QStringList &paths, const std::optional<QString> &name,
                                       MediaSection::Source source, const QDateTime &now)
{
    ++m_touchRevision;
    emit touched();
    Change change;
    if (paths.isEmpty())
        return change;

    std::optional<int> target;
    if (name) {
        for (int s = 0; s < m_sections.size(); ++s) {
            if (m_sections.at(s).name == name) {
                target = s;
                break;
            }
        }
    }

    QList<MediaEntry> fresh;
    QMap<int, QList<int>> removals; // section index -> entry indexes, ascending by section
    QSet<QString> handled;
    for (const QString &path : paths) {
        if (handled.contains(path))
            continue;
        handled.insert(path);
        const std::optional<MediaEntry::Stamp> stamp = MediaEntry::Stamp::current(path);
        // Only files in other sections are checked. With no target the comparison is true for each
        // section, and a file already in the target simply comes in again with its new stamp.
        if (const std::optional<std::pair<int, int>> at = location(path); at && at->first != target) {
            const MediaEntry &stored = m_sections.at(at->first).entries.at(at->second);
            if (sameVersion(stored.stamp, stamp)) {
                change.leftOut.append(path);
                continue;
            }
            removals[at->first].append(at->second);
        }
        change.added.append(path);
        fresh.append(MediaEntry{path, stamp});
    }
    // Everything was already here unchanged, so the sections stay as they are and only leftOut is
    // reported.
    if (!target && fresh.isEmpty())
        return change;

    // The removal and target indexes refer to the order in m_sections, so entries are taken out
    // before a section is prepended or an empty one dropped.
    QList<MediaSection> sections = m_sections;
    for (auto it = removals.cbegin(); it != removals.cend(); ++it) {
        MediaSection &section = sections[it.key()];
        QList<int> indexes = it.value();
        std::sort(indexes.begin(), indexes.end());
        QSet<QString> removedPaths;
        QList<MediaEntry> removedEntries;
        QList<MediaEntry> keptEntries;
        for (int e = 0; e < section.entries.size(); ++e) {
            if (std::binary_search(indexes.cbegin(), indexes.cend(), e)) {
                removedPaths.insert(section.entries.at(e).path);
                removedEntries.append(section.entries.at(e));
            } else {
                keptEntries.append(section.entries.at(e));
            }
        }
        const QString label = section.label(now);
        section.entries = keptEntries;
        // An older record of the same path goes first, so that a section keeps one record per
        // replaced file.
        section.replaced.removeIf(
            [&removedPaths](const ReplacedFile &record) { return removedPaths.contains(record.path); });
        for (const MediaEntry &entry : std::as_const(removedEntries))
            section.replaced.append(ReplacedFile{entry.path, name, now});
        if (!section.entries.isEmpty()) {
            // One label per file: a section that loses 2 of its 5 entries is named twice here,
            // while one that loses all 5 is named once in emptiedSections.
            for (qsizetype n = 0; n < removedEntries.size(); ++n)
                change.replacedIn.append(label);
        } else {
            change.emptiedSections.append(label);
        }
    }

    if (!target) {
        MediaSection section;
        section.id = QUuid::createUuid();
        section.name = name;
        section.added = now;
        section.addedBy = source;
        section.entries = fresh;
        sections.prepend(section);
    } else if (!fresh.isEmpty()) {
        // The section keeps its id and its place in the order; entries that are not in the new
        // batch are gone.
        MediaSection &section = sections[*target];
        section.entries = fresh;
        section.replaced.clear();
        section.added = now;
        section.addedBy = source;
    } else {
        // Every file of the batch stands unchanged in another section, so the target would be
        // empty and is removed just below.
        sections[*target].entries.clear();
        change.removedSection = true;
    }
    sections.removeIf([](const MediaSection &section) { return section.entries.isEmpty(); });
    while (sections.size() > maximumSections)
        sections.removeLast();

    // Remembered by path, because the indexes shift once the sections are swapped.
    const std::optional<QString> shown =
        m_shownIndex >= 0 && m_shownIndex < m_paths.size() ? std::optional(m_paths.at(m_shownIndex)) : std::nullopt;
    m_sections = sections;
    reindex();
    ++m_sectionsRevision;
    const qsizetype shownAt = shown ? m_paths.indexOf(*shown) : -1;
    // The shown file is followed to its new place. If it is gone, the old index is kept within
    // range: index 7 with 5 paths left becomes 4, and with none left 0, which shownFile answers
    // with null.
    m_shownIndex =
        shownAt >= 0 ? int(shownAt) : std::min(m_shownIndex, int(std::max<qsizetype>(m_paths.size() - 1, 0)));
    const qsizetype selected = m_selection.size();
    m_selection.removeIf([this](const QString &path) { return !m_locations.contains(path); });
    if (m_selectionAnchor && !m_locations.contains(*m_selectionAnchor))
        m_selectionAnchor.reset();
    change.changedSections = true;
    emit sectionsChanged();
    emit shownIndexChanged();
    if (m_selection.size() != selected)
        emit selectionChanged();
    return change;
}

std::optional<MediaSection> MediaGallery::sectionContaining(const QString &path) const
{
    const std::optional<std::pair<int, int>> at = location(path);
    return at ? std::optional(m_sections.at(at->first)) : std::nullopt;
}

// A single section without a name needs no header; two or more always show theirs.
bool MediaGallery::showsSectionHeaders() const
{
    return m_sections.size() > 1 || (m_sections.size() == 1 && m_sections.first().name.has_value());
}

// Walks the flat list because the selection is an unordered set; the result is in gallery order,
// not in the order of clicks.
QStringList MediaGallery::selectedPaths() const
{
    QStringList result;
    for (const QString &path : m_paths) {
        if (m_selection.contains(path))
            result.append(path);
    }
    return result;
}

// The path becomes the anchor even when it was just deselected, so a following range starts from
// it.
void MediaGallery::toggleSelection(const QString &path)
{
    if (!m_selection.remove(path))
        m_selection.insert(path);
    m_selectionAnchor = path;
    emit selectionChanged();
}

// Adds the range to what is already selected. With the anchor at 2 a click on 5 selects 2 to 5,
// and the anchor moves to 5. Without a usable anchor only the clicked path is added.
void MediaGallery::extendSelection(const QString &path)
{
    const qsizetype clicked = m_paths.indexOf(path);
    if (clicked < 0)
        return;
    qsizetype anchor = m_selectionAnchor ? m_paths.indexOf(*m_selectionAnchor) : -1;
    if (anchor < 0)
        anchor = clicked;
    for (qsizetype i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i)
        m_selection.insert(m_paths.at(i));
    m_selectionAnchor = path;
    emit selectionChanged();
}

void MediaGallery::clearSelection()
{
    // The anchor can outlive the last selected path, so both are checked before deciding there is
    // nothing to clear.
    if (m_selection.isEmpty() && !m_selectionAnchor)
        return;
    m_selection.clear();
    m_selectionAnchor.reset();
    emit selectionChanged();
}

QStringList MediaGallery::comparableImages() const
{
    QStringList result;
    for (const QString &path : selectedPaths()) {
        if (filekind::fromPath(path) == FileKind::image)
            result.append(path);
    }
    return result;
}

OpenFile *MediaGallery::shownFile()
{
    if (m_shownIndex < 0 || m_shownIndex >= m_paths.size())
        return nullptr;
    const QString &path = m_paths.at(m_shownIndex);
    // The playing file comes first, so that the viewer continues with the same player instead of
    // opening the path a second time.
    if (m_playing && m_playing->path() == path)
        return m_playing.get();
    if (const auto it = m_items.constFind(path); it != m_items.cend())
        return it->get();
    auto file = std::make_shared<OpenFile>(path);
    m_items.insert(path, file);
    return file.get();
}

void MediaGallery::show(int index)
{
    if (index < 0 || index >= m_paths.size())
        return;
    // Only leaving the file that is playing pauses it; showing the same index again lets it run.
    if (index != m_shownIndex && m_playing && m_shownIndex >= 0 && m_shownIndex < m_paths.size() &&
        m_paths.at(m_shownIndex) == m_playing->path())
        pause(m_playing.get());
    m_shownIndex = index;
    emit shownIndexChanged();
}

// m_playing is not dropped here, so a file held there stays open.
void MediaGallery::releaseItems()
{
    for (const std::shared_ptr<OpenFile> &file : std::as_const(m_items))
        pause(file.get());
    m_items.clear();
}

void MediaGallery::pausePlayer(OpenFile *file)
{
    if (g_playback != nullptr && file != nullptr)
        g_playback->pause(*file);
}

void MediaGallery::play(const QString &path)
{
    if (m_playing && m_playing->path() == path) {
        if (g_playback != nullptr)
            g_playback->toggle(*m_playing);
        return;
    }
    pause(m_playing.get());
    m_playing = std::make_shared<OpenFile>(path);
    // Announced before playback starts, so directly connected views already have the new file when
    // it begins.
    emit playingChanged();
    if (g_playback != nullptr)
        g_playback->playFromStartIfEnded(*m_playing);
}

// Only swaps the file and tells the views; it neither pauses the old one nor starts the new one.
void MediaGallery::setPlaying(std::shared_ptr<OpenFile> file)
{
    m_playing = std::move(file);
    emit playingChanged();
}

// The entries carry no stamps, so the files are not looked at on disk. The constructor drops
// repeated paths, so an index into the given list fits the gallery only if it had none. The
// playing file is shared with the caller, and playback goes on.
std::unique_ptr<MediaGallery> MediaGallery::forViewer(const QString &title, const QStringList &paths,
                                                      std::shared_ptr<OpenFile> playing)
{
    MediaSection section;
    section.id = QUuid::createUuid();
    section.added = QDateTime::currentDateTimeUtc();
    section.addedBy = MediaSection::Source::agent;
    for (const QString &path : paths)
        section.entries.append(MediaEntry{path, std::nullopt});
    auto gallery = std::make_unique<MediaGallery>(title, QList<MediaSection>{section});
    gallery->m_playing = std::move(playing);
    return gallery;
}

} // namespace bramblet
