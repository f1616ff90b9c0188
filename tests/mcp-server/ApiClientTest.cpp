// Where the client connects and what it carries: the published port, the token file, the one
// strict encoder for hostile names, the forwarding of browser and device tools, error answers and
// the wait limit of a tool call.

#include "McpTestSupport.h"

#include "Errors.h"
#include "HTTPClient.h"
#include "ToolCatalogues.h"
#include "UrlEncoding.h"

#include <QDir>
#include <QUrl>

using namespace bramblet::mcp;

namespace {

// A well-formed answer to a stop call, shared by tests that mainly look at the request sent. Its
// "previousState" is where the "(was running)" of the tool's text comes from.
// RestartLayoutGoesOnPastAFailedRestart also returns it for a restart, where the successful status
// is what counts.
const char *const stopped =
    R"({"message":"m","projectId":"1","projectName":"api","previousState":"running","action":"stop"})";

// --- The strict encoder -------------------------------------------------------------------------

struct HostileName {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    // UTF-8 bytes, read with fromUtf8, so a character outside ASCII is written as its bytes.
    const char *text;
    const char *encoded;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of the struct. Without it a failure would show the raw bytes of the struct.
void PrintTo(const HostileName &c, std::ostream *os)
{
    *os << c.name;
}

// Encoding works on UTF-8 bytes, so the one character é becomes the two escapes %C3%A9. A blank
// becomes %20 and not a plus sign, and a percent sign is itself escaped, or "100%" could not be
// decoded again. Letters, digits and "-", "_", ".", "~" stay as they are. The last row holds
// characters that a more lenient encoder would leave alone in a path or query.
const HostileName hostileNames[] = {
    {"Ampersand", "R&D", "R%26D"},
    {"EqualsAndPlus", "a=b+c", "a%3Db%2Bc"},
    {"Percent", "100%", "100%25"},
    {"Slash", "web/api", "web%2Fapi"},
    {"QuestionAndHash", "what?#x", "what%3F%23x"},
    {"SemicolonAndBlank", "a; b", "a%3B%20b"},
    {"NonAscii", "caf\xc3\xa9", "caf%C3%A9"},
    {"Unreserved", "A-z_0.9~", "A-z_0.9~"},
    {"SubDelimiters", "!$'()*,:@", "%21%24%27%28%29%2A%2C%3A%40"},
};

// The first base supplies the fake server and the handlers, the second supplies GetParam(), which
// TEST_P needs.
class HostileNames : public McpApiFixture, public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileNames, StayOneValueInEveryPathAndQuery)
{
    const HostileName &c = GetParam();
    // The encoder is checked alone first, so that a failure here can be told from one in the way
    // the tool builds its request.
    EXPECT_EQ(percentEncoded(QString::fromUtf8(c.text)), QString::fromLatin1(c.encoded));

    server.answerAlways(200, stopped);
    // The same name goes in as project and as workspace, so one call tests both places it can
    // land: a segment of the path and a value in the query.
    QJsonObject arguments{{QStringLiteral("project"), QString::fromUtf8(c.text)},
                          {QStringLiteral("workspace"), QString::fromUtf8(c.text)}};
    handlers.handleToolCall(QStringLiteral("stop_project"), arguments);
    // A fatal check, because first() below may not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    // For "R&D" this is /projects/R%26D/stop?workspace=R%26D.
    const QByteArray expected = QByteArray("/projects/") + c.encoded + "/stop?workspace=" + c.encoded;
    EXPECT_EQ(server.requests().first().target, expected);

