// The program itself, fed raw lines on standard input as an agent program would: what comes back
// on standard output, line by line, and that nothing else is written and the exit status is 0.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Runs the built server as a child process for each table row and compares its answers with the
// expected JSON-RPC messages. runProgram() starts it, writes the entire input, closes the input
// channel, waits for the end and splits the output into lines; the row test then checks exit
// status, error output and line count before the contents. An empty answer list means that the
// input must stay unanswered, as for notifications. Each run starts a new process, so no session
// state passes from one case to another.
struct ProtocolCase {
    const char *name;
    QByteArray input;
    QList<QByteArray> answers; // each compared as JSON
};

// googletest finds this by the argument's type and prints the name; otherwise it would show the
// raw bytes of the struct.
void PrintTo(const ProtocolCase &c, std::ostream *os)
{
    *os << c.name;
}

struct ProgramRun {
    QList<QByteArray> lines;
    QByteArray errors;
    int exitCode = -1;
};

ProgramRun runProgram(const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BRAMBLET_API_PORT"), QStringLiteral("1")); // never a real application
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BRAMBLET_MCP_PROGRAM), {});
    process.write(input);
    // Gives the program its end of input once the written data has been delivered. Without it the
    // program would keep waiting for more lines, and a last line without a line feed would never
    // count as complete.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    ProgramRun run;
    QByteArray out = process.readAllStandardOutput();
    // The last line feed ends a line and does not begin another. Left in, it would make split()
    // add an empty element, so two answers would count as three. An extra blank line in the output
    // still shows up.
    if (out.endsWith('\n')) {
        out.chop(1);
    }
    // Splitting an empty array gives one empty element, not none, and cases without answers need a
    // count of 0.
    run.lines = out.isEmpty() ? QList<QByteArray>{} : out.split('\n');
    run.errors = process.readAllStandardError();
    // A crash gives -1, so it can't pass for status 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Adds the version member and the braces, so "id":5 becomes {"jsonrpc":"2.0","id":5}. The argument
// must hold at least one member, since a comma comes before it.
QByteArray request(const QByteArray &idAndRest)
{
    return R"({"jsonrpc":"2.0",)" + idAndRest + "}";
}

// Stays well below the cap but is much larger than a pipe's usual buffer, so the line reaches the
// program in pieces.
const QByteArray longText(2 * 1024 * 1024, 'x');
// The longest line the program reads is 16 MiB; request() and the pad's key add 65 bytes.
const QByteArray padToTheCap(16 * 1024 * 1024 - 65, 'x');

