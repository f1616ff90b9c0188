#pragma once

// The POSIX calls under a local process: opening a pseudo-terminal pair, the direct start (fork, make the
// slave the controlling terminal, exec) and the start through bramblet-pty-launcher (posix_spawn with the
// slave on descriptor 3), window sizes and readable byte counts. Both sides of a new pair are
// close-on-exec, so no other child started meanwhile by another thread inherits them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/ioctl.h>
#include <sys/types.h>

namespace Gossamvex {

// A child started on a pseudo-terminal: its process id and the master side, which the caller now owns.
struct PtyChild {
    pid_t pid = 0;
    int masterFd = -1;
};

class PseudoTerminalHelpers {
public:
    // Opens a master and slave pair with the given size; both descriptors are close-on-exec. Throws
    // std::system_error with errno on failure.
    static std::pair<int, int> openPair(const winsize &size);

    // The direct start: a new session on a fresh pair, args (argv0 included) and env exactly as given,
    // working directory when given. If exec fails the child leaves with 127 (no such file) or 126.
    // Returns nothing when the pair or the fork cannot be made.
    static std::optional<std::pair<pid_t, int>> fork(const std::string &andExec, const std::vector<std::string> &args,
                                                     const std::vector<std::string> &env,
                                                     const std::optional<std::string> &currentDirectory,
                                                     const winsize &desiredWindowSize);

    // The launcher start: spawns launcherPath with "--slave-fd 3 --exec <executable> -- <args...>", the
    // slave on descriptor 3 and no other descriptor, an empty signal mask and default signal actions.
    // Throws std::system_error with the failing call's code; nothing stays open on failure.
    static PtyChild spawnTrampoline(const std::string &launcherPath, const std::string &executable,
                                    const std::vector<std::string> &args, const std::vector<std::string> &env,
                                    const std::optional<std::string> &currentDirectory, const winsize &size);

    // The launcher's command line for a program's argument vector (argv0 first).
    static std::vector<std::string> trampolineArguments(const std::string &launcherPath, const std::string &executable,
                                                        const std::vector<std::string> &args);

    // TIOCSWINSZ on the master; the result of the request.
    static int setWinSize(int masterPtyDescriptor, const winsize &windowSize);
    // FIONREAD: (result of the request, bytes waiting to be read).
    static std::pair<int, int> availableBytes(int fd);
};

} // namespace Gossamvex
