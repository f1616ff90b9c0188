#pragma once

// One change stream per watched folder, shared by everyone who watches it: the session watchers,
// the title monitor and the git views. The streams are inotify watches over the folder's whole
// tree, run on the watcher's own thread ("bramblet.session-files"); each batch of changed paths is
// posted to every subscriber's context object, so a handler runs on its subscriber's thread and may
// subscribe or cancel freely. A folder that does not exist yet is watched from its nearest existing
// parent until it appears. A folder reached through a symbolic link is watched at its real place,
// and the paths handed out are written on the folder as the subscriber gave it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace bramblet {

// A leading "~" expanded; trailing "/" removed while longer than one character.
QString normalizedDirectoryPath(const QString &path);
// The path with symbolic links resolved, also when its last components do not exist yet.
QString resolvedFolderPath(const QString &path);

class SessionFileWatcher {
public:
    struct Changes {
        QStringList paths;   // as reported, duplicates kept; folders as well as files
        bool rescan = false; // events were lost: read the folder again
    };
    using Handler = std::function<void(const Changes &)>;

    class Core;

    // The subscriber's handle. Destroying it cancels it; batches already posted may still arrive.
    class Subscription {
    public:
        ~Subscription();
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;

        const QString &folder() const { return m_folder; }
        void cancel();

    private:
        friend class SessionFileWatcher;
        Subscription(QString folder, quint64 id, std::weak_ptr<Core> core)
            : m_folder(std::move(folder))
            , m_id(id)
            , m_core(std::move(core))
        {}
        QString m_folder;
        quint64 m_id;
        std::weak_ptr<Core> m_core;
    };

    // Latency: the first change after a quiet spell is handed out at once, later ones are gathered
    // for this long.
    explicit SessionFileWatcher(int latencyMs = 300);
    ~SessionFileWatcher();
    SessionFileWatcher(const SessionFileWatcher &) = delete;
    SessionFileWatcher &operator=(const SessionFileWatcher &) = delete;

    static SessionFileWatcher &shared();

    // Returns at once; changes are reported from the moment the stream has started. `context`
    // names the thread the handler runs on; a destroyed context gets nothing more.
    std::unique_ptr<Subscription> subscribe(const QString &folder, QObject *context, Handler handler);

    // The folders with a stream, read on the watcher's thread (for tests and diagnostics).
    QStringList streamFolders() const;
    // Waits until everything posted to the watcher's thread so far has run.
    void flush() const;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace bramblet
