// The confirmed snapshot of a job's settings: what enters it, its canonical text against python3's
// json module, its hash against hashlib, reading it back strictly, and reverting a job to it.

#include "jobs/JobDefinition.h"
#include "jobs/JobFileJson.h"

#include "JobsTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

const QUuid projectA = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid projectB = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));

// The folder of a project, as JobDefinition::of asks for it. A missing id gives the same folder as
// projectA, and an unknown id gives a null string.
QString lookUp(const std::optional<QUuid> &id)
{
    if (!id || *id == projectA)
        return QStringLiteral("/work/shop");
    if (*id == projectB)
        return QStringLiteral("/work/api");
    return {};
}

// A job with a value for most things that are hard to write or to normalise. Each call makes new
// random ids for the job and its actions, so two results never compare equal; a test that compares
// has to copy one job and change the copy.
Job richJob()
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = QStringLiteral("Triage");
    job.projectId = projectA;
    // The slashes must come out unescaped and the dash and the accented letter as plain UTF-8, the
    // way Python writes them with ensure_ascii=False.
    job.prompt = QString::fromUtf8("Check https://example.com/a/b \xe2\x80\x94 caf\xc3\xa9");
    job.launch.values.insert(QString::fromUtf8("\xc3\xa9t\xc3\xa9"), AgentSettingValue(QStringLiteral("x/y")));
    // This key is U+1F600 and the next one is U+FF5E, chosen for the sorting. Python orders by
    // code point and puts U+FF5E first. Ordering by UTF-16 units, as QString does, would put
    // U+1F600 first, because its first unit is 0xD83D.
    job.launch.values.insert(QString::fromUtf8("\xf0\x9f\x98\x80"), AgentSettingValue(qint64(3)));
    job.launch.values.insert(QString::fromUtf8("\xef\xbd\x9e"), AgentSettingValue(true));
    job.launch.values.insert(QStringLiteral("allowedTools"),
                             AgentSettingValue(QStringList{QStringLiteral("Read"), QStringLiteral("Bash(git log *)")}));
    job.fields = {{QStringLiteral("n"), JobFieldKind::number, QStringLiteral("^[0-9]+$")}};
    job.memoryKeys = {{QStringLiteral("last"), JobMemoryKind::identifier}};
    job.commands = {JobShellCommand{QStringLiteral("tests"), QStringLiteral("make test"), std::nullopt, 10}};
    JobAction fix;
    fix.id = QUuid::createUuid();
    fix.name = QStringLiteral("Fix");
    fix.projectId = projectB;
    fix.usesWorktree = true;
    fix.testCommand = QStringLiteral("  make test ");
    // Hosts are trimmed and put in lower case, and empty ones are dropped, so these three entries
    // leave the single host "registry.npmjs.org".
    fix.networkHosts = {QStringLiteral(" Registry.NPMjs.org "), QString(), QStringLiteral("  ")};
    fix.testFirst = false;
    fix.worktreeBase = JobWorktreeBase::branch(QStringLiteral("release/2.0"));
    // Not part of the snapshot. It is switched on here so that JobDefinitionIgnores can switch it
    // off and the revert test can see that it doesn't come back on.
    fix.runsAutomatically = true;
    JobAction close;
    close.id = QUuid::createUuid();
    close.name = QStringLiteral("Close");
    close.kind = JobActionKind::call;
    // The numbers test the number format: Python writes 2.5e-7 as "2.5e-07", with two digits in
    // the exponent, and the canonical text has to match that byte for byte.
    close.call = JobCall(JobMCPCall{QStringLiteral("tracker"),
                                    QStringLiteral("close"),
                                    {{QString::fromUtf8("r\xc3\xa9sum\xc3\xa9"), 0.1},
                                     {QStringLiteral("ratio"), 2.5e-7},
                                     {QStringLiteral("path"), QStringLiteral("/tmp/x")}},
                                    std::nullopt});
    close.environment = {QStringLiteral("TOKEN")};
    job.actions = {fix, close};
    return job;
}

} // namespace

