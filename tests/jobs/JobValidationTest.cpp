// The checks a job passes before it is saved: every sentence they can give, the shared host,
// branch and memory-value rules, and folder matching across workspaces.

#include "jobs/JobValidation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;

namespace {

// Builds an agent run that works outside a worktree. The prompt is needed, because a run with a
// blank one is a problem of its own. The id is derived from the name given here, so a case that
// renames the action afterwards leaves the id as it was.
JobAction runAction(const QString &name)
{
    JobAction action;
    action.id = JobAction::derivedId(name);
    action.name = name;
    action.prompt = QStringLiteral("Fix it");
    return action;
}

JobAction worktreeAction(const QString &name)
{
    JobAction action = runAction(name);
    action.usesWorktree = true;
    return action;
}

// The baseline that each case spoils in one place. It must pass every check, or the cases would
// report its fault instead of their own. The cases count on its layout: action 0 is "Fix", outside
// a worktree, action 1 is "Fix in worktree", and the field "id" and the memory key "last.seen" are
// there to be duplicated.
Job validJob()
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = QStringLiteral("Nightly");
    job.prompt = QStringLiteral("Check");
    JobShellCommand command;
    command.command = QStringLiteral("make test");
    job.commands = {command};
    job.actions = {runAction(QStringLiteral("Fix")), worktreeAction(QStringLiteral("Fix in worktree"))};
    job.fields = {JobFieldDeclaration{QStringLiteral("id"), JobFieldKind::identifier, QStringLiteral("[a-z]+")}};
    job.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("last.seen"), JobMemoryKind::timestamp}};
    job.linkHosts = {QStringLiteral("example.com")};
    return job;
}

// One row of the table: change edits a fresh validJob, and problem is the whole sentence expected,
// compared exactly.
struct JobCase {
    const char *name;
    std::function<void(Job &)> change;
    const char *problem;
};

// The reference points into job.actions, so use it before anything is appended to that list. Index
// 0 is the plain run of validJob and 1 the worktree run.
JobAction &action(Job &job, int index = 0)
{
    return job.actions[index];
}

