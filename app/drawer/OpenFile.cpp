#include "drawer/OpenFile.h"

#include "model/LineMerge.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMediaPlayer>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

// The identity of the file at a path (following links), or none when nothing is there.
std::optional<std::pair<dev_t, ino_t>> OpenFile::fileNodeAt(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One watcher for every open file of the program: each file and folder is watched once however
// many tabs show it, and closing tabs costs no watcher thread each.
class OpenFileWatchHub : public QObject {
public:
    static OpenFileWatchHub &shared()
    {
        static QPointer<OpenFileWatchHub> hub;
        if (hub == nullptr)
            hub = new OpenFileWatchHub(QCoreApplication::instance());
        return *hub;
    }
    using Listener = std::function<void()>;
    void watchFile(const void *owner, const QString &path, Listener listener)
    {
        m_files[path].insert(owner, std::move(listener));
        if (!m_watcher.files().contains(path))
            m_watcher.addPath(path);
    }
    void watchFolder(const void *owner, const QString &path, Listener listener)
    {
        m_folders[path].insert(owner, std::move(listener));
        if (!m_watcher.directories().contains(path))
            m_watcher.addPath(path);
    }
    void forget(const void *owner)
    {
        forgetIn(m_files, owner, true);
        forgetIn(m_folders, owner, false);
    }
    void forgetFile(const void *owner) { forgetIn(m_files, owner, true); }
    bool isWatchingFile(const void *owner, const QString &path) const
    {
        return m_files.value(path).contains(owner) && m_watcher.files().contains(path);
    }

private:
    explicit OpenFileWatchHub(QObject *parent)
        : QObject(parent)
    {
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
                [this](const QString &path) { notify(m_files, path); });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString &path) { notify(m_folders, path); });
    }
    using Listeners = QHash<QString, QHash<const void *, Listener>>;
    static void notify(const Listeners &listeners, const QString &path)
    {
        // A listener may stop watching while it runs: call a copy.
        const QHash<const void *, Listener> current = listeners.value(path);
        for (const Listener &listener : current)
            listener();
    }
    void forgetIn(Listeners &listeners, const void *owner, bool files)
    {
        for (auto it = listeners.begin(); it != listeners.end();) {
            it->remove(owner);
            if (it->isEmpty()) {
                if (files ? m_watcher.files().contains(it.key()) : m_watcher.directories().contains(it.key()))
                    m_watcher.removePath(it.key());
                it = listeners.erase(it);
            } else {
                ++it;
            }
        }
    }
    QFileSystemWatcher m_watcher;
    Listeners m_files;
    Listeners m_folders;
};

} // namespace

QString OpenFile::LoadError::text() const
{
    switch (kind) {
    case Kind::unreadable:
        return description;
    case Kind::missing:
        return QStringLiteral("The file no longer exists.");
    case Kind::tooLarge:
        return QStringLiteral("The file is larger than 5 MB, which is too large to open here.");
    case Kind::notText:
        return QStringLiteral("The file isn't UTF-8 text.");
    }
    return description;
}

std::variant<QString, OpenFile::LoadError> OpenFile::readText(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // A link counts as what it points at: a dangling one is a missing file. Any other failure to
    // look (a folder on the way that may not be searched) is the reading's to report.
    struct stat pathInfo {};
    if (::stat(name.constData(), &pathInfo) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return LoadError{LoadError::Kind::missing, {}};
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return LoadError{LoadError::Kind::unreadable, systemErrorText(errno)};
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > maximumTextBytes) {
        ::close(fd);
        return LoadError{LoadError::Kind::tooLarge, {}};
    }
    // Read at most one byte past the limit, so a file that grows while it is read, or a device
    // that never ends, is refused instead of filling memory.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(qint64(info.st_size), maximumTextBytes)) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return LoadError{LoadError::Kind::unreadable, systemErrorText(error)};
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
        if (bytes.size() > maximumTextBytes) {
            ::close(fd);
            return LoadError{LoadError::Kind::tooLarge, {}};
        }
    }
    ::close(fd);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return LoadError{LoadError::Kind::notText, {}};
    return text;
}

