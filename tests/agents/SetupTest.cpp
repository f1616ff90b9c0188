#include "agents/ClaudeGlobalPermissionSettings.h"
#include "agents/ClaudeHooks.h"
#include "agents/MCPInstaller.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace bramblet;

namespace {

// A tiny HTTP listener on 127.0.0.1 that records each request whole.
struct Request {
    // The headers field holds the whole head, request line included, without the blank line that
    // ends it. The target keeps its query string.
    QByteArray method, target, headers, body;
};

// Requests are appended from socket signals, so the list grows only while the event loop runs. A
// test has to wait with test::waitUntil before it reads an entry, and a reference into the list
// should not be held across another wait.
class Listener {
public:
    Listener()
    {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The real number is known only after listen, which is why port() asks the server.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // Each connection gets its own buffer. The readyRead lambda holds the shared pointer
            // by value, so the bytes gathered so far survive from one signal to the next.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // TCP may deliver a request in pieces. Until the blank line has come the handler
                // just returns, and the next readyRead looks at the longer buffer again.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                // Stays 0 when the request has no Content-Length line, which gives an empty body.
                qsizetype length = 0;
                // Splitting on the line feed leaves a carriage return at the end of each line;
                // trimmed() takes it off before the number is read. The prefix "content-length:"
                // is 15 characters long, hence mid(15).
                for (const QByteArray &line : head.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 is the length of the blank-line separator. With a head of 100 bytes and a
                // length of 20, nothing is recorded until 124 bytes are there.
                if (buffer->size() < end + 4 + length)
                    return;
                // "POST /agent-idle HTTP/1.1" splits into method, target and version. value()
                // gives an empty array for a missing part, where an index would be out of range.
                const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
                requests.append({first.value(0), first.value(1), head, buffer->mid(end + 4, length)});
                // The client gets a complete, empty answer so that it can finish.
                // disconnectFromHost closes the socket only after the pending bytes have been
                // written.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<Request> requests;

private:
    QTcpServer m_server;
};

// Runs a hook command verbatim under a shell with the event on stdin, letting the event loop serve
// the listener meanwhile.
int runHook(const QString &shell, const QString &command, const QByteArray &event, const QMap<QString, QString> &env)
{
    QProcess process;
    // Starts from the test's own environment so that the shell still has PATH to find its
    // programs; the entries in env are laid over it and win on a clash.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start(shell, {"-c", command});
    process.write(event);
    // Closing stdin gives the hook its end of file. A command that reads the event to the end
    // would otherwise wait for more.
    process.closeWriteChannel();
    // Waiting in the event loop rather than in waitForFinished matters: the listener lives on this
    // same thread and could not answer a blocked test, so the hook would wait for its reply in
    // vain.
    test::waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return process.exitCode();
}

// The parameter is the path of the shell, so each test body runs once per shell. Every test gets a
// fresh listener, folder and environment, which lets a test change m_env freely.
class HookTest : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        m_token = m_dir.write("profile/api-token", "secret-token");
        // The hook learns all it needs from these three variables: where the token file is, which
        // port to call and which agent session it speaks for. Single tests remove or add entries
        // to reach the other paths.
        m_env = {{"BRAMBLET_API_TOKEN_FILE", m_token},
                 {"BRAMBLET_API_PORT", QString::number(m_listener.port())},
                 {"BRAMBLET_AGENT_SESSION_ID", "0A1B2C3D-0000-4000-8000-000000000001"}};
    }
    QString shell() const { return QString::fromUtf8(GetParam()); }
    test::TempDir m_dir;
    QString m_token;
    Listener m_listener;
    QMap<QString, QString> m_env;
};

// A folder name with quotes and braces must reach the API as the agent's own JSON, untouched.
const QByteArray kEvent = R"({"session_id":"abc-123","cwd":"/tmp/we\"ird {dir}","hook_event_name":"SessionStart"})";

} // namespace

