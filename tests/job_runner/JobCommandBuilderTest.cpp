// The agent command line of a job run: settings to argument vectors for every event format, the
// worktree fence, and the flags checked against the pinned agent programs themselves.

#include "job_runner/JobCommandBuilder.h"
#include "job_runner/JobPrivatePlaces.h"
#include "job_runner/UserMCPServers.h"

#include "JobRunnerTestSupport.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::TestHarnesses;

namespace {

const QString kRunFolder = QStringLiteral("/profile/jobs/J/runs/7A2B");

AgentProviderLaunchSettings launchWith(const QMap<QString, AgentSettingValue> &values)
{
    AgentProviderLaunchSettings launch;
    launch.values = values;
    return launch;
}

JobMCPServer serverNamed(const QString &name)
{
    return JobMCPServer{name, QStringLiteral("/usr/bin/true"), {}, {}, std::nullopt};
}

JobCommandBuilder::WorktreeSandbox fenceFor(const QString &home);

struct BuildCase {
    const char *name;
    QString harness;
    QMap<QString, AgentSettingValue> launch;
    std::optional<double> budget;
    QStringList extra;
    std::optional<QList<JobMCPServer>> servers;
    bool inGitRepository;
    std::optional<QString> resume;
    // "<session>", "<schema>", "<schemaFile>", "<folder>" and "<prompt>" stand for the values of
    // the run; "<config>" for the MCP configuration file.
    QStringList expected;
    QStringList required;
};

void PrintTo(const BuildCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobCommandArgumentsTest : public testing::TestWithParam<BuildCase> {};

TEST_P(JobCommandArgumentsTest, SettingsGiveTheArgumentVector)
{
    const BuildCase &c = GetParam();
    TestHarnesses harnesses;
    TempDir folder;
    if (c.inGitRepository)
        folder.write(QStringLiteral(".git/HEAD"), "ref: refs/heads/main\n");

    JobCommandBuilder::BuildInput input;
    input.job.harness = AgentType(c.harness);
    input.job.limits.maxBudgetUSD = c.budget;
    input.launch = launchWith(c.launch);
    input.extraArguments = c.extra;
    input.prompt = QStringLiteral("Look at it's state");
    input.runTitle = QStringLiteral("Daily · 3 Feb");
    input.workingDirectory = folder.path();
    input.runFolder = kRunFolder;
    input.mcpServers = c.servers;
    input.resumeSessionId = c.resume;
    const JobCommand command = JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn());

    const QString config = UserMCPServers::runConfigFolder() + QStringLiteral("/7A2B.json");
    QStringList actual;
    for (const QString &argument : command.arguments) {
        if (command.assignedSessionId && argument == *command.assignedSessionId)
            actual << QStringLiteral("<session>");
        else if (argument == command.schemaText)
            actual << QStringLiteral("<schema>");
        else if (argument == kRunFolder + QStringLiteral("/schema.json"))
            actual << QStringLiteral("<schemaFile>");
        else if (argument == config)
            actual << QStringLiteral("<config>");
        else if (argument.startsWith(input.prompt))
            actual << (argument == input.prompt ? QStringLiteral("<prompt>") : QStringLiteral("<prompt+schema>"));
        else
            actual << QString(argument).replace(folder.path(), QStringLiteral("<folder>"));
    }
    EXPECT_EQ(actual, c.expected);
    EXPECT_EQ(command.requiredMCPServers, c.required);
    EXPECT_EQ(command.mcpConfigPath.has_value(), c.expected.contains(QStringLiteral("<config>")));
    EXPECT_EQ(command.mcpServers.has_value(), command.mcpConfigPath.has_value());
}

const QStringList kClaudeHead = {"claude",       "--print",   "--output-format", "stream-json", "--verbose",
                                 "--session-id", "<session>", "--json-schema",   "<schema>"};

QStringList claudeWith(const QStringList &middle)
{
    return kClaudeHead + middle + QStringList{"--", "<prompt>"};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JobCommandArgumentsTest,
    testing::Values(
        BuildCase{"claudePlain",
                  "claude",
                  {},
                  std::nullopt,
                  {},
                  std::nullopt,
                  true,
                  std::nullopt,
                  claudeWith({"--permission-mode", "default", "--permission-prompts", "none"}),
                  {}},
        BuildCase{"claudeSettings",
                  "claude",
                  {{"permissionMode", "plan"},
                   {"allowedTools", QStringList{" Bash(git *) ", "mcp__github__create_issue", "Bash(git *)", "mcp__*"}},
                   {"disallowedTools", QStringList{"WebFetch", " "}},
                   {"model", " opus "},
                   {"effort", "high"},
                   {"reasoningEffort", "low"}},
                  1.5,
                  {"--add-dir", "", "/x"},
                  std::nullopt,
                  true,
                  std::nullopt,
                  claudeWith({"--permission-mode", "default", "--permission-prompts", "none", "--allowedTools",
                              "Bash(git *)", "mcp__github__create_issue", "mcp__*", "--disallowedTools", "WebFetch",
                              "--model", "opus", "--effort", "high", "--max-budget-usd", "1.50", "--add-dir", "/x"}),
                  {"github"}},
        BuildCase{"claudeZeroBudgetAcceptEdits",
                  "claude",
                  {{"permissionMode", "acceptEdits"}, {"model", 3}},
                  0,
                  {},
                  std::nullopt,
                  true,
                  std::nullopt,
                  claudeWith({"--permission-mode", "acceptEdits", "--permission-prompts", "none"}),
                  {}},
        BuildCase{"claudeNoServers",
                  "claude",
                  {},
                  std::nullopt,
                  {},
                  QList<JobMCPServer>{},
                  true,
                  std::nullopt,
                  claudeWith({"--permission-mode", "default", "--permission-prompts", "none", "--strict-mcp-config",
                              "--mcp-config", "{\"mcpServers\":{}}"}),
                  {}},
        BuildCase{"claudeServers",
                  "claude",
                  {{"allowedTools", QStringList{"mcp__github__x"}}},
                  std::nullopt,
                  {},
                  QList<JobMCPServer>{serverNamed("my.server"), serverNamed("db")},
                  true,
                  std::nullopt,
                  claudeWith({"--permission-mode", "default", "--permission-prompts", "none", "--allowedTools",
                              "mcp__github__x", "--strict-mcp-config", "--mcp-config", "<config>"}),
                  {"my_server", "db"}},
        BuildCase{"claudeResume",
                  "claude",
                  {},
                  std::nullopt,
                  {"--add-dir", "/ignored-not"},
                  std::nullopt,
                  true,
                  QStringLiteral("11111111-2222-3333-4444-555555555555"),
                  {"claude", "--resume", "11111111-2222-3333-4444-555555555555", "--print", "--output-format",
                   "stream-json", "--verbose", "--json-schema", "<schema>", "--permission-mode", "default",
                   "--permission-prompts", "none", "--add-dir", "/ignored-not", "--", "<prompt>"},
                  {}},
        BuildCase{"codexOutsideGit",
                  "codex",
                  {{"sandboxMode", "bogus"}, {"model", "o3"}, {"reasoningEffort", "high"}, {"effort", "max"}},
                  2.0,
                  {},
                  QList<JobMCPServer>{serverNamed("db")},
                  false,
                  std::nullopt,
                  {"codex", "exec", "--json", "--output-schema", "<schemaFile>", "-s", "read-only", "-m", "o3", "-c",
                   "model_reasoning_effort=\"high\"", "--skip-git-repo-check", "--", "<prompt>"},
                  {}},
        BuildCase{
            "codexInGitWritable",
            "codex",
            {{"sandboxMode", "workspace-write"}},
            std::nullopt,
            {},
            std::nullopt,
            true,
            std::nullopt,
            {"codex", "exec", "--json", "--output-schema", "<schemaFile>", "-s", "workspace-write", "--", "<prompt>"},
            {}},
        BuildCase{"grokRules",
                  "grok",
                  {{"allowedTools", QStringList{"Read", "mcp__db__q"}},
                   {"disallowedTools", QStringList{"Bash"}},
                   {"model", "grok-4"},
                   {"effort", "low"}},
                  3.0,
                  {},
                  QList<JobMCPServer>{},
                  true,
                  std::nullopt,
                  {"grok", "--json", "--session", "<session>", "--permission-mode", "dontAsk", "--allow", "Read",
                   "--allow", "mcp__db__q", "--deny", "Bash", "--model", "grok-4", "--effort=low", "--",
                   "<prompt+schema>"},
                  {}},
        BuildCase{"grokBypass",
                  "grok",
                  {{"permissionMode", "bypassPermissions"}},
                  std::nullopt,
                  {},
                  std::nullopt,
                  true,
                  std::nullopt,
                  {"grok", "--json", "--session", "<session>", "--permission-mode", "bypassPermissions", "--",
                   "<prompt+schema>"},
                  {}},
        BuildCase{"opencodeLevel",
                  "opencode",
                  {{"permissionMode", "all"}, {"model", "m1"}, {"effort", "high"}},
                  std::nullopt,
                  {},
                  std::nullopt,
                  true,
                  std::nullopt,
                  {"opencode", "run", "--format", "json", "--title", "Daily · 3 Feb", "--yes", "--all", "-m", "m1",
                   "--", "<prompt+schema>"},
                  {}},
        BuildCase{"opencodeUnknownLevel",
                  "opencode",
                  {{"permissionMode", "nope"}},
                  std::nullopt,
                  {},
                  std::nullopt,
                  true,
                  std::nullopt,
                  {"opencode", "run", "--format", "json", "--title", "Daily · 3 Feb", "--ask", "--", "<prompt+schema>"},
                  {}},
        BuildCase{"plainText",
                  "plain",
                  {{"permissionMode", "x"}, {"model", "m"}},
                  1.0,
                  {"--v"},
                  std::nullopt,
                  true,
                  std::nullopt,
                  {"plain", "--cwd=<folder>", "--schema=/profile/jobs/J/runs/7A2B/schema.json", "--v", "-p",
                   "<prompt+schema>"},
                  {}}),
    bramblet::test::caseName);

TEST(JobCommandBuilderTest, TheCommandCarriesTheRunsFilesAndFormat)
{
    TestHarnesses harnesses;
    JobCommandBuilder::BuildInput input;
    input.runFolder = kRunFolder;
    input.workingDirectory = QStringLiteral("/");
    const JobCommand claude = JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn());
    EXPECT_EQ(claude.format, JobEventFormat::claude);
    ASSERT_TRUE(claude.assignedSessionId);
    EXPECT_EQ(*claude.assignedSessionId, claude.assignedSessionId->toLower());
    EXPECT_FALSE(QUuid::fromString(*claude.assignedSessionId).isNull());
    EXPECT_EQ(claude.resultFilePath, std::nullopt); // its schema list names no result file

