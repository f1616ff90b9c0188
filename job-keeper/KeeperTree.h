#pragma once

// The keeper's view of its tree: every live process below a root, found through the parent links
// of every process of the machine. Orphans are re-parented to the keeper (it is their subreaper),
// so below the keeper this is every process the program ever started that still runs. Plain C++
// over /proc and pidfds, shared with the job engine's benchmark, which times one scan.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace keepertree {

struct ProcessFacts {
    pid_t pid = 0;
    pid_t parent = 0;
    bool zombie = false;
};

// Field 3 (state) and field 4 (parent) of <pid>/stat under the open /proc folder; the name in
// parentheses may hold anything, so the fields are read after its last ")". One read takes the
// whole line: a scan reads every process of the machine, and each system call counts.
inline bool readFactsAt(int procFolder, const char *pid, ProcessFacts &facts)
{
    char path[64];
    if (std::snprintf(path, sizeof path, "%s/stat", pid) >= static_cast<int>(sizeof path)) {
        return false;
    }
    const int fd = openat(procFolder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char line[1024];
    ssize_t n;
    do {
        n = read(fd, line, sizeof line - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) {
        return false;
    }
    line[n] = '\0';
    const char *closing = std::strrchr(line, ')');
    if (closing == nullptr) {
        return false;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(closing + 1, " %c %d", &state, &parent) != 2) {
        return false;
    }
    facts.pid = static_cast<pid_t>(std::strtol(pid, nullptr, 10));
    facts.parent = parent;
    facts.zombie = (state == 'Z' || state == 'X');
    return true;
}

// Whether a process has SIGKILL waiting for it: it will end without running another instruction of
// its own, it only has not been given the CPU to do so yet (on a busy machine that can take seconds).
// Read from the pending sets in <pid>/status, the thread's own and the one its threads share.
inline bool killPending(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[4096];
    ssize_t n;
    do {
        n = read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    constexpr unsigned long long killBit = 1ULL << (9 - 1);
    for (const char *field : {"\nSigPnd:", "\nShdPnd:"}) {
        if (const char *at = std::strstr(text, field)) {
            if ((std::strtoull(at + std::strlen(field), nullptr, 16) & killBit) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The first version of the kernel's answer to a pidfd's information request (Linux 6.13 and
// later): the pids come without building a text file, which is most of a scan's cost.
struct PidfdInfo {
    std::uint64_t mask = 0;
    std::uint64_t cgroupId = 0;
    std::uint32_t pid = 0;
    std::uint32_t threadGroup = 0;
    std::uint32_t parent = 0;
    std::uint32_t ids[8] = {};
    std::int32_t exitCode = 0;
};
static_assert(sizeof(PidfdInfo) == 64, "the kernel's first layout is 64 bytes");
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr std::uint64_t kPidfdInfoPid = 1;

enum class FactsReader { pidfd, statFile };

enum class PidfdFacts { read, gone, unsupported };

// The parent from the pidfd's information, and whether the process has ended: a pidfd polls
// readable from the exit on, so a zombie reads as ended before anyone reaps it.
inline PidfdFacts readFactsByPidfd(pid_t pid, ProcessFacts &facts)
{
#ifdef SYS_pidfd_open
    // Only "no such process" means gone; any other refusal (no descriptors left, a filter on the
    // call) leaves the process to its stat file, so that no live process is passed over.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return errno == ESRCH ? PidfdFacts::gone : PidfdFacts::unsupported;
    }
    PidfdInfo info;
    info.mask = kPidfdInfoPid;
    if (ioctl(fd, kPidfdGetInfo, &info) != 0) {
        const int error = errno;
        close(fd);
        return error == ESRCH ? PidfdFacts::gone : PidfdFacts::unsupported;
    }
    pollfd ended{fd, POLLIN, 0};
    const int polled = poll(&ended, 1, 0);
    close(fd);
    facts.pid = pid;
    facts.parent = static_cast<pid_t>(info.parent);
    facts.zombie = polled > 0 && (ended.revents & (POLLIN | POLLHUP)) != 0;
    return PidfdFacts::read;
#else
    (void)pid;
    (void)facts;
    return PidfdFacts::unsupported;
#endif
}

// Whether this kernel answers pidfd information requests, asked once with the caller itself.
inline bool pidfdFactsWork()
{
    static const bool works = [] {
        ProcessFacts facts;
        return readFactsByPidfd(getpid(), facts) == PidfdFacts::read && facts.parent == getppid();
    }();
    return works;
}

inline FactsReader bestFactsReader()
{
    return pidfdFactsWork() ? FactsReader::pidfd : FactsReader::statFile;
}

// Every live process below `root`: each process of the machine is read once, then the tree is
// grown from the root.
inline std::vector<pid_t> liveDescendants(pid_t root, FactsReader reader = bestFactsReader())
{
    std::vector<ProcessFacts> all;
    if (DIR *dir = opendir("/proc")) {
        while (dirent *entry = readdir(dir)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || pid < 2) {
                continue;
            }
            ProcessFacts facts;
            if (reader == FactsReader::pidfd) {
                const PidfdFacts read = readFactsByPidfd(static_cast<pid_t>(pid), facts);
                if (read == PidfdFacts::unsupported) {
                    // Not answered for this process: its stat file serves.
                    if (readFactsAt(dirfd(dir), entry->d_name, facts)) {
                        all.push_back(facts);
                    }
                } else if (read == PidfdFacts::read) {
                    all.push_back(facts);
                }
            } else if (readFactsAt(dirfd(dir), entry->d_name, facts)) {
                all.push_back(facts);
            }
        }
        closedir(dir);
    }
    std::set<pid_t> inTree{root};
    std::vector<pid_t> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessFacts &facts : all) {
            if (inTree.count(facts.parent) != 0 && inTree.insert(facts.pid).second) {
                grew = true;
                if (!facts.zombie) {
                    found.push_back(facts.pid);
                }
            }
        }
    }
    return found;
}

} // namespace keepertree
