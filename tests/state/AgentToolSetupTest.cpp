/*
 * Checks what AgentToolSetup does with its installation steps: which operations it calls and in
 * what order, what it prints, which failures it reports and that the steps stay off the main
 * thread. All tests but the last give it scripted operations that note each step and can be told
 * to fail. finishSetup waits for the returned task, and only then are the notes read, since the
 * steps run on another thread. Where output matters, it is captured around that wait. The last
 * test uses the real installer on a temporary home folder.
 */
#include "state/AgentToolSetup.h"

#include "RecordingCrashReports.h"
#include "model/Error.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::RecordingCrashReports;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Scripted operations that note each call and the thread it ran on.
class ScriptedOperations final : public AgentToolOperations {
public:
    // Queries such as this one are not noted in calls, so the expected lists hold only steps that
    // would change something.
    QString binaryPath() const override { return path; }
    void installBinary() override { step(QStringLiteral("installBinary"), binaryError); }
    std::optional<QString> bundledBinary() const override { return bundled; }
    // Shares binaryError with installBinary, so one field makes either way of installing fail. The
    // paths are ignored and no file is written.
    void copyBinary(const QString &, const QString &) override { step(QStringLiteral("copyBinary"), binaryError); }
    bool anySkillsInstalled() override { return skillsInstalled; }
    void installSkills() override { step(QStringLiteral("installSkills"), skillsError); }
    void registerWithAgents() override { step(QStringLiteral("register"), {}); }
    void installClaudeHooks() override { step(QStringLiteral("hooks"), {}); }
    void installRunTool() override { step(QStringLiteral("runTool"), runToolError); }

    QString path;
    std::optional<QString> bundled;
    bool skillsInstalled = false;
    std::optional<QString> binaryError, skillsError, runToolError;
    QStringList calls;
    // Stays true once a single step has run on the main thread, so one check at the end covers the
    // whole run.
    bool ranOnMainThread = false;

private:
    void step(const QString &name, const std::optional<QString> &error)
    {
        // Noted before the throw, so a step that fails still appears in calls.
        calls.append(name);
        ranOnMainThread = ranOnMainThread || QThread::currentThread() == qApp->thread();
        if (error) {
            throw Error(*error);
        }
    }
};