// Only the first problem is reported, so a row that breaks two rules also fixes the order of the
// checks. The sentences treat odd characters in two ways: quoted names keep a tab or line feed as
// typed, but in a branch or an ignored path a line break comes out as a space. The branch "a..b"
// followed by U+2028 therefore gives two spaces before "is".
const JobCase jobCases[] = {
    {"21 empty commands", [](Job &j) { j.commands = QList<JobShellCommand>(21); }, "A job has at most 20 commands"},
    {"second command blank",
     [](Job &j) {
         // Three copies with the middle one blank show that the sentence counts from 1: index 1 is
         // "Command 2". Spaces, tabs and line feeds alone count as blank.
         j.commands = QList<JobShellCommand>(3, j.commands.first());
         j.commands[1].command = QStringLiteral(" \n\t");
     },
     "Command 2 has no shell command"},
    {"MCP servers of a harness that loads all",
     [](Job &j) {
         j.harness = AgentType::codex();
         // A list that is set counts as naming servers even when it is empty; validJob leaves it
         // unset and passes.
         j.mcpServers = QList<JobMCPServer>{};
         // The worktree action has to go, since a worktree under this harness is a problem in
         // itself, as a later row shows.
         j.actions = {runAction(QStringLiteral("Fix"))};
     },
     "Codex loads every MCP server it is configured with, so The job can't name its servers"},
    {"empty action name", [](Job &j) { action(j).name = QStringLiteral(" \u2028"); }, "Every action needs a name"},
    {"leading space", [](Job &j) { action(j).name = QStringLiteral(" Fix"); },
     "The action name \" Fix\" starts or ends with a space"},
    {"tab inside", [](Job &j) { action(j).name = QStringLiteral("Fi\tx"); },
     "The action name \"Fi\tx\" has a line break or control character"},
    {"41 characters", [](Job &j) { action(j).name = QString(41, u'a'); },
     "The action name \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is longer than 40 characters"},
    {"same name twice", [](Job &j) { action(j, 1).name = QStringLiteral("Fix"); }, "Two actions are named \"Fix\""},
    {"same name in another normal form",
     [](Job &j) {
         // The first name uses the single code point U+00E9, the second an e followed by the
         // combining accent U+0301. They differ as strings but are equal once normalised, so they
         // clash, and the sentence carries the second action's spelling.
         action(j).name = QStringLiteral("Caf\u00e9");
         action(j, 1).name = QStringLiteral("Cafe\u0301");
     },
     "Two actions are named \"Cafe\u0301\""},
    {"run without prompt", [](Job &j) { action(j).prompt = QStringLiteral("  "); }, "The action Fix has no prompt"},
    {"closing call without call",
     [](Job &j) {
         action(j).kind = JobActionKind::call;
         action(j).usesWorktree = true; // the call check comes first
         // With a call in place, these servers would draw a sentence of their own, as in the row
         // "closing call with servers".
         action(j).mcpServers = QList<JobMCPServer>{};
     },
     "Fix is a closing call and has no call"},
    {"environment without call", [](Job &j) { action(j).environment = {QStringLiteral("TOKEN")}; },
     "Fix has environment names but no closing call"},
    {"MCP call with environment",
     [](Job &j) {
         // The server is complete and bears the name used in the call, which leaves the
         // environment names as the fault. The kind is not changed, so the call is checked
         // although the action is still an agent run.
         JobMCPServer tracker;
         tracker.name = QStringLiteral("tracker");
         tracker.command = QStringLiteral("/usr/bin/tracker");
         action(j).call = JobCall(JobMCPCall{QStringLiteral("tracker"), QStringLiteral("close"), {}, tracker});
         action(j).environment = {QStringLiteral("TOKEN")};
     },
     "Fix calls an MCP tool: the server gets its variables from ~/.claude.json, so the action names none"},
    {"MCP call problem", [](Job &j) { action(j).call = JobCall(JobMCPCall{}); }, "Fix has no MCP server"},
    {"command call problem",
     [](Job &j) {
         // "tool" would depend on a search path; the rows that need a sound call use /bin/true
         // instead.
         action(j).call = JobCall(JobCommandCall{QStringLiteral("tool"), {}, {}});
     },
     "The program of Fix is not an absolute path"},
    {"bad environment name",
     [](Job &j) {
         // The call must be sound for the check to reach the environment names. "1X" fails because
         // it starts with a digit.
         action(j).call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, {}});
         action(j).environment = {QStringLiteral("1X")};
     },
     "1X is not a variable name"},
    {"closing call in a worktree",
     [](Job &j) {
         // Action 1 already works in a worktree, so turning it into a closing call with a sound
         // program leaves that one conflict.
         action(j, 1).kind = JobActionKind::call;
         action(j, 1).call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, {}});
     },
     "Fix in worktree is a closing call, and only an agent run works in a worktree"},
    {"worktree under another harness", [](Job &j) { j.harness = AgentType::codex(); },
     "Run in a Worktree needs a Claude job. With other harnesses, Bramblet can't stop the agent's commands from "
     "reading files outside the worktree"},
    {"test command with a line break", [](Job &j) { action(j, 1).testCommand = QStringLiteral("make\u2028test"); },
     "The test command of Fix in worktree has a line break"},
    {"test command with a direction mark", [](Job &j) { action(j, 1).testCommand = QStringLiteral("make\u202etest"); },
     "The test command of Fix in worktree has a control or text-direction character"},
    {"test command with a tab passes, an escape does not",
     [](Job &j) { action(j, 1).testCommand = QStringLiteral("make\ttest\x1b"); },
     "The test command of Fix in worktree has a control or text-direction character"},
    {"network host localhost",
     [](Job &j) {
         // The first host passes in mixed case, so the sentence has to name the second. The
         // leading "*." does not hide localhost from the check.
         action(j, 1).networkHosts = {QStringLiteral("Example.COM"), QStringLiteral("*.localhost")};
     },
     "*.localhost is not a host name, such as registry.npmjs.org"},
    {"bad branch", [](Job &j) { action(j, 1).worktreeBase = JobWorktreeBase::branch(QStringLiteral("a..b\u2028")); },
     "a..b  is not a branch name"},
    {"ignored path twice",
     [](Job &j) {
         action(j, 1).copyIgnoredPaths = {QStringLiteral("node_modules"), QStringLiteral("node_modules")};
     },
     "Fix in worktree lists an ignored path twice"},
    {"ignored path that runs code", [](Job &j) { action(j, 1).copyIgnoredPaths = {QStringLiteral(".claude/hooks")}; },
     "Fix in worktree can't copy .claude/hooks: the path is on the list of files that run code"},
    {"ignored path escaping", [](Job &j) { action(j, 1).copyIgnoredPaths = {QStringLiteral("a/../../b")}; },
     "Fix in worktree can't copy a/../../b: the path must stay inside the repository, with no . or .. and no empty "
     "part"},
    {"ignored path with a line break", [](Job &j) { action(j, 1).copyIgnoredPaths = {QStringLiteral("a/../../b\n")}; },
     "Fix in worktree can't copy a/../../b : the path has a control or text-direction character"},
    {"ignored key file", [](Job &j) { action(j, 1).copyIgnoredPaths = {QStringLiteral("config/.env.local")}; },
     "Fix in worktree can't copy config/.env.local: the path looks like a file with keys or passwords"},
    {"ignored git folder", [](Job &j) { action(j, 1).copyIgnoredPaths = {QStringLiteral("sub/.git/config")}; },
     "Fix in worktree can't copy sub/.git/config: the path is inside a git folder"},
    {"test command outside a worktree", [](Job &j) { action(j).testCommand = QStringLiteral("make"); },
     "Fix has a test command or network hosts but doesn't run in a worktree"},
    {"network hosts outside a worktree", [](Job &j) { action(j).networkHosts = {QStringLiteral("example.com")}; },
     "Fix has a test command or network hosts but doesn't run in a worktree"},
    {"test first off outside a worktree", [](Job &j) { action(j).testFirst = false; },
     "Fix turns off test first but doesn't run in a worktree"},
    {"ignored paths outside a worktree", [](Job &j) { action(j).copyIgnoredPaths = {QStringLiteral("build")}; },
     "Fix copies ignored paths but doesn't run in a worktree"},
    {"current branch outside a worktree", [](Job &j) { action(j).worktreeBase = JobWorktreeBase::currentBranch(); },
     "Fix picks a branch to start from but doesn't run in a worktree"},
    {"closing call with servers",
     [](Job &j) {
         // Kind and call agree here, so the check gets as far as the servers. As at job level, an
         // empty list that is set is enough.
         action(j).kind = JobActionKind::call;
         action(j).call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, {}});
         action(j).mcpServers = QList<JobMCPServer>{};
     },
     "Fix is a closing call, and only an agent run gets MCP servers"},
    {"worktree action allows a server it doesn't name",
     [](Job &j) {
         // The server's name is read from the tool rule: "mcp__tracker__list" stands for the tool
         // list of the server tracker. The action names no servers, so the rule refers to one it
         // doesn't have.
         action(j, 1).launch.values.insert(QStringLiteral("allowedTools"),
                                           AgentSettingValue(QStringList{QStringLiteral("mcp__tracker__list")}));
     },
     "Fix in worktree allows tools of the MCP server tracker but doesn't name that server"},
    {"field without name",
     [](Job &j) {
         // A space and a tab trim away to nothing, which counts as no name.
         j.fields.append({QStringLiteral(" \t"), JobFieldKind::text, {}});
     },
     "Every field needs a name"},
    {"field name with a line break is a name",
     [](Job &j) {
         // A line feed alone is not trimmed away here, unlike in a shell command, so the name
         // check passes and the broken pattern "(" is what gets reported.
         j.fields.append({QStringLiteral("\n"), JobFieldKind::text, QStringLiteral("(")});
     },
     "The pattern of the field \n is not a valid regular expression"},
    {"two fields trimmed alike",
     [](Job &j) {
         // Names are compared after trimming: "id " becomes "id", which validJob already declares,
         // and the sentence quotes the trimmed form.
         j.fields.append({QStringLiteral("id "), JobFieldKind::text, {}});
     },
     "Two fields are named \"id\""},
    {"bad pattern",
     [](Job &j) {
         // The group is never closed, so the expression can't be compiled.
         j.fields.append({QStringLiteral("x"), JobFieldKind::text, QStringLiteral("(")});
     },
     "The pattern of the field x is not a valid regular expression"},
    {"201 memory keys", [](Job &j) { j.memoryKeys = QList<JobMemoryKeyDeclaration>(201, j.memoryKeys.first()); },
     "A job keeps at most 200 memory keys"},
    {"empty memory key",
     [](Job &j) {
         j.memoryKeys.append({QString(), JobMemoryKind::text});
     },
     "Every memory key needs a name"},
    {"memory key with a point first",
     [](Job &j) {
         // A point is allowed inside a key, as in "last.seen", but not as its first character.
         j.memoryKeys.append({QStringLiteral(".a"), JobMemoryKind::text});
     },
     "The memory key \".a\" may only have letters, digits and . _ -, start with a letter or digit, and be at most "
     "100 characters"},
    {"memory key with a final line feed",
     [](Job &j) {
         // In a regular expression, $ also matches just before a final line feed. The key check
         // must be anchored to the true end of the text, or "a\n" would pass as "a".
         j.memoryKeys.append({QStringLiteral("a\n"), JobMemoryKind::text});
     },
     "The memory key \"a\n\" may only have letters, digits and . _ -, start with a letter or digit, and be at most "
     "100 characters"},
    {"memory key twice",
     [](Job &j) {
         // The first declaration is a timestamp and this one a text, so the name alone decides
         // what counts as a duplicate.
         j.memoryKeys.append({QStringLiteral("last.seen"), JobMemoryKind::text});
     },
     "The memory key \"last.seen\" is declared twice"},
    {"link host address", [](Job &j) { j.linkHosts.append(QStringLiteral(" *.10.0.0.1.")); },
     "The link host  *.10.0.0.1. is an IP address. Link hosts must be host names."},
};

