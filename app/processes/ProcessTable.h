#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet {

// What the port checker asks of the system, behind one small interface so that tests can hand it
// a table: who listens on a TCP port, what a process is, and a way to signal one. The real one
// reads /proc (listening sockets from /proc/net/tcp and tcp6, matched to the socket inodes in
// /proc/<pid>/fd) and signals with kill(2).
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

    virtual ~ProcessTable() = default;

    virtual Listeners listeners(std::uint16_t port) = 0;
    virtual std::optional<Process> process(std::int32_t pid) = 0;
    // 0 on success, else the errno of kill(2).
    virtual int sendSignal(std::int32_t pid, int signal) = 0;

    // The machine's own table.
    static std::shared_ptr<ProcessTable> system();
};

} // namespace bramblet
