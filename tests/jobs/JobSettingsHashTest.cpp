// Settings hashes (which field changes them, against an independent python3 computation), the
// identifier derived from an action's name, and this computer's identity.

#include "jobs/JobSettingsHash.h"
#include "jobs/JobFileJson.h"

#include "JobsTestSupport.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Identifiers are new on every call, so two calls never give equal jobs. Tests that compare hashes
// copy one job and change the copy. The extra argument and the action are there so that the cases
// which split or clear them really change something, and the job has no commands, which the
// agentStart case depends on.
Job baseJob()
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = QStringLiteral("Triage");
    job.prompt = QStringLiteral("Look at new issues");
    job.extraArguments = {QStringLiteral("--verbose")};
    JobAction fix;
    fix.id = QUuid::createUuid();
    fix.name = QStringLiteral("Fix");
    job.actions = {fix};
    return job;
}

const QString folder = QStringLiteral("/work/shop");

} // namespace

// One edit to a copy of the base job, and whether the settings hash must differ afterwards.
struct HashCase {
    const char *name;
    std::function<void(Job &)> change;
    bool changesHash;
};

class JobSettingsHashFields : public testing::TestWithParam<HashCase> {};

TEST_P(JobSettingsHashFields, WhichFieldsCount)
{
    const Job base = baseJob();
    Job changed = base;
    GetParam().change(changed);
    // Comparing the inequality with the flag checks both directions: a field that should count but
    // doesn't, and one that shouldn't but does.
    EXPECT_EQ(jobSettingsHash(changed, folder) != jobSettingsHash(base, folder), GetParam().changesHash);
}

// Three cases are less obvious. agentStart changes nothing while the job has no commands.
// Splitting "--verbose" into "--ver" and "bose" must change the hash, so the arguments cannot
// simply be run together. An empty server list is a setting of its own and differs from no list at
// all.
INSTANTIATE_TEST_SUITE_P(
    Table, JobSettingsHashFields,
    testing::Values(HashCase{"prompt", [](Job &j) { j.prompt = QStringLiteral("x"); }, false},
                    HashCase{"name", [](Job &j) { j.name = QStringLiteral("x"); }, false},
                    HashCase{"schedule", [](Job &j) { j.isScheduleOn = true; }, false},
                    HashCase{"limits", [](Job &j) { j.limits.timeoutMinutes = 90; }, false},
                    HashCase{"fields",
                             [](Job &j) {
                                 j.fields = {{QStringLiteral("n"), JobFieldKind::number, std::nullopt}};
                             },
                             false},
                    HashCase{"linkHosts", [](Job &j) { j.linkHosts = {QStringLiteral("example.com")}; }, false},
                    HashCase{"actions", [](Job &j) { j.actions.clear(); }, false},
                    HashCase{"agentStartWithoutCommands", [](Job &j) { j.agentStart = JobAgentStart::never; }, false},
                    HashCase{"harness", [](Job &j) { j.harness = AgentType::codex(); }, true},
                    HashCase{"launch", [](Job &j) { j.launch.advancedOverride = QStringLiteral("model=x"); }, true},
                    HashCase{"dataSchema", [](Job &j) { j.output.dataSchema = QStringLiteral("{}"); }, true},
                    HashCase{"extraArguments", [](Job &j) { j.extraArguments << QStringLiteral("--x"); }, true},
                    HashCase{"extraArgumentSplit",
                             [](Job &j) {
                                 j.extraArguments = {QStringLiteral("--ver"), QStringLiteral("bose")};
                             },
                             true},
                    HashCase{"mcpServersEmptyList", [](Job &j) { j.mcpServers = QList<JobMCPServer>{}; }, true},
                    HashCase{"commands", [](Job &j) { j.commands = {JobShellCommand{}}; }, true}),
    caseName);

