// Closing calls on MCP servers: the real bramblet-mcp and a scripted server over standard input
// and output, and a scripted HTTP server on 127.0.0.1 (plain JSON, event streams, sessions,
// redirects and server errors before and after the call was sent).

#include "job_runner/JobMCPClient.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using bramblet::test::TempDir;
using State = JobCallRecord::State;

namespace {

// Sends single tool calls through JobMCPClient and checks whether each ends as succeeded, failed
// or unknown. What decides is how far the exchange got: trouble before the call was sent is a
// failure, while silence or a lost connection afterwards is unknown, because the tool may already
// have acted. The stdio cases start a child program, mostly a Python script whose behaviour is
// picked by a mode argument. The HTTP cases use a socket server in the test's own thread, which
// can answer only while the event loop runs. Its handlers choose a reply by request index: 0 is
// initialize, 1 the notification, 2 the call.
JobMCPClient::StdioCall stdioCallOf(const TempDir &dir, const QString &program, const QStringList &arguments)
{
    JobMCPClient::StdioCall call;
    call.server = QStringLiteral("tracker");
    call.program = program;
    call.arguments = arguments;
    call.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path()}};
    call.workingDirectory = dir.path();
    call.tool = QStringLiteral("create");
    call.toolArguments = QJsonObject{{"title", "T"}};
    call.folder = dir.filePath(QStringLiteral("call"));
    call.timeout = std::chrono::seconds(20);
    return call;
}

TEST(JobMCPStdioTest, TheRealServerAnswersAndItsErrorIsAFailure)
{
    TempDir dir;
    JobMCPClient::StdioCall call = stdioCallOf(dir, test::builtProgram(QStringLiteral("bramblet-mcp")), {});
    call.server = QStringLiteral("bramblet");
    // Without a published port the server would try the default one, where a running Bramblet of
    // this machine's user may answer; port 1 has no application behind it.
    call.environment.insert(QStringLiteral("BRAMBLET_API_PORT"), QStringLiteral("1"));
    call.tool = QStringLiteral("list_workspaces");
    // The value -1 can't pass the check for a pid above 1, so that check proves that onStart was
    // called with a real process.
    pid_t started = -1;
    call.onStart = [&](pid_t pid) { started = pid; };
    const JobMCPClient::Outcome outcome = QCoro::waitFor(JobMCPClient::callStdio(call));
    EXPECT_GT(started, 1);
    // The server started and answered, so this failure comes from the tool's own result. Its text
    // is kept in the response, while the error names just the tool and the server.
    EXPECT_EQ(outcome.state, State::failed);
    EXPECT_EQ(outcome.error, QStringLiteral("list_workspaces on bramblet returned an error"));
    EXPECT_TRUE(outcome.response.startsWith(QStringLiteral("Error: "))) << outcome.response.toStdString();
}

// A scripted server: each mode misbehaves in one way.
const char *kScriptedServer = R"PY(
import json, sys, os, time
mode = sys.argv[1]
def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n"); sys.stdout.flush()
def read():
    line = sys.stdin.readline()
    if not line: sys.exit(0)
    return json.loads(line)
sys.stderr.write("server log\n"); sys.stderr.flush()
init = read()
print("not json, a log line", flush=True)
print("   \r", flush=True)
if mode == "ping":
    send({"jsonrpc": "2.0", "id": "p1", "method": "ping"})
    pong = read()
    if pong.get("id") != "p1" or pong.get("result") != {}: sys.exit(3)
    send({"jsonrpc": "2.0", "id": 7, "method": "sampling/createMessage", "params": {}})
    refusal = read()
    if refusal["error"]["code"] != -32601 or refusal["error"]["message"] != "Bramblet doesn't serve this request": sys.exit(4)
if mode == "refuseSession":
    send({"jsonrpc": "2.0", "id": 1, "error": {"code": 1, "message": "no"}}); sys.exit(0)
if mode == "exitAfterInitialize":
    sys.exit(0)
