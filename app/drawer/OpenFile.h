#pragma once

// One file shown in the drawer: its text being edited beside the text last saved, written half a
// second after the last edit, watched on disk, and outside changes folded into unsaved edits by a
// three-way line merge. What changed on disk since the user last looked is kept as a line diff.
//
// Text kinds (Markdown, code, text, SVG) are read whole, up to 5 MiB of UTF-8; images, videos and
// audio are never read or written here: a change on disk only raises `mediaRevision`, at most once
// per 0.3 s, and the views reload.
//
// Edits are never lost silently: the file is dirty while its text differs from the saved text,
// whatever happened on disk since. A deleted file keeps its edits and its folder is watched, so the
// file is read again when something appears at its path. Writes go through a temporary file moved
// into place (modes kept, a symbolic link written through). GUI thread only.

#include "model/FileKind.h"
#include "model/LineDiff.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <sys/types.h>
#include <utility>
#include <variant>

class QMediaPlayer;
class QTimer;

namespace bramblet {

class OpenFile : public QObject {
    Q_OBJECT

public:
    struct LoadError {
        enum class Kind { unreadable, missing, tooLarge, notText };
        Kind kind = Kind::missing;
        QString description; // the system's words, for unreadable
        // What the file view shows instead of the content.
        QString text() const;
        bool operator==(const LoadError &) const = default;
    };
    static constexpr qint64 maximumTextBytes = 5242880;
    // The file's whole text, or why the drawer cannot show it as text. Changes nothing.
    static std::variant<QString, LoadError> readText(const QString &path);

    explicit OpenFile(const QString &path, QObject *parent = nullptr);
    ~OpenFile() override;

    QUuid id() const { return m_id; }
    QString path() const { return m_path; }
    FileKind kind() const { return m_kind; }
    bool isMedia() const;
    QString text() const { return m_text; }
    QString savedText() const { return m_savedText; }
    // An edit from the editor: the text changes and the autosave starts again.
    void edit(const QString &text);
    bool isDirty() const { return m_text != m_savedText; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<LoadError> &loadError() const { return m_loadError; }
    bool changedOnDisk() const { return m_changedOnDisk; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    const std::optional<LineDiff> &changes() const { return m_changes; }
    bool showsChanges() const { return m_showsChanges; }
    void setShowsChanges(bool shows);
    bool showsPreview() const { return m_showsPreview; }
    void setShowsPreview(bool shows);
    int mediaRevision() const { return m_mediaRevision; }
    double previewScrollY = 0;
    // Whether the file's path is watched now (a deleted file waits on its folder instead).
    bool isWatched() const;

    // Reads the file again and applies it.
    void load();
    void scheduleAutosave();
    // Writes now when there is something to write and no conflict with the disk.
    void autosaveNow();
    // Writes the text; false (with `saveError`) when it could not be written or may not be.
    bool writeToDisk();
    // The user saves: also over a file that changed on disk or was deleted.
    bool save();
    // Keeps the user's version after a conflict and writes it over the disk version.
    bool overwriteDisk();
    // Takes the disk version and drops unsaved edits.
    void discardEdits();
    // The user saw what changed on disk.
    void dismissChanges();
    // A Markdown task box clicked in the preview: line index, byte column between the brackets, and
    // the line as the preview showed it. Nothing happens when the file moved on since.
    void toggleTaskBox(int line, int column, const QString &expectedLine);

    // The player of a video or audio file, made on first use and shared by every view of the file;
    // it pauses when the last player view goes.
    QMediaPlayer *mediaPlayer();
    QMediaPlayer *player() const { return m_player; }
    // Pauses while playing; otherwise plays, from the start when at the end.
    void togglePlayback();
    // Moves the play position by that many seconds, kept inside the media's duration.
    void seekBy(double seconds);
    int playerViewCount() const { return m_playerViews; }
    void addPlayerView();
    void removePlayerView();

    // How long the autosave and the media reload wait (tests shorten them).
    int autosaveDelayMs = 500;
    int mediaReloadDelayMs = 300;

signals:
    void changed();
    void mediaReloaded();

private:
    void applyDiskText(const QString &diskText);
    void mergeDiskChange(const QString &diskText);
    void noteChanges(const QString &base, const QString &current);
    void watch();
    void onFileEvent();
    void onFolderEvent();
    static std::optional<std::pair<dev_t, ino_t>> fileNodeAt(const QString &path);

    QUuid m_id = QUuid::createUuid();
    QString m_path;
    FileKind m_kind;
    QString m_text;
    QString m_savedText;
    bool m_showsPreview = false;
    std::optional<LoadError> m_loadError;
    bool m_changedOnDisk = false;
    std::optional<QString> m_saveError;
    std::optional<LineDiff> m_changes;
    std::optional<QString> m_seenText;
    bool m_showsChanges = false;
    int m_mediaRevision = 0;
    bool m_hasLoaded = false;
    std::optional<std::pair<dev_t, ino_t>> m_watchedNode;
    QTimer *m_autosave = nullptr;
    QTimer *m_mediaReload = nullptr;
    QTimer *m_rearm = nullptr;
    QMediaPlayer *m_player = nullptr;
    int m_playerViews = 0;
};

} // namespace bramblet
