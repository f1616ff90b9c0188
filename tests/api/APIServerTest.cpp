// The server over real loopback sockets: raw bytes for the malformed and hostile cases, curl for
// what a real client sends.

#include "ApiTestSupport.h"
#include "support/Python3.h"

#include "api/JsonText.h"

#include "model/Log.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bramblet::test {
namespace {

// Runs a server inside the test process, sends it requests over loopback and compares status,
// headers and body. Two tables feed raw requests with placeholders through one parameterised test;
// the tests after them cover what a single exchange can't show: deadlines, connection caps,
// pipelining, memory, descriptors and the log. Each test builds its own ServerHarness, so limits
// are set per test and no connection carries over. Where a test depends on the server having
// noticed something, it waits for openConnections, a closed client or a log line before it goes
// on. Error bodies come in two spellings, compact and indented, and an expected body must use the
// helper that fits its message.
QByteArray compactError(const QString &message)
{
    return "{\"error\":" + jsontext::quoted(message) + '}';
}

// The server's own refusals whose text is ours are written like every other answer.
QByteArray indentedError(const QString &message)
{
    // The spaces on both sides of the colon, the two-space indent and the missing final newline
    // all matter, since bodies are compared byte for byte. The quotation marks around the message
    // come from quoted.
    return "{\n  \"error\" : " + jsontext::quoted(message) + "\n}";
}

// A request with placeholders {host} (our loopback authority), {token} and {port}.
struct RefusalCase {
    // Becomes part of the test's name through caseName, so it must be unique within its table and
    // made of letters, digits and underscores, as gtest requires.
    const char *name;
    QByteArray bytes;
    int status;
    QByteArray body = {}; // exact, or empty to check only that it contains `contains`
    // The empty default is contained in every body, so a row that gives neither body nor contains
    // checks just the status and the headers.
    const char *contains = "";
};

QByteArray expand(QByteArray bytes, const ServerHarness &harness)
{
    // The {host} text already includes the port. {port} alone is for rows that pair a foreign name
    // with the right port, so that the name is the one thing wrong with them.
    bytes.replace("{host}", harness.hostHeader());
    bytes.replace("{port}", QByteArray::number(harness.port));
    bytes.replace("{token}", kTestToken.toUtf8());
    return bytes;
}

// Both tables below run through this one test, so the header checks hold for refusals and for
// served answers alike.
class ServerRequestTable : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ServerRequestTable, AnswersWithTheExpectedStatusAndBody)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.server->isRunning());
    const RefusalCase &c = GetParam();
    const RawResponse response = harness.exchange(expand(c.bytes, harness));
    EXPECT_EQ(response.status, c.status) << response.raw.toStdString();
    if (!c.body.isEmpty()) {
        EXPECT_EQ(response.body, c.body);
    }
    EXPECT_TRUE(response.body.contains(c.contains)) << response.body.toStdString();
    // The leading line break ties each name to the start of a header line. Even a 200 must
    // announce the close, because a connection serves one request.
    EXPECT_TRUE(response.headerBlock.contains("\r\nConnection: close"));
    EXPECT_TRUE(response.headerBlock.contains("\r\nContent-Type: application/json"));
    EXPECT_TRUE(response.headerBlock.contains("\r\nContent-Length: " + QByteArray::number(response.body.size())));
}

// Ends with its own line break, so a row adds one more to finish the header block. It is a
// QByteArray because two string literals can't be joined with a plus sign.
const QByteArray kAuth = "Authorization: Bearer {token}\r\n";