OpenFile::OpenFile(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_kind(filekind::fromPath(path))
{
    m_showsPreview = m_kind == FileKind::markdown || m_kind == FileKind::svg;
    m_autosave = new QTimer(this);
    m_autosave->setSingleShot(true);
    connect(m_autosave, &QTimer::timeout, this, &OpenFile::autosaveNow);
    m_mediaReload = new QTimer(this);
    m_mediaReload->setSingleShot(true);
    connect(m_mediaReload, &QTimer::timeout, this, [this] {
        ++m_mediaRevision;
        if (m_player != nullptr) {
            // The file on disk changed: the player reads it again from where it was.
            const qint64 position = m_player->position();
            m_player->setSource(QUrl());
            m_player->setSource(QUrl::fromLocalFile(m_path));
            m_player->setPosition(position);
        }
        emit mediaReloaded();
        emit changed();
    });
    // A replaced or deleted file is looked at again a moment later, when the other program's save
    // has finished.
    m_rearm = new QTimer(this);
    m_rearm->setSingleShot(true);
    m_rearm->setInterval(100);
    connect(m_rearm, &QTimer::timeout, this, [this] {
        load();
        watch();
    });
    load();
    watch();
}

OpenFile::~OpenFile()
{
    // After the application object has gone there is no hub left to tell.
    if (QCoreApplication::instance() != nullptr)
        OpenFileWatchHub::shared().forget(this);
}

QMediaPlayer *OpenFile::mediaPlayer()
{
    if (m_player == nullptr) {
        m_player = new QMediaPlayer(this);
        m_player->setAudioOutput(new QAudioOutput(m_player));
        m_player->setSource(QUrl::fromLocalFile(m_path));
    }
    return m_player;
}

void OpenFile::togglePlayback()
{
    QMediaPlayer *player = mediaPlayer();
    if (player->playbackState() == QMediaPlayer::PlayingState) {
        player->pause();
        return;
    }
    if (player->duration() > 0 && player->position() >= player->duration())
        player->setPosition(0);
    player->play();
}

void OpenFile::seekBy(double seconds)
{
    QMediaPlayer *player = mediaPlayer();
    qint64 position = player->position() + qint64(seconds * 1000.0);
    if (player->duration() > 0)
        position = std::min(position, player->duration());
    player->setPosition(std::max<qint64>(0, position));
}

void OpenFile::addPlayerView()
{
    ++m_playerViews;
}

void OpenFile::removePlayerView()
{
    m_playerViews = std::max(0, m_playerViews - 1);
    if (m_playerViews == 0 && m_player != nullptr)
        m_player->pause();
}

bool OpenFile::isMedia() const
{
    return m_kind == FileKind::image || m_kind == FileKind::video || m_kind == FileKind::audio;
}

void OpenFile::edit(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    scheduleAutosave();
    emit changed();
}

void OpenFile::setShowsChanges(bool shows)
{
    shows = shows && m_changes.has_value();
    if (shows == m_showsChanges)
        return;
    m_showsChanges = shows;
    emit changed();
}

void OpenFile::setShowsPreview(bool shows)
{
    // Choosing a mode always leaves the change diff.
    if (shows == m_showsPreview && !m_showsChanges)
        return;
    m_showsPreview = shows;
    m_showsChanges = false;
    emit changed();
}

void OpenFile::load()
{
    if (isMedia()) {
        const bool exists = QFileInfo::exists(m_path);
        m_loadError = exists ? std::nullopt : std::optional<LoadError>(LoadError{LoadError::Kind::missing, {}});
        if (m_hasLoaded)
            m_mediaReload->start(mediaReloadDelayMs);
        m_hasLoaded = true;
        emit changed();
        return;
    }
    std::variant<QString, LoadError> read = readText(m_path);
    if (auto *error = std::get_if<LoadError>(&read)) {
        m_loadError = *error;
        emit changed();
        return;
    }
    m_loadError.reset();
    applyDiskText(std::get<QString>(read));
    emit changed();
}

void OpenFile::applyDiskText(const QString &diskText)
{
    if (isDirty()) {
        mergeDiskChange(diskText);
        return;
    }
    if (m_hasLoaded && diskText != m_savedText)
        noteChanges(m_seenText ? *m_seenText : m_savedText, diskText);
    m_hasLoaded = true;
    m_text = diskText;
    m_savedText = diskText;
    m_changedOnDisk = false;
}

void OpenFile::mergeDiskChange(const QString &diskText)
{
    if (diskText == m_savedText) {
        // The disk did not change (our own write came back, or a touch): edits go on as they were.
        m_changedOnDisk = false;
        scheduleAutosave();
        return;
    }
    const std::optional<QString> merged = LineMerge::merge(m_savedText, m_text, diskText);
    if (!merged) {
        m_changedOnDisk = true;
        return;
    }
    const QString base = m_seenText ? *m_seenText : m_text;
    m_savedText = diskText;
    m_changedOnDisk = false;
    m_text = *merged;
    scheduleAutosave();
    autosaveNow();
    noteChanges(base, *merged);
}

void OpenFile::noteChanges(const QString &base, const QString &current)
{
    if (base == current) {
        m_changes.reset();
        m_seenText.reset();
        m_showsChanges = false;
        return;
    }
    m_seenText = base;
    m_changes = LineDiff::make(base, current);
}

void OpenFile::dismissChanges()
{
    m_seenText.reset();
    m_changes.reset();
    m_showsChanges = false;
    emit changed();
}

void OpenFile::scheduleAutosave()
{
    m_autosave->start(autosaveDelayMs);
}

void OpenFile::autosaveNow()
{
    m_autosave->stop();
    // A file that could not be read again keeps its edits until the user decides; it is neither
    // brought back nor written over here.
    if (!isDirty() || m_changedOnDisk || m_loadError)
        return;
    if (!writeToDisk())
        return;
    if (m_seenText)
        noteChanges(*m_seenText, m_text);
    emit changed();
}

bool OpenFile::writeToDisk()
{
    if (isMedia() || !m_hasLoaded)
        return false;
    if (m_loadError && m_loadError->kind != LoadError::Kind::missing)
        return false;
    QSaveFile file(m_path);
    // A symbolic link is written through: the link stays and its target gets the text.
    const QFileInfo info(m_path);
    if (info.isSymLink())
        file.setFileName(info.canonicalFilePath().isEmpty() ? info.symLinkTarget() : info.canonicalFilePath());
    const QByteArray bytes = m_text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_saveError = file.errorString();
        emit changed();
        return false;
    }
    m_savedText = m_text;
    m_changedOnDisk = false;
    m_saveError.reset();
    if (m_loadError && m_loadError->kind == LoadError::Kind::missing) {
        m_loadError.reset();
        watch();
    }
    emit changed();
    return true;
}

