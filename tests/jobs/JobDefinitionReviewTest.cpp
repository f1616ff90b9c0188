// The review rows of a job definition and the changes since the confirmation: the texts of each
// row, the pairing, and that changing any one setting alone yields a row a person sees.

#include "jobs/JobDefinitionReview.h"

#include "support/TestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Fixed ids, because the row keys contain them as text: the name row of the first action is
// "action.AAAAAAAA-0000-4000-8000-000000000001.name".
const QUuid actionRun = QUuid::fromString(QStringLiteral("{AAAAAAAA-0000-4000-8000-000000000001}"));
const QUuid actionCall = QUuid::fromString(QStringLiteral("{AAAAAAAA-0000-4000-8000-000000000002}"));

// Stands in for the lookup of project names. Only a missing id has a name; every real id gives
// nullopt, so two different projects can't be told apart by name, which the
// projectIdSameFolderAndName case relies on.
std::optional<QString> names(const std::optional<QUuid> &id)
{
    if (!id)
        return QStringLiteral("shop");
    return std::nullopt;
}

// The confirmed state that each case changes in one place. Settings that a case resets or splits
// differently need a value here, such as usesWorktree for actionWorktree and "--verbose" for
// extraArgumentsSplitEachWay; otherwise the change would have nothing to act on.
JobDefinition baseDefinition()
{
    JobDefinition d;
    d.projectId = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
    d.folderPath = QStringLiteral("/work/shop");
    d.prompt = QStringLiteral("Look");
    d.extraArguments = {QStringLiteral("--verbose")};
    d.linkHosts = {QStringLiteral("example.com")};
    d.launch.values.insert(QStringLiteral("allowedTools"), AgentSettingValue(QStringList{QStringLiteral("Read")}));
    JobDefinition::Action run;
    run.id = actionRun;
    run.name = QStringLiteral("Fix");
    run.folderPath = d.folderPath;
    run.usesWorktree = true;
    run.networkHosts = QStringList{QStringLiteral("registry.npmjs.org")};
    // This action is not of kind call, yet it holds a command call, so that the cases changing a
    // command's arguments have one to start from.
    run.call = JobCall(JobCommandCall{QStringLiteral("/usr/bin/gh"), {QStringLiteral("{url}")}, std::nullopt});
    JobDefinition::Action call;
    call.id = actionCall;
    call.name = QStringLiteral("Close");
    call.kind = JobActionKind::call;
    call.folderPath = d.folderPath;
    call.call = JobCall(JobMCPCall{QStringLiteral("tracker"), QStringLiteral("close"), {}, std::nullopt});
    // The cases address actions by position: 0 is Fix with the command call, 1 is Close with the
    // MCP call. Changing this order breaks them.
    d.actions = {run, call};
    return d;
}

// A server with just a name and a path filled in, enough to make a row that differs from having no
// server.
JobMCPServer server(const char *name)
{
    return {QString::fromUtf8(name), QStringLiteral("/usr/bin/srv"), {}, {}, std::nullopt};
}

} // namespace

// One setting changed alone. The key must be the full row key, since the test compares it for
// equality and not as a prefix.
struct ChangeCase {
    const char *name;
    std::function<void(JobDefinition &)> change;
    const char *key; // the row that must show the change
};

class JobDefinitionEveryFieldShows : public testing::TestWithParam<ChangeCase> {};

// Guards against a setting that enters the canonical text but appears in no row: a person would
// then be asked to confirm a change without seeing it. A new setting in the definition needs a
// case in the table below.
TEST_P(JobDefinitionEveryFieldShows, ChangingItAloneYieldsARow)
{
    const JobDefinition confirmed = baseDefinition();
    JobDefinition current = confirmed;
    GetParam().change(current);
    // Makes sure that the case really changes something. If the canonical text stayed the same, a
    // missing row would be correct and the checks below would say nothing about the setting.
    ASSERT_NE(current.canonicalText(), confirmed.canonicalText()) << "the case changes nothing";
    // The current definition comes first and the confirmed one second; swapped, old and new texts
    // would change places.
    const QList<JobDefinitionChange> changes = definitionReviewEntries(current, confirmed, names);
    // GetParam is a static member, so the lambda can use it without capturing anything.
    const auto it = std::find_if(changes.begin(), changes.end(), [](const JobDefinitionChange &c) {
        return c.key == QString::fromUtf8(GetParam().key);
    });
    ASSERT_NE(it, changes.end()) << "no row " << GetParam().key;
    // A row that is there but reads the same on both sides would still hide the change, so the two
    // texts must differ as well.
    EXPECT_NE(it->old, it->new_);
}

// The start of every row key of the Fix action; a test adds the part after it, such as ".name".
// The table spells its keys out because ChangeCase holds plain C strings.
const QString runKey = QStringLiteral("action.AAAAAAAA-0000-4000-8000-000000000001");

