// The sentences that summarise what changed in a job since it was confirmed, and the overview of a
// job never confirmed here; also the line diff they read prompts through.

#include "jobs/JobReviewSummary.h"
#include "model/LineDiff.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::jobreview;

namespace {

using LineKind = JobReviewSummaryLine::Kind;

// Each case starts from two of these. The values are fixed, including the project id, so the two
// are equal until the case changes one, and whatever is reported comes from that change.
JobDefinition summaryBase()
{
    JobDefinition d;
    d.projectId = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    d.folderPath = QStringLiteral("/src/app");
    d.prompt = QStringLiteral("Check the build");
    return d;
}

// With an empty label the command is shown by its text, which several cases below rely on.
JobShellCommand command(const char *label, const char *text)
{
    JobShellCommand c;
    c.label = QString::fromUtf8(label);
    c.command = QString::fromUtf8(text);
    return c;
}

// The id is derived from the name, so two calls with the same name make the same action for the
// comparison. Changing the name afterwards keeps the id, which is how the cases below make a
// rename; calls with different names make different actions.
JobDefinition::Action action(const char *name)
{
    JobDefinition::Action a;
    a.id = JobAction::derivedId(QString::fromUtf8(name));
    a.name = QString::fromUtf8(name);
    a.prompt = QStringLiteral("Fix it");
    return a;
}

JobMCPServer server(const char *name, const char *program)
{
    JobMCPServer s;
    s.name = QString::fromUtf8(name);
    s.command = QString::fromUtf8(program);
    return s;
}

// Replaces whatever list the key held before, so each call gives the complete set of rules for
// that key.
void setRules(AgentProviderLaunchSettings &launch, const char *key, QStringList rules)
{
    launch.values.insert(QString::fromUtf8(key), AgentSettingValue(std::move(rules)));
}

// Holds plain C strings to keep the case table short; expected() turns them into the type under
// test.
struct SummaryLine {
    LineKind kind;
    const char *text;
};

// Reads the texts as UTF-8, which the curly quotes around action names need.
QList<JobReviewSummaryLine> expected(std::initializer_list<SummaryLine> lines)
{
    QList<JobReviewSummaryLine> list;
    for (const SummaryLine &line : lines)
        list.append({line.kind, QString::fromUtf8(line.text)});
    return list;
}

struct SummaryChangeCase {
    const char *name;
    // The current definition comes first and the confirmed one second; the cases name them c and
    // o. An unnamed parameter marks a side that the case leaves alone.
    std::function<void(JobDefinition &current, JobDefinition &confirmed)> change;
    QList<JobReviewSummaryLine> lines;
};

// Three lines belong to steps: "1. Build" is step 1, "2. Test" and the indented line under it are
// step 2. The empty line ends step 2, so "Notes" is outside the steps, like "Intro".
const QString sixLinePrompt = QStringLiteral("Intro\n1. Build\n2. Test\n   with coverage\n\nNotes");

// Each row names a change and gives the lines expected for it, in order. An empty list means that
// the change must not be reported at all.
const SummaryChangeCase changeCases[] = {
    {"equal", [](JobDefinition &, JobDefinition &) {}, {}},
    {"only a memory key kind, the order of lists and rules that normalise alike",
     [](JobDefinition &c, JobDefinition &o) {
         // Memory keys are compared by key alone, so a change of kind from number to text gives no
         // line.
         c.memoryKeys = QList<JobMemoryKeyDeclaration>{{QStringLiteral("a"), JobMemoryKind::text}};
         o.memoryKeys = QList<JobMemoryKeyDeclaration>{{QStringLiteral("a"), JobMemoryKind::number}};
         // Link hosts are compared without regard to order.
         c.linkHosts = {QStringLiteral("a.com"), QStringLiteral("b.com")};
         o.linkHosts = {QStringLiteral("b.com"), QStringLiteral("a.com")};
         // Rules are trimmed and repeats dropped before the comparison: "Read" and " Read " count
         // as a single rule.
         setRules(c.launch, "allowedTools", {QStringLiteral("Read"), QStringLiteral(" Read ")});
         setRules(o.launch, "allowedTools", {QStringLiteral("Read")});
         // The prompts differ by one empty line, which is not worth a line in the summary.
         c.prompt = QStringLiteral("1. Build\n\n2. Test");
         o.prompt = QStringLiteral("1. Build\n2. Test");
     },
     {}},
    {"agent", [](JobDefinition &c, JobDefinition &) { c.harness = AgentType(QStringLiteral("unknown-agent")); },
     expected({{LineKind::changed, "The agent changed from Claude Code to unknown-agent"}})},
    {"folder", [](JobDefinition &c, JobDefinition &) { c.folderPath = QStringLiteral("/src/other"); },
     expected({{LineKind::changed, "The job now runs in other"}})},
    {"folder removed", [](JobDefinition &c, JobDefinition &) { c.folderPath.clear(); },
     expected({{LineKind::changed, "The job's folder was removed from the workspace"}})},
    {"first command with default choices",
     [](JobDefinition &c, JobDefinition &) {
         // The confirmed definition has no commands and neither choice set. Both choices are then
         // spelled out next to the new command, so the reader learns how it will affect the agent.
         c.commands = QList<JobShellCommand>{command("Build", "make")};
         c.agentStart = JobAgentStart::always;
         c.commandFailure = JobCommandFailure::stop;
     },
     expected({{LineKind::added, "1 command added: Build"},
               {LineKind::changed, "Now starts the agent after the commands on every run"},
               {LineKind::changed, "Now stops the run when a command fails"}})},
    {"all commands removed",
     [](JobDefinition &, JobDefinition &o) {
         // The reverse direction. With no commands left, the agent start choice that went away
         // with them is not mentioned.
         o.commands = QList<JobShellCommand>{command("Build", "make"), command("Test", "make test")};
         o.agentStart = JobAgentStart::whenOutput;
     },
     expected({{LineKind::removed, "2 commands removed: Build and Test"}})},
    {"swapped commands",
     [](JobDefinition &c, JobDefinition &o) {
         // Same commands in another order: one line about the order, none about additions or
         // removals.
         o.commands = QList<JobShellCommand>{command("A", "a"), command("B", "b")};
         c.commands = QList<JobShellCommand>{command("B", "b"), command("A", "a")};
     },
     expected({{LineKind::changed, "The commands run in a different order"}})},
    {"swapped and added",
     [](JobDefinition &c, JobDefinition &o) {
         // The first two commands are swapped as well, but with an addition in the same change the
         // order isn't reported separately.
         o.commands = QList<JobShellCommand>{command("A", "a"), command("B", "b")};
         c.commands = QList<JobShellCommand>{command("B", "b"), command("A", "a"), command("C", "c")};
     },
     expected({{LineKind::added, "1 command added: C"}})},
    {"command text, folder, time limit and stored label",
     [](JobDefinition &c, JobDefinition &o) {
         // Four commands with one changed property each, to show that text, folder, time limit and
         // label all count. At most three names are listed, so the fourth becomes "and 1 more".
         o.commands = QList<JobShellCommand>{command("A", "a"), command("B", "b"), command("C", "c"), command("", "d")};
         // Starts from a copy, so that the edits below affect the current side and leave the
         // confirmed one as it was.
         c.commands = o.commands;
         (*c.commands)[0].command = QStringLiteral("a2");
         (*c.commands)[1].workingDirectory = QStringLiteral("sub");
         (*c.commands)[2].timeoutMinutes = 20;
         (*c.commands)[3].label = QStringLiteral("d"); // the display label stays "d"
     },
     expected({{LineKind::changed, "4 commands changed: A, B, C and 1 more"}})},
    {"command text its label comes from",
     [](JobDefinition &c, JobDefinition &o) {
         // A command without a label is identified by its text. Editing the text therefore looks
         // like one command removed and another added, not like a change.
         o.commands = QList<JobShellCommand>{command("", "make")};
         c.commands = QList<JobShellCommand>{command("", "make all")};
     },
     expected({{LineKind::added, "1 command added: make all"}, {LineKind::removed, "1 command removed: make"}})},
    {"agent start choice",
     [](JobDefinition &c, JobDefinition &o) {
         // Both sides hold a list that is present but empty, so the commands are equal and the
         // lines come from the two choices alone.
         o.commands = c.commands = QList<JobShellCommand>{};
         o.agentStart = JobAgentStart::always;
         c.agentStart = JobAgentStart::manually;
         o.commandFailure = JobCommandFailure::stop;
         c.commandFailure = JobCommandFailure::passToAgent;
     },
     expected({{LineKind::changed, "Now waits for you to start the agent with Run Agent"},
               {LineKind::changed, "Now passes a failed command's error to the agent"}})},
    {"allowed and denied rules",
     [](JobDefinition &c, JobDefinition &o) {
         // A rule of the form Bash(...) is counted as a shell command and shown by what stands in
         // the brackets. The removed denial below is counted as a tool, and its name is not given.
         setRules(c.launch, "allowedTools", {QStringLiteral("Bash(npm test)"), QStringLiteral("Bash(npm run lint)")});
         setRules(o.launch, "disallowedTools", {QStringLiteral("WebFetch")});
     },
     expected({{LineKind::added, "2 allowed shell commands added: npm test and npm run lint"},
               {LineKind::removed, "1 denied tool removed"}})},
    {"text setting within 30 characters",
     [](JobDefinition &c, JobDefinition &o) {
         // Both values are short enough to be quoted, so the line says from what to what.
         c.launch.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("big")));
         o.launch.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("small")));
     },
     expected({{LineKind::changed, "Model changed from small to big"}})},
    {"text setting of 31 characters",
     [](JobDefinition &c, JobDefinition &o) {
         // One character over the limit of 30, so neither value is quoted and the line says just
         // that the setting changed.
         c.launch.values.insert(QStringLiteral("model"), AgentSettingValue(QString(31, u'x')));
         o.launch.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("small")));
     },
     expected({{LineKind::changed, "Model changed"}})},
    {"flag set, setting gone, unknown key, override",
     [](JobDefinition &c, JobDefinition &o) {
         // A flag reads as "On" and a known key by its display name. A key that exists on the
         // confirmed side alone is reported as no longer set, with the kind removed.
         c.launch.values.insert(QStringLiteral("verbose"), AgentSettingValue(true));
         o.launch.values.insert(QStringLiteral("cleanupPeriodDays"), AgentSettingValue(qint64(7)));
         // A key without a display name is shown as stored, and the values of a list are joined
         // with a comma and a space.
         c.launch.values.insert(QStringLiteral("zzCustom"),
                                AgentSettingValue(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
         // Reported without its content, unlike the settings above.
         c.launch.advancedOverride = QStringLiteral("--x");
     },
     expected({{LineKind::removed, "Cleanup Period Days is no longer set"},
               {LineKind::changed, "Verbose Logging set to On"},
               {LineKind::changed, "zzCustom set to a, b"},
               {LineKind::changed, "Advanced override changed"}})},
    {"extra arguments emptied", [](JobDefinition &, JobDefinition &o) { o.extraArguments = {QStringLiteral("-v")}; },
     expected({{LineKind::changed, "Extra arguments removed"}})},
    {"extra arguments changed", [](JobDefinition &c, JobDefinition &) { c.extraArguments = {QStringLiteral("-v")}; },
     expected({{LineKind::changed, "Extra arguments changed"}})},
    {"servers reordered",
     [](JobDefinition &c, JobDefinition &o) {
         // For servers the order counts as a change, unlike for link hosts. The line doesn't name
         // a server, because no single one was added or removed.
         o.mcpServers = QList<JobMCPServer>{server("a", "/a"), server("b", "/b")};
         c.mcpServers = QList<JobMCPServer>{server("b", "/b"), server("a", "/a")};
     },
     expected({{LineKind::changed, "The settings of the job's MCP servers changed"}})},
    {"empty server list to every server",
     [](JobDefinition &, JobDefinition &o) { o.mcpServers = QList<JobMCPServer>{}; },
     expected({{LineKind::changed, "The run now gets every MCP server Claude loads"}})},
    {"server command changed",
     [](JobDefinition &c, JobDefinition &o) {
         // The server keeps its name, so it is matched with the old one and counts as changed, not
         // as removed and added.
         o.mcpServers = QList<JobMCPServer>{server("a", "/a")};
         c.mcpServers = QList<JobMCPServer>{server("a", "/a2")};
     },
     expected({{LineKind::changed, "The settings of the job's MCP servers changed"}})},
    {"one server to every server",
     [](JobDefinition &, JobDefinition &o) { o.mcpServers = QList<JobMCPServer>{server("a", "/a")}; },
     expected({{LineKind::removed, "1 MCP server removed: a"}})},
    {"schema and layout",
     [](JobDefinition &c, JobDefinition &o) {
         // The two parts move in opposite directions: the schema appears on the current side while
         // the layout exists on the confirmed side alone, which is worded as removed.
         c.dataSchema = QStringLiteral("{}");
         o.reportLayout = JobReportLayout{};
     },
     expected(
         {{LineKind::changed, "The result schema changed"}, {LineKind::changed, "The report layout was removed"}})},
    {"layout added", [](JobDefinition &c, JobDefinition &) { c.reportLayout = JobReportLayout{}; },
     expected({{LineKind::changed, "The report layout changed"}})},
    {"fields",
     [](JobDefinition &c, JobDefinition &o) {
         // Fields are matched by name: "id" is on both sides and differs by its new pattern, so it
         // is changed, while "old" and "new" have no partner.
         o.fields = {{QStringLiteral("id"), JobFieldKind::text, {}}, {QStringLiteral("old"), JobFieldKind::text, {}}};
         c.fields = {{QStringLiteral("id"), JobFieldKind::text, QStringLiteral("[0-9]+")},
                     {QStringLiteral("new"), JobFieldKind::url, {}}};
     },
     expected({{LineKind::added, "1 item field added: new"},
               {LineKind::removed, "1 item field removed: old"},
               {LineKind::changed, "Item field changed: id"}})},
    {"link hosts and memory keys",
     [](JobDefinition &c, JobDefinition &) {
         // Repeated hosts are counted and listed as they stand, so the same host twice gives "2
         // link hosts added". Tool rules differ here, since their repeats are dropped.
         c.linkHosts = {QStringLiteral("a.com"), QStringLiteral("a.com")};
         c.memoryKeys = QList<JobMemoryKeyDeclaration>{{QStringLiteral("k"), JobMemoryKind::text}};
     },
     expected({{LineKind::added, "2 link hosts added: a.com and a.com"}, {LineKind::added, "1 memory key added: k"}})},
    {"prompt without steps",
     [](JobDefinition &c, JobDefinition &o) {
         // Without numbered steps the summary falls back to counting lines. The lines a and c are
         // kept, b is removed, and x, y and z are added, which gives 3 added and 1 removed.
         o.prompt = QStringLiteral("a\nb\nc");
         c.prompt = QStringLiteral("a\nx\ny\nz\nc");
     },
     expected({{LineKind::changed, "The prompt changed: 3 lines added, 1 removed"}})},
    {"indented line of step 2",
     [](JobDefinition &c, JobDefinition &o) {
         // The changed line has no number of its own and is credited to step 2, above it, because
         // it is indented and no empty line comes between.
         o.prompt = sixLinePrompt;
         c.prompt = QString(sixLinePrompt).replace(QStringLiteral("with coverage"), QStringLiteral("with lint"));
     },
     expected({{LineKind::changed, "Step 2 of the prompt changed"}})},
    {"notes after an empty line",
     [](JobDefinition &c, JobDefinition &o) {
         // The empty line before "Notes" closes step 2, so the change is reported as text outside
         // the steps.
         o.prompt = sixLinePrompt;
         c.prompt = QString(sixLinePrompt).replace(QStringLiteral("Notes"), QStringLiteral("More notes"));
     },
     expected({{LineKind::changed, "Text outside the numbered steps of the prompt changed"}})},
    {"intro and step 1",
     [](JobDefinition &c, JobDefinition &o) {
         // Steps are reported before the text outside them, although the intro stands first in the
         // prompt.
         o.prompt = sixLinePrompt;
         c.prompt = QString(sixLinePrompt)
                        .replace(QStringLiteral("Intro"), QStringLiteral("Start"))
                        .replace(QStringLiteral("1. Build"), QStringLiteral("1. Build all"));
     },
     expected({{LineKind::changed, "Step 1 of the prompt changed"},
               {LineKind::changed, "Text outside the numbered steps of the prompt changed"}})},
    {"renumbered step",
     [](JobDefinition &c, JobDefinition &o) {
         // The old line belongs to step 2 and the new one to step 3, so one edited line names both
         // steps.
         o.prompt = sixLinePrompt;
         c.prompt = QString(sixLinePrompt).replace(QStringLiteral("2. Test"), QStringLiteral("3. Test"));
     },
     expected({{LineKind::changed, "Steps 2 and 3 of the prompt changed"}})},
    {"renamed action with a new description",
     [](JobDefinition &c, JobDefinition &o) {
         // Both sides get the same id, which is what makes the edits below a rename rather than
         // one action removed and another added.
         o.actions = {action("Fix")};
         c.actions = {action("Fix")};
         c.actions[0].name = QStringLiteral("Fix tests");
         // The rename gets a line of its own, and the line about the description already uses the
         // new name.
         c.actions[0].description = QStringLiteral("More");
     },
     expected({{LineKind::changed, "Action \u201cFix\u201d is now called \u201cFix tests\u201d"},
               {LineKind::changed, "Action \u201cFix tests\u201d: description changed"}})},
    {"action launch, prompt and attributes",
     [](JobDefinition &c, JobDefinition &o) {
         o.actions = {action("Fix")};
         c.actions = {action("Fix")};
         // Launch settings of an action are worded like those of the job, with the action's name
         // in front.
         c.actions[0].launch.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("big")));
         // The confirmed prompt is the "Fix it" set by action(), so this keeps its line and adds
         // one.
         c.actions[0].prompt = QStringLiteral("Fix it\nand test");
         // This and the two properties below are collected in one line that names what changed but
         // not the values.
         c.actions[0].usesWorktree = true;
         c.actions[0].environment = QStringList{QStringLiteral("TOKEN")};
         // A list that is present but empty differs from no list, so this counts as a change of
         // the servers.
         c.actions[0].mcpServers = QList<JobMCPServer>{};
     },
     expected({{LineKind::changed, "Action \u201cFix\u201d: Model set to big"},
               {LineKind::changed, "Action \u201cFix\u201d: its prompt changed: 1 line added"},
               {LineKind::changed, "Action \u201cFix\u201d: worktree settings, environment and MCP servers changed"}})},
    {"actions reordered",
     [](JobDefinition &c, JobDefinition &o) {
         // Unlike commands, actions have no meaningful order, so swapping them is not reported.
         o.actions = {action("A"), action("B")};
         c.actions = {action("B"), action("A")};
     },
     {}},
    {"action replaced",
     [](JobDefinition &c, JobDefinition &o) {
         // B gives way to C, and A moves to the end. The move isn't mentioned, and the addition
         // comes before the removal.
         o.actions = {action("A"), action("B")};
         c.actions = {action("C"), action("A")};
     },
     expected({{LineKind::added, "Action \u201cC\u201d added"}, {LineKind::removed, "Action \u201cB\u201d removed"}})},
};

