#pragma once

// The one way job code starts, waits for and reads back short-lived children: the login-shell
// read, the job's shell commands and the programs of closing calls. A child leads a new session
// and process group, has default signal handling and an empty mask, inherits only descriptors 0,
// 1 and 2, and writes its output to private files, never to pipes. Its end is seen through a
// pidfd on the event loop, so no thread waits and no poll spins; past its time limit its whole
// group is killed and the wait goes on until the child is reaped.
//
// Starting and killing go through `JobChildStarter`; every child starts under the job keeper,
// which owns the child's whole tree.

#include "job_runner/JobProcessEnvironment.h"
#include "model/Error.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace bramblet {

struct JobChildSpec {
    QString program;                    // absolute path
    QStringList arguments;              // without the program
    QMap<QString, QString> environment; // the child's whole environment
    QString inputPath = QStringLiteral("/dev/null");
    QString outputPath;
    QString errorPath; // the same text as outputPath shares one file
    QString workingDirectory;
};

// A start that failed, with the system's error number.
class JobSpawnError : public Error {
public:
    explicit JobSpawnError(int errorNumber);
    int errorNumber() const { return m_errorNumber; }
    QString domain() const override { return QStringLiteral("POSIX"); }
    qint64 code() const override { return m_errorNumber; }

private:
    int m_errorNumber;
};

class JobChildStarter {
public:
    virtual ~JobChildStarter() = default;
    // Starts the child; its process id is also its process group's. Throws JobSpawnError.
    virtual pid_t start(const JobChildSpec &spec) = 0;
    // Kills the child's process group and whatever it started.
    virtual void killTree(pid_t pid) = 0;
    // The child was reaped with `reapedStatus`: the status to report. Called once per child.
    virtual std::optional<int> finished(pid_t, std::optional<int> reapedStatus) { return reapedStatus; }

    // The starter in use: the job keeper's (JobProcess.h) unless a test set another.
    static JobChildStarter &current();
};

struct JobChildExit {
    std::optional<int> exitCode; // 128 + the signal for a child ended by one; none when unobservable
    bool timedOut = false;
    bool operator==(const JobChildExit &) const = default;
};

// Waits for the child to end; past `timeout` its tree is killed once and the wait goes on.
QCoro::Task<JobChildExit> waitForJobChild(pid_t pid, std::chrono::milliseconds timeout);

// The first `limit` bytes as text (invalid UTF-8 replaced); a longer file is cut on disk.
QString readCappedFile(const QString &path, qint64 limit);
struct FileHead {
    QString text;
    bool truncated = false;
};
// The first `limit` bytes as text, and whether more followed; the file is left alone.
FileHead readFileHead(const QString &path, qint64 limit);
qint64 jobFileSize(const QString &path);
// Removes a file or folder; any failure is ignored.
void removeQuietly(const QString &path);
// Makes the folder and its parents as private folders, then sets it to 0700 even when it existed.
// Throws StorageError.
void createPrivateFolder(const QString &path);

QMap<QString, QString> processEnvironment();

} // namespace bramblet
