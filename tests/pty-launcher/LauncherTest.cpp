// The launcher started the way the terminal layer starts it: a fresh pseudo-terminal pair, the slave
// duplicated onto descriptor 3, every other descriptor closed, posix_spawn.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts the launcher as a child process and checks its exit status and the text it writes. Most
// tests open a pseudo-terminal pair, hand the slave over as descriptor 3, read the master until
// hang-up and then reap the child; the cases where login_tty must fail use a pipe instead. In
// these tests the parent closes its own copy of the child's end before reading, so that the end of
// output can be seen, and reads before it waits. Malformed command lines need no terminal and go
// through runProgram.
extern char **environ;

namespace {

using bramblet::test::builtProgram;

struct PtyRun {
    // Zero or above is a normal exit status. It stays -1 when nothing was spawned, and a child
    // killed by a signal gives the negated signal number.
    int exitStatus = -1;
    std::string output; // what the terminal showed, line feeds as the terminal sends them
};

std::vector<std::string> launcherArgs(const std::vector<std::string> &tail)
{
    std::vector<std::string> args{builtProgram("bramblet-pty-launcher").toStdString()};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

// Folds both ways of ending into one int: exit status 126 gives 126, death by signal 9 gives -9,
// so a crash cannot match an expected status of 0, 126 or 127.
int waitExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Spawns the launcher with `slaveFd` placed on descriptor 3 and standard streams closed.
pid_t spawnWithDescriptor3(const std::vector<std::string> &args, int descriptorFor3)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added. The copy to 3 has to come before
    // the closes, or a source descriptor numbered 0 to 2 would be gone before it was duplicated.
    posix_spawn_file_actions_adddup2(&actions, descriptorFor3, 3);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    // Drops the inherited master and the original slave or pipe ends above 3, so the child starts
    // with descriptor 3 alone.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The empty signal mask takes effect only with this flag; without it the child would inherit
    // whatever the test process has blocked.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<char *> argv;
    for (const auto &a : args) {
        // The pointers borrow the strings in args, which must stay alive and unchanged until
        // posix_spawn returns.
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so args[0] must be a usable path. It returns the error
    // number instead of setting errno, and the caller sees only -1.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

// Reads the master side until every slave descriptor is closed (EIO) or the time-out passes.
std::string drain(int master, int timeoutMs = 5000)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is checked again even when the child stays
        // silent. A slice without data and an interrupted poll are both simply retried.
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        // A master whose slave side is fully closed fails with EIO, while a pipe at its end
        // returns 0. Both finish the loop, which lets the pipe tests share this function.
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

PtyRun runOnPty(const std::vector<std::string> &tail)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: " << std::strerror(errno);
        return {};
    }
    const pid_t pid = spawnWithDescriptor3(launcherArgs(tail), slave);
    // While the parent held this copy, the master would never report hang-up and drain would run
    // to its full time-out.
    close(slave);
    PtyRun run;
    if (pid < 0) {
        ADD_FAILURE() << "posix_spawn failed";
        close(master);
        return run;
    }
    // Reading comes before waiting because a child that fills the terminal's buffer blocks in
    // write and would never exit. The master stays open until the child is reaped, since closing
    // it would hang up the child's terminal.
    run.output = drain(master);
    run.exitStatus = waitExit(pid);
    close(master);
    return run;
}

std::string probe()
{
    return builtProgram("pty-probe").toStdString();
}

TEST(PtyLauncher, ProgramGetsTheTerminalAsControllingTerminalAndStandardStreams)
{
    // The first word after the separator becomes the program's argv[0], independent of the path
    // executed; "two words" must arrive as one argument.
    const PtyRun run = runOnPty({"--slave-fd", "3", "--exec", probe(), "--", "shown-name", "one", "two words"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("argv0=shown-name\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("arg=one\r\narg=two words\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("sessionLeader=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("foreground=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("controlling=1"), std::string::npos) << run.output;
    // login_tty closes the descriptor it was given once it is on 0, 1 and 2.
    EXPECT_NE(run.output.find("fd3open=0"), std::string::npos) << run.output;
    // All three standard streams are the same pseudo-terminal.
    QRegularExpression ttys(QStringLiteral("tty0=(/dev/pts/\\d+)\\r\\ntty1=\\1\\r\\ntty2=\\1\\r\\n"));
    // The back-reference \1 makes the second and third lines repeat the path captured from the
    // first, so /dev/pts/4 followed by /dev/pts/5 does not match.
    EXPECT_TRUE(ttys.match(QString::fromStdString(run.output)).hasMatch()) << run.output;
}

TEST(PtyLauncher, ArgumentsBetweenPathAndSeparatorAreIgnored)
{
    const PtyRun run = runOnPty({"--slave-fd", "3", "--exec", probe(), "ignored", "--also", "--", "name", "kept"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find("ignored"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("--also"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("arg=kept"), std::string::npos) << run.output;
}

// A plus sign and leading zeros are accepted. Descriptor 3 is the only one open in the child, so a
// controlling terminal proves that the text was read as 3.
TEST(PtyLauncher, DescriptorSpellingsThatMeanThree)
{
    for (const char *text : {"+3", "003", "+0003"}) {
        const PtyRun run = runOnPty({"--slave-fd", text, "--exec", probe(), "--", "p"});
        EXPECT_EQ(run.exitStatus, 0) << text;
        EXPECT_NE(run.output.find("controlling=1"), std::string::npos) << text << run.output;
    }
}

struct MalformedCase {
    // Labels the failing case in the assertion output.
    const char *why;
    std::vector<std::string> args;
};

// The numeric cases sit on the int32 limits: 2147483648 and -2147483649 are each one step outside
// the range, while -1 and -2147483648 fit it but are refused as negative. Every case must leave
// both output streams empty.
TEST(PtyLauncher, MalformedCommandLinesExit64Silently)
{
    const std::string p = "/bin/true";
    const std::vector<MalformedCase> cases = {
        {"no arguments", {}},
        {"four arguments", {"--slave-fd", "3", "--exec", p}},
        {"nothing after separator", {"--slave-fd", "3", "--exec", p, "--"}},
        {"no separator", {"--slave-fd", "3", "--exec", p, "true"}},
        {"first flag wrong", {"--slave", "3", "--exec", p, "--", "true"}},
        {"exec in capitals", {"--slave-fd", "3", "--EXEC", p, "--", "true"}},
        {"empty descriptor", {"--slave-fd", "", "--exec", p, "--", "true"}},
        {"lone sign", {"--slave-fd", "-", "--exec", p, "--", "true"}},
        {"trailing space", {"--slave-fd", "3 ", "--exec", p, "--", "true"}},
        {"leading space", {"--slave-fd", " 3", "--exec", p, "--", "true"}},
        {"hexadecimal", {"--slave-fd", "0x3", "--exec", p, "--", "true"}},
        {"two signs", {"--slave-fd", "+-3", "--exec", p, "--", "true"}},
        {"one above int32", {"--slave-fd", "2147483648", "--exec", p, "--", "true"}},
        {"far below int32", {"--slave-fd", "-2147483649", "--exec", p, "--", "true"}},
        {"negative descriptor", {"--slave-fd", "-1", "--exec", p, "--", "true"}},
        {"smallest int32", {"--slave-fd", "-2147483648", "--exec", p, "--", "true"}},
    };
    for (const auto &c : cases) {
        QStringList args;
        for (const auto &a : c.args) {
            args << QString::fromStdString(a);
        }
        const auto result = bramblet::test::runProgram(builtProgram("bramblet-pty-launcher"), args);
        EXPECT_EQ(result.exitCode, 64) << c.why;
        EXPECT_TRUE(result.out.isEmpty()) << c.why;
        EXPECT_TRUE(result.err.isEmpty()) << c.why;
    }
}

TEST(PtyLauncher, MinusZeroIsDescriptorZero)
{
    // -0 names descriptor 0; here that is a pipe, so login_tty fails and reports on it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    // Closes the child's copies of both pipe ends above 2; descriptors 1 and 2 stay inherited, so
    // only text written to descriptor 0 reaches the pipe.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const auto args = launcherArgs({"--slave-fd", "-0", "--exec", "/bin/true", "--", "true"});
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    const std::string out = drain(fds[0]);
    close(fds[0]);
    EXPECT_EQ(waitExit(pid), 126);
    // A pipe does no terminal output processing, so the message ends in a bare line feed, unlike
    // the carriage return and line feed seen through a pseudo-terminal.
    EXPECT_EQ(out, "bramblet-pty-launcher: login_tty failed for fd 0: Inappropriate ioctl for device\n");
}

// Descriptor 3 is the write end of a pipe and the standard streams are closed, so the message can
// only arrive through the descriptor named on the command line.
TEST(PtyLauncher, LoginTtyFailureIsReportedOnTheDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid =
        spawnWithDescriptor3(launcherArgs({"--slave-fd", "3", "--exec", "/bin/true", "--", "true"}), fds[1]);
    ASSERT_GT(pid, 0);
    close(fds[1]);
    const std::string out = drain(fds[0]);
    close(fds[0]);
    EXPECT_EQ(waitExit(pid), 126);
    EXPECT_EQ(out, "bramblet-pty-launcher: login_tty failed for fd 3: Inappropriate ioctl for device\n");
}

TEST(PtyLauncher, ExecFailuresAreReportedInTheTerminal)
{
    bramblet::test::TempDir dir;
    const QString plain = dir.write(QStringLiteral("not-executable"), "#!/bin/sh\necho hi\n");
    // The script's content is valid; only the missing execute permission makes exec fail, with
    // "Permission denied".
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);

    // Status 127 stands for a path that does not exist, 126 for one that exists but cannot be
    // executed, such as a directory.
    struct Case {
        std::string path;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/program", 127, "failed to exec /nonexistent/program: No such file or directory"},
        {plain.toStdString(), 126, "failed to exec " + plain.toStdString() + ": Permission denied"},
        {dir.path().toStdString(), 126, "failed to exec " + dir.path().toStdString() + ": Permission denied"},
        // A path that is itself the separator: everything after it is the new argument vector.
        {"--", 127, "failed to exec --: No such file or directory"},
    };
    for (const auto &c : cases) {
        // With "--" as the path, the launcher gets "--exec -- -- name": the first "--" is taken by
        // position as the path and the second is the separator.
        const PtyRun run = runOnPty({"--slave-fd", "3", "--exec", c.path, "--", "name"});
        EXPECT_EQ(run.exitStatus, c.status) << c.path;
        // The terminal turns the line feed into carriage return and line feed.
        EXPECT_EQ(run.output, "bramblet-pty-launcher: " + c.message + "\r\n") << c.path;
    }
}

} // namespace

// What Bramblet's own parent ignored or blocked never reaches a service: the stop sequence needs
// SIGINT and SIGTERM to arrive.
TEST(PtyLauncher, ProgramStartsWithDefaultSignals)
{
    // grep reads /proc/self/status, so the masks it prints are its own, as they stand after the
    // launcher's exec.
    std::vector<std::string> launcher = launcherArgs(
        {"--slave-fd", "3", "--exec", "/bin/grep", "--", "grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});
    // Ignored signals stay ignored across exec, so the launcher begins with INT, TERM and HUP
    // ignored. The final "sh" fills $0, which leaves "$@" as exactly the launcher's command line.
    std::vector<std::string> tail{"/bin/sh", "-c", "trap '' INT TERM HUP; exec \"$@\"", "sh"};
    tail.insert(tail.end(), launcher.begin(), launcher.end());

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The pid belongs to the shell at first; as each stage replaces itself through exec, the same
    // process ends as grep.
    const pid_t pid = spawnWithDescriptor3(tail, slave);
    close(slave);
    ASSERT_GT(pid, 0);
    const std::string output = drain(master);
    // grep exits with 0 only if it matched a line, so this also shows that the launcher reached
    // its program.
    EXPECT_EQ(waitExit(pid), 0);
    close(master);
    // Signals 32 and 33 belong to the C library's threads and are left as they are.
    const quint64 reserved = (quint64(1) << 31) | (quint64(1) << 32);
    for (const char *field : {"SigIgn:\t", "SigBlk:\t"}) {
        const size_t at = output.find(field);
        ASSERT_NE(at, std::string::npos) << output;
        // The field holds 16 hexadecimal digits in which signal n is bit n - 1. Had HUP (1), INT
        // (2) and TERM (15) stayed ignored, SigIgn would contain 0x4003.
        const quint64 mask = std::stoull(output.substr(at + std::strlen(field), 16), nullptr, 16);
        EXPECT_EQ(mask & ~reserved, 0u) << field << output;
    }
}