class JobReviewSummaryChange : public testing::TestWithParam<SummaryChangeCase> {};

} // namespace

TEST_P(JobReviewSummaryChange, Lines)
{
    // Both sides are built anew for each case, so nothing carries over from one row to the next.
    JobDefinition current = summaryBase();
    JobDefinition confirmed = summaryBase();
    GetParam().change(current, confirmed);
    // Compares the kind, the text and the order of the lines, not just their presence.
    EXPECT_EQ(summaryLines(current, confirmed), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobReviewSummaryChange, testing::ValuesIn(changeCases),
                         [](const testing::TestParamInfo<SummaryChangeCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so all other characters of the case name become underscores.
                             // Two case names that differ in punctuation alone would give the same
                             // test name, which GoogleTest refuses.
                             std::string name = info.param.name;
                             // The cast matters because isalnum() is undefined for negative
                             // values, which a plain char can hold.
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Without a confirmed definition there is nothing to compare, so the job is described as a whole
// and each line has the kind added.
TEST(JobReviewSummary, Overview)
{
    JobDefinition d = summaryBase();
    // Goes through summaryLines() with no confirmed definition. The folder is shown by its last
    // part, so /src/app reads "app".
    EXPECT_EQ(summaryLines(d, std::nullopt), expected({{LineKind::added, "Runs Claude Code in app"}}));

    // A job without a folder is still described, with wording of its own in place of the name.
    d.folderPath.clear();
    d.commands = QList<JobShellCommand>{command("Build", "make"), command("", "make test")};
    // One rule of each sort, so each gets its own line. The tool name mcp__github__list_issues is
    // split at the double underscores and shown as "github list_issues".
    setRules(d.launch, "allowedTools",
             {QStringLiteral("Bash(git status)"), QStringLiteral("Read"), QStringLiteral("mcp__github__list_issues")});
    // Five actions exceed the three names that are listed, hence "A, B, C and 2 more".
    for (const char *name : {"A", "B", "C", "D", "E"})
        d.actions.append(action(name));
    // Calls overviewLines() directly, the function for a job that was never confirmed.
    EXPECT_EQ(overviewLines(d),
              expected({
                  {LineKind::added, "Runs Claude Code in a folder that was removed"},
                  {LineKind::added, "2 commands before the agent: Build and make test"},
                  {LineKind::added, "1 shell command allowed without asking: git status"},
                  {LineKind::added, "1 MCP tool allowed without asking: github list_issues"},
                  {LineKind::added, "1 tool allowed without asking: Read"},
                  {LineKind::added, "5 actions: A, B, C and 2 more"},
              }));
}

// Tests the two helpers behind the sentences: the joining of names and the recognition of a
// numbered step.
TEST(JobReviewSummary, ListTextAndSteps)
{
    EXPECT_EQ(listText({}, 3), QString());
    EXPECT_EQ(listText({QStringLiteral("a")}, 3), QStringLiteral("a"));
    EXPECT_EQ(listText({QStringLiteral("a"), QStringLiteral("b")}, 3), QStringLiteral("a and b"));
    // Exactly as many names as the limit allows are all written, with "and" before the last. One
    // more switches to the form that counts the rest.
    EXPECT_EQ(listText({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 3),
              QStringLiteral("a, b and c"));
    EXPECT_EQ(listText({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 3),
              QStringLiteral("a, b, c and 1 more"));

    // A step starts with digits, then a full stop or a closing bracket, then a space.
    EXPECT_EQ(stepNumber(QStringLiteral("2) Test")), 2);
    EXPECT_EQ(stepNumber(QStringLiteral("12. Build")), 12);
    // The text after the space may be empty; the number still counts.
    EXPECT_EQ(stepNumber(QStringLiteral("1. ")), 1);
    // Each line breaks one part of the rule: no space after the mark, a space in front, no mark,
    // no digits or a colon. The last is too large for an integer and must give nullopt instead of
    // a wrapped number.
    for (const char *line : {"1.Build", " 1. Build", "1.", "1", "Build", "1: x", "99999999999999999999. x"})
        EXPECT_EQ(stepNumber(QString::fromUtf8(line)), std::nullopt) << line;
}

// Checks a small diff line by line, then a large one by its properties, since many equally short
// diffs may exist for it.
TEST(LineDiff, LinesAndCounts)
{
    // a, c and d are common to both texts. b is replaced by x, and e is new at the end.
    const LineDiff diff = LineDiff::make(QStringLiteral("a\nb\nc\nd"), QStringLiteral("a\nx\nc\nd\ne"));
    using K = LineDiff::Kind;
    // Where a line is replaced, the removed one comes before the added one.
    const QList<LineDiff::Line> lines{{K::kept, QStringLiteral("a")},  {K::removed, QStringLiteral("b")},
                                      {K::added, QStringLiteral("x")}, {K::kept, QStringLiteral("c")},
                                      {K::kept, QStringLiteral("d")},  {K::added, QStringLiteral("e")}};
    EXPECT_EQ(diff.lines, lines);
    EXPECT_EQ(diff.addedCount, 2);
    EXPECT_EQ(diff.removedCount, 1);

    // The kept lines are a longest common subsequence on a larger case, and both texts come back.
    QStringList oldLines;
    // The lines of the two texts are kept apart as lists so that they can be compared with what
    // the diff gives back.
    QStringList newLines;
    // The lines repeat with periods of 7 and 5, so there are many possible pairings, and a diff
    // that settles for the first match found could keep too few lines.
    for (int i = 0; i < 300; ++i) {
        oldLines.append(QString::number(i % 7));
        newLines.append(QString::number(i % 5));
    }
    const LineDiff big = LineDiff::make(oldLines.join(u'\n'), newLines.join(u'\n'));
    QStringList oldBack;
    QStringList newBack;
    for (const LineDiff::Line &line : big.lines) {
        // Kept and removed lines together are the old text, kept and added ones the new text. A
        // kept line goes into both lists, so a line lost, doubled or moved by the diff shows up in
        // one of them.
        if (line.kind != K::added)
            oldBack.append(line.text);
        if (line.kind != K::removed)
            newBack.append(line.text);
    }
    EXPECT_EQ(oldBack, oldLines);
    EXPECT_EQ(newBack, newLines);
    // The length of a longest common subsequence, by dynamic programming.
    std::vector<std::vector<int>> lcs(301, std::vector<int>(301, 0));
    // Cell i, j holds the result for the first i old and first j new lines. Row and column 0 stand
    // for an empty text and stay zero, which is why the loops start at 1 and read the lines at i -
    // 1 and j - 1.
    for (int i = 1; i <= 300; ++i)
        for (int j = 1; j <= 300; ++j)
            lcs[i][j] = oldLines.at(i - 1) == newLines.at(j - 1) ? lcs[i - 1][j - 1] + 1
                                                                 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    // All 300 old lines are either kept or removed, so this difference is the number of kept
    // lines. It must equal the longest possible.
    EXPECT_EQ(300 - big.removedCount, lcs[300][300]);

    // An empty text counts as one empty line, so the diff of two empty texts has one entry, not
    // none.
    EXPECT_EQ(LineDiff::make(QString(), QString()).lines.size(), 1);
    // The word "lines" comes once, with the first count that is given; a count of zero is left
    // out, and the singular is used for one.
    EXPECT_EQ(LineDiff::summaryText(3, 1), QStringLiteral("3 lines added, 1 removed"));
    EXPECT_EQ(LineDiff::summaryText(0, 1), QStringLiteral("1 line removed"));
    EXPECT_EQ(LineDiff::summaryText(1, 0), QStringLiteral("1 line added"));
    // No difference gives an empty text, so a caller can tell that there is nothing to say.
    EXPECT_EQ(LineDiff::summaryText(0, 0), QString());
}
