// The real program, offscreen with a temporary home and a session bus of its own: saved agent
// sessions that ran at the last quit start again in their panes. The agent's login shell writes
// down its session id, so the test sees which agents ran, also those no pane shows.

#include "PrivateBus.h"
#include "model/Json.h"
#include "state/ProfileSeed.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class AgentResumeProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not be started";
        // Every agent shell of the program is a bash login shell that notes its session.
        home.write(QStringLiteral(".bash_profile"),
                   "if [ -n \"$BRAMBLET_AGENT_SESSION_ID\" ]; then\n"
                   "  echo \"$BRAMBLET_AGENT_SESSION_ID\" >> \"$HOME/agents-started\"\n"
                   "fi\n");
        QDir().mkpath(home.filePath(QStringLiteral("work")));
    }

    QString root() const { return home.filePath(QStringLiteral(".bramblet")); }

    AgentSession shellSession()
    {
        AgentSession session;
        session.id = QUuid::createUuid();
        session.agentType = AgentType(QStringLiteral("shell"));
        session.workingDirectory = home.filePath(QStringLiteral("work"));
        session.wasRunning = true;
        session.hasStarted = true;
        session.createdAt = QDateTime::currentDateTimeUtc();
        return session;
    }

    // One view per session, each showing that session in its one pane; `selected` is on screen.
    void seedProfile(const QList<std::pair<QString, AgentSession>> &views, const QString &selected)
    {
        QSettings defaults(home.filePath(QStringLiteral("seed-defaults.ini")), QSettings::IniFormat);
        ProfileSeed seed(root(), &defaults);
        seed.manager->addWorkspace(workspace);
        TransientState transient = seed.manager->transientState();
        for (const auto &[name, session] : views) {
            Layout layout = Layout::makeNew(workspace.id);
            layout.id = layoutIds.value(name, QUuid::createUuid());
            layoutIds.insert(name, layout.id);
            layout.name = name;
            layout.root = LayoutNode::panel(QUuid::createUuid(),
                                            PanelContent::Agent{session.id, std::nullopt, session.agentType});
            seed.manager->addLayout(layout);
            transient.agentSessions.insert(session.id, session);
        }
        Configuration::Settings settings = seed.manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        settings.guide.firstLaunch.reset();
        seed.manager->updateSettings(settings);
        seed.saveTransient(withSelection(transient, selected));
    }

    // The profile as the program left it, with another view on screen for the next launch.
    void selectForNextLaunch(const QString &name)
    {
        QSettings defaults(home.filePath(QStringLiteral("seed-defaults.ini")), QSettings::IniFormat);
        ProfileSeed seed(root(), &defaults);
        seed.saveTransient(withSelection(seed.manager->transientState(), name));
    }

    TransientState withSelection(TransientState transient, const QString &name) const
    {
        const QUuid id = layoutIds.value(name);
        transient.lastSelectedWorkspaceId = workspace.id;
        transient.lastSelectedLayoutId = id;
        transient.lastSelectedProjectId.reset();
        transient.lastLayoutPerWorkspace.insert(workspace.id, id);
        transient.lastProjectPerWorkspace.remove(workspace.id);
        return transient;
    }

    // Starts the program; false when it did not start.
    bool launch()
    {
        QProcessEnvironment env = programEnvironment(home.path(), bus);
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
        output.clear();
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(builtProgram(QStringLiteral("bramblet")), {QStringLiteral("--describe-window")});
        return program->waitForStarted(kProgramDeadlineMs);
    }

    // Waits until the window describes the session's pane with its terminal live and the agent's
    // shell has noted its start.
    bool waitUntilLive(const AgentSession &session)
    {
        const QByteArray live = "live agents: " + json::uuidText(session.id).left(8).toUtf8();
        return waitUntil([&] {
            output += program->readAll();
            return output.contains(live) && startedAgents().contains(upper(session));
        });
    }

    // The ordinary quit, as when the session ends.
    void quit()
    {
        program->terminate();
        EXPECT_TRUE(program->waitForFinished(kProgramDeadlineMs));
        output += program->readAll();
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    }

    QStringList startedAgents() const
    {
        return QString::fromUtf8(home.read(QStringLiteral("agents-started"))).split(u'\n', Qt::SkipEmptyParts);
    }

    static QString upper(const AgentSession &session) { return json::uuidText(session.id); }

    PrivateBus bus;
    TempDir home;
    Workspace workspace = makeWorkspace(QStringLiteral("Orchard"));
    QMap<QString, QUuid> layoutIds;
    std::unique_ptr<QProcess> program;
    QByteArray output;
};

TEST_F(AgentResumeProgramTest, ASavedRunningAgentStartsInItsPaneWhenTheProgramStarts)
{
    const AgentSession session = shellSession();
    seedProfile({{QStringLiteral("Agent"), session}}, QStringLiteral("Agent"));
    ASSERT_TRUE(launch());
    EXPECT_TRUE(waitUntilLive(session)) << output.toStdString();
    EXPECT_TRUE(output.contains("views: Agent")) << output.toStdString();
    quit();
    EXPECT_EQ(startedAgents(), QStringList({upper(session)})) << startedAgents().join(u' ').toStdString();
}

TEST_F(AgentResumeProgramTest, AnAgentOfAViewNotOnScreenWaitsForItsView)
{
    const AgentSession shown = shellSession();
    const AgentSession waiting = shellSession();
    seedProfile({{QStringLiteral("First"), shown}, {QStringLiteral("Second"), waiting}}, QStringLiteral("First"));
    ASSERT_TRUE(launch());
    EXPECT_TRUE(waitUntilLive(shown)) << output.toStdString();
    quit();
    EXPECT_EQ(startedAgents(), QStringList({upper(shown)}))
        << "the other view's agent did not run: " << startedAgents().join(u' ').toStdString();

    // It still counts as running, so it starts once its view is on screen.
    selectForNextLaunch(QStringLiteral("Second"));
    ASSERT_TRUE(launch());
    EXPECT_TRUE(waitUntilLive(waiting)) << output.toStdString();
    quit();
    EXPECT_EQ(startedAgents(), QStringList({upper(shown), upper(waiting)})) << startedAgents().join(u' ').toStdString();
}

} // namespace
} // namespace bramblet::test
