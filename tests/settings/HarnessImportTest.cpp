// The harness import confirmation over real harness files: what it shows for each command line
// (arguments quoted as a shell reads them, control and bidi characters escaped), and the files it
// refuses (no program, an id that is no plain file name).

#include "settings/HarnessImport.h"

#include "agents/HarnessRegistry.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <variant>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Writes each table row to a real file, has readHarnessForImport read it, and compares the outcome
// exactly. The reader gives either a reason as text or a HarnessDefinition, which
// harnessImportCommandGroups turns into the lines to show. A row therefore fills either shown or
// refusal, and the test picks its branch by whether the refusal is empty. Two further tests call
// the escaping and the id check directly, without a file.
struct HarnessFileCase {
    const char *name;
    const char *json;
    QList<HarnessCommandGroup> shown; // empty when refused
    const char *refusal;              // the reason, after "<file name>"; empty when shown
};

const HarnessFileCase harnessFileCases[] = {
    {"binaryOnly",
     R"({"id": "mine", "name": "Mine", "binary": "mine"})",
     {{QStringLiteral("Agent"), {QStringLiteral("mine")}}},
     ""},
    {"blanksInArguments",
     R"({"id": "mine", "name": "Mine", "binary": "agent",
         "session": {"assign": ["--session-id", "{id}"], "resume": ["--resume", "a b; rm -rf ~"]}})",
     {{QStringLiteral("Agent"), {QStringLiteral("agent")}},
      {QStringLiteral("New session with an ID"), {QStringLiteral("agent --session-id '{id}'")}},
      {QStringLiteral("Resume"), {QStringLiteral("agent --resume 'a b; rm -rf ~'")}}},
     ""},
    {"binaryWithBlanks",
     R"({"id": "mine", "name": "Mine", "binary": "/opt/my tools/agent"})",
     {},
     ": \"binary\" must be a command name, not a path or a command line"},
    {"rightToLeftOverride",
     "{\"id\": \"mine\", \"name\": \"Mine\", \"binary\": \"agent\", "
     "\"mcp\": {\"add\": [\"mcp\", \"add\", \"safe\\u202E--yolo\", \"{mcpCommand}\"]}}",
     {{QStringLiteral("Agent"), {QStringLiteral("agent")}},
      {QStringLiteral("Register Bramblet's MCP server"),
       {QStringLiteral("agent mcp add 'safe\\u{202E}--yolo' '{mcpCommand}'")}}},
     ""},
    {"escapeInInstall",
     "{\"id\": \"mine\", \"name\": \"Mine\", \"binary\": \"agent\", \"install\": \"npm i -g agent\\u001b[2K\"}",
     {{QStringLiteral("Agent"), {QStringLiteral("agent")}},
      {QStringLiteral("Install (from the setup sheet)"),
       {QStringLiteral("/bin/bash -l -c 'npm i -g agent\\u{001B}[2K'")}}},
     ""},
    {"quickActionWithMenu",
     R"({"id": "mine", "name": "Mine", "binary": "agent",
         "actions": [{"name": "Review", "send": "/review", "menu": "Code"}, {"name": "Plain", "send": "hi"}]})",
     {{QStringLiteral("Agent"), {QStringLiteral("agent")}},
      {QStringLiteral("Quick actions (typed into the agent)"),
       {QStringLiteral("Code › Review: /review"), QStringLiteral("Plain: hi")}}},
     ""},
    {"mcpWithoutList",
     R"({"id": "mine", "name": "Mine", "binary": "agent",
         "mcp": {"add": ["mcp", "add", "{mcpCommand}"], "remove": ["mcp", "remove"]}})",
     {{QStringLiteral("Agent"), {QStringLiteral("agent")}},
      {QStringLiteral("Register Bramblet's MCP server"),
       {QStringLiteral("agent mcp add '{mcpCommand}'"), QStringLiteral("agent mcp remove")}}},
     ""},
    {"idClimbsFolders",
     R"({"id": "../../.bashrc", "name": "Mine", "binary": "agent"})",
     {},
     ": \"id\" may only contain lowercase letters, digits, - and _"},
    {"idWithSlash",
     R"({"id": "a/b", "name": "Mine", "binary": "agent"})",
     {},
     ": \"id\" may only contain lowercase letters, digits, - and _"},
    {"hiddenId",
     R"({"id": ".hidden", "name": "Mine", "binary": "agent"})",
     {},
     ": \"id\" may only contain lowercase letters, digits, - and _"},
    {"idWithBidi",
     "{\"id\": \"ok\\u202Egpj\", \"name\": \"Mine\", \"binary\": \"agent\"}",
     {},
     ": \"id\" may only contain lowercase letters, digits, - and _"},
    {"noBinary",
     R"({"id": "mine", "name": "Mine", "binary": ""})",
     {},
     " has no \"binary\", so it can't run an agent."},
};