    input.job.harness = AgentType(QStringLiteral("plain"));
    const JobCommand plain = JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn());
    EXPECT_EQ(plain.format, JobEventFormat::text);
    EXPECT_EQ(plain.assignedSessionId, std::nullopt);
    // Without a schema template the prompt asks for a fenced object of the schema.
    EXPECT_EQ(plain.arguments.last(),
              QStringLiteral("\n\nEnd your final message with the result object as JSON in a ```json fence, with "
                             "nothing after the fence. The result object must match this JSON schema:\n\n") +
                  plain.schemaText);

    input.resumeSessionId = QStringLiteral("abc");
    input.job.harness = AgentType::claude();
    EXPECT_EQ(JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn()).assignedSessionId,
              std::nullopt);
}

TEST(JobCommandBuilderTest, RefusalsCarryTheirSentences)
{
    TestHarnesses harnesses;
    const auto failure = [&](const JobCommandBuilder::BuildInput &input) -> std::pair<int, QString> {
        try {
            JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn());
        } catch (const JobCommandBuilder::BuildError &error) {
            return {int(error.kind()), error.description()};
        }
        return {-1, QString()};
    };
    using Kind = JobCommandBuilder::BuildError::Kind;
    JobCommandBuilder::BuildInput input;
    input.runFolder = kRunFolder;
    input.job.harness = AgentType(QStringLiteral("gone"));
    EXPECT_EQ(failure(input),
              std::make_pair(int(Kind::noHeadless),
                             QStringLiteral("gone can't run jobs: its harness file has no headless block.")));
    input.job.harness = AgentType(QStringLiteral("interactive"));
    EXPECT_EQ(failure(input).second,
              QStringLiteral("Interactive Only can't run jobs: its harness file has no headless block."));

    input.job.harness = AgentType::codex();
    input.resumeSessionId = QStringLiteral("s");
    EXPECT_EQ(failure(input),
              std::make_pair(int(Kind::cantResume),
                             QStringLiteral("Codex can't continue a job's conversation with the run's "
                                            "own sandbox, so Bramblet doesn't answer its questions.")));
    input.resumeSessionId.reset();
    input.sandbox = JobCommandBuilder::WorktreeSandbox{};
    EXPECT_EQ(
        failure(input),
        std::make_pair(int(Kind::noSandbox),
                       QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet "
                                      "can't stop the agent's commands from reading files outside the worktree")));
    input.sandbox.reset();
    input.job.output.dataSchema = QStringLiteral("[1]");
    EXPECT_EQ(failure(input),
              std::make_pair(int(Kind::invalidDataSchema),
                             QStringLiteral("The result data schema is not valid JSON: the schema "
                                            "must be a JSON object")));
}

