#include "state/ApiServerControl.h"

#include "LocalListener.h"
#include "model/Error.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace bramblet;
using namespace bramblet::test;
using bramblet::test::waitUntil;
using PortChecker::CheckResult;
using PortChecker::KillResult;

namespace {

// A stand-in for the API's server with a real listener on 127.0.0.1.
struct ServerLog {
    // Counts calls of the factory, not servers still alive, so a value of 0 proves that a start
    // gave up before making anything.
    int made = 0;
    QList<QString> events; // "make <port>", "start <port>", "stop <port>"
    QString lastToken;
};

// Writes each start and stop to the shared log before touching the listener, so the log keeps the
// order of the calls. The log outlives the server because both hold it by shared pointer; a test
// can still read the "stop" entry after the control has dropped its server.
class ListeningServer final : public ApiServerInstance {
public:
    ListeningServer(std::uint16_t port, std::shared_ptr<ServerLog> log)
        : m_port(port)
        , m_log(std::move(log))
    {}
    void start() override
    {
        m_log->events.append(QStringLiteral("start %1").arg(m_port));
        m_listener.listen(QHostAddress::LocalHost, m_port);
    }
    void stop() override
    {
        m_log->events.append(QStringLiteral("stop %1").arg(m_port));
        m_listener.close();
    }
    std::uint16_t port() const override { return m_port; }
    // Answers from the listener itself, so a listen that failed shows as not running even though
    // "start" was logged.
    bool isRunning() const override { return m_listener.isListening(); }

private:
    std::uint16_t m_port;
    std::shared_ptr<ServerLog> m_log;
    QTcpServer m_listener;
};

// The real port checker and lock test; a recording server factory and an in-memory token.
ApiServerEnvironment realPorts(const std::shared_ptr<ServerLog> &log)
{
    // The factory captures the log by value, which keeps it alive for as long as the environment
    // or a server made from it exists. The token function ignores the path it is given, so the
    // "/nonexistent" paths in the tests are not read here.
    return ApiServerEnvironment::withSystemPorts(
        [log](std::uint16_t port, const QString &token) {
            ++log->made;
            log->lastToken = token;
            log->events.append(QStringLiteral("make %1").arg(port));
            return std::make_unique<ListeningServer>(port, log);
        },
        [](const QString &) { return QStringLiteral("token-1"); });
}

// Drives a task from a plain test body by polling until it has finished. The wrapping lambda has
// no captures: task and flag are passed as parameters and so live in the coroutine's own frame,
// while captures would die with the temporary lambda at its first suspension.
void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &flag) -> QCoro::Task<> {
        co_await std::move(t);
        flag = true;
    }(std::move(task), done);
    // ASSERT in a helper returns from the helper only, so after a timeout the calling test still
    // runs on to its own expectations.
    ASSERT_TRUE(waitUntil([&] { return done; }, kProgramDeadlineMs));
}

} // namespace

TEST(ApiServerControl, FreePortGetsOneListeningServerAndStopTakesItDown)
{
    const auto log = std::make_shared<ServerLog>();
    ApiServerControl control(QStringLiteral("/nonexistent/api-token"), realPorts(log));
    const std::uint16_t port = freeLocalPort();
    runToEnd(control.start(port));

    // ASSERT rather than EXPECT, since the checks that follow make sense only when a server
    // exists.
    ASSERT_NE(control.server(), nullptr);
    EXPECT_FALSE(control.error().has_value());
    EXPECT_EQ(log->made, 1);
    EXPECT_EQ(log->lastToken, QStringLiteral("token-1"));
    EXPECT_TRUE(acceptsConnections(port));

    // stop() takes effect before it returns: the next lines look at the server and the port
    // without waiting.
    control.stop();
    EXPECT_EQ(control.server(), nullptr);
    EXPECT_FALSE(control.error().has_value());
    EXPECT_FALSE(acceptsConnections(port));
}

