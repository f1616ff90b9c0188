// The checks of closing calls: command and MCP calls, environment names, programs on real files
// and symbolic links, lookup on a PATH, and mail-sending tools.

#include "jobs/JobCallChecks.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Pins the rules for what may serve as a job's closing call, mostly by the exact sentence
// returned; an empty optional means no problem was found. The command and MCP tests start from
// small valid calls built by the helpers and spoil one thing at a time, against the two fields
// declared here. Where two things are wrong at once, the expected sentence also fixes which is
// reported first. The program tests work on real files, links and folders in a temporary
// directory, and the lookup gets its PATH as a string, so the machine's own PATH plays no part.
const QList<JobFieldDeclaration> declared{{QStringLiteral("id"), JobFieldKind::identifier, std::nullopt},
                                          {QStringLiteral("body"), JobFieldKind::text, std::nullopt}};

// The defaults describe an acceptable call by an owner named Reply, so a test passes only what it
// wants to spoil. An empty `input` means the call doesn't say how text goes in, and `textAllowed`
// is false for a call that may take none.
std::optional<QString> commandProblem(QStringList arguments, std::optional<JobCallTextInput> input,
                                      bool textAllowed = true, const char *program = "/usr/bin/gh")
{
    return commandCallArgumentProblem(QStringLiteral("Reply"), declared, textAllowed,
                                      JobCommandCall{QString::fromUtf8(program), arguments, input});
}

// Fills in saved settings that fit the call, with an absolute command, so a new call passes the
// settings checks until a test alters them.
JobMCPCall mcpCall(const char *server, const char *tool, QJsonObject arguments = {})
{
    JobMCPCall call{QString::fromUtf8(server), QString::fromUtf8(tool), arguments, std::nullopt};
    // The settings carry the trimmed server name, so a call typed as " tracker " still matches
    // them.
    call.serverSettings =
        JobMCPServer{call.server.trimmed(), QStringLiteral("/usr/local/bin/srv"), {}, {}, std::nullopt};
    return call;
}

