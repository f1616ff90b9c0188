#include "state/SingleInstanceLock.h"

#include "state/ApiServerControl.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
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
//   second: tries the lock, says what it found, and when it is taken asks the holder to raise;
//   copy:   takes no lock, as a leftover copy of the program would not, and stays like "hold".
// With BRAMBLET_LOCK_HELPER_LISTEN set, "hold" and "copy" also listen on a free port on 127.0.0.1
// and say "port <n>".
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
    const SingleInstanceLock::Outcome outcome = mode == "copy" ? SingleInstanceLock::Outcome::acquired : lock.acquire();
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
    QTcpServer listener;
    if (!qgetenv("BRAMBLET_LOCK_HELPER_LISTEN").isEmpty()) {
        listener.listen(QHostAddress::LocalHost, 0);
        say(qPrintable(QStringLiteral("port %1").arg(listener.serverPort())));
    }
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

constexpr int kLaunchDeadlineMs = 30000;

// Another launch of the program, sharing the lock folder.
class Launch {
public:
    Launch(const QString &folder, const char *mode, const QString &busAddress = {}, bool listen = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (listen) {
            env.insert(QStringLiteral("BRAMBLET_LOCK_HELPER_LISTEN"), QStringLiteral("1"));
        }
        if (!busAddress.isEmpty()) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        }
        env.insert(QStringLiteral("BRAMBLET_LOCK_HELPER"), folder);
        env.insert(QStringLiteral("BRAMBLET_LOCK_HELPER_MODE"), QString::fromLatin1(mode));
        m_process.setProcessEnvironment(env);
        // A launch of its own, as from the desktop: not in this test's process group.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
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
    // Waits for a whole line of output and answers whether it was `line`. A launch of this large
    // test program on a loaded machine can take seconds before it prints.
    bool says(const char *line)
    {
        const bool arrived = waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains('\n');
            },
            kLaunchDeadlineMs);
        if (!arrived) {
            return false;
        }
        const qsizetype end = m_output.indexOf('\n');
        const QByteArray first = m_output.left(end);
        m_output.remove(0, end + 1);
        return first == line;
    }
    // The port of a listening launch.
    std::uint16_t port()
    {
        const bool arrived = waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains('\n');
            },
            kLaunchDeadlineMs);
        const qsizetype end = m_output.indexOf('\n');
        const QByteArray line = arrived ? m_output.left(end) : QByteArray();
        m_output.remove(0, end + 1);
        return line.startsWith("port ") ? std::uint16_t(line.mid(5).toUInt()) : 0;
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

    // A folder others may change could hold anyone's lock file or socket.
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    SingleInstanceLock open(shared);
    EXPECT_EQ(open.acquire(), SingleInstanceLock::Outcome::failed);
    EXPECT_TRUE(open.errorString().contains(QStringLiteral("only this user"))) << open.errorString().toStdString();

    // A lock file that is a link to somewhere else is not followed.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    QDir().mkpath(linked);
    ::chmod(QFile::encodeName(linked).constData(), 0700);
    QFile::link(dir.filePath(QStringLiteral("target")), linked + QStringLiteral("/instance.lock"));
    SingleInstanceLock viaLink(linked);
    EXPECT_EQ(viaLink.acquire(), SingleInstanceLock::Outcome::failed);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("target"))));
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

namespace {

class NullServer final : public ApiServerInstance {
public:
    explicit NullServer(std::uint16_t port)
        : m_port(port)
    {}
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    std::uint16_t port() const override { return m_port; }
    bool isRunning() const override { return m_running; }

private:
    std::uint16_t m_port;
    bool m_running = false;
};

bool startApi(ApiServerControl &control, std::uint16_t port)
{
    bool done = false;
    [](ApiServerControl &c, std::uint16_t p, bool &flag) -> QCoro::Task<> {
        co_await c.start(p);
        flag = true;
    }(control, port, done);
    return waitUntil([&] { return done; }, test::kProgramDeadlineMs);
}

} // namespace

TEST(SingleInstanceLock, ApiStartNeverStopsALiveInstanceButFreesThePortFromALeftoverCopy)
{
    ApiServerEnvironment env = ApiServerEnvironment::withSystemPorts(
        [](std::uint16_t port, const QString &) { return std::make_unique<NullServer>(port); },
        [](const QString &) { return QStringLiteral("token"); });
    // Both launches run this very program, which a real start would take for copies of itself
    // (outside a test run).
    const QString ourName = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    env.isStaleAppInstance = [&](const PortConflict &c) { return c.processName == ourName && c.pid != ::getpid(); };
    ApiServerControl control(QStringLiteral("/nonexistent/api-token"), env);

    TempDir liveFolder;
    Launch live(liveFolder.path(), "hold", {}, true);
    ASSERT_TRUE(live.says("acquired"));
    const std::uint16_t livePort = live.port();
    ASSERT_NE(livePort, 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startApi(control, livePort));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        control.error(),
        QStringLiteral("Port %1 in use by %2 (PID %3)").arg(livePort).arg(ourName).arg(live.process().processId()));
    EXPECT_EQ(control.server(), nullptr);
    EXPECT_EQ(live.process().state(), QProcess::Running);

    TempDir copyFolder;
    Launch copy(copyFolder.path(), "copy", {}, true);
    ASSERT_TRUE(copy.says("acquired"));
    const std::uint16_t copyPort = copy.port();
    ASSERT_NE(copyPort, 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startApi(control, copyPort));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(control.error().has_value()) << control.error().value_or(QString()).toStdString() << out;
    ASSERT_NE(control.server(), nullptr);
    EXPECT_EQ(control.server()->port(), copyPort);
    EXPECT_TRUE(waitUntil([&] { return copy.process().state() == QProcess::NotRunning; }));
    EXPECT_NE(out.find("[APIServer] Stale process killed, proceeding to start"), std::string::npos) << out;
    EXPECT_EQ(live.process().state(), QProcess::Running);
}