TEST(JobSettingsHash, CommandsCarryTheirSettingsAndFoldersAreStandardised)
{
    Job job = baseJob();
    job.commands = {JobShellCommand{}};
    // Taken while agentStart still has its default, so the next hash differs by that field alone.
    // Without commands the same change leaves the hash as it was, as the table above checks.
    const QString withCommand = jobSettingsHash(job, folder);
    job.agentStart = JobAgentStart::never;
    EXPECT_NE(jobSettingsHash(job, folder), withCommand);
    // A leading ~, a "." segment and a trailing slash must all vanish before hashing, or one
    // folder written in two ways would give two hashes.
    EXPECT_EQ(jobSettingsHash(job, QStringLiteral("~/shop")),
              jobSettingsHash(job, QDir::homePath() + QStringLiteral("/./shop/")));
}

TEST(JobSettingsHash, MatchesAnIndependentComputation)
{
    Job job = baseJob();
    // The quotes and the two UTF-8 bytes of é check that the schema enters the hash as its own
    // text, neither reformatted nor escaped.
    job.output.dataSchema = QString::fromUtf8("{\"t\":\"caf\xc3\xa9\"}");
    // The slash in the argument shows whether the hashed JSON writes "/" plainly, as python does,
    // or as "\/".
    job.mcpServers = QList<JobMCPServer>{
        {QStringLiteral("tracker"), QStringLiteral("/usr/bin/t"), {QStringLiteral("a/b")}, {}, std::nullopt}};
    // python3 builds the same lines from the JSON our records write, with its own sorted compact form.
    const QJsonObject inputs{{QStringLiteral("launch"), job.launch.toJson()},
                             {QStringLiteral("servers"), QJsonArray{job.mcpServers->first().toJson()}}};
    // The hash is the SHA-256, in lower-case hex, of these lines in this order, joined by the byte
    // 0x1F: harness, folder, launch options, data schema, the extra argument and the servers. JSON
    // parts have sorted keys and no spaces. Changing a line, the order or the separator changes
    // every hash. The script prints no final newline, so its output can be compared as it is.
    const QByteArray oracle =
        python(QStringLiteral("import json,sys,hashlib\n"
                              "d=json.loads(sys.stdin.read())\n"
                              "c=lambda v: json.dumps(v,sort_keys=True,separators=(',',':'),ensure_ascii=False)\n"
                              "lines=['claude','/work/shop',c(d['launch']),'{\"t\":\"caf\\u00e9\"}','--verbose',"
                              "'mcpServers='+c(d['servers'])]\n"
                              "print(hashlib.sha256('\\x1f'.join(lines).encode()).hexdigest(),end='')"),
               jobfile::compactBytes(inputs));
    EXPECT_EQ(jobSettingsHash(job, folder), QString::fromLatin1(oracle));
}

TEST(JobSettingsHash, ActionHashCoversWorktreeOptionsOnly)
{
    Job job = baseJob();
    JobAction action = job.actions.first();
    action.launch.advancedOverride = QStringLiteral("model=y");
    // Without a worktree, an action hashes like its job with the action's launch options in place
    // of the job's own and with no extra arguments.
    Job expectedJob = job;
    expectedJob.launch = action.launch;
    expectedJob.extraArguments.clear();
    const QString plain = actionSettingsHash(job, action, folder);
    EXPECT_EQ(plain, jobSettingsHash(expectedJob, folder));

    // None of these fields may count while the action uses no worktree. Two of them, testFirst and
    // networkHosts, are tried again below with the worktree on, where they do.
    JobAction ignored = action;
    ignored.testCommand = QStringLiteral("make test");
    ignored.networkHosts = {QStringLiteral("x.org")};
    ignored.testFirst = false;
    ignored.prompt = QStringLiteral("other");
    ignored.runsAutomatically = true;
    EXPECT_EQ(actionSettingsHash(job, ignored, folder), plain);

    action.usesWorktree = true;
    // Hosts are trimmed and put in lower case before hashing, so " Registry.NPMjs.org " and
    // "registry.npmjs.org" are the same host.
    action.networkHosts = {QStringLiteral(" Registry.NPMjs.org "), QStringLiteral("a.org")};
    const QString worktree = actionSettingsHash(job, action, folder);
    EXPECT_NE(worktree, plain);
    JobAction sameHosts = action;
    sameHosts.networkHosts = {QStringLiteral("registry.npmjs.org"), QStringLiteral("  a.org")};
    EXPECT_EQ(actionSettingsHash(job, sameHosts, folder), worktree);
    // The order of the hosts is kept, not sorted away: the same two hosts swapped give another
    // hash.
    JobAction reordered = action;
    reordered.networkHosts = {QStringLiteral("a.org"), QStringLiteral("registry.npmjs.org")};
    EXPECT_NE(actionSettingsHash(job, reordered, folder), worktree);
    JobAction testFirstOff = action;
    testFirstOff.testFirst = false;
    EXPECT_NE(actionSettingsHash(job, testFirstOff, folder), worktree);
    JobAction currentBase = action;
    currentBase.worktreeBase = JobWorktreeBase::currentBranch();
    EXPECT_NE(actionSettingsHash(job, currentBase, folder), worktree);
    JobAction otherFolder = action;
    EXPECT_NE(actionSettingsHash(job, otherFolder, QStringLiteral("/elsewhere")), worktree);
}

