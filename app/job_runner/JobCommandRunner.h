#pragma once

// Runs a job's shell commands before its agent, one at a time, each in the user's login shell in
// its folder, with standard output and error in two files of the run's commands folder and with a
// time limit. Every command first prints a start marker; what the shell's start-up files printed
// before it is cut afterwards. A stop ends the command now running (SIGTERM, its tree killed three
// seconds later if it is still the one running) and every command started after it.

#include "job_runner/JobCommandBuilder.h"
#include "jobs/JobRun.h"
#include "model/JobShellCommand.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <mutex>
#include <optional>

#include <sys/types.h>

namespace bramblet {

class JobCommandRunner : public QObject {
    Q_OBJECT
public:
    explicit JobCommandRunner(QObject *parent = nullptr);

    // Never throws. `index` is the command's 0-based position; `folder` the job's folder.
    QCoro::Task<JobCommandResult> run(JobShellCommand command, int index, QString folder, QString outputFolder,
                                      QString shell, QMap<QString, QString> environment);
    // Any thread; returns at once.
    void stop();
    bool isStopped() const;
    std::optional<pid_t> runningPid() const;

    static QString scriptText(const QString &command, const QString &folder);
    static void cutBeforeStartMarker(const QString &path);
    static bool hasPrintedOutput(const QString &path);
    static QString stdoutPath(const QString &outputFolder, int index);
    static QString stderrPath(const QString &outputFolder, int index);
    // The outputs as the agent's prompt shows them: heads of the files, error output only for a
    // command that failed.
    static QList<JobCommandBuilder::CommandOutput> commandOutputs(const QList<JobCommandResult> &results,
                                                                  const QString &outputFolder);

private:
    mutable std::mutex m_lock;
    std::optional<pid_t> m_pid;
    bool m_stopped = false;
};

} // namespace bramblet
