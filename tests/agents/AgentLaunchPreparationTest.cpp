/*
 * Checks how agent settings become command-line arguments, environment lines and generated files,
 * and how those files reach the disk. Settings go through ResolvedAgentSetting::resolveAll, and
 * the result goes to forClaude or forCodex, whose arguments hold a placeholder wherever a
 * generated file's path belongs. AgentLaunchFiles::write stores the files and returns a map from
 * placeholder to real path, which applyPaths then puts into the arguments. The file tests change
 * environment variables of the whole process, so their fixtures save them first and put them back.
 * Smaller tables cover shell quoting, Codex feature lists and picking the line that explains a
 * failed launch.
 */
#include "agents/AgentLaunchPreparation.h"
#include "agents/AgentLaunchDiagnostic.h"
#include "agents/AgentLaunchFiles.h"
#include "agents/CodexFeatures.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <unistd.h>

using namespace bramblet;

namespace {

// Gives no project settings and two empty lists, rather than nullopt, so a test varies only the
// global settings and the advanced JSON.
AgentLaunchPreparation claude(const AgentLaunchSettings &global, const QString &advanced = {})
{
    const auto resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::claude, global, std::nullopt,
                                                           QStringList(), QStringList());
    return AgentLaunchPreparation::forClaude(resolved, advanced, false);
}

} // namespace

struct QuoteCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    const char *input;
    const char *quoted;
};
class ShellQuoteTest : public testing::TestWithParam<QuoteCase> {};
TEST_P(ShellQuoteTest, Quotes)
{
    // Both sides are decoded as UTF-8, so the two bytes c3 a9 of the nonAscii case are compared as
    // the single letter they encode.
    EXPECT_EQ(shellQuoteArgument(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().quoted));
}
// An empty word needs quotes or it would vanish from the command line. An apostrophe cannot stand
// inside single quotes, so the quoted part is closed, an escaped apostrophe added and a new part
// opened: it's becomes 'it'\''s'. An equals sign is harmless inside ./a/b.c=d but is quoted at the
// start of a word, where zsh would expand =ls to the path of ls.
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
    // The path is not known until the files are written, so the argument is a placeholder that
    // applyPaths replaces later.
    EXPECT_EQ(p.flagArguments, (QStringList{"--permission-mode", "default", "--settings", "__CLAUDE_SETTINGS_PATH__"}));
    // Stops the test here if no file was generated, since the next line reads element 0.
    ASSERT_EQ(p.generatedFiles.size(), 1);
    const QJsonObject file = QJsonDocument::fromJson(p.generatedFiles[0].contents.toUtf8()).object();
    EXPECT_EQ(file.value("cleanupPeriodDays").toInt(), 30);
    // A missing array also has size 0 here, so this proves that nothing is allowed, not that the
    // key is present.
    EXPECT_EQ(file.value("permissions").toObject().value("allow").toArray().size(), 0);
    EXPECT_TRUE(p.environmentOverrides.isEmpty());
}

