#include "agents/AgentLaunchPreparation.h"
#include "agents/AgentLaunchFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

using namespace bramblet;

namespace {

AgentLaunchPreparation claude(const AgentLaunchSettings &global, const QString &advanced = {})
{
    const auto resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::claude, global, std::nullopt,
                                                           QStringList(), QStringList());
    return AgentLaunchPreparation::forClaude(resolved, advanced, false);
}

} // namespace

struct QuoteCase {
    const char *name;
    const char *input;
    const char *quoted;
};
class ShellQuoteTest : public testing::TestWithParam<QuoteCase> {};
TEST_P(ShellQuoteTest, Quotes)
{
    EXPECT_EQ(shellQuoteArgument(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().quoted));
}
INSTANTIATE_TEST_SUITE_P(Words, ShellQuoteTest,
                         testing::Values(QuoteCase{"empty", "", "''"}, QuoteCase{"path", "./a/b.c=d", "./a/b.c=d"},
                                         QuoteCase{"space", "a b", "'a b'"},
                                         QuoteCase{"apostrophe", "it's", "'it'\\''s'"},
                                         QuoteCase{"leadingEquals", "=ls", "'=ls'"},
                                         QuoteCase{"nonAscii", "caf\xc3\xa9", "caf\xc3\xa9"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AgentLaunchPreparationTest, ClaudeDefaultsGiveModeAndSettingsFile)
{
    const auto p = claude({});
    EXPECT_EQ(p.flagArguments, (QStringList{"--permission-mode", "default", "--settings", "__CLAUDE_SETTINGS_PATH__"}));
    ASSERT_EQ(p.generatedFiles.size(), 1);
    const QJsonObject file = QJsonDocument::fromJson(p.generatedFiles[0].contents.toUtf8()).object();
    EXPECT_EQ(file.value("cleanupPeriodDays").toInt(), 30);
    EXPECT_EQ(file.value("permissions").toObject().value("allow").toArray().size(), 0);
    EXPECT_TRUE(p.environmentOverrides.isEmpty());
}

TEST(AgentLaunchPreparationTest, ClaudeValuesAndOverride)
{
    AgentLaunchSettings global;
    global.claude.values.insert("allowedTools", AgentSettingValue(QStringList{"Bash", "  ", "Read"}));
    global.claude.values.insert("noFlicker", AgentSettingValue(true));
    const auto p = claude(global, R"({"permissions":{"allow":["X"]}})");
    EXPECT_EQ(p.flagArguments.mid(2, 4), (QStringList{"--allowedTools", "Bash", "--allowedTools", "Read"}));
    EXPECT_EQ(p.preview.environmentLines, QStringList{"CLAUDE_CODE_NO_FLICKER=1"});
    const QJsonObject file = QJsonDocument::fromJson(p.generatedFiles[0].contents.toUtf8()).object();
    EXPECT_EQ(file.value("permissions").toObject().value("allow").toArray(), QJsonArray{"X"});
    EXPECT_TRUE(file.value("permissions").toObject().contains("deny"));
}

TEST(AgentLaunchPreparationTest, CodexDefaultsAndFlags)
{
    AgentLaunchSettings global;
    global.codex.values.insert("noAltScreen", AgentSettingValue(true));
    const auto resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::codex, global, std::nullopt,
                                                           std::nullopt, std::nullopt);
    const auto p = AgentLaunchPreparation::forCodex(resolved, "a=1\n\n  b=2 ");
    EXPECT_EQ(p.flagArguments,
              (QStringList{"--no-alt-screen",
                           "-c",
                           R"(model="gpt-5.4")",
                           "-c",
                           R"(approval_policy="on-request")",
                           "-c",
                           R"(sandbox_mode="workspace-write")",
                           "-c",
                           R"(web_search="cached")",
                           "-c",
                           R"(personality="pragmatic")",
                           "-c",
                           "features.shell_snapshot=true",
                           "-c",
                           "features.fast_mode=true",
                           "-c",
                           "features.multi_agent=true",
                           "-c",
                           "features.smart_approvals=false",
                           "-c",
                           "a=1",
                           "-c",
                           "b=2"}));
}

TEST(AgentLaunchPreparationTest, PermissionListsComeFromClaudeFileUnlessProjectSetsThem)
{
    AgentLaunchSettings global;
    global.claude.values.insert("permissionAllow", AgentSettingValue(QStringList{"G"}));
    auto resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::claude, global, std::nullopt, std::nullopt,
                                                     std::nullopt);
    auto allow =
        std::find_if(resolved.begin(), resolved.end(), [](auto &r) { return r.descriptor.key == "permissionAllow"; });
    EXPECT_FALSE(allow->value.has_value());
    EXPECT_EQ(allow->source, AgentSettingsScopeSource::providerConfig);
    AgentLaunchSettings project;
    project.claude.values.insert("permissionAllow", AgentSettingValue(QStringList{"P"}));
    resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::claude, global, project, QStringList{"F"},
                                                std::nullopt);
    allow =
        std::find_if(resolved.begin(), resolved.end(), [](auto &r) { return r.descriptor.key == "permissionAllow"; });
    EXPECT_EQ(allow->value, AgentSettingValue(QStringList{"P"}));
    EXPECT_EQ(allow->source, AgentSettingsScopeSource::project);
}

// Launch files go to a private folder under $XDG_RUNTIME_DIR and a failure is reported.
class AgentLaunchFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_saved); }
    test::TempDir m_runtime;
    QByteArray m_saved;
    const QList<GeneratedFile> m_files{{".bramblet-generated/claude-settings.json", "{}\n"}};
};

TEST_F(AgentLaunchFilesTest, WritesPrivateFileAndReturnsItsPath)
{
    const auto paths = AgentLaunchFiles::write(m_files, "S1");
    const QString path = paths.value("__CLAUDE_SETTINGS_PATH__");
    EXPECT_EQ(path, m_runtime.path() + "/bramblet-agent-launch/S1/.bramblet-generated/claude-settings.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{}\n");
    struct stat st {};
    ::stat(QFile::encodeName(m_runtime.path() + "/bramblet-agent-launch").constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QStringList args{"--settings", "__CLAUDE_SETTINGS_PATH__"};
    QMap<QString, QString> env;
    AgentLaunchFiles::applyPaths(paths, args, env);
    EXPECT_EQ(args.last(), path);
}

TEST_F(AgentLaunchFilesTest, RefusesALinkedOrOpenFolder)
{
    test::TempDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), m_runtime.filePath("bramblet-agent-launch")));
    EXPECT_THROW(AgentLaunchFiles::write(m_files, "S1"), AgentLaunchFilesError);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    QFile::remove(m_runtime.filePath("bramblet-agent-launch"));
    QDir().mkdir(m_runtime.filePath("bramblet-agent-launch"));
    ::chmod(QFile::encodeName(m_runtime.filePath("bramblet-agent-launch")).constData(), 0777);
    EXPECT_THROW(AgentLaunchFiles::write(m_files, "S1"), AgentLaunchFilesError);
}

TEST_F(AgentLaunchFilesTest, FailsWithoutRuntimeFolder)
{
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_THROW(AgentLaunchFiles::write(m_files, "S1"), AgentLaunchFilesError);
    EXPECT_TRUE(AgentLaunchFiles::write({}, "S1").isEmpty());
}
