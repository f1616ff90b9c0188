/*
 * Watches folder trees with inotify on one background thread and hands batches of changed paths to
 * subscribers on their own threads. Subscribers to the same folder share a stream, made for the
 * first and closed after the last. Events go from readEvents() through handleEvent() into the
 * stream's pending list, which deliver() sends out at once or when the latency window ends. The
 * streams belong to the watcher thread, so outside calls reach them through post() or run(). A
 * folder that does not exist yet is awaited by watching its nearest existing parent.
 */
#include "agents/SessionFileWatcher.h"

#include "model/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace bramblet {

namespace {

void printLine(const QString &line)
{
    logLine(line);
}

constexpr uint32_t kTreeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// "~/x//" becomes the home folder plus "/x", while "/" stays as it is. Streams are keyed by the
// result, so a trailing slash does not lead to a second stream.
QString normalizedDirectoryPath(const QString &path)
{
    QString result = path;
    if (result == QLatin1String("~") || result.startsWith(QLatin1String("~/")))
        result = QDir::homePath() + result.mid(1);
    while (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

// Resolves links in the part of the path that exists and puts the missing rest back: with "/tmp/l"
// linked to "/data" and no "a" in it, "/tmp/l/a/b" leaves "a" and "b" in the tail and gives
// "/data/a/b". The path comes back unchanged when no part of it can be resolved.
QString resolvedFolderPath(const QString &path)
{
    QString current = path;
    QStringList tail;
    while (!current.isEmpty() && current != QLatin1String("/") && !QFileInfo::exists(current)) {
        const int slash = current.lastIndexOf(u'/');
        tail.prepend(slash < 0 ? current : current.mid(slash + 1));
        current = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : current.left(slash));
    }
    if (current.isEmpty())
        return path;
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(current).constData(), resolved))
        return path;
    QString result = QFile::decodeName(resolved);
    for (const QString &component : tail) {
        if (component.isEmpty())
            continue;
        if (!result.endsWith(u'/'))
            result += u'/';
        result += component;
    }
    return result;
}

class SessionFileWatcher::Core {
public:
    explicit Core(int latencyMs)
        : latency(latencyMs)
    {
        thread.setObjectName(QStringLiteral("bramblet.session-files"));
        worker = new QObject;
        worker->moveToThread(&thread);
        thread.start();
    }