TEST(JobCommandBuilderTest, ShellLineQuotesOnlyWhatNeedsIt)
{
    JobCommand command;
    command.arguments = {"claude", "-p", "it's", "", "--title=Daily · 3 Feb", "a/b.c:d,e", "=x", "$HOME"};
    EXPECT_EQ(command.shellQuotedCommandLine(),
              QStringLiteral("claude -p 'it'\\''s' '' '--title=Daily · 3 Feb' a/b.c:d,e '=x' '$HOME'"));
}

TEST(JobCommandBuilderTest, ConversationsContinueOnlyWithClaudesResume)
{
    TestHarnesses harnesses;
    EXPECT_TRUE(harnessCanContinueJobConversation(QStringLiteral("claude"), harnesses.registry()));
    EXPECT_FALSE(harnessCanContinueJobConversation(QStringLiteral("codex"), harnesses.registry()));
    EXPECT_FALSE(harnessCanContinueJobConversation(QStringLiteral("grok"), harnesses.registry()));
    EXPECT_FALSE(harnessCanContinueJobConversation(QStringLiteral("gone"), harnesses.registry()));
    EXPECT_EQ(jobPermissionModeLabel(QStringLiteral("workspace-write")), QStringLiteral("Writes in the folder"));
    EXPECT_EQ(jobPermissionModeLabel(QStringLiteral("plan")), QStringLiteral("plan"));
}