send({"jsonrpc": "2.0", "id": 1, "result": {"protocolVersion": "2025-06-18"}})
note = read()
call = read()
if mode == "textId":
    send({"jsonrpc": "2.0", "id": "2", "result": {"content": []}}); time.sleep(100)
if mode == "exitAfterCall":
    sys.exit(0)
if mode == "tooLong":
    sys.stdout.write("x" * 8388609); sys.stdout.flush(); time.sleep(100)
if mode == "lingers":
    send({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text", "text": "ok"}]}})
    sys.stdin.close(); time.sleep(100)
if mode == "isError":
    send({"jsonrpc": "2.0", "id": 2, "result": {"isError": True, "content": [{"type": "text", "text": "quota"}]}})
if mode == "mixed":
    send({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "image", "data": "x"}, {"type": "text", "text": "Made " + call["params"]["arguments"]["title"]}]}})
if mode == "empty":
    send({"jsonrpc": "2.0", "id": 2, "result": {"content": [], "structuredContent": {"b": 1, "a": "/"}}})
if mode == "long":
    send({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text", "text": "y" * 70000}]}})
if mode == "ping":
    send({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text", "text": "pong seen"}]}})
)PY";

// One run of the scripted server. The mode becomes the script's first argument, and the remaining
// fields are the limit for the call and the outcome expected from it.
struct StdioCase {
    const char *name;
    const char *mode;
    int timeoutMs;
    State state;
    // Content parts are joined by a blank line and an image shows as [image], so the mixed case
    // reads "[image]", an empty line, "Made T". With an empty content list the response is the
    // whole result as compact JSON, its keys sorted.
    QString response;
    std::optional<QString> error;
};

// GoogleTest finds this overload by the argument's type and prints the case name where it would
// otherwise dump the struct's bytes.
void PrintTo(const StdioCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobMCPScriptedStdioTest : public testing::TestWithParam<StdioCase> {};

// After reading initialize the script prints a line that isn't JSON and a blank one, so the client
// has to get past both in each mode. In ping mode the script checks the client's replies itself
// and exits with 3 or 4 if they are wrong, which makes the expected success impossible.
TEST_P(JobMCPScriptedStdioTest, Outcome)
{
    const StdioCase &c = GetParam();
    TempDir dir;
    const QString script = dir.write(QStringLiteral("server.py"), kScriptedServer);
    JobMCPClient::StdioCall call =
        stdioCallOf(dir, QStringLiteral("/usr/bin/python3"), {script, QString::fromLatin1(c.mode)});
    call.timeout = std::chrono::milliseconds(c.timeoutMs);
    const JobMCPClient::Outcome outcome = QCoro::waitFor(JobMCPClient::callStdio(call));
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.error, c.error);
    // The server sends 70000 characters and the client keeps the first 65536 (64 * 1024). The
    // marker spares the table a text of that length.
    if (c.response == QLatin1String("<70000>"))
        EXPECT_EQ(outcome.response, QString(65536, u'y'));
    else
        EXPECT_EQ(outcome.response, c.response);
    // The script writes this line before it reads anything, so it must be there after failures and
    // time-outs too.
    EXPECT_EQ(outcome.errorOutput, QStringLiteral("server log\n"));
}

// The exits show the dividing line: exitAfterInitialize leaves without reading the call and gives
// failed, exitAfterCall reads it first and gives unknown. In textId the answer carries the text
// "2" where the number 2 is needed, so it is passed over until the 1500 ms are up; the message
// shows whole seconds, hence 1. The overlong line has 8388609 characters, one more than 8 * 1024 *
// 1024. In lingers the answer has arrived, so the call succeeds although the server would sleep on
// for 100 seconds.
INSTANTIATE_TEST_SUITE_P(
    Modes, JobMCPScriptedStdioTest,
    testing::Values(StdioCase{"pingAndRefusedRequests", "ping", 20000, State::succeeded, "pong seen", std::nullopt},
                    StdioCase{"refusedSession", "refuseSession", 20000, State::failed, "",
                              QStringLiteral("The tracker server refused to start a session: no")},
                    StdioCase{"exitBeforeTheCall", "exitAfterInitialize", 20000, State::failed, "",
                              QStringLiteral("The tracker server stopped before the call was sent")},
                    StdioCase{"exitAfterTheCall", "exitAfterCall", 20000, State::unknown, "",
                              QStringLiteral("The tracker server stopped before it answered the call")},
                    StdioCase{"textIdIsNoAnswer", "textId", 1500, State::unknown, "",
                              QStringLiteral("The call took longer than 1 seconds and was stopped")},
                    StdioCase{"overlongLine", "tooLong", 20000, State::unknown, "",
                              QStringLiteral("The tracker server sent a message longer than 8 MB")},
                    StdioCase{"lingeringServerIsKilled", "lingers", 20000, State::succeeded, "ok", std::nullopt},
                    StdioCase{"toolError", "isError", 20000, State::failed, "quota",
                              QStringLiteral("create on tracker returned an error")},
                    StdioCase{"imageAndText", "mixed", 20000, State::succeeded, "[image]\n\nMade T", std::nullopt},
                    StdioCase{"emptyContent", "empty", 20000, State::succeeded,
                              "{\"content\":[],\"structuredContent\":{\"a\":\"/\",\"b\":1}}", std::nullopt},
                    StdioCase{"longText", "long", 20000, State::succeeded, "<70000>", std::nullopt}),
    bramblet::test::caseName);

TEST(JobMCPStdioTest, AProgramThatCantStartFails)
{
    TempDir dir;
    JobMCPClient::StdioCall call = stdioCallOf(dir, QStringLiteral("/bin/true"), {});
    // The program exists; it is the missing working folder that makes the start fail, hence the
    // "No such file" text.
    call.workingDirectory = dir.filePath(QStringLiteral("missing"));
    const JobMCPClient::Outcome outcome = QCoro::waitFor(JobMCPClient::callStdio(call));
    EXPECT_EQ(outcome.state, State::failed);
    EXPECT_EQ(outcome.error, QStringLiteral("The tracker server didn't start: No such file or directory"));
}

// ---- HTTP ----

struct HttpRequest {
    QByteArray method;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    // Stays an empty object when the request has no JSON body, as with DELETE.
    QJsonObject body;
};

// Answers each request with what the test's handler returns; an empty answer leaves it hanging.
class ScriptedHttpServer {
public:
    using Handler = std::function<QByteArray(const HttpRequest &request, int index)>;
    explicit ScriptedHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one and url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_server.serverPort())); }
    // This is a reference to the live list, so a condition polled by waitUntil sees requests that
    // arrive after the call has returned.
    const QList<HttpRequest> &requests() const { return m_requests; }

    // The blank line that ends the headers follows extraHeaders directly, so each extra header
    // must bring its own line end. The length is taken from the body; an empty one gives
    // Content-Length: 0, and the client need not wait for the connection to close.
    static QByteArray response(int status, const QByteArray &contentType, const QByteArray &body,
                               const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType +
            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    // Collects bytes per connection and handles as many complete requests as the buffer holds. A
    // partial request stays in the buffer untouched and is parsed again from its start when more
    // data arrives.
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpRequest request;
            // Splitting at the line feed leaves a carriage return on each line; trimmed() removes
            // it from the header values below.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            request.method = lines.first().split(' ').first();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing header gives 0, so a request without a body is complete at its blank line.
            const qsizetype length = request.headers.value("content-length").toLongLong();
            // The 4 is the length of the blank-line marker. With headers ending at 200 and a body
            // of 50 bytes, 254 bytes must be there before the request is read.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = QJsonDocument::fromJson(buffer.mid(end + 4, length)).object();
            // Just this request is cut off, so one that came in the same read gets its turn in the
            // next pass.
            buffer.remove(0, end + 4 + length);
            // The request is stored before the handler runs, so the index is its place in the
            // list, counted from 0 across all connections.
            m_requests << request;
            const QByteArray answer = m_handler(request, int(m_requests.size() - 1));
            if (!answer.isEmpty())
                socket->write(answer);
        }
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

QByteArray answerJson(int id, const QJsonObject &result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}})
        .toJson(QJsonDocument::Compact);
}

