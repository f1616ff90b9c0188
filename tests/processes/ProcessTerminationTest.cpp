// How a real child's end is recorded: the wait status of real processes, decoded.

#include "model/ProcessTermination.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

// Runs small scripts under /bin/sh and checks how ProcessTermination::fromWaitStatus decodes the
// way they ended. waitStatusOf spawns and reaps one child and hands its raw status to the
// parameterized test, which compares the kind, the normalized code, the signal and both ends of
// the description.
extern char **environ;

namespace bramblet {
namespace {

struct EndCase {
    const char *name;
    const char *script;
    ProcessTerminationKind kind;
    std::optional<int> normalized;
    std::optional<int> signal;
    const char *description; // the raw status is left out: a core dump may set its 0x80 bit
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it the struct is
// shown as raw bytes.
void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class RealChildEnd : public testing::TestWithParam<EndCase> {};

int waitStatusOf(const char *script)
{
    const char *argv[] = {"/bin/sh", "-c", script, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
        return -1;
    }
    int status = -1;
    // A signal may interrupt the wait, which is then repeated; on any other error the loop ends
    // and status stays -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

TEST_P(RealChildEnd, IsDecodedFromItsWaitStatus)
{
    const EndCase &c = GetParam();
    const int status = waitStatusOf(c.script);
    const ProcessTermination t = ProcessTermination::fromWaitStatus(status);
    EXPECT_EQ(t.rawStatus, status);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.normalizedExitCode, c.normalized);
    EXPECT_EQ(t.signal, c.signal);
    EXPECT_TRUE(t.description().startsWith(QStringLiteral("kind=") + enumText(c.kind)));
    EXPECT_TRUE(t.description().endsWith(QString::fromUtf8(c.description))) << t.description().toStdString();
}

// A signal death is normalized to 128 plus the signal, so SIGTERM gives 128 + 15 = 143. "$$" is
// the shell's own pid, so the process being waited for is the one that dies.
INSTANTIATE_TEST_SUITE_P(
    Table, RealChildEnd,
    testing::Values(
        EndCase{"exit0", "exit 0", ProcessTerminationKind::exited, 0, std::nullopt, "normalized=0 signal=nil"},
        EndCase{"exit1", "exit 1", ProcessTerminationKind::exited, 1, std::nullopt, "normalized=1 signal=nil"},
        EndCase{"sigterm", "kill -TERM $$", ProcessTerminationKind::signaled, 143, 15, "normalized=143 signal=15"},
        // A crash is a signal death, never "exit 11".
        EndCase{"sigsegv", "kill -SEGV $$", ProcessTerminationKind::signaled, 139, 11, "normalized=139 signal=11"},
        EndCase{"sigkill", "kill -KILL $$", ProcessTerminationKind::signaled, 137, 9, "normalized=137 signal=9"}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet
