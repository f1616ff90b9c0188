// The shell's services over a loaded state and a real service: a log line that matches a pattern
// becomes one desktop notification once the service has been quiet, as the notification settings
// allow, and nothing reaches the notification manager once the shell's services are gone.

#include "PrivateBus.h"
#include "ShellStateFixture.h"
#include "config/ManualClock.h"
#include "shell/ShellServices.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

struct WiredNotifications {
    PrivateBus bus;
    FakeNotificationServer server{bus.connect()};
    LoadedState s;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<ShellServices> services;

    WiredNotifications()
    {
        EXPECT_TRUE(bus.isUp());
        EXPECT_TRUE(server.isRegistered());
        ShellServices::Options options;
        options.center = std::make_unique<DBusNotificationCenter>(bus.connect());
        options.notificationTimers = clock;
        options.notificationNow = [c = clock] { return c->now(); };
        services = std::make_unique<ShellServices>(*s.state, std::move(options));
        auto *center = static_cast<DBusNotificationCenter *>(&services->notificationCenter());
        EXPECT_TRUE(waitUntil([&] { return center->knowsOwner(); }));
    }
    ~WiredNotifications() { s.state->processManager().stopAll(); }

    // Posts a marker through the same centre and waits for it, so every earlier request has
    // reached the server; the marker itself is not counted.
    qsizetype settledCount()
    {
        NotificationRequest marker;
        marker.identifier = QStringLiteral("marker-") + QUuid::createUuid().toString();
        marker.title = QStringLiteral("marker");
        bool done = false;
        services->notificationCenter().add(marker, [&](std::optional<QString>) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        EXPECT_TRUE(waitUntil([&] { return server.summaries().contains(QStringLiteral("marker")); }));
        server.shown.removeIf([](const FakeNotificationServer::Shown &shown) { return shown.summary == u"marker"; });
        return server.shown.size();
    }
    // Whole lines of output (the "Starting: " line quotes the command too).
    int printed(const QUuid &id, const QString &line) const
    {
        int count = 0;
        if (LogBuffer *buffer = s.state->logBuffer(id)) {
            for (const LogEntry &entry : buffer->entries() + buffer->pendingEntries())
                count += entry.content == line ? 1 : 0;
        }
        return count;
    }
    Service startWithPattern(const QString &command)
    {
        Service service = makeService("api", command);
        LogPattern pattern;
        pattern.id = QUuid::createUuid();
        pattern.name = QStringLiteral("disk");
        pattern.pattern = QStringLiteral("disk full");
        pattern.severity = LogPattern::Severity::error;
        service.logPatterns = {pattern};
        s.addWorkspace(QStringLiteral("W"), {service});
        EXPECT_TRUE(QCoro::waitFor(s.state->startService(service.id)));
        return service;
    }
};

struct WiringCase {
    const char *name;
    bool notificationsOn;
    int shown;
};

class LogPatternNotifications : public testing::TestWithParam<WiringCase> {};

TEST_P(LogPatternNotifications, AMatchIsPostedOnceTheServiceIsQuiet)
{
    const WiringCase &c = GetParam();
    WiredNotifications n;
    Configuration::Settings settings = n.s.state->settings();
    settings.notifications.enabled = c.notificationsOn;
    n.s.state->updateSettings(settings);
    const Service api =
        n.startWithPattern(QStringLiteral("printf 'starting\\ndisk full on /data\\nready\\n'; sleep 30"));
    ASSERT_TRUE(waitUntil([&] { return n.printed(api.id, QStringLiteral("ready")) == 1; }));

    EXPECT_EQ(n.settledCount(), 0) << "matches wait for five quiet seconds";
    n.clock->advance(5s);
    ASSERT_EQ(n.settledCount(), c.shown);
    if (c.shown == 1) {
        EXPECT_EQ(n.server.last()->summary, QStringLiteral("❌ Error in api"));
        EXPECT_EQ(n.server.last()->body, QStringLiteral("A log pattern matched"));
    }
    EXPECT_EQ(n.services->notifications().pendingLogPatternBuffers(), 0);
}

const WiringCase kWiringCases[] = {
    {"notificationsOn", true, 1},
    {"notificationsOff", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Settings, LogPatternNotifications, testing::ValuesIn(kWiringCases), caseName);

// A notice the user never clicks or closes holds back that pattern's next notices only while the
// run that matched goes on: once the service restarts, a match in the new run notifies again, round
// after round, and a match within one run still does not.
TEST(LogPatternNotifications, ARestartReleasesTheHeldNotice)
{
    WiredNotifications n;
    TempDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    // Each run matches once, waits for the test, then matches again.
    const Service api = n.startWithPattern(QStringLiteral("echo 'disk full on /data'; echo ready; "
                                                          "while [ ! -e '%1' ]; do sleep 0.05; done; "
                                                          "echo 'disk full on /data'; echo again; sleep 30")
                                               .arg(go));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitUntil([&] { return n.printed(api.id, QStringLiteral("ready")) == round; }, kProgramDeadlineMs));
        n.clock->advance(5s);
        ASSERT_EQ(n.settledCount(), round) << "the run's first match is posted";
        EXPECT_EQ(n.server.last()->summary, QStringLiteral("❌ Error in api"));

        // The same run matches again while the notice is unseen: held back.
        dir.write(QStringLiteral("go"), "");
        ASSERT_TRUE(waitUntil([&] { return n.printed(api.id, QStringLiteral("again")) == round; }, kProgramDeadlineMs));
        n.clock->advance(5s);
        EXPECT_EQ(n.settledCount(), round) << "held while the run goes on";

        QFile::remove(go);
        if (round < 3)
            QCoro::waitFor(n.s.state->restartService(api.id));
    }
}