// The rows also fix the order of the checks. A foreign Host together with an Origin gets the
// Origin message, a foreign Host without a token gets 403 and not 401, and a bad Content-Length
// without a token gets 400. The missing token still wins over an unknown route. 16777217 is one
// byte more than 16 MiB (16 * 1024 * 1024 = 16777216), the largest length let through. A repeated
// Content-Length is refused even when both values agree, and an empty Origin line counts as an
// Origin.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ServerRequestTable,
    ::testing::Values(
        RefusalCase{"NoToken", "GET /health HTTP/1.1\r\nHost: {host}\r\n\r\n", 401, {}, "Missing or wrong API token"},
        RefusalCase{"WrongToken",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer abc\r\n\r\n",
                    401,
                    {},
                    "Missing or wrong API token"},
        RefusalCase{"TokenWithOneMoreCharacter",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}0\r\n\r\n", 401},
        RefusalCase{"UnknownRouteWithoutToken", "GET /nope HTTP/1.1\r\nHost: {host}\r\n\r\n", 401},
        RefusalCase{"AgentHookWithoutToken",
                    "POST /agent-idle?agent=claude HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\n"
                    "Content-Length: 2\r\n\r\n{}",
                    401},
        RefusalCase{"BasicSchemeFirstHidesALaterBearer",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nAuthorization: Basic abc\r\n" + kAuth + "\r\n", 401},
        RefusalCase{"BearerThenTabIsNoScheme",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer\t{token}\r\n\r\n", 401},
        RefusalCase{"ForeignHost", "GET /health HTTP/1.1\r\nHost: evil.example:{port}\r\n" + kAuth + "\r\n", 403,
                    compactError("Host not allowed")},
        RefusalCase{"LoopbackHostWithAnotherPort", "GET /health HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + kAuth + "\r\n",
                    403, compactError("Host not allowed")},
        RefusalCase{"LoopbackHostWithoutPort", "GET /health HTTP/1.1\r\nHost: localhost\r\n" + kAuth + "\r\n", 403,
                    compactError("Host not allowed")},
        RefusalCase{"BareIPv6Host", "GET /health HTTP/1.1\r\nHost: ::1\r\n" + kAuth + "\r\n", 403,
                    compactError("Host not allowed")},
        RefusalCase{"LastHostLineCounts",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nHost: evil.example:{port}\r\n" + kAuth + "\r\n", 403,
                    compactError("Host not allowed")},
        RefusalCase{"ForeignHostWithoutTokenIsRefusedBeforeTheToken",
                    "GET /health HTTP/1.1\r\nHost: rebound.example:{port}\r\n\r\n", 403,
                    compactError("Host not allowed")},
        RefusalCase{"OriginNull", "GET /health HTTP/1.1\r\nHost: {host}\r\nOrigin: null\r\n" + kAuth + "\r\n", 403,
                    compactError("Requests from web pages are not allowed")},
        RefusalCase{"OriginEmpty", "GET /health HTTP/1.1\r\nHost: {host}\r\nOrigin:\r\n" + kAuth + "\r\n", 403,
                    compactError("Requests from web pages are not allowed")},
        RefusalCase{"OriginAfterAForeignHost",
                    "GET /health HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n\r\n", 403,
                    compactError("Requests from web pages are not allowed")},
        RefusalCase{"TextPlainBody",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\n" + kAuth +
                        "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
                    415, indentedError("Content-Type must be application/json")},
        RefusalCase{"BodyWithoutContentType",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "Content-Length: 2\r\n\r\n{}", 415,
                    indentedError("Content-Type must be application/json")},
        RefusalCase{"ContentLengthAboveTheCap",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\nContent-Length: 16777217\r\n\r\n", 400,
                    compactError("Invalid Content-Length")},
        RefusalCase{"NegativeContentLength", "POST /workspaces HTTP/1.1\r\nHost: {host}\r\nContent-Length: -1\r\n\r\n",
                    400, compactError("Invalid Content-Length")},
        RefusalCase{"ContentLengthNotANumber",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\nContent-Length: abc\r\n\r\nxyz", 400,
                    compactError("Invalid Content-Length")},
        RefusalCase{"TwoDifferentContentLengths",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
                    400, compactError("Invalid Content-Length")},
        RefusalCase{"TwoEqualContentLengths",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
                    400, compactError("Invalid Content-Length")},
        RefusalCase{"PlusSignedContentLength",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\n" + kAuth +
                        "Content-Type: application/json\r\nContent-Length: +2\r\n\r\n{}",
                    400, compactError("Invalid Content-Length")},
        RefusalCase{"ChunkedBody",
                    "POST /workspaces HTTP/1.1\r\nHost: {host}\r\n" + kAuth +
                        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
                    400,
                    {},
                    "Chunked request bodies"},
        RefusalCase{"MethodAlone", "GET\r\n\r\n", 400, compactError("Malformed request line")},
        RefusalCase{"OversizedHeaderBlock",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nX-Filler: " + QByteArray(200 * 1024, 'a') + "\r\n\r\n",
                    413, compactError("Request too large")}),
    caseName);

// Accepted means past the server's own checks, so the 404 rows belong here: their text comes from
// route lookup. JsonWithCharset gets 404 rather than 415, which shows that the media type is
// compared without regard to case or parameters. A request with no Host line passes, although a
// wrong Host is refused. Slashes in the error text are written with a backslash before them, hence
// the doubled backslashes in the patterns.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ServerRequestTable,
    ::testing::Values(
        RefusalCase{
            "Health", "GET /health HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\n", 200, {}, "\"status\" : \"ok\""},
        RefusalCase{"Root", "GET / HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\n", 200, {}, "\"version\" : \"v1.2.3\""},
        RefusalCase{"HealthWithQuery", "GET /health?x=1 HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\n", 200},
        RefusalCase{"LowerCaseSchemeSpacesAndTrailingBlanks",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\nauthorization:   bearer    {token}   \r\n\r\n", 200},
        RefusalCase{"LocalhostHost", "GET /health HTTP/1.1\r\nHost: localhost:{port}\r\n" + kAuth + "\r\n", 200},
        RefusalCase{"UpperCaseLocalhostHost", "GET /health HTTP/1.1\r\nHost: LOCALHOST:{port}\r\n" + kAuth + "\r\n",
                    200},
        RefusalCase{"BracketedIPv6Host", "GET /health HTTP/1.1\r\nHost: [::1]:{port}\r\n" + kAuth + "\r\n", 200},
        RefusalCase{"NoHostLine", "GET /health HTTP/1.0\r\n" + kAuth + "\r\n", 200},
        RefusalCase{"JsonWithCharset",
                    "POST /health HTTP/1.1\r\nHost: {host}\r\n" + kAuth +
                        "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}",
                    404,
                    {},
                    "Endpoint not found: POST \\/health"},
        RefusalCase{"BodyWithoutContentLengthIsIgnored",
                    "GET /health HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\nstray bytes", 200},
        RefusalCase{"HeadIsNotServed",
                    "HEAD /health HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\n",
                    404,
                    {},
                    "Endpoint not found: HEAD \\/health"},
        RefusalCase{"UnknownPathKeepsItsQuery",
                    "GET /nope?a=1 HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\n",
                    404,
                    {},
                    "Endpoint not found: GET \\/nope?a=1\""},
        RefusalCase{"RouteWordsAreNotDecoded",
                    "GET /work%73paces HTTP/1.1\r\nHost: {host}\r\n" + kAuth + "\r\n",
                    404,
                    {},
                    "Endpoint not found: GET \\/work%73paces"}),
    caseName);

TEST(APIServer, HealthAnswerReadsBackAsJsonWithSortedKeys)
{
    ServerHarness harness;
    const CurlResult result = runCurl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kTestToken,
                                       harness.url(QStringLiteral("/health"))});
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.response.status, 200);
    // A second JSON parser judges the body. Python's dict keeps the keys in the order they were
    // read, so comparing list(d) with sorted(d) tests the order in the text. The float check needs
    // an uptime written with a fraction or an exponent: a bare 0 would be read as an int and fail.
    const ProgramResult python = runProgram(
        python3Program(),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys\n"
                        "raw=sys.stdin.read()\n"
                        "d=json.loads(raw)\n"
                        "assert list(d)==sorted(d), list(d)\n"
                        "assert d['status']=='ok' and d['version']=='v1.2.3'\n"
                        "assert isinstance(d['uptime'], float) and 0 <= d['uptime'] < 60\n"
                        "assert raw.startswith('{\\n  \"status\" : ') or raw.startswith('{\\n  \"status\"'), raw\n"
                        "print('ok')\n")},
        result.response.body);
    EXPECT_EQ(python.exitCode, 0) << python.err.toStdString() << result.response.body.toStdString();
}