// Besides plain changes, the table has entries that contain a separator or a line break, or that
// are split differently. Those would look the same as other lists if a row just joined its
// entries. Changes with no row of their own, such as the order of the actions, have to show up
// under otherSettings.
INSTANTIATE_TEST_SUITE_P(
    Table, JobDefinitionEveryFieldShows,
    testing::Values(
        ChangeCase{"harness", [](JobDefinition &d) { d.harness = AgentType(QStringLiteral("other")); }, "harness"},
        ChangeCase{"projectIdSameFolderAndName",
                   [](JobDefinition &d) {
                       // The folder path stays the same and names() knows neither id, so the
                       // folder row reads as before and the change has to appear under
                       // otherSettings.
                       d.projectId = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
                   },
                   "otherSettings"},
        ChangeCase{"folderPath", [](JobDefinition &d) { d.folderPath = QStringLiteral("/work/shop2"); }, "folder"},
        ChangeCase{"prompt", [](JobDefinition &d) { d.prompt = QStringLiteral("Look closer"); }, "prompt"},
        ChangeCase{"launchValue",
                   [](JobDefinition &d) {
                       // One entry with a comma inside it, not two tools.
                       d.launch.values.insert(QStringLiteral("allowedTools"),
                                              AgentSettingValue(QStringList{QStringLiteral("Read, Grep")}));
                   },
                   "launch.allowedTools"},
        ChangeCase{"launchOverride", [](JobDefinition &d) { d.launch.advancedOverride = QStringLiteral("x=1"); },
                   "launch.advancedOverride"},
        ChangeCase{"extraArgumentSplit", [](JobDefinition &d) { d.extraArguments = {QStringLiteral("--a b")}; },
                   "extraArguments"},
        ChangeCase{"extraArgumentsSplitEachWay",
                   [](JobDefinition &d) {
                       // Put together without a gap, "--verb" and "ose" give "--verbose", the
                       // single argument of the base definition. The row must still tell one
                       // argument from two.
                       d.extraArguments = {QStringLiteral("--verb"), QStringLiteral("ose")};
                   },
                   "extraArguments"},
        ChangeCase{"dataSchema", [](JobDefinition &d) { d.dataSchema = QStringLiteral("{}"); }, "dataSchema"},
        ChangeCase{"fields",
                   [](JobDefinition &d) {
                       d.fields = {{QStringLiteral("n"), JobFieldKind::number, std::nullopt}};
                   },
                   "fields"},
        ChangeCase{"linkHostHoldingSeparator",
                   [](JobDefinition &d) { d.linkHosts = {QStringLiteral("example.com, other.org")}; }, "linkHosts"},
        ChangeCase{"memoryKeys",
                   [](JobDefinition &d) {
                       d.memoryKeys = QList<JobMemoryKeyDeclaration>{{QStringLiteral("k"), JobMemoryKind::text}};
                   },
                   "memoryKeys"},
        ChangeCase{"mcpServersEmpty", [](JobDefinition &d) { d.mcpServers = QList<JobMCPServer>{}; }, "mcpServers"},
        ChangeCase{"commands", [](JobDefinition &d) { d.commands = QList<JobShellCommand>{JobShellCommand{}}; },
                   "commands"},
        ChangeCase{"agentStart", [](JobDefinition &d) { d.agentStart = JobAgentStart::whenOutput; }, "otherSettings"},
        ChangeCase{"reportLayout", [](JobDefinition &d) { d.reportLayout = JobReportLayout(); }, "reportLayout"},
        ChangeCase{"actionRemoved", [](JobDefinition &d) { d.actions.removeFirst(); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.name"},
        ChangeCase{"actionsReordered", [](JobDefinition &d) { d.actions.swapItemsAt(0, 1); }, "otherSettings"},
        ChangeCase{"actionName", [](JobDefinition &d) { d.actions[0].name = QStringLiteral("Repair"); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.name"},
        ChangeCase{"actionDescription", [](JobDefinition &d) { d.actions[0].description = QStringLiteral("d"); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.description"},
        ChangeCase{"actionKind", [](JobDefinition &d) { d.actions[0].kind = JobActionKind::call; },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.kind"},
        ChangeCase{"actionPrompt", [](JobDefinition &d) { d.actions[0].prompt = QStringLiteral("p"); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.prompt"},
        ChangeCase{"actionProjectSameFolder",
                   [](JobDefinition &d) {
                       // The action had no project before, and its folder path doesn't change. The
                       // folder row therefore has to reflect the project too, not just the path.
                       d.actions[0].projectId =
                           QUuid::fromString(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
                   },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.folder"},
        ChangeCase{"actionFolder", [](JobDefinition &d) { d.actions[0].folderPath = QStringLiteral("/x"); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.folder"},
        ChangeCase{"actionLaunch",
                   [](JobDefinition &d) {
                       // Launch values of an action get one row for each value, with the value's
                       // name at the end of the key.
                       d.actions[0].launch.values.insert(QStringLiteral("model"),
                                                         AgentSettingValue(QStringLiteral("m")));
                   },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.launch.model"},
        ChangeCase{"actionWorktree", [](JobDefinition &d) { d.actions[0].usesWorktree.reset(); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.worktree"},
        ChangeCase{"actionTestCommand", [](JobDefinition &d) { d.actions[0].testCommand = QStringLiteral("make"); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.testCommand"},
        ChangeCase{"actionNetworkHostSplit",
                   [](JobDefinition &d) { d.actions[0].networkHosts = QStringList{QStringLiteral("a.org,b.org")}; },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.networkHosts"},
        ChangeCase{"actionTestFirst", [](JobDefinition &d) { d.actions[0].testFirst = false; },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.testFirst"},
        ChangeCase{"actionCopyIgnored",
                   [](JobDefinition &d) { d.actions[0].copyIgnoredPaths = QStringList{QStringLiteral(".env")}; },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.copyIgnoredPaths"},
        ChangeCase{"actionWorktreeBase",
                   [](JobDefinition &d) { d.actions[0].worktreeBase = QStringLiteral("current"); },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.worktreeBase"},
        ChangeCase{"actionCallTextArgument",
                   [](JobDefinition &d) {
                       // Works on a copy of the call and stores it back wrapped in a new JobCall.
                       // It ends with the arguments "{url}" and "{text}" and with the text passed
                       // as an argument. The dereference needs actions[0] to hold a command call.
                       JobCommandCall call = *d.actions[0].call->asCommand();
                       call.arguments << QStringLiteral("{text}");
                       d.actions[0].call = JobCall(call);
                       JobCommandCall withInput = call;
                       withInput.textInput = JobCallTextInput::argument;
                       d.actions[0].call = JobCall(withInput);
                   },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.call"},
        ChangeCase{"actionCallArgumentWithLineBreak",
                   [](JobDefinition &d) {
                       JobCommandCall call = *d.actions[0].call->asCommand();
                       // Still one argument, with a line break inside it. The row must not read
                       // like the plain "{url}" of the base definition.
                       call.arguments = {QStringLiteral("{url}\nx")};
                       d.actions[0].call = JobCall(call);
                   },
                   "action.AAAAAAAA-0000-4000-8000-000000000001.call"},
        ChangeCase{"mcpCallSavedServer",
                   [](JobDefinition &d) {
                       JobMCPCall call = *d.actions[1].call->asMCP();
                       // Server name and tool name stay as they are, so the row has to show
                       // something of the saved server settings for the change to be seen.
                       call.serverSettings = server("tracker");
                       d.actions[1].call = JobCall(call);
                   },
                   "action.AAAAAAAA-0000-4000-8000-000000000002.call"},
        ChangeCase{"actionEnvironmentSplit",
                   [](JobDefinition &d) { d.actions[1].environment = QStringList{QStringLiteral("A, B")}; },
                   "action.AAAAAAAA-0000-4000-8000-000000000002.environment"},
        ChangeCase{"actionMcpServers",
                   [](JobDefinition &d) { d.actions[1].mcpServers = QList<JobMCPServer>{server("mail")}; },
                   "action.AAAAAAAA-0000-4000-8000-000000000002.mcpServers"}),
    caseName);

// An entry that contains the list separator is put in quotes, so one odd entry can't pass for two
// ordinary ones.
TEST(JobDefinitionReview, QuotedEntriesKeepListsApart)
{
    JobDefinition one = baseDefinition();
    one.linkHosts = {QStringLiteral("a.org, b.org")};
    JobDefinition two = baseDefinition();
    two.linkHosts = {QStringLiteral("a.org"), QStringLiteral("b.org")};
    // Gives the text of one row. "(none)" for a missing row keeps it apart from a row whose text
    // is empty.
    const auto value = [](const JobDefinition &d, const QString &key) {
        for (const JobDefinitionEntry &e : definitionEntries(d, names))
            if (e.key == key)
                return e.value;
        return QStringLiteral("(none)");
    };
    // Two plain hosts are joined with ", " and need no quotes. The single host "a.org, b.org"
    // would give exactly the same text, so it is the one that gets quoted.
    EXPECT_EQ(value(two, QStringLiteral("linkHosts")), QStringLiteral("a.org, b.org"));
    EXPECT_EQ(value(one, QStringLiteral("linkHosts")), QStringLiteral("\"a.org, b.org\""));
    EXPECT_EQ(value(one, QStringLiteral("folder")), QStringLiteral("shop (/work/shop)"));
    EXPECT_EQ(value(one, QStringLiteral("launch.allowedTools")).isEmpty(), false);
    // The chart leaves its last two settings unset. The row then has just the title in curly
    // quotes and the kind, "bar" becoming "bar chart".
    one.reportLayout = JobReportLayout{
        {{QStringLiteral("chart"), QStringLiteral("Cost"), QStringLiteral("bar"), std::nullopt, std::nullopt}}};
    EXPECT_EQ(value(one, QStringLiteral("reportLayout")), QStringLiteral("Chart \u201CCost\u201D, bar chart"));
}

TEST(JobDefinitionReview, PairingAndOrder)
{
    const JobDefinition confirmed = baseDefinition();
    // Without a confirmation: every non-empty row, without an old value; empty rows left out.
    const QList<JobDefinitionChange> first = definitionReviewEntries(confirmed, std::nullopt, names);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](const JobDefinitionChange &c) { return !c.old; }));
    // The base definition has no data schema, so that row is empty and must not be listed.
    EXPECT_TRUE(std::none_of(first.begin(), first.end(),
                             [](const JobDefinitionChange &c) { return c.key == QLatin1String("dataSchema"); }));
    EXPECT_TRUE(definitionReviewEntries(confirmed, confirmed, names).isEmpty());

    // Three changes at once: another prompt, the Close action removed and the Fix action renamed.
    // removeLast takes Close, so actions[0] is still Fix afterwards.
    JobDefinition current = confirmed;
    current.prompt = QStringLiteral("New prompt");
    current.actions.removeLast();
    current.actions[0].name = QStringLiteral("Repair");
    const QList<JobDefinitionChange> changes = definitionReviewEntries(current, confirmed, names);
    // Capabilities first (the removed action's call comes after the current capability rows),
    // then the rest.
    ASSERT_FALSE(changes.isEmpty());
    // Finds the first row that isn't a capability; if a capability row came after it, the order
    // would be broken and the next check would fail.
    const auto firstPlain =
        std::find_if(changes.begin(), changes.end(), [](const JobDefinitionChange &c) { return !c.isCapability; });
    EXPECT_TRUE(std::all_of(firstPlain, changes.end(), [](const JobDefinitionChange &c) { return !c.isCapability; }));
    // Actions are paired by id and not by name, so renaming one gives a changed row under the same
    // key. Pairing by name would show one action removed and another added.
    const auto renamed = std::find_if(changes.begin(), changes.end(), [](const JobDefinitionChange &c) {
        return c.key == runKey + QStringLiteral(".name");
    });
    ASSERT_NE(renamed, changes.end());
    // The title uses the current name, "Repair", and not the confirmed "Fix".
    EXPECT_EQ(renamed->title, QStringLiteral("Action Repair: name"));
    // The ending is the last part of the id of Close, which now exists in the confirmed definition
    // alone.
    const auto removedCall = std::find_if(changes.begin(), changes.end(), [](const JobDefinitionChange &c) {
        return c.key.endsWith(QLatin1String("000000000002.call"));
    });
    ASSERT_NE(removedCall, changes.end());
    // The new text of a removed row is empty while its old text is kept, so the person sees what
    // went away. The title takes the name "Close" from the confirmed side, as the current
    // definition no longer has that action.
    EXPECT_EQ(removedCall->new_, QString());
    EXPECT_EQ(removedCall->old, QStringLiteral("MCP tool close on tracker"));
    EXPECT_EQ(removedCall->title, QStringLiteral("Action Close: closing call"));
}

TEST(JobDefinitionReview, CommandAndServerTexts)
{
    JobDefinition d = baseDefinition();
    // The script has a "\r\n" in the middle and a single "\n" at its end, to fix where its text is
    // split into lines.
    d.commands = QList<JobShellCommand>{
        JobShellCommand{QStringLiteral("tests"), QStringLiteral("make\r\nx\n"), std::nullopt, 10}};
    d.mcpServers = QList<JobMCPServer>{JobMCPServer{QStringLiteral("bare"), std::nullopt, {}, {}, std::nullopt}};
    // Both stay empty if their row is missing, and the comparisons at the end then fail.
    QString commands, servers;
    for (const JobDefinitionEntry &e : definitionEntries(d, names)) {
        if (e.key == QLatin1String("commands"))
            commands = e.value;
        if (e.key == QLatin1String("mcpServers"))
            servers = e.value;
    }
    // Just the lone "\n" splits the script. "make\r\nx" stays together behind one "$", and the
    // empty piece after the final "\n" gets a "$" line of its own. No folder set reads as "in the
    // job's folder".
    EXPECT_EQ(commands, QStringLiteral("1. tests\n   $ make\r\nx\n   $ \n   in the job's folder, up to 10 min"));
    // With no command the row still names the server and has nothing after the colon.
    EXPECT_EQ(servers, QStringLiteral("bare: "));
}