// A real service that ends badly: the notice says how it ended, and a service in no view is named by
// its workspace alone.
struct EndCase {
    const char *name;
    const char *command;
    const char *title;
    const char *body;
};

class FailureNotifications : public testing::TestWithParam<EndCase> {};

TEST_P(FailureNotifications, SayHowTheProcessEnded)
{
    const EndCase &c = GetParam();
    WiredNotifications n;
    const Service api = makeService(QStringLiteral("api"), QString::fromLatin1(c.command));
    n.s.addWorkspace(QStringLiteral("My Workspace"), {api});
    EXPECT_TRUE(QCoro::waitFor(n.s.state->startService(api.id)));
    ASSERT_TRUE(waitUntil([&] { return n.server.shown.size() == 1; }, kProgramDeadlineMs));
    EXPECT_EQ(n.server.last()->summary, QString::fromUtf8(c.title));
    EXPECT_EQ(n.server.last()->body, QString::fromUtf8(c.body));
}

const EndCase kEndCases[] = {
    {"exitCode", "echo starting; exit 3", "❌ Process Failed: api", "Exited with code 3\nMy Workspace"},
    {"killed", "echo starting; kill -KILL $$", "❌ Process Crashed: api", "Killed by SIGKILL\nMy Workspace"},
    {"segfault", "echo starting; kill -SEGV $$", "❌ Process Crashed: api", "Killed by SIGSEGV\nMy Workspace"},
};

INSTANTIATE_TEST_SUITE_P(Ends, FailureNotifications, testing::ValuesIn(kEndCases), caseName);

TEST(LogPatternNotifications, NothingReachesTheManagerOnceTheServicesAreGone)
{
    WiredNotifications n;
    const Service api = n.startWithPattern(QStringLiteral("while :; do echo 'disk full again'; sleep 0.05; done"));
    ASSERT_TRUE(waitUntil([&] { return n.services->notifications().pendingLogPatternBuffers() == 1; }));

    n.services.reset();
    const int before = n.printed(api.id, QStringLiteral("disk full again"));
    ASSERT_TRUE(waitUntil([&] { return n.printed(api.id, QStringLiteral("disk full again")) >= before + 2; }))
        << "the service goes on matching";
    n.clock->advance(5s);
    EXPECT_TRUE(n.server.shown.isEmpty());
}

} // namespace