TEST_P(HookTest, FolderHookForwardsTheEventToThePublishedPort)
{
    EXPECT_EQ(runHook(shell(), ClaudeHooks::folderHookCommand(), kEvent, m_env), 0);
    // The exit code alone does not show that anything was sent, as the hook also ends with 0 when
    // it skips an event. The arrival is therefore checked on its own, and as an ASSERT because
    // first() on an empty list is invalid.
    ASSERT_TRUE(test::waitUntil([&] { return !m_listener.requests.isEmpty(); }));
    const Request &r = m_listener.requests.first();
    EXPECT_EQ(r.method, "POST");
    // The process id differs on each run, so the target is compared only up to "pid=".
    EXPECT_TRUE(r.target.startsWith("/agent-folder?agent=0A1B2C3D-0000-4000-8000-000000000001&pid="))
        << r.target.constData();
    // Compared byte for byte: a shell that expanded the braces or ate the backslash in the folder
    // name would change the body.
    EXPECT_EQ(r.body, kEvent);
    EXPECT_TRUE(r.headers.contains("Authorization: Bearer secret-token"));
}

TEST_P(HookTest, IdleHookSendsEventWithSessionInQuery)
{
    EXPECT_EQ(runHook(shell(), ClaudeHooks::idleHookCommand(), kEvent, m_env), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !m_listener.requests.isEmpty(); }));
    const Request &r = m_listener.requests.first();
    // The query is parsed rather than matched as text, so the order of its items and any further
    // items do not matter here.
    const QUrlQuery query(QUrl(QString::fromUtf8(r.target)).query());
    EXPECT_EQ(QUrl(QString::fromUtf8(r.target)).path(), "/agent-idle");
    EXPECT_EQ(query.queryItemValue("agentSessionId"), m_env.value("BRAMBLET_AGENT_SESSION_ID"));
    EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("cwd").toString(), "/tmp/we\"ird {dir}");
}

// Three hooks run, and just the last may reach the listener. The first event has no session_id,
// and the second runs with a job run id in its environment; both must still end with 0. The third
// is complete, so the single recorded request has to be its own.
TEST_P(HookTest, SessionHookNeedsSessionIdAndIgnoresJobRuns)
{
    EXPECT_EQ(runHook(shell(), ClaudeHooks::sessionHookCommand(), R"({"cwd":"/x"})", m_env), 0);
    // A copy, because the third run needs the environment without the job id.
    auto jobEnv = m_env;
    jobEnv.insert("BRAMBLET_JOB_RUN_ID", "J");
    EXPECT_EQ(runHook(shell(), ClaudeHooks::idleHookCommand(), kEvent, jobEnv), 0);
    EXPECT_EQ(runHook(shell(), ClaudeHooks::sessionHookCommand(), kEvent, m_env), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !m_listener.requests.isEmpty(); }));
    // This wait is expected to run out. It gives a wrongly sent second request time to arrive
    // before the count is taken, so its result is not checked.
    test::waitUntil([&] { return m_listener.requests.size() > 1; }, 300);
    ASSERT_EQ(m_listener.requests.size(), 1);
    EXPECT_TRUE(m_listener.requests.first().target.startsWith(
        "/agent-sessions/0A1B2C3D-0000-4000-8000-000000000001/session?source=hook&agent_pid="));
    EXPECT_EQ(m_listener.requests.first().body, kEvent);
}

// With the port variable gone, the port can be found only in profile/api-port, in the same folder
// as the token file that BRAMBLET_API_TOKEN_FILE names.
TEST_P(HookTest, PortComesFromThePortFileBesideTheToken)
{
    m_dir.write("profile/api-port", QByteArray::number(m_listener.port()));
    m_env.remove("BRAMBLET_API_PORT");
    EXPECT_EQ(runHook(shell(), ClaudeHooks::folderHookCommand(), kEvent, m_env), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !m_listener.requests.isEmpty(); }));
}

// Test names may not contain slashes, so the first five characters are cut off: "/bin/sh" becomes
// "sh" and "/bin/bash" becomes "bash". A shell outside /bin would need another rule.
INSTANTIATE_TEST_SUITE_P(Shells, HookTest, testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto &info) { return std::string(info.param).substr(5); });