// One exchange with a blocking socket: the calling thread runs no event loop meanwhile. Empty when
// no answer came within 10 s.
QByteArray blockingExchange(quint16 port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without this limit a server that never answers would hang the test for good; with it recv
    // fails after 10 s of silence and the read loop ends.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address both go in network byte order; the loopback constant becomes the bytes 127,
    // 0, 0, 1.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    // A partial send counts as a failure and leaves the result empty. MSG_NOSIGNAL turns a write
    // to a closed peer into an error, where SIGPIPE would end the whole test process.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size()) {
        char chunk[4096];
        // Reads until the server closes, which gives 0, or the time limit strikes, which gives -1.
        // A server that answered but kept the connection open would cost the full 10 s here.
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            received.append(chunk, n);
        }
    }
    ::close(fd);
    return received;
}

// The health answer needs no state, so it does not wait for the GUI thread: here that thread
// is blocked in a read for the whole exchange.
TEST(APIServer, HealthIsAnsweredWhileTheGuiThreadIsBusy)
{
    ServerHarness harness;
    for (int round = 0; round < 3; ++round) {
        // An answer that needed this thread could not be produced before the call returns, so it
        // would show up as an empty response and fail the status check.
        const RawResponse response = parseResponse(blockingExchange(harness.port, harness.request("GET", "/health")));
        ASSERT_EQ(response.status, 200) << response.raw.toStdString();
        // The two ends together fix the whole body except for the uptime number between them.
        EXPECT_TRUE(response.body.startsWith("{\n  \"status\" : \"ok\",\n  \"uptime\" : "));
        EXPECT_TRUE(response.body.endsWith(",\n  \"version\" : \"v1.2.3\"\n}"));
    }
}

QByteArray withoutUptime(QByteArray body)
{
    // The character class also takes exponents, so 0.25 and 1.2e-05 both become U. A body without
    // an uptime, such as a 404, comes back unchanged and is compared in full.
    static const QRegularExpression uptime(QStringLiteral("\"uptime\" : [0-9.e+-]+"));
    return QString::fromUtf8(body).replace(uptime, QStringLiteral("\"uptime\" : U")).toUtf8();
}

// Whatever the server answers without the router must be what the router itself answers: the
// same status, headers and body (but for the running uptime), for targets that are the health
// route and targets that only look like it.
TEST(APIServer, EveryTargetGetsTheAnswerTheRouterGives)
{
    ServerHarness harness;
    // Doubled and trailing slashes, queries, other case, percent escapes, dot segments and other
    // methods are all here because a shortcut for the health route could easily judge them
    // differently from the router.
    const QList<QPair<QByteArray, QByteArray>> requests{
        {"GET", "/"},          {"GET", "/health"},          {"GET", "/health/"},
        {"GET", "//health//"}, {"GET", "/health?x=1"},      {"GET", "/?"},
        {"GET", "/healthz"},   {"GET", "/health/x"},        {"GET", "/%68ealth"},
        {"GET", "/HEALTH"},    {"GET", "/x/../health"},     {"HEAD", "/health"},
        {"DELETE", "/health"}, {"GET", "/services/health"},
    };
    for (const auto &[method, target] : requests) {
        const RawResponse served = harness.exchange(harness.request(method, target));
        // Calls the router directly on this thread, after the served answer has been read. The
        // authorized flag stands in for the token that the harness request carries.
        const HTTPResponse routed = QCoro::waitFor(harness.router->handle(
            QString::fromUtf8(method), QString::fromUtf8(target), std::nullopt, /*authorized=*/true));
        // Going through the same parser puts both answers into the same form before they are
        // compared.
        const RawResponse expected = parseResponse(routed.serialized());
        EXPECT_EQ(served.status, expected.status) << method.toStdString() << ' ' << target.toStdString();
        // The sizes are compared and not the text, because Content-Length follows the digits of
        // the uptime: lengths of 66 and 68 differ as text but take the same room.
        EXPECT_EQ(served.headerBlock.size(), expected.headerBlock.size()) << target.toStdString();
        EXPECT_EQ(withoutUptime(served.body), withoutUptime(expected.body))
            << method.toStdString() << ' ' << target.toStdString();
    }
    // A body does not change the route (a GET with a JSON body still reads the health).
    EXPECT_EQ(harness.exchange(harness.request("GET", "/health", "{}")).status, 200);
}

