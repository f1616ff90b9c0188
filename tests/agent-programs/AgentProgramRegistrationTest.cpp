// Our registration against the agent programs themselves: their own `mcp add`, `mcp list` and
// `mcp remove` commands, run from the shipped harness definitions in a temporary HOME, where they
// need no account. The programs are the pinned ones the build installed from npm.

#include "agents/HarnessRegistry.h"
#include "agents/MCPInstaller.h"
#include "model/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

using namespace bramblet;

namespace {

struct ProgramCase {
    const char *name;
    const char *harnessId;
};

// Each test runs once for each entry of kPrograms. SetUp puts the pinned programs first on PATH
// and builds an installer over a temporary home; the tests then let registerWithAgents() work and
// check it from outside, through the log or through own(), which asks the agent program itself.
class AgentProgramRegistrationTest : public testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override
    {
        const QString bin = QStringLiteral(BRAMBLET_AGENT_PROGRAMS_BIN);
        if (!QFileInfo(bin + QStringLiteral("/claude")).isExecutable() ||
            !QFileInfo(bin + QStringLiteral("/codex")).isExecutable()) {
            GTEST_SKIP() << "Skipped: the agent programs (" BRAMBLET_AGENT_PROGRAMS_PINNED
                            ") are not installed in the build; they come from npm with the "
                            "AgentPrograms.Install test, which needs npm and the registry";
        }
        // Saved before the change so that TearDown can put it back; the environment is shared by
        // all tests in the process.
        m_savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_savedPath);
        // No telemetry or update checks from a test run.
        qputenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");

        // The second folder is a path in the temporary home that is not created here, so harness
        // files of the user's own cannot change the result.
        HarnessRegistry registry({HarnessRegistry::defaultFolders().bundled, m_home.filePath("no-harnesses")});
        registry.load();
        const auto definition = registry.definition(QString::fromLatin1(GetParam().harnessId));
        ASSERT_TRUE(definition && definition->mcp) << "the shipped harness has an mcp section";
        m_harness = *definition;

        m_shipped = m_home.write(QStringLiteral("shipped/bramblet-mcp"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(m_shipped, QFile::permissions(m_shipped) | QFileDevice::ExeOwner);
        m_installer = std::make_unique<MCPInstaller>(MCPInstaller::Options{
            m_home.path(), m_shipped, [h = m_harness] { return QList<HarnessDefinition>{h}; }, 60});
        // A program found elsewhere on the machine would not be the pinned one.
        const auto found = m_installer->executablePath(m_harness);
        ASSERT_TRUE(found.has_value());
        // absolutePath() does not follow symbolic links, so a program that is a link inside bin
        // still counts as being in bin.
        if (QFileInfo(*found).absolutePath() != QDir(bin).absolutePath())
            GTEST_SKIP() << "Skipped: another " << m_harness.binary.toStdString() << " comes first on PATH ("
                         << found->toStdString() << ")";
        m_installer->installBinary();
    }

    void TearDown() override
    {
        // TearDown also runs after a skip. When SetUp skipped before saving PATH, the value is
        // null and PATH is left alone.
        if (!m_savedPath.isNull())
            qputenv("PATH", m_savedPath);
        qunsetenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC");
    }

    // The program's own words, as a user would type them, in the test's HOME.
    QString own(const QStringList &arguments) const
    {
        // The path is dereferenced unchecked because SetUp has already asserted that the program
        // is found.
        return m_installer->runAgentCommand(*m_installer->executablePath(m_harness), arguments, m_harness);
    }

    // Picks the agent commands out of captured log lines and drops the first word, the program. A
    // line ending in "command: /bin/codex mcp list" gives "mcp list". This counts on a program
    // path without spaces.
    QStringList commandsRun(const QStringList &lines) const
    {
        QStringList commands;
        const QString marker = m_harness.name + QStringLiteral(" command: ");
        for (const QString &line : lines) {
            if (const qsizetype at = line.indexOf(marker); at >= 0)
                commands.append(line.mid(at + marker.size()).section(u' ', 1));
        }
        return commands;
    }

    QStringList addWords() const
    {
        QStringList words;
        // The word is a copy because replace() edits in place; the harness definition must keep
        // its placeholder for later calls.
        for (QString word : m_harness.mcp->add)
            words.append(word.replace(QStringLiteral("{mcpCommand}"), m_installer->binaryPath()));
        return words;
    }

    test::TempDir m_home;
    QString m_shipped;
    HarnessDefinition m_harness;
    std::unique_ptr<MCPInstaller> m_installer;
    QByteArray m_savedPath;
};

TEST_P(AgentProgramRegistrationTest, RegistersOnceAndASecondRunChangesNothing)
{
    {
        LogCapture capture;
        const auto outcomes = m_installer->registerWithAgents();
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_TRUE(outcomes[0].ok) << outcomes[0].message.toStdString();
        // The order counts too: the program is asked for its list first, and the add follows
        // because the server is not in it yet.
        EXPECT_EQ(commandsRun(capture.lines()), (QStringList{m_harness.mcp->list->join(u' '), addWords().join(u' ')}));
    }
    LogCapture capture;
    const auto outcomes = m_installer->registerWithAgents();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok) << outcomes[0].message.toStdString();
    // The program's own list now names our server at its path, so only the list runs.
    EXPECT_EQ(commandsRun(capture.lines()), QStringList{m_harness.mcp->list->join(u' ')});
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[MCPInstaller] ") + m_harness.name +
                                         QStringLiteral(": bramblet already registered")))
        << capture.lines().join(u'\n').toStdString();
}

TEST_P(AgentProgramRegistrationTest, ARegistrationOfAnotherServerPathIsReplaced)
{
    const QString stale = m_home.filePath(QStringLiteral("old-place/bramblet-mcp"));
    QStringList words = addWords();
    // Looks for the server path as a whole word, so the harness must give {mcpCommand} as a word
    // of its own.
    words.replace(words.indexOf(m_installer->binaryPath()), stale);
    own(words);
    // Proves that the old path really was registered; otherwise the last check of this test would
    // pass without anything having been replaced.
    ASSERT_TRUE(own(*m_harness.mcp->list).contains(stale));

    const auto outcomes = m_installer->registerWithAgents();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok) << outcomes[0].message.toStdString();
    // Asked of the program again, so the result rests on its own stored settings and not on what
    // the installer reports.
    const QString listed = own(*m_harness.mcp->list);
    EXPECT_TRUE(listed.contains(m_installer->binaryPath())) << listed.toStdString();
    EXPECT_FALSE(listed.contains(stale)) << listed.toStdString();
}

const ProgramCase kPrograms[] = {
    {"claudeCode", "claude"},
    {"codex", "codex"},
};

INSTANTIATE_TEST_SUITE_P(Programs, AgentProgramRegistrationTest, testing::ValuesIn(kPrograms), test::caseName);

} // namespace
