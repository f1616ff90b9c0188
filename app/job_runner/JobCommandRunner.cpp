/*
 * Runs a job's shell commands as child processes and turns what they leave behind into results and
 * prompt material. For each command, run starts a login shell whose output goes to two numbered
 * files, waits for it, then cuts the shell's greeting off the output on a worker thread and
 * measures what is left. stop can be called while run is suspended; the two meet through the
 * process id and the stopped flag, both guarded by m_lock. commandOutputs later reads the same
 * files back by position, so results must be in the order of the indexes given to run.
 */
#include "job_runner/JobCommandRunner.h"

#include "agents/AgentLaunchPreparation.h"
#include "job_runner/JobChildProcess.h"
#include "jobs/JobFiles.h"
#include "processes/ProcessGroups.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <csignal>

namespace bramblet {

namespace {

// Must match the line scriptText prints, newline included, so that what follows it starts at the
// command's first byte.
const QByteArray kStartMarker = QByteArrayLiteral("__BRAMBLET_COMMAND_START__\n");
// Both the copying step and the stretch at the start of a file in which the marker is looked for
// (1 MiB).
constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kPrintedChunk = 65536;

struct CommandOutputFacts {
    qint64 stdoutBytes = 0;
    qint64 stderrBytes = 0;
    bool printedOutput = false;
};

// After the command: its output without the shell's greeting, and the two files' facts.
CommandOutputFacts settleCommandOutput(const QString &out, const QString &err)
{
    // The cut comes first, or the greeting would count in the size and as printed output.
    JobCommandRunner::cutBeforeStartMarker(out);
    return {jobFileSize(out), jobFileSize(err), JobCommandRunner::hasPrintedOutput(out)};
}

} // namespace

JobCommandRunner::JobCommandRunner(QObject *parent)
    : QObject(parent)
{}

// Indexes start at 0 and file names at 1: index 0 gives "1.stdout.txt".
QString JobCommandRunner::stdoutPath(const QString &outputFolder, int index)
{
    return outputFolder + u'/' + QString::number(index + 1) + QStringLiteral(".stdout.txt");
}

QString JobCommandRunner::stderrPath(const QString &outputFolder, int index)
{
    return outputFolder + u'/' + QString::number(index + 1) + QStringLiteral(".stderr.txt");
}

// The marker is printed before cd, so it separates the greeting even when the folder can't be
// entered and the script exits with 1. The folder is quoted, but the command goes in unchanged
// because the shell has to interpret its syntax.
QString JobCommandRunner::scriptText(const QString &command, const QString &folder)
{
    return QStringLiteral("printf '%s\\n' __BRAMBLET_COMMAND_START__\ncd ") + shellQuoteArgument(folder) +
        QStringLiteral(" || exit 1\n") + command;
}

// The parameters are taken by value because the coroutine outlives the call's temporaries once it
// suspends.
QCoro::Task<JobCommandResult> JobCommandRunner::run(JobShellCommand command, int index, QString folder,
                                                    QString outputFolder, QString shell,
                                                    QMap<QString, QString> environment)
{
    const QString out = stdoutPath(outputFolder, index);
    const QString err = stderrPath(outputFolder, index);
    JobCommandResult result;
    result.label = command.displayLabel();
    result.command = command.command;
    result.folder = command.resolvedWorkingDirectory(folder);
    result.startedAt = QDateTime::currentDateTimeUtc();

    JobChildSpec spec;
    spec.program = shell;
    spec.arguments = {QStringLiteral("-ilc"), scriptText(command.command, result.folder)};
    spec.environment = environment;
    spec.outputPath = out;
    spec.errorPath = err;
    spec.workingDirectory = outputFolder;
    pid_t pid = -1;
    try {
        pid = JobChildStarter::current().start(spec);
    } catch (const JobSpawnError &error) {
        try {
            jobfiles::writePrivateFile((QStringLiteral("Bramblet couldn't start ") + shell + QStringLiteral(": ") +
                                        error.description() + u'\n')
                                           .toUtf8(),
                                       err);
        } catch (const std::exception &) {}
        // 127 is the shells' own status for a command that can't be found. Being non-zero, it
        // makes commandOutputs pick up the message written above.
        result.exitCode = 127;
        result.stderrBytes = jobFileSize(err);
        co_return result;
    }
    {
        // Publishing the id and checking the flag under one lock closes a gap: a stop that came
        // before the id was known signalled nothing, so the signal is sent here.
        std::lock_guard guard(m_lock);
        m_pid = pid;
        if (m_stopped)
            ProcessGroups::machine()->signalGroup(pid, SIGTERM);
    }
    const JobChildExit exit =
        co_await waitForJobChild(pid, std::chrono::minutes(std::max<qint64>(command.timeoutMinutes, 0)));
    bool stopped = false;
    {
        // Clearing the id keeps a later stop, or a kill still pending, from hitting an unrelated
        // process that got the same number. The flag is read now, so a stop during the settling
        // below doesn't mark a finished command as stopped.
        std::lock_guard guard(m_lock);
        m_pid.reset();
        stopped = m_stopped;
    }
    // The cut copies the whole output and the scan reads it: on a worker, so a command that printed
    // hundreds of megabytes doesn't hold up the window. The future is awaited on a line of its own:
    // g++ 12 mishandles a temporary awaited in place.
    QFuture<CommandOutputFacts> settling = QtConcurrent::run(&settleCommandOutput, out, err);
    const CommandOutputFacts facts = co_await settling;
    result.duration = double(result.startedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    // An exit code is kept only for a command that ended by itself, with -1 when none was
    // reported. A timeout takes precedence: a command both timed out and stopped is reported as
    // timed out only.
    if (!exit.timedOut && !stopped)
        result.exitCode = exit.exitCode.value_or(-1);
    result.timedOut = exit.timedOut;
    if (stopped && !exit.timedOut)
        result.stopped = true;
    result.stdoutBytes = facts.stdoutBytes;
    result.stderrBytes = facts.stderrBytes;
    result.printedOutput = facts.printedOutput;
    co_return result;
}

// Asks the process group to end, and kills the tree if the same process is still registered three
// seconds later. The flag is set even when nothing runs yet, for run to find.
void JobCommandRunner::stop()
{
    std::optional<pid_t> pid;
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        pid = m_pid;
    }
    if (!pid)
        return;
    ProcessGroups::machine()->signalGroup(*pid, SIGTERM);
    QPointer<JobCommandRunner> self(this);
    const pid_t stopping = *pid;
    QTimer::singleShot(std::chrono::seconds(3), this, [self, stopping] {
        if (!self)
            return;
        std::lock_guard guard(self->m_lock);
        // The id is empty once the command has ended and differs if another has started; neither
        // may be killed.
        if (self->m_pid == stopping)
            JobChildStarter::current().killTree(stopping);
    });
}

bool JobCommandRunner::isStopped() const
{
    std::lock_guard guard(m_lock);
    return m_stopped;
}

std::optional<pid_t> JobCommandRunner::runningPid() const
{
    std::lock_guard guard(m_lock);
    return m_pid;
}

namespace {

// Rewrites a private output file as its bytes from `from` on.
void keepFileFrom(const QString &path, qint64 from)
{
    // The copy is made beside the original and renamed over it, so the path never holds a
    // half-written file. Its permissions are narrowed before any output goes in.
    const QString trimmedPath = path + QStringLiteral(".trimmed");
    QFile copy(trimmedPath);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly) || !source.seek(from)) {
        copy.remove();
        return;
    }
    for (QByteArray chunk = source.read(kChunk); !chunk.isEmpty(); chunk = source.read(kChunk))
        copy.write(chunk);
    copy.close();
    source.close();
    ::rename(QFile::encodeName(trimmedPath).constData(), QFile::encodeName(path).constData());
}

} // namespace