TEST(APIServer, HealthWithoutTheRouterAnswersThatTheStateIsGone)
{
    ServerHarness harness;
    // The router goes while the server keeps listening. Health can be answered without waiting for
    // this thread, but it must still notice that the router is gone.
    harness.router.reset();
    const RawResponse response = harness.exchange(harness.request("GET", "/health"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, QByteArray("{\n  \"error\" : \"App state not available\"\n}"));
}

TEST(APIServer, CurlClientsMeetTheChecks)
{
    ServerHarness harness;
    const QString auth = QStringLiteral("Authorization: Bearer ") + kTestToken;
    const QString health = harness.url(QStringLiteral("/health"));
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
    };
    // The JSON post and the two refused posts go to the same path, so the content type alone
    // decides between 404 and 415. With -d curl sends a form type unless told otherwise, which is
    // why that row is refused as well.
    const QList<Case> cases{
        {"token", {QStringLiteral("-H"), auth, health}, 200},
        {"no token", {health}, 401},
        {"origin",
         {QStringLiteral("-H"), auth, QStringLiteral("-H"), QStringLiteral("Origin: http://a.example"), health},
         403},
        {"text/plain post",
         {QStringLiteral("-H"), auth, QStringLiteral("-H"), QStringLiteral("Content-Type: text/plain"),
          QStringLiteral("--data-binary"), QStringLiteral("{}"), harness.url(QStringLiteral("/workspaces"))},
         415},
        {"form post (curl's default type)",
         {QStringLiteral("-H"), auth, QStringLiteral("-d"), QStringLiteral("a=1"),
          harness.url(QStringLiteral("/workspaces"))},
         415},
        {"json post to a row not built yet",
         {QStringLiteral("-H"), auth, QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
          QStringLiteral("--data-binary"), QStringLiteral("{\"name\":\"a\"}"),
          harness.url(QStringLiteral("/workspaces"))},
         404},
        {"localhost name",
         {QStringLiteral("-H"), auth, QStringLiteral("http://localhost:%1/health").arg(harness.port)},
         200},
    };
    for (const Case &c : cases) {
        const CurlResult result = runCurl(c.arguments);
        // curl also exits with 0 for answers such as 401 or 415 unless asked to fail on them, so
        // another code means the exchange itself broke down.
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(result.response.status, c.status) << c.name << ": " << result.response.raw.toStdString();
    }
}

TEST(APIServer, BodyShorterThanItsContentLengthIsRefused)
{
    ServerHarness harness;
    RawClient client(harness.port);
    // Announces 100 bytes and sends 40, so 60 are missing when the stream ends.
    client.send(
        harness.request("POST", "/workspaces", {}, "Content-Type: application/json\r\nContent-Length: 100\r\n") +
        QByteArray(40, 'x'));
    // Ending just the sending side tells the server that no more bytes will come, while the client
    // can still read the answer. Otherwise the server would have to wait for a deadline and answer
    // 408.
    client.endSending();
    ASSERT_TRUE(client.readToEnd());
    EXPECT_EQ(client.response().status, 400);
    EXPECT_EQ(client.response().body, compactError("Request body shorter than Content-Length"));
}

TEST(APIServer, HeaderBlockThatNeverEndsBeforeTheStreamIsRefused)
{
    ServerHarness harness;
    RawClient client(harness.port);
    // The Host line is complete, but the empty line that ends the header block is missing.
    client.send("GET /health HTTP/1.1\r\nHost: " + harness.hostHeader() + "\r\n");
    client.endSending();
    ASSERT_TRUE(client.readToEnd());
    EXPECT_EQ(client.response().status, 400);
    EXPECT_EQ(client.response().body, compactError("Invalid request"));
}

TEST(APIServer, BufferBeyondSixteenMebibytesIsRefused)
{
    ServerHarness harness;
    RawClient client(harness.port);
    // The announced length is exactly the largest one allowed, so it passes the Content-Length
    // check. The header bytes on top of it push the buffer past 16 MiB, which gives 413 here where
    // one more announced byte gives 400.
    const QByteArray head =
        harness.request("POST", "/workspaces", {}, "Content-Type: application/json\r\nContent-Length: 16777216\r\n");
    client.send(head + QByteArray(16 * 1024 * 1024, 'x'));
    ASSERT_TRUE(client.readToEnd());
    EXPECT_EQ(client.response().status, 413);
    EXPECT_EQ(client.response().body, compactError("Request too large"));
}

