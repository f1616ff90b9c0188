// bramblet-job-keeper: the parent of every process a job starts. It leads the job's session and
// process group, adopts every orphan below it (a child subreaper), so a process that calls setsid
// or forks twice stays in its tree, runs the program, writes the program's status to a file, and
// on request kills its whole tree. The job runner never scans the machine for processes to stop:
// what it kills is exactly what this keeper started, and a user's own program in the same folder is
// never touched.
//
//   bramblet-job-keeper --status-file PATH [--hold] [--grace SECONDS] -- PROGRAM [ARG...]
//
// The status file receives the program's status as a shell reports it ("0", "3", "143" for
// SIGTERM), written whole through a rename. Then, with --hold, the keeper stops itself (SIGSTOP) so
// its parent sees the program end while the tree stays in place until it is killed; without it,
// the keeper exits with that status and leaves any descendant alone.
//
// Requests are signals to the keeper:
//   SIGUSR1                  kill the whole tree now (SIGKILL, pass after pass until none is left,
//                            at most two seconds), then exit: 0 when nothing is left, 1 otherwise.
//   SIGTERM, SIGINT, SIGHUP  pass SIGTERM to the tree and kill it --grace seconds later (5 by
//                            default) when it has not ended by then; a keeper thus outlives the
//                            program that started it and still ends the job's processes.
// A program that dies in a kill gets its status written as well. Processes that outlive the kill
// are written, one "PID (EXECUTABLE)" per line, to the status path
// followed by ".survivors".
//
// Exit statuses of its own: 64 malformed command line, 71 the keeper could not set itself up,
// 126 the program could not be executed, 127 the program was not found.

#include "KeeperTree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kUsage = 64;
constexpr int kSetupFailed = 71;
constexpr int kCannotExecute = 126;
constexpr int kNotFound = 127;
constexpr double kKillSeconds = 2.0;

volatile sig_atomic_t g_killRequested = 0;
volatile sig_atomic_t g_termRequested = 0;

void onKill(int)
{
    g_killRequested = 1;
}

void onTerm(int)
{
    g_termRequested = 1;
}

void onChild(int) {}

void report(const std::string &message)
{
    const std::string line = "bramblet-job-keeper: " + message + "\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
}

// Whether one of the requests waits, blocked, to be taken.
bool requestPending(const sigset_t &requests)
{
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (int sig : {SIGUSR1, SIGTERM, SIGINT, SIGHUP}) {
        if (sigismember(&requests, sig) && sigismember(&pending, sig)) {
            return true;
        }
    }
    return false;
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepMilliseconds(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

void reapAll(pid_t program, int &programStatus, bool &programEnded)
{
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return;
        }
        if (pid == program && !programEnded) {
            programStatus = status;
            programEnded = true;
        }
    }
}

std::string executableOf(pid_t pid)
{
    char path[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("unknown");
}

// Writes `text` to `path` whole: a temporary file beside it, then a rename.
bool writeWhole(const std::string &path, const std::string &text)
{
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Kills the whole tree, pass after pass, until no live process is left below the keeper or the
// time is up. A process forked between two passes is found by the next one. A process that has the
// kill pending but has not been scheduled to end yet is no survivor: nothing can keep it alive.
bool killTree(pid_t program, int &programStatus, bool &programEnded, const std::string &statusPath)
{
    const double deadline = monotonicSeconds() + kKillSeconds;
    std::vector<pid_t> left;
    for (;;) {
        reapAll(program, programStatus, programEnded);
        left = keepertree::liveDescendants(getpid());
        if (left.empty()) {
            // The scan passes over zombies: a program that died after the reaping above is reaped
            // now, so that its status ("137") is written rather than lost.
            reapAll(program, programStatus, programEnded);
            return true;
        }
        for (pid_t pid : left) {
            kill(pid, SIGKILL);
        }
        if (monotonicSeconds() > deadline) {
            break;
        }
        sleepMilliseconds(10);
    }
    reapAll(program, programStatus, programEnded);
    left = keepertree::liveDescendants(getpid());
    reapAll(program, programStatus, programEnded);
    std::vector<pid_t> survivors;
    for (pid_t pid : left) {
        if (!keepertree::killPending(pid)) {
            survivors.push_back(pid);
        }
    }
    // The program itself may be among the dying: it ends by this kill, and says so in its status.
    if (!programEnded && std::find(left.begin(), left.end(), program) != left.end() &&
        std::find(survivors.begin(), survivors.end(), program) == survivors.end()) {
        programStatus = SIGKILL;
        programEnded = true;
    }
    if (survivors.empty()) {
        return true;
    }
    std::string lines;
    for (pid_t pid : survivors) {
        lines += std::to_string(pid) + " (" + executableOf(pid) + ")\n";
    }
    writeWhole(statusPath + ".survivors", lines);
    return false;
}

int shellStatus(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 1;
}

void resetSignalsForProgram()
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct Options {
    std::string statusPath;
    bool hold = false;
    double graceSeconds = 5.0;
    std::vector<char *> program;
};

bool parseOptions(int argc, char **argv, Options &options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--hold") {
            options.hold = true;
        } else if (arg == "--status-file" && i + 1 < argc) {
            options.statusPath = argv[++i];
        } else if (arg == "--grace" && i + 1 < argc) {
            char *end = nullptr;
            options.graceSeconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.graceSeconds >= 0) || options.graceSeconds > 3600) {
                return false;
            }
        } else {
            return false;
        }
    }
    for (; i < argc; ++i) {
        options.program.push_back(argv[i]);
    }
    options.program.push_back(nullptr);
    return !options.statusPath.empty() && options.program.size() > 1;
}