// The starting file holds one hook of the program's own from before, recognisable by its
// /agent-idle address, and one of the user's, "mine". Installing must swap the first and keep the
// second.
TEST(ClaudeHooksTest, InstallIsIdempotentAndReplacesOlderEntries)
{
    test::TempDir dir;
    const QString path =
        dir.write("settings.json", R"({"mcpServers":{"bramblet":{},"other":{}},"hooks":{"Notification":[
        {"hooks":[{"type":"command","command":"curl localhost:9847/agent-idle"}]},{"hooks":[{"type":"command","command":"mine"}]}]}})");
    EXPECT_EQ(ClaudeHooks::installClaudeHooks(path).kind, ClaudeHooks::InstallOutcome::Kind::written);
    const QJsonObject object = QJsonDocument::fromJson(dir.read("settings.json")).object();
    // The install also takes the "bramblet" server out of mcpServers and leaves the other server
    // alone.
    EXPECT_EQ(object.value("mcpServers").toObject().keys(), QStringList{"other"});
    const QJsonArray notification = object.value("hooks").toObject().value("Notification").toArray();
    // Two groups means the old curl entry is gone: had it stayed beside the new one there would be
    // three. The user's group keeps its place at index 0 and the new one, for idle_prompt, follows
    // it.
    ASSERT_EQ(notification.size(), 2);
    EXPECT_EQ(notification[1].toObject().value("matcher").toString(), "idle_prompt");
    // The second run finds everything in place and reports unchanged, so calling the installer
    // repeatedly does not pile up entries.
    EXPECT_EQ(ClaudeHooks::installClaudeHooks(path).kind, ClaudeHooks::InstallOutcome::Kind::unchanged);
}

TEST(ClaudeHooksTest, SymlinkedSettingsStayALinkAndBrokenFileIsKept)
{
    test::TempDir dir;
    const QString target = dir.write("real/settings.json", R"({"theme":"dark"})");
    const QString link = dir.filePath("settings.json");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(ClaudeHooks::installClaudeHooks(link).kind, ClaudeHooks::InstallOutcome::Kind::written);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Read through the real path, not the link, to show that the write went to the link's target.
    EXPECT_TRUE(QJsonDocument::fromJson(dir.read("real/settings.json")).object().contains("hooks"));
    // The permission writer is held to the same rule as the hook installer, on the same file. The
    // spaces around the entry check that it comes back trimmed, as "Bash(ls)".
    ClaudeGlobalPermissionSettingsSnapshot::save({" Bash(ls) "}, "permissionAllow", link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const auto snapshot = ClaudeGlobalPermissionSettingsSnapshot::load(link);
    EXPECT_EQ(snapshot.allow, QStringList{"Bash(ls)"});
    // Saving permissions must leave the hooks written a moment earlier in place, since both
    // writers share one settings file.
    EXPECT_TRUE(QJsonDocument::fromJson(dir.read("real/settings.json")).object().contains("hooks"));

    // This text is not complete JSON. The installer has to report failure and leave the user's
    // bytes as they are instead of starting a new file over them.
    const QString broken = dir.write("broken.json", "[1,2");
    EXPECT_EQ(ClaudeHooks::installClaudeHooks(broken).kind, ClaudeHooks::InstallOutcome::Kind::failed);
    EXPECT_EQ(dir.read("broken.json"), "[1,2");
}

// Registration against fake agent programs placed on PATH.
class RegistrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedPath = qgetenv("PATH");
        // The folder of fakes goes first, so a fake wins over a real program of the same name,
        // while the rest of PATH still serves the tools the scripts call. PATH belongs to the
        // whole process, so TearDown must put it back for later tests.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ":" + m_savedPath);
        m_shipped = m_bin.write("shipped-mcp", "#!/bin/sh\nexit 0\n");
    }
    void TearDown() override { qputenv("PATH", m_savedPath); }

    // The fake records each call and answers `mcp list` with its recorded server path.
    void writeAgent(const QString &name, const QString &listOutput, const QString &extra = {})
    {
        // "$*" joins the arguments with blanks, so one call becomes one line such as "mcp remove
        // bramblet". The line is written before the extra commands run, so even a call that hangs
        // leaves its trace. All four values go into one arg() call, which keeps a percent sign in
        // one value from being taken as a marker for the next.
        const QString script = QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1/%2.calls'\n%3\n"
                                              "case \"$1 $2\" in 'mcp list') printf '%s\\n' '%4';; esac\nexit 0\n")
                                   .arg(m_bin.path(), name, extra, listOutput);
        const QString path = m_bin.write(name, script.toUtf8());
        // Without the execute bit the script would not be found as a program on PATH.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    QStringList calls(const QString &name) const
    {
        // Each line ends in a line feed, so a plain split would give an empty last entry; skipping
        // empty parts drops it.
        return QString::fromUtf8(m_bin.read(name + ".calls")).split('\n', Qt::SkipEmptyParts);
    }
    MCPInstaller installer(QList<HarnessDefinition> harnesses, double timeout = 30) const
    {
        // The harness list is handed over as a function, and the lambda holds its own copy, so the
        // installer stays valid after the argument is gone. The temporary home keeps the real one
        // untouched.
        return MCPInstaller({m_home.path(), m_shipped, [harnesses] { return harnesses; }, timeout});
    }
    // The id doubles as the binary name, so a fake written under the same name with writeAgent is
    // the program that gets called. The installer puts its server path where {mcpCommand} stands.
    // With withRemove false there is no way to take an old entry out.
    static HarnessDefinition harness(const QString &id, bool withRemove = true)
    {
        HarnessDefinition h;
        h.id = id;
        h.name = id.toUpper();
        h.binary = id;
        h.mcp = HarnessDefinition::Mcp{{"mcp", "add", "bramblet", "{mcpCommand}"},
                                       withRemove ? std::optional<QStringList>({"mcp", "remove", "bramblet"})
                                                  : std::nullopt,
                                       QStringList{"mcp", "list"}};
        return h;
    }

    test::TempDir m_bin;
    test::TempDir m_home;
    QString m_shipped;
    QByteArray m_savedPath;
};