TEST(JobMachineIdentity, HashedIdentifierAndDerivedActionIds)
{
    // An empty computer name falls back to a fixed text, while the id is derived from the
    // identifier.
    const JobMachine machine = machineFor(QStringLiteral("abc123"), QString());
    EXPECT_EQ(machine.name, QStringLiteral("This computer"));
    // The computer's id is the SHA-256 in hex of a fixed prefix and the identifier. An action's id
    // takes the first 16 bytes of such a digest, then sets the version digit to 5 and the top two
    // bits of byte 8 to binary 10: a byte 6 of 0xAB becomes 0x5B, and a byte 8 of 0xFF becomes
    // 0xBF. Upper case matches what uuidText writes.
    const QByteArray oracle = python(
        QStringLiteral("import hashlib,uuid\n"
                       "print(hashlib.sha256(b'bramblet-job-machine:abc123').hexdigest())\n"
                       "b=bytearray(hashlib.sha256('dev.bramblet.job-action:Fix it \\u00e9'.encode()).digest()[:16])\n"
                       "b[6]=(b[6]&0x0f)|0x50\n"
                       "b[8]=(b[8]&0x3f)|0x80\n"
                       "print(str(uuid.UUID(bytes=bytes(b))).upper(),end='')"));
    const QList<QByteArray> lines = oracle.split('\n');
    // The first print ends with a newline and the second doesn't, so a good run splits into
    // exactly two parts. The assertion stops the test before lines[1] is read if the script
    // printed less.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(machine.id, QString::fromLatin1(lines[0]));
    const QUuid derived = JobAction::derivedId(QString::fromUtf8("Fix it \xc3\xa9"));
    EXPECT_EQ(json::uuidText(derived), QString::fromLatin1(lines[1]));
    // The digit marks a name-based UUID with SHA-1, although the bytes are cut from a SHA-256
    // digest.
    EXPECT_EQ(derived.version(), QUuid::Sha1); // version digit 5
    // Names are hashed as written, so changing only the case of a name gives the action another
    // id.
    EXPECT_NE(JobAction::derivedId(QStringLiteral("fix")), JobAction::derivedId(QStringLiteral("Fix")));

    Job job = baseJob();
    // A job that names no computer runs on none, this one included.
    EXPECT_FALSE(runsOnThisComputer(job));
    // The same name with another id is another computer: the id decides, not the name.
    job.runsOn = JobMachine{machineFor(QStringLiteral("other"), thisComputer().name).id, thisComputer().name};
    EXPECT_FALSE(runsOnThisComputer(job));
    job.runsOn = thisComputer();
    EXPECT_TRUE(runsOnThisComputer(job));
    // 64 is the length of a SHA-256 digest in hex.
    EXPECT_EQ(thisComputer().id.size(), 64);
}