    // What the application decodes is the name itself, not a name cut at "&" or "=".
    const QUrl url(QString::fromLatin1("http://h") + QString::fromLatin1(server.requests().first().target));
    // The query is kept encoded so that an equals sign inside the name still reads %3D. For
    // "a=b+c" the query is workspace=a%3Db%2Bc, where the only bare "=" is the separator counted
    // below.
    const QString query = url.query(QUrl::FullyEncoded);
    ASSERT_EQ(query.count(QLatin1Char('=')), 1);
    // Takes what follows the separator and decodes it once. fromPercentEncoding leaves a plus sign
    // alone, so the plus in "a=b+c" comes back only because it was sent as %2B.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.section(QLatin1Char('='), 1).toLatin1()), QString::fromUtf8(c.text));
}

// The lambda replaces the index GoogleTest would append with the name of the row, giving for
// example Encoder/HostileNames.StayOneValueInEveryPathAndQuery/Ampersand.
INSTANTIATE_TEST_SUITE_P(Encoder, HostileNames, ::testing::ValuesIn(hostileNames),
                         [](const auto &info) { return std::string(info.param.name); });

// The client's calls against a live stand-in of the API.
class McpApiClientCalls : public McpApiFixture {};

TEST_F(McpApiClientCalls, StateFilterIsEncodedToo)
{
    // The filter passed below holds "&" and "=". Sent unescaped it would arrive as two parameters,
    // state=running and workspace_id=Other. The empty list is a valid answer and has a text of its
    // own, not an error.
    server.answerAlways(200, R"({"projects":[]})");
    EXPECT_EQ(textOf(call("list_projects", R"({"state":"running&workspace_id=Other"})")),
              QStringLiteral("No projects found matching the criteria."));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/projects?state=running%26workspace_id%3DOther"));
}

// --- Token file ---------------------------------------------------------------------------------

struct TokenCase {
    const char *name;
    std::optional<QByteArray> content; // nullopt: no file; "<dir>": a folder where the file should be
    QByteArray authorization;          // empty: no header at all
};

void PrintTo(const TokenCase &c, std::ostream *os)
{
    *os << c.name;
}

class TokenFiles : public McpApiFixture, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenFiles, DecideTheAuthorizationHeader)
{
    const TokenCase &c = GetParam();
    // Clears the path first, so that "Missing" really has no file and mkpath can create a folder
    // of that name.
    QFile::remove(tokenPath());
    // An empty optional compares unequal to any value, so the "Missing" row takes neither branch
    // and leaves the path free.
    if (c.content == QByteArray("<dir>")) {
        ASSERT_TRUE(QDir().mkpath(tokenPath()));
    } else if (c.content) {
        writeFile(tokenPath(), *c.content);
    }
    // Answering 401 lets one call check both sides: the header that went out, and that status and
    // body are passed on in the tool's error text.
    server.answerAlways(401, R"({"error":"Unauthorized"})");
    const MCPToolCallResult result = call("stop_project", R"({"project":"api"})");
    ASSERT_EQ(server.requests().size(), 1) << "the request is sent with or without a token";
    // value() gives an empty array for a header that was not sent, which is what the rows without
    // a usable token expect.
    EXPECT_EQ(server.requests().first().headers.value("authorization"), c.authorization);
    EXPECT_EQ(textOf(result), QStringLiteral("Error: API error: HTTP 401: {\"error\":\"Unauthorized\"}"));
    EXPECT_TRUE(result.isError.value_or(false));
}