// Files from dir.write() are made executable here by setting the owner's execute bit. The tests
// look only at the file and its permissions and never start it, so the script can be empty.
QString executable(const TempDir &dir, const QString &relative)
{
    const QString path = dir.write(relative, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(JobCallChecks, TextShapes)
{
    // Besides newline and tab the list has U+0085 and U+2028, which also break lines, a bare
    // control character, and the direction marks U+202E and U+200E, which can make text display in
    // another order than it is stored.
    for (const char16_t *text : {u"a\nb", u"a\tb", u"a\u0085b", u"a\u2028b", u"a\u202Eb", u"a\u0001b", u"a\u200Eb"})
        EXPECT_TRUE(hasLineBreakOrControlCharacter(QString::fromUtf16(text))) << QString::fromUtf16(text).toStdString();
    EXPECT_FALSE(hasLineBreakOrControlCharacter(QStringLiteral("plain {x} é")));
    EXPECT_TRUE(looksLikePlaceholder(QStringLiteral("{title}")));
    // A placeholder is a whole argument: one pair of braces around a name without spaces or
    // further braces. Anything else, such as "{a}b", is ordinary text, so arguments may contain
    // literal braces.
    for (const char *text : {"{}", "{ title }", "{a{b}", "{a}b", "x{a}"})
        EXPECT_FALSE(looksLikePlaceholder(QString::fromUtf8(text))) << text;
}

TEST(JobCallChecks, CommandCalls)
{
    EXPECT_FALSE(commandProblem(
        {QStringLiteral("comment"), QStringLiteral("{url}"), QStringLiteral("--body"), QStringLiteral("{text}")},
        JobCallTextInput::argument));
    // Two things are wrong here, the text input and the unknown {nope}; the ban on text is
    // reported first.
    EXPECT_EQ(commandProblem({QStringLiteral("{nope}")}, JobCallTextInput::stdin, false),
              QStringLiteral("Reply is a closing call, so it takes no text"));
    // A program of nothing but white space counts as missing, not as a relative path.
    EXPECT_EQ(commandProblem({}, std::nullopt, true, " \t"), QStringLiteral("Reply has no program"));
    EXPECT_EQ(commandProblem({}, std::nullopt, true, "gh"),
              QStringLiteral("The program of Reply is not an absolute path"));
    // Spaces around the path are tolerated in this check, unlike in commandProgramProblem(), which
    // refuses a leading space.
    EXPECT_FALSE(commandProblem({}, std::nullopt, true, " /usr/bin/gh "));
    EXPECT_EQ(commandProblem({QStringLiteral("a\nb")}, std::nullopt),
              QStringLiteral("An argument of Reply has a line break, control or text-direction character"));
    // {title} has the shape of a placeholder but isn't a known one, so it is refused rather than
    // passed on literally. The two arguments in the next check lack that shape and go through as
    // plain text.
    EXPECT_EQ(commandProblem({QStringLiteral("--json"), QStringLiteral("{title}")}, std::nullopt),
              QStringLiteral("{title} is not a placeholder. Use {url}, {path}, {text} or {fields.<name>}"));
    EXPECT_FALSE(commandProblem({QStringLiteral("{ title }"), QStringLiteral("{a}b")}, std::nullopt));
    EXPECT_EQ(commandProblem({QStringLiteral("{fields.ticket}")}, std::nullopt),
              QStringLiteral("{fields.ticket} names a field the job doesn't declare"));
    // The field is declared, so the refusal rests on its kind alone.
    EXPECT_EQ(commandProblem({QStringLiteral("{fields.body}")}, std::nullopt),
              QStringLiteral("{fields.body} is a text field, and a text field can't fill a call"));
    // Exactly one {text} is needed when the text is an argument: two are refused here, none in the
    // next check.
    EXPECT_EQ(commandProblem({QStringLiteral("{text}"), QStringLiteral("{text}")}, JobCallTextInput::argument),
              QStringLiteral("Reply takes the text as an argument, so exactly one argument must be {text}"));
    EXPECT_EQ(commandProblem({}, JobCallTextInput::argument),
              QStringLiteral("Reply takes the text as an argument, so exactly one argument must be {text}"));
    // With text on standard input, or with no text input at all, nothing would fill {text}.
    EXPECT_EQ(commandProblem({QStringLiteral("{text}")}, JobCallTextInput::stdin),
              QStringLiteral("{text} works only when the text goes in as an argument"));
    EXPECT_EQ(commandProblem({QStringLiteral("{text}")}, std::nullopt),
              QStringLiteral("{text} works only when the text goes in as an argument"));
}

TEST(JobCallChecks, MCPCalls)
{
    const QString owner = QStringLiteral("Reply");
    EXPECT_FALSE(mcpCallProblem(owner, declared, true, mcpCall(" tracker ", "add_comment")));
    EXPECT_EQ(mcpCallProblem(owner, declared, true, mcpCall(" ", "x")), QStringLiteral("Reply has no MCP server"));
    EXPECT_EQ(mcpCallProblem(owner, declared, true, mcpCall("tracker", "")), QStringLiteral("Reply has no tool"));
    // Full tool names have the form mcp__server__tool; the call keeps server and tool apart, so
    // the tool is given by its last part only.
    EXPECT_EQ(mcpCallProblem(owner, declared, true, mcpCall("tracker", "mcp__tracker__add")),
              QStringLiteral("Give the tool's name without the mcp__tracker__ prefix"));
    JobMCPCall unsaved = mcpCall("tracker", "add");
    // Only the name in the saved settings changes, so they now belong to another server and can't
    // be used for this call.
    unsaved.serverSettings->name = QStringLiteral("other");
    EXPECT_EQ(mcpCallProblem(owner, declared, true, unsaved),
              QStringLiteral("Bramblet has no saved settings for the server tracker. Choose it again."));
    JobMCPCall relative = mcpCall("tracker", "add");
    relative.serverSettings->command = QStringLiteral("srv");
    EXPECT_EQ(mcpCallProblem(owner, declared, true, relative),
              QStringLiteral("The program of the MCP server tracker must be an absolute path"));
    // The server's name decides: the same send_email tool is accepted on tracker in the next
    // check, because nothing in that name points to mail.
    EXPECT_EQ(mcpCallProblem(owner, declared, true, mcpCall("Work Gmail", "send_email")),
              QStringLiteral("Agents don't send email: send_email on Work Gmail can't be a closing call"));
    EXPECT_FALSE(mcpCallProblem(owner, declared, true, mcpCall("tracker", "send_email")));
    // The message shows the tab as a backslash and a t, so a strange name can't break the sentence
    // that reports it.
    EXPECT_EQ(
        mcpCallProblem(owner, declared, true,
                       mcpCall("tracker", "add", {{QStringLiteral("a\tb"), 1}, {QStringLiteral("z"), 2}})),
        QStringLiteral("The argument name \"a\\tb\" of Reply has a line break, control or text-direction character"));
    // Both arguments are wrong, and the one under "a" is reported although "b" is written first:
    // QJsonObject keeps its keys sorted, so the order of writing doesn't matter.
    EXPECT_EQ(mcpCallProblem(owner, declared, true,
                             mcpCall("tracker", "add",
                                     {{QStringLiteral("b"), QJsonArray{QStringLiteral("{fields.body}")}},
                                      {QStringLiteral("a"), QStringLiteral("{fields.nope}")}})),
              QStringLiteral("{fields.nope} names a field the job doesn't declare"));
    EXPECT_EQ(mcpCallProblem(owner, declared, true,
                             mcpCall("tracker", "add", {{QStringLiteral("q"), QStringLiteral("{query}")}})),
              QStringLiteral("{query} is not a placeholder. Use {url}, {path}, {text} or {fields.<name>}"));
    // {text} sits one object deeper, under "n" and then "body". The two checks below use the same
    // call and differ only in whether text is allowed.
    const JobMCPCall withText = mcpCall(
        "tracker", "add", {{QStringLiteral("n"), QJsonObject{{QStringLiteral("body"), QStringLiteral("{text}")}}}});
    EXPECT_FALSE(mcpCallProblem(owner, declared, true, withText));
    EXPECT_EQ(mcpCallProblem(owner, declared, false, withText),
              QStringLiteral("Reply is a closing call, so it takes no text"));
}

TEST(JobCallChecks, EnvironmentNames)
{
    EXPECT_FALSE(environmentNameProblem({QStringLiteral("TOKEN"), QStringLiteral("_x1")}));
    // The list has a bad name and a repeated one; 2FA, which starts with a digit, comes before the
    // second TOKEN and is reported.
    EXPECT_EQ(environmentNameProblem({QStringLiteral("TOKEN"), QStringLiteral("2FA"), QStringLiteral("TOKEN")}),
              QStringLiteral("2FA is not a variable name"));
    EXPECT_EQ(environmentNameProblem({QStringLiteral("TOKEN"), QStringLiteral("TOKEN")}),
              QStringLiteral("TOKEN is listed twice"));
    EXPECT_EQ(environmentNameProblem({QStringLiteral("MY-VAR")}), QStringLiteral("MY-VAR is not a variable name"));
    // An empty name gets its own wording, since the usual sentence would begin with nothing.
    EXPECT_EQ(environmentNameProblem({QString()}), QStringLiteral("An empty name is not a variable name"));
}

TEST(JobCallChecks, ProgramsOnRealFiles)
{
    const TempDir dir;
    const QString workspace = dir.filePath(QStringLiteral("workspace"));
    const QString tool = executable(dir, QStringLiteral("tools/gh"));
    const QString insideRepo = executable(dir, QStringLiteral("workspace/bin/deploy"));
    const QString plain = dir.write(QStringLiteral("tools/readme"), "x");
    const QString link = dir.filePath(QStringLiteral("tools/deploy-link"));
    // The link lies outside the workspace but points into it, so comparing the path as written
    // would miss it; the target has to be resolved.
    ASSERT_TRUE(QFile::link(insideRepo, link));
    // An empty folder must be passed over. Taken as a prefix it would match every path, and the
    // tool outside the workspace would be refused.
    const QStringList folders{QString(), workspace};

    EXPECT_FALSE(commandProgramProblem(tool, folders));
    EXPECT_EQ(commandProgramProblem(QStringLiteral(" ") + tool, folders),
              QStringLiteral("The program is not an absolute path"));
    EXPECT_EQ(commandProgramProblem(insideRepo, folders),
              QStringLiteral("A program from a repository can't be a closing call"));
    EXPECT_EQ(commandProgramProblem(link, folders),
              QStringLiteral("A program from a repository can't be a closing call"));
    // The workspace folder itself counts as inside it, and this is reported before the fact that a
    // folder can't be run.
    EXPECT_EQ(commandProgramProblem(workspace, folders),
              QStringLiteral("A program from a repository can't be a closing call"));
    const QString missing = dir.filePath(QStringLiteral("tools/missing"));
    EXPECT_EQ(commandProgramProblem(missing, folders), QStringLiteral("There is no program at ") + missing);
    EXPECT_EQ(commandProgramProblem(plain, folders), plain + QStringLiteral(" is not an executable file"));
    // Folders usually carry execute bits too, so the permission alone isn't enough: the path must
    // also be a file.
    EXPECT_EQ(commandProgramProblem(dir.filePath(QStringLiteral("tools")), folders),
              dir.filePath(QStringLiteral("tools")) + QStringLiteral(" is not an executable file"));
    EXPECT_EQ(programMovedText(QStringLiteral("/usr/bin/gh")), QStringLiteral("gh is no longer at /usr/bin/gh"));
}

TEST(JobCallChecks, ProgramsOnThePath)
{
    const TempDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(first));
    // A file with the right name but no execute bit comes first on the path and must not end the
    // search.
    dir.write(QStringLiteral("first/gh"), "not executable");
    // A folder named like the program is no match either, so looking up "tool" finds nothing.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("first/tool"))));
    const QString found = executable(dir, QStringLiteral("second/gh"));
    executable(dir, QStringLiteral("relative/gh"));
    // The entries are first, an empty one, a relative one, and second. Shells read an empty entry
    // as the current folder; here the result has to be the full path in second, whatever folder
    // the tests run in.
    const QString path = first + QStringLiteral("::relative:") + second;
    EXPECT_EQ(resolveProgramOnPath(QStringLiteral(" gh "), path), found);
    EXPECT_FALSE(resolveProgramOnPath(QStringLiteral("tool"), path));
    // A relative path with a slash is neither a bare name to look up nor an absolute path, so it
    // gives nothing.
    EXPECT_FALSE(resolveProgramOnPath(QStringLiteral("./gh"), path));
    EXPECT_FALSE(resolveProgramOnPath(QString(), path));
    // An absolute path comes back as given; this test never creates /custom/gh, so the lookup
    // doesn't ask whether it exists.
    EXPECT_EQ(resolveProgramOnPath(QStringLiteral("/custom/gh"), path), QStringLiteral("/custom/gh"));
}

TEST(JobCallChecks, MailTools)
{
    // A whole mail server, or a wildcard over it, is listed because it takes in the sending tools,
    // while the single search tool is not. Results are trimmed and keep the order of the input. A
    // reply tool on tracker stays out, as the server isn't a mail server.
    EXPECT_EQ(mailToolNames({QStringLiteral("mcp__gmail"), QStringLiteral("mcp__gmail__*"),
                             QStringLiteral("mcp__gmail__search"), QStringLiteral(" mcp__imap__send_email "),
                             QStringLiteral("mcp__a__b__c"), QStringLiteral("Bash(git *)"),
                             QStringLiteral("mcp__tracker__reply")}),
              (QStringList{QStringLiteral("mcp__gmail"), QStringLiteral("mcp__gmail__*"),
                           QStringLiteral("mcp__imap__send_email")}));
    // The mail word may be one part of a longer name, in capitals or not.
    EXPECT_TRUE(isMailServerName(QStringLiteral("Work IMAP")));
    EXPECT_FALSE(isMailServerName(QStringLiteral("tracker")));
}
