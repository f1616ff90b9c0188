#pragma once

// The one way the program signals a whole process group and asks after one: the services' groups
// ended at quit, and the groups a crashed run left behind. Everything goes through this interface
// so tests can hand in their own and record what would have been signalled; machine() is the real
// one, over kill(2) and /proc.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet {

class ProcessGroups {
public:
    virtual ~ProcessGroups();

    // kill(2) on the whole group: 0 on success, else the errno. Ids of 1 and below (this caller's
    // own group, every process) are refused with EINVAL.
    virtual int signalGroup(std::int32_t groupId, int signal);
    // Whether the group still holds a process that is not a zombie.
    virtual bool hasLiveMember(std::int32_t groupId) const;
    // The id of the running boot; empty when it cannot be read.
    virtual QString bootId();
    // The start time of a process in clock ticks after boot; none when there is no such process.
    virtual std::optional<std::uint64_t> startTicks(std::int32_t pid);

    static std::shared_ptr<ProcessGroups> machine();
};

// Reads field 22 (starttime) of a /proc/<pid>/stat line; the command name in parentheses may hold
// blanks and parentheses of its own. None for a malformed line.
std::optional<std::uint64_t> statStartTicks(const QByteArray &statLine);

} // namespace bramblet