// The client numbers initialize as 1 and the tool call as 2, which is why both answers can be
// built ahead. The protocol version given here is the one the client has to repeat in its later
// headers.
const QByteArray kInitialized = answerJson(1, QJsonObject{{"protocolVersion", "2025-03-26"}});
const QByteArray kCallAnswer =
    answerJson(2, QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Filed"}}}}});

JobMCPClient::HTTPCall httpCallOf(const QUrl &url)
{
    JobMCPClient::HTTPCall call;
    call.server = QStringLiteral("tracker");
    call.url = url;
    // The Authorization header must go out with each request, whereas this Accept value must give
    // way to the client's own, since the client has to accept both JSON and event streams.
    call.headers = {{"Authorization", "Bearer secret"}, {"Accept", "text/plain"}};
    call.tool = QStringLiteral("create");
    call.toolArguments = QJsonObject{{"title", "T"}};
    call.timeout = std::chrono::seconds(20);
    return call;
}

TEST(JobMCPHttpTest, ASessionFromInitializeToDelete)
{
    ScriptedHttpServer server([](const HttpRequest &request, int index) -> QByteArray {
        // DELETE is recognised by its method before the index is looked at, so its position in the
        // exchange doesn't matter.
        if (request.method == "DELETE")
            return ScriptedHttpServer::response(200, "text/plain", "");
        if (index == 0)
            return ScriptedHttpServer::response(200, "application/json", kInitialized, "Mcp-Session-Id: s-1\r\n");
        // The second reply names another session, which the client must ignore: the later requests
        // are expected to carry s-1.
        if (index == 1)
            return ScriptedHttpServer::response(202, "text/plain", "", "Mcp-Session-Id: other\r\n");
        // An event stream in capitals with a charset, a notification first, data split over two
        // lines with and without the space, and CRLF line ends.
        const QByteArray answer = kCallAnswer;
        // The cut after 20 bytes falls inside the message, so neither data line can be parsed
        // alone; the client has to join them first.
        const QByteArray stream =
            "event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\r\n\r\n"
            "id: 3\r\ndata:" +
            answer.left(20) + "\r\ndata: " + answer.mid(20) + "\r\n\r\n";
        return ScriptedHttpServer::response(200, "Text/Event-Stream; charset=utf-8", stream);
    });
    const JobMCPClient::Outcome outcome = QCoro::waitFor(JobMCPClient::callHTTP(httpCallOf(server.url())));
    EXPECT_EQ(outcome, (JobMCPClient::Outcome{State::succeeded, QStringLiteral("Filed"), QString(), std::nullopt}));
    // The closing DELETE may still be under way when the call returns, so the test waits for the
    // fourth request before it looks at the list.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 4; }));
    const QList<HttpRequest> &requests = server.requests();
    // Session and version are first learned from the reply to initialize, so that request can't
    // carry either header.
    EXPECT_FALSE(requests[0].headers.contains("mcp-session-id"));
    EXPECT_FALSE(requests[0].headers.contains("mcp-protocol-version"));
    EXPECT_EQ(requests[1].body.value("method").toString(), QStringLiteral("notifications/initialized"));
    EXPECT_EQ(requests[2].headers.value("mcp-session-id"), QByteArray("s-1"));
    EXPECT_EQ(requests[2].headers.value("mcp-protocol-version"), QByteArray("2025-03-26"));
    EXPECT_EQ(requests[3].method, QByteArray("DELETE"));
    EXPECT_EQ(requests[3].headers.value("mcp-session-id"), QByteArray("s-1"));
    for (const HttpRequest &request : requests) {
        EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer secret"));
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
    EXPECT_EQ(requests[0].headers.value("accept"), QByteArray("application/json, text/event-stream"));
}

// One exchange that goes wrong at a chosen step, with the replies for the three steps and the
// outcome expected from them.
struct HttpCase {
    const char *name;
    // Status and body of initialize, the notification and tools/call; status 0 leaves it unanswered.
    int initializeStatus;
    QByteArray initializeBody;
    int notificationStatus;
    int callStatus;
    QByteArray callBody;
    int timeoutMs;
    State state;
    QString error;
    // Whether the client must end the session with a DELETE. That is expected once a reply to
    // initialize has carried a session id, even if its body refused the session.
    bool sessionDeleted;
};

void PrintTo(const HttpCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobMCPHttpFailureTest : public testing::TestWithParam<HttpCase> {};

TEST_P(JobMCPHttpFailureTest, Outcome)
{
    const HttpCase &c = GetParam();
    ScriptedHttpServer server([&c](const HttpRequest &request, int index) -> QByteArray {
        if (request.method == "DELETE")
            return ScriptedHttpServer::response(200, "text/plain", "");
        const int status = index == 0 ? c.initializeStatus : index == 1 ? c.notificationStatus : c.callStatus;
        // An empty answer means that nothing is written, so the client waits until its time limit
        // ends the call.
        if (status == 0)
            return {};
        const QByteArray body = index == 0 ? c.initializeBody : index == 2 ? c.callBody : QByteArray();
        // The redirect points to port 1. A client that followed it would report something other
        // than status 302, so the expected text also shows that it stays put. A redirect carries
        // no session id, which is why one on initialize leaves nothing to delete.
        return ScriptedHttpServer::response(status, "application/json", body,
                                            status == 302 ? "Location: http://127.0.0.1:1/\r\n"
                                                          : "Mcp-Session-Id: s\r\n");
    });
    JobMCPClient::HTTPCall call = httpCallOf(server.url());
    call.timeout = std::chrono::milliseconds(c.timeoutMs);
    const JobMCPClient::Outcome outcome = QCoro::waitFor(JobMCPClient::callHTTP(call));
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.error, c.error);
    // Counts afresh at each call, because requests keep arriving while waitUntil polls.
    const auto deletes = [&] {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const HttpRequest &r) { return r.method == "DELETE"; });
    };
    if (c.sessionDeleted)
        EXPECT_TRUE(test::waitUntil([&] { return deletes() == 1; }));
    else
        EXPECT_EQ(deletes(), 0);
}