// A missing file, a folder in its place and a file of blanks all lead to a request without a
// token, not to a failed call. Surrounding white space is cut, so "abc\n" is sent as "Bearer abc"
// and no line feed gets into the header. The byte FF is not valid UTF-8 and is sent as the
// replacement character U+FFFD, whose bytes are EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Token, TokenFiles,
    ::testing::Values(TokenCase{"Missing", std::nullopt, {}}, TokenCase{"UnreadableFolder", QByteArray("<dir>"), {}},
                      TokenCase{"OnlyBlanks", QByteArray(" \n\t\n"), {}},
                      TokenCase{"TrailingLineFeedTrimmed", QByteArray("abc\n"), "Bearer abc"},
                      TokenCase{"InvalidUtf8Replaced", QByteArray("ab\xff"), "Bearer ab\xef\xbf\xbd"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ApiTokenFile, EmptyVariableMeansTheDefaultProfile)
{
    qputenv("BRAMBLET_API_TOKEN_FILE", "");
    EXPECT_EQ(apiTokenFilePath(), QDir::homePath() + QStringLiteral("/.bramblet/profiles/default/api-token"));
    // The port file is looked for in the same profile folder as the token file.
    EXPECT_EQ(apiPortFilePath(), QDir::homePath() + QStringLiteral("/.bramblet/profiles/default/api-port"));
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run after this one.
    qunsetenv("BRAMBLET_API_TOKEN_FILE");
}

// --- The published port -------------------------------------------------------------------------

TEST_F(McpApiClientCalls, PortFileBesideTheTokenIsUsed)
{
    // No port is set in this test, so the request can reach this server only through the port file
    // the fixture has already published.
    server.answerAlways(200, stopped);
    EXPECT_EQ(textOf(call("stop_project", R"({"project":"api"})")), QStringLiteral("Stopping \"api\" (was running)."));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(McpApiClientCalls, EnvironmentPortWinsOverTheFile)
{
    // A second server on a port of its own. The port file still names the fixture's server, so
    // which of the two gets the request shows which source won.
    FakeApiServer other;
    other.answerAlways(200, stopped);
    qputenv("BRAMBLET_API_PORT", QByteArray::number(other.port()));
    call("stop_project", R"({"project":"api"})");
    EXPECT_EQ(other.requests().size(), 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Without a published port the API is off: nothing is sent, so the token reaches no other program that
// listens on the usual port.
TEST_F(McpApiClientCalls, NeitherMeansTheAPIIsOffAndNothingIsSent)
{
    const QString portFile = profile.filePath(QStringLiteral("api-port"));
    QFile::remove(portFile);
    // The three tools stand for different kinds of call: a list, an action on one service and a
    // forwarded browser tool. The same refusal is expected from each, so the check for a port may
    // not be left to one kind.
    for (const char *tool : {"list_workspaces", "stop_project", "browser_tabs"}) {
        const MCPToolCallResult result = call(tool, R"({"project":"api"})");
        EXPECT_TRUE(result.isError.value_or(false)) << tool;
        EXPECT_EQ(textOf(result),
                  QStringLiteral("Error: Bramblet's API is off: Bramblet writes %1 while its API runs, and it "
                                 "is not there. Start Bramblet and turn the API on in its settings.")
                      .arg(portFile))
            << tool;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

struct BadPort {
    const char *name;
    const char *fileContent; // nullptr: no file
    const char *environment; // nullptr: unset
    // %1 is replaced by the path of the port file, which is known only when the test runs.
    const char *error;
};

void PrintTo(const BadPort &c, std::ostream *os)
{
    *os << c.name;
}

class BadPorts : public McpApiFixture, public ::testing::WithParamInterface<BadPort> {};

TEST_P(BadPorts, AreRefusedAndNothingIsSent)
{
    const BadPort &c = GetParam();
    const QString portFile = profile.filePath(QStringLiteral("api-port"));
    // Removes the valid port the fixture published. Otherwise a row without file content would
    // reach the server.
    QFile::remove(portFile);
    if (c.fileContent != nullptr) {
        writeFile(portFile, c.fileContent);
    }
    if (c.environment != nullptr) {
        qputenv("BRAMBLET_API_PORT", c.environment);
    }
    for (const char *tool : {"stop_project", "browser_tabs", "list_jobs"}) {
        const MCPToolCallResult result = call(tool, R"({"project":"api"})");
        EXPECT_EQ(textOf(result), QString::fromUtf8(c.error).arg(portFile)) << tool;
        EXPECT_TRUE(result.isError.value_or(false));
    }
    // The fixture's server is still running here, so an empty list shows that the calls stopped
    // before connecting and did not fall back to another port.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A port must be a whole number from 1 to 65535, so "0" and "70000" are refused like "nine". The
// last row has a readable number in the file and "12ab" in the environment: the environment is
// still the source used, its value is not cut to 12, and the file does not serve as a fallback.
INSTANTIATE_TEST_SUITE_P(
    Port, BadPorts,
    ::testing::Values(
        BadPort{"FileNotANumber", "nine\n", nullptr, "Error: HTTP error: The port file %1 does not hold a port number"},
        BadPort{"FilePortZero", "0", nullptr, "Error: HTTP error: The port file %1 does not hold a port number"},
        BadPort{"FileTooLarge", "70000", nullptr, "Error: HTTP error: The port file %1 does not hold a port number"},
        BadPort{"EnvironmentNotANumber", "1", "12ab",
                "Error: HTTP error: BRAMBLET_API_PORT is not a port number: \"12ab\""}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Browser and device forwarding --------------------------------------------------------------

struct ForwardCase {
    const char *name;
    const char *tool;
    const char *arguments;
    const char *target;
    // The JSON the server must receive. It is compared after parsing, so spacing and the order of
    // keys do not matter.
    const char *body;
    int status;
    const char *answer;
    // The exact items the result must hold, in order, after entries that cannot be used were left
    // out.
    QList<ToolContent> content;
    // The expected error flag, where a result without the flag counts as false.
    bool isError;
};

void PrintTo(const ForwardCase &c, std::ostream *os)
{
    *os << c.name;
}

// The text for an answer that came with status 200 but whose body lacks a readable "content" list.
const QString unexpected = QStringLiteral("Error: HTTP error: Unexpected response from Bramblet");

// The path comes from the tool's name, split at the underscore after the family: device_tap is
// posted to /device/tap.
class Forwarding : public McpApiFixture, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(Forwarding, PostsTheArgumentsAndPassesTheContentOn)
{
    const ForwardCase &c = GetParam();
    server.answerAlways(c.status, c.answer);
    const MCPToolCallResult result = call(c.tool, c.arguments);
    EXPECT_EQ(result.content, c.content);
    EXPECT_EQ(result.isError.value_or(false), c.isError);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("POST"));
    EXPECT_EQ(server.requests().first().target, QByteArray(c.target));
    // A request without a body parses as a null document here, which equals none of the expected
    // objects, so the row fails instead of crashing.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body.value_or("")),
              QJsonDocument::fromJson(QByteArray(c.body)));
}

// With an agent session set, its id replaces the caller's, so "mine" goes out as "AGENT-1". Of the
// four screenshot items, the video and the image without data are dropped, the text without a
// value becomes an empty text, and the image without a type is given as image/jpeg. An "isError"
// of "yes" is not a boolean and counts as false. An empty "content" list is a valid result, while
// a missing list, or one holding a plain string, is an error. For status 500 and 404 the body is
// quoted unparsed.
INSTANTIATE_TEST_SUITE_P(
    BrowserAndDevice, Forwarding,
    ::testing::Values(
        ForwardCase{"NavigateWithSession",
                    "browser_navigate",
                    R"({"url":"localhost:3000","agentSessionId":"mine"})",
                    "/browser/navigate",
                    R"({"url":"localhost:3000","agentSessionId":"AGENT-1"})",
                    200,
                    R"({"content":[{"type":"text","text":"Loaded"}]})",
                    {ToolContent::textItem("Loaded")},
                    false},
        ForwardCase{
            "ScreenshotItemsInOrder",
            "device_screenshot",
            "{}",
            "/device/screenshot",
            R"({"agentSessionId":"AGENT-1"})",
            200,
            R"({"content":[{"type":"image","data":"AAA"},{"type":"video","data":"x"},{"type":"image"},{"type":"text"}],"isError":"yes"})",
            {ToolContent{"image", std::nullopt, "AAA", "image/jpeg"}, ToolContent::textItem("")},
            false},
        ForwardCase{"ApplicationSaysError",
                    "browser_click",
                    R"({"ref":"e1"})",
                    "/browser/click",
                    R"({"ref":"e1","agentSessionId":"AGENT-1"})",
                    200,
                    R"({"content":[{"type":"text","text":"No such element"}],"isError":true})",
                    {ToolContent::textItem("No such element")},
                    true},
        ForwardCase{"EmptyToolName",
                    "browser_",
                    "{}",
                    "/browser/",
                    R"({"agentSessionId":"AGENT-1"})",
                    200,
                    R"({"content":[]})",
                    {},
                    false},
        ForwardCase{"ContentMissing",
                    "browser_tabs",
                    "{}",
                    "/browser/tabs",
                    R"({"agentSessionId":"AGENT-1"})",
                    200,
                    R"({"isError":true})",
                    {ToolContent::textItem(unexpected)},
                    true},
        ForwardCase{"ContentHoldsText",
                    "browser_tabs",
                    "{}",
                    "/browser/tabs",
                    R"({"agentSessionId":"AGENT-1"})",
                    200,
                    R"({"content":["x"]})",
                    {ToolContent::textItem(unexpected)},
                    true},
        ForwardCase{"ServerErrorWithBody",
                    "device_tap",
                    R"({"x":1.5,"y":2})",
                    "/device/tap",
                    R"({"x":1.5,"y":2,"agentSessionId":"AGENT-1"})",
                    500,
                    "boom",
                    {ToolContent::textItem("Error: API error: HTTP 500: boom")},
                    true},
        ForwardCase{"NotFoundRouteYet",
                    "device_home",
                    "{}",
                    "/device/home",
                    R"({"agentSessionId":"AGENT-1"})",
                    404,
                    R"({"error":"Not found"})",
                    {ToolContent::textItem(R"(Error: API error: HTTP 404: {"error":"Not found"})")},
                    true}),
    [](const auto &info) { return std::string(info.param.name); });

// Every tool of the main catalogue reaches its own answer: with no arguments and an API that knows
// no route, each says what is missing or what the API said, never that the tool is unknown.
TEST_F(McpApiClientCalls, EveryMainCatalogueToolHasItsAnswer)
{
    server.answerAlways(404, R"({"error":"Not found"})");
    for (const ToolDefinition &tool : mainToolDefinitions()) {
        const QString text = textOf(handlers.handleToolCall(tool.name, argumentsOf("{}")));
        EXPECT_FALSE(text.isEmpty()) << tool.name.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown tool")))
            << tool.name.toStdString() << ": " << text.toStdString();
    }
}

TEST_F(McpApiClientCalls, WithoutAgentSessionTheArgumentsGoAsGiven)
{
    // The first option is the agent session and the second the wait limit. With no session there
    // is nothing to put in place of the caller's "agentSessionId", so "mine" is passed on, unlike
    // in the NavigateWithSession row.
    MCPHandlers plain(MCPHandlers::Options{std::nullopt, std::nullopt});
    server.answerAlways(200, R"({"content":[]})");
    plain.handleToolCall(QStringLiteral("browser_navigate"), argumentsOf(R"({"url":"x","agentSessionId":"mine"})"));
    plain.handleToolCall(QStringLiteral("browser_tabs"), std::nullopt);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(*server.requests()[0].body),
              QJsonDocument::fromJson(R"({"url":"x","agentSessionId":"mine"})"));
    // A call without arguments still posts an empty object, not an empty body.
    EXPECT_EQ(*server.requests()[1].body, QByteArray("{}"));
}

TEST_F(McpApiClientCalls, NothingListeningNamesThePublishedPort)
{
    // Borrows a port from a server that is destroyed at the end of the block. The number is then a
    // real one on which nothing listens any more.
    quint16 closedPort = 0;
    {
        FakeApiServer gone;
        closedPort = gone.port();
    }
    // Overwrites the fixture's port, so that the client does find a published port and fails only
    // on connecting.
    writeFile(profile.filePath(QStringLiteral("api-port")), QByteArray::number(closedPort));
    EXPECT_EQ(textOf(call("browser_tabs")),
              QStringLiteral("Error: Bramblet is not running (nothing on 127.0.0.1:%1).").arg(closedPort));
    EXPECT_EQ(textOf(call("device_home")),
              QStringLiteral("Error: Bramblet is not running (nothing on 127.0.0.1:%1).").arg(closedPort));
    // Tools that are not forwarded report a failed connection in other words, and only the
    // beginning of that text is fixed here.
    EXPECT_TRUE(textOf(call("list_workspaces")).startsWith(QStringLiteral("Error: Could not connect")));
}

// --- Answers that do not read, and the wait limit -----------------------------------------------

TEST_F(McpApiClientCalls, AnswerThatDoesNotReadFailsTheWholeList)
{
    // The pid 3000000000 is valid JSON but above 2147483647, the largest signed 32-bit value. The
    // reader refuses it instead of wrapping it round, and the message gives the path to the value.
    server.answerAlways(
        200,
        R"({"projects":[{"id":"1","name":"a","state":"s","pid":3000000000,"hasErrors":false,"canStart":true,"canStop":true,"canRestart":true}]})");
    EXPECT_EQ(textOf(call("list_projects")),
              QStringLiteral("Error: The value \"projects[0].pid\" in the answer is not a 32-bit integer"));
    // The crash carries "isApp" where the reader wants "is_app". Crash entries use another
    // spelling of keys than services, which have "hasErrors" and "canStart", so the two may not be
    // unified on one side only.
    server.answerAlways(
        200,
        R"({"crashes":[{"device":{"platform":"ios","id":"U","name":"n"},"time":"t","process":"p","isApp":true,"reason":"r","details":[]}],"total":1,"minutes":60,"errors":[]})");
    EXPECT_EQ(textOf(call("get_device_crashes")),
              QStringLiteral("Error: The answer is missing the value \"crashes[0].is_app\""));
}

TEST_F(McpApiClientCalls, RestartLayoutGoesOnPastAFailedRestart)
{
    server.answer([](const RecordedRequest &request) -> CannedAnswer {
        if (request.target == "/layouts/V") {
            // A template for one service. replace() changes each "%1", so id and name are equal
            // and the names in the report below match the ids in the request paths.
            const QByteArray service =
                R"({"id":"%1","name":"%1","state":"running","hasErrors":false,"canStart":false,"canStop":true,"canRestart":true})";
            return {200,
                    R"({"layout":{"id":"V","name":"V","projects":[)" + QByteArray(service).replace("%1", "a") + "," +
                        QByteArray(service).replace("%1", "b") + "," +
                        QByteArray(service).replace("%1", "c").replace("\"canRestart\":true", "\"canRestart\":false") +
                        "]}}"};
        }
        // The service in the middle fails, which shows that the loop goes on to "c" after an
        // error.
        if (request.target == "/projects/b/restart") {
            return {409, R"({"error":"busy"})"};
        }
        return {200, stopped};
    });
    EXPECT_EQ(textOf(call("restart_layout", R"({"layout":"V"})")),
              QStringLiteral(
                  "Restarting layout \"V\":\n- a: restarting\n- b: failed to restart\n- c: skipped (state: running)"));
    // The layout, the restart of "a" and the restart of "b". Service "c" has canRestart false and
    // is skipped without a request, although it is running.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(McpApiClientCalls, CheckErrorsSkipsConsoleAndCrashFailures)
{
    server.answer([](const RecordedRequest &request) -> CannedAnswer {
        // Two services, one running and one stopped. Only "A" may be asked for logs and console
        // output.
        if (request.target == "/projects") {
            return {
                200,
                R"({"projects":[{"id":"A","name":"api","state":"running","hasErrors":false,"canStart":false,"canStop":true,"canRestart":true},{"id":"B","name":"off","state":"stopped","hasErrors":false,"canStart":true,"canStop":false,"canRestart":false}]})"};
        }
        if (request.target.startsWith("/projects/A/logs")) {
            return {
                200,
                R"({"logs":[{"content":"E1","stream":"stderr","isError":true}],"total":1,"hasMore":false,"projectId":"A","projectName":"api"})"};
        }
        // Reached by the browser console and the device crashes. Their 404 must leave no trace in
        // the report, which still shows the server error found before.
        return {404, R"({"error":"none"})"};
    });
    EXPECT_EQ(textOf(call("check_errors", R"({"limit":3})")),
              QStringLiteral("Error report:\napi (1 server errors):\n  E1"));
    QList<QByteArray> targets;
    for (const auto &request : server.requests()) {
        targets.append(request.target);
    }
    // The order counts too. The limit of 3 is handed to each of the later requests, the 30 minutes
    // are used although the call names none, and nothing is asked about the stopped service "B".
    EXPECT_EQ(
        targets,
        (QList<QByteArray>{"/projects", "/projects/A/logs?limit=3&errors_only=true",
                           "/projects/A/browser-console?limit=3&level=error", "/devices/crashes?minutes=30&limit=3"}));
}

TEST_F(McpApiClientCalls, ToolThatOutlastsItsWaitLimitIsAnsweredAndTheNextCallWorks)
{
    // Cuts the wait to 200 milliseconds so that the test need not sit through the tool's real
    // limit.
    MCPHandlers quick(MCPHandlers::Options{std::nullopt, std::chrono::milliseconds(200)});
    server.answer([](const RecordedRequest &request) -> CannedAnswer {
        // Only /jobs is held back beyond the limit. Other targets are answered at once, so the
        // second call can succeed.
        return request.target == "/jobs" ? CannedAnswer{200, "", true} : CannedAnswer{200, "[]"};
    });
    const MCPToolCallResult late = quick.handleToolCall(QStringLiteral("list_jobs"), std::nullopt);
    // The text names the regular limit of list_jobs, 15 seconds, and not the 200 milliseconds
    // waited here.
    EXPECT_EQ(textOf(late), QStringLiteral("Error: Tool call timed out after 15 seconds"));
    EXPECT_TRUE(late.isError.value_or(false));
    // Uses the same handlers on purpose: a call given up on must not block the next one or hand it
    // a late answer.
    const MCPToolCallResult next = quick.handleToolCall(QStringLiteral("get_report_format"), std::nullopt);
    EXPECT_EQ(textOf(next), QStringLiteral("[]"));
}

TEST(ToolWaitLimits, FollowTheToolFamily)
{
    EXPECT_EQ(MCPHandlers::waitLimitSeconds(QStringLiteral("browser_click")), 60);
    EXPECT_EQ(MCPHandlers::waitLimitSeconds(QStringLiteral("device_logs")), 45);
    // The name has to be told apart from device_logs, which gets 45 seconds. Looking for "device_"
    // anywhere in the name would give both the same limit.
    EXPECT_EQ(MCPHandlers::waitLimitSeconds(QStringLiteral("get_device_logs")), 50);
    EXPECT_EQ(MCPHandlers::waitLimitSeconds(QStringLiteral("get_device_crashes")), 50);
    // A tool outside the browser and device families gets the short limit, the one quoted in the
    // timeout text above.
    EXPECT_EQ(MCPHandlers::waitLimitSeconds(QStringLiteral("list_jobs")), 15);
}

} // namespace
