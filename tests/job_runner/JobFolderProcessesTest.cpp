// The sweep of processes inside a job's folders with real processes: workers that left their
// starter (their parent is no longer this program) in the folder, or running a program stored
// there, are killed; older processes, processes in a sibling folder whose name merely begins like
// the folder's, and "/" are left alone.

#include "job_runner/JobFolderProcesses.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Alive and not a zombie waiting for its parent.
bool sweepTestIsAlive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// Starts `program 300` in `folder` through a shell that exits at once, so the worker's parent is
// not this process; gives its pid, which it wrote to `pidFile`.
pid_t startOrphan(const QString &folder, const QString &program, const QString &pidFile)
{
    const QString line =
        QStringLiteral("cd '%1' && setsid '%2' 300 >/dev/null 2>&1 & echo $! > '%3'").arg(folder, program, pidFile);
    const test::ProgramResult started = test::runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    EXPECT_EQ(started.exitCode, 0);
    pid_t pid = 0;
    waitUntil([&] {
        QFile file(pidFile);
        pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return pid > 1 && sweepTestIsAlive(pid);
    });
    return pid;
}

struct InsideCase {
    const char *name;
    const char *path;
    bool inside;
};

class JobFolderInsideTest : public testing::TestWithParam<InsideCase> {};

TEST_P(JobFolderInsideTest, ComparesWholeComponents)
{
    const QStringList folders{QStringLiteral("/work/tree"), QStringLiteral("/other/")};
    EXPECT_EQ(isPathInsideFolders(QString::fromUtf8(GetParam().path), folders), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Paths, JobFolderInsideTest,
                         testing::Values(InsideCase{"theFolderItself", "/work/tree", true},
                                         InsideCase{"underIt", "/work/tree/src/a.c", true},
                                         InsideCase{"aSiblingWithTheSameStart", "/work/tree-2/a", false},
                                         InsideCase{"itsParent", "/work", false},
                                         InsideCase{"underAFolderGivenWithASlash", "/other/x", true},
                                         InsideCase{"empty", "", false}),
                         bramblet::test::caseName);

TEST(JobFolderSweepTest, WorkersInTheFolderEndAndOthersLive)
{
    TempDir dir;
    const QString tree = QDir(dir.path()).canonicalPath() + QStringLiteral("/tree");
    const QString sibling = tree + QStringLiteral("-sibling");
    const QString elsewhere = QDir(dir.path()).canonicalPath() + QStringLiteral("/elsewhere");
    for (const QString &folder : {tree, sibling, elsewhere})
        ASSERT_TRUE(QDir().mkpath(folder));
    // A copy of sleep stored in the tree, run from elsewhere.
    const QString storedSleep = tree + QStringLiteral("/worker");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), storedSleep));
    ASSERT_TRUE(QFile::setPermissions(storedSleep, QFile::ReadOwner | QFile::ExeOwner));

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const pid_t working = startOrphan(tree, QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("a")));
    const pid_t stored = startOrphan(elsewhere, storedSleep, dir.filePath(QStringLiteral("b")));
    const pid_t inSibling = startOrphan(sibling, QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("c")));
    const auto cleanUp = qScopeGuard([&] {
        for (const pid_t pid : {working, stored, inSibling})
            if (pid > 1)
                ::kill(pid, SIGKILL);
    });
    ASSERT_GT(working, 1);
    ASSERT_GT(stored, 1);
    ASSERT_GT(inSibling, 1);

    const QList<JobFolderProcess> listed = listFolderProcesses({tree}, before.addSecs(-1));
    QList<pid_t> pids;
    for (const JobFolderProcess &process : listed)
        pids.append(process.pid);
    EXPECT_TRUE(pids.contains(working));
    EXPECT_TRUE(pids.contains(stored));
    EXPECT_FALSE(pids.contains(inSibling));
    EXPECT_FALSE(pids.contains(::getpid()));

    // Work that started well after these processes doesn't sweep them; "/" sweeps nothing.
    EXPECT_TRUE(processesInsideFolders({tree}, QDateTime::currentDateTimeUtc().addSecs(60), 2).isEmpty());
    EXPECT_TRUE(processesInsideFolders({QStringLiteral("/"), QString()}, before, 2).isEmpty());
    EXPECT_TRUE(sweepTestIsAlive(working));
    EXPECT_TRUE(sweepTestIsAlive(stored));

    // The tree given through a symbolic link is swept as the tree itself.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(tree, link));
    EXPECT_EQ(processesInsideFolders({link}, before, 2), QStringList());
    EXPECT_TRUE(waitUntil([&] { return !sweepTestIsAlive(working) && !sweepTestIsAlive(stored); }));
    EXPECT_TRUE(sweepTestIsAlive(inSibling)) << "a sibling folder is not inside the tree";
}

TEST(JobFolderSweepTest, OnlyLivingSurvivorsOfTheKeeperAreKept)
{
    TempDir dir;
    const pid_t alive = startOrphan(dir.path(), QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("p")));
    const auto cleanUp = qScopeGuard([&] { ::kill(alive, SIGKILL); });
    ASSERT_GT(alive, 1);
    const QString living = QStringLiteral("%1 (/bin/sleep)").arg(alive);
    // A process id no process has: above the kernel's highest.
    const QString gone = QStringLiteral("2147483600 (/usr/bin/gone)");
    const QString swept = QStringLiteral("12 (unknown)");
    EXPECT_EQ(mergedJobSurvivors({gone, living}, {living, swept}), (QStringList{living, swept}));
    EXPECT_EQ(jobSurvivorText({42, QString()}), QStringLiteral("42 (unknown)"));
    EXPECT_EQ(jobSurvivorText({42, QStringLiteral("/x/y")}), QStringLiteral("42 (/x/y)"));
}

} // namespace