// Once the call is out, 302 and 404 count as failed, while 500, 503, a 202 without a body and an
// overlong reply leave it unknown. A 500 for the notification is still a plain failure, as the
// tool call was not sent yet. The overlong body is 8388609 spaces, one byte above 8 * 1024 * 1024.
// An error object without a message is reported as "no message", and the limit of 1500 ms is shown
// as 1 second.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, JobMCPHttpFailureTest,
    testing::Values(HttpCase{"redirectOnInitialize", 302, "", 202, 200, kCallAnswer, 20000, State::failed,
                             "The tracker server answered with HTTP status 302", false},
                    HttpCase{"redirectOnTheCall", 200, kInitialized, 202, 302, "", 20000, State::failed,
                             "The tracker server answered with HTTP status 302", true},
                    HttpCase{"serviceUnavailableAfterSending", 200, kInitialized, 202, 503, "", 20000, State::unknown,
                             "The tracker server answered with HTTP status 503", true},
                    // Any server error after the call was sent may have followed the tool's effect.
                    HttpCase{"internalErrorAfterSending", 200, kInitialized, 202, 500, "", 20000, State::unknown,
                             "The tracker server answered with HTTP status 500", true},
                    HttpCase{"notFoundAfterSending", 200, kInitialized, 202, 404, "", 20000, State::failed,
                             "The tracker server answered with HTTP status 404", true},
                    HttpCase{"notificationFails", 200, kInitialized, 500, 200, kCallAnswer, 20000, State::failed,
                             "The tracker server answered with HTTP status 500", true},
                    HttpCase{"acceptedCallWithoutAnswer", 200, kInitialized, 202, 202, "", 20000, State::unknown,
                             "The tracker server's reply had no answer to the request", true},
                    HttpCase{"overlongReply", 200, kInitialized, 202, 200, QByteArray(8388609, ' '), 20000,
                             State::unknown, "The tracker server's reply had no answer to the request", true},
                    HttpCase{
                        "refusedSession", 200,
                        QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"error", QJsonObject{{"code", 1}}}})
                            .toJson(QJsonDocument::Compact),
                        202, 200, kCallAnswer, 20000, State::failed,
                        "The tracker server refused to start a session: no message", true},
                    HttpCase{"callNeverAnswered", 200, kInitialized, 202, 0, "", 1500, State::unknown,
                             "The call took longer than 1 seconds and was stopped", true}),
    bramblet::test::caseName);

