// The pinned Codex started as a user starts it: in an agent terminal on a real pseudo-terminal,
// through the launcher and the login shell, with the default launch settings. A setting the program
// does not know ends its start at once, so the defaults must hold only what it accepts; and when a
// start fails, the banner's line is the program's own reason.

#include "agent_terminals/AgentTerminalTestSupport.h"
#include "agents/AgentLaunchDiagnostic.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class PinnedCodexLaunch : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        const QString codex = QStringLiteral(BRAMBLET_AGENT_PROGRAMS_BIN "/codex");
        if (!QFileInfo(codex).isExecutable()) {
            GTEST_SKIP() << "Skipped: the pinned agent programs (" BRAMBLET_AGENT_PROGRAMS_PINNED
                            ") are not installed in the build; they come from npm with the "
                            "AgentPrograms.Install test, which needs npm and the registry";
        }
        AgentTerminalFixture::SetUp();
        ASSERT_TRUE(QFile::link(codex, dir.filePath(QStringLiteral("bin/codex"))));
        // The shipped harness, as the program reads it.
        HarnessRegistry::registerShippedFiles();
        QFile shipped(QStringLiteral(":/Harnesses/codex.json"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        writeHarness(QStringLiteral("codex"), QString::fromUtf8(shipped.readAll()));
    }

    // Launches a Codex session and waits until its full-screen interface is up or it ended.
    QUuid launchCodex()
    {
        const AgentSession s = session(QStringLiteral("codex"));
        launch(s);
        waitUntil([&] { return hasEnded(s.id) || showsItsInterface(s.id); }, 60000);
        return s.id;
    }

    bool hasEnded(const QUuid &id) const { return store->exitedAgentSessions().contains(id); }
    bool showsItsInterface(const QUuid &id) const
    {
        // The session is read whether or not a pane shows it.
        const Gossamvex::TerminalSession *terminal = manager->session(id);
        return terminal && terminal->terminal().modes().alternateScreen;
    }
    QString why(const QUuid &id) const
    {
        const auto diagnostic = store->latestAgentLaunchDiagnostics().value(id);
        return diagnostic.recentOutputSnippet.value_or(QStringLiteral("(no output)"));
    }
};

TEST_F(PinnedCodexLaunch, StartsWithTheDefaultLaunchSettings)
{
    start();
    const QUuid id = launchCodex();
    EXPECT_FALSE(hasEnded(id)) << why(id).toStdString();
    EXPECT_TRUE(showsItsInterface(id));
}

TEST_F(PinnedCodexLaunch, ARefusedSettingEndsTheStartAndTheBannerLineSaysWhy)
{
    start([](AgentTerminalManager::Options &options) {
        options.host.globalLaunchSettings = [] {
            AgentLaunchSettings settings;
            settings.codex.advancedOverride = QStringLiteral("features.no_such_feature_here=true");
            return settings;
        };
    });
    const QUuid id = launchCodex();
    ASSERT_TRUE(waitUntil([&] { return store->latestAgentLaunchDiagnostics().contains(id); }));
    const auto diagnostic = store->latestAgentLaunchDiagnostics().value(id);
    ASSERT_TRUE(diagnostic.failureLine()) << diagnostic.reportText(*registry).toStdString();
    EXPECT_TRUE(diagnostic.failureLine()->startsWith(
        QStringLiteral("Error: unknown configuration field `features.no_such_feature_here`")))
        << diagnostic.failureLine()->toStdString();
}

} // namespace