TEST(ApiServerControl, PortHeldByAnotherProgramIsReportedAndLeftAlone)
{
    QTcpServer other; // this test program, which is not a copy of Bramblet
    // Port 0 lets the system choose a free port, which serverPort() then gives back, so the port
    // is truly occupied before the start.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const std::uint16_t port = other.serverPort();
    const auto log = std::make_shared<ServerLog>();
    ApiServerControl control(QStringLiteral("/nonexistent/api-token"), realPorts(log));

    // Capture covers just the start, so the text examined below is what was printed while it ran.
    testing::internal::CaptureStdout();
    runToEnd(control.start(port));
    const std::string out = testing::internal::GetCapturedStdout();

    // The holder found must be this test process itself, so the expected name is the last part of
    // its own executable path and the expected PID is getpid(). The error writes "(PID n)" while
    // the printed line writes "(PID: n)".
    const QString name = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    EXPECT_EQ(control.error(), QStringLiteral("Port %1 in use by %2 (PID %3)").arg(port).arg(name).arg(::getpid()));
    EXPECT_NE(out.find(QStringLiteral("[APIServer] Port %1 blocked by %2 (PID: %3)\n")
                           .arg(port)
                           .arg(name)
                           .arg(::getpid())
                           .toStdString()),
              std::string::npos);
    EXPECT_EQ(control.server(), nullptr);
    // A blocked port ends the start before the factory is called, and the holder's listener must
    // still be up afterwards.
    EXPECT_EQ(log->made, 0);
    EXPECT_TRUE(other.isListening());
}

// Outcomes of a start against a scripted port check, holder and token.
struct StartCase {
    const char *name = "";
    CheckResult check = {};
    bool stale = false;
    bool holdsLock = false;
    // Does two jobs: its presence says that exactly one kill is expected, and its value is the
    // answer that kill gives.
    std::optional<KillResult> kill = std::nullopt; // none: a kill must not be tried
    std::optional<QString> tokenError = std::nullopt;
    // Makes the port check suspend on a signal that is not emitted, so only the time limit can end
    // the start.
    bool hangCheck = false;
    // Expected:
    std::optional<QString> error = std::nullopt;
    QStringList lines = {};
    bool server = false;
};

// Leaves the port unset because it is not known until the test runs; the test body fills it in on
// its own copy of the check result.
PortConflict holder4242()
{
    PortConflict c;
    c.pid = 4242; // on the port the start asks for
    c.processName = QStringLiteral("node");
    return c;
}

class ApiServerStarts : public testing::TestWithParam<StartCase> {};

// Runs one start per row and compares everything it leaves behind: error, server, number of
// servers made, number of kills and printed lines.
TEST_P(ApiServerStarts, EndWithEitherAServerOrOneError)
{
    const StartCase &c = GetParam();
    // The server's listener is real, so the start asks for a free port (never the program's
    // default, which a running Bramblet may hold); the table's texts say "%1" for it.
    const std::uint16_t port = freeLocalPort();
    ASSERT_NE(port, 0);
    // Replaces every "%1", which the hanging check needs because its text names the port twice. A
    // text without the marker, such as "still there", comes back unchanged.
    const auto withPort = [&](const QString &text) {
        return QString(text).replace(QStringLiteral("%1"), QString::number(port));
    };
    // A copy, as the table row is const and the conflict needs this run's port.
    CheckResult check = c.check;
    if (check.conflict)
        check.conflict->port = port;
    const auto log = std::make_shared<ServerLog>();
    int kills = 0;
    ApiServerEnvironment env;
    env.makeServer = [log](std::uint16_t asked, const QString &) {
        ++log->made;
        return std::make_unique<ListeningServer>(asked, log);
    };
    // A failing token is reported by throwing. The factory takes the token as an argument, so in
    // that case no server may have been made.
    env.loadToken = [&](const QString &) -> QString {
        if (c.tokenError) {
            throw Error(*c.tokenError);
        }
        return QStringLiteral("t");
    };
    // Its object name is not changed anywhere in the test, so a check waiting for
    // objectNameChanged stays suspended.
    QObject never;
    env.checkPort = [&](std::uint16_t) -> QCoro::Task<CheckResult> {
        if (c.hangCheck) {
            co_await qCoro(&never, &QObject::objectNameChanged);
        }
        co_return check;
    };
    // The hanging case has to run into the limit, so 50 ms keeps it short. The other checks answer
    // at once and stay far from their 5000 ms.
    env.checkLimit = std::chrono::milliseconds(c.hangCheck ? 50 : 5000);
    env.isStaleAppInstance = [&](const PortConflict &) { return c.stale; };
    env.holdsInstanceLock = [&](std::int32_t) { return c.holdsLock; };
    env.killAndWait = [&](PortConflict, double timeout) -> QCoro::Task<KillResult> {
        ++kills;
        EXPECT_EQ(timeout, 5.0);
        // A kill the row did not expect still gets a default answer, so the start can finish and
        // the count of kills below reports the mistake.
        KillResult result = c.kill.value_or(KillResult{});
        result.message = withPort(result.message);
        co_return result;
    };
    ApiServerControl control(QStringLiteral("/profile/api-token"), env);

    testing::internal::CaptureStdout();
    runToEnd(control.start(port));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());

    EXPECT_EQ(control.error(), c.error ? std::optional(withPort(*c.error)) : std::nullopt);
    EXPECT_EQ(control.server() != nullptr, c.server);
    EXPECT_EQ(log->made, c.server ? 1 : 0);
    EXPECT_EQ(kills, c.kill ? 1 : 0);
    // Keeps only lines tagged "[APIServer]", so other output on stdout does not matter. What is
    // left must match in number and order.
    QStringList apiLines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("[APIServer]"));
    QStringList expected;
    for (const QString &line : c.lines)
        expected.append(withPort(line));
    EXPECT_EQ(apiLines, expected);
}