    // The teardown runs on the watcher thread, where the notifiers and timers live. Being queued,
    // it comes after work posted earlier, which holds plain pointers to this object. The worker is
    // deleted once its thread has ended.
    ~Core()
    {
        QMetaObject::invokeMethod(
            worker,
            [this] {
                for (auto &[folder, stream] : streams)
                    teardown(*stream);
                streams.clear();
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        delete worker;
    }

    void post(std::function<void()> work) { QMetaObject::invokeMethod(worker, std::move(work), Qt::QueuedConnection); }
    // Waits for the work, so that may refer to the caller's locals; called on the watcher thread
    // itself, it would block forever.
    void run(std::function<void()> work) const
    {
        QMetaObject::invokeMethod(worker, std::move(work), Qt::BlockingQueuedConnection);
    }

    struct Subscriber {
        QPointer<QObject> context;
        Handler handler;
    };

    // One inotify descriptor for one folder. Either rootWd is set and dirs maps the watched tree,
    // or ancestorWd waits on ancestorPath for the folder to appear.
    struct Stream {
        QString folder;
        QString realFolder;
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
        QTimer *window = nullptr;
        bool windowOpen = false;
        QHash<int, QString> dirs; // watch -> real folder path
        int rootWd = -1;
        int ancestorWd = -1;
        QString ancestorPath;
        std::map<quint64, Subscriber> subscribers;
        QStringList pending;
        bool pendingRescan = false;
    };

    void subscribe(const QString &folder, quint64 id, Subscriber subscriber)
    {
        auto it = streams.find(folder);
        if (it == streams.end())
            it = streams.emplace(folder, makeStream(folder)).first;
        it->second->subscribers[id] = std::move(subscriber);
    }

    void unsubscribe(const QString &folder, quint64 id)
    {
        const auto it = streams.find(folder);
        if (it == streams.end())
            return;
        it->second->subscribers.erase(id);
        if (!it->second->subscribers.empty())
            return;
        teardown(*it->second);
        streams.erase(it);
    }

    std::unique_ptr<Stream> makeStream(const QString &folder)
    {
        auto stream = std::make_unique<Stream>();
        stream->folder = folder;
        stream->realFolder = resolvedFolderPath(folder);
        stream->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (stream->fd < 0) {
            printLine(QStringLiteral("[SessionFiles] could not create a stream for ") + folder);
            return stream;
        }
        Stream *raw = stream.get();
        stream->notifier = new QSocketNotifier(stream->fd, QSocketNotifier::Read, worker);
        QObject::connect(stream->notifier, &QSocketNotifier::activated, worker, [this, raw] { readEvents(*raw); });
        stream->window = new QTimer(worker);
        stream->window->setSingleShot(true);
        stream->window->setInterval(latency);
        // With a latency of 500 ms, a change at 0 is delivered at once, those at 100 and 300 go
        // out together at 500, and the quiet stretch up to 1000 closes the window, so a change at
        // 1200 is again delivered at once.
        QObject::connect(stream->window, &QTimer::timeout, worker, [this, raw] {
            if (raw->pending.isEmpty() && !raw->pendingRescan) {
                raw->windowOpen = false;
                return;
            }
            deliver(*raw);
            raw->window->start();
        });
        if (!arm(*stream, false)) {
            printLine(QStringLiteral("[SessionFiles] could not start the stream for ") + folder);
            teardown(*stream);
        }
        return stream;
    }

    // The notifier goes before its descriptor is closed. Closing drops the kernel's watches as
    // well, and the reset fields make a second call, as after a failed start, do nothing more.
    void teardown(Stream &stream)
    {
        delete stream.notifier;
        stream.notifier = nullptr;
        delete stream.window;
        stream.window = nullptr;
        if (stream.fd >= 0)
            ::close(stream.fd);
        stream.fd = -1;
        stream.dirs.clear();
        stream.rootWd = stream.ancestorWd = -1;
    }

    // Watches the folder's tree when it exists, else its nearest existing parent. `report` adds
    // what is found in a tree that just appeared, since it may have filled before its watch.
    bool arm(Stream &stream, bool report)
    {
        if (stream.ancestorWd >= 0) {
            inotify_rm_watch(stream.fd, stream.ancestorWd);
            stream.ancestorWd = -1;
        }
        if (QFileInfo(stream.realFolder).isDir()) {
            stream.rootWd = addTree(stream, stream.realFolder, report);
            if (stream.rootWd >= 0)
                return true;
        }
        QString parent = stream.realFolder;
        while (!parent.isEmpty() && parent != QLatin1String("/")) {
            const int slash = parent.lastIndexOf(u'/');
            parent = slash <= 0 ? QStringLiteral("/") : parent.left(slash);
            if (QFileInfo(parent).isDir())
                break;
        }
        if (parent.isEmpty())
            return false;
        stream.ancestorPath = parent;
        stream.ancestorWd = inotify_add_watch(stream.fd, QFile::encodeName(parent).constData(), kAncestorMask);
        if (stream.ancestorWd < 0)
            return false;
        // The next folder on the way may have been made before the watch was in place (mkpath makes
        // the whole chain at once): then its event never comes, so look again from there.
        const QString rest = stream.realFolder.mid(parent == QLatin1String("/") ? 1 : parent.size() + 1);
        // The first step below the parent: "/a" and "/a/b/c" give "b/c" as the rest and "/a/b" as
        // the next folder.
        const QString next = (parent == QLatin1String("/") ? QString() : parent) + u'/' + rest.section(u'/', 0, 0);
        if (QFileInfo(next).isDir())
            return arm(stream, report);
        return true;
    }

    // Adds the watch before listing, so an entry made in between may be reported twice but is not
    // missed. The result concerns dir alone, not the folders below it.
    int addTree(Stream &stream, const QString &dir, bool report)
    {
        const int wd = inotify_add_watch(stream.fd, QFile::encodeName(dir).constData(), kTreeMask);
        if (wd < 0)
            return -1;
        // inotify returns the same number for a folder that is already watched, so after a move
        // within the tree this replaces its old path.
        stream.dirs[wd] = dir;
        QDirIterator entries(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QFileInfo info = entries.fileInfo();
            if (report)
                stream.pending.append(path);
            if (info.isDir() && !info.isSymLink())
                addTree(stream, path, report);
        }
        return wd;
    }

    void readEvents(Stream &stream)
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t offset = 0; offset < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                handleEvent(stream, *event);
            }
        }
        if (!stream.pending.isEmpty() || stream.pendingRescan) {
            if (!stream.windowOpen) {
                deliver(stream);
                stream.windowOpen = true;
                stream.window->start();
            }
        }
    }

    void handleEvent(Stream &stream, const inotify_event &event)
    {
        // Has to come first: this event carries watch -1, which would equal an unset ancestorWd.
        // Events were lost, so the collected paths are incomplete and a rescan is asked for.
        if (event.mask & IN_Q_OVERFLOW) {
            stream.pendingRescan = true;
            return;
        }
        const QString name = event.len ? QFile::decodeName(event.name) : QString();
        if (event.wd == stream.ancestorWd) {
            const QString appeared =
                stream.ancestorPath == QLatin1String("/") ? u'/' + name : stream.ancestorPath + u'/' + name;
            // With "/a" watched for "/a/b/c", a new "b" counts and a new "bc" does not, since the
            // slash is part of the test.
            const bool onTheWay = stream.realFolder == appeared || stream.realFolder.startsWith(appeared + u'/');
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) || onTheWay) {
                // Cleared first, so arm() does not remove the watch again and its later IN_IGNORED
                // event is no longer taken for the ancestor's.
                stream.ancestorWd = -1;
                if (!(event.mask & IN_IGNORED))
                    inotify_rm_watch(stream.fd, event.wd);
                arm(stream, true);
                if (stream.rootWd >= 0)
                    stream.pending.append(stream.realFolder);
            }
            return;
        }
        const auto it = stream.dirs.constFind(event.wd);
        if (it == stream.dirs.cend())
            return;
        const QString dir = *it;
        // The last event of a watch, whatever ended it, so dirs is cleaned up here. When it was
        // the root's, the folder is reported and arm() looks for it again or waits for its return.
        if (event.mask & IN_IGNORED) {
            stream.dirs.remove(event.wd);
            if (event.wd == stream.rootWd) {
                stream.rootWd = -1;
                stream.pending.append(stream.realFolder);
                arm(stream, true);
            }
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder moved within the tree was watched again under its new name already.
            if (!QFileInfo(dir).isDir() || event.wd == stream.rootWd)
                inotify_rm_watch(stream.fd, event.wd);
            return;
        }
        if (name.isEmpty()) {
            stream.pending.append(dir);
            return;
        }
        const QString path = dir + u'/' + name;
        stream.pending.append(path);
        // A folder moved in brings its contents without events of their own, so addTree() reports
        // them.
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)))
            addTree(stream, path, true);
    }

    void deliver(Stream &stream)
    {
        Changes changes;
        changes.rescan = stream.pendingRescan;
        changes.paths = std::move(stream.pending);
        stream.pending.clear();
        stream.pendingRescan = false;
        // Subscribers know the folder by its unresolved path: with "/w/s" linked to "/data/s",
        // "/data/s/a" goes out as "/w/s/a".
        if (stream.realFolder != stream.folder) {
            for (QString &path : changes.paths) {
                if (path == stream.realFolder)
                    path = stream.folder;
                else if (path.startsWith(stream.realFolder + u'/'))
                    path = stream.folder + path.mid(stream.realFolder.size());
            }
        }
        for (const auto &[id, subscriber] : stream.subscribers) {
            if (!subscriber.context)
                continue;
            // Runs on the context's thread with its own copies of handler and batch, so the
            // subscriber's entry may be gone by then.
            QMetaObject::invokeMethod(
                subscriber.context, [handler = subscriber.handler, changes] { handler(changes); },
                Qt::QueuedConnection);
        }
    }

    const int latency;
    QThread thread;
    QObject *worker = nullptr;
    std::map<QString, std::unique_ptr<Stream>> streams; // watcher thread only
    std::atomic<quint64> nextId{1};
};