// A reply that grows past the message limit holds no answer we read: the call ends as soon as it
// passes the limit, not when the server stops sending or the time limit runs out.
TEST(JobMCPHttpTest, AReplyPastTheLimitEndsTheCallAtOnce)
{
    // The reply to the call promises 100000000 bytes and delivers 8392704, which is 4096 more than
    // the limit of 8388608, and the connection then stays open.
    ScriptedHttpServer server([](const HttpRequest &request, int index) -> QByteArray {
        if (request.method == "DELETE")
            return ScriptedHttpServer::response(200, "text/plain", "");
        if (index == 0)
            return ScriptedHttpServer::response(200, "application/json", kInitialized, "Mcp-Session-Id: s\r\n");
        if (index == 1)
            return ScriptedHttpServer::response(202, "text/plain", "");
        // Announces 100 MB, sends a little more than the limit and then nothing.
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n" +
            QByteArray(8388608 + 4096, ' ');
    });
    JobMCPClient::HTTPCall call = httpCallOf(server.url());
    call.timeout = std::chrono::seconds(30);
    const JobMCPClient::Outcome outcome = QCoro::waitFor(JobMCPClient::callHTTP(call));
    EXPECT_EQ(outcome.state, State::unknown);
    // Had the client waited for the rest, the 30 seconds would have run out and the error would be
    // the time-limit text.
    EXPECT_EQ(outcome.error, QStringLiteral("The tracker server's reply had no answer to the request"));
    // Giving up on the reply doesn't skip the end of the session: the DELETE still has to arrive.
    EXPECT_TRUE(test::waitUntil([&] {
        return std::any_of(server.requests().begin(), server.requests().end(),
                           [](const HttpRequest &r) { return r.method == "DELETE"; });
    }));
}

