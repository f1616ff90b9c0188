// The keeper with real processes under bash and dash: statuses as a shell reports them, a tree
// that dies whole (a setsid grandchild and a double fork included) while the user's own program in
// the same folder lives, the grace after a SIGTERM, and the group kill of a keeper that is not
// ours to wait for.

#include "job_runner/JobProcess.h"
#include "job_runner/JobSandbox.h"

#include "support/TestSupport.h"

#include "KeeperTree.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Alive and not a zombie waiting to be reaped.
bool keeperTestIsAlive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

pid_t keeperTestPidFrom(const TempDir &dir, const QString &name)
{
    pid_t pid = 0;
    waitUntil([&] {
        bool ok = false;
        pid = QString::fromUtf8(dir.read(name)).trimmed().toInt(&ok);
        return ok && pid > 1;
    });
    return pid;
}

// A program of the user's own, started outside any keeper, in a group of its own.
class UserProgram {
public:
    explicit UserProgram(const QString &folder)
    {
        const std::string dir = folder.toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "300";
        char *argv[] = {sleepPath, seconds, nullptr};
        posix_spawn(&m_pid, sleepPath, &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~UserProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

// Kills what a failed test would leave running.
struct KeeperTestLeftovers {
    QList<pid_t> pids;
    ~KeeperTestLeftovers()
    {
        for (pid_t pid : pids)
            if (keeperTestIsAlive(pid))
                ::kill(pid, SIGKILL);
    }
};

struct ShellCase {
    const char *name;
    const char *shell;
};

class JobKeeperShells : public ::testing::TestWithParam<ShellCase> {
protected:
    std::unique_ptr<JobProcess> start(const QString &script, bool hold, double grace = 5)
    {
        JobProcessSpec spec;
        spec.program = QString::fromLatin1(GetParam().shell);
        spec.arguments = {QStringLiteral("-c"), script};
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("HOME"), m_dir.path()}};
        spec.workingFolder = m_dir.path();
        spec.statusFile = m_dir.filePath(QStringLiteral("status"));
        spec.outputFile = m_dir.filePath(QStringLiteral("out.txt"));
        spec.hold = hold;
        spec.graceSeconds = grace;
        QString error;
        auto process = JobProcess::start(spec, &error);
        EXPECT_TRUE(process) << error.toStdString();
        return process;
    }

    bool waitForState(JobProcess &process, JobProcess::State state)
    {
        return waitUntil([&] { return process.poll() == state; }, test::kProgramDeadlineMs);
    }

    TempDir m_dir;
};

TEST_P(JobKeeperShells, StatusesAsTheShellReportsThem)
{
    struct Expected {
        const char *script;
        int status;
    };
    for (const Expected &expected : {Expected{"exit 0", 0}, Expected{"exit 3", 3}, Expected{"kill -TERM $$", 143},
                                     Expected{"kill -KILL $$", 137}, Expected{"exec /nonexistent/program", 127}}) {
        SCOPED_TRACE(expected.script);
        auto process = start(QString::fromLatin1(expected.script), false);
        ASSERT_TRUE(process);
        ASSERT_TRUE(waitForState(*process, JobProcess::State::keeperEnded));
        EXPECT_EQ(process->programStatus(), expected.status);
        EXPECT_EQ(process->keeperStatus(), expected.status);
    }
}

TEST_P(JobKeeperShells, AProgramKilledWithItsTreeAlwaysLeavesItsStatus)
{
    // The program and its children die in the same pass, and a program in a process namespace of
    // its own (the tests' sandbox) takes a while to go: whenever the keeper's scan finds it a
    // zombie, its status is written all the same, round after round.
    const bool sandboxed = !QStandardPaths::findExecutable(QStringLiteral("bwrap")).isEmpty() &&
        JobWorktree::sandboxAvailability().available;
    const QString program = sandboxed ? QStringLiteral("exec bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid "
                                                       "--die-with-parent sh -c 'sleep 300 & sleep 300'")
                                      : QStringLiteral("sleep 300 & sleep 300");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto process = start(program, true);
        ASSERT_TRUE(process);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(m_dir.filePath(QStringLiteral("out.txt"))); }));
        EXPECT_EQ(process->killTree(), QStringList());
        EXPECT_EQ(process->programStatus(), 137);
    }
}

