#pragma once

// The keeper's view of its tree: every live process below a root, found through the parent links
// in /proc. Orphans are re-parented to the keeper (it is their subreaper), so below the keeper
// this is every process the program ever started that still runs. Plain C++ over /proc, shared
// with the job engine's benchmark, which times one scan.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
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

// Every live process below `root`, found through the parent links in /proc: each process of the
// machine is read once, then the tree is grown from the root.
inline std::vector<pid_t> liveDescendants(pid_t root)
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
            if (readFactsAt(dirfd(dir), entry->d_name, facts)) {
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