// Adds nothing to the fixture; it gives the parameterized test a suite name of its own.
class HarnessFiles : public ::testing::TestWithParam<HarnessFileCase> {};

} // namespace

TEST_P(HarnessFiles, ShowWhatRunsOrAreRefused)
{
    const HarnessFileCase &c = GetParam();
    TempDir dir;
    // The name is fixed because every refusal begins with it.
    const QString path = dir.filePath(QStringLiteral("harness.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.json);
    file.close();
    const auto read = readHarnessForImport(path);
    // Looks at the first character: an empty refusal starts with the terminating zero, which means
    // the file must be accepted.
    if (*c.refusal) {
        ASSERT_TRUE(std::holds_alternative<QString>(read));
        // The table text brings its own separator. An id refusal begins with a colon, giving
        // "harness.json: ...", while the one for a missing binary begins with a blank.
        EXPECT_EQ(std::get<QString>(read), QStringLiteral("harness.json") + QString::fromUtf8(c.refusal));
        return;
    }
    // The streamed text is evaluated only when the assertion fails, and then the variant does hold
    // the reason. Evaluated on success, std::get would throw.
    ASSERT_TRUE(std::holds_alternative<HarnessDefinition>(read)) << std::get<QString>(read).toStdString();
    // The shell is passed in, so the install line reads "/bin/bash -l -c ..." whatever shell the
    // machine uses.
    EXPECT_EQ(harnessImportCommandGroups(std::get<HarnessDefinition>(read), QStringLiteral("/bin/bash")), c.shown);
}

// caseName supplies the last part of each test's name, which gtest requires to be unique within
// the suite.
INSTANTIATE_TEST_SUITE_P(HarnessImport, HarnessFiles, ::testing::ValuesIn(harnessFileCases), caseName);

TEST(HarnessImportText, EscapesOnlyWhatCouldDisguise)
{
    // Letters and arrows outside ASCII stay as they are, so the rule is not simply to escape
    // everything that is not ASCII.
    EXPECT_EQ(visibleCommandText(QStringLiteral("plain ünïcode → ok")), QStringLiteral("plain ünïcode → ok"));
    EXPECT_EQ(visibleCommandText(QStringLiteral("a\tb\nc")), QStringLiteral("a\\u{0009}b\\u{000A}c"));
    // These direction marks have no glyph of their own but can reorder the text around them.
    EXPECT_EQ(visibleCommandText(QString::fromUtf8("x\u2066y\u2069\u200Fz")),
              QStringLiteral("x\\u{2066}y\\u{2069}\\u{200F}z"));
}

TEST(HarnessImportRefusal, AnIdThatIsNoPlainFileNameIsRefusedEvenWhenRead)
{
    // Defence beside the registry's own check: the id names the file the harness is copied to.
    HarnessDefinition definition;
    // A missing binary is a reason for refusal too, so it is set here and only the id can be at
    // fault.
    definition.binary = QStringLiteral("agent");
    // The last entry is an empty id, which would leave no file name at all.
    for (const QString &id : {QStringLiteral("../x"), QStringLiteral(".hidden"), QStringLiteral("a/b"), QString()}) {
        definition.id = id;
        EXPECT_TRUE(harnessImportProblem(definition, QStringLiteral("h.json")).has_value()) << id.toStdString();
    }
    // One id with letters, a hyphen, an underscore and a digit, so a check grown too strict shows
    // up here.
    definition.id = QStringLiteral("my-agent_2");
    EXPECT_FALSE(harnessImportProblem(definition, QStringLiteral("h.json")).has_value());
}