TEST(JobMCPHttpTest, AnUnreachableServerFailsBeforeSending)
{
    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    const JobMCPClient::Outcome outcome =
        QCoro::waitFor(JobMCPClient::callHTTP(httpCallOf(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)))));
    // Nothing was sent, so the result is failed and not unknown.
    EXPECT_EQ(outcome.state, State::failed);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->startsWith(QStringLiteral("Bramblet couldn't reach the tracker server: ")));
}

TEST(JobMCPMessagesTest, AnswersAreRecognisedByNumericId)
{
    // JSON has one number type, so 2.0 matches the id 2, while the text "2" doesn't.
    EXPECT_TRUE(JobMCPClient::isAnswerTo(QJsonObject{{"id", 2.0}, {"result", QJsonObject()}}, 2));
    EXPECT_FALSE(JobMCPClient::isAnswerTo(QJsonObject{{"id", "2"}}, 2));
    // A message with a method is a request from the server's side, even if its id happens to
    // match.
    EXPECT_FALSE(JobMCPClient::isAnswerTo(QJsonObject{{"id", 2}, {"method", "x"}}, 2));
    // A single entry that isn't an object spoils the whole batch: the valid first object is
    // dropped as well.
    EXPECT_EQ(JobMCPClient::jsonMessages("[{\"a\":1},2]").size(), 0);
    // An answer with neither result nor error still gets an error text and doesn't pass for an
    // empty success.
    EXPECT_EQ(JobMCPClient::outcomeOfAnswer(QJsonObject{{"id", 2}}, "s", "t").error,
              QStringLiteral("The s server's answer has no result"));
    EXPECT_EQ(JobMCPClient::outcomeOfAnswer(QJsonObject{{"error", QJsonObject{{"message", "bad"}}}}, "s", "t").error,
              QStringLiteral("The s server refused the call: bad"));
}

} // namespace