// LiveInstanceIsNeverKilled and StaleCopyKilled both have a stale holder and differ in the
// instance lock: with the lock held the holder is left alone and reported as an ordinary conflict,
// without it the holder is killed. After a successful kill the start goes on and has a server and
// no error. After a failed kill the error names the PID, and the kill's own message appears only
// in the printed lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiServerStarts,
    testing::Values(
        StartCase{.name = "Free", .check = CheckResult::makeFree(), .server = true},
        StartCase{.name = "CheckFailed",
                  .check = CheckResult::makeIndeterminate(QStringLiteral("no /proc")),
                  .error = QStringLiteral("Port %1 check failed: no /proc"),
                  .lines = {QStringLiteral("[APIServer] Port %1 check failed: no /proc")}},
        StartCase{.name = "CheckHangs",
                  .check = CheckResult::makeFree(),
                  .hangCheck = true,
                  .error = QStringLiteral("Port %1 check failed: Port %1 check did not complete"),
                  .lines = {QStringLiteral("[APIServer] Port %1 check failed: Port %1 check did not complete")}},
        StartCase{.name = "AnotherProgram",
                  .check = CheckResult::makeConflict(holder4242()),
                  .error = QStringLiteral("Port %1 in use by node (PID 4242)"),
                  .lines = {QStringLiteral("[APIServer] Port %1 blocked by node (PID: 4242)")}},
        StartCase{.name = "LiveInstanceIsNeverKilled",
                  .check = CheckResult::makeConflict(holder4242()),
                  .stale = true,
                  .holdsLock = true,
                  .error = QStringLiteral("Port %1 in use by node (PID 4242)"),
                  .lines = {QStringLiteral("[APIServer] Port %1 held by a running Bramblet instance (PID: 4242); "
                                           "leaving it alone")}},
        StartCase{.name = "StaleCopyKilled",
                  .check = CheckResult::makeConflict(holder4242()),
                  .stale = true,
                  .kill = KillResult{true, QStringLiteral("Port %1 is free now")},
                  .lines = {QStringLiteral("[APIServer] Killing stale Bramblet process (PID: 4242)"),
                            QStringLiteral("[APIServer] Port %1 is free now"),
                            QStringLiteral("[APIServer] Stale process killed, proceeding to start")},
                  .server = true},
        StartCase{.name = "StaleCopySurvives",
                  .check = CheckResult::makeConflict(holder4242()),
                  .stale = true,
                  .kill = KillResult{false, QStringLiteral("still there")},
                  .error = QStringLiteral("Port %1 blocked by stale Bramblet (PID 4242) \u2014 kill failed"),
                  .lines = {QStringLiteral("[APIServer] Killing stale Bramblet process (PID: 4242)"),
                            QStringLiteral("[APIServer] Failed to kill stale process: still there")}},
        StartCase{.name = "TokenNotWritable",
                  .check = CheckResult::makeFree(),
                  .tokenError = QStringLiteral("Permission denied"),
                  .error = QStringLiteral("Couldn't write the API token to /profile/api-token: Permission denied"),
                  .lines = {QStringLiteral("[APIServer] Couldn't write the API token to /profile/api-token: "
                                           "Permission denied")}}),
    bramblet::test::caseName);

