#pragma once

// Tells when anything changes in a folder tree: one inotify watch per folder, added for folders
// made later too, so a change review hears about an edit deep in the checkout. Git's object store
// and the folders the caller names (those git ignores: build output, dependencies) are left out,
// since they change all the time and never change what the review shows. Extra folders (a linked
// worktree's git directory, which lies elsewhere) are watched without their subfolders.
//
// Each user has a limited number of inotify watches. When they run out, the watcher says so and
// reports a change every two seconds instead, so the reader polls rather than going stale. The
// first walk of the tree runs on a worker thread; events arrive on the owner's thread.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <climits>

class QSocketNotifier;
class QTimer;

namespace bramblet {

class FolderTreeWatcher : public QObject {
    Q_OBJECT

public:
    // `skipped`: absolute folders whose subtrees are not watched.
    FolderTreeWatcher(QString root, QStringList extraFolders, QSet<QString> skipped, QObject *parent = nullptr);
    ~FolderTreeWatcher() override;

    // Starts the walk; `ready` follows once every folder found is watched.
    void start();
    bool isReady() const { return m_ready; }
    // The watch limit was reached: changes are polled.
    bool isPolling() const { return m_pollTimer != nullptr; }
    // The folders watched now, sorted.
    QStringList watchedFolders() const;
    static constexpr int pollIntervalMs = 2000;
    // Watches this watcher may take before it polls; the kernel's own limit counts too (tests
    // lower it to reach the poll).
    int watchLimit = INT_MAX;

signals:
    void ready();
    void changed();

private:
    struct Walk {
        QHash<int, QString> folders;
        bool exhausted = false;
    };
    // Watches `root` (and its subfolders when `recursive`), taking at most `room` watches.
    static Walk watchTree(int descriptor, const QString &root, const QSet<QString> &skipped, bool recursive, int room);
    static bool isSkipped(const QString &folder, const QSet<QString> &skipped);
    void readEvents();
    void startPolling();

    QString m_root;
    QStringList m_extraFolders;
    QSet<QString> m_skipped;
    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_pollTimer = nullptr;
    QHash<int, QString> m_folders; // watch descriptor to folder
    bool m_ready = false;
};

} // namespace bramblet
