// What agent terminals are told about the HTTP API, over the state core with its own start-up
// pieces and a real listener: the port only while our server listens on it, never the configured
// port of a server that is off or could not start.

#include "shell/BrambletApp.h"
#include "state/LocalListener.h"
#include "state/StateHarness.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct PiecesState : StateHarness {
    AppState &makeWithApi(std::uint16_t port, bool enabled)
    {
        {
            auto s = seed();
            Configuration::Settings settings = s->manager->configuration().settings;
            settings.mcp.enabled = enabled;
            settings.mcp.managesAgentSetup = false;
            settings.mcp.port = port;
            s->manager->updateSettings(settings);
        }
        AppState::Options options = ownPiecesOptions();
        options.pieces.makeApiServer = [](std::uint16_t p, const QString &) {
            return std::make_unique<LocalListener>(p);
        };
        state = std::make_unique<AppState>(options);
        load();
        return *state;
    }
};

const QString kPort = QStringLiteral("BRAMBLET_API_PORT");

TEST(AgentApiEnvironment, ThePortOnlyWhileTheServerListens)
{
    PiecesState h;
    const std::uint16_t port = freeLocalPort();
    AppState &state = h.makeWithApi(port, true);
    ASSERT_TRUE(waitUntil([&] { return state.pieces()->apiServer()->isRunning(); }));
    EXPECT_EQ(agentApiEnvironment(state).value(kPort), QString::number(port));

    Configuration::Settings settings = state.settings();
    settings.mcp.enabled = false;
    state.updateSettings(settings);
    ASSERT_TRUE(waitUntil([&] { return !state.pieces()->apiServer()->isRunning(); }));
    EXPECT_FALSE(agentApiEnvironment(state).contains(kPort)) << "the port of a server that is off";
}

TEST(AgentApiEnvironment, NoPortWhenTheApiIsOffOrItsPortIsTaken)
{
    {
        PiecesState h;
        AppState &state = h.makeWithApi(freeLocalPort(), false);
        EXPECT_FALSE(agentApiEnvironment(state).contains(kPort));
    }
    {
        // Someone else holds the configured port: our server is not there to answer.
        QTcpServer stranger;
        ASSERT_TRUE(stranger.listen(QHostAddress::LocalHost, 0));
        PiecesState h;
        AppState &state = h.makeWithApi(stranger.serverPort(), true);
        StateHarness::settle();
        EXPECT_FALSE(agentApiEnvironment(state).contains(kPort));
    }
}

} // namespace
