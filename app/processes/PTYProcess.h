#pragma once

#include "model/Error.h"
#include "model/ProcessTermination.h"
#include "processes/PTYLineSplitter.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QThread;

namespace bramblet {

// A PTYProcess could not start its child.
class PTYError : public Error {
public:
    enum class Kind { startFailed, helperNotFound, shellNotFound };
    PTYError(Kind kind, QString detail = {});
    Kind kind() const { return m_kind; }
    QString domain() const override;
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

// One run of a service's command on a pseudo-terminal: the shell runs it as it would in a terminal
// window (colours, line buffering, questions), started through bramblet-pty-launcher so the child
// leads its own session and process group. On top of the terminal layer's LocalProcess this adds
// the child's environment, lines with an error flag, the input prompt waiting at the end of the
// output, the end as a ProcessTermination, input, and killing everything the child started.
//
// Threads: each PTYProcess owns one thread ("dev.bramblet.pty.<UUID>"); the terminal layer's calls
// and the three callbacks run there, one at a time. start() resumes its caller on the caller's
// thread; send(), terminate(), terminateProcessTree() and signalService() may be called from any
// thread. pid() is readable from any thread.
class PTYProcess {
public:
    enum class LaunchStrategy { spawnTrampoline, forkpty };

    PTYProcess();
    ~PTYProcess();
    PTYProcess(const PTYProcess &) = delete;
    PTYProcess &operator=(const PTYProcess &) = delete;

    // Set before start(); called on the process's own thread. When onOutputLines is set it takes
    // the lines of each read together, in order, instead of onOutput one by one (the callee may
    // take them out of the list).
    std::function<void(const QString &line, bool isError)> onOutput;
    std::function<void(QList<PTYLineSplitter::Line> &lines)> onOutputLines;
    std::function<void(const QString &prompt)> onPrompt;
    std::function<void(const ProcessTermination &)> onTermination;
    LaunchStrategy launchStrategy = LaunchStrategy::spawnTrampoline;

    // Runs `command` with `shell -i -c` in `workingDirectory` (a leading "~" is the home folder).
    // Throws PTYError (no launcher, shell not executable) or the terminal layer's start error.
    QCoro::Task<std::int32_t> start(QString command, QString workingDirectory, QMap<QString, QString> environment,
                                    QString shell);
    // Typed input for the child, written as is (the caller adds the line end). Nothing without a child.
    void send(const QByteArray &bytes);
    // SIGTERM now and SIGHUP a little later through the terminal layer; forgets the child.
    void terminate();
    // SIGKILL to everything the child started: its process group, the other groups of its session and
    // its direct children. Does not change pid().
    void terminateProcessTree();
    // Sends a signal to the child's process group and the other groups of its session; to the child
    // alone when no group could be signalled and it has not ended. Never signals PID 1 or less, this
    // program or its own group or session. True when something was signalled.
    bool signalService(int signal);
    // Whether any process of the child's group or session is still there.
    bool serviceHasMembers() const;

    std::int32_t pid() const { return m_pid.load(); }
    bool childHasEnded() const { return m_ended.load(); }

    // The environment as NAME=value texts, no quoting.
    static QStringList environmentList(const QMap<QString, QString> &environment);
    // What the child gets: `inherited` (the program's own environment) with the tool folders put in
    // front of PATH and the terminal and colour variables, then the service's own variables, which
    // win over everything inherited.
    static QMap<QString, QString> childEnvironment(const QMap<QString, QString> &inherited,
                                                   const QMap<QString, QString> &service);
    static QMap<QString, QString> processEnvironment();
    // bramblet-pty-launcher next to the program. Throws PTYError::helperNotFound.
    static QString launcherPath();
    // Tests point the launcher look-up at another folder (or back at the program's with nullopt).
    static void setLauncherFolderForTesting(std::optional<QString> folder);
    // The user's login shell: $SHELL, else the password database's entry, else /bin/sh.
    static QString loginShell();
    static QString expandTilde(const QString &path);

    // Whether a PID may be signalled at all: never 1 or less, this program, its group or session.
    static bool isRefusedTarget(std::int32_t pid);

private:
    struct Host;
    void handleData(std::span<const uint8_t> bytes);
    void deliver(QList<PTYLineSplitter::Line> &lines);
    void handleTermination(std::optional<std::int32_t> status);
    void detectPrompt(QStringView pending);

    std::shared_ptr<Host> m_host; // the thread and the terminal layer's objects on it
    std::atomic<std::int32_t> m_pid{0};
    std::atomic<bool> m_hasLocal{false};
    std::atomic<bool> m_localRunning{false};
    std::atomic<bool> m_ended{false};

    // Used on the process's thread only.
    PTYLineSplitter m_splitter;
    std::optional<QString> m_lastNotifiedPrompt;
    bool m_isPromptActive = false;
};

} // namespace bramblet
