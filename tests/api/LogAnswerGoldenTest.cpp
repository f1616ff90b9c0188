// The service log answer over the real server, byte for byte: a fixture of lines with colours,
// unicode, control characters and both streams (one still waiting for the buffer's flush), read
// with every query parameter of the route. The literal texts below are what clients have always
// received; however the answer is made, these bytes must not change. Also: answers written while
// the buffer grows, flushes and trims under them stay whole and consistent.

#include "ApiTestSupport.h"
#include "StateHarness.h"
#include "support/Python3.h"

#include "api/AppStateAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Runs a real server over a state whose service log holds known lines, and compares the raw HTTP
// answers with texts written out by hand. GoldenLogApi builds the whole chain from state through
// bridge and router to server, and fills the buffer before the server starts. The parameterised
// cases name fixture lines by index and answerText joins the kLineText entries of those indexes,
// so fixtureLines and kLineText must keep the same order. Two of the other tests change the buffer
// or stop the server while requests are open, and check consistency there instead of exact bytes.
const QUuid kServiceId(QStringLiteral("{6f1c2a3e-0b4d-4e5f-8a9b-0c1d2e3f4a5b}"));
const QUuid kQuietId(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));

// One line to store. The id is spelled in lower case here although the answer writes it in upper
// case, so the two tables differ in that on purpose.
struct FixtureLine {
    const char *id;
    QDateTime at;
    QString content;
    bool isError;
};

// Oldest first. The last line is appended after the flush, so it is still pending.
QList<FixtureLine> fixtureLines()
{
    // The times test the conversion as well: 09:05:07.999 is cut to 09:05:07Z and not rounded up,
    // and 10:30 at an offset of 3600 seconds is written as 09:30:00Z. The last three lines fall in
    // the next year.
    const QDate day(2026, 12, 17);
    return {
        {"a0a0a0a0-0000-4000-8000-000000000001", QDateTime(day, QTime(9, 5, 7, 999), Qt::UTC),
         QStringLiteral("\u001b[32m\u2713\u001b[0m Compiled in 1.2s"), false},
        {"a0a0a0a0-0000-4000-8000-000000000002", QDateTime(day, QTime(9, 5, 8), Qt::UTC),
         QStringLiteral("Error: \"boom\" at C:\\app\\x.js \u2014 see http://localhost:3000/err"), true},
        {"a0a0a0a0-0000-4000-8000-000000000003", QDateTime(day, QTime(10, 30), QTimeZone(3600)),
         QStringLiteral("tab\there\rcr\u0001soh\u0007bel\u007fdel\bbs\fff\u001fus"), false},
        {"a0a0a0a0-0000-4000-8000-00000000000d", QDateTime(day, QTime(23, 59, 59), Qt::UTC), QString(), false},
        {"a0a0a0a0-0000-4000-8000-0000000000ef", QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC),
         QStringLiteral("\u65e5\u672c\u8a9e CAF\u00c9 \U0001F600"), true},
        {"a0a0a0a0-0000-4000-8000-000000000006", QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1), Qt::UTC),
         QStringLiteral("\u001b[1;31mWARN\u001b[0m caf\u00e9 ready"), false},
        {"a0a0a0a0-0000-4000-8000-000000000007", QDateTime(QDate(2027, 1, 1), QTime(0, 0, 2), Qt::UTC),
         QStringLiteral("pending line"), true},
    };
}

