#pragma once

// A job's process: the program started under bramblet-job-keeper, which leads the job's session
// and process group and adopts everything the program starts. The runner learns the program's
// status from the keeper's status file, and ending a job means asking its keeper to kill its own
// tree: nothing outside that tree is ever signalled, so the user's own programs in the same folder
// live on. Spawned with posix_spawn (a new session, default signals, an empty mask, descriptors 0-2
// only); followed through a pidfd, so a recycled process id is never signalled.
//
// Blocking calls (killTree, forceKillProcessGroup) sleep or wait: call them off the GUI thread.

#include "job_runner/JobChildProcess.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet {

struct JobProcessSpec {
    QString program; // an absolute path, or a name looked up on the environment's PATH
    QStringList arguments;
    QMap<QString, QString> environment; // the whole environment, nothing inherited
    QString workingFolder;
    QString inputFile = QStringLiteral("/dev/null");
    QString statusFile;               // where the keeper writes the program's status
    QString outputFile;               // standard output, created or emptied, mode 0600
    std::optional<QString> errorFile; // standard error; none: the output file
    // The keeper stops itself once the program has ended, holding the job's tree until it is
    // killed; without it the keeper exits with the program's status and leaves descendants alone.
    bool hold = false;
    double graceSeconds = 5; // after a SIGTERM, the keeper kills the tree this much later
};

class JobProcess {
public:
    enum class State {
        running,      // the program runs
        programEnded, // the program ended; a held keeper keeps the tree for the kill
        keeperEnded,  // the keeper itself is gone
    };

    ~JobProcess();
    JobProcess(const JobProcess &) = delete;
    JobProcess &operator=(const JobProcess &) = delete;

    // Starts the keeper with the program. None when the spawn failed; `error` says why and
    // `errorNumber` gives the system's error.
    static std::unique_ptr<JobProcess> start(const JobProcessSpec &spec, QString *error = nullptr,
                                             int *errorNumber = nullptr);

    // The keeper's process id, which is also the job's process group and session id.
    std::int32_t pid() const { return m_pid; }

    // Looks without blocking. An interrupted look counts as no change.
    State poll();
    // The program's status as a shell gives it (128 plus the signal for a killed program), read
    // from the status file; none while it runs or when the keeper died before writing it.
    std::optional<int> programStatus() const;
    // How the keeper itself ended: its exit status, or 128 plus the signal that killed it.
    std::optional<int> keeperStatus() const { return m_keeperStatus; }

    // SIGTERM to the job's group; the keeper kills what is left after its grace period.
    void terminate();
    // Kills the whole tree now and waits for the keeper to end (a few seconds at most). Returns the
    // processes that outlived the kill, each as "PID (EXECUTABLE)". Blocking.
    QStringList killTree();

private:
    JobProcess(std::int32_t pid, int pidfd, QString statusFile);
    void reap(bool block);

    std::int32_t m_pid = 0;
    int m_pidfd = -1;
    QString m_statusFile;
    bool m_stopped = false;
    std::optional<int> m_keeperStatus;
};

// The one way job code starts its short-lived children (commands, program calls, the login-shell
// read): each under a keeper of its own, so a stop or a time limit ends what the child started too.
// The keeper's exit status is the program's; after a kill, the status the keeper recorded for the
// program is taken instead of the keeper's own.
class JobKeeperChildStarter : public JobChildStarter {
public:
    pid_t start(const JobChildSpec &spec) override;
    void killTree(pid_t pid) override;
    std::optional<int> finished(pid_t pid, std::optional<int> reapedStatus) override;

private:
    QMutex m_lock;
    QMap<pid_t, QString> m_statusFiles;
};

// The keeper next to this program's executable; none when it is missing or not executable.
std::optional<QString> jobKeeperPath();

// Ends the job whose keeper leads `groupId`: asks the keeper to kill its tree and waits for it
// (a few seconds at most), then SIGKILLs the group when it is still there. Without a leader, what
// is left of the group gets one SIGKILL; a leader that is not a keeper (its id was taken by another
// program since) is left alone. Ids below 2 are ignored. Works for a keeper that is not this
// process's child (a run adopted after a restart). Blocking.
void forceKillProcessGroup(std::int32_t groupId);

// The survivor texts the keeper wrote beside its status file, empty when there were none.
QStringList keeperSurvivors(const QString &statusFile);

// "Bramblet couldn't stop processes in the worktree: " and the first five survivors.
QString survivorProblemText(const QStringList &survivors);

} // namespace bramblet
