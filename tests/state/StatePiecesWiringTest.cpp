// The state core with its own start-up pieces: process groups of the previous run found again at
// the load, the HTTP API server following the settings with a real listener, and What's New on a
// first launch.

#include "LocalListener.h"
#include "StateHarness.h"
#include "state/InterfaceFlagStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Keeps the paths it is asked to open, so a test can check that nothing was shown.
struct DrawerFiles : DrawerPort {
    QStringList opened;
    void openFile(const QString &path) override { opened.append(path); }
};

// A harness whose pieces are the state core's own.
struct RealPieces : StateHarness {
    // Hides the base harness's drawer member. Only makeReal() passes this one on; make() would use
    // the base's, which stays null.
    std::shared_ptr<DrawerFiles> drawer = std::make_shared<DrawerFiles>();
    AppState &makeReal(StatePieces::Options pieces = {})
    {
        // These options leave the pieces neighbour unset, which is what makes the state build its
        // own pieces from the options given here. The caller still has to run load().
        AppState::Options options = ownPiecesOptions();
        options.neighbours.drawer = drawer;
        options.pieces = std::move(pieces);
        state = std::make_unique<AppState>(options);
        return *state;
    }
};

} // namespace

// Both processes are named in the saved state, but only one is also in the ledger. The load must
// end that one and leave the other running.
TEST(StatePiecesWiring, GroupsOfThePreviousRunAreFoundAgainAndOnlyProvenOnesAreSignalled)
{
    RealPieces h;
    QProcess ours;
    QProcess stranger;
    for (QProcess *p : {&ours, &stranger}) {
        // Runs in the child before the program starts. The child's pid becomes its group id, so a
        // signal to that group doesn't reach the test process.
        p->setChildProcessModifier([] { ::setpgid(0, 0); }); // its own group, as a service's run has
        p->start("sleep", {"30"});
        // processId() is 0 until the process has started, and the pids are written down below.
        ASSERT_TRUE(p->waitForStarted(test::kProgramDeadlineMs));
    }
    const QUuid oursId = QUuid::createUuid();
    const QUuid strangerId = QUuid::createUuid();
    {
        // The seed is gone at the end of this block, before the state opens the same profile
        // folder.
        auto seed = h.seed();
        // The previous run wrote its group down with the leader's start time and the boot id.
        OrphanedProcessGroups ledger(seed->manager->folderStorage()->configFolderPath() + "/process-groups.json");
        ASSERT_TRUE(ledger.record(oursId, qint32(ours.processId())));
        TransientState t;
        t.lastKnownPids.insert(oursId, qint32(ours.processId()));
        t.lastKnownPids.insert(strangerId, qint32(stranger.processId())); // named only by the state
        seed->saveTransient(t);
    }
    AppState &state = h.makeReal();
    h.load();
    EXPECT_TRUE(ours.waitForFinished(test::kProgramDeadlineMs));
    EXPECT_EQ(stranger.state(), QProcess::Running);
    // The remembered pids are cleared for both services, even for the process that was left alone.
    EXPECT_TRUE(state.configManager().transientState().lastKnownPids.isEmpty());
    stranger.kill();
    stranger.waitForFinished();
}

TEST(StatePiecesWiring, ApiServerStartsWithTheLoadAndFollowsTheSettings)
{
    RealPieces h;
    const std::uint16_t port = freeLocalPort();
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.mcp.enabled = true;
        // Keeps registration with agent programs out of this test.
        settings.mcp.managesAgentSetup = false;
        settings.mcp.port = port;
        seed->manager->updateSettings(settings);
    }
    StatePieces::Options pieces;
    // A real listener on the port from the settings, so acceptsConnections() tests an actual
    // socket and not just a flag.
    pieces.makeApiServer = [](std::uint16_t p, const QString &) { return std::make_unique<LocalListener>(p); };
    AppState &state = h.makeReal(pieces);
    h.load();
    ASSERT_NE(state.pieces(), nullptr);
    ASSERT_NE(state.pieces()->apiServer(), nullptr);
    EXPECT_TRUE(state.pieces()->apiServer()->isRunning());
    EXPECT_TRUE(acceptsConnections(port));
    // The guide's task counts as done once the API is on, even with managesAgentSetup off.
    EXPECT_TRUE(state.settings().guide.completedTasks.contains(GuideTask::connectAgents));

    // This is a copy; an edit takes effect only when it is handed to updateSettings().
    Configuration::Settings settings = state.settings();
    settings.mcp.enabled = false;
    state.updateSettings(settings);
    // The stop has taken effect by the time updateSettings() returns, so nothing is waited for
    // here, unlike the start below.
    EXPECT_FALSE(state.pieces()->apiServer()->isRunning());
    EXPECT_FALSE(acceptsConnections(port));

    const std::uint16_t next = freeLocalPort();
    settings.mcp.enabled = true;
    settings.mcp.port = next;
    state.updateSettings(settings);
    // Starting is a coroutine that may finish after updateSettings() returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return state.pieces()->apiServer()->isRunning(); }));
    EXPECT_TRUE(acceptsConnections(next));
    EXPECT_FALSE(state.interfaceFlagStore().apiServerError());
}