// Each line as the answer writes it, inside the "logs" list.
const char *const kLineText[] = {
    R"(    {
      "content" : "\u001b[32m✓\u001b[0m Compiled in 1.2s",
      "id" : "A0A0A0A0-0000-4000-8000-000000000001",
      "isError" : false,
      "stream" : "stdout",
      "timestamp" : "2026-12-17T09:05:07Z"
    })",
    R"(    {
      "content" : "Error: \"boom\" at C:\\app\\x.js — see http:\/\/localhost:3000\/err",
      "id" : "A0A0A0A0-0000-4000-8000-000000000002",
      "isError" : true,
      "stream" : "stderr",
      "timestamp" : "2026-12-17T09:05:08Z"
    })",
    R"(    {
      "content" : "tab\there\rcr\u0001soh\u0007bel)"
    "\x7f"
    R"(del\bbs\fff\u001fus",
      "id" : "A0A0A0A0-0000-4000-8000-000000000003",
      "isError" : false,
      "stream" : "stdout",
      "timestamp" : "2026-12-17T09:30:00Z"
    })",
    R"(    {
      "content" : "",
      "id" : "A0A0A0A0-0000-4000-8000-00000000000D",
      "isError" : false,
      "stream" : "stdout",
      "timestamp" : "2026-12-17T23:59:59Z"
    })",
    R"(    {
      "content" : "日本語 CAFÉ 😀",
      "id" : "A0A0A0A0-0000-4000-8000-0000000000EF",
      "isError" : true,
      "stream" : "stderr",
      "timestamp" : "2027-01-01T00:00:00Z"
    })",
    R"(    {
      "content" : "\u001b[1;31mWARN\u001b[0m café ready",
      "id" : "A0A0A0A0-0000-4000-8000-000000000006",
      "isError" : false,
      "stream" : "stdout",
      "timestamp" : "2027-01-01T00:00:01Z"
    })",
    R"(    {
      "content" : "pending line",
      "id" : "A0A0A0A0-0000-4000-8000-000000000007",
      "isError" : true,
      "stream" : "stderr",
      "timestamp" : "2027-01-01T00:00:02Z"
    })",
};

// The whole answer around the lines, as clients read it.
QByteArray answerText(const QList<int> &lines, int total, bool hasMore, const QByteArray &id, const QByteArray &name)
{
    // An empty list stays on one line as [], while a filled one has its brackets on separate
    // lines.
    QByteArray logs = "[]";
    if (!lines.isEmpty()) {
        QByteArrayList items;
        for (const int line : lines) {
            // The index is not checked, so a case may list only 0 to 6, the entries kLineText has.
            items.append(kLineText[line]);
        }
        logs = "[\n" + items.join(",\n") + "\n  ]";
    }
    // The keys stand in alphabetical order and no newline follows the last brace. The id and name
    // are pasted in as they are, so the caller must pass text already escaped for JSON.
    return "{\n  \"hasMore\" : " + QByteArray(hasMore ? "true" : "false") + ",\n  \"logs\" : " + logs +
        ",\n  \"projectId\" : \"" + id + "\",\n  \"projectName\" : \"" + name +
        "\",\n  \"total\" : " + QByteArray::number(total) + "\n}";
}

// A real state with the fixture service (and one that never ran) behind a real server.
struct GoldenLogApi {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // server goes before the router and bridge it works with, and the harness that made the state
    // goes last.
    StateHarness h;
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    LogBuffer *buffer = nullptr;

    GoldenLogApi()
    {
        state = &h.make();
        h.load();
        StateHarness::settle();
        // The slash, the space and the accented letter force a request by name to percent-encode
        // it, and the slash also has to be escaped in the answer.
        Service service = makeService(QStringLiteral("gold/api \u00e9"));
        service.id = kServiceId;
        Service quiet = makeService(QStringLiteral("quiet"));
        quiet.id = kQuietId;
        state->addWorkspace(makeWorkspace(QStringLiteral("Golden"), {service, quiet}));
        // This workspace is not given the service, so a query limited to it must fail to find an
        // id that exists elsewhere.
        state->addWorkspace(makeWorkspace(QStringLiteral("Other")));
        buffer = state->logBuffer(kServiceId);
        const QList<FixtureLine> lines = fixtureLines();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i + 1 == lines.size()) {
                buffer->flush();
            }
            LogEntry entry;
            entry.id = QUuid(QString::fromLatin1(lines[i].id));
            entry.timestamp = lines[i].at;
            entry.content = lines[i].content;
            entry.stream =
                lines[i].isError ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
            entry.projectId = kServiceId;
            buffer->append(entry);
        }
        // Each object is handed the ones made before it, and the routes are installed before the
        // server starts, so no request can meet a router without them.
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        // Port 0 asks the system for a free port, so the real one must be read from listeningPort.
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }

    // Writes the request by hand so that the target goes out byte for byte, percent escapes
    // included. The port is read at each call, so the text stays right after a test has replaced
    // the server.
    QByteArray request(const QByteArray &target) const
    {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server->listeningPort()) +
            "\r\nAuthorization: Bearer " + kTestToken.toUtf8() + "\r\n\r\n";
    }

    // Uses a new connection for each call. The result of readToEnd is not looked at here, so the
    // caller judges the answer by its status and body.
    RawResponse get(const QByteArray &target)
    {
        RawClient client(server->listeningPort());
        client.send(request(target));
        client.readToEnd(20000);
        return client.response();
    }
};

