// LocalProcess with real programs on real pseudo-terminals, started directly and through
// bramblet-pty-launcher.

#include "ProcessTestSupport.h"
#include "support/TestSupport.h"
#include "terminal/process/PtyChannel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <pty.h>
#include <random>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using Gossamvex::LocalProcess;
using processtest::PumpScheduler;
using processtest::Recorder;

enum class StartPath { direct, launcher };

std::string pathName(StartPath path)
{
    return path == StartPath::direct ? "Direct" : "Launcher";
}

// The shell is the child itself, so its exit code or fatal signal is what the tests see reported.
// Scripts use $$ to signal it and exec to put another program in its place under the same pid.
LocalProcess::Launch sh(const std::string &script)
{
    return {.executable = "/bin/sh", .args = {"-c", script}};
}

std::string launcherPath()
{
    return LocalProcess::launcherNextToProgram(BRAMBLET_BIN_DIR).value_or("");
}

// Counts this process's open descriptors from the kernel's list, skipping "." and "..". With 0, 1
// and 2 open the listing shows four numbers, its own included, and the result is 3. It needs a
// free descriptor itself, so it cannot be used while NoNewDescriptors is in force.
int openDescriptorCount()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *entry = readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return count - 1; // the listing's own descriptor
}

// Holds one process with the delegate and scheduler it reports to, and starts it either way. The
// process is declared last so that it is destroyed first, while the two objects it points to still
// exist.
class ProcessFixture {
protected:
    void start(StartPath path, const LocalProcess::Launch &launch)
    {
        if (path == StartPath::direct) {
            process->startProcess(launch);
        } else {
            // This way takes the window size as an argument, so the recorder's size stands in when
            // the launch names none. A test that sets recorder.size before starting thus gets it
            // on both paths.
            process->startProcessWithSpawnTrampoline(launch, launch.initialWindowSize.value_or(recorder.size),
                                                     launcherPath());
        }
    }
    // False means the text did not come in time. Callers assert on it, as the checks that follow
    // rely on the output being there.
    bool waitFor(const std::string &text)
    {
        return scheduler.pumpUntil([&] { return recorder.saw(text); });
    }
    // Exits add up over the life of the recorder, so a test that starts a second child waits for a
    // count of 2.
    bool waitForExit(size_t count = 1)
    {
        return scheduler.pumpUntil([&] { return recorder.exits.size() >= count; });
    }

    PumpScheduler scheduler;
    Recorder recorder;
    std::unique_ptr<LocalProcess> process = std::make_unique<LocalProcess>(&recorder, &scheduler);
};

class EachPath : public ProcessFixture, public ::testing::TestWithParam<StartPath> {};

std::string eachPathName(const ::testing::TestParamInfo<StartPath> &info)
{
    return pathName(info.param);
}

INSTANTIATE_TEST_SUITE_P(LocalProcess, EachPath, ::testing::Values(StartPath::direct, StartPath::launcher),
                         eachPathName);

// --- exit statuses

struct ExitCase {
    const char *name;
    const char *script;
    bool signalled;
    int value; // exit code or signal number
};

// Each child leaves more output than the terminal buffers, so some of it is still unread when it ends.
const ExitCase exitCases[] = {
    {"Exit0", "printf %0100000d 0; printf bye; exit 0", false, 0},
    {"Exit3", "printf %0100000d 0; printf bye; exit 3", false, 3},
    {"Sigterm", "printf %0100000d 0; printf bye; kill -TERM $$", true, SIGTERM},
    {"Sigsegv", "ulimit -c 0; printf %0100000d 0; printf bye; kill -SEGV $$", true, SIGSEGV},
};

class ExitStatus : public ProcessFixture, public ::testing::TestWithParam<std::tuple<StartPath, ExitCase>> {};

// The status must come through as wait() gives it, not reduced to an exit code, so that death by a
// signal can be told from a normal exit.
TEST_P(ExitStatus, ArrivesAsTheRawWaitStatusAfterTheLastOutput)
{
    const auto [path, c] = GetParam();
    start(path, sh(c.script));
    ASSERT_TRUE(process->running());
    ASSERT_TRUE(waitForExit()) << recorder.output;
    ASSERT_EQ(recorder.exits.size(), 1u);
    ASSERT_TRUE(recorder.exits[0].has_value());
    const int status = *recorder.exits[0];
    if (c.signalled) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.value);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.value);
    }
    // Everything the child wrote came before its exit report.
    EXPECT_EQ(recorder.outputAtExit, 100003u);
    // The format pads a zero to 100000 digits and "bye" adds three, which makes the 100003 above.
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings; the size is
    // shown instead.
    EXPECT_TRUE(recorder.output == std::string(100000, '0') + "bye") << recorder.output.size();
    EXPECT_FALSE(process->running());
}