TEST(AgentLaunchPreparationTest, ClaudeValuesAndOverride)
{
    AgentLaunchSettings global;
    // The blank entry must be dropped, and each remaining tool gets a flag of its own.
    global.claude.values.insert("allowedTools", AgentSettingValue(QStringList{"Bash", "  ", "Read"}));
    global.claude.values.insert("noFlicker", AgentSettingValue(true));
    // The advanced JSON is merged into the generated file in depth: its allow list takes effect,
    // while deny, which it does not mention, stays in the same permissions object.
    const auto p = claude(global, R"({"permissions":{"allow":["X"]}})");
    // Skips --permission-mode and its value, then takes the two flag and value pairs.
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
    // The advanced text holds one override per line. Blank lines are skipped and the rest trimmed,
    // so this gives a=1 and b=2, placed after the overrides that come from settings.
    const auto p = AgentLaunchPreparation::forCodex(resolved, "a=1\n\n  b=2 ");
    // The comparison includes the order. The quotes around text values are part of the argument
    // itself, while true and false go bare.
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

// A launch passes a Codex feature setting only where the installed program has the feature.
struct CodexFeatureCase {
    const char *name;
    bool launch; // false: the settings preview, which shows every setting
    // nullopt: the program has not answered yet, so a launch passes only the features somebody has
    // set.
    std::optional<QSet<QString>> known;
    const char *passed; // the features.* overrides passed, joined by spaces
};

class CodexFeatureSettings : public testing::TestWithParam<CodexFeatureCase> {};

TEST_P(CodexFeatureSettings, PassOnlyWhatTheInstalledProgramHas)
{
    const CodexFeatureCase &c = GetParam();
    AgentLaunchSettings global;
    global.codex.values.insert("featureMultiAgent", AgentSettingValue(false)); // a person's choice
    const auto resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::codex, global, std::nullopt,
                                                           std::nullopt, std::nullopt);
    // There are two levels of optional: the outer one says whether this is a launch at all, the
    // inner one whether the program's feature list is known.
    const auto installed = c.launch ? std::optional(AgentLaunchPreparation::InstalledCodex{c.known}) : std::nullopt;
    // The override typed by hand is in none of the known lists and must still be passed in each
    // case, because the filter applies to settings only.
    const auto p = AgentLaunchPreparation::forCodex(resolved, "features.typed_by_hand=true", installed);
    QStringList features;
    for (const QString &argument : p.flagArguments) {
        // Leaves out the -c flags and other overrides but keeps the order, so the joined text
        // checks the order too.
        if (argument.startsWith("features."))
            features.append(argument);
    }
    EXPECT_EQ(features.join(' '), QString::fromLatin1(c.passed));
    EXPECT_TRUE(p.flagArguments.contains(R"(model="gpt-5.4")")) << "other settings are passed as ever";
}

// In the second case smart_approvals is missing from the known set and is dropped, and the output
// follows the order of the settings, not of the set. In the third case the defaults are held back,
// and only multi_agent=false, set in the test body, goes out with the typed one.
const CodexFeatureCase kCodexFeatureCases[] = {
    {"previewShowsEverySetting", false, std::nullopt,
     "features.shell_snapshot=true features.fast_mode=true features.multi_agent=false "
     "features.smart_approvals=false features.typed_by_hand=true"},
    {"listedFeaturesOnly", true, QSet<QString>{"shell_snapshot", "multi_agent", "fast_mode"},
     "features.shell_snapshot=true features.fast_mode=true features.multi_agent=false features.typed_by_hand=true"},
    {"beforeTheProgramAnsweredOnlyChosenOnes", true, std::nullopt,
     "features.multi_agent=false features.typed_by_hand=true"},
};

INSTANTIATE_TEST_SUITE_P(AgentLaunchPreparation, CodexFeatureSettings, testing::ValuesIn(kCodexFeatureCases),
                         bramblet::test::caseName);

TEST(CodexFeatures, ListNamesTheFirstWordOfEachLine)
{
    // Only the first word counts; the stage after it may be two words, as in "under development",
    // so the columns cannot be told apart by counting words.
    EXPECT_EQ(CodexFeatures::parseList("fast_mode                stable      true\n"
                                       "multi_agent              deprecated  true\n"
                                       "\n"
                                       "shell_snapshot_v2        under development  false\n"),
              (QSet<QString>{"fast_mode", "multi_agent", "shell_snapshot_v2"}));
    // An error message must not be taken for a list, or "Error:" would become a feature name.
    EXPECT_TRUE(CodexFeatures::parseList("Error: not a command\n").isEmpty());
    // A program that cannot be run gives a false result from both calls.
    EXPECT_FALSE(CodexFeatures::known("/nonexistent/codex"));
    EXPECT_FALSE(CodexFeatures::ask("/nonexistent/codex"));
}

// The banner's line is the one that says why, not a warning printed before it.
struct FailureLineCase {
    const char *name;
    const char *output;
    const char *line; // nullptr: none
};

class LaunchFailureLine : public testing::TestWithParam<FailureLineCase> {};

TEST_P(LaunchFailureLine, IsTheLineThatSaysWhy)
{
    AgentLaunchDiagnostic diagnostic;
    // Without output the snippet keeps its default, which must give no line.
    if (GetParam().output)
        diagnostic.recentOutputSnippet = QString::fromUtf8(GetParam().output);
    const std::optional<QString> line = diagnostic.failureLine();
    if (!GetParam().line) {
        // The message is built only when the check fails, which is when line holds a value, so
        // reading through it is valid.
        EXPECT_FALSE(line) << line->toStdString();
        return;
    }
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, QString::fromUtf8(GetParam().line));
}