bool OpenFile::save()
{
    if (m_changedOnDisk)
        return false;
    m_autosave->stop();
    if (!writeToDisk())
        return false;
    m_seenText.reset();
    m_changes.reset();
    m_showsChanges = false;
    emit changed();
    return true;
}

bool OpenFile::overwriteDisk()
{
    m_changedOnDisk = false;
    return save();
}

void OpenFile::discardEdits()
{
    m_text = m_savedText;
    scheduleAutosave();
    m_changedOnDisk = false;
    load();
}

void OpenFile::toggleTaskBox(int line, int column, const QString &expectedLine)
{
    load();
    if (m_loadError)
        return;
    QStringList lines = m_text.split(u'\n');
    if (line < 0 || line >= lines.size() || lines.at(line) != expectedLine)
        return;
    QByteArray bytes = lines.at(line).toUtf8();
    if (column <= 0 || column + 1 >= bytes.size() || bytes.at(column - 1) != '[' || bytes.at(column + 1) != ']')
        return;
    const char mark = bytes.at(column);
    if (mark == ' ')
        bytes[column] = 'x';
    else if (mark == 'x' || mark == 'X')
        bytes[column] = ' ';
    else
        return;
    lines[line] = QString::fromUtf8(bytes);
    m_text = lines.join(u'\n');
    scheduleAutosave();
    autosaveNow();
    emit changed();
}

bool OpenFile::isWatched() const
{
    return OpenFileWatchHub::shared().isWatchingFile(this, m_path);
}

void OpenFile::watch()
{
    OpenFileWatchHub &hub = OpenFileWatchHub::shared();
    hub.forgetFile(this);
    // The folder is watched too: it tells when a deleted file comes back and when another
    // program's save put a new file in place of the watched one.
    QPointer<OpenFile> self(this);
    hub.watchFolder(this, QFileInfo(m_path).absolutePath(), [self] {
        if (self != nullptr)
            self->onFolderEvent();
    });
    m_watchedNode = fileNodeAt(m_path);
    if (m_watchedNode) {
        hub.watchFile(this, m_path, [self] {
            if (self != nullptr)
                self->onFileEvent();
        });
    }
}

void OpenFile::onFileEvent()
{
    // A write to the watched file is read at once; a file removed or replaced is looked at again
    // once the other program's save has finished.
    if (isWatched() && fileNodeAt(m_path) == m_watchedNode)
        load();
    else
        m_rearm->start();
}

void OpenFile::onFolderEvent()
{
    // Other files of the folder come and go too: only a change of what sits at this path counts.
    if (fileNodeAt(m_path) != m_watchedNode)
        m_rearm->start();
}

} // namespace bramblet