TEST_F(RegistrationTest, ReRegistersWhenTheListedPathDiffers)
{
    writeAgent("fakeagent", "bramblet: /old/place/bramblet-mcp");
    const auto outcomes = installer({harness("fakeagent")}).runSetup(m_home.filePath("nofolder/settings.json"));
    // The registration result is at index 1 and the hooks result at index 2, so one agent gives
    // three outcomes in all.
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_TRUE(outcomes[1].ok) << outcomes[1].message.toStdString();
    // The order matters: the stale entry is found by the list, removed, and only then added anew
    // with the path under the home folder.
    EXPECT_EQ(calls("fakeagent"),
              (QStringList{"mcp list", "mcp remove bramblet",
                           "mcp add bramblet " + m_home.path() + "/.bramblet/bin/bramblet-mcp"}));
    // Set-up reports the hooks step that could not be written.
    EXPECT_EQ(outcomes[2].step, "hooks");
    EXPECT_FALSE(outcomes[2].ok);
}

TEST_F(RegistrationTest, CurrentRegistrationRunsOnlyList)
{
    // The installer comes before the fake because the fake's list output has to contain the path
    // the installer will look for.
    auto inst = installer({harness("fakeagent")});
    inst.installBinary();
    writeAgent("fakeagent", "bramblet: " + inst.binaryPath());
    const auto outcomes = inst.registerWithAgents();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(calls("fakeagent"), QStringList{"mcp list"});
}

TEST_F(RegistrationTest, StaleEntryWithoutRemoveIsReportedAsFailure)
{
    writeAgent("fakeagent", "bramblet: /old/bramblet-mcp");
    // The false leaves out the remove command. The listed path is wrong and the old entry cannot
    // be taken out, so the outcome must not claim success.
    auto inst = installer({harness("fakeagent", false)});
    inst.installBinary();
    const auto outcomes = inst.registerWithAgents();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0].ok);
}

TEST_F(RegistrationTest, HangingCommandIsKilledAfterTheTimeOut)
{
    // Each run leaves a child of its own behind; the whole process group goes at the time-out.
    writeAgent("slowagent", "", QStringLiteral("sleep 30 & echo $! >> '%1/sleepers'; wait").arg(m_bin.path()));
    // The fake waits on a sleep of 30, far longer than this time limit of 0.5, so both the list
    // and the add run into it.
    auto inst = installer({harness("slowagent")}, 0.5);
    inst.installBinary();
    const auto outcomes = inst.registerWithAgents();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_TRUE(outcomes[0].message.contains("did not finish")) << outcomes[0].message.toStdString();
    // A list that hangs counts as a failed list: the add is tried, and ends the same way.
    EXPECT_EQ(calls("slowagent"), (QStringList{"mcp list", "mcp add bramblet " + inst.binaryPath()}));
    const QList<QByteArray> sleepers = m_bin.read("sleepers").trimmed().split('\n');
    // One sleeper for the list call and one for the add call, matching the two logged lines above.
    ASSERT_EQ(sleepers.size(), 2);
    for (const QByteArray &pid : sleepers) {
        // Gone, or a zombie nobody has reaped yet.
        EXPECT_TRUE(test::waitUntil([&] {
            // On Linux this file vanishes with the process. While it exists, the state letter
            // follows the name in brackets, as in "123 (sleep) Z", so ") Z " marks a zombie.
            QFile stat("/proc/" + QString::fromLatin1(pid) + "/stat");
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        })) << "the program's own child outlived the time-out";
    }
}

