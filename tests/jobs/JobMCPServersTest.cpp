// Saved MCP servers of jobs against the user's definitions, their texts, and the checks of a list.

#include "jobs/JobMCPServers.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Compares plain values in memory, without starting a server or reading a file. stdioServer gives
// the saved form, with an absolute program path and sorted variable names, and definitionOf gives
// the user's form, which may be looser. The match test varies one against the other, while the
// table at the end feeds whole lists to mcpServerListProblem and expects one message or none. The
// same tracker record serves both, so changing it affects the message texts in the table as well.
JobMCPServer stdioServer()
{
    return {QStringLiteral("tracker"),
            QStringLiteral("/opt/tools/bin/tracker-mcp"),
            {QStringLiteral("--stdio")},
            {QStringLiteral("A_KEY"), QStringLiteral("B_TOKEN")},
            std::nullopt};
}

// The variable names are in reverse order on purpose: a match with the saved record is possible
// only if their order in the definition doesn't count. Without a type the field is absent, which
// for a command means the same as stdio.
JobUserMCPServer definitionOf(const char *command, std::optional<QString> type = std::nullopt)
{
    return {QStringLiteral("tracker"),   type,         QString::fromUtf8(command),
            {QStringLiteral("--stdio")}, std::nullopt, {QStringLiteral("B_TOKEN"), QStringLiteral("A_KEY")}};
}

} // namespace

TEST(JobMCPServerMatch, SavedRecordAgainstTheUsersDefinition)
{
    const JobMCPServer saved = stdioServer();
    // A bare program name matches a saved absolute path that ends in that name.
    EXPECT_TRUE(definitionOf("tracker-mcp").matches(saved));
    // Spaces and tabs around the command are ignored, then the full paths are compared.
    EXPECT_TRUE(definitionOf("  /opt/tools/bin/tracker-mcp\t").matches(saved));
    EXPECT_TRUE(definitionOf("tracker-mcp", QStringLiteral("stdio")).matches(saved));
    // The same file name in another folder is another program.
    EXPECT_FALSE(definitionOf("/usr/bin/tracker-mcp").matches(saved));
    // The type decides first: a fitting command doesn't help a definition that says http.
    EXPECT_FALSE(definitionOf("tracker-mcp", QStringLiteral("http")).matches(saved));
    EXPECT_FALSE(definitionOf("   ").matches(saved));
    JobUserMCPServer moreVariables = definitionOf("tracker-mcp");
    // The names must be the same set, so a variable added later ends the match.
    moreVariables.environmentNames << QStringLiteral("C_NEW");
    EXPECT_FALSE(moreVariables.matches(saved));
    JobMCPServer unsorted = saved;
    unsorted.environmentNames = {QStringLiteral("B_TOKEN"), QStringLiteral("A_KEY")};
    // The saved side is compared as it stands. Code that builds a saved record must therefore sort
    // the names, or the record won't match its own definition.
    EXPECT_FALSE(definitionOf("tracker-mcp").matches(unsorted));
    JobUserMCPServer otherArguments = definitionOf("tracker-mcp");
    // Arguments are compared in full; one more at the end is a difference.
    otherArguments.arguments = {QStringLiteral("--stdio"), QStringLiteral("-v")};
    EXPECT_FALSE(otherArguments.matches(saved));

    // The other shape of a record: no command, just a URL.
    const JobMCPServer http{QStringLiteral("mail"), std::nullopt, {}, {}, QStringLiteral("https://mcp.example.com/")};
    JobUserMCPServer sse{QStringLiteral("mail"),
                         QStringLiteral("sse"),
                         std::nullopt,
                         {},
                         QStringLiteral("https://mcp.example.com/"),
                         {}};
    // The saved record has no place for a type, so an sse definition matches by its name and URL.
    EXPECT_TRUE(sse.matches(http));
    sse.url = QStringLiteral("https://other.example.com/");
    EXPECT_FALSE(sse.matches(http));
    // The right URL is put back so that the missing type alone causes the next refusal. Unlike a
    // command, a URL doesn't match without a type.
    sse.url = http.url;
    sse.type.reset();
    EXPECT_FALSE(sse.matches(http));
}

