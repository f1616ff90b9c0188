#pragma once

// Whether an agent that prints nothing is really idle. A Claude agent may have scheduled itself to
// wake up later or made a timed job (its transcript says so), may run a long command through its
// shell, or may hold the machine awake (its process tree says so). The idle sweep and the list of
// unused agents ask these checks first. They read files and a process list the caller supplies,
// keep no state and run on any thread.
//
// Beside them, small helpers the agent terminal shares: a process's parent and name, the shell
// quoting of dropped paths, and the resolution of a path clicked in a terminal.

#include "agents/MemoryLog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace bramblet {

namespace IdleAgentWork {

struct Transcript {
    QDateTime lastActivity; // the latest sign of work
    bool schedulesWork = false;
    bool operator==(const Transcript &) const = default;
};

inline constexpr qint64 transcriptTailBytes = 512 * 1024;

// A tool call to ScheduleWakeup or CronCreate as the agent writes it into its transcript.
const QRegularExpression &scheduledWorkPattern();

// <projects>/<project>/<id>.jsonl in the first project folder that has it; files below the folder
// <id> beside it count as activity of the same conversation.
std::optional<Transcript> findTranscript(const QString &identifier, const QString &projectsFolder);
// The last 512 KiB, decoded with repair (the first line may be cut).
std::optional<QString> readTranscriptTail(const QString &path);
// The "timestamp" of the last line that has a usable one.
std::optional<QDateTime> lastTranscriptTimestamp(const QString &text);

} // namespace IdleAgentWork

// The first word of the command, reduced to its last path component.
QString commandExecutableName(const ProcessTableRow &row);
// A child started more than 10 s after the agent, a shell-snapshot command or caffeinate below it.
bool agentHasRunningChildWork(const ProcessTableRow &agent, const QList<ProcessTableRow> &rows);
// Resident memory of the agent and all its descendants, in KiB.
qint64 agentProcessTreeMemoryKB(const ProcessTableRow &agent, const QList<ProcessTableRow> &rows);

// From /proc/<pid>/stat; none when the process is gone.
std::optional<std::pair<qint32, QString>> processParentAndName(qint32 pid);

// Single-quoted for a POSIX shell, duplicates and empty paths dropped, joined by spaces.
QString shellQuotedPathList(const QStringList &paths);

// The current folder of the terminal's foreground process (or of its shell when the terminal has
// no foreground group); none when it cannot be read.
std::optional<QString> foregroundWorkingDirectory(int terminalFd, qint32 shellPid);

// A path clicked in a terminal, against the given folder: the clean path when something exists
// there (never "/").
std::optional<QString> resolveTerminalPath(const QString &path, const QString &baseFolder);

// Opens a resolved path clicked in a terminal, on the GUI thread: a folder with the system's file
// browser, a file through openFile (the manager's: the file drawer, the guide task and the
// feature use). Nothing happens when the path no longer exists.
void openTerminalPath(const QString &path, const std::function<void(const QString &)> &openFile);

} // namespace bramblet