TEST(APIServer, ClientThatSendsNothingGetsNoAnswerAndLeavesNoConnection)
{
    ServerHarness harness;
    {
        RawClient client(harness.port);
        // Waits until the connection is counted; otherwise the zero at the end could mean that it
        // was never accepted.
        ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 1; }));
        client.endSending();
        ASSERT_TRUE(client.readToEnd());
        // A request that was begun and cut off gets 400, but with no byte received there is
        // nothing to answer.
        EXPECT_TRUE(client.received().isEmpty());
    }
    EXPECT_TRUE(waitUntil([&] { return harness.server->openConnections() == 0; }));
}

TEST(APIServer, PipelinedSecondRequestIsNeverRead)
{
    ServerHarness harness;
    RawClient client(harness.port);
    // Both requests go out in one piece, so the second may already lie in the server's buffer when
    // the first is answered.
    client.send(harness.request("GET", "/health") + harness.request("GET", "/nope"));
    ASSERT_TRUE(client.readToEnd());
    // Counts status lines. The second request would have brought a 404, so its answer could not be
    // mistaken for the first.
    EXPECT_EQ(client.received().count("HTTP/1.1 "), 1);
    EXPECT_EQ(client.response().status, 200);
}

TEST(APIServer, SlowHeadersAreCutOffByTheHeaderTimeOut)
{
    // The idle limit is set far out of reach, so an early cut-off can come from the header
    // deadline alone.
    ServerHarness harness({.headerTimeoutMs = 300, .idleTimeoutMs = 60000, .maxConnections = 8, .lingerMs = 2000});
    RawClient client(harness.port);
    // A byte now and then keeps the connection from idling, but not from the header deadline.
    const QByteArray request = harness.request("GET", "/health");
    qsizetype sent = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (client.closedByServer()) {
            return true;
        }
        // The last four bytes are the two line breaks that end the header block. They are held
        // back, so the request can never complete, however slowly the machine runs. At one byte
        // every 20 ms about 15 bytes are out when the 300 ms are over.
        if (sent < request.size() - 4) {
            client.send(request.mid(sent++, 1));
        }
        QThread::msleep(20);
        return false;
    }));
    EXPECT_EQ(client.response().status, 408);
    EXPECT_EQ(client.response().body, compactError("Request header not received in time"));
    EXPECT_TRUE(waitUntil([&] { return harness.server->openConnections() == 0; }));
}

TEST(APIServer, QuietBodyIsCutOffByTheIdleTimeOut)
{
    // The limits are the other way round from the slow header test: the header block arrives
    // whole, and then 4 of 10 body bytes are followed by silence.
    ServerHarness harness({.headerTimeoutMs = 60000, .idleTimeoutMs = 300, .maxConnections = 8, .lingerMs = 2000});
    RawClient client(harness.port);
    client.send(harness.request("POST", "/workspaces", {}, "Content-Type: application/json\r\nContent-Length: 10\r\n") +
                "{\"a\"");
    // The wait is far longer than the 300 ms limit, so a slow machine doesn't fail the test.
    ASSERT_TRUE(client.readToEnd(10000));
    EXPECT_EQ(client.response().status, 408);
    EXPECT_EQ(client.response().body, compactError("Request not received in time"));
}

TEST(APIServer, WholeRequestHasADeadlineHoweverOftenBytesCome)
{
    // Header and idle limits are both out of reach, which leaves the 400 ms for the whole request
    // as the one deadline that can strike.
    ServerHarness harness({.headerTimeoutMs = 60000,
                           .idleTimeoutMs = 60000,
                           .maxConnections = 8,
                           .lingerMs = 2000,
                           .requestTimeoutMs = 400});
    RawClient client(harness.port);
    client.send(
        harness.request("POST", "/workspaces", {}, "Content-Type: application/json\r\nContent-Length: 1000\r\n"));
    // A body byte now and then keeps the connection from idling, but not from the request deadline.
    int sent = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (client.closedByServer()) {
            return true;
        }
        // Stopping at 900 keeps the body below its announced 1000 bytes, so it can't complete and
        // be answered normally. At 20 ms a byte, about 20 are sent before the deadline.
        if (sent++ < 900) {
            client.send(" ");
        }
        QThread::msleep(20);
        return false;
    }));
    EXPECT_EQ(client.response().status, 408);
    // Each deadline has a message of its own, so the text proves which one struck; the status is
    // 408 for all of them.
    EXPECT_EQ(client.response().body, compactError("Request not completed in time"));
    EXPECT_TRUE(waitUntil([&] { return harness.server->openConnections() == 0; }));
}