// The marker must begin the line, in either case of the first letter: "no errors:" and "The
// error:" do not count, while "fatal:" does. Of several matches the last one wins, and it is
// trimmed, so "  error: second  " gives "error: second".
const FailureLineCase kFailureLineCases[] = {
    {"afterAWarning",
     "WARNING: proceeding, even though we could not create PATH aliases: CODEX_HOME is under /tmp.\n"
     "Error: unknown configuration field `features.smart_approvals` for -c/--config.\n",
     "Error: unknown configuration field `features.smart_approvals` for -c/--config."},
    {"lastOfSeveral", "error: first\n  error: second  \nbye\n", "error: second"},
    {"withAPrefix", "fatal: not a git repository\n", "fatal: not a git repository"},
    {"errorInsideALine", "no errors: all good\nThe error: is here\n", nullptr},
    {"noOutput", nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(AgentLaunchDiagnostic, LaunchFailureLine, testing::ValuesIn(kFailureLineCases),
                         bramblet::test::caseName);

TEST(AgentLaunchPreparationTest, PermissionListsComeFromClaudeFileUnlessProjectSetsThem)
{
    AgentLaunchSettings global;
    // This global value must have no effect: the lookup below finds no value and names the
    // provider's own configuration as the source.
    global.claude.values.insert("permissionAllow", AgentSettingValue(QStringList{"G"}));
    auto resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::claude, global, std::nullopt, std::nullopt,
                                                     std::nullopt);
    auto allow =
        std::find_if(resolved.begin(), resolved.end(), [](auto &r) { return r.descriptor.key == "permissionAllow"; });
    EXPECT_FALSE(allow->value.has_value());
    EXPECT_EQ(allow->source, AgentSettingsScopeSource::providerConfig);
    AgentLaunchSettings project;
    project.claude.values.insert("permissionAllow", AgentSettingValue(QStringList{"P"}));
    // Now all three sources differ: G is global, F is passed in as a list and P belongs to the
    // project. P must win.
    resolved = ResolvedAgentSetting::resolveAll(AgentSettingsProvider::claude, global, project, QStringList{"F"},
                                                std::nullopt);
    // Assigning to resolved made the old iterator invalid, so the entry has to be found again.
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
        // Saved before the variable is replaced. The folder is set to 0700 so that each case
        // starts from a private base folder.
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_saved); }
    test::TempDir m_runtime;
    QByteArray m_saved;
    // The path is relative and has a folder of its own, which write must create below the
    // session's folder.
    const QList<GeneratedFile> m_files{{".bramblet-generated/claude-settings.json", "{}\n"}};
};

TEST_F(AgentLaunchFilesTest, WritesPrivateFileAndReturnsItsPath)
{
    // S1 names the launch and becomes a folder in the path, between the shared
    // bramblet-agent-launch folder and the file's relative path.
    const auto paths = AgentLaunchFiles::write(m_files, "S1");
    const QString path = paths.value("__CLAUDE_SETTINGS_PATH__");
    EXPECT_EQ(path, m_runtime.path() + "/bramblet-agent-launch/S1/.bramblet-generated/claude-settings.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{}\n");
    struct stat st {};
    ::stat(QFile::encodeName(m_runtime.path() + "/bramblet-agent-launch").constData(), &st);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QStringList args{"--settings", "__CLAUDE_SETTINGS_PATH__"};
    QMap<QString, QString> env;
    // Changes args and env in place; the placeholder must become the path that write returned.
    AgentLaunchFiles::applyPaths(paths, args, env);
    EXPECT_EQ(args.last(), path);
}

TEST_F(AgentLaunchFilesTest, RefusesALinkedOrOpenFolder)
{
    test::TempDir elsewhere;
    // The folder name now leads elsewhere. Writing must fail, and the target must stay empty,
    // which shows that nothing was written through the link before the error.
    ASSERT_TRUE(QFile::link(elsewhere.path(), m_runtime.filePath("bramblet-agent-launch")));
    EXPECT_THROW(AgentLaunchFiles::write(m_files, "S1"), AgentLaunchFilesError);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // Removes the link itself, not its target, so that a real folder can take the name.
    QFile::remove(m_runtime.filePath("bramblet-agent-launch"));
    // The mode is set by a separate chmod because the umask would cut the one given by mkdir.
    QDir().mkdir(m_runtime.filePath("bramblet-agent-launch"));
    ::chmod(QFile::encodeName(m_runtime.filePath("bramblet-agent-launch")).constData(), 0777);
    EXPECT_THROW(AgentLaunchFiles::write(m_files, "S1"), AgentLaunchFilesError);
}

