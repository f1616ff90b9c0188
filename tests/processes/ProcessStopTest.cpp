// Stopping processes: a child leading its own group takes its group with it; one that ignores
// SIGTERM is killed after the time-out (on an injected wait); a child in our own group is
// signalled alone, never the group; a pid that changed hands since the sample is refused. Then the
// processes working in a folder, found through a link and a trailing "/", and stopped.

#include "processes/FolderProcess.h"
#include "processes/ProcessGroups.h"
#include "processes/ProcessHandle.h"
#include "processes/ProcessInspector.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace bramblet {
namespace {

using StopKind = SignalTerminationResult::Kind;

// A shell child running `script`, in a group of its own or in ours, in `folder`. It writes the pid
// of anything it starts in the background to `pidFile`.
class ShellChild {
public:
    ShellChild(const QString &script, bool ownGroup, const QString &folder = QDir::tempPath())
    {
        m_pid = fork();
        if (m_pid == 0) {
            if (ownGroup)
                setpgid(0, 0);
            if (::chdir(folder.toLocal8Bit().constData()) != 0)
                _exit(127);
            execl("/bin/sh", "sh", "-c", script.toLocal8Bit().constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~ShellChild() { reap(); }
    pid_t pid() const { return m_pid; }
    void reap()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

bool isAlive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const char state = line.at(line.lastIndexOf(')') + 2);
    return state != 'Z' && state != 'X';
}

pid_t readPid(const QString &file)
{
    pid_t pid = 0;
    test::waitUntil([&] {
        QFile f(file);
        pid = f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
        return pid > 0;
    });
    return pid;
}

TEST(ProcessStopTest, AGroupLeaderIsStoppedWithItsGroup)
{
    test::TempDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("grandchild"));
    ShellChild child(QStringLiteral("sleep 60 & echo $! > %1; wait").arg(pidFile), true);
    const pid_t grandchild = readPid(pidFile);
    ASSERT_GT(grandchild, 0);
    const auto result = ProcessInspector::signalTerminate(child.pid(), ProcessGroups().startTicks(child.pid()), 3.0);
    EXPECT_EQ(result.kind, StopKind::terminatedGracefully);
    EXPECT_TRUE(test::waitUntil([&] { return !isAlive(grandchild); }));
}

TEST(ProcessStopTest, OneIgnoringTermIsKilledAfterTheTimeout)
{
    ShellChild child(QStringLiteral("trap '' TERM; while :; do sleep 1; done"), true);
    ASSERT_TRUE(test::waitUntil([&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(child.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        // The trap is set once SIGTERM shows as ignored.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("SigIgn:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
        return false;
    }));
    QList<double> asked;
    // The clock: the first wait (after SIGTERM) takes its whole time-out at once; the second waits
    // for real, since SIGKILL takes effect.
    const auto wait = [&](const ProcessHandle &handle, double seconds) {
        asked.append(seconds);
        return handle.waitForExit(asked.size() == 1 ? 0.0 : 5.0);
    };
    const auto result = ProcessInspector::signalTerminate(child.pid(), std::nullopt, 3.0, wait);
    EXPECT_EQ(result.kind, StopKind::forceKilled);
    EXPECT_EQ(asked, (QList<double>{3.0, 1.0}));
}

TEST(ProcessStopTest, AChildInOurGroupIsSignalledAloneNeverTheGroup)
{
    test::TempDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("sibling"));
    // Its background sleep shares our group too: signalling the group would end it (and us).
    ShellChild child(QStringLiteral("sleep 60 & echo $! > %1; wait").arg(pidFile), false);
    const pid_t sibling = readPid(pidFile);
    ASSERT_EQ(getpgid(child.pid()), getpgrp());
    const auto result = ProcessInspector::signalTerminate(child.pid(), std::nullopt, 3.0);
    EXPECT_EQ(result.kind, StopKind::terminatedGracefully);
    EXPECT_TRUE(isAlive(sibling));
    ::kill(sibling, SIGKILL);
}

TEST(ProcessStopTest, APidThatChangedHandsIsRefused)
{
    ShellChild child(QStringLiteral("sleep 60"), true);
    const auto ticks = ProcessGroups().startTicks(child.pid());
    ASSERT_TRUE(ticks);
    const auto result = ProcessInspector::signalTerminate(child.pid(), *ticks - 1, 3.0);
    EXPECT_EQ(result.kind, StopKind::failed);
    EXPECT_TRUE(isAlive(child.pid()));
    EXPECT_EQ(ProcessHandle::open(child.pid(), *ticks - 1).status(), ProcessHandle::Status::replaced);
}

TEST(ProcessStopTest, AGoneOrInvalidPid)
{
    ShellChild child(QStringLiteral("exit 0"), true);
    ASSERT_TRUE(test::waitUntil([&] { return !isAlive(child.pid()); }));
    // A zombie counts as gone.
    EXPECT_EQ(ProcessInspector::signalTerminate(child.pid(), std::nullopt, 3.0).kind, StopKind::terminatedGracefully);
    EXPECT_EQ(ProcessInspector::signalTerminate(0, std::nullopt, 3.0).message, QStringLiteral("Invalid PID."));
}

class FolderProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("work/sub"))));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("work2"))));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("work")), dir.filePath(QStringLiteral("link"))));
    }
    test::TempDir dir;
};