// Deadlines of many connections at once: finished ones leave the middle of the waiting line, a
// quiet one moves behind busier ones, and each left over is cut off by its own deadline.
TEST(APIServer, DeadlinesOfManyConnectionsEachFireForTheirOwnConnection)
{
    // The idle limit is half the header limit, so a connection that falls silent must be cut off
    // first, although both of its deadlines are running.
    ServerHarness harness({.headerTimeoutMs = 4000, .idleTimeoutMs = 2000, .maxConnections = 16, .lingerMs = 2000});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<RawClient>(harness.port));
        clients.back()->send("GET /health HTTP/1.1\r\n");
    }
    // All six must be accepted before any completes, so that their deadlines really are waiting
    // side by side.
    ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 6; }));
    // Every other one completes its request: it is answered and leaves the lines it was in.
    const QByteArray rest =
        "Host: " + harness.hostHeader() + "\r\nAuthorization: Bearer " + kTestToken.toUtf8() + "\r\n\r\n";
    // Clients 1, 3 and 5 finish, which takes entries out from between 0, 2 and 4 while those are
    // still waiting.
    for (int i = 1; i < 6; i += 2) {
        clients[i]->send(rest);
        ASSERT_TRUE(clients[i]->readToEnd());
        EXPECT_EQ(clients[i]->response().status, 200) << i;
    }
    // The first keeps sending header bytes, so it never idles, and meets the header deadline; the
    // other two go quiet and meet the idle deadline first.
    ASSERT_TRUE(waitUntil([&] {
        // One 13-byte line about every 50 ms makes some 80 lines, or roughly 1 KB, in the 4 s
        // until the deadline. That is far too little to be refused as too large.
        if (!clients[0]->closedByServer()) {
            clients[0]->send("X-Filler: 1\r\n");
        }
        QThread::msleep(50);
        return clients[0]->closedByServer() && clients[2]->closedByServer() && clients[4]->closedByServer();
    }));
    EXPECT_EQ(clients[0]->response().body, compactError("Request header not received in time"));
    for (int i : {2, 4}) {
        EXPECT_EQ(clients[i]->response().status, 408) << i;
        EXPECT_EQ(clients[i]->response().body, compactError("Request not received in time")) << i;
    }
    EXPECT_TRUE(waitUntil([&] { return harness.server->openConnections() == 0; }));
}

// Many requests one after another and side by side: every one is answered, and none leaves a
// connection, a place under the cap or a deadline behind.
TEST(APIServer, RoundsOfRequestsLeaveNothingBehind)
{
    // The cap lies above the 40 connections open side by side but below the 90 requests of one
    // round, so a place lost with each request would show as a 503 before the round is over.
    ServerHarness harness({.maxConnections = 64});
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(harness.exchange(harness.request("GET", "/health")).status, 200) << round << ' ' << i;
        }
        std::vector<std::unique_ptr<RawClient>> side;
        for (int i = 0; i < 40; ++i) {
            side.push_back(std::make_unique<RawClient>(harness.port));
            // Odd clients ask for health and even ones for an unknown path, so an answer delivered
            // to the wrong connection shows up as a wrong status.
            side.back()->send(harness.request("GET", i % 2 ? "/health" : "/nope"));
        }
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(side[i]->readToEnd()) << i;
            EXPECT_EQ(side[i]->response().status, i % 2 ? 200 : 404) << i;
        }
        side.clear();
        // Each round has to return to zero by itself, before the next one can cover up a leftover.
        EXPECT_TRUE(waitUntil([&] { return harness.server->openConnections() == 0; }));
    }
}

// Clients without the token that announce a body and trickle it must not hold the places of the
// connection cap: each is answered 401 as soon as its header block is in.
TEST(APIServer, ClientsWithoutTheTokenAreAnsweredBeforeTheirBodyAndHoldNoPlace)
{
    LogCapture capture;
    // The cap equals the number of clients, and every time-out is a minute, so neither the answers
    // nor the free places can be the work of a deadline.
    ServerHarness harness({.headerTimeoutMs = 60000, .idleTimeoutMs = 60000, .maxConnections = 3, .lingerMs = 60000});
    std::vector<std::unique_ptr<RawClient>> tokenless;
    for (int i = 0; i < 3; ++i) {
        tokenless.push_back(std::make_unique<RawClient>(harness.port));
        // One byte of the announced 1000 follows the header block.
        tokenless.back()->send("POST /workspaces HTTP/1.1\r\nHost: " + harness.hostHeader() +
                               "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
    }
    for (auto &client : tokenless) {
        // The body never comes, and the client never ends its side: the answer comes anyway.
        ASSERT_TRUE(client->readToEnd());
        EXPECT_EQ(client->response().status, 401);
        EXPECT_TRUE(client->response().body.contains("Missing or wrong API token"));
    }
    // Checked without waiting, while the three clients still hold their ends open: the places must
    // be free by the time the clients have read their answers.
    EXPECT_EQ(harness.server->openConnections(), 0);
    EXPECT_EQ(harness.exchange(harness.request("GET", "/health")).status, 200);
    for (auto &client : tokenless) {
        // Together with the opening brace these make up the announced 1000 bytes. They arrive
        // after the answer and must not disturb the next client.
        client->send(QByteArray(999, ' ')); // the rest of the body is never read
    }
    EXPECT_EQ(harness.exchange(harness.request("GET", "/health")).status, 200);
    // Exactly three lines also shows that the late body bytes were not taken for further requests.
    EXPECT_EQ(capture.lines().count(QStringLiteral("[APIServer] POST /workspaces (no token)")), 3);
}

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The second field counts resident pages, so it is multiplied by the page size: 5000 pages of
    // 4096 bytes are 20480000 bytes.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

TEST(APIServer, LargeRequestsHandTheirMemoryBackWhenDone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory in quarantine";
#endif
    ServerHarness harness;
    // The client's own copy is made before the first measurement, so only the server's count.
    const QByteArray request = harness.request("POST", "/nope", '"' + QByteArray(15 * 1024 * 1024, 'x') + '"');
    const qint64 before = residentBytes();
    // Catches the -1 that stands for an unreadable statm, which would make the difference below
    // meaningless.
    ASSERT_GT(before, 0);
    // One body kept in memory would already exceed the 8 MiB allowed at the end; four would add 60
    // MiB.
    for (int round = 0; round < 4; ++round) {
        // The body is a JSON string of 15 MiB plus its two quotation marks, below the size limit.
        // The 404 shows that it was taken in whole and reached route lookup.
        EXPECT_EQ(harness.exchange(request).status, 404);
        ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 0; }));
    }
    // Four bodies of 15 MiB were buffered, parsed and answered; next to none of it stays.
    EXPECT_TRUE(waitUntil([&] { return residentBytes() - before < 8 * 1024 * 1024; }))
        << (residentBytes() - before) / 1024 << " KiB more than before";
}