// A port check the test answers by hand.
class GatedChecks : public QObject {
    Q_OBJECT
public:
    QCoro::Task<CheckResult> check(std::uint16_t)
    {
        // Counted before suspending, so a test sees the request as soon as a start has reached its
        // check.
        ++asked;
        co_await qCoro(this, &GatedChecks::opened);
        co_return CheckResult::makeFree();
    }
    int asked = 0;
signals:
    // Resumes only checks already waiting at that moment; an emission with nobody waiting is lost.
    // The tests therefore emit it again on each poll.
    void opened();
};

TEST(ApiServerControl, OverlappingStartsLeaveOneServerOnTheLastPort)
{
    const auto log = std::make_shared<ServerLog>();
    GatedChecks gate;
    ApiServerEnvironment env = realPorts(log);
    env.checkPort = [&](std::uint16_t port) { return gate.check(port); };
    ApiServerControl control(QStringLiteral("/nonexistent/api-token"), env);

    const std::uint16_t first = freeLocalPort();
    const std::uint16_t second = freeLocalPort();
    const std::uint16_t third = freeLocalPort();
    int finished = 0;
    // Starts a run without waiting for it. Control, port and counter go in as parameters because
    // the inner lambda is a temporary and the coroutine outlives it.
    const auto run = [&](std::uint16_t port) {
        [](ApiServerControl &c, std::uint16_t p, int &count) -> QCoro::Task<> {
            co_await c.start(p);
            ++count;
        }(control, port, finished);
    };
    run(first);
    run(second); // while the first waits for its port check
    run(third);
    // One request after three starts: the second and third wait for the first to leave its check
    // instead of checking side by side.
    EXPECT_EQ(gate.asked, 1);
    EXPECT_TRUE(control.isStarting());
    // The second start was superseded while it waited; the third goes on.
    ASSERT_TRUE(waitUntil([&] {
        // One emission is not enough, as the third start asks for its check only after the first
        // has ended. All three must finish, the superseded ones included.
        emit gate.opened();
        return finished == 3;
    }));

    // The requests came from the first and third start; the second gave way without checking. Only
    // one server was made, so the first start, whose check did report a free port, made none
    // either.
    EXPECT_EQ(gate.asked, 2);
    EXPECT_EQ(log->made, 1);
    ASSERT_NE(control.server(), nullptr);
    EXPECT_EQ(control.server()->port(), third);
    EXPECT_TRUE(acceptsConnections(third));
    EXPECT_FALSE(acceptsConnections(first));
    EXPECT_FALSE(control.isStarting());
}

// Uses a start held in its port check twice over: to see that the old server goes first, and to
// see that stop() cancels what is under way.
TEST(ApiServerControl, RestartStopsTheRunningServerBeforeCheckingAndStopAbandonsAStart)
{
    const auto log = std::make_shared<ServerLog>();
    GatedChecks gate;
    ApiServerEnvironment env = realPorts(log);
    env.checkPort = [&](std::uint16_t port) { return gate.check(port); };
    ApiServerControl control(QStringLiteral("/nonexistent/api-token"), env);

    const std::uint16_t port = freeLocalPort();
    bool done = false;
    [](ApiServerControl &c, std::uint16_t p, bool &flag) -> QCoro::Task<> {
        co_await c.start(p);
        flag = true;
    }(control, port, done);
    ASSERT_TRUE(waitUntil([&] {
        emit gate.opened();
        return done;
    }));
    ASSERT_NE(control.server(), nullptr);

    // The flag is shared with the first start, so it has to be cleared before the second one runs.
    done = false;
    [](ApiServerControl &c, std::uint16_t p, bool &flag) -> QCoro::Task<> {
        co_await c.start(p);
        flag = true;
    }(control, port, done);
    // Suspended in the port check: the old server is already gone.
    EXPECT_EQ(control.server(), nullptr);
    // The stop must come before the check, or a real check of the same port would find this
    // program's own listener there. value() gives an empty string for an empty log instead of
    // failing.
    EXPECT_EQ(log->events.value(log->events.size() - 1), QStringLiteral("stop %1").arg(port));
    control.stop();
    // The abandoned start must still run to its end once its check answers, without making a
    // server or setting an error.
    ASSERT_TRUE(waitUntil([&] {
        emit gate.opened();
        return done;
    }));
    EXPECT_EQ(control.server(), nullptr);
    EXPECT_FALSE(control.error().has_value());
    EXPECT_EQ(log->made, 1);
}

#include "ApiServerControlTest.moc"
