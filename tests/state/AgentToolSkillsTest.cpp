// The application's agent tool set-up with the real operations installs the skills it ships into
// the agent programs' folders of the home it was given, and reports them as installed afterwards.

#include "state/AgentToolSetup.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

TEST(AgentLauncherToolSkills, RealOperationsInstallTheShippedSkillsIntoTheHome)
{
    TempDir home;
    MCPInstaller::Options options;
    options.home = home.path();
    const auto operations = makeAgentToolOperations(options);
    EXPECT_FALSE(operations->anySkillsInstalled());
    operations->installSkills();
    EXPECT_TRUE(operations->anySkillsInstalled());
    for (const char *folder : {".claude/skills", ".agents/skills"}) {
        for (const char *skill : {"bramblet", "persist"}) {
            EXPECT_TRUE(QFile::exists(
                home.filePath(QStringLiteral("%1/%2/SKILL.md").arg(QLatin1String(folder), QLatin1String(skill)))))
                << folder << "/" << skill;
        }
    }
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".bramblet/skills-installed.json"))));
    // A second run finds everything current.
    operations->installSkills();
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".bramblet/skill-backups"))));
}