// The 65 bytes taken off the pad are 17 for the opening that request() writes, 45 for the members
// up to the pad's opening quote and 3 for the closing quote and braces, so changing that id or
// method changes the sum. 9007199254740993 is 2^53 + 1, which a double would round to
// 9007199254740992, so ids have to survive as integers. Where the id can't be used, the error
// carries null; where it is readable, as with array params, it is returned.
const ProtocolCase protocolCases[] = {
    {"EmptyLineIsSkipped", "\n", {}},
    {"BlankLineIsAParseError",
     "   \n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"}},
    {"NotJsonThenGoesOn",
     "nope\n" + request(R"("id":1,"method":"ping")") + "\n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
      R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
    {"BatchIsOneInvalidRequest",
     "[" + request(R"("id":1,"method":"ping")") + "]\n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"}},
    {"IdOfEachType",
     request(R"("id":7,"method":"ping")") + "\n" + request(R"("id":"7","method":"ping")") + "\n" +
         request(R"("id":9007199254740993,"method":"ping")") + "\n",
     {R"({"jsonrpc":"2.0","id":7,"result":{}})", R"({"jsonrpc":"2.0","id":"7","result":{}})",
      R"({"jsonrpc":"2.0","id":9007199254740993,"result":{}})"}},
    {"NullIdIsInvalid",
     request(R"("id":null,"method":"ping")") + "\n" + request(R"("id":null,"method":"tools/list")") + "\n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})",
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"}},
    {"FractionalIdIsInvalid",
     request(R"("id":1.5,"method":"ping")") + "\n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"}},
    {"BooleanIdIsInvalid",
     request(R"("id":true,"method":"ping")") + "\n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"}},
    {"ArrayParamsKeepTheReadableId",
     request(R"("id":4,"method":"ping","params":[])") + "\n",
     {R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request"}})"}},
    {"MissingMethodIsInvalid",
     request(R"("id":5)") + "\n",
     {R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"}},
    {"NotificationsGetNoAnswer",
     request(R"("method":"notifications/initialized")") + "\n" +
         request(R"("method":"notifications/cancelled","params":{"requestId":1})") + "\n" +
         request(R"("method":"no/such/method")") + "\n" + request(R"("method":"tools/call","params":{"name":"help"})") +
         "\n",
     {}},
    {"ResponsesFromTheClientAreIgnored",
     R"({"jsonrpc":"2.0","id":3,"result":{}})"
     "\n",
     {}},
    {"UnknownMethodWithId",
     request(R"("id":2,"method":"Ping")") + "\n",
     {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}})"}},
    {"InitializedSentWithIdStillAnswered",
     request(R"("id":6,"method":"notifications/initialized")") + "\n",
     {R"({"jsonrpc":"2.0","id":6,"result":{}})"}},
    {"InitializeIgnoresTheOfferedVersion",
     request(
         R"("id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{},"clientInfo":{"name":"t","version":"1"}})") +
         "\n" + request(R"("id":2,"method":"initialize")") + "\n",
     {R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"bramblet","version":"1.0.0"}}})",
      R"({"jsonrpc":"2.0","id":2,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"bramblet","version":"1.0.0"}}})"}},
    {"ToolsCallWithoutName",
     request(R"("id":1,"method":"tools/call")") + "\n" + request(R"("id":2,"method":"tools/call","params":{})") + "\n" +
         request(R"("id":3,"method":"tools/call","params":{"name":5})") + "\n",
     {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Missing tool name"}})",
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Missing tool name"}})",
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Missing tool name"}})"}},
    {"ArrayArgumentsRunWithoutArguments",
     request(R"("id":1,"method":"tools/call","params":{"name":"get_layout_projects","arguments":["x"]})") + "\n",
     {R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Error: Missing required parameter: layout"}],"isError":true}})"}},
    {"UnknownToolIsAToolResult",
     request(R"("id":1,"method":"tools/call","params":{"name":"nope"})") + "\n",
     {R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Error: Unknown tool: nope"}],"isError":true}})"}},
    {"CarriageReturnAndNoFinalLineFeed",
     request(R"("id":1,"method":"ping")") + "\r\n" + request(R"("id":2,"method":"ping")"),
     {R"({"jsonrpc":"2.0","id":1,"result":{}})", R"({"jsonrpc":"2.0","id":2,"result":{}})"}},
    {"VeryLongLine",
     request(R"("id":"long","method":"ping","params":{"pad":")" + longText + "\"}") + "\n",
     {R"({"jsonrpc":"2.0","id":"long","result":{}})"}},
    {"LineOneByteOverTheCapIsAParseErrorAndTheNextIsRead",
     request(R"("id":"long","method":"ping","params":{"pad":")" + padToTheCap + "x" + "\"}") + "\n" +
         request(R"("id":2,"method":"ping")") + "\n",
     {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
      R"({"jsonrpc":"2.0","id":2,"result":{}})"}},
    {"LineAtTheCapIsRead",
     request(R"("id":"long","method":"ping","params":{"pad":")" + padToTheCap + "\"}") + "\n",
     {R"({"jsonrpc":"2.0","id":"long","result":{}})"}},
    {"InvalidUtf8IsReplacedNotFatal",
     request("\"id\":\"\xff\",\"method\":\"ping\"") + "\n",
     {R"({"jsonrpc":"2.0","id":"\ufffd","result":{}})"}},
};

class RawLines : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(RawLines, AreAnsweredAsJsonRpcSays)
{
    const ProtocolCase &c = GetParam();
    const ProgramRun run = runProgram(c.input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.constData();
    // The count comes first and stops the test, as the loop reads both lists by the same index.
    ASSERT_EQ(run.lines.size(), c.answers.size());
    for (qsizetype i = 0; i < c.answers.size(); ++i) {
        // Parsed documents are compared, so member order and spacing are free. A line that isn't
        // JSON parses to a null document and matches none of the answers.
        EXPECT_EQ(QJsonDocument::fromJson(run.lines[i]), QJsonDocument::fromJson(c.answers[i]))
            << run.lines[i].constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Protocol, RawLines, ::testing::ValuesIn(protocolCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ToolsList, IsTheSameWithoutInitializeAndEveryTime)
{
    const QByteArray ask = request(R"("id":1,"method":"tools/list")") + "\n";
    // The same request twice in one run, with no initialize before it; equal ids make the two
    // answers comparable byte for byte.
    const ProgramRun run = runProgram(ask + ask);
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_EQ(run.lines[0], run.lines[1]);
    const QJsonArray tools = QJsonDocument::fromJson(run.lines[0]).object()["result"].toObject()["tools"].toArray();
    EXPECT_EQ(tools.size(), 96);
    EXPECT_EQ(tools.first().toObject()["name"].toString(), QStringLiteral("list_workspaces"));
    EXPECT_EQ(tools.last().toObject()["name"].toString(), QStringLiteral("set_theme"));
}

} // namespace