// Without a marker in the first chunk the file stays as it is.
void JobCommandRunner::cutBeforeStartMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray head = file.read(kChunk);
    const qint64 size = file.size();
    file.close();
    const qsizetype marker = head.indexOf(kStartMarker);
    if (marker < 0)
        return;
    // With a greeting of 3 bytes the marker is at 3 and, being 27 bytes long, puts the command's
    // output at 30.
    const qint64 after = marker + kStartMarker.size();
    // The file is nothing but the marker, so it is emptied without a copy.
    if (marker == 0 && after == head.size() && size == head.size()) {
        try {
            jobfiles::writePrivateFile({}, path);
        } catch (const std::exception &) {}
        return;
    }
    keepFileFrom(path, after);
}

// White space alone doesn't count as output, nor does a file that can't be opened.
bool JobCommandRunner::hasPrintedOutput(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray chunk = file.read(kPrintedChunk); !chunk.isEmpty(); chunk = file.read(kPrintedChunk))
        for (const char byte : chunk)
            if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\v' && byte != '\f')
                return true;
    return false;
}

QList<JobCommandBuilder::CommandOutput> JobCommandRunner::commandOutputs(const QList<JobCommandResult> &results,
                                                                         const QString &outputFolder)
{
    QList<JobCommandBuilder::CommandOutput> outputs;
    const qint64 count = results.size();
    if (count == 0)
        return outputs;
    // The commands share 409600 equally, with at most 102400 each: two get 102400, ten get 40960.
    // Error output gets a quarter of that, 10240 for ten.
    const qint64 outLimit = count > 409600 ? 0 : std::min<qint64>(409600 / count, 102400);
    const qint64 errLimit = outLimit / 4;
    for (int i = 0; i < results.size(); ++i) {
        const JobCommandResult &result = results[i];
        JobCommandBuilder::CommandOutput output;
        output.result = result;
        const FileHead out = readFileHead(stdoutPath(outputFolder, i), outLimit);
        output.stdoutText = out.text;
        if (out.truncated)
            output.stdoutFile = stdoutPath(outputFolder, i);
        // A stopped command has no exit code and so counts as failed; error output is included for
        // failed commands only.
        const bool failed = result.timedOut || !result.exitCode || *result.exitCode != 0;
        if (failed) {
            const FileHead err = readFileHead(stderrPath(outputFolder, i), errLimit);
            output.stderrText = err.text;
            if (err.truncated)
                output.stderrFile = stderrPath(outputFolder, i);
        }
        outputs << output;
    }
    return outputs;
}

} // namespace bramblet
