/*
 * Opens pseudo-terminal pairs and starts children on them. Both starts build on openPair(): fork()
 * sets up the session, descriptors and signals itself in the new child, while spawnTrampoline()
 * describes that child's descriptors and signals to posix_spawn and leaves the terminal to the
 * launcher. In either case the host closes its slave side once the child is made and gives the
 * master to the caller. fork() reports a failure as an empty result, spawnTrampoline() as an
 * exception.
 */
#include "terminal/process/PseudoTerminalHelpers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

extern char **environ;

namespace Gossamvex {

namespace {

// Null-terminated pointer array over strings the caller keeps alive.
std::vector<char *> cStrings(const std::vector<std::string> &texts)
{
    // The entries point into the strings of texts, so that vector must neither change nor go
    // before the exec or spawn is done. The const_cast only suits the signature; exec does not
    // write to the strings.
    std::vector<char *> out;
    out.reserve(texts.size() + 1);
    for (const auto &t : texts) {
        out.push_back(const_cast<char *>(t.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

// Takes the code as an argument because cleanup before the throw may change errno, and the spawn
// functions return their error instead of setting it.
[[noreturn]] void throwErrno(int code, const char *what)
{
    throw std::system_error(code, std::generic_category(), what);
}

// Accepts -1 and keeps errno, so it can be used on error paths.
void closeQuietly(int fd)
{
    if (fd >= 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
}

// Owns the spawn set-up objects for one posix_spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    // Set only once the matching init call has succeeded; destroying an object that was not
    // initialised is undefined.
    bool haveActions = false;
    bool haveAttributes = false;
    ~SpawnSetup()
    {
        if (haveAttributes) {
            posix_spawnattr_destroy(&attributes);
        }
        if (haveActions) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
};

} // namespace

std::pair<int, int> PseudoTerminalHelpers::openPair(const winsize &size)
{
    // O_NOCTTY keeps the host from acquiring this terminal as its own controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        throwErrno(errno, "posix_openpt");
    }
    // The slave cannot be opened until the master is unlocked, so this comes before both ways of
    // opening it.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        const int e = errno;
        closeQuietly(master);
        throwErrno(e, "unlockpt");
    }
    // Opening the peer through the master avoids a lookup by name that could be raced.
    int slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        // Fallback for kernels that do not know TIOCGPTPEER: the slave is opened by its name with
        // the same flags.
        char name[128];
        if (ptsname_r(master, name, sizeof name) == 0) {
            slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        if (slave < 0) {
            const int e = errno;
            closeQuietly(master);
            throwErrno(e, "open slave");
        }
    }
    // Set before a child exists, so the program finds its size when it first asks and needs no
    // SIGWINCH for it.
    ioctl(master, TIOCSWINSZ, &size);
    return {master, slave};
}

std::optional<std::pair<pid_t, int>> PseudoTerminalHelpers::fork(const std::string &andExec,
                                                                 const std::vector<std::string> &args,
                                                                 const std::vector<std::string> &env,
                                                                 const std::optional<std::string> &currentDirectory,
                                                                 const winsize &desiredWindowSize)
{
    // Everything the child touches is prepared here: after fork only async-signal-safe calls are allowed.
    std::vector<char *> argv = cStrings(args);
    std::vector<char *> envp = cStrings(env);
    const char *path = andExec.c_str();
    const char *directory = currentDirectory ? currentDirectory->c_str() : nullptr;

    int master = -1;
    int slave = -1;
    try {
        // Only the fact of a failure survives here; the caller gets an empty result without the
        // error code.
        std::tie(master, slave) = openPair(desiredWindowSize);
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        closeQuietly(master);
        closeQuietly(slave);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(master);
        // The order matters: only a session leader without a controlling terminal can take one, so
        // setsid() must precede TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // The copies made by dup2 lack the close-on-exec flag, so they stay open in the program
        // although the slave was opened with it.
        for (int fd = 0; fd <= 2; ++fd) {
            dup2(slave, fd);
        }
        // Nothing of the host leaks into the program: no other descriptor, no blocked or ignored signal.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        // exec resets caught signals by itself, but ignored ones stay ignored, hence the loop. For
        // SIGKILL and SIGSTOP the call fails, which does no harm.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            sigaction(sig, &dfl, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A directory that cannot be entered does not stop the start; the program then runs in the
        // host's directory. A relative executable path is resolved after this change.
        if (directory != nullptr) {
            (void)chdir(directory);
        }
        execve(path, argv.data(), envp.data());
        // Reached only when execve failed. _exit skips the host's exit handlers and its buffered
        // output, both of which the child inherited as copies.
        _exit(errno == ENOENT ? 127 : 126);
    }
    // With the host's copy closed, the child's side holds the last slave descriptors, so the
    // master can see the hang-up when they close.
    closeQuietly(slave);
    return std::make_pair(pid, master);
}

std::vector<std::string> PseudoTerminalHelpers::trampolineArguments(const std::string &launcherPath,
                                                                    const std::string &executable,
                                                                    const std::vector<std::string> &args)
{
    // For "/bin/sh" with {"sh", "-c", "ls"} the tail is --exec /bin/sh -- sh -c ls. The "3" must
    // match the descriptor that spawnTrampoline() puts the slave on.
    std::vector<std::string> out{launcherPath, "--slave-fd", "3", "--exec", executable, "--"};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

PtyChild PseudoTerminalHelpers::spawnTrampoline(const std::string &launcherPath, const std::string &executable,
                                                const std::vector<std::string> &args,
                                                const std::vector<std::string> &env,
                                                const std::optional<std::string> &currentDirectory, const winsize &size)
{
    const std::vector<std::string> launcherArgs = trampolineArguments(launcherPath, executable, args);
    auto [master, slave] = openPair(size);
    std::vector<char *> argv = cStrings(launcherArgs);
    std::vector<char *> envp = cStrings(env);

    int rc = 0;
    const char *failed = nullptr;
    pid_t pid = 0;
    {
        SpawnSetup setup;
        // Keeps the first failure and its name. Later calls are still made, but their codes cannot
        // replace it.
        auto check = [&](int code, const char *what) {
            if (rc == 0 && code != 0) {
                rc = code;
                failed = what;
            }
        };
        check(posix_spawn_file_actions_init(&setup.actions), "posix_spawn_file_actions_init");
        setup.haveActions = rc == 0;
        check(posix_spawnattr_init(&setup.attributes), "posix_spawnattr_init");
        setup.haveAttributes = setup.haveActions && rc == 0;
        if (rc == 0) {
            // File actions run in the child in the order added. With master 3 and slave 4, this
            // puts the slave over the child's copy of the master, and the next action closes 4.
            check(posix_spawn_file_actions_adddup2(&setup.actions, slave, 3), "posix_spawn_file_actions_adddup2");
            // If the slave already is 3, closing it would take away the one descriptor the
            // launcher needs.
            if (slave != 3) {
                check(posix_spawn_file_actions_addclose(&setup.actions, slave), "posix_spawn_file_actions_addclose");
            }
            if (currentDirectory) {
                // Applied before the launcher is executed, so a relative launcherPath is looked up
                // from this directory.
                check(posix_spawn_file_actions_addchdir_np(&setup.actions, currentDirectory->c_str()),
                      "posix_spawn_file_actions_addchdir_np");
            }
            // The launcher inherits descriptor 3 and nothing else: not our standard streams, not the master.
            for (int fd = 0; fd <= 2; ++fd) {
                check(posix_spawn_file_actions_addclose(&setup.actions, fd), "posix_spawn_file_actions_addclose");
            }
            check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 4),
                  "posix_spawn_file_actions_addclosefrom_np");

            sigset_t none;
            sigemptyset(&none);
            check(posix_spawnattr_setsigmask(&setup.attributes, &none), "posix_spawnattr_setsigmask");
            sigset_t all;
            sigfillset(&all);
            check(posix_spawnattr_setsigdefault(&setup.attributes, &all), "posix_spawnattr_setsigdefault");
            // Without these flags posix_spawn ignores the mask and the default set stored above.
            check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
                  "posix_spawnattr_setflags");
        }
        if (rc == 0) {
            // Success means that the launcher was started. Whether the program itself could be
            // executed shows only in how the child ends.
            check(posix_spawn(&pid, launcherPath.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()),
                  "posix_spawn");
        }
    }
    closeQuietly(slave);
    if (rc != 0) {
        closeQuietly(master);
        throwErrno(rc, failed);
    }
    return {pid, master};
}

int PseudoTerminalHelpers::setWinSize(int masterPtyDescriptor, const winsize &windowSize)
{
    return ioctl(masterPtyDescriptor, TIOCSWINSZ, &windowSize);
}

// The count means something only if the first value is 0; after a failed request it is normally
// still the initial 0.
std::pair<int, int> PseudoTerminalHelpers::availableBytes(int fd)
{
    int size = 0;
    const int status = ioctl(fd, FIONREAD, &size);
    return {status, size};
}

} // namespace Gossamvex