// The id as the answer writes it, in upper case and without braces. The same text is put into the
// request targets.
const QByteArray kServiceIdText = "6F1C2A3E-0B4D-4E5F-8A9B-0C1D2E3F4A5B";
// Already escaped for JSON: the bytes read gold\/api é, because the answer writes a slash with a
// backslash before it.
const QByteArray kServiceName = "gold\\/api é";

struct GoldenCase {
    const char *name;
    const char *target; // {id} is the fixture service's id
    QList<int> lines;   // fixture lines in the answer
    int total;
    bool hasMore;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by its name
// instead of dumping its bytes.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogAnswerGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(LogAnswerGolden, BytesAsClientsHaveAlwaysReadThem)
{
    GoldenLogApi api;
    ASSERT_TRUE(api.server->isRunning());
    const GoldenCase &c = GetParam();
    // A target without the {id} marker, such as the one that asks by name, goes out unchanged.
    // Each case reads the same service, so the expected id and name below are constants.
    const RawResponse response = api.get(QByteArray(c.target).replace("{id}", kServiceIdText));
    ASSERT_EQ(response.status, 200) << response.body.toStdString();
    const QByteArray expected = answerText(c.lines, c.total, c.hasMore, kServiceIdText, kServiceName);
    EXPECT_EQ(response.body, expected) << "got:\n" << response.body.toStdString();
    // The length must count bytes and not characters, since é alone takes two in UTF-8. The line
    // breaks on both sides make the whole header line match, so a longer number starting with the
    // same digits does not pass.
    EXPECT_TRUE(response.headerBlock.contains("\r\nContent-Length: " + QByteArray::number(expected.size()) + "\r\n"))
        << response.headerBlock.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    APIRecords, LogAnswerGolden,
    ::testing::Values(
        GoldenCase{"AllLinesPendingOneIncluded", "/projects/{id}/logs", {0, 1, 2, 3, 4, 5, 6}, 7, false},
        GoldenCase{"ByNameAndWorkspace",
                   "/projects/gold%2Fapi%20%C3%A9/logs?workspace=golden",
                   {0, 1, 2, 3, 4, 5, 6},
                   7,
                   false},
        GoldenCase{"ServicesPrefix", "/services/{id}/logs?limit=1", {6}, 7, true},
        GoldenCase{"LastTwo", "/projects/{id}/logs?limit=2", {5, 6}, 7, true},
        GoldenCase{"LimitPlusSign", "/projects/{id}/logs?limit=%2B3", {4, 5, 6}, 7, true},
        GoldenCase{"LimitZero", "/projects/{id}/logs?limit=0", {}, 7, true},
        GoldenCase{"LimitNegative", "/projects/{id}/logs?limit=-3", {}, 7, true},
        GoldenCase{"LimitNotANumber", "/projects/{id}/logs?limit=3x", {0, 1, 2, 3, 4, 5, 6}, 7, false},
        GoldenCase{"LimitHuge", "/projects/{id}/logs?limit=99999999999999999999", {0, 1, 2, 3, 4, 5, 6}, 7, false},
        GoldenCase{"StandardError", "/projects/{id}/logs?stream=stderr", {1, 4, 6}, 3, false},
        GoldenCase{"StandardOutputLastOne", "/projects/{id}/logs?stream=stdout&limit=1", {5}, 4, true},
        GoldenCase{"StreamOtherCaseIsBoth", "/projects/{id}/logs?stream=STDERR&limit=1", {6}, 7, true},
        GoldenCase{"ErrorsOnly", "/projects/{id}/logs?errors_only=true&limit=2", {4, 6}, 3, true},
        GoldenCase{"ErrorsOnlyAndStdout", "/projects/{id}/logs?errors_only=true&stream=stdout", {}, 0, false},
        GoldenCase{"SearchIgnoresCaseBeyondAscii", "/projects/{id}/logs?search=caf%C3%A9", {4, 5}, 2, false},
        GoldenCase{"SearchColouredText", "/projects/{id}/logs?search=%1B%5B32m%E2%9C%93", {0}, 1, false},
        GoldenCase{"SearchWithStream", "/projects/{id}/logs?search=E&stream=stderr&limit=1", {6}, 2, true},
        GoldenCase{"SearchNothing", "/projects/{id}/logs?search=absent", {}, 0, false},
        GoldenCase{"SearchEmptyIsNoFilter", "/projects/{id}/logs?search=&limit=1", {6}, 7, true}),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

// A service without lines is still found and answers 200 with an empty list and a total of 0. A
// service that exists but not in the workspace asked for answers 404, and the error repeats the id
// as it was sent.
TEST(LogAnswerGoldenEdges, ServiceThatNeverRanAndUnknownService)
{
    GoldenLogApi api;
    ASSERT_TRUE(api.server->isRunning());
    const RawResponse quiet = api.get("/projects/quiet/logs?limit=5&stream=stderr");
    EXPECT_EQ(quiet.status, 200);
    EXPECT_EQ(quiet.body, answerText({}, 0, false, "00000000-1111-2222-3333-444444444444", "quiet"));

    const RawResponse elsewhere = api.get("/projects/" + kServiceIdText + "/logs?workspace=Other");
    EXPECT_EQ(elsewhere.status, 404);
    EXPECT_EQ(elsewhere.body, "{\n  \"error\" : \"Project not found: " + kServiceIdText + "\"\n}");
}

// Reads the answer with a parser that is not Qt's, so the escapes have to be valid JSON for other
// readers too. Python's dumps escapes non-ASCII characters by default, so its output comes back as
// plain ASCII.
TEST(LogAnswerGoldenEdges, ContentReadsBackAsStoredWithPythonsJson)
{
    GoldenLogApi api;
    ASSERT_TRUE(api.server->isRunning());
    const RawResponse response = api.get("/projects/" + kServiceIdText + "/logs");
    ASSERT_EQ(response.status, 200);
    QProcess python;
    python.start(python3Program(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys; a=json.load(sys.stdin); "
                                 "print(json.dumps([l['content'] for l in a['logs']]))")});
    python.write(response.body);
    // json.load reads up to the end of its input, so Python would go on waiting if the channel
    // stayed open.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray contents = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    const QList<FixtureLine> lines = fixtureLines();
    // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(contents.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(contents[i].toString(), lines[i].content) << "line " << i;
    }
}