TEST_P(JobKeeperShells, TheProgramGetsOnlyItsEnvironmentFolderAndThreeDescriptors)
{
    auto process = start(QStringLiteral("pwd > where.txt; env > env.txt; exec ls /proc/self/fd > fds.txt"), false);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForState(*process, JobProcess::State::keeperEnded));
    EXPECT_EQ(process->programStatus(), 0);
    EXPECT_EQ(QDir(QString::fromUtf8(m_dir.read(QStringLiteral("where.txt"))).trimmed()).canonicalPath(),
              QDir(m_dir.path()).canonicalPath());
    QStringList names;
    for (const QString &line :
         QString::fromUtf8(m_dir.read(QStringLiteral("env.txt"))).split(u'\n', Qt::SkipEmptyParts))
        names.append(line.section(u'=', 0, 0));
    // Shells add a few of their own (PWD, SHLVL, "_"); nothing of the test program's comes through.
    names.removeAll(QStringLiteral("PWD"));
    names.removeAll(QStringLiteral("SHLVL"));
    names.removeAll(QStringLiteral("_"));
    names.removeAll(QStringLiteral("OLDPWD"));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("HOME"), QStringLiteral("PATH")}));
    // ls holds the listed folder open as its fourth descriptor.
    EXPECT_EQ(QString::fromUtf8(m_dir.read(QStringLiteral("fds.txt"))).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_P(JobKeeperShells, KillingTheTreeReachesEscapedProcessesAndSparesTheUsersOwn)
{
    UserProgram user(m_dir.path());
    ASSERT_GT(user.pid(), 0);
    auto process = start(QStringLiteral("setsid sh -c 'echo $$ > setsid.pid; exec sleep 300' &\n"
                                        "sh -c 'sh -c \"echo \\$\\$ > orphan.pid; exec sleep 300\" &'\n"
                                        "sleep 300 &\n"
                                        "echo $! > child.pid\n"
                                        "while [ ! -s setsid.pid ] || [ ! -s orphan.pid ]; do sleep 0.05; done\n"
                                        "exit 4"),
                         true);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForState(*process, JobProcess::State::programEnded));
    EXPECT_EQ(process->programStatus(), 4);
    const pid_t escaped = keeperTestPidFrom(m_dir, QStringLiteral("setsid.pid"));
    const pid_t orphan = keeperTestPidFrom(m_dir, QStringLiteral("orphan.pid"));
    const pid_t child = keeperTestPidFrom(m_dir, QStringLiteral("child.pid"));
    KeeperTestLeftovers leftovers{{escaped, orphan, child}};
    // The held keeper keeps them all, though the program that started them has ended.
    ASSERT_TRUE(keeperTestIsAlive(escaped));
    ASSERT_TRUE(keeperTestIsAlive(orphan));
    ASSERT_TRUE(keeperTestIsAlive(child));
    EXPECT_NE(getsid(escaped), process->pid());

    EXPECT_EQ(process->killTree(), QStringList());
    EXPECT_EQ(process->poll(), JobProcess::State::keeperEnded);
    EXPECT_EQ(process->keeperStatus(), 0);
    for (pid_t pid : {escaped, orphan, child})
        EXPECT_TRUE(waitUntil([pid] { return !keeperTestIsAlive(pid); })) << pid;
    EXPECT_TRUE(keeperTestIsAlive(user.pid()));
}

TEST_P(JobKeeperShells, ATerminatedTreeIsKilledAfterTheGrace)
{
    // Everything ignores SIGTERM, so only the keeper's kill after the grace ends it.
    auto process = start(QStringLiteral("trap '' TERM; sleep 300 & echo $! > child.pid; wait"), false, 0.3);
    ASSERT_TRUE(process);
    const pid_t child = keeperTestPidFrom(m_dir, QStringLiteral("child.pid"));
    process->terminate();
    ASSERT_TRUE(waitForState(*process, JobProcess::State::keeperEnded));
    EXPECT_EQ(process->keeperStatus(), 0);
    EXPECT_TRUE(waitUntil([child] { return !keeperTestIsAlive(child); }));
}

TEST_P(JobKeeperShells, ForceKillingTheGroupEndsAKeeperAndNothingElse)
{
    UserProgram user(m_dir.path());
    auto process = start(QStringLiteral("sleep 300 & echo $! > child.pid; wait"), true);
    ASSERT_TRUE(process);
    const pid_t child = keeperTestPidFrom(m_dir, QStringLiteral("child.pid"));
    forceKillProcessGroup(process->pid());
    EXPECT_TRUE(waitForState(*process, JobProcess::State::keeperEnded));
    EXPECT_TRUE(waitUntil([child] { return !keeperTestIsAlive(child); }));

    // The user's program leads a group of its own but is no keeper: it is left alone.
    forceKillProcessGroup(user.pid());
    forceKillProcessGroup(0);
    forceKillProcessGroup(1);
    EXPECT_TRUE(keeperTestIsAlive(user.pid()));
}