void installHandler(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        report("usage: bramblet-job-keeper --status-file PATH [--hold] [--grace SECONDS] -- PROGRAM [ARG...]");
        return kUsage;
    }
    // The job's session and group: the runner spawns the keeper as a session leader already; a
    // keeper started any other way makes its own.
    if (getsid(0) != getpid() && setsid() < 0) {
        report(std::string("setsid failed: ") + std::strerror(errno));
        return kSetupFailed;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        report(std::string("cannot adopt orphans: ") + std::strerror(errno));
        return kSetupFailed;
    }
    // Requests wait in the mask and are taken only inside sigsuspend, so none falls between a check
    // and the wait.
    sigset_t requests;
    sigemptyset(&requests);
    for (int sig : {SIGUSR1, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigaddset(&requests, sig);
    }
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, &requests, &waiting);
    // The runner starts the keeper with these already blocked, so a request sent before the
    // handlers exist waits instead of ending the keeper; sigsuspend takes them.
    for (int sig : {SIGUSR1, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigdelset(&waiting, sig);
    }
    installHandler(SIGUSR1, onKill);
    installHandler(SIGTERM, onTerm);
    installHandler(SIGINT, onTerm);
    installHandler(SIGHUP, onTerm);
    installHandler(SIGCHLD, onChild);
    unlink((options.statusPath + ".survivors").c_str());

    int failurePipe[2];
    if (pipe2(failurePipe, O_CLOEXEC) != 0) {
        report(std::string("pipe failed: ") + std::strerror(errno));
        return kSetupFailed;
    }
    const pid_t program = fork();
    if (program < 0) {
        report(std::string("fork failed: ") + std::strerror(errno));
        return kSetupFailed;
    }
    if (program == 0) {
        close(failurePipe[0]);
        resetSignalsForProgram();
        execvp(options.program[0], options.program.data());
        const int error = errno;
        [[maybe_unused]] ssize_t ignored = write(failurePipe[1], &error, sizeof error);
        _exit(error == ENOENT ? kNotFound : kCannotExecute);
    }
    close(failurePipe[1]);
    int execError = 0;
    ssize_t got = 0;
    do {
        got = read(failurePipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(failurePipe[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        report(std::string("failed to exec ") + options.program[0] + ": " + std::strerror(execError));
    }

    int programStatus = 0;
    bool programEnded = false;
    bool statusWritten = false;
    double termDeadline = -1;
    const auto writeStatusOnce = [&] {
        if (programEnded && !statusWritten) {
            statusWritten = true;
            if (!writeWhole(options.statusPath, std::to_string(shellStatus(programStatus)))) {
                report("cannot write the status file " + options.statusPath + ": " + std::strerror(errno));
            }
        }
    };
    // A program that dies in the kill gets its status written too ("137"), so the runner can tell
    // how it ended.
    const auto killAndExit = [&] {
        const bool emptied = killTree(program, programStatus, programEnded, options.statusPath);
        writeStatusOnce();
        return emptied ? 0 : 1;
    };
    for (;;) {
        reapAll(program, programStatus, programEnded);
        if (programEnded && !statusWritten) {
            writeStatusOnce();
            // A request that came with the program's end (a SIGTERM to the whole group reaches the
            // program and the keeper at once) is served first: a keeper asked to end its tree
            // neither leaves it behind nor stops with nobody left to wake it.
            const bool requested = g_killRequested || g_termRequested || requestPending(requests);
            if (!options.hold && termDeadline < 0 && !requested) {
                return shellStatus(programStatus);
            }
            if (options.hold && termDeadline < 0 && !requested) {
                raise(SIGSTOP);
            }
        }
        if (g_killRequested) {
            return killAndExit();
        }
        if (g_termRequested) {
            g_termRequested = 0;
            if (termDeadline < 0) {
                termDeadline = monotonicSeconds() + options.graceSeconds;
                for (pid_t pid : keepertree::liveDescendants(getpid())) {
                    kill(pid, SIGTERM);
                }
            }
        }
        if (termDeadline >= 0) {
            if (monotonicSeconds() >= termDeadline || (programEnded && keepertree::liveDescendants(getpid()).empty())) {
                return killAndExit();
            }
            // Wake up at the deadline or on the next request, whichever comes first.
            const double left = termDeadline - monotonicSeconds();
            timespec timeout{static_cast<time_t>(left),
                             static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
            siginfo_t info{};
            const int sig = sigtimedwait(&requests, &info, &timeout);
            if (sig == SIGUSR1) {
                g_killRequested = 1;
            }
            continue;
        }
        sigsuspend(&waiting);
    }
}