TEST_F(FolderProcessTest, FindsProcessesThroughALinkAndATrailingSlash)
{
    ShellChild inside(QStringLiteral("exec sleep 60"), true, dir.filePath(QStringLiteral("work/sub")));
    ShellChild sibling(QStringLiteral("exec sleep 61"), true, dir.filePath(QStringLiteral("work2")));
    ShellChild excluded(QStringLiteral("exec sleep 62"), true, dir.filePath(QStringLiteral("work")));
    FolderProcess::Context context;
    context.appFolder = QStringLiteral("/nonexistent");
    for (const QString &folder : {dir.filePath(QStringLiteral("link")), dir.filePath(QStringLiteral("link/")),
                                  dir.filePath(QStringLiteral("work/"))}) {
        SCOPED_TRACE(folder.toStdString());
        FolderProcess::Search search;
        ASSERT_TRUE(test::waitUntil([&] {
            search = QCoro::waitFor(
                FolderProcess::processesWorkingInFolder(folder, {std::int32_t(excluded.pid())}, context));
            // Caught inside its exec, a child has no arguments yet and reads as "[sleep]", as ps
            // shows it; wait for the exec to finish.
            return search.processes.size() == 1 && search.processes.first().name == QStringLiteral("sleep");
        }));
        EXPECT_FALSE(search.error);
        EXPECT_EQ(search.processes.first().pid, inside.pid());
    }
}

TEST_F(FolderProcessTest, StopsWhatIsStillInside)
{
    ShellChild stubborn(QStringLiteral("trap '' TERM; while :; do sleep 1; done"), true,
                        dir.filePath(QStringLiteral("work")));
    FolderProcess::Context context;
    context.appFolder = QStringLiteral("/nonexistent");
    FolderProcess::Search search;
    ASSERT_TRUE(test::waitUntil([&] {
        search = FolderProcess::find(dir.filePath(QStringLiteral("link")), {}, context);
        return std::any_of(search.processes.begin(), search.processes.end(),
                           [&](const FolderProcess &p) { return p.pid == stubborn.pid(); });
    }));
    QCoro::waitFor(FolderProcess::terminate(search.processes, dir.filePath(QStringLiteral("link")), 0.0, context));
    EXPECT_TRUE(test::waitUntil([&] { return !isAlive(stubborn.pid()); }));
}

TEST(FolderProcessFailureTest, AnUnreadableTableIsAnErrorNotAnEmptyList)
{
    class BrokenTable final : public ProcessTable {
    public:
        Listeners listeners(std::uint16_t) override { return {}; }
        std::optional<Process> process(std::int32_t) override { return std::nullopt; }
        int sendSignal(std::int32_t, int) override { return 0; }
        Reading readRows() override { return {QStringLiteral("no /proc"), {}}; }
    };
    FolderProcess::Context context;
    context.table = std::make_shared<BrokenTable>();
    const FolderProcess::Search search = FolderProcess::find(QDir::tempPath(), {}, context);
    EXPECT_TRUE(search.error);
}

} // namespace
} // namespace bramblet