TEST(JobDefinitionCanonical, TextIsPythonsSortedCompactJsonAndHashIsHashlibs)
{
    const Job job = richJob();
    const JobDefinition definition = JobDefinition::of(job, lookUp);
    const QByteArray text = definition.canonicalText();
    ASSERT_FALSE(text.isEmpty());
    // Python reads the canonical text, writes it again with sorted keys and no spaces, and prints
    // the SHA-256 of its own version, then that version. The flush is needed because the hash goes
    // through the text layer and the JSON straight to the buffer below it; without it the two
    // could come out in the wrong order.
    const QByteArray oracle =
        python(QStringLiteral("import json,sys,hashlib\n"
                              "b=sys.stdin.buffer.read()\n"
                              "c=json.dumps(json.loads(b.decode()),sort_keys=True,separators=(',',':'),"
                              "ensure_ascii=False).encode()\n"
                              "sys.stdout.write(hashlib.sha256(c).hexdigest()+'\\n')\n"
                              "sys.stdout.flush()\n"
                              "sys.stdout.buffer.write(c)"),
               text);
    // The first line break ends the hash; everything after it is Python's JSON. If the script
    // printed nothing, indexOf gives -1 and the assertion stops the test here.
    const qsizetype newline = oracle.indexOf('\n');
    ASSERT_GT(newline, 0);
    EXPECT_EQ(text.toStdString(), oracle.mid(newline + 1).toStdString());
    EXPECT_EQ(definition.hash(), QString::fromLatin1(oracle.left(newline)));
    EXPECT_TRUE(text.contains("https://example.com/a/b"));
    // Taking the snapshot again must give the same hash, or an unchanged job would look changed.
    EXPECT_EQ(JobDefinition::of(job, lookUp).hash(), definition.hash());
    Job changed = job;
    changed.actions[1].environment << QStringLiteral("OTHER");
    EXPECT_NE(JobDefinition::of(changed, lookUp).hash(), definition.hash());
}

// The canonical text is written straight from the fields; it must equal the file writer's compact
// form of toJson() whichever optional settings are present.
TEST(JobDefinitionCanonical, TextEqualsTheCompactFormOfItsJson)
{
    std::vector<JobDefinition> definitions{JobDefinition{}, JobDefinition::of(richJob(), lookUp)};
    // Every optional setting is present in this one, several of them as empty lists, which must be
    // written as empty and not left out.
    JobDefinition full = JobDefinition::of(richJob(), lookUp);
    full.dataSchema = QStringLiteral("{\"type\":\"object\"}");
    full.memoryKeys = QList<JobMemoryKeyDeclaration>{};
    full.mcpServers = QList<JobMCPServer>{JobMCPServer{QStringLiteral("a/b"), QStringLiteral("/bin/x"), {}, {}, {}}};
    full.commands = QList<JobShellCommand>{};
    full.agentStart = JobAgentStart::never;
    full.commandFailure = JobCommandFailure::passToAgent;
    full.reportLayout = JobReportLayout{};
    // Covers a tab, a character outside the basic plane and a lone surrogate, which has no valid
    // UTF-8 form. Both writers must treat all of them alike.
    full.extraArguments = {QStringLiteral("--x=\u00e9\t\U0001F600"), QString(QChar(0xD800))};
    JobDefinition::Action every = full.actions.first();
    // A line break, quotes and a backslash, which JSON has to escape.
    every.description = QStringLiteral("line\nbreak \"quoted\" \\");
    every.projectId.reset();
    every.copyIgnoredPaths = QStringList{};
    every.environment = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    every.mcpServers = QList<JobMCPServer>{};
    every.call = JobCall(JobCommandCall{QStringLiteral("/bin/echo"), {QStringLiteral("{text}")}, {}});
    full.actions.append(every);
    definitions.push_back(full);
    // The opposite case: all optional settings of the definition are unset, and the single action
    // has just its default values.
    JobDefinition none = full;
    none.actions = {JobDefinition::Action{}};
    none.dataSchema.reset();
    none.memoryKeys.reset();
    none.mcpServers.reset();
    none.commands.reset();
    none.agentStart.reset();
    none.commandFailure.reset();
    none.reportLayout.reset();
    definitions.push_back(none);
    for (const JobDefinition &definition : definitions)
        EXPECT_EQ(definition.canonicalText().toStdString(), jobfile::compactBytes(definition.toJson()).toStdString());

    // A number that can't be written leaves no text, and so no hash.
    JobDefinition infinite = full;
    // JSON has no way to write infinity. It sits deep inside the last action's call, so the
    // failure has to travel up and empty the whole text instead of leaving a part of it.
    infinite.actions.last().call = JobCall(JobMCPCall{QStringLiteral("s"),
                                                      QStringLiteral("t"),
                                                      {{QStringLiteral("n"), std::numeric_limits<double>::infinity()}},
                                                      std::nullopt});
    EXPECT_TRUE(infinite.canonicalText().isEmpty());
    EXPECT_TRUE(infinite.hash().isEmpty());
}