// Without $XDG_RUNTIME_DIR the files go to the private bramblet-<uid> folder of the temporary
// folder (the one the single-instance lock uses), and only while that folder is ours alone.
struct RuntimeFallbackCase {
    const char *name;
    const char *prepare; // "", "mode NNN" or "link"
    bool writes;
};

class AgentLaunchFilesFallback : public testing::TestWithParam<RuntimeFallbackCase> {
protected:
    void SetUp() override
    {
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTemp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // QDir::tempPath() follows TMPDIR, so the fallback folder lands in this test's own folder
        // and not in the real temporary one.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        // qgetenv returns a null array for an unset variable and an empty one for a variable set
        // to nothing, so TMPDIR goes back to being unset where it was.
        if (m_savedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTemp);
    }
    // Must match the name the code under test builds; for user id 1000 it ends in bramblet-1000.
    QString fallback() const { return m_temp.path() + QStringLiteral("/bramblet-%1").arg(::getuid()); }
    test::TempDir m_temp;
    test::TempDir m_elsewhere;
    QByteArray m_savedRuntime;
    QByteArray m_savedTemp;
};

TEST_P(AgentLaunchFilesFallback, UsesThePrivateTemporaryFolderOnlyWhenItIsOurs)
{
    const RuntimeFallbackCase &c = GetParam();
    const QString prepare = QString::fromLatin1(c.prepare);
    // The digits after "mode " are read as octal: "mode 755" gives 0755. An empty text matches
    // neither branch and leaves the folder missing.
    if (prepare.startsWith(QStringLiteral("mode "))) {
        ASSERT_TRUE(QDir().mkdir(fallback()));
        ::chmod(QFile::encodeName(fallback()).constData(), prepare.mid(5).toUInt(nullptr, 8));
    } else if (prepare == QStringLiteral("link")) {
        ::chmod(QFile::encodeName(m_elsewhere.path()).constData(), 0700);
        // The target has mode 0700, so only its being reached through a link can cause the
        // refusal.
        ASSERT_TRUE(QFile::link(m_elsewhere.path(), fallback()));
    }
    const QList<GeneratedFile> files{{".bramblet-generated/claude-settings.json", "{}\n"}};
    if (!c.writes) {
        EXPECT_THROW(AgentLaunchFiles::write(files, "S1"), AgentLaunchFilesError);
        // In the link case this shows that nothing was written through the link.
        EXPECT_TRUE(QDir(m_elsewhere.path()).isEmpty());
        return;
    }
    const QString path = AgentLaunchFiles::write(files, "S1").value("__CLAUDE_SETTINGS_PATH__");
    EXPECT_EQ(path, fallback() + "/bramblet-agent-launch/S1/.bramblet-generated/claude-settings.json");
    EXPECT_TRUE(QFile::exists(path));
    struct stat st {};
    // lstat does not follow links, so the checks below describe the entry itself: a real folder,
    // not a link to one.
    ASSERT_EQ(::lstat(QFile::encodeName(fallback()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Holds for the 755 case as well: a folder others could read is narrowed to 0700 instead of
    // being refused.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // With no files to write the result is an empty map, not an error.
    EXPECT_TRUE(AgentLaunchFiles::write({}, "S2").isEmpty());
}

// Being readable by others is put right, but being writable by others is refused, not narrowed.
const RuntimeFallbackCase kFallbackCases[] = {
    {"missingIsMadePrivate", "", true},
    {"oursAndReadableIsClosed", "mode 755", true},
    {"writableByOthersIsRefused", "mode 777", false},
    {"linkIsRefused", "link", false},
};

INSTANTIATE_TEST_SUITE_P(AgentLaunchFiles, AgentLaunchFilesFallback, testing::ValuesIn(kFallbackCases),
                         bramblet::test::caseName);