TEST(JobMCPServerTexts, DisplayPrefixNamesAndErrors)
{
    JobMCPServer server{QStringLiteral("tracker"),
                        QStringLiteral("/usr/local/bin/tracker"),
                        {QStringLiteral("--stdio")},
                        {QStringLiteral("API_TOKEN")},
                        std::nullopt};
    // Arguments follow the command, and the names of the variables come after the dot. The record
    // has no values to show.
    EXPECT_EQ(mcpServerDisplayCommand(server), QStringLiteral("tracker: /usr/local/bin/tracker --stdio · API_TOKEN"));
    const JobMCPServer http{QStringLiteral("mail"), std::nullopt, {}, {}, QStringLiteral("https://m.example.com/x")};
    // Without variables the dot is left out as well.
    EXPECT_EQ(mcpServerDisplayCommand(http), QStringLiteral("mail: https://m.example.com/x"));

    // Each character that isn't allowed becomes its own underscore; runs aren't joined in this
    // form.
    EXPECT_EQ(mcpToolPrefixName(QStringLiteral("my  server")), QStringLiteral("my__server"));
    EXPECT_EQ(mcpToolPrefixName(QStringLiteral("Team Mail!")), QStringLiteral("Team_Mail_"));
    // The accented letter is two bytes and the emoji four, yet each gives one underscore, because
    // whole characters are counted. The hyphen, the digit and the underscore stay.
    EXPECT_EQ(mcpToolPrefixName(QString::fromUtf8("caf\xc3\xa9-1_\xf0\x9f\x98\x80")), QStringLiteral("caf_-1__"));
    // When the name begins with the given prefix, runs of underscores are joined and one at the
    // end is dropped. The plain form would be hosted_x__Team_Mail_.
    EXPECT_EQ(mcpToolPrefixName(QStringLiteral("hosted.x  Team Mail!"), QStringLiteral("hosted.x ")),
              QStringLiteral("hosted_x_Team_Mail"));

    EXPECT_EQ(
        JobMCPServerError(JobMCPServerError::Kind::settingsChanged, {QStringLiteral("mail"), QStringLiteral("job")})
            .message(),
        QStringLiteral("The mail server's settings changed since you approved this job"));
    EXPECT_EQ(JobMCPServerError(JobMCPServerError::Kind::commandNotFound, {QStringLiteral("t"), QStringLiteral("npx")})
                  .message(),
              QStringLiteral("No program named npx on your login PATH, which t starts"));
    // Surrounding spaces are ignored and a server named by two tools is listed once. A wildcard in
    // place of the name, a name with parentheses and a tool outside MCP give no server.
    EXPECT_EQ(mcpServerNamesInAllowedTools({QStringLiteral(" mcp__a__x "), QStringLiteral("mcp__b"),
                                            QStringLiteral("mcp__a__y"), QStringLiteral("mcp__*"),
                                            QStringLiteral("mcp__c(x)"), QStringLiteral("Bash")}),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

struct ListCase {
    const char *name;
    // No list at all and an empty list are different cases: the table has a row for either.
    std::optional<QList<JobMCPServer>> servers;
    const char *harness; // nullptr: none given
    QStringList allowed;
    // Matters when there is no list: it decides whether the allowed tools are still searched for
    // servers.
    bool checkWithoutServers;
    const char *problem; // nullptr: none
};

class JobMCPServerListProblems : public testing::TestWithParam<ListCase> {};

// Runs once for each row below and compares the whole message, since users read these texts. "The
// job" is passed in as the words the messages use for the owner of the list.
TEST_P(JobMCPServerListProblems, FirstProblem)
{
    const ListCase &c = GetParam();
    const std::optional<QString> harness = c.harness ? std::optional(QString::fromUtf8(c.harness)) : std::nullopt;
    const std::optional<QString> problem =
        mcpServerListProblem(c.servers, harness, c.allowed, QStringLiteral("The job"), c.checkWithoutServers);
    // In the other branch the message is read only when the check fails, which is when there is
    // one to print.
    if (c.problem)
        EXPECT_EQ(problem, QString::fromUtf8(c.problem));
    else
        EXPECT_FALSE(problem) << problem->toStdString();
}

const JobMCPServer trackerServer = stdioServer();
const JobMCPServer relativeServer{QStringLiteral("rel"), QStringLiteral("bin/rel"), {}, {}, std::nullopt};
const JobMCPServer ftpServer{QStringLiteral("ftp"), std::nullopt, {}, {}, QStringLiteral("ftp://x.example.com/")};
const JobMCPServer emptyServer{QStringLiteral("nothing"), std::nullopt, {}, {}, std::nullopt};
// Differs from tracker by the final space alone. The table shows that the two count as separate
// names and not as a repeat.
const JobMCPServer trailingSpace{QStringLiteral("tracker "), QStringLiteral("/bin/t"), {}, {}, std::nullopt};

// The two rows without a list differ only in the flag: the same allowed mail tool passes with
// false and is a problem with true. The unknown harness is refused even with an empty list,
// because giving a list is already a claim that the harness can't keep. The blank name is a space
// and a newline, so names are judged after trimming there.
INSTANTIATE_TEST_SUITE_P(
    Table, JobMCPServerListProblems,
    testing::Values(
        ListCase{
            "allGood", QList<JobMCPServer>{trackerServer}, "claude", {"mcp__tracker__add_comment"}, false, nullptr},
        ListCase{"allowsUnnamedServer",
                 QList<JobMCPServer>{trackerServer},
                 nullptr,
                 {"mcp__tracker__add_comment", "mcp__mail__*"},
                 false,
                 "The job allows tools of the MCP server mail but doesn't name that server"},
        ListCase{"harnessLoadsEverything",
                 QList<JobMCPServer>{trackerServer},
                 "codex",
                 {},
                 false,
                 "Codex loads every MCP server it is configured with, so The job can't name its servers"},
        ListCase{"unknownHarness",
                 QList<JobMCPServer>{},
                 "gone",
                 {},
                 false,
                 "gone loads every MCP server it is configured with, so The job can't name its servers"},
        ListCase{"blankName",
                 QList<JobMCPServer>{JobMCPServer{QStringLiteral(" \n"), QStringLiteral("/x"), {}, {}, std::nullopt}},
                 nullptr,
                 {},
                 false,
                 "Every MCP server needs a name"},
        ListCase{"twice",
                 QList<JobMCPServer>{trackerServer, trackerServer},
                 nullptr,
                 {},
                 false,
                 "The job names the MCP server tracker twice"},
        ListCase{"trailingSpaceIsAnotherName",
                 QList<JobMCPServer>{trackerServer, trailingSpace},
                 nullptr,
                 {},
                 false,
                 nullptr},
        ListCase{"relativeProgram",
                 QList<JobMCPServer>{relativeServer},
                 nullptr,
                 {},
                 false,
                 "The program of the MCP server rel must be an absolute path"},
        ListCase{"notHttp",
                 QList<JobMCPServer>{ftpServer},
                 nullptr,
                 {},
                 false,
                 "The address of the MCP server ftp is not an http or https URL"},
        ListCase{
            "neither", QList<JobMCPServer>{emptyServer}, nullptr, {}, false, "nothing has neither a command nor a URL"},
        ListCase{"noListNoCheck", std::nullopt, nullptr, {"mcp__mail__send"}, false, nullptr},
        ListCase{"noListChecked",
                 std::nullopt,
                 nullptr,
                 {"mcp__mail__send"},
                 true,
                 "The job allows tools of the MCP server mail but doesn't name that server"}),
    caseName);