TEST(JobDefinitionCanonical, WhatEntersTheSnapshot)
{
    const Job job = richJob();
    const JobDefinition definition = JobDefinition::of(job, lookUp);
    // The snapshot stores the folder that lookUp gives for the project, next to the project id. A
    // project that moves to another folder therefore changes the definition.
    EXPECT_EQ(definition.folderPath, QStringLiteral("/work/shop"));
    const JobDefinition::Action &fix = definition.actions[0];
    EXPECT_EQ(fix.folderPath, QStringLiteral("/work/api"));
    EXPECT_EQ(fix.testCommand, QStringLiteral("make test"));
    EXPECT_EQ(fix.networkHosts, QStringList{QStringLiteral("registry.npmjs.org")});
    EXPECT_EQ(fix.testFirst, false);
    EXPECT_EQ(fix.worktreeBase, QStringLiteral("branch:release/2.0"));
    // Close names no project and ends up with the job's folder.
    EXPECT_EQ(definition.actions[1].folderPath, QStringLiteral("/work/shop"));
    // Checks that no value is present at all, which is not the same as a value of false.
    EXPECT_FALSE(definition.actions[1].usesWorktree);

    const QJsonObject written = definition.toJson();
    // Written because richJob has a command; the next lines take the commands away and the key
    // goes with them.
    EXPECT_TRUE(written.contains(QStringLiteral("agentStart")));
    Job noCommands = job;
    noCommands.commands.clear();
    noCommands.memoryKeys.clear();
    noCommands.linkHosts.clear();
    const QJsonObject plain = JobDefinition::of(noCommands, lookUp).toJson();
    for (const char *key : {"commands", "agentStart", "commandFailure", "memoryKeys", "mcpServers"})
        EXPECT_FALSE(plain.contains(QLatin1String(key))) << key;
    // An empty host list is still written as an empty array, unlike the empty lists checked above,
    // which are left out.
    EXPECT_EQ(plain.value(QStringLiteral("linkHosts")), QJsonArray());
    Job noCommandsOtherStart = noCommands;
    // Without commands the start setting has no place in the snapshot, so changing it must not ask
    // for a new confirmation.
    noCommandsOtherStart.agentStart = JobAgentStart::never;
    EXPECT_EQ(JobDefinition::of(noCommandsOtherStart, lookUp), JobDefinition::of(noCommands, lookUp));
    Job emptyServers = noCommands;
    // A list that is set but empty differs from one that isn't set, so here the definitions must
    // not be equal.
    emptyServers.mcpServers = QList<JobMCPServer>{};
    EXPECT_NE(JobDefinition::of(emptyServers, lookUp), JobDefinition::of(noCommands, lookUp));
    // Index 1 is the Close action, of kind call. The settings checked below are left out of its
    // JSON.
    const QJsonObject fixObject = written.value(QStringLiteral("actions")).toArray().at(1).toObject();
    for (const char *key :
         {"usesWorktree", "testCommand", "networkHosts", "testFirst", "copyIgnoredPaths", "worktreeBase"})
        EXPECT_FALSE(fixObject.contains(QLatin1String(key))) << key;
}

struct OutsideCase {
    const char *name;
    std::function<void(Job &)> change;
};

class JobDefinitionIgnores : public testing::TestWithParam<OutsideCase> {};

// Changing one of these settings must leave the definition equal, so the job stays confirmed.
TEST_P(JobDefinitionIgnores, SettingsOutsideTheSnapshot)
{
    Job changed = richJob();
    // Copied from the same job before the change. A second richJob() would have other action ids
    // and could never be equal.
    const Job base = changed;
    GetParam().change(changed);
    EXPECT_EQ(JobDefinition::of(changed, lookUp), JobDefinition::of(base, lookUp));
}

// Each case changes a setting that JobDefinition::of leaves out. A setting that later becomes part
// of the snapshot must leave this table.
INSTANTIATE_TEST_SUITE_P(
    Table, JobDefinitionIgnores,
    testing::Values(OutsideCase{"name", [](Job &j) { j.name = QStringLiteral("Other"); }},
                    OutsideCase{"scheduleSwitch", [](Job &j) { j.isScheduleOn = !j.isScheduleOn; }},
                    OutsideCase{"runsOn",
                                [](Job &j) {
                                    j.runsOn = JobMachine{QStringLiteral("x"), QStringLiteral("y")};
                                }},
                    OutsideCase{"limits", [](Job &j) { j.limits.timeoutMinutes = 5; }},
                    OutsideCase{"missedSlot", [](Job &j) { j.runsMissedSlot = false; }},
                    OutsideCase{"notify", [](Job &j) { j.notify = JobNotify::never; }},
                    OutsideCase{"dailyLimit", [](Job &j) { j.dailyAutomaticLimit = 3; }},
                    OutsideCase{"runsAutomatically", [](Job &j) { j.actions[0].runsAutomatically = false; }}),
    caseName);