JobCommandBuilder::WorktreeSandbox fenceFor(const QString &home)
{
    return {QStringLiteral("/w/item"),
            QStringLiteral("/src/app/.git"),
            QStringLiteral("/p/api-token"),
            QStringLiteral("/p"),
            QStringLiteral("/src/app"),
            home,
            {QStringLiteral("registry.npmjs.org")}};
}

TEST(JobWorktreeSandboxTest, ArgumentsFenceTheAgent)
{
    const AgentProviderLaunchSettings launch =
        launchWith({{"permissionMode", "bypassPermissions"},
                    {"allowedTools",
                     QStringList{"Edit(src/**)", " Write ", "Bash(npm test)", "mcp__db__query", "mcp__mail__send",
                                 "mcp__*", "NotebookEdit(x)"}},
                    {"disallowedTools", QStringList{"WebSearch", "Bash(curl *)"}}});
    const QStringList arguments =
        JobCommandBuilder::sandboxArguments(fenceFor(QStringLiteral("/home/me")), launch, JobEventFormat::claude,
                                            {serverNamed(QStringLiteral("db"))}, QStringLiteral("/run/x.json"));
    ASSERT_GE(arguments.size(), 4);
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{"--setting-sources", "user", "--settings"}));
    EXPECT_EQ(arguments.mid(4),
              (QStringList{"--permission-mode", "acceptEdits", "--permission-prompts", "none", "--allowedTools",
                           "Bash(npm test)", "mcp__db__query", "--disallowedTools", "WebSearch", "Bash(curl *)",
                           "WebFetch", "--strict-mcp-config", "--mcp-config", "/run/x.json"}));

    // Without servers every MCP rule goes, and the agent starts with none.
    const QStringList bare = JobCommandBuilder::sandboxArguments(fenceFor(QStringLiteral("/home/me")), launch,
                                                                 JobEventFormat::claude, {}, std::nullopt);
    EXPECT_FALSE(bare.contains(QStringLiteral("mcp__db__query")));
    EXPECT_EQ(bare.mid(bare.size() - 3), (QStringList{"--strict-mcp-config", "--mcp-config", "{\"mcpServers\":{}}"}));
    EXPECT_EQ(bare.count(QStringLiteral("WebSearch")), 1);
}