// Answers in flight while lines keep arriving, flushing and being trimmed: each answer is one
// consistent picture of the buffer (its lines are a run of consecutive numbers ending at the
// newest line it saw, and its total counts exactly what it listed), never a torn one.
TEST(LogAnswerGoldenEdges, AnswersStayWholeWhileTheBufferChanges)
{
    GoldenLogApi api;
    ASSERT_TRUE(api.server->isRunning());
    // Removes the fixture lines, whose contents carry no running number for the checks below.
    api.buffer->clear();
    api.buffer->setMaxCapacity(300);
    int next = 0;
    const auto appendLines = [&](int count) {
        // The counter next runs on from call to call, so the numbers stay consecutive across all
        // appends and the parity of a number tells its stream: odd ones are errors.
        for (int i = 0; i < count; ++i, ++next) {
            LogEntry entry;
            entry.content = QStringLiteral("line %1 \u00e9").arg(next);
            entry.stream = next % 2 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
            api.buffer->append(entry);
        }
    };
    // Goes 100 lines past the capacity, so trimming has already taken place before the first
    // request is sent.
    appendLines(400);
    api.buffer->flush();

    constexpr int kClients = 12;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int round = 0; round < 3; ++round) {
        // Each turn adds 37 lines and every third turn flushes, so requests go out with 0, 37 or
        // 74 lines appended since the last flush made here.
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<RawClient>(api.server->listeningPort()));
            // The limit lies far above what the buffer can hold here, so it cuts nothing and total
            // must equal the number of lines listed.
            clients.back()->send(api.request("/projects/" + kServiceIdText + "/logs?limit=100000"));
            appendLines(37);
            if (i % 3 == 0) {
                api.buffer->flush(); // trims to 300 as well
            }
            // One turn between clients lets some answers start while lines are still being added;
            // the checks below hold however many have started.
            QCoreApplication::processEvents();
        }
    }
    // Reading starts only after all 36 requests have been sent, so many connections are open
    // together while the buffer changes.
    for (const auto &client : clients) {
        ASSERT_TRUE(client->readToEnd(20000));
        const RawResponse response = client->response();
        ASSERT_EQ(response.status, 200) << response.raw.left(300).toStdString();
        const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
        const QJsonArray logs = answer.value(QStringLiteral("logs")).toArray();
        ASSERT_FALSE(logs.isEmpty());
        EXPECT_EQ(answer.value(QStringLiteral("total")).toInt(), logs.size());
        // A value of -1 means that no line has been seen yet. Which number comes first depends on
        // what was trimmed, so only the later ones are checked: after 140 the next must be 141.
        int expected = -1;
        for (const QJsonValue &line : logs) {
            const QString content = line.toObject().value(QStringLiteral("content")).toString();
            const int number = content.section(u' ', 1, 1).toInt();
            if (expected >= 0) {
                ASSERT_EQ(number, expected) << content.toStdString();
            }
            EXPECT_EQ(line.toObject().value(QStringLiteral("isError")).toBool(), number % 2 == 1);
            expected = number + 1;
        }
    }
}

