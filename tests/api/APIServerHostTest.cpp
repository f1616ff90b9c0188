// Starting the server as the application does, and its real clients finding it: the port file
// beside the token, read by curl, by the installed hook commands and by bramblet-mcp.

#include "ApiTestSupport.h"

#include "agents/ClaudeHooks.h"
#include "api/APIServerHost.h"
#include "api/APIToken.h"

#include "model/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bramblet::test {
namespace {

// Starts an APIServerHost on a temporary profile directory and checks the files, modes and
// environment it publishes, then lets outside programs find it through them. The fixture gives
// every test a fresh directory, fake state and host, and each test starts on port 0, so the system
// picks a free port and the real number has to be read back. The two failure tests put a directory
// where a file must go before they call start. The last two run a shell command and a helper
// program, and judge them by the request lines the server logs.
mode_t fileMode(const QString &path)
{
    struct stat info {};
    // The mask drops the file type bits, so the result compares directly with 0600. A failed stat
    // gives 0, which no expectation here accepts, so a missing file fails too.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class ServerHost : public ::testing::Test {
protected:
    QString tokenPath() const { return dir.filePath(QStringLiteral("profile/api-token")); }
    QString portPath() const { return dir.filePath(QStringLiteral("profile/api-port")); }

    // Members are destroyed in reverse order, so the directory and the state outlive the host that
    // uses them.
    TempDir dir;
    FakeState state;
    APIServerHost host{&state, &state, QStringLiteral("2.0")};
};

TEST_F(ServerHost, PublishesTheRealPortBesideTheTokenAndRemovesItOnStop)
{
    host.start(tokenPath(), 0);
    ASSERT_TRUE(host.isRunning()) << host.errorText().toStdString();
    const quint16 port = host.listeningPort();
    EXPECT_NE(port, 0);
    // An exact match: the file holds the decimal digits alone, without a newline.
    EXPECT_EQ(dir.read(QStringLiteral("profile/api-port")), QByteArray::number(port));
    EXPECT_EQ(fileMode(portPath()), 0600u);
    EXPECT_EQ(fileMode(tokenPath()), 0600u);
    EXPECT_EQ(fileMode(dir.filePath(QStringLiteral("profile"))), 0700u);
    const auto env = host.childEnvironment();
    EXPECT_EQ(env.value(QStringLiteral("BRAMBLET_API_PORT")), QString::number(port));
    EXPECT_EQ(env.value(QStringLiteral("BRAMBLET_API_TOKEN_FILE")), tokenPath());

    const QString token = QString::fromUtf8(dir.read(QStringLiteral("profile/api-token")));
    const CurlResult ok = runCurl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
                                   QStringLiteral("http://127.0.0.1:%1/health").arg(port)});
    EXPECT_EQ(ok.response.status, 200);
    EXPECT_TRUE(ok.response.body.contains("\"version\" : \"v2.0\""));

    host.stop();
    EXPECT_FALSE(host.isRunning());
    // The port number is worthless once nobody listens on it, while the token stays because the
    // next start uses it again.
    EXPECT_FALSE(QFileInfo::exists(portPath()));
    EXPECT_TRUE(QFileInfo::exists(tokenPath()));
}

TEST_F(ServerHost, RestartKeepsTheTokenAndMakesANewRouter)
{
    host.start(tokenPath(), 0);
    ASSERT_TRUE(host.isRunning());
    const QByteArray token = dir.read(QStringLiteral("profile/api-token"));
    const APIRouter *first = host.router();
    const QDateTime firstStart = first->startTime();
    // The start times are compared with a strict greater-than below, so a restart within the same
    // clock tick would fail without this wait.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > firstStart; }));
    // There is no stop in between: start itself has to replace the running server.
    host.start(tokenPath(), 0);
    ASSERT_TRUE(host.isRunning());
    EXPECT_EQ(dir.read(QStringLiteral("profile/api-token")), token);
    EXPECT_GT(host.router()->startTime(), firstStart);
    EXPECT_EQ(dir.read(QStringLiteral("profile/api-port")), QByteArray::number(host.listeningPort()));
}

TEST_F(ServerHost, TokenThatCannotBeWrittenKeepsTheServerDown)
{
    // A directory with an entry in it can be neither opened for writing nor replaced by a renamed
    // file, so the token write has to fail.
    QDir().mkpath(tokenPath() + QStringLiteral("/in-the-way"));
    LogCapture capture;
    host.start(tokenPath(), 0);
    EXPECT_FALSE(host.isRunning());
    ASSERT_TRUE(host.error());
    EXPECT_TRUE(host.error()->startsWith(QStringLiteral("Couldn't write the API token to ") + tokenPath() +
                                         QStringLiteral(": ")))
        << host.error()->toStdString();
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[APIServer] ") + *host.error()));
}

TEST_F(ServerHost, PortThatCannotBePublishedStopsTheServer)
{
    // The token can be written this time, so start fails at a later step and has to take down what
    // it already set up.
    QDir().mkpath(portPath() + QStringLiteral("/in-the-way"));
    host.start(tokenPath(), 0);
    EXPECT_FALSE(host.isRunning());
    ASSERT_TRUE(host.error());
    EXPECT_TRUE(host.error()->startsWith(QStringLiteral("Couldn't write the API port to ") + portPath()))
        << host.error()->toStdString();
    EXPECT_EQ(host.listeningPort(), 0);
}

TEST_F(ServerHost, InstalledIdleHookFindsThePortAndSendsTheToken)
{
    host.start(tokenPath(), 0);
    ASSERT_TRUE(host.isRunning());
    LogCapture capture;
    // The port variable carries no number, which leaves the file beside the token as the source.
    const int exit = runWithEventLoop(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), ClaudeHooks::idleHookCommand()},
                                      {{QStringLiteral("BRAMBLET_API_TOKEN_FILE"), tokenPath()},
                                       {QStringLiteral("BRAMBLET_AGENT_SESSION_ID"), QStringLiteral("S1")},
                                       {QStringLiteral("BRAMBLET_API_PORT"), QString()}},
                                      R"({"hook_event_name":"Stop"})");
    EXPECT_EQ(exit, 0);
    const QStringList lines = capture.lines();
    // The exit code doesn't show that a request arrived; the log line does.
    const auto found = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("[APIServer] POST /agent-idle?agent=claude&agentSessionId=S1&"));
    });
    ASSERT_NE(found, lines.end()) << lines.join('\n').toStdString();
    EXPECT_FALSE(found->endsWith(QStringLiteral("(no token)"))) << found->toStdString();
}

TEST_F(ServerHost, McpServerFindsThePortFromTheFile)
{
    host.start(tokenPath(), 0);
    ASSERT_TRUE(host.isRunning());
    LogCapture capture;
    const QByteArray input =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_workspaces","arguments":{}}})"
        "\n";
    QByteArray output;
    runWithEventLoop(builtProgram(QStringLiteral("bramblet-mcp")), {},
                     {{QStringLiteral("BRAMBLET_API_TOKEN_FILE"), tokenPath()}}, input, &output,
                     [](const QByteArray &out) { return out.contains("\"id\":1"); });
    // The log is checked rather than the output, which serves only to explain a failure.
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[APIServer] GET /workspaces")))
        << capture.lines().join('\n').toStdString() << output.toStdString();
}

} // namespace
} // namespace bramblet::test
