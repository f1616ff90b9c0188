/*
 * Reports changes in a folder tree through inotify, or by a plain timer when inotify can't cover
 * the whole tree. start opens one descriptor and walks the tree on a pool thread; back on the
 * object's own thread the result becomes m_folders, which maps each watch to its folder, and a
 * notifier begins to read events. New folders join the map as their events arrive. The change to
 * polling goes one way: startPolling closes the descriptor and nothing here opens it again.
 * Listeners get the same changed signal in both modes, without a path, so they must read the
 * folder anew.
 */
#include "worktrees/FolderTreeWatcher.h"

#include "model/Paths.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make a watch fail on a file or a link, so a path that stopped
// being a folder is not watched by mistake. IN_EXCL_UNLINK ends the events for files already
// deleted but still open.
constexpr std::uint32_t treeWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Git's object store: written on every commit, fetch and gc, and nothing the review reads.
bool isObjectStore(const QString &folder)
{
    return folder.endsWith(QLatin1String("/.git/objects"));
}

// The subfolders of a folder, links not followed.
QStringList subfolders(const QString &folder)
{
    QStringList found;
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (directory == nullptr) {
        return found;
    }
    while (const dirent *entry = ::readdir(directory)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        const QString path = paths::join(folder, QFile::decodeName(name));
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems don't give the entry type, so lstat decides. It sees a link as a link,
        // so a link to a folder isn't listed.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder) {
            found.append(path);
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace

FolderTreeWatcher::FolderTreeWatcher(QString root, QStringList extraFolders, QSet<QString> skipped, QObject *parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_extraFolders(std::move(extraFolders))
    , m_skipped(std::move(skipped))
{}

FolderTreeWatcher::~FolderTreeWatcher()
{
    delete m_notifier;
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

QStringList FolderTreeWatcher::watchedFolders() const
{
    QStringList folders = m_folders.values();
    folders.sort();
    return folders;
}

bool FolderTreeWatcher::isSkipped(const QString &folder, const QSet<QString> &skipped)
{
    return isObjectStore(folder) || skipped.contains(folder);
}

// Adds the watch before listing the folder's children: a subfolder made in between then shows up
// in the listing or as an event, where the other order could miss it. The room is checked before
// each watch, so with room 3 a tree of 3 folders fits and a fourth sets exhausted.
FolderTreeWatcher::Walk FolderTreeWatcher::watchTree(int descriptor, const QString &root, const QSet<QString> &skipped,
                                                     bool recursive, int room)
{
    Walk walk;
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        if (walk.folders.size() >= room) {
            walk.exhausted = true;
            return walk;
        }
        const int watch = ::inotify_add_watch(descriptor, QFile::encodeName(folder).constData(), treeWatchMask);
        if (watch < 0) {
            // The limit on inotify watches is reached, so trying the remaining folders would be no
            // use.
            if (errno == ENOSPC) {
                walk.exhausted = true;
                return walk;
            }
            continue; // gone meanwhile, or unreadable: nothing to hear from it
        }
        walk.folders.insert(watch, folder);
        if (!recursive) {
            continue;
        }
        for (const QString &child : subfolders(folder)) {
            if (!isSkipped(child, skipped)) {
                pending.append(child);
            }
        }
    }
    return walk;
}

void FolderTreeWatcher::start()
{
    if (m_descriptor >= 0 || m_pollTimer != nullptr) {
        return;
    }
    m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_descriptor < 0) {
        // On this path ready is emitted inside start itself, so a caller must connect before
        // calling it. Otherwise it comes later, from the event loop.
        startPolling();
        m_ready = true;
        emit ready();
        return;
    }
    // Events queue in the kernel while the walk runs; they are read once it is done, when every
    // descriptor has its folder.
    const int descriptor = m_descriptor;
    const QString root = m_root;
    const QStringList extras = m_extraFolders;
    const QSet<QString> skipped = m_skipped;
    const int limit = watchLimit;
    QFuture<Walk> walking = QtConcurrent::run([descriptor, root, extras, skipped, limit] {
        Walk walk = watchTree(descriptor, root, skipped, true, limit);
        for (const QString &extra : extras) {
            if (walk.exhausted) {
                break;
            }
            // The root and the extras share one limit: with a limit of 100 and 90 folders taken by
            // the root, 10 are left.
            const Walk more = watchTree(descriptor, extra, skipped, false, limit - int(walk.folders.size()));
            walk.folders.insert(more.folders);
            walk.exhausted = more.exhausted;
        }
        return walk;
    });
    auto *done = new QFutureWatcher<Walk>(this);
    connect(done, &QFutureWatcher<Walk>::finished, this, [this, done] {
        const Walk walk = done->result();
        done->deleteLater();
        m_folders = walk.folders;
        if (walk.exhausted) {
            startPolling();
        } else {
            // The notifier fires as soon as the loop runs if events queued up during the walk, so
            // changes made in that time are heard too.
            m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &FolderTreeWatcher::readEvents);
        }
        m_ready = true;
        emit ready();
    });
    done->setFuture(walking);
}

void FolderTreeWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool any = false;
    for (;;) {
        const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            any = true;
            if (event->mask & IN_IGNORED) {
                // The kernel sends IN_IGNORED when a watch has ended, as after its folder was
                // deleted, so its entry goes too.
                m_folders.remove(event->wd);
                continue;
            }
            const bool newFolder = (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO));
            const auto parent = m_folders.constFind(event->wd);
            // Extra folders are watched without their subfolders, so a new folder in one counts as
            // a change but gets no watch.
            if (!newFolder || event->len == 0 || parent == m_folders.cend() || m_extraFolders.contains(*parent)) {
                continue;
            }
            // A folder made (or moved in) inside the tree is watched with everything already in it.
            const QString folder = paths::join(*parent, QFile::decodeName(event->name));
            if (isSkipped(folder, m_skipped)) {
                continue;
            }
            const Walk walk = watchTree(m_descriptor, folder, m_skipped, true, watchLimit - int(m_folders.size()));
            m_folders.insert(walk.folders);
            if (walk.exhausted) {
                startPolling();
                break;
            }
        }
        // startPolling has closed the descriptor, so it must not be read again. The break above
        // left only the loop over this buffer.
        if (m_pollTimer != nullptr) {
            break;
        }
    }
    if (any) {
        emit changed();
    }
}

void FolderTreeWatcher::startPolling()
{
    if (m_pollTimer != nullptr) {
        return;
    }
    // Past the limit the watches taken so far are given back: they would be an incomplete picture
    // and other programs need them.
    if (m_notifier != nullptr) {
        // Possibly inside its own signal: disabled now, deleted once back in the loop.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    m_folders.clear();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(pollIntervalMs);
    // Each tick reports a change without looking for one, so the listener reads again at every
    // interval.
    connect(m_pollTimer, &QTimer::timeout, this, &FolderTreeWatcher::changed);
    m_pollTimer->start();
}

} // namespace bramblet