// An agent program that notes each command it is given and knows no MCP server yet.
const char *kLoggingAgent = R"~(#!/bin/sh
echo "$*" >> "$0.log"
exit 0
)~";

// Puts logging scripts in place of the agent programs, loads with managesAgentSetup on, and then
// reads from the logs which commands the state ran.
TEST(StatePiecesWiring, LaunchWithTheApiOnRegistersWithTheInstalledAgentPrograms)
{
    // The agent programs as a user installs them: on the command path of their home.
    const QString bin = QDir::homePath() + QStringLiteral("/.local/bin");
    QStringList logs;
    for (const QString &name : {QStringLiteral("claude"), QStringLiteral("codex")}) {
        const QString path = bin + u'/' + name;
        QDir().mkpath(bin);
        QFile program(path);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        program.write(kLoggingAgent);
        program.close();
        // A newly written file has no execute permission, and the script couldn't be started
        // without it.
        program.setPermissions(program.permissions() | QFile::ExeOwner);
        // The script appends to its own path plus ".log", so lines of an earlier run would
        // otherwise come first and upset the order checked below.
        QFile::remove(path + QStringLiteral(".log"));
        logs.append(path + QStringLiteral(".log"));
    }
    // The installed server program registration points at (the test build ships none beside it).
    const QString server = QDir::homePath() + QStringLiteral("/.bramblet/bin/bramblet-mcp");
    // A server program already there is kept; a stub is enough otherwise, since the logging
    // scripts only note its path and never run it.
    if (!QFileInfo::exists(server)) {
        QDir().mkpath(QFileInfo(server).path());
        QFile file(server);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    // Outside the condition, so that a file found in place is made executable too.
    QFile::setPermissions(server, QFile::permissions(server) | QFile::ExeOwner);

    RealPieces h;
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.mcp.enabled = true;
        settings.mcp.managesAgentSetup = true;
        settings.mcp.port = freeLocalPort();
        seed->manager->updateSettings(settings);
    }
    StatePieces::Options pieces;
    pieces.makeApiServer = [](std::uint16_t p, const QString &) { return std::make_unique<LocalListener>(p); };
    h.makeReal(pieces);
    h.load();

    // Gives an empty string while the log doesn't exist yet, so it can be polled before the script
    // has first run.
    const auto logged = [](const QString &log) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    for (const QString &log : logs) {
        // The commands run in other processes and may come after load() has returned, so the log
        // is polled until the add shows up.
        EXPECT_TRUE(waitUntil([&] { return logged(log).contains(QStringLiteral("mcp add")); }, kProgramDeadlineMs))
            << log.toStdString() << ": " << logged(log).toStdString();
        const QStringList lines = logged(log).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        // The script answers the list with no output, so the server counts as not registered and
        // the add follows.
        EXPECT_EQ(lines.first(), QStringLiteral("mcp list"));
        EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("mcp add ")));
        // The script joins its arguments with spaces, so the line ends in "bramblet -- " and the
        // server's path. What stands between "mcp add " and that ending is left unchecked.
        EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(" bramblet -- ") + server)) << lines.at(1).toStdString();
    }
}

TEST(StatePiecesWiring, WithoutTheApiPartTheLoadSaysSoOnceAndGoesOn)
{
    RealPieces h;
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.mcp.enabled = true;
        settings.mcp.managesAgentSetup = false;
        seed->manager->updateSettings(settings);
    }
    // No makeApiServer is given, so the settings ask for a server that the pieces have no way to
    // make.
    AppState &state = h.makeReal();
    LogCapture capture;
    h.load();
    EXPECT_TRUE(state.hasCompletedInitialLoad());
    // filter() keeps the lines containing this text; a size of 1 rules out both silence and a
    // repeated message.
    EXPECT_EQ(capture.lines().filter("[APIServer] The HTTP API server is not available; not started").size(), 1);
}

TEST(StatePiecesWiring, FirstLaunchMarksTheReleaseNotesSeenSoWhatsNewStaysShut)
{
    // No seed is written, so the load finds an empty profile and treats it as a first launch.
    RealPieces h;
    const QString notes = h.dir.write("notes.md", "# What's New\n\n## Release 2.4\n\n- Things.\n");
    StatePieces::Options pieces;
    pieces.whatsNewNotes = notes;
    AppState &state = h.makeReal(pieces);
    h.load();
    ASSERT_EQ(state.workspaces().size(), 1);
    // The seen mark is stored in the settings even though the notes were never opened, so the
    // release isn't held back for the next launch.
    EXPECT_FALSE(h.defaults.value(WhatsNew::kSeenKey).toString().isEmpty());
    EXPECT_TRUE(h.drawer->opened.isEmpty());
    // The guide's welcome stage is in force on the first launch.
    EXPECT_EQ(state.settings().guide.firstLaunch, GuideSettings::FirstLaunchStage::welcome);
}