SessionFileWatcher::Subscription::~Subscription()
{
    cancel();
}

// Returns before the watcher thread has acted, so a batch already under way may still arrive. The
// core is held weakly: once it is gone, or on a second call, nothing happens.
void SessionFileWatcher::Subscription::cancel()
{
    if (auto core = m_core.lock()) {
        Core *raw = core.get();
        raw->post([raw, folder = m_folder, id = m_id] { raw->unsubscribe(folder, id); });
    }
    m_core.reset();
}

SessionFileWatcher::SessionFileWatcher(int latencyMs)
    : m_core(std::make_shared<Core>(latencyMs))
{}

SessionFileWatcher::~SessionFileWatcher() = default;

SessionFileWatcher &SessionFileWatcher::shared()
{
    // Never deleted, so no thread has to be joined while statics are destroyed at exit.
    static SessionFileWatcher *watcher = new SessionFileWatcher;
    return *watcher;
}

// The watch is set up later, on the watcher thread; flush() waits for that. Destroying the
// returned object ends the subscription.
std::unique_ptr<SessionFileWatcher::Subscription> SessionFileWatcher::subscribe(const QString &folder, QObject *context,
                                                                                Handler handler)
{
    const QString normalized = normalizedDirectoryPath(folder);
    const quint64 id = m_core->nextId++;
    Core *raw = m_core.get();
    raw->post([raw, normalized, id, subscriber = Core::Subscriber{context, std::move(handler)}]() mutable {
        raw->subscribe(normalized, id, std::move(subscriber));
    });
    return std::unique_ptr<Subscription>(new Subscription(normalized, id, m_core));
}

QStringList SessionFileWatcher::streamFolders() const
{
    QStringList folders;
    const Core *raw = m_core.get();
    raw->run([raw, &folders] {
        for (const auto &[folder, stream] : raw->streams)
            folders.append(folder);
    });
    return folders;
}

// Queues empty work behind what this thread posted before: once it has run, those subscriptions
// and cancellations have been carried out. Handlers may still be waiting on their own threads.
void SessionFileWatcher::flush() const
{
    m_core->run([] {});
}

} // namespace bramblet