// Large answers still being written when the server stops: every client sees its connection end
// (with no answer, a whole one, or one cut short of its Content-Length, never a wrong one), and a
// new server on the same state answers again.
TEST(LogAnswerGoldenEdges, StopWhileLargeAnswersAreBeingWritten)
{
    GoldenLogApi api;
    ASSERT_TRUE(api.server->isRunning());
    api.buffer->clear();
    // Room for all the lines added below, so that the total at the end of the test can be checked
    // exactly.
    api.buffer->setMaxCapacity(20000);
    for (int i = 0; i < 20000; ++i) {
        LogEntry entry;
        // The fourfold text with its colour escapes and accents brings an answer with all the
        // lines to several megabytes, which takes a while to write and leaves time to stop the
        // server midway.
        entry.content = QStringLiteral("\u001b[33mline %1\u001b[0m \u00e9\u00e9\u00e9 ").arg(i).repeated(4);
        api.buffer->append(entry);
    }
    api.buffer->flush();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<RawClient>(api.server->listeningPort()));
        clients.back()->send(api.request("/projects/" + kServiceIdText + "/logs?limit=20000"));
    }
    // Some requests reach the router and their answers start to arrive, then the server stops.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &client : clients) {
            client->closedByServer();
            // The first bytes at one client are enough to go on. The other answers may then be at
            // any stage, which is why three outcomes are accepted below.
            if (!client->received().isEmpty()) {
                return true;
            }
        }
        return false;
    }));
    // Only the server is destroyed. The router, the bridge and the state stay alive for the server
    // started at the end.
    api.server.reset();
    for (const auto &client : clients) {
        // This must hold for clients without an answer too, as a connection left open by the stop
        // would run into the time limit.
        EXPECT_TRUE(client->readToEnd(20000));
        // No answer, an answer cut short by the stop (shorter than its Content-Length), or a whole one.
        const RawResponse response = client->response();
        if (response.status == 0) {
            continue;
        }
        EXPECT_EQ(response.status, 200);
        const qsizetype at = response.headerBlock.indexOf("Content-Length: ");
        ASSERT_GE(at, 0) << response.headerBlock.toStdString();
        // The search text is 16 characters long, so mid begins at the first digit, and the split
        // drops everything from the carriage return on.
        const qsizetype length = response.headerBlock.mid(at + 16).split('\r').first().toLongLong();
        ASSERT_LE(response.body.size(), length);
        // Only a body of full length has to parse, since one that was cut short is no complete
        // JSON object.
        if (response.body.size() == length) {
            EXPECT_TRUE(QJsonDocument::fromJson(response.body).isObject()) << response.raw.left(200).toStdString();
        }
    }

    // Takes the same router as the first server, which shows that the stop left router and state
    // usable. The port may differ from the earlier one, and get reads the new one.
    api.server = std::make_unique<APIServer>(0, api.router.get(), kTestToken);
    api.server->start();
    const RawResponse again = api.get("/projects/" + kServiceIdText + "/logs?limit=1");
    EXPECT_EQ(again.status, 200);
    // The limit of 1 cuts only the list; the total still counts all the stored lines.
    EXPECT_EQ(QJsonDocument::fromJson(again.body).object().value(QStringLiteral("total")).toInt(), 20000);
}

} // namespace
} // namespace bramblet::test
