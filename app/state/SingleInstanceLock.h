#pragma once

// One Bramblet per user session. The first launch takes an exclusive lock on a file in the runtime
// folder (the kernel drops it when the process ends, however it ends) and the name
// dev.bramblet.app on the session bus when there is one; a second launch finds either taken, asks
// the first to raise its window and leaves. A process that holds the lock is a live instance,
// never a leftover: nothing may stop it on the strength of its name.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QLocalServer;

namespace bramblet {

class SingleInstanceLock : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.bramblet.app.Instance")

public:
    enum class Outcome {
        acquired,      // this process is the instance
        heldByAnother, // another instance runs; ask it to raise its window
        failed,        // the lock could not be tried (see errorString); run without it
    };

    static constexpr const char *kLockFileName = "instance.lock";
    static constexpr const char *kSocketName = "instance.sock";

    // `folder` holds the lock file and the raise socket; it is made (owner-only) when missing.
    explicit SingleInstanceLock(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstanceLock() override;

    // $XDG_RUNTIME_DIR/bramblet, or bramblet-<uid> in the temporary folder without one.
    static QString defaultFolder();
    // "dev.bramblet.app"; "dev.bramblet.app.tests" in a test run.
    static QString busName();

    Outcome acquire();
    bool isHeld() const { return m_fd >= 0; }
    QString lockFilePath() const;
    QString errorString() const { return m_error; }

    // From a second instance: asks the holder to raise its window. True once the holder took the
    // request (through the runtime folder's socket, else the session bus).
    bool requestRaise(int timeoutMs = 3000) const;

    // Whether a process holds the instance lock of this program, in any runtime folder. A process
    // whose open files cannot be seen counts as holding it.
    static bool processHoldsInstanceLock(std::int32_t pid);

signals:
    // Another launch asked this instance to bring its window to the front.
    void raiseRequested();

public slots:
    // The session-bus form of a raise request.
    Q_SCRIPTABLE void Raise();

private:
    void listenForRaise();
    void claimBusName();
    void release();

    QString m_folder;
    QString m_error;
    int m_fd = -1;
    bool m_ownsBusName = false;
    QLocalServer *m_server = nullptr;
};

} // namespace bramblet
