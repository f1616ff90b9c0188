// The ready-made jobs: what each starts with, the test command found from real marker files, and
// that no tool rule lets an unattended agent install packages or delete tags.

#include "jobs/JobTemplate.h"
#include "jobs/JobSettingsHash.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// How the agent program reads a Bash rule: "Bash(x *)" allows commands that start with "x ", and
// "Bash(x)" the command x exactly.
bool ruleAllows(const QString &rule, const QString &command)
{
    // Text outside the Bash(...) form is no shell rule, so it allows no command here.
    if (!rule.startsWith(QLatin1String("Bash(")) || !rule.endsWith(u')'))
        return false;
    // "Bash(" takes five characters and the closing bracket one, hence index 5 and size minus 6.
    // "Bash(git tag --list *)" has 22 characters and leaves the 16 of "git tag --list *".
    const QString inner = rule.mid(5, rule.size() - 6);
    // This form has to be tried before the bare star, since both end in one. For "git tag --list
    // *", chopped(1) keeps the space and matches "git tag --list v1.*", chopped(2) matches the
    // bare "git tag --list", and "git tag --listx" matches neither.
    if (inner.endsWith(QLatin1String(" *")))
        return command.startsWith(inner.chopped(1)) || command == inner.chopped(2);
    // Without the space the star is a plain prefix, so "npm audit*" would allow "npm audit fix" as
    // well.
    if (inner.endsWith(u'*'))
        return command.startsWith(inner.chopped(1));
    return command == inner;
}

struct DetectCase {
    const char *name;
    // An entry that ends in a slash is made as a folder, any other as a file holding {}.
    QStringList files;
    const char *command; // nullptr: none
};

} // namespace

class JobTemplateTestCommand : public testing::TestWithParam<DetectCase> {};

TEST_P(JobTemplateTestCommand, FromMarkerFiles)
{
    const TempDir dir;
    for (const QString &file : GetParam().files) {
        if (file.endsWith(u'/'))
            ASSERT_TRUE(QDir().mkpath(dir.filePath(file)));
        else
            dir.write(file, "{}");
    }
    const std::optional<QString> command = detectedTestCommand(dir.path());
    // An empty optional never equals a QString, so the first comparison also fails when nothing
    // was detected.
    if (GetParam().command)
        EXPECT_EQ(command, QString::fromUtf8(GetParam().command));
    else
        EXPECT_FALSE(command);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobTemplateTestCommand,
    testing::Values(DetectCase{"npm", {"package.json"}, "npm test"},
                    DetectCase{"pnpmBeforeYarn", {"package.json", "yarn.lock", "pnpm-lock.yaml"}, "pnpm test"},
                    DetectCase{"yarn", {"package.json", "yarn.lock"}, "yarn test"},
                    DetectCase{"bunTextLock", {"package.json", "bun.lock"}, "bun run test"},
                    DetectCase{"packageBeforeCargo", {"package.json", "Cargo.toml"}, "npm test"},
                    DetectCase{"cargo", {"Cargo.toml"}, "cargo test"},
                    DetectCase{"goModFolderCounts", {"go.mod/"}, "go test ./..."},
                    DetectCase{"swift", {"Package.swift"}, "swift test"}, DetectCase{"mix", {"mix.exs"}, "mix test"},
                    DetectCase{"pytestIni", {"pytest.ini"}, "pytest"}, DetectCase{"setupPy", {"setup.py"}, "pytest"},
                    DetectCase{"nothing", {"README.md"}, nullptr}),
    caseName);