TEST(APIServer, AdmittedConnectionsBeyondTheCapGet503UntilAPlaceIsFree)
{
    // The time-outs are a minute long, so the held connections keep their places until the test
    // releases one.
    ServerHarness harness({.headerTimeoutMs = 60000, .idleTimeoutMs = 60000, .maxConnections = 3, .lingerMs = 2000});
    // Each shows the token and announces a body it does not send yet: admitted, not yet answered.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(harness.port));
        held.back()->send(
            harness.request("POST", "/nope", {}, "Content-Type: application/json\r\nContent-Length: 2\r\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 3; }));
    // A second try shows that refusing a connection neither takes a place nor frees one.
    for (int round = 0; round < 2; ++round) {
        const RawResponse refused = harness.exchange(harness.request("GET", "/health"));
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body, compactError("Too many connections"));
    }
    // Completes the announced two bytes, so this request gets its answer and gives up its place.
    held.front()->send("{}");
    ASSERT_TRUE(held.front()->readToEnd());
    EXPECT_EQ(held.front()->response().status, 404);
    // The client can see the end of its answer before the count has dropped, and a request sent
    // too early could still meet the 503.
    ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 2; }));
    EXPECT_EQ(harness.exchange(harness.request("GET", "/health")).status, 200);
}

// Connections that have not shown the token have a budget of their own: when it is full the one
// that has waited longest makes room, so however many such connections a local program holds (and
// reopens as they are closed), a client with the token is served every time.
TEST(APIServer, ConnectionsWithoutTheTokenCanNeverKeepATokenHolderOut)
{
    struct Case {
        const char *name;
        QByteArray opening; // what each hostile connection sends, then nothing more
    };
    // None of these openings reaches the empty line that ends a header block, so all of them stay
    // pending: one sends nothing, one stops within a line and one stops after a whole line.
    const Case cases[] = {
        {"silent", {}},
        {"header trickle", "GET /health HTTP/1.1\r\nX-Filler: "},
        {"tokenless body", "POST /workspaces HTTP/1.1\r\nContent-Type: application/json\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With every deadline a minute away, room among the four pending places can come only from
        // closing a pending connection, not from a time-out.
        ServerHarness harness({.headerTimeoutMs = 60000,
                               .idleTimeoutMs = 60000,
                               .maxConnections = 4,
                               .lingerMs = 2000,
                               .requestTimeoutMs = 60000,
                               .maxPendingConnections = 4});
        std::vector<std::unique_ptr<RawClient>> hostile;
        // Replaces each closed client in its slot and destroys the old one. The loop takes its
        // elements by reference, since a copy could not put the new client into the vector.
        const auto reopenClosed = [&] {
            for (auto &client : hostile) {
                if (client->closedByServer()) {
                    client = std::make_unique<RawClient>(harness.port);
                    client->send(c.opening);
                }
            }
        };
        // Sixteen connections compete for four pending places, so closing the oldest has to happen
        // many times before the count settles at four.
        for (int i = 0; i < 16; ++i) {
            hostile.push_back(std::make_unique<RawClient>(harness.port));
            hostile.back()->send(c.opening);
        }
        ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 4; }));
        // Reopening before each exchange keeps the pending places contested in all 20 attempts and
        // not just in the first.
        for (int attempt = 0; attempt < 20; ++attempt) {
            reopenClosed();
            const RawResponse answer = harness.exchange(harness.request("GET", "/health"));
            ASSERT_EQ(answer.status, 200) << attempt << ": " << answer.raw.toStdString();
        }
        // A request with the token that waits for its body keeps its place meanwhile.
        RawClient slow(harness.port);
        slow.send(harness.request("POST", "/nope", {}, "Content-Type: application/json\r\nContent-Length: 2\r\n"));
        // Eight newcomers are twice the pending budget, enough to displace every pending
        // connection. The slow request has shown its token, so it must not be among those closed.
        for (int i = 0; i < 8; ++i) {
            hostile.push_back(std::make_unique<RawClient>(harness.port));
            hostile.back()->send(c.opening);
        }
        reopenClosed();
        slow.send("{}");
        ASSERT_TRUE(slow.readToEnd());
        // The unknown path gives 404, which here means that the request was served and not pushed
        // out.
        EXPECT_EQ(slow.response().status, 404);
    }
}