TEST(JobWorktreeSandboxTest, SettingsDenyEveryPrivatePlace)
{
    const QString json = JobCommandBuilder::sandboxSettingsJSON(fenceFor(QStringLiteral("/home/me/")));
    EXPECT_EQ(json, JobCommandBuilder::sandboxSettingsJSON(fenceFor(QStringLiteral("/home/me"))));
    EXPECT_FALSE(json.contains(u'\n'));
    EXPECT_FALSE(json.contains(QLatin1String("\\/")));
    const QJsonObject settings = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(settings.keys(), (QStringList{"disableAllHooks", "permissions", "sandbox"}));
    EXPECT_TRUE(settings.value("disableAllHooks").toBool());
    const QJsonObject sandbox = settings.value("sandbox").toObject();
    EXPECT_TRUE(sandbox.value("enabled").toBool());
    EXPECT_TRUE(sandbox.value("failIfUnavailable").toBool());
    EXPECT_FALSE(sandbox.value("allowUnsandboxedCommands").toBool());
    EXPECT_EQ(sandbox.value("network").toObject().value("allowedDomains").toArray(), QJsonArray{"registry.npmjs.org"});
    const QJsonObject files = sandbox.value("filesystem").toObject();
    EXPECT_EQ(files.value("allowRead").toArray(), QJsonArray{"/src/app/.git"});
    EXPECT_EQ(files.value("denyWrite").toArray(), QJsonArray{"/src/app/.git"});

    QStringList denied;
    for (const QJsonValue &value : files.value("denyRead").toArray())
        denied << value.toString();
    EXPECT_EQ(denied.mid(0, 3), (QStringList{"/p/api-token", "/p", "/src/app"}));
    for (const char *place : {".ssh", ".config", ".local/share", ".mozilla", ".pgpass", ".password-store", ".bramblet",
                              ".claude.json", ".gnupg"})
        EXPECT_TRUE(denied.contains(QStringLiteral("/home/me/") + QLatin1String(place))) << place;
    EXPECT_EQ(denied.last(), UserMCPServers::runConfigFolderPath());
    if (const auto runtime = jobPrivateRuntimeFolder()) {
        EXPECT_TRUE(denied.contains(*runtime));
    }

    const QJsonArray rules = settings.value("permissions").toObject().value("deny").toArray();
    EXPECT_EQ(rules.size(), denied.size() * 4 + 2);
    EXPECT_EQ(rules.at(0).toString(), QStringLiteral("Read(//p/api-token)"));
    EXPECT_EQ(rules.at(3).toString(), QStringLiteral("Edit(//p/api-token/**)"));
    EXPECT_TRUE(rules.contains(QStringLiteral("Read(//home/me/.ssh)")));
    EXPECT_EQ(rules.last().toString(), QStringLiteral("Edit(//src/app/.git/**)"));
}

