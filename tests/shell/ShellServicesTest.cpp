// The shell's services wired to a real state on the private bus: the state's load installs the
// keyboard monitor through the desktop port, and focusing an agent takes its idle notice away.

#include "shell/ShellServices.h"
#include "PrivateBus.h"
#include "ShellStateFixture.h"
#include "model/Json.h"
#include "shell/NotificationManager.h"
#include "state/PanelUIStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Passes two calls on to a real ShellDesktop and leaves the others to the recorder. It breaks a
// circle: the state needs its desktop when it is made, the services need the state, and the shell
// is attached to the services afterwards.
struct ForwardingDesktop : RecordingDesktop {
    ShellDesktop shell;
    void removeIdleNotification(const QUuid &id) override { shell.removeIdleNotification(id); }
    void installKeyboardMonitor() override { shell.installKeyboardMonitor(); }
};

TEST(ShellServices, LoadInstallsTheMonitorAndFocusWithdrawsTheIdleNotice)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    // The server registers on the same private bus before the center connects, so notices end up
    // in server.open, where the test can count them.
    FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.isRegistered());

    StateHarness h;
    auto desktop = std::make_shared<ForwardingDesktop>();
    h.desktop = desktop;
    {
        // The settings are written and the seed let go before make() builds the state from the
        // same harness.
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        seed->manager->updateSettings(settings);
    }
    AppState &state = h.make();
    ShellServices::Options options;
    options.center = std::make_unique<DBusNotificationCenter>(bus.connect());
    ShellServices services(state, std::move(options));
    // Has to come before h.load(), because the load asks the desktop for the keyboard monitor. The
    // check below shows that attaching alone installs nothing.
    desktop->shell.attach(&services);
    EXPECT_FALSE(services.keyboardShortcutMonitor().isInstalled());
    h.load();
    EXPECT_TRUE(services.keyboardShortcutMonitor().isInstalled());

    // The cast holds because options.center was given a DBusNotificationCenter above.
    auto *center = static_cast<DBusNotificationCenter *>(&services.notificationCenter());
    ASSERT_TRUE(waitUntil([&] { return center->knowsOwner(); }));
    AgentSession agent;
    agent.id = QUuid::createUuid();
    agent.agentType = AgentType::claude();
    agent.workingDirectory = "/tmp/x";
    // notifyAgentIdle gets only the id, so the session has to be in the harness's list first.
    h.sessions->agentSessions.insert(agent.id, agent);
    services.agentNotifications().notifyAgentIdle(agent.id);
    // Without this wait the later check for an empty list could pass because the notice had not
    // arrived yet.
    ASSERT_TRUE(waitUntil([&] { return server.open.size() == 1; }));

    state.setActiveAgentSessionId(agent.id);
    EXPECT_TRUE(waitUntil([&] { return server.open.isEmpty(); })) << "the notice goes when the agent is focused";
    services.stop();
    EXPECT_FALSE(services.keyboardShortcutMonitor().isInstalled());
}

// A job item's notice as the program answers it: a click makes that item the jobs pages' focus;
// "Snooze 1 Hour" puts the item off in the job runner for an hour and leaves the focus alone.
struct ItemNoticeCase {
    const char *name;
    const char *action;
    bool focuses;
    bool snoozes;
};

// Runs the same response once per case; the action text is the only part of the response that a
// case chooses.
class JobItemNotice : public ::testing::TestWithParam<ItemNoticeCase> {};

TEST_P(JobItemNotice, ReachesTheJobsPagesOrTheRunner)
{
    const ItemNoticeCase &c = GetParam();
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    StateHarness h;
    h.desktop = std::make_shared<RecordingDesktop>();
    AppState &state = h.make();
    ShellServices::Options options;
    // No notification server is registered on this bus: the response is handed straight to
    // handleResponse, as if the user had answered a notice.
    options.center = std::make_unique<DBusNotificationCenter>(bus.connect());
    ShellServices services(state, std::move(options));
    h.load();
    const QUuid jobId = QUuid::createUuid();
    const QUuid itemId = QUuid::createUuid();
    // Taken before the response is handled, so the time measured from here includes the handling.
    // If that takes 2 seconds, the item is put off until about 3602 seconds after this moment.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    services.notifications().handleResponse(
        NotificationResponse{QStringLiteral("id"),
                             QString::fromLatin1(c.action),
                             {{QStringLiteral("type"), QStringLiteral("jobRun")},
                              {QStringLiteral("jobId"), json::uuidText(jobId)},
                              {QStringLiteral("runId"), json::uuidText(QUuid::createUuid())},
                              {QStringLiteral("itemId"), json::uuidText(itemId)}}});
    StateHarness::settle();
    EXPECT_EQ(state.panelUIStore().jobsFocusId(), c.focuses ? std::optional<QUuid>(itemId) : std::nullopt);
    // An assertion that ends the test, since first() below must not be called on an empty list.
    ASSERT_EQ(h.jobs->snoozed.size(), c.snoozes ? 1 : 0);
    if (c.snoozes) {
        EXPECT_EQ(h.jobs->snoozed.first().jobId, jobId);
        EXPECT_EQ(h.jobs->snoozed.first().itemId, itemId);
        const qint64 putOff = before.secsTo(h.jobs->snoozed.first().until);
        // One second of slack below the hour covers lost fractions of a second, and a minute above
        // it covers a slow run.
        EXPECT_GE(putOff, 3599);
        EXPECT_LE(putOff, 3660);
    }
    services.stop();
}

// "default" is the action key desktop notifications use for a click on the notice itself, so it
// has to do the same as the explicit "job-open".
INSTANTIATE_TEST_SUITE_P(ShellServices, JobItemNotice,
                         ::testing::Values(ItemNoticeCase{"click", "default", true, false},
                                           ItemNoticeCase{"open", "job-open", true, false},
                                           ItemNoticeCase{"snooze", "job-snooze-1h", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