TEST(APIServer, TheConnectionWaitingLongestForItsHeaderMakesRoom)
{
    // The cap for admitted connections is well above the four used here, so the pending limit of
    // three is the one that acts.
    ServerHarness harness({.headerTimeoutMs = 60000,
                           .idleTimeoutMs = 60000,
                           .maxConnections = 8,
                           .lingerMs = 2000,
                           .requestTimeoutMs = 60000,
                           .maxPendingConnections = 3});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(harness.port));
        // Each is accepted before the next comes, so the order of arrival is known.
        ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == i + 1; }));
    }
    // The fourth connection exceeds the budget, and the first, which has waited longest, has to
    // go.
    clients.push_back(std::make_unique<RawClient>(harness.port));
    ASSERT_TRUE(waitUntil([&] { return clients[0]->closedByServer(); }));
    // It is closed without any answer, neither a 503 nor a 408.
    EXPECT_TRUE(clients[0]->received().isEmpty());
    // One left and one came in, so the count stays at the limit.
    EXPECT_EQ(harness.server->openConnections(), 3);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(clients[i]->closedByServer()) << i;
    }
    // A pending connection that completes its request is still served.
    clients[1]->send(harness.request("GET", "/health"));
    ASSERT_TRUE(clients[1]->readToEnd());
    EXPECT_EQ(clients[1]->response().status, 200);
}

// The highest descriptor number open now.
int highestDescriptor()
{
    int highest = 0;
    // The entries are named after the descriptor numbers. Reading the directory opens a descriptor
    // of its own, which may be counted too; the caller's fillers take up any number left free by
    // that.
    for (const QString &name :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        highest = std::max(highest, name.toInt());
    }
    return highest;
}

TEST(APIServer, RunningOutOfDescriptorsPausesAcceptingAndRecovers)
{
    LogCapture capture;
    ServerHarness harness;
    std::vector<int> sockets;
    // Made in advance, because no socket can be created once the limit is lowered. The clients
    // below take these over instead of opening their own.
    for (int i = 0; i < 3; ++i) {
        sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    std::vector<std::unique_ptr<RawClient>> clients;
    {
        // Nothing new may be opened: the limit sits just above the highest descriptor and every
        // lower free number is taken by a filler.
        rlimit old{};
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit tight = old;
        // The limit is one more than the highest number allowed: with 20 as the highest open
        // descriptor it becomes 21. Only the soft limit changes, so it can be raised again without
        // privileges.
        tight.rlim_cur = rlim_t(highestDescriptor() + 1);
        setrlimit(RLIMIT_NOFILE, &tight);
        std::vector<int> fillers;
        // dup hands out the lowest free number each time and fails once none is left below the
        // limit, which ends the loop.
        for (int fd = ::dup(sockets.front()); fd >= 0; fd = ::dup(sockets.front())) {
            fillers.push_back(fd);
        }
        // Connecting an existing socket needs no new descriptor, and the kernel completes the
        // connection in the listener's queue even though the server can't accept it yet.
        for (int fd : sockets) {
            clients.push_back(std::make_unique<RawClient>(harness.port, fd));
        }
        const QString line = QStringLiteral("[APIServer] Out of file descriptors; accepting again in 100 ms");
        // The result is kept and asserted only after the clean-up. A failing ASSERT leaves the
        // test at once, and the lowered limit and the fillers would then spoil every later test in
        // this process.
        const bool paused = waitUntil([&] { return capture.lines().contains(line); });
        for (int fd : fillers) {
            ::close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &old);
        ASSERT_TRUE(paused);
        EXPECT_EQ(harness.server->openConnections(), 0);
    }
    // The clients do not connect again: the waiting connections must be picked up when accepting
    // resumes.
    ASSERT_TRUE(waitUntil([&] { return harness.server->openConnections() == 3; }));
    for (auto &client : clients) {
        client->send(harness.request("GET", "/health"));
        ASSERT_TRUE(client->readToEnd());
        EXPECT_EQ(client->response().status, 200);
    }
}

TEST(APIServer, LogsOneLinePerRequestAndMarksMissingTokens)
{
    LogCapture capture;
    ServerHarness harness;
    harness.exchange(harness.request("GET", "/health?x=1"));
    harness.exchange("GET /nope HTTP/1.1\r\nHost: " + harness.hostHeader() + "\r\n\r\n");
    const QStringList lines = capture.lines();
    // The lines were read right after the exchanges without waiting, so a request has to be logged
    // by the time its answer is complete. The query is part of the logged target.
    EXPECT_TRUE(lines.contains(QStringLiteral("[APIServer] GET /health?x=1"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("[APIServer] GET /nope (no token)"))) << lines.join('\n').toStdString();
}

TEST(APIServer, StopClosesTheListenerAndASecondServerOnABusyPortReportsIt)
{
    ServerHarness harness;
    FakeState state;
    APIRouter router(&state, &state, QStringLiteral("1"));
    // The harness still listens on this port, so the second server can't take it. It gets a state
    // and a router of its own, declared before it so that they outlive it.
    APIServer second(harness.port, &router, kTestToken);
    second.start();
    EXPECT_FALSE(second.isRunning());
    ASSERT_TRUE(second.error().has_value());
    // What follows the prefix is the reason for the failure, which the test leaves open.
    EXPECT_TRUE(second.error()->startsWith(QStringLiteral("Failed to start API server: ")))
        << second.error()->toStdString();

    // The connection attempt follows at once, so the listener must be closed when stop returns.
    harness.server->stop();
    EXPECT_FALSE(harness.server->isRunning());
    RawClient client(harness.port);
    EXPECT_FALSE(client.connected());
}

} // namespace
} // namespace bramblet::test