INSTANTIATE_TEST_SUITE_P(LocalProcess, ExitStatus,
                         ::testing::Combine(::testing::Values(StartPath::direct, StartPath::launcher),
                                            ::testing::ValuesIn(exitCases)),
                         [](const auto &info) {
                             // Joins both parts into names such as "DirectExit0". GoogleTest needs
                             // them unique and without spaces or punctuation.
                             return pathName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

// A program that writes a line and exits at once leaves its last words in the terminal as its exit
// arrives. Many start together, round after round, beside threads that keep every core busy, so the
// reader, the kernel's hand-over of the terminal's output and the exit notice run in every order;
// each exit must still come after all of the program's output.
struct LastWordsCase {
    const char *name;
    const char *script; // $1 numbers the process
};

const LastWordsCase lastWordsCases[] = {
    {"AloneOnItsTerminal", "printf 'last words of %s\\n' \"$1\"; exit 3"},
    // The job keeps the terminal open after the exit, so its end never comes first.
    {"WithAJobHoldingTheTerminal", "trap '' HUP; sleep 1 & printf 'last words of %s\\n' \"$1\"; exit 3"},
};

class LastWords : public ::testing::TestWithParam<std::tuple<StartPath, LastWordsCase>> {};

TEST_P(LastWords, AreAllReadBeforeTheExitUnderLoad)
{
    const auto [path, c] = GetParam();
    std::atomic<bool> done = false;
    std::vector<std::thread> load;
    // Half the cores spin; the processes and their readers compete for the rest.
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency() / 2); ++i) {
        load.emplace_back([&done] {
            // Volatile keeps the compiler from dropping a loop that has no other effect.
            volatile uint64_t spin = 0;
            while (!done) {
                spin = spin + 1;
            }
        });
    }
    constexpr int rounds = 8;
    constexpr int together = 12;
    PumpScheduler scheduler;
    for (int round = 0; round < rounds; ++round) {
        // Recorders are declared first, so the processes that point to them go first at the end of
        // a round. Holding them by pointer keeps their addresses fixed while the vector grows.
        std::vector<std::unique_ptr<Recorder>> recorders;
        std::vector<std::unique_ptr<LocalProcess>> processes;
        for (int i = 0; i < together; ++i) {
            recorders.push_back(std::make_unique<Recorder>());
            processes.push_back(std::make_unique<LocalProcess>(recorders.back().get(), &scheduler));
            // After "-c" and the script, the shell takes "sh" as $0 and the number as $1, which
            // the script prints.
            const LocalProcess::Launch launch{.executable = "/bin/sh",
                                              .args = {"-c", c.script, "sh", std::to_string(i)}};
            if (path == StartPath::direct) {
                processes.back()->startProcess(launch);
            } else {
                processes.back()->startProcessWithSpawnTrampoline(launch, recorders.back()->size, launcherPath());
            }
        }
        const bool allEnded = scheduler.pumpUntil(
            [&] {
                return std::all_of(recorders.begin(), recorders.end(), [](const auto &r) { return !r->exits.empty(); });
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(allEnded) << "round " << round;
        for (int i = 0; i < together; ++i) {
            const Recorder &r = *recorders[size_t(i)];
            // The script writes a bare newline; the terminal's output processing turns it into
            // "\r\n".
            const std::string expected = "last words of " + std::to_string(i) + "\r\n";
            ASSERT_EQ(r.exits.size(), 1u) << "round " << round << " process " << i;
            // In a raw wait status the exit code sits in the second byte: 3 << 8 is 768, a normal
            // exit with code 3.
            EXPECT_EQ(r.exits[0], 3 << 8);
            // The output is cut at the length it had when the exit arrived, so text that came
            // later counts as lost even though the recorder has it by now.
            EXPECT_EQ(r.output.substr(0, r.outputAtExit), expected)
                << "round " << round << " process " << i << " had " << r.outputAtExit << " bytes at its exit";
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    done = true;
    for (auto &thread : load) {
        thread.join();
    }
}

INSTANTIATE_TEST_SUITE_P(LocalProcess, LastWords,
                         ::testing::Combine(::testing::Values(StartPath::direct, StartPath::launcher),
                                            ::testing::ValuesIn(lastWordsCases)),
                         [](const auto &info) {
                             return pathName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

TEST_P(EachPath, StatusCollectedElsewhereIsReportedAsUnknownNotAsSuccess)
{
    // With SIGCHLD ignored the kernel collects children itself; nothing is left to wait for.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    // Put back even when the start throws, or every later test of this program loses its children.
    const auto restore = qScopeGuard([&old] { sigaction(SIGCHLD, &old, nullptr); });
    start(GetParam(), sh("exit 3"));
    const bool exited = waitForExit();
    ASSERT_TRUE(exited);
    ASSERT_EQ(recorder.exits.size(), 1u);
    // The streamed value is evaluated just when the expectation fails, and then the optional does
    // hold a status.
    EXPECT_FALSE(recorder.exits[0].has_value()) << *recorder.exits[0];
}

TEST_P(EachPath, ExitIsReportedWhileABackgroundJobStillHoldsTheTerminal)
{
    // The job ignores the hang-up, so the terminal never reaches its end while it lives.
    start(GetParam(), sh("trap '' HUP; sleep 30 & echo job=$!; exit 3"));
    ASSERT_TRUE(waitForExit()) << recorder.output;
    EXPECT_EQ(recorder.exits[0], 3 << 8);
    EXPECT_FALSE(process->running());
    std::smatch job;
    // The job would sleep on for up to 30 seconds after the test, so its pid is read from the
    // shell's output in order to kill it.
    ASSERT_TRUE(std::regex_search(recorder.output, job, std::regex("job=([0-9]+)"))) << recorder.output;
    ::kill(std::stoi(job[1]), SIGKILL);
}

// Goes below LocalProcess to the channel itself, where the order can be forced: the child is gone
// before the channel exists, yet output still in the terminal must arrive, followed by an exit
// without a status.
TEST(PtyChannel, AChildCollectedBeforeItIsWatchedEndsWithAnUnknownStatus)
{
    // On a busy machine a child with SIGCHLD ignored can be gone before its pidfd is opened.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    const auto restore = qScopeGuard([&old] { sigaction(SIGCHLD, &old, nullptr); });
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(3);
    }
    // ESRCH shows that the kernel has already removed the child. A zombie would still be found by
    // kill(), so this wait settles the order the test is about.
    ASSERT_TRUE(bramblet::test::waitUntil([pid] { return ::kill(pid, 0) < 0 && errno == ESRCH; }));
    // Written from the parent's side, as the child ended without output. The bytes stay in the
    // terminal's buffer after the slave is closed and can still be read from the master.
    ASSERT_EQ(::write(slave, "left", 4), 4);
    ::close(slave);

    std::optional<Gossamvex::PtyChannel> channel;
    ASSERT_NO_THROW(channel.emplace(pid, master, 4096, std::make_shared<Gossamvex::PtyDiagnostics>()));
    EXPECT_TRUE(channel->hasExited());
    EXPECT_FALSE(channel->signalChild(SIGTERM));
    std::atomic<bool> woke{false};
    channel->start([&woke] { woke = true; });
    std::string output;
    bool exited = false;
    // Starts as 0 so that an empty value at the end can have come just from the exit event.
    std::optional<int32_t> status = 0;
    ASSERT_TRUE(bramblet::test::waitUntil([&] {
        // There is no scheduler here, so the test polls for events. Each data event is answered
        // with a release of the same number of bytes.
        for (auto &event : channel->takeEvents()) {
            if (event.kind == Gossamvex::PtyChannel::Event::Kind::data) {
                output.append(event.bytes.begin(), event.bytes.end());
                channel->release(event.bytes.size());
            } else if (event.kind == Gossamvex::PtyChannel::Event::Kind::exited) {
                exited = true;
                status = event.status;
            }
        }
        return exited;
    }));
    EXPECT_EQ(output, "left");
    EXPECT_FALSE(status.has_value()) << *status;
}

// --- the terminal

TEST_P(EachPath, SttySeesTheStartSizeAndAResize)
{
    // Rows come first, then columns, the order in which stty prints them. The size is set before
    // the start because the child prints it at once.
    recorder.size = {33, 101, 0, 0};
    // The sleep runs in the background because a shell puts off a trap while a foreground command
    // runs, but "wait" is interrupted by it. The trap prints the new size, ends the sleep and
    // exits with 0.
    start(GetParam(), sh("trap 'stty size; kill $! 2>/dev/null; exit 0' WINCH; stty size; sleep 10 & wait"));
    ASSERT_TRUE(waitFor("33 101\r\n")) << recorder.output;
    ASSERT_TRUE(process->setWindowSize({40, 120, 0, 0}));
    ASSERT_TRUE(waitFor("40 120\r\n")) << recorder.output;
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(recorder.exits[0], 0);
}

TEST_P(EachPath, TtyPrintsAPseudoTerminalPath)
{
    start(GetParam(), {.executable = "/usr/bin/tty"});
    ASSERT_TRUE(waitForExit());
    // The whole output has to match, so a stray message from the start would fail the test as
    // well.
    EXPECT_TRUE(std::regex_match(recorder.output, std::regex("/dev/pts/[0-9]+\r\n"))) << recorder.output;
    EXPECT_EQ(recorder.exits[0], 0);
}

TEST_P(EachPath, TheProgramGetsItsArgumentVectorSessionAndNoOtherDescriptor)
{
    const int stray = ::open("/dev/null", O_RDONLY); // deliberately inheritable
    ASSERT_GE(stray, 0);
    start(GetParam(),
          {.executable = bramblet::test::builtProgram("pty-probe").toStdString(),
           .args = {"-l", "two words"},
           .execName = "-probe"});
    // The result is kept and asserted after the close, so that an early return does not leave the
    // descriptor open for later tests.
    const bool exited = waitForExit();
    ::close(stray);
    ASSERT_TRUE(exited) << recorder.output;
    // The first argument is the execName and not the path of the executable; a leading dash is how
    // a shell is told that it is a login shell.
    EXPECT_TRUE(recorder.saw("argv0=-probe\r\narg=-l\r\narg=two words\r\ntty0=/dev/pts/")) << recorder.output;
    // Descriptor 3 is the one on which the launcher is given the terminal, so finding it closed
    // shows that it was not passed on to the program. The other values show a new session with
    // this terminal as its controlling one.
    EXPECT_TRUE(recorder.saw("sessionLeader=1\r\nforeground=1\r\nfd3open=0\r\ncontrolling=1")) << recorder.output;

    recorder.output.clear();
    start(GetParam(), sh("[ -e /proc/$$/fd/" + std::to_string(stray) + " ] && echo leaked || echo clean"));
    ASSERT_TRUE(waitForExit(2));
    EXPECT_EQ(recorder.output, "clean\r\n");
}

TEST_P(EachPath, EnvironmentIsTheTerminalDefaultOrExactlyTheOneGiven)
{
    start(GetParam(), {.executable = "/usr/bin/env"});
    ASSERT_TRUE(waitForExit());
    EXPECT_TRUE(recorder.saw("TERM=xterm-256color\r\n")) << recorder.output;
    EXPECT_TRUE(recorder.saw("COLORTERM=truecolor\r\n")) << recorder.output;

    recorder.output.clear();
    // An absolute path is used, since the given environment has no PATH to search.
    start(GetParam(), {.executable = "/usr/bin/env", .environment = std::vector<std::string>{"ONLY=1"}});
    // The recorder still holds the first child's exit, hence the count of 2; the output alone was
    // cleared.
    ASSERT_TRUE(waitForExit(2));
    // Equality, where the defaults above are just searched for: TERM and COLORTERM must not be
    // added to an environment the caller gave.
    EXPECT_EQ(recorder.output, "ONLY=1\r\n");
}

TEST_P(EachPath, WorkingDirectoryIsTheOneGiven)
{
    bramblet::test::TempDir dir;
    char real[PATH_MAX];
    // The temporary directory may be reached through a symbolic link, while pwd prints the
    // resolved path, so the test resolves it first.
    ASSERT_NE(realpath(dir.path().toLocal8Bit().constData(), real), nullptr);
    start(GetParam(), {.executable = "/bin/pwd", .currentDirectory = std::string(real)});
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(recorder.output, std::string(real) + "\r\n");
}

// --- input

TEST_P(EachPath, AFourMebibytePasteThroughCatComesBackWhole)
{
    // Random bytes include newlines, Ctrl-C and end-of-file characters. Raw mode passes them
    // through unchanged, and without echo they come back once, from cat. READY is printed after
    // stty, so seeing it means the mode is set.
    start(GetParam(), sh("stty raw -echo -iexten; printf READY; exec cat"));
    ASSERT_TRUE(waitFor("READY")) << recorder.output;
    std::string paste(4 << 20, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(15);
    for (auto &c : paste) {
        c = static_cast<char>(rng());
    }
    // One send of the whole paste: it returns at once, and this thread keeps the output flowing.
    process->send({reinterpret_cast<const uint8_t *>(paste.data()), paste.size()});
    // The 5 is the length of "READY", which comes before the paste: 4194304 + 5 = 4194309 bytes in
    // all.
    ASSERT_TRUE(
        scheduler.pumpUntil([&] { return recorder.output.size() >= 5 + paste.size(); }, std::chrono::seconds(20)))
        << recorder.output.size();
    EXPECT_EQ(recorder.output.size(), 5 + paste.size());
    EXPECT_TRUE(recorder.output.compare(5, std::string::npos, paste) == 0);
    // One counter is of input bytes written, the other of calls to send(), however many writes a
    // call takes.
    EXPECT_EQ(process->total(), static_cast<int64_t>(paste.size()));
    EXPECT_EQ(process->sendCount(), 1);
}

TEST_P(EachPath, AChildThatClosesItsTerminalEndsTheInputButStillRuns)
{
    // "R" tells that raw mode is on, and head holds the shell until the first input byte. The
    // first exec then points all three standard descriptors away from the terminal, and the second
    // keeps the child alive under the same pid.
    start(GetParam(),
          sh("stty raw -echo; printf R; head -c 1 >/dev/null; "
             "exec </dev/null >/dev/null 2>&1; exec sleep 30"));
    ASSERT_TRUE(waitFor("R"));
    testing::internal::CaptureStdout();
    // More than the terminal holds: writes are still pending when the other side goes (EIO).
    const std::string input(1 << 20, 'x');
    process->send({reinterpret_cast<const uint8_t *>(input.data()), input.size()});
    // Here running() turns false because the terminal is gone, not because the child has ended;
    // the checks below tell the two apart.
    const bool ended = scheduler.pumpUntil([&] { return !process->running(); });
    // The capture ends before the first assertion that could return, or the standard output would
    // stay redirected for later tests.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    EXPECT_EQ(printed.find("Error writing"), std::string::npos) << printed;
    EXPECT_EQ(process->childfd(), -1);
    EXPECT_EQ(::kill(process->shellPid(), 0), 0) << "the child is still alive";
    EXPECT_TRUE(recorder.exits.empty());
    // Input after the end is dropped.
    process->send({reinterpret_cast<const uint8_t *>("late"), 4});
    // Dropped input is not counted either, so the number of sends stays at 1.
    EXPECT_EQ(process->sendCount(), 1);

    // The child can still be signalled after its terminal has closed, and its exit is still
    // reported.
    process->terminate();
    ASSERT_TRUE(waitForExit());
    ASSERT_TRUE(recorder.exits[0].has_value());
    EXPECT_TRUE(WIFSIGNALED(*recorder.exits[0]));
    EXPECT_EQ(WTERMSIG(*recorder.exits[0]), SIGTERM);
}

// --- failures to execute

enum class Target { missing, notExecutable, directory };

// The statuses follow the shell's convention: 127 for a program that was not found, 126 for one
// that was found but cannot be executed.
struct ExecFailureCase {
    const char *name;
    Target target;
    int status;
    const char *error;
};

const ExecFailureCase execFailureCases[] = {
    {"Missing", Target::missing, 127, "No such file or directory"},
    {"NotExecutable", Target::notExecutable, 126, "Permission denied"},
    {"Directory", Target::directory, 126, "Permission denied"},
};

class ExecFailure : public ProcessFixture, public ::testing::TestWithParam<std::tuple<StartPath, ExecFailureCase>> {};

// A failed exec happens in the child, so the start itself succeeds and the failure arrives as an
// ordinary exit. The launcher adds a line on the terminal, while the direct path leaves the output
// empty.
TEST_P(ExecFailure, ShowsAsTheExitStatusAndOnlyTheLauncherSaysWhy)
{
    const auto [path, c] = GetParam();
    bramblet::test::TempDir dir;
    // Left as it is, this path serves the directory case.
    std::string target = dir.path().toStdString();
    if (c.target == Target::missing) {
        target += "/no-such-program";
    } else if (c.target == Target::notExecutable) {
        // The contents would run as a script; the missing execute bit alone makes exec refuse it,
        // for root as well.
        target = dir.write(QStringLiteral("plain"), "#!/bin/sh\necho hi\n").toStdString();
        ::chmod(target.c_str(), 0644);
    }
    start(path, {.executable = target});
    ASSERT_TRUE(waitForExit());
    ASSERT_TRUE(recorder.exits[0].has_value());
    ASSERT_TRUE(WIFEXITED(*recorder.exits[0]));
    EXPECT_EQ(WEXITSTATUS(*recorder.exits[0]), c.status);
    const std::string expected = path == StartPath::launcher
        ? "bramblet-pty-launcher: failed to exec " + target + ": " + c.error + "\r\n"
        : std::string();
    EXPECT_EQ(recorder.output, expected);
}

INSTANTIATE_TEST_SUITE_P(LocalProcess, ExecFailure,
                         ::testing::Combine(::testing::Values(StartPath::direct, StartPath::launcher),
                                            ::testing::ValuesIn(execFailureCases)),
                         [](const auto &info) {
                             return pathName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

// --- failures to start

// Lowers the descriptor limit so that no new descriptor can be opened, until destroyed.
class NoNewDescriptors {
public:
    NoNewDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        // open() returns the lowest free number, so every number below it is in use. If this gives
        // 7, then 0 to 6 are taken.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit tight = m_old;
        // The limit is one above the highest number allowed: with 7, a new descriptor would have
        // to be below 7, where none is free. Those already open keep working, but closing one
        // while the limit holds makes room for another.
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    // Just the soft limit was lowered, so it can be raised again without privileges.
    ~NoNewDescriptors() { setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

// Rethrows the stored exception to reach its type and gives its errno value, or -1 for another
// type, which equals no errno. The pointer must not be null, as std::rethrow_exception requires
// one that holds an exception.
int systemErrorCode(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error &e) {
        return e.code().value();
    } catch (...) {
        return -1;
    }
}

class StartFailure : public ProcessFixture, public ::testing::Test {};

TEST_F(StartFailure, DirectStartWithoutATerminalReportsNoStatusAndSaysWhy)
{
    // Capturing needs descriptors of its own, so it starts before the limit is lowered and is read
    // after the inner block has restored it.
    testing::internal::CaptureStdout();
    {
        NoNewDescriptors limit;
        process->startProcess({.executable = "/bin/true"});
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // Nothing has pumped the scheduler, so the exit was reported before startProcess returned.
    ASSERT_EQ(recorder.exits.size(), 1u);
    EXPECT_FALSE(recorder.exits[0].has_value());
    EXPECT_FALSE(process->running());
    EXPECT_EQ(printed, "Failed to start process with forkpty: Failed to start process: /bin/true\n");
}

// An asynchronous start hands its failure to the completion alone. The delegate must not hear of
// an exit as well, or its owner would handle one failure twice.
TEST_F(StartFailure, AsynchronousStartsCompleteWithTheErrorAndLeaveTheDelegateAlone)
{
    std::optional<LocalProcess::StartOutcome> direct;
    std::optional<LocalProcess::StartOutcome> launcher;
    {
        NoNewDescriptors limit;
        process->startProcessAsync({.executable = "/bin/true"}, [&](auto outcome) { direct = outcome; });
        // Each completion is awaited inside the block, so that its start runs wholly under the
        // lowered limit.
        ASSERT_TRUE(scheduler.pumpUntil([&] { return direct.has_value(); }));
        process->startProcessWithSpawnTrampolineAsync({.executable = "/bin/true"}, launcherPath(),
                                                      [&](auto outcome) { launcher = outcome; });
        ASSERT_TRUE(scheduler.pumpUntil([&] { return launcher.has_value(); }));
    }
    // The direct path gives a StartError, raised by value(); the launcher path keeps the system's
    // own error code in the outcome.
    EXPECT_THROW(direct->value(), LocalProcess::StartError);
    EXPECT_EQ(systemErrorCode(launcher->error), EMFILE);
    EXPECT_TRUE(recorder.exits.empty());
    EXPECT_FALSE(process->running());
}

TEST_F(StartFailure, LauncherStartThrowsAndLeavesNoDescriptorOpen)
{
    // Counted before the start, so that a descriptor left over from the failed launch would show
    // as a higher number afterwards.
    const int before = openDescriptorCount();
    try {
        process->startProcessWithSpawnTrampoline({.executable = "/bin/true"}, {24, 80, 0, 0},
                                                 "/nonexistent/bramblet-pty-launcher");
        FAIL() << "no error";
    } catch (const std::system_error &e) {
        // The error reaches the caller as an exception during the call, unlike the direct start,
        // which reports through the delegate.
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    EXPECT_EQ(openDescriptorCount(), before);
    {
        NoNewDescriptors limit;
        try {
            process->startProcessWithSpawnTrampoline({.executable = "/bin/true"}, {24, 80, 0, 0}, launcherPath());
            ADD_FAILURE() << "no error";
        } catch (const std::system_error &e) {
            EXPECT_EQ(e.code().value(), EMFILE);
        }
    }
    EXPECT_FALSE(process->running());
    EXPECT_TRUE(recorder.exits.empty());
}

// --- asynchronous starts, restarts and release

struct AsyncKind {
    const char *name;
    bool trampoline;
};

class AsyncStart : public ProcessFixture, public ::testing::TestWithParam<AsyncKind> {
protected:
    // Starts the fixture's process on the path under test. The tests pump the scheduler until the
    // completion has run, since it writes to their local variables.
    void startAsync(const LocalProcess::Launch &launch, LocalProcess::StartCompletion done)
    {
        if (GetParam().trampoline) {
            process->startProcessWithSpawnTrampolineAsync(launch, launcherPath(), std::move(done));
        } else {
            process->startProcessAsync(launch, std::move(done));
        }
    }
};

TEST_P(AsyncStart, CompletesWithThePidAndAnswersARunningChildWithIt)
{
    std::optional<pid_t> first;
    std::optional<pid_t> second;
    // The child waits in "read", so it is surely still running when the next starts are tried.
    // Echo is off so that the newline sent later does not show up in the output.
    startAsync(sh("stty -echo; printf ready; read line; exit 7"), [&](auto o) { first = o.value(); });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, process->shellPid());
    EXPECT_TRUE(process->running());
    // The synchronous direct start does nothing while a child runs.
    process->startProcess(sh("exit 1"));
    EXPECT_EQ(process->shellPid(), *first);
    startAsync(sh("exit 1"), [&](auto o) { second = o.value(); });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return second.has_value(); }));
    // The second request gets the pid of the child already there, and its own script does not run:
    // the exit seen below is 7, not 1.
    EXPECT_EQ(*second, *first);

    ASSERT_TRUE(waitFor("ready"));
    process->send({reinterpret_cast<const uint8_t *>("\n"), 1});
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(recorder.exits[0], 7 << 8);
}

// A process released while the start queue is still making its child: the start must not reach the
// host's scheduler afterwards (the host may have gone with the process), and the child must not run on.
TEST_P(AsyncStart, AProcessReleasedDuringItsStartLeavesItsSchedulerAlone)
{
    // Only calls after the release count: on a busy machine a start may finish before the process
    // goes, and then reaching the scheduler is right.
    struct CountingScheduler : Gossamvex::TerminalScheduler {
        // Both members are atomic because the start queue may call the scheduler from another
        // thread while the test sets or reads them.
        std::atomic<bool> released{false};
        std::atomic<int> calls{0};
        // Counts the call and drops the callback, so a completion handed to this scheduler does
        // not run.
        uint64_t scheduleAfter(double, std::function<void()>) override
        {
            if (released) {
                ++calls;
            }
            return 0;
        }
        void cancel(uint64_t) override {}
    };
    // Keeps the schedulers alive to the end, so that a late call is counted instead of reaching a
    // destroyed object.
    std::vector<std::unique_ptr<CountingScheduler>> retired;
    // Each round may catch the start at a different point, so the release is repeated.
    for (int round = 0; round < 20; ++round) {
        auto gone = std::make_unique<CountingScheduler>();
        {
            // Destroyed at the end of this inner block, right after its start was requested and
            // probably before the child exists.
            LocalProcess released(&recorder, gone.get());
            const LocalProcess::Launch launch = sh("exec sleep 30");
            if (GetParam().trampoline) {
                released.startProcessWithSpawnTrampolineAsync(launch, launcherPath(), [](auto) {});
            } else {
                released.startProcessAsync(launch, [](auto) {});
            }
        }
        gone->released = true;
        retired.push_back(std::move(gone));
    }
    // The queue is serial: once a later start has completed, every start above has finished.
    std::optional<pid_t> later;
    // The fixture's own process makes this start, so its completion goes to the scheduler that the
    // test pumps.
    startAsync(sh("exit 0"), [&](auto o) { later = o.value(); });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return later.has_value(); }));
    for (const auto &gone : retired) {
        EXPECT_EQ(gone->calls.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(LocalProcess, AsyncStart,
                         ::testing::Values(AsyncKind{"Direct", false}, AsyncKind{"Launcher", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(EachPath, TheDelegateMayStartAgainWhenTheChildEnds)
{
    int starts = 1;
    // Called from inside the exit report, so the process must already be ready for a new start at
    // that point. The counter allows one restart: the first call sees 1 and starts the second
    // child, the next sees 2 and does nothing.
    recorder.onExit = [&] {
        if (starts++ == 1) {
            start(GetParam(), sh("exit 4"));
        }
    };
    start(GetParam(), sh("exit 3"));
    ASSERT_TRUE(waitForExit(2));
    EXPECT_EQ(recorder.exits[0], 3 << 8);
    EXPECT_EQ(recorder.exits[1], 4 << 8);
}

TEST(LocalProcessRelease, TheDelegateMayReleaseTheProcessWhileOutputIsArriving)
{
    PumpScheduler scheduler;
    // A delegate that owns its process and destroys it from within the process's own callback. The
    // process must therefore not touch its members once this call returns.
    struct Releasing : Recorder {
        std::unique_ptr<LocalProcess> process;
        void dataReceived(std::span<const uint8_t> slice) override
        {
            // The chunk is recorded first, so the count below includes the one that led to the
            // release.
            Recorder::dataReceived(slice);
            process.reset();
        }
    } delegate;
    delegate.process = std::make_unique<LocalProcess>(&delegate, &scheduler);
    // The output has no end, so more of it is likely to be waiting when the process goes.
    delegate.process->startProcess(sh("while :; do echo spam; done"));
    ASSERT_TRUE(scheduler.pumpUntil([&] { return delegate.process == nullptr; }));
    // The reader stopped with the process; what it had already queued goes nowhere.
    const int chunks = delegate.chunks;
    // Runs what is still queued; a delivery that outlived the process would raise the number of
    // chunks.
    scheduler.runPending();
    EXPECT_EQ(delegate.chunks, chunks);
}

// --- terminate

struct TerminateCase {
    const char *name;
    const char *script;
    bool needsGrace; // only the follow-up's SIGHUP ends it
    int signal;
};

// With exec the sleep takes over the shell's pid and receives the signal itself. A signal ignored
// by the shell stays ignored across exec, which is what lets the second case outlive SIGTERM.
const TerminateCase terminateCases[] = {
    {"Plain", "printf ready; exec sleep 30", false, SIGTERM},
    {"IgnoresTerm", "trap '' TERM; printf ready; exec sleep 30", true, SIGHUP},
};

class Terminate : public ProcessFixture, public ::testing::TestWithParam<std::tuple<StartPath, TerminateCase>> {};

// The signal in the wait status tells which step ended the child: SIGTERM at once, or SIGHUP from
// the follow-up after the grace period.
TEST_P(Terminate, SendsTermThenHangUpAfterTheGraceAndStillReportsTheExit)
{
    const auto [path, c] = GetParam();
    start(path, sh(c.script));
    ASSERT_TRUE(waitFor("ready"));
    process->terminate();
    // The process counts as stopped and its descriptor is given up as soon as terminate() returns,
    // although the child may live on for a while.
    EXPECT_FALSE(process->running());
    EXPECT_EQ(process->childfd(), -1);
    if (c.needsGrace) {
        // The child outlives SIGTERM; the scheduler's clock has not reached the follow-up yet.
        EXPECT_EQ(::kill(process->shellPid(), 0), 0);
        // Moves the scheduler's clock forward instead of waiting, so the test does not take the
        // real grace period.
        scheduler.advance(process->terminateGrace());
    }
    ASSERT_TRUE(waitForExit());
    ASSERT_TRUE(recorder.exits[0].has_value());
    ASSERT_TRUE(WIFSIGNALED(*recorder.exits[0])) << *recorder.exits[0];
    EXPECT_EQ(WTERMSIG(*recorder.exits[0]), c.signal);
    // The follow-up finds the child gone and only closes the terminal.
    scheduler.advance(process->terminateGrace());
    scheduler.runPending();
    // The exit must have been reported once, not again by the follow-up.
    EXPECT_EQ(recorder.exits.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(LocalProcess, Terminate,
                         ::testing::Combine(::testing::Values(StartPath::direct, StartPath::launcher),
                                            ::testing::ValuesIn(terminateCases)),
                         [](const auto &info) {
                             return pathName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

TEST(LocalProcessIdle, BeforeAnyStartSendsAreDroppedAndTerminateSignalsNothing)
{
    PumpScheduler scheduler;
    Recorder recorder;
    LocalProcess process(&recorder, &scheduler);
    process.send({reinterpret_cast<const uint8_t *>("x"), 1});
    // The pid is still 0 here, and kill() with 0 would signal the whole process group, this test
    // program included. Terminate must therefore do nothing before a start.
    process.terminate();
    EXPECT_EQ(process.sendCount(), 0);
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.shellPid(), 0);
    EXPECT_FALSE(process.setWindowSize({10, 10, 0, 0}));
}

// --- diagnostics and finding the launcher

TEST(LocalProcessLogging, EveryChunkIsDumpedToItsOwnNumberedFile)
{
    PumpScheduler scheduler;
    Recorder recorder;
    LocalProcess process(&recorder, &scheduler);
    bramblet::test::TempDir dir;
    process.setHostLogging(dir.path().toStdString());
    // Each "read" holds back the next word until a newline is sent, so the three words cannot
    // arrive as a single chunk. Echo is off so that the newlines add nothing to the output.
    process.startProcess(sh("stty -echo; printf one; read a; printf two; read b; printf three"));
    ASSERT_TRUE(scheduler.pumpUntil([&] { return recorder.saw("one"); }));
    process.send({reinterpret_cast<const uint8_t *>("\n"), 1});
    ASSERT_TRUE(scheduler.pumpUntil([&] { return recorder.saw("two"); }));
    process.send({reinterpret_cast<const uint8_t *>("\n"), 1});
    ASSERT_TRUE(scheduler.pumpUntil([&] { return !recorder.exits.empty(); }));
    // At least three, because one word may itself be split over several reads.
    ASSERT_GE(recorder.chunks, 3);
    std::string dumped;
    // Files are numbered from 0 in order of arrival, so three chunks give log-0, log-1 and log-2,
    // and no log-3. Joined in that order they must equal what the delegate received.
    for (int i = 0; i < recorder.chunks; ++i) {
        const QByteArray part = dir.read(QStringLiteral("log-%1").arg(i));
        EXPECT_FALSE(part.isEmpty()) << i;
        dumped += part.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("log-%1").arg(recorder.chunks))));
    EXPECT_EQ(dumped, recorder.output);
}

TEST(LocalProcessLogging, DebugLinesShowSendsCompletionsAndReads)
{
    PumpScheduler scheduler;
    Recorder recorder;
    LocalProcess process(&recorder, &scheduler);
    process.startProcess(sh("stty raw -echo; printf ready; head -c 2 >/dev/null; printf done"));
    // "ready" is taken in before debugging is turned on, so its read does not appear among the
    // captured lines.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return recorder.saw("ready"); }));
    testing::internal::CaptureStdout();
    process.setDebugIO(true);
    process.send({reinterpret_cast<const uint8_t *>("hi"), 2});
    // The child may answer before the write's completion has been noted, so the wait also asks for
    // both bytes to be counted; otherwise the "completed" line might not be there yet.
    const bool done = scheduler.pumpUntil([&] { return recorder.saw("done") && process.total() == 2; });
    process.setDebugIO(false);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    // The bytes are shown as decimal numbers: 104 is "h" and 105 is "i".
    EXPECT_NE(printed.find("[SEND-0] Queuing data to client: [104, 105] \n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[SEND-0] completed bytes=2\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[READ] count=4 received from host total=4\n"), std::string::npos) << printed;
    // Just the four bytes of "done": the five of "ready", read before debugging was on, are not in
    // the total.
    EXPECT_EQ(process.totalRead(), 4);
}

TEST(LocalProcessLauncher, FoundNextToTheProgramOnlyWhenItIsAnExecutableFile)
{
    const auto found = LocalProcess::launcherNextToProgram(BRAMBLET_BIN_DIR);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::string(BRAMBLET_BIN_DIR) + "/bramblet-pty-launcher");
    // The test programs sit next to the launcher too.
    EXPECT_EQ(LocalProcess::launcherNextToProgram(), found);

    bramblet::test::TempDir dir;
    EXPECT_FALSE(LocalProcess::launcherNextToProgram(dir.path().toStdString()).has_value());
    // The name is right but the file has no execute bit, so finding a file of that name is not
    // enough.
    const QString plain = dir.write(QStringLiteral("bramblet-pty-launcher"), "not a program");
    ::chmod(plain.toLocal8Bit().constData(), 0644);
    EXPECT_FALSE(LocalProcess::launcherNextToProgram(dir.path().toStdString()).has_value());
}

TEST(LocalProcessLauncher, CommandLineCarriesDescriptorThreeAndTheWholeArgumentVector)
{
    // The "--" ends the launcher's own options, so "-zsh" and "-l" after it are not read as such.
    // The vector starts with the program's argument zero, which may differ from the path given to
    // --exec.
    const std::vector<std::string> expected{"/opt/launcher", "--slave-fd", "3",    "--exec",
                                            "/bin/zsh",      "--",         "-zsh", "-l"};
    EXPECT_EQ(Gossamvex::PseudoTerminalHelpers::trampolineArguments("/opt/launcher", "/bin/zsh", {"-zsh", "-l"}),
              expected);
}

} // namespace