class JobValidationSentence : public testing::TestWithParam<JobCase> {};

} // namespace

// Every row of the table rests on this. If it fails, look here first, because the rows then report
// the fault of the baseline.
TEST(JobValidation, AValidJobHasNoProblem)
{
    EXPECT_EQ(jobProblem(validJob()), std::nullopt);
}

TEST_P(JobValidationSentence, GivesTheFirstProblem)
{
    Job job = validJob();
    GetParam().change(job);
    // jobProblem gives an optional, so a job that wrongly passes fails this comparison too.
    EXPECT_EQ(jobProblem(job), QString::fromUtf8(GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(Cases, JobValidationSentence, testing::ValuesIn(jobCases),
                         [](const testing::TestParamInfo<JobCase> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants each to be unique. "bad branch" becomes
                             // "bad_branch", so two rows must differ in more than spaces or
                             // punctuation.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The accepted side of the limits, gathered in one job: 40 characters pass where the table refuses
// 41, and a tab in a test command passes where an escape character does not.
TEST(JobValidation, ActionLimitsAndNamesThatPass)
{
    Job job = validJob();
    action(job).name = QString(40, u'a');
    action(job, 1).name = QStringLiteral("fix"); // another case is another name
    action(job, 1).networkHosts = {QStringLiteral("Registry.NPMjs.org"), QStringLiteral("*.example.com")};
    action(job, 1).worktreeBase = JobWorktreeBase::branch(QStringLiteral("release/2.0"));
    action(job, 1).testCommand = QStringLiteral("make\ttest");
    // Forty user-perceived characters, each of two code points.
    JobAction accents = runAction(QString());
    // The finished name has a QString size of 80, so a limit checked with size() would refuse it.
    // It passes because the limit counts what a reader sees as one character.
    for (int i = 0; i < 40; ++i)
        accents.name += QStringLiteral("e\u0301");
    job.actions.append(accents);
    // An empty pattern is accepted, just like a valid expression.
    job.fields.append({QStringLiteral("empty pattern"), JobFieldKind::text, QString()});
    EXPECT_EQ(jobProblem(job), std::nullopt);
}

TEST(JobValidation, NetworkHosts)
{
    for (const char *host : {"example.com", "EXAMPLE.com", "*.example.com", "a-b.example.co", "x1.io"})
        EXPECT_TRUE(isValidNetworkHost(QString::fromUtf8(host))) << host;
    // Together these give the shape of a host: at least two labels, none empty, no hyphen at the
    // edge of a label, no underscore, no final point, and a last label that doesn't start with a
    // digit. "x1.io" above shows that digits are fine elsewhere.
    for (const char *host : {"10.0.0.1", "localhost", "*.localhost", "example", "-a.com", "a-.com", "a..com", "a.com.",
                             "a_b.com", "example.1com", "", "*."})
        EXPECT_FALSE(isValidNetworkHost(QString::fromUtf8(host))) << host;
    // The limit for one label lies between these two: 63 characters pass, 64 do not.
    EXPECT_TRUE(isValidNetworkHost(QString(63, u'a') + QStringLiteral(".com")));
    EXPECT_FALSE(isValidNetworkHost(QString(64, u'a') + QStringLiteral(".com")));
    QString long254 = QString(61, u'a');
    for (int i = 0; i < 3; ++i)
        long254 += QStringLiteral(".") + QString(63, u'b');
    long254 += QStringLiteral(".c"); // 61 + 3 * 64 + 2 = 255
    EXPECT_FALSE(isValidNetworkHost(long254));
    // Dropping two leading letters leaves 253 characters and shortens the first label from 61 to
    // 59. No label was too long before, so the total length alone decides.
    EXPECT_TRUE(isValidNetworkHost(long254.mid(2)));
}

TEST(JobValidation, BranchNames)
{
    // The last name is written as UTF-8 bytes and decoded by fromUtf8, so letters outside ASCII
    // are allowed in a branch.
    for (const char *name : {"main", "release/2.0", "feature/x-y", "caf\xc3\xa9"})
        EXPECT_TRUE(isValidBranchName(QString::fromUtf8(name))) << name;
    // These follow git's own rules for branch names. Some apply to each part between slashes, so
    // "a/.b" is refused just as ".hidden" is. "@" is refused only when it stands alone or comes
    // before a brace.
    for (const char *name : {"",       "@",   "-x",  "x.",  "a..b", "a@{b", "a//b", "a/",  "/a",   ".hidden", "a/.b",
                             "x.lock", "a b", "a~b", "a:b", "a^b",  "a?b",  "a*b",  "a[b", "a\\b", "a\x7f",   "a\tb"})
        EXPECT_FALSE(isValidBranchName(QString::fromUtf8(name))) << name;
    // Git's syntax would let these two through. They are refused here as well, since one changes
    // the direction of the text around it and the other breaks the line.
    EXPECT_FALSE(isValidBranchName(QStringLiteral("a\u202eb")));
    EXPECT_FALSE(isValidBranchName(QStringLiteral("a\u2028b")));
}

TEST(JobValidation, ControlCharacters)
{
    // A tab counts as a control character for this function, although a test command may contain
    // one, so the test command check can't rest on this answer alone.
    EXPECT_TRUE(hasControlCharacter(QStringLiteral("a\tb")));
    EXPECT_TRUE(hasControlCharacter(QStringLiteral("a\u0085")));
    EXPECT_TRUE(hasControlCharacter(QStringLiteral("\u009f")));
    // The line separator U+2028 is not a control character here. The table shows it reported as a
    // line break instead.
    EXPECT_FALSE(hasControlCharacter(QStringLiteral("a\u00a0b\u2028")));
}

TEST(JobValidation, MemoryValues)
{
    struct Case {
        JobMemoryKind kind;
        QString value;
        bool accepted;
    };
    // Each of these characters takes two bytes in UTF-8, so 2048 of them make 4096 bytes. Adding
    // one "a" gives 4097 bytes but only 2049 characters, and its refusal shows that the limit
    // counts bytes.
    const QString text4096 = QString(2048, QChar(0x00e9));
    const Case cases[] = {
        {JobMemoryKind::number, QStringLiteral("007"), true},
        {JobMemoryKind::number, QString(20, u'9'), true},
        {JobMemoryKind::number, QString(21, u'9'), false},
        {JobMemoryKind::number, QStringLiteral("-1"), false},
        {JobMemoryKind::number, QStringLiteral("1.5"), false},
        {JobMemoryKind::number, QStringLiteral("1e3"), false},
        {JobMemoryKind::number, QStringLiteral("12\n"), false},
        {JobMemoryKind::identifier, QStringLiteral("PR-12:repo/x.y_z"), true},
        {JobMemoryKind::identifier, QStringLiteral("_x"), false},
        {JobMemoryKind::identifier, QString(200, u'a'), true},
        {JobMemoryKind::identifier, QString(201, u'a'), false},
        {JobMemoryKind::timestamp, QStringLiteral("2024-05-01"), true},
        {JobMemoryKind::timestamp, QStringLiteral("2024-05-01T09:30"), true},
        {JobMemoryKind::timestamp, QStringLiteral("2024-05-01 09:30:00.5+02:00"), true},
        {JobMemoryKind::timestamp, QStringLiteral("2024-05-01T09:30:00Z"), true},
        {JobMemoryKind::timestamp, QStringLiteral("2024-5-1"), false},
        {JobMemoryKind::timestamp, QStringLiteral("2024-05-01T09"), false},
        {JobMemoryKind::url, QStringLiteral("https://example.com/a/b?c=1"), true},
        {JobMemoryKind::url, QStringLiteral("HTTP://example.com"), true},
        {JobMemoryKind::url, QStringLiteral("ftp://example.com/x"), false},
        {JobMemoryKind::url, QStringLiteral("https:///path"), false},
        {JobMemoryKind::url, QStringLiteral("https://example.com/a b"), false},
        {JobMemoryKind::url, QStringLiteral("https://example.com/\u00a0"), false},
        {JobMemoryKind::url, QStringLiteral("https://example.com/") + QString(2028, u'a'), true},
        {JobMemoryKind::url, QStringLiteral("https://example.com/") + QString(2029, u'a'), false},
        {JobMemoryKind::text, text4096, true},
        {JobMemoryKind::text, text4096 + u'a', false},
        {JobMemoryKind::text, QStringLiteral("any\ntext"), true},
    };
    // The value is cut to 40 characters to keep a failure message readable for the cases that are
    // thousands long.
    for (const Case &c : cases)
        EXPECT_EQ(isValidMemoryValue(c.value, c.kind), c.accepted) << c.value.left(40).toStdString();
}

TEST(JobValidation, LinkHosts)
{
    // The last label decides: if it is all digits, or 0x with nothing but hexadecimal digits after
    // it, the host counts as an address, even "host.123" or "example.0x". A leading "*." and a
    // final point don't hide an address.
    for (const char *host :
         {"10.0.0.1", "*.10.0.0.1", "10.0.0.1.", "::1", "[::1]", "example.0x1F", "example.0x", "1", "host.123"})
        EXPECT_TRUE(linkHostProblem(QString::fromUtf8(host)).has_value()) << host;
    // "a1" and "0xg" are not numbers, so these remain names. An empty host is no problem to this
    // function.
    for (const char *host : {"example.com", "host.a1", "x.0xg", "", "*.example.com"})
        EXPECT_EQ(linkHostProblem(QString::fromUtf8(host)), std::nullopt) << host;
    // The good host comes first, so the check has to go through the list and name the entry at
    // fault.
    EXPECT_EQ(validateLinkHosts({QStringLiteral("example.com"), QStringLiteral("127.0.0.1")}),
              QStringLiteral("The link host 127.0.0.1 is an IP address. Link hosts must be host names."));
}

// A folder can be given by name, path or id, and the folders of all workspaces are searched. The
// workspaces are laid out so that "lib" exists at two different paths and "tools" at one path
// written in two ways.
TEST(JobValidation, FolderMatching)
{
    const auto project = [](const char *name, const char *root) {
        Project p;
        p.id = QUuid::createUuid();
        p.name = QString::fromUtf8(name);
        p.rootPath = QString::fromUtf8(root);
        return p;
    };
    Workspace own;
    own.id = QUuid::createUuid();
    own.name = QStringLiteral("Own");
    own.folders = {project("App", "~/src/app")};
    Workspace first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("First");
    first.folders = {project("lib", "/src/lib"), project("tools", "/src/tools")};
    Workspace second;
    second.id = QUuid::createUuid();
    second.name = QStringLiteral("Second");
    second.folders = {project("Lib", "/other/lib"), project("tools", "/src/./tools")};
    // own stands in the middle, so the order of candidates checked below is that of this list.
    const QList<Workspace> all{first, own, second};

    JobActionFolderMatch match = matchActionFolder(QStringLiteral("app"), own, all);
    // The kind is asserted, not just expected, because the next line reads through match.project,
    // which other kinds may leave empty.
    ASSERT_EQ(match.kind, JobActionFolderMatch::Kind::found);
    EXPECT_EQ(match.project->id, own.folders.first().id);

    // Paths are compared after tidying: "x/.." drops out and leaves ~/src/app, the folder's root.
    match = matchActionFolder(QStringLiteral("~/src/x/../app"), own, all);
    ASSERT_EQ(match.kind, JobActionFolderMatch::Kind::found);
    EXPECT_EQ(match.project->id, own.folders.first().id);

    // Case is ignored, so this fits "lib" in First and "Lib" in Second. Their paths differ, so no
    // choice is made and both come back, each paired with the name of its workspace.
    match = matchActionFolder(QStringLiteral("LIB"), own, all);
    ASSERT_EQ(match.kind, JobActionFolderMatch::Kind::several);
    ASSERT_EQ(match.candidates.size(), 2);
    EXPECT_EQ(match.candidates.at(0).second, QStringLiteral("First"));
    EXPECT_EQ(match.candidates.at(1).second, QStringLiteral("Second"));

    // "/src/./tools" tidies to "/src/tools", so the two entries are one folder and not a conflict.
    // The entry of the earlier workspace is returned.
    match = matchActionFolder(QStringLiteral("tools"), own, all); // both at one path
    ASSERT_EQ(match.kind, JobActionFolderMatch::Kind::found);
    EXPECT_EQ(match.project->id, first.folders.at(1).id);

    // An id is recognised without its braces and in capitals, and it finds a folder outside own.
    match = matchActionFolder(second.folders.first().id.toString(QUuid::WithoutBraces).toUpper(), own, all);
    ASSERT_EQ(match.kind, JobActionFolderMatch::Kind::found);
    EXPECT_EQ(match.project->id, second.folders.first().id);

    // The slash at the end is dropped before comparing. The path settles what the name "lib" could
    // not.
    match = matchActionFolder(QStringLiteral("/other/lib/"), own, all);
    ASSERT_EQ(match.kind, JobActionFolderMatch::Kind::found);
    EXPECT_EQ(match.project->id, second.folders.first().id);

    EXPECT_EQ(matchActionFolder(QStringLiteral("nowhere"), own, all).kind, JobActionFolderMatch::Kind::notFound);
    // A well-formed id that belongs to no folder gives notFound, the same as an unknown name.
    EXPECT_EQ(matchActionFolder(QUuid::createUuid().toString(), own, all).kind, JobActionFolderMatch::Kind::notFound);
}
