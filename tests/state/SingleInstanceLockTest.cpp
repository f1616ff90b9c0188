#include "state/SingleInstanceLock.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// This test program doubles as the other instance. Run with BRAMBLET_LOCK_HELPER=<folder> and
// BRAMBLET_LOCK_HELPER_MODE set, it does one launch's part and exits before any test runs:
//   hold:   takes the lock, says "acquired" (or "held"), answers raise requests with "raised", and
//           keeps the lock until its standard input closes;
//   second: tries the lock, says what it found, and when it is taken asks the holder to raise.
int runLockHelper()
{
    const QByteArray folder = qgetenv("BRAMBLET_LOCK_HELPER");
    const QByteArray mode = qgetenv("BRAMBLET_LOCK_HELPER_MODE");
    if (folder.isEmpty() || mode.isEmpty()) {
        return -1;
    }
    int argc = 1;
    char name[] = "lock-helper";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto say = [](const char *line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    SingleInstanceLock lock(QString::fromLocal8Bit(folder));
    const SingleInstanceLock::Outcome outcome = lock.acquire();
    if (mode == "second") {
        if (outcome != SingleInstanceLock::Outcome::heldByAnother) {
            say(outcome == SingleInstanceLock::Outcome::acquired ? "acquired" : "failed");
            return 0;
        }
        say("held");
        say(lock.requestRaise() ? "raise-delivered" : "raise-failed");
        return 0;
    }
    if (outcome != SingleInstanceLock::Outcome::acquired) {
        say("held");
        return 0;
    }
    QObject::connect(&lock, &SingleInstanceLock::raiseRequested, [&] { say("raised"); });
    say("acquired");
    // Ends when the test closes our standard input; a thread stands in for a notifier on it.
    std::thread([] {
        char byte = 0;
        while (::read(0, &byte, 1) > 0) {}
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    return app.exec();
}

[[maybe_unused]] const int kHelper = [] {
    const int code = runLockHelper();
    if (code >= 0) {
        std::fflush(stdout);
        std::_Exit(code);
    }
    return 0;
}();

// Another launch of the program, sharing the lock folder.
class Launch {
public:
    Launch(const QString &folder, const char *mode, const QString &busAddress = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!busAddress.isEmpty()) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        }
        env.insert(QStringLiteral("BRAMBLET_LOCK_HELPER"), folder);
        env.insert(QStringLiteral("BRAMBLET_LOCK_HELPER_MODE"), QString::fromLatin1(mode));
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Launch()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits for a whole line of output and answers whether it was `line`.
    bool says(const char *line)
    {
        const bool arrived = waitUntil([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains('\n');
        });
        if (!arrived) {
            return false;
        }
        const qsizetype end = m_output.indexOf('\n');
        const QByteArray first = m_output.left(end);
        m_output.remove(0, end + 1);
        return first == line;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

TEST(SingleInstanceLock, SecondLaunchFindsTheLockTakenAndRaisesTheFirst)
{
    TempDir dir;
    SingleInstanceLock first(dir.path());
    ASSERT_EQ(first.acquire(), SingleInstanceLock::Outcome::acquired) << first.errorString().toStdString();
    EXPECT_TRUE(first.errorString().isEmpty()) << first.errorString().toStdString();
    QSignalSpy raises(&first, &SingleInstanceLock::raiseRequested);

    Launch second(dir.path(), "second");
    EXPECT_TRUE(second.says("held"));
    EXPECT_TRUE(second.says("raise-delivered"));
    EXPECT_EQ(raises.size(), 1);
    EXPECT_TRUE(first.isHeld());
}

TEST(SingleInstanceLock, LockOfAnotherProcessIsSeenAndFreedWhenItEnds)
{
    TempDir dir;
    auto holder = std::make_unique<Launch>(dir.path(), "hold");
    ASSERT_TRUE(holder->says("acquired"));
    const std::int32_t holderPid = std::int32_t(holder->process().processId());

    SingleInstanceLock mine(dir.path());
    EXPECT_EQ(mine.acquire(), SingleInstanceLock::Outcome::heldByAnother);
    EXPECT_FALSE(mine.isHeld());
    EXPECT_TRUE(SingleInstanceLock::processHoldsInstanceLock(holderPid));
    // The holder answers a raise request from this process too.
    EXPECT_TRUE(mine.requestRaise());
    EXPECT_TRUE(holder->says("raised"));

    // The kernel drops the lock with its holder, however it ends.
    holder->process().kill();
    holder.reset();
    EXPECT_EQ(mine.acquire(), SingleInstanceLock::Outcome::acquired);
    EXPECT_TRUE(SingleInstanceLock::processHoldsInstanceLock(std::int32_t(::getpid())));
}

TEST(SingleInstanceLock, ProcessesWithoutTheLockAreNotHolders)
{
    TempDir dir;
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_FALSE(SingleInstanceLock::processHoldsInstanceLock(std::int32_t(sleeper.processId())));
    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_FALSE(SingleInstanceLock::processHoldsInstanceLock(std::int32_t(::getpid())));
    EXPECT_FALSE(SingleInstanceLock::processHoldsInstanceLock(0));
    EXPECT_FALSE(SingleInstanceLock::processHoldsInstanceLock(-1));
}

TEST(SingleInstanceLock, ReleasedOnDestructionAndLeftoverSocketIsReplaced)
{
    TempDir dir;
    {
        SingleInstanceLock first(dir.path());
        ASSERT_EQ(first.acquire(), SingleInstanceLock::Outcome::acquired);
    }
    // A crashed instance leaves its socket file behind.
    dir.write(QString::fromLatin1(SingleInstanceLock::kSocketName), "stale");
    SingleInstanceLock next(dir.path());
    ASSERT_EQ(next.acquire(), SingleInstanceLock::Outcome::acquired) << next.errorString().toStdString();
    EXPECT_TRUE(next.errorString().isEmpty()) << next.errorString().toStdString();
    QSignalSpy raises(&next, &SingleInstanceLock::raiseRequested);
    Launch second(dir.path(), "second");
    EXPECT_TRUE(second.says("held"));
    EXPECT_TRUE(second.says("raise-delivered"));
}

TEST(SingleInstanceLock, UnusableFolderIsAFailureNotAnotherInstance)
{
    TempDir dir;
    dir.write(QStringLiteral("not-a-folder"), "x");
    SingleInstanceLock lock(dir.filePath(QStringLiteral("not-a-folder/bramblet")));
    EXPECT_EQ(lock.acquire(), SingleInstanceLock::Outcome::failed);
    EXPECT_FALSE(lock.errorString().isEmpty());
}

TEST(SingleInstanceLock, InstancesWithOtherRuntimeFoldersMeetOnTheSessionBus)
{
    // A private session bus for the two launches; this test program itself stays off it.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QByteArray address;
    ASSERT_TRUE(waitUntil([&] {
        address += bus.readAllStandardOutput();
        return address.contains('\n');
    }));
    const QString busAddress = QString::fromUtf8(address.trimmed());
    TempDir first;
    TempDir second;
    {
        Launch holder(first.path(), "hold", busAddress);
        ASSERT_TRUE(holder.says("acquired"));
        Launch other(second.path(), "second", busAddress);
        EXPECT_TRUE(other.says("held"));
        EXPECT_TRUE(other.says("raise-delivered"));
        EXPECT_TRUE(holder.says("raised"));
    }
    bus.kill();
    bus.waitForFinished();
}