// Whether the program's list names our server at our path decides between nothing and a new
// registration.
struct ListedCase {
    const char *name;
    const char *listed; // "{path}" stands for our installed server
    const char *runs;   // the commands that follow, by their second word
};

// RegistrationTest already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ListedPathTest : public RegistrationTest, public testing::WithParamInterface<ListedCase> {};

TEST_P(ListedPathTest, ListedPathDecides)
{
    auto inst = installer({harness("fakeagent")});
    inst.installBinary();
    // The path depends on the temporary home and is not known when the table is built, so it is
    // filled in here, after the installer exists.
    writeAgent("fakeagent", QString::fromUtf8(GetParam().listed).replace("{path}", inst.binaryPath()));
    const auto outcomes = inst.registerWithAgents();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok) << outcomes[0].message.toStdString();
    // Turns the short words into full command lines: "list remove add" becomes three entries, the
    // last with the server path. Every word other than list and remove is taken as an add.
    QStringList expected;
    for (const QString &command : QString::fromUtf8(GetParam().runs).split(u' '))
        expected.append(command == u"list"         ? QStringLiteral("mcp list")
                            : command == u"remove" ? QStringLiteral("mcp remove bramblet")
                                                   : "mcp add bramblet " + inst.binaryPath());
    EXPECT_EQ(calls("fakeagent"), expected);
}

// Three results are possible. Our name with exactly our path needs only the list, whatever the
// layout or letter case. Our name with another path, and "{path}-old" or "{path}/inner" count as
// others, also needs remove and add. When the name is absent or merely part of a folder, as in
// /tmp/bramblet-test-1, there is nothing to remove and the add follows directly.
const ListedCase kListedCases[] = {
    {"sameLine", "bramblet: {path} - Connected", "list"},
    {"tableColumns", "bramblet  {path}  -  enabled", "list"},
    {"quotedInJson", R"({"bramblet":{"command":"{path}"}})", "list"},
    {"otherCase", "Bramblet: {path}", "list"},
    {"otherFolder", "bramblet: /old/place/bramblet-mcp", "list remove add"},
    {"longerNameBeside", "bramblet: {path}-old", "list remove add"},
    {"deeperBelow", "bramblet: {path}/inner", "list remove add"},
    {"nameOnlyInAFolder", "warning: cannot write /tmp/bramblet-test-1/.agent", "list add"},
    {"nothingListed", "No MCP servers configured", "list add"},
};

INSTANTIATE_TEST_SUITE_P(Listings, ListedPathTest, testing::ValuesIn(kListedCases), test::caseName);

TEST(SetupStepsTest, QuotesWordsAndEndsWithHooks)
{
    // A leading equals sign is quoted because zsh would expand =x to the path of a command x.
    EXPECT_EQ(setupShellQuote("=x"), "'=x'");
    EXPECT_EQ(setupShellQuote("a+b@c"), "a+b@c");
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote is
    // added and the text is opened again.
    EXPECT_EQ(setupShellQuote("it's"), "'it'\\''s'");
    HarnessDefinition h;
    h.id = "absent";
    h.name = "Absent";
    // A name that should not exist on PATH, to reach the case of an agent that is not installed.
    h.binary = "no-such-agent-program";
    h.mcp = HarnessDefinition::Mcp{{"mcp", "add", "{mcpCommand}"}, std::nullopt, std::nullopt};
    // The blank in the home path forces quoting in each step that names it. No shipped server is
    // given, and the copy step then shows /bramblet-mcp as its source.
    const MCPInstaller inst({"/home/a b", std::nullopt, [h] { return QList<HarnessDefinition>{h}; }, 30});
    const auto steps = inst.setupSteps();
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].text,
              "mkdir -p '/home/a b/.bramblet/bin' && cp /bramblet-mcp '/home/a b/.bramblet/bin/bramblet-mcp'");
    EXPECT_EQ(steps[1].text, "no-such-agent-program mcp add '/home/a b/.bramblet/bin/bramblet-mcp'");
    // A missing program does not drop the step: the command is still offered, and the detail says
    // why it cannot work yet.
    EXPECT_TRUE(steps[1].detail.contains("isn't installed"));
    EXPECT_EQ(steps[2].id, "hooks");
    EXPECT_FALSE(steps[2].text.isEmpty());
}