INSTANTIATE_TEST_SUITE_P(Shells, JobKeeperShells,
                         ::testing::Values(ShellCase{"bash", "/bin/bash"}, ShellCase{"dash", "/bin/dash"}),
                         bramblet::test::caseName);

// The keeper's scan with each way of reading a process's facts: the kernel's pidfd answer where
// it exists (a kernel without it falls back to the stat file per process) and the stat file.
struct TreeReaderCase {
    const char *name;
    keepertree::FactsReader reader;
};

class KeeperTreeReaders : public ::testing::TestWithParam<TreeReaderCase> {};

QString keeperTreeCommandLine(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    text.replace('\0', ' ');
    return QString::fromUtf8(text.trimmed());
}

TEST_P(KeeperTreeReaders, FindLiveDescendantsAndPassOverZombies)
{
    // After the exec the root is a sleep that never reaps: the child that ends once it sees the
    // exec stays a zombie. Below the root a child, a child in a session of its own and a grandchild.
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char script[] = "sleep 300 & setsid sleep 301 & sh -c 'exec sleep 303' & "
                    "sh -c 'until grep -qx sleep /proc/$PPID/comm; do :; done' & exec sleep 302";
    char *argv[] = {shell, dashC, script, nullptr};
    pid_t root = 0;
    ASSERT_EQ(posix_spawn(&root, shell, nullptr, nullptr, argv, environ), 0);
    KeeperTestLeftovers leftovers;
    const auto reapRoot = qScopeGuard([&] {
        for (pid_t pid : keepertree::liveDescendants(root, keepertree::FactsReader::statFile))
            ::kill(pid, SIGKILL);
        ::kill(root, SIGKILL);
        ::waitpid(root, nullptr, 0);
    });

    const QStringList expected{QStringLiteral("sleep 300"), QStringLiteral("sleep 301"), QStringLiteral("sleep 303")};
    QStringList found;
    std::vector<pid_t> pids;
    const bool settled = waitUntil([&] {
        pids = keepertree::liveDescendants(root, GetParam().reader);
        found.clear();
        for (pid_t pid : pids)
            found.append(keeperTreeCommandLine(pid));
        found.sort();
        return found == expected && keeperTreeCommandLine(root) == QStringLiteral("sleep 302");
    });
    leftovers.pids.append(QList<pid_t>(pids.begin(), pids.end()));
    ASSERT_TRUE(settled) << found.join(u',').toStdString();

    // The zombie is there, below the root, and the scan passed over it.
    pid_t zombie = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields[0] == "Z" && fields[1].toInt() == root) {
                zombie = entry.toInt();
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(std::count(pids.begin(), pids.end(), zombie), 0);
    EXPECT_EQ(std::count(pids.begin(), pids.end(), getpid()), 0) << "the scan looks below the root only";
}

INSTANTIATE_TEST_SUITE_P(Readers, KeeperTreeReaders,
                         ::testing::Values(TreeReaderCase{"pidfd", keepertree::FactsReader::pidfd},
                                           TreeReaderCase{"statFile", keepertree::FactsReader::statFile}),
                         bramblet::test::caseName);

TEST(JobKeeperProgram, AMalformedCommandLineIsRefused)
{
    const auto result =
        bramblet::test::runProgram(bramblet::test::builtProgram(QStringLiteral("bramblet-job-keeper")),
                                   {QStringLiteral("--hold"), QStringLiteral("--"), QStringLiteral("true")});
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_TRUE(result.err.startsWith("bramblet-job-keeper: usage:"));
}

TEST(JobKeeperProgram, SurvivorTextNamesTheFirstFive)
{
    QStringList survivors;
    for (int i = 1; i <= 7; ++i)
        survivors.append(QStringLiteral("%1 (/bin/sleep)").arg(i));
    EXPECT_EQ(survivorProblemText(survivors),
              QStringLiteral("Bramblet couldn't stop processes in the worktree: 1 (/bin/sleep), 2 (/bin/sleep), "
                             "3 (/bin/sleep), 4 (/bin/sleep), 5 (/bin/sleep)"));
}

} // namespace