// Waits for a task from ordinary test code. The inner coroutine takes the task by value, so it
// lives in the coroutine's own frame, and sets the flag once the task is done. The ASSERT returns
// only from this function, so a caller's checks still run after a timeout.
void finishSetup(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &flag) -> QCoro::Task<> {
        co_await std::move(t);
        flag = true;
    }(std::move(task), done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

QStringList linesOf(const std::string &out)
{
    // Skipping empty parts drops the piece after the last newline: "a\nb\n" gives two lines, and
    // no output gives an empty list.
    return QString::fromStdString(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct SetupCase {
    const char *name;
    bool binaryThere;
    bool skillsInstalled;
    // Without a value the skills step succeeds; otherwise this is the message of the error it
    // throws.
    std::optional<QString> skillsError;
    QStringList calls;
    QStringList lines; // "<bin>" stands for the executable's path
    QStringList reports;
};

class BackgroundSetup : public testing::TestWithParam<SetupCase> {};

TEST_P(BackgroundSetup, RegistersUnlessTheExecutableIsMissing)
{
    const SetupCase &c = GetParam();
    TempDir dir;
    auto ops = std::make_shared<ScriptedOperations>();
    ops->path = dir.filePath(QStringLiteral("bin/bramblet-mcp"));
    // Without this file the path still has a value but nothing is there, which is the missing
    // executable of the last case.
    if (c.binaryThere) {
        dir.write(QStringLiteral("bin/bramblet-mcp"), "#!/bin/sh\n");
    }
    ops->skillsInstalled = c.skillsInstalled;
    ops->skillsError = c.skillsError;
    RecordingCrashReports reports;

    testing::internal::CaptureStdout();
    // The temporary AgentToolSetup lives to the end of this statement, so it outlasts the wait for
    // its task.
    finishSetup(AgentToolSetup(ops).runBackgroundSetup());
    const QStringList lines = linesOf(testing::internal::GetCapturedStdout());

    EXPECT_EQ(ops->calls, c.calls);
    QStringList expected = c.lines;
    // The path lies in a temporary directory and can't be written in the table, so the placeholder
    // is filled in here.
    expected.replaceInStrings(QStringLiteral("<bin>"), ops->path);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(reports.operations(), c.reports);
    EXPECT_FALSE(ops->ranOnMainThread);
}

// Skills are updated only where some are already installed, and a failure there is printed and
// reported but doesn't keep the registration from running. In the last case skills are installed
// too, yet calls stays empty: the missing executable ends the setup before its first step, without
// a report.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackgroundSetup,
    testing::Values(
        SetupCase{"HooksComeBeforeTheSlowRegistration",
                  true,
                  false,
                  std::nullopt,
                  {"hooks", "register"},
                  {"[MCPInstaller] Starting background MCP setup...", "[MCPInstaller] Background MCP setup complete"},
                  {}},
        SetupCase{"InstalledSkillsAreUpdated",
                  true,
                  true,
                  std::nullopt,
                  {"hooks", "installSkills", "register"},
                  {"[MCPInstaller] Starting background MCP setup...", "[MCPInstaller] Background MCP setup complete"},
                  {}},
        SetupCase{"SkillsFailureStopsNothingElse",
                  true,
                  true,
                  QStringLiteral("disk full"),
                  {"hooks", "installSkills", "register"},
                  {"[MCPInstaller] Starting background MCP setup...", "[MCPInstaller] Skills update failed: disk full",
                   "[MCPInstaller] Background MCP setup complete"},
                  {"mcp_skills_update"}},
        SetupCase{"MissingExecutableRegistersNothing",
                  false,
                  true,
                  std::nullopt,
                  {},
                  {"[MCPInstaller] Starting background MCP setup...",
                   "[MCPInstaller] No binary at <bin> \u2014 skipping registration"},
                  {}}),
    bramblet::test::caseName);

struct InstallCase {
    const char *name;
    // Picks the method under test, so one test body serves the three installation methods.
    std::function<QCoro::Task<>(const AgentToolSetup &)> body;
    bool fails;
    QStringList calls;
    QStringList lines;
    QStringList reports;
};

class InstallBodies : public testing::TestWithParam<InstallCase> {};

TEST_P(InstallBodies, ReportFailuresOnceAndSucceedQuietly)
{
    const InstallCase &c = GetParam();
    TempDir dir;
    auto ops = std::make_shared<ScriptedOperations>();
    ops->path = dir.filePath(QStringLiteral("bin/bramblet-mcp"));
    // The copy needs a source, so a shipped executable is provided, while nothing exists at the
    // install path.
    ops->bundled = dir.write(QStringLiteral("bundle/bramblet-mcp"), "#!/bin/sh\n");
    if (c.fails) {
        // Both errors are set because the body doesn't know which step a case will run; each case
        // reaches only one of them.
        ops->binaryError = ops->runToolError = QStringLiteral("read-only file system");
    }
    RecordingCrashReports reports;

    testing::internal::CaptureStdout();
    finishSetup(c.body(AgentToolSetup(ops)));
    QStringList lines = linesOf(testing::internal::GetCapturedStdout());

    EXPECT_EQ(ops->calls, c.calls);
    // Goes the other way from the test above: the real path in the output becomes the placeholder.
    // The replacement changes lines in place, so it can't be const.
    EXPECT_EQ(lines.replaceInStrings(ops->path, QStringLiteral("<bin>")), c.lines);
    EXPECT_EQ(reports.operations(), c.reports);
    EXPECT_FALSE(ops->ranOnMainThread);
}

const auto installBinary = [](const AgentToolSetup &s) { return s.installBinary(); };
const auto copyBinary = [](const AgentToolSetup &s) { return s.copyBinaryIfMissing(); };
const auto runTool = [](const AgentToolSetup &s) { return s.installRunTool(); };

// A copy that succeeds prints nothing, unlike installBinary, but when it fails it prints the same
// message and reports the same operation name. The run tool has its own prefix and name.
INSTANTIATE_TEST_SUITE_P(Cases, InstallBodies,
                         testing::Values(InstallCase{"BinaryInstalled",
                                                     installBinary,
                                                     false,
                                                     {"installBinary"},
                                                     {"[MCPInstaller] Binary up to date at <bin>"},
                                                     {}},
                                         InstallCase{"BinaryInstallFails",
                                                     installBinary,
                                                     true,
                                                     {"installBinary"},
                                                     {"[MCPInstaller] Binary install failed: read-only file system"},
                                                     {"mcp_binary_install"}},
                                         InstallCase{"BinaryCopiedSilently", copyBinary, false, {"copyBinary"}, {}, {}},
                                         InstallCase{"BinaryCopyFails",
                                                     copyBinary,
                                                     true,
                                                     {"copyBinary"},
                                                     {"[MCPInstaller] Binary install failed: read-only file system"},
                                                     {"mcp_binary_install"}},
                                         InstallCase{"RunToolInstalledSilently", runTool, false, {"runTool"}, {}, {}},
                                         InstallCase{"RunToolFails",
                                                     runTool,
                                                     true,
                                                     {"runTool"},
                                                     {"[BrambletRunTool] Install failed: read-only file system"},
                                                     {"run_tool_install"}}),
                         bramblet::test::caseName);

} // namespace

TEST(AgentToolSetup, CopyLeavesAnExistingExecutableAlone)
{
    TempDir dir;
    auto ops = std::make_shared<ScriptedOperations>();
    ops->path = dir.write(QStringLiteral("bin/bramblet-mcp"), "mine");
    ops->bundled = dir.write(QStringLiteral("bundle/bramblet-mcp"), "shipped");
    finishSetup(AgentToolSetup(ops).copyBinaryIfMissing());
    // The scripted copy never touches a file, so the empty call list, and not the file's content,
    // is what proves that the existing executable was left alone.
    EXPECT_TRUE(ops->calls.isEmpty());
}

TEST(AgentToolSetup, RealInstallerPutsTheShippedExecutableInTheInstallFolder)
{
    TempDir home;
    const QString shipped = home.write(QStringLiteral("app/bramblet-mcp"), "#!/bin/sh\necho mcp\n");
    MCPInstaller::Options options;
    // Points the real installer at the temporary folder, so the test doesn't write to the user's
    // own home.
    options.home = home.path();
    options.bundledBinary = shipped;
    // An empty list keeps the agent programs of the machine out of the test.
    options.harnesses = [] { return QList<HarnessDefinition>{}; };
    const AgentToolSetup setup(makeAgentToolOperations(options));

    testing::internal::CaptureStdout();
    finishSetup(setup.installBinary());
    const QStringList lines = linesOf(testing::internal::GetCapturedStdout());

    const QString installed = home.filePath(QStringLiteral(".bramblet/bin/bramblet-mcp"));
    // The same message appears after a first installation, so it doesn't tell whether a file was
    // written. The comparison of the content below does.
    EXPECT_EQ(lines, QStringList{QStringLiteral("[MCPInstaller] Binary up to date at ") + installed});
    EXPECT_EQ(home.read(QStringLiteral(".bramblet/bin/bramblet-mcp")), "#!/bin/sh\necho mcp\n");
}