TEST(JobTemplates, EveryTemplateStartsOffWithoutActions)
{
    const TempDir dir;
    // The marker gives the failingTests template a command to detect; the checks after the loop
    // rely on it.
    dir.write(QStringLiteral("Cargo.toml"), "");
    Project project;
    // Random ids keep the id checks below from passing on null ids that were never copied into the
    // job.
    project.id = QUuid::createUuid();
    project.rootPath = dir.path();
    const QUuid workspace = QUuid::createUuid();
    for (const JobTemplate t : enumCases<JobTemplate>()) {
        const Job job = makeJobFromTemplate(t, workspace, project);
        EXPECT_FALSE(job.isScheduleOn);
        EXPECT_TRUE(job.actions.isEmpty());
        EXPECT_EQ(job.workspaceId, workspace);
        EXPECT_EQ(job.projectId, project.id);
        EXPECT_TRUE(runsOnThisComputer(job));
        EXPECT_EQ(job.launch.values.find(QStringLiteral("permissionMode")).value(),
                  AgentSettingValue(QStringLiteral("default")));
        // This ties the launch settings to templateAllowedTools, so what the rule test below finds
        // out about that list holds for the jobs themselves.
        EXPECT_EQ(job.launch.values.find(QStringLiteral("allowedTools")).value(),
                  AgentSettingValue(templateAllowedTools(t)));
        EXPECT_FALSE(job.prompt.endsWith(u'\n'));
        // Both times must come from one value; two readings of the clock could differ.
        EXPECT_EQ(job.createdAt, job.updatedAt);
    }
    const Job tests = makeJobFromTemplate(JobTemplate::failingTests, workspace, project);
    ASSERT_EQ(tests.commands.size(), 1);
    EXPECT_EQ(tests.commands[0].label, QStringLiteral("Run the tests"));
    // The detected "cargo test" gets a redirection appended that sends its standard output to
    // standard error.
    EXPECT_EQ(tests.commands[0].command, QStringLiteral("cargo test 1>&2"));
    EXPECT_EQ(tests.commands[0].timeoutMinutes, 30);
    EXPECT_EQ(tests.agentStart, JobAgentStart::whenOutput);
    EXPECT_EQ(tests.commandFailure, JobCommandFailure::passToAgent);
    // The folder "empty" is never created, so no marker is found. failingTests still keeps its
    // command entry, with empty text, while dependencyCheck has no entry at all.
    project.rootPath = dir.filePath(QStringLiteral("empty"));
    EXPECT_EQ(makeJobFromTemplate(JobTemplate::failingTests, workspace, project).commands[0].command, QString());
    EXPECT_EQ(makeJobFromTemplate(JobTemplate::dependencyCheck, workspace, project).commands.size(), 0);
}

// The rules of all templates are pooled. A writing command must be refused by every one of them,
// while a reading command needs just one that allows it.
TEST(JobTemplates, NoRuleLetsAnAgentChangePackagesOrTags)
{
    // These sit close to the permitted commands on purpose: a rule such as "Bash(git tag *)" would
    // let "git tag -d v1.0" through, where "Bash(git tag --list *)" does not.
    const QStringList writing{QStringLiteral("npm audit fix"),    QStringLiteral("npm audit fix --force"),
                              QStringLiteral("pnpm audit --fix"), QStringLiteral("yarn npm audit --fix"),
                              QStringLiteral("yarn audit fix"),   QStringLiteral("git tag -d v1.0"),
                              QStringLiteral("git tag v9.9"),     QStringLiteral("git tag -f v1.0 HEAD")};
    // Without this half the test would pass on an empty rule list, which allows nothing.
    const QStringList reading{QStringLiteral("npm audit --json"), QStringLiteral("pnpm audit"),
                              QStringLiteral("git tag --list"), QStringLiteral("git tag --list v1.*"),
                              QStringLiteral("npm outdated --json")};
    QStringList rules;
    for (const JobTemplate t : enumCases<JobTemplate>())
        rules += templateAllowedTools(t);
    for (const QString &command : writing)
        for (const QString &rule : rules)
            EXPECT_FALSE(ruleAllows(rule, command)) << rule.toStdString() << " allows " << command.toStdString();
    for (const QString &command : reading)
        EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](const QString &r) { return ruleAllows(r, command); }))
            << command.toStdString();
}