TEST(JobDefinitionCanonical, ReadsBackStrictly)
{
    const JobDefinition definition = JobDefinition::of(richJob(), lookUp);
    // Goes through the bytes of the file and the parser, so writing, parsing and reading are
    // tested together.
    EXPECT_EQ(JobDefinition::fromJson(jobfile::parse(jobfile::fileBytes(definition.toJson()))), definition);
    QJsonObject noMemory = definition.toJson();
    // An optional key may be missing and is then read as unset; the keys in the loop below are
    // required and must throw.
    noMemory.remove(QStringLiteral("memoryKeys"));
    EXPECT_FALSE(JobDefinition::fromJson(noMemory).memoryKeys);
    for (const char *key : {"harness", "projectId", "folderPath", "prompt", "launch", "extraArguments", "fields",
                            "linkHosts", "actions"}) {
        // Starts from a complete object each time, so exactly one key is missing.
        QJsonObject broken = definition.toJson();
        broken.remove(QLatin1String(key));
        EXPECT_THROW(JobDefinition::fromJson(broken), JsonError) << key;
    }
    // The same strictness holds inside an action. Qt's JSON containers give out copies, so the
    // changed action has to be put back into the array and the array into the object.
    QJsonObject badAction = definition.toJson();
    QJsonArray actions = badAction.value(QStringLiteral("actions")).toArray();
    QJsonObject first = actions.at(0).toObject();
    first.remove(QStringLiteral("folderPath"));
    actions.replace(0, first);
    badAction.insert(QStringLiteral("actions"), actions);
    EXPECT_THROW(JobDefinition::fromJson(badAction), JsonError);
}

TEST(JobDefinitionRevert, PutsTheConfirmedSettingsBack)
{
    const Job confirmed = richJob();
    JobDefinition definition = JobDefinition::of(confirmed, lookUp);
    // A branch setting without a branch name can't be turned back into a branch; the revert below
    // has to fall back to the default branch.
    definition.actions[0].worktreeBase = QStringLiteral("branch:");
    Job current = confirmed;
    current.name = QStringLiteral("Renamed");
    current.prompt = QStringLiteral("changed");
    current.commands.clear();
    current.agentStart = JobAgentStart::never;
    JobAction added;
    added.id = QUuid::createUuid();
    added.name = QStringLiteral("New");
    current.actions = {current.actions[1], added}; // Fix deleted, Close kept, New added

    // Starts from the current job and puts back what the snapshot holds. Settings outside it, such
    // as the name, keep their current value.
    const Job reverted = definition.revertedJob(current);
    EXPECT_EQ(reverted.name, QStringLiteral("Renamed"));
    EXPECT_EQ(reverted.prompt, confirmed.prompt);
    EXPECT_EQ(reverted.commands, confirmed.commands);
    EXPECT_EQ(reverted.agentStart, JobAgentStart::always);
    // Fix returns to its confirmed place before Close, and New is dropped because the snapshot
    // doesn't know it.
    ASSERT_EQ(reverted.actions.size(), 2);
    EXPECT_EQ(reverted.actions[0].id, confirmed.actions[0].id);
    EXPECT_FALSE(reverted.actions[0].runsAutomatically); // came back, not running automatically
    EXPECT_EQ(reverted.actions[0].worktreeBase, JobWorktreeBase::defaultBranch());
    EXPECT_EQ(reverted.actions[1].id, confirmed.actions[1].id);

    // This snapshot comes from a job without commands and so holds no start setting. Reverting
    // gives the start setting "always" and doesn't keep the "manually" of the job being reverted.
    JobDefinition noCommands = JobDefinition::of(current, lookUp);
    Job withCommands = confirmed;
    withCommands.agentStart = JobAgentStart::manually;
    EXPECT_EQ(noCommands.revertedJob(withCommands).agentStart, JobAgentStart::always);
    EXPECT_TRUE(noCommands.revertedJob(withCommands).commands.isEmpty());
}