// The pinned Claude Code reads every flag we give it: it gets as far as its start event and then
// stops at the missing login, without an option error.
TEST(JobCommandAgreesWithThePinnedAgents, ClaudeAcceptsEveryFlag)
{
    const QString claude = test::pinnedAgentProgram(QStringLiteral("claude"));
    if (claude.isEmpty())
        GTEST_SKIP() << "The pinned agent programs are not installed (tests/agent-programs)";
    TestHarnesses harnesses;
    TempDir home;
    TempDir folder;
    folder.write(QStringLiteral(".git/HEAD"), "ref: refs/heads/main\n");

    struct Variant {
        const char *name;
        std::optional<QList<JobMCPServer>> servers;
        QMap<QString, AgentSettingValue> launch;
        bool fenced = false;
    };
    const QList<Variant> variants = {
        {"plain", std::nullopt, {}},
        {"everySetting",
         QList<JobMCPServer>{},
         {{"permissionMode", "acceptEdits"},
          {"allowedTools", QStringList{"Bash(git status)", "Read"}},
          {"disallowedTools", QStringList{"WebFetch"}},
          {"model", "sonnet"},
          {"effort", "high"}}},
        // Fenced, it starts where bubblewrap is present and otherwise refuses to run unsandboxed.
        {"fenced", std::nullopt, {{"allowedTools", QStringList{"Bash(npm test)"}}}, true},
    };
    for (const Variant &variant : variants) {
        JobCommandBuilder::BuildInput input;
        input.launch = launchWith(variant.launch);
        input.job.limits.maxBudgetUSD = 0.25;
        input.extraArguments = {QStringLiteral("--add-dir"), folder.path()};
        input.prompt = QStringLiteral("-starts like an option");
        input.runTitle = QStringLiteral("T");
        input.workingDirectory = folder.path();
        input.runFolder = folder.filePath(QStringLiteral("run"));
        input.mcpServers = variant.servers;
        if (variant.fenced)
            input.sandbox = fenceFor(home.path());
        const JobCommand command = JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn());

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(claude, command.arguments.mid(1));
        ASSERT_TRUE(process.waitForFinished(60000)) << variant.name;
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        if (!variant.fenced || !output.contains(QLatin1String("Sandbox required but unavailable"))) {
            EXPECT_TRUE(output.contains(QLatin1String("\"subtype\":\"init\"")))
                << variant.name << ": " << output.left(600).toStdString();
        }
        EXPECT_FALSE(output.contains(QLatin1String("error: option"))) << variant.name;
        EXPECT_TRUE(output.contains(QStringLiteral("\"session_id\":\"") + *command.assignedSessionId)) << variant.name;
    }
}

TEST(JobCommandAgreesWithThePinnedAgents, CodexAcceptsEveryFlag)
{
    const QString codex = test::pinnedAgentProgram(QStringLiteral("codex"));
    if (codex.isEmpty())
        GTEST_SKIP() << "The pinned agent programs are not installed (tests/agent-programs)";
    TestHarnesses harnesses;
    TempDir folder; // outside any repository: the builder adds --skip-git-repo-check once
    const QString schemaFile = folder.write(QStringLiteral("run/schema.json"), "{\"type\":\"object\"}");
    JobCommandBuilder::BuildInput input;
    input.job.harness = AgentType::codex();
    input.launch = launchWith({{"sandboxMode", "workspace-write"}, {"model", "o3"}, {"reasoningEffort", "low"}});
    input.prompt = QStringLiteral("-starts like an option");
    input.workingDirectory = folder.path();
    input.runFolder = folder.filePath(QStringLiteral("run"));
    const JobCommand command = JobCommandBuilder::build(input, harnesses.registry(), JobReportTexts::standIn());
    ASSERT_TRUE(command.arguments.contains(schemaFile));

    // Codex refuses a home under the shared temporary folder, so it gets one in the test's HOME.
    const QString codexHome =
        test::testHome() + QStringLiteral("/codex-home-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(codexHome);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CODEX_HOME"), codexHome);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(codex, command.arguments.mid(1));
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_FALSE(output.contains(QLatin1String("Usage:"))) << output.left(600).toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("error: "))) << output.left(600).toStdString();
    QDir(codexHome).removeRecursively();
}

} // namespace
