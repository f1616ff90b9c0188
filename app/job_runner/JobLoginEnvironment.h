#pragma once

// The user's login-shell environment, read once per run of the program in the background: the
// PATH and the variables the shell's start-up files set, which the programs of closing calls and
// the MCP servers get rather than the program's own environment. Callers share one read; a read
// that failed is tried again by the next caller, a successful one is kept until the program quits.
// Also the exact environments those programs get and one program run with files and a time limit.

#include "job_runner/JobChildProcess.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet {

using JobEnvironment = QMap<QString, QString>;

class JobLoginEnvironment : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<QCoro::Task<std::optional<JobEnvironment>>()>;

    // The default reader runs the login shell with a 15-second limit.
    explicit JobLoginEnvironment(Reader read = {}, QObject *parent = nullptr);
    static JobLoginEnvironment &shared();

    QCoro::Task<std::optional<JobEnvironment>> load();
    const std::optional<JobEnvironment> &resolved() const { return m_resolved; }
    bool isReading() const { return m_reading; }

    static QCoro::Task<std::optional<JobEnvironment>> readLoginEnvironment(std::chrono::milliseconds timeout);
    static std::optional<JobEnvironment> parseLoginEnvironment(const QByteArray &bytes);
    // HOME, USER, LOGNAME, SHELL, LANG and TMPDIR.
    static JobEnvironment baseEnvironment(const QString &shell, const JobEnvironment &environment);
    // The base set, the login PATH and the named variables; or the sentence naming a missing one.
    static std::variant<JobEnvironment, QString> callEnvironment(const QStringList &names,
                                                                 const JobEnvironment &loginEnvironment,
                                                                 const QString &shell,
                                                                 const JobEnvironment &environment);

signals:
    void readFinished();

private:
    Reader m_read;
    std::optional<JobEnvironment> m_resolved;
    std::optional<JobEnvironment> m_lastRead;
    bool m_reading = false;
};

struct ProgramRunResult {
    std::optional<int> exitCode;
    bool timedOut = false;
    QString output;      // the first 65,536 bytes of standard output
    QString errorOutput; // the same of standard error
};

struct ProgramRun {
    QString program;
    QStringList arguments;
    JobEnvironment environment;
    QString workingDirectory;
    std::optional<QString> input;
    QString folder; // holds "stdin" while it runs, "stdout" and "stderr" afterwards
    std::chrono::milliseconds timeout{60000};
    std::function<void(pid_t)> onStart;
};

// Throws before the child runs (folder, input file, start); afterwards it always returns.
QCoro::Task<ProgramRunResult> runJobProgram(const ProgramRun &run);

inline const QString kDefaultJobPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");

} // namespace bramblet
