#pragma once

// The machine's processes, behind one interface so that tests can hand in a table: the whole
// table (for the process inspector, the memory log, the idle-agent sweep and the folder search),
// who listens on a TCP port, what one process is, and a way to signal one. The real one reads
// /proc (listening sockets from /proc/net/tcp and tcp6, matched to the socket inodes in
// /proc/<pid>/fd) and signals with kill(2).
//
// A reading of the whole table costs a walk over /proc, so callers share them: each says how old
// a reading it accepts, and callers that accept the one in progress wait for it instead of
// starting another. A reading that failed says so: it is never an empty table, because callers
// act on "nothing runs here" (a worktree is deleted on it).

#include "processes/ProcessTableRow.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet {

class ProcessTable {
public:
    struct Listeners {
        std::optional<QString> error; // the lookup itself failed
        QList<std::int32_t> pids;     // processes holding a listening socket on the port, ascending
        // A listening socket whose process could not be seen (another user's, for instance).
        bool hasHiddenOwner = false;
        bool isFree() const { return !error && pids.isEmpty() && !hasHiddenOwner; }
    };

    struct Process {
        std::int32_t pid = 0;
        std::int32_t parentPid = 0;
        std::int32_t processGroup = 0;
        QString user;
        std::uint64_t startTicks = 0; // clock ticks after boot
        std::optional<QDateTime> startedAt;
        QString command; // the command line, arguments joined with blanks
        std::optional<QString> workingDirectory;
        bool isZombie = false; // ended, not yet reaped
    };

    struct Reading {
        std::optional<QString> error; // the table could not be read at all
        QList<ProcessTableRow> rows;  // in pid order
        bool isValid() const { return !error; }
    };

    ProcessTable();
    virtual ~ProcessTable();

    virtual Listeners listeners(std::uint16_t port) = 0;
    virtual std::optional<Process> process(std::int32_t pid) = 0;
    // 0 on success, else the errno of kill(2).
    virtual int sendSignal(std::int32_t pid, int signal) = 0;

    // One fresh reading of the whole table; blocks while it walks /proc. The CPU share of a
    // process is measured from the previous reading of this table that saw the same process.
    virtual Reading readRows();
    // The current folder of a process, resolved by the kernel; none when it cannot be read (gone,
    // or another user's).
    virtual std::optional<QString> workingDirectory(std::int32_t pid);

    // A reading at most `maxAgeSeconds` old, shared with the other callers (0: a fresh one, unless
    // one started at this very instant). rows() waits without blocking its thread; rowsBlocking()
    // is for worker threads.
    QCoro::Task<Reading> rows(double maxAgeSeconds);
    Reading rowsBlocking(double maxAgeSeconds);
    // How many readings this table has started (for tests of the sharing).
    int readingsStarted() const;

    // The machine's own table.
    static std::shared_ptr<ProcessTable> system();

private:
    struct Plan {
        std::optional<Reading> cached;
        QFuture<Reading> future;
        bool joined = false;
        double startedAt = 0;
    };
    Plan plan(double maxAgeSeconds, double now, bool startOnPool);
    void finish(const Reading &result, double startedAt);

    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

// Reads the table from a /proc tree (a copy of one in tests). `previous` carries each process's
// CPU time between two readings; `procRoot` is normally "/proc".
struct ProcReadingState {
    struct Times {
        std::uint64_t cpuTicks = 0;
        double atSeconds = 0; // monotonic seconds of the reading
    };
    QHash<std::pair<std::int32_t, std::uint64_t>, Times> byProcess; // pid and start ticks
};
ProcessTable::Reading readProcTable(const QByteArray &procRoot, ProcReadingState &previous);

// The text of a process's arguments: each argument decoded as UTF-8 with invalid bytes replaced,
// control characters shown as "?", arguments joined with blanks.
QString decodeCommandLine(const QByteArray &cmdline);

} // namespace bramblet
