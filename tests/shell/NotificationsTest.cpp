// Notifications on a private D-Bus session with a small notification server of the test's own:
// storm suppression by a hand-moved clock, the settings that gate a notification and the sound it
// asks for, log-pattern debouncing, removal by identifier, clicks and action buttons routed back to
// the service, session or job they name, and signals from anyone but the server ignored.

#include "NotificationFixture.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

// Three failures inside the six-second window make a storm. The third gets no notice of its own
// but sets off the summary, and that starts the quiet period. The return value tells whether the
// failure got its own notice, so it is false for the third although something was posted.
TEST(Notifications, FailureStormGivesTwoNoticesASummaryAndTwentyQuietSeconds)
{
    Notifications n;
    const QUuid api = QUuid::createUuid();
    EXPECT_TRUE(n.manager.notifyProcessFailure("api", "Shop", "Main", ProcessState::failed, api));
    n.clock->advance(2s);
    EXPECT_TRUE(n.manager.notifyProcessFailure("web", "Shop", "Main", ProcessState::crashed, std::nullopt));
    n.clock->advance(2s);
    // Comes 4 s after the first failure, so all three are in the window. It has the service name
    // and project of the first and differs in view and state.
    EXPECT_FALSE(n.manager.notifyProcessFailure("api", "Shop", "Other", ProcessState::stopped, api));
    // Two single notices and the summary make 3.
    ASSERT_EQ(n.settledCount(), 3);
    EXPECT_EQ(n.server.summaries(),
              (QStringList{"❌ Process Failed: api", "❌ Process Crashed: web", "❌ Multiple Processes Stopped"}));
    EXPECT_EQ(n.server.shown.at(0).body, "Shop > Main");
    // The "6s" is the length of the window, not the 4 s that really passed between the first
    // failure and the third.
    EXPECT_EQ(n.server.shown.at(2).body, "3 failures/crashes across 2 projects in 6s")
        << "two services of one name count once";
    // The stopped process is in the total but in neither of the other counts: 1 crashed, 1 failed,
    // 3 in total.
    EXPECT_TRUE(n.s.h.telemetry->events.contains(
        "process_failure_storm_detected crashed_count=1 failed_count=1 total_count=3 window_seconds=6"));

    // Quiet for twenty seconds, whatever fails.
    n.clock->advance(19s);
    // At 23 s on the clock the storm is 19 s old, one second short of the end of the quiet period.
    EXPECT_FALSE(n.manager.notifyProcessFailure("db", "Shop", "Main", ProcessState::failed, std::nullopt));
    EXPECT_EQ(n.settledCount(), 3);
    // After the quiet period, with the window emptied, a failure is posted again.
    n.clock->advance(8s);
    EXPECT_TRUE(n.manager.notifyProcessFailure("db", "Shop", "Main", ProcessState::failed, std::nullopt));
    EXPECT_EQ(n.settledCount(), 4);
}

// The body puts how the process ended on a first line and the place below it. A part that is
// missing or blank is left out together with its separator, so no stray ">" or empty line remains.
TEST(Notifications, AFailureSaysHowItEndedAndNamesOnlyTheWorkspaceAndViewItHas)
{
    // A wait status holds the exit code in bits 8 to 15, so code 1 is passed as 256.
    const auto exited = [](int code) { return ProcessTermination::fromWaitStatus(code << 8); };
    // The low seven bits of a wait status hold the signal, and 0x80 marks a core dump. So 11 |
    // 0x80 is 139 and must still read as signal 11, SIGSEGV. Signal 64 has no name to show and
    // appears as its number, and a status of -1 adds no line.
    const auto signaled = [](int signal) { return ProcessTermination::fromWaitStatus(signal); };
    const struct {
        QString workspace;
        QString view;
        std::optional<ProcessTermination> termination;
        QString body;
    } cases[] = {
        {"Shop", "Main", std::nullopt, "Shop > Main"},
        {"My Workspace", "", std::nullopt, "My Workspace"},
        {"", "Main", std::nullopt, "Main"},
        {" ", "", std::nullopt, ""},
        {"Shop", "Main", exited(1), "Exited with code 1\nShop > Main"},
        {"My Workspace", "", signaled(9), "Killed by SIGKILL\nMy Workspace"},
        {"", "", signaled(11 | 0x80), "Killed by SIGSEGV"},
        {"Shop", "", ProcessTermination::fromWaitStatus(-1), "Shop"},
        {"Shop", "", signaled(64), "Killed by signal 64\nShop"},
    };
    for (const auto &c : cases) {
        // Each case needs its own fixture: the clock stands still here, so with a shared manager
        // the third case would count as a storm and get no notice of its own.
        Notifications n;
        EXPECT_TRUE(n.manager.notifyProcessFailure("payments", c.workspace, c.view, ProcessState::failed, std::nullopt,
                                                   c.termination));
        ASSERT_EQ(n.settledCount(), 1);
        EXPECT_EQ(n.server.shown.at(0).body, c.body) << c.workspace.toStdString() << "/" << c.view.toStdString();
    }
}

// Pins both sides of the window's edge: an age of exactly 6 s is inside, 6.001 s is outside.
TEST(Notifications, AFailureExactlySixSecondsOldStillCounts)
{
    Notifications n;
    EXPECT_TRUE(n.manager.notifyProcessFailure("a", "W", "V", ProcessState::failed, std::nullopt));
    n.clock->advance(3s);
    EXPECT_TRUE(n.manager.notifyProcessFailure("b", "W", "V", ProcessState::failed, std::nullopt));
    n.clock->advance(3s);
    // The failures are at 0, 3 and 6 s. The first is exactly 6 s old and still counts, which makes
    // three and starts the storm.
    EXPECT_FALSE(n.manager.notifyProcessFailure("c", "W", "V", ProcessState::failed, std::nullopt));
    EXPECT_TRUE(n.manager.isStormActive());
    // Well past the twenty quiet seconds, and long enough to empty the window, so the next failure
    // starts from a count of one.
    n.clock->advance(30s);
    EXPECT_TRUE(n.manager.notifyProcessFailure("d", "W", "V", ProcessState::failed, std::nullopt));
    n.clock->advance(6001ms);
    EXPECT_TRUE(n.manager.notifyProcessFailure("e", "W", "V", ProcessState::failed, std::nullopt));
    // If the failure of 6.001 s ago still counted, this would be the third in the window and would
    // return false. Only the one just before it and this one count, so it is posted.
    EXPECT_TRUE(n.manager.notifyProcessFailure("f", "W", "V", ProcessState::failed, std::nullopt))
        << "the failure 6.001 s old no longer counts";
}

// One row of the settings table: how the settings differ from the usual, what kind of notification
// is sent, and what must reach the server.
struct GateCase {
    const char *name;
    // Gets the current global settings and an empty override, and changes just what the case is
    // about. An override left empty means that the service has none of its own.
    std::function<void(NotificationSettings &global, std::optional<NotificationSettings> &override)> arrange;
    // Without a value the notification has no kind; it is still posted, with the error sound.
    std::optional<NotificationKind> kind;
    bool posted;
    QString sound; // empty: the request is silent
};

class SettingsGate : public ::testing::TestWithParam<GateCase> {};

// Sends one notification for a service that is in the state, so the manager can find its override
// by id. An override replaces the global settings as a whole, in both directions: it can silence a
// service while the rest is on, and let one through while the rest is off.
TEST_P(SettingsGate, DecidesWhetherAndWithWhatSound)
{
    const GateCase &c = GetParam();
    Notifications n;
    Service service = makeService("api");
    std::optional<NotificationSettings> override;
    NotificationSettings global = n.s.state->settings().notifications;
    c.arrange(global, override);
    service.notificationOverride = override;
    n.s.addWorkspace("w", {service});
    n.setNotificationSettings([&](NotificationSettings &settings) { settings = global; });

    n.manager.sendNotification("Done", "body", c.kind, service.id);
    // A notification that is switched off never reaches the server, so there are no hints to look
    // at and the test ends here.
    ASSERT_EQ(n.settledCount(), c.posted ? 1 : 0);
    if (!c.posted)
        return;
    const auto &hints = n.server.last()->hints;
    // A hint that is not there reads as an empty string, so silent cases pass without a sound
    // name. They must carry the suppress hint as well, so that the server does not play a sound of
    // its own.
    EXPECT_EQ(hints.value("sound-name").toString(), c.sound);
    EXPECT_EQ(hints.value("suppress-sound").toBool(), c.sound.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsGate,
    ::testing::Values(
        GateCase{"NoKindPlaysTheErrorSound", [](auto &, auto &) {}, std::nullopt, true, "dialog-error"},
        GateCase{"InfoIsSilent", [](auto &, auto &) {}, NotificationKind::info, true, ""},
        GateCase{"NoticeIsSilent", [](auto &, auto &) {}, NotificationKind::notice, true, ""},
        GateCase{"Warning", [](auto &, auto &) {}, NotificationKind::warning, true, "dialog-warning"},
        GateCase{"QuickActionSucceeded", [](auto &, auto &) {}, NotificationKind::quickActionSucceeded, true,
                 "complete"},
        GateCase{"InputRequired", [](auto &, auto &) {}, NotificationKind::inputRequired, true, "dialog-question"},
        GateCase{"SoundsOff", [](auto &g, auto &) { g.playSounds = false; }, NotificationKind::error, true, ""},
        GateCase{"QuickActionFailureSwitchedOff", [](auto &g, auto &) { g.notifyOnQuickActionFailure = false; },
                 NotificationKind::quickActionFailed, false, ""},
        GateCase{"OverrideOffWinsOverGlobalOn",
                 [](auto &, auto &o) {
                     // Starts from default settings, not from the global ones, so only the switch
                     // set below differs from the defaults.
                     o = NotificationSettings{};
                     o->enabled = false;
                 },
                 NotificationKind::info, false, ""},
        GateCase{"OverrideOnWinsOverGlobalOff",
                 [](auto &g, auto &o) {
                     g.enabled = false;
                     // The defaults have notifications and sounds on, which is why the warning
                     // gets through with its sound although the global switch is off.
                     o = NotificationSettings{};
                 },
                 NotificationKind::warning, true, "dialog-warning"},
        GateCase{"GlobalOff", [](auto &g, auto &) { g.enabled = false; }, NotificationKind::error, false, ""}),
    caseName);

// An id that belongs to no service has no override to find, so the global switch decides, and here
// it is off.
TEST(Notifications, UnknownServiceUsesTheGlobalSettings)
{
    Notifications n;
    n.setNotificationSettings([](NotificationSettings &s) { s.enabled = false; });
    n.manager.sendNotification("t", "b", NotificationKind::info, QUuid::createUuid());
    EXPECT_EQ(n.settledCount(), 0);
}

LogPattern patternOf(const char *name, LogPattern::Severity severity)
{
    LogPattern pattern;
    // Every call gives a new id, so a test keeps the pattern it got and passes that one again when
    // the same pattern is to match twice.
    pattern.id = QUuid::createUuid();
    pattern.name = QString::fromLatin1(name);
    pattern.severity = severity;
    return pattern;
}

// A chatty service: one notice per pattern, five seconds after its first match, then none for that
// pattern until the user has seen it.
TEST(Notifications, LogPatternsNotifyOncePerPatternUntilTheUserHasSeenIt)
{
    Notifications n;
    const QUuid service = QUuid::createUuid();
    const LogPattern disk = patternOf("disk", LogPattern::Severity::error);
    const LogPattern slow = patternOf("slow", LogPattern::Severity::warning);
    LogEntry entry;
    entry.projectId = service;

    // Matches every 4 s do not hold the notice back: it comes 5 s after the first with the count so far.
    n.manager.bufferLogPatternMatch(disk, entry, "api", service);
    n.clock->advance(4s);
    n.manager.bufferLogPatternMatch(disk, entry, "api", service);
    // Four seconds after the first match nothing may be out yet. A second match that started the
    // wait again would move the notice from 5 s to 9 s.
    EXPECT_EQ(n.settledCount(), 0);
    n.clock->advance(1s);
    ASSERT_EQ(n.settledCount(), 1);
    // Both matches, at 0 s and 4 s, are in the count, and more than one turns the title into a
    // plural with a number.
    EXPECT_EQ(n.server.last()->summary, "❌ 2 errors in api");
    // One pattern matched two lines: the body counts the lines, not patterns.
    EXPECT_EQ(n.server.last()->body, "A log pattern matched 2 lines");
    EXPECT_EQ(n.server.last()->hints.value("sound-name").toString(), "dialog-error");

    // The same pattern goes on matching for a minute: nothing more while the notice is unseen.
    for (int i = 0; i < 15; ++i) {
        // Fifteen matches 4 s apart cover 60 s, twelve times the waiting time, so a notice that
        // could repeat would show up here.
        n.manager.bufferLogPatternMatch(disk, entry, "api", service);
        n.clock->advance(4s);
    }
    EXPECT_EQ(n.settledCount(), 1);
    // Matches of a pattern whose notice is unseen are dropped and not gathered, so nothing is
    // waiting to come out later.
    EXPECT_EQ(n.manager.pendingLogPatternBuffers(), 0);

    // Another pattern of the same service has its own notice, which does not replace the first.
    n.manager.bufferLogPatternMatch(slow, entry, "api", std::nullopt);
    n.clock->advance(5s);
    ASSERT_EQ(n.settledCount(), 2);
    EXPECT_EQ(n.server.last()->summary, "⚠️ Error in api");
    EXPECT_EQ(n.server.last()->body, "A log pattern matched");
    // In the desktop notification protocol a replaced id of 0 means a new notification, so the
    // first one stays on screen.
    EXPECT_EQ(n.server.last()->replaces, 0u);
    // Kept now, because the notice to be closed further down is this one and not the disk notice.
    const uint slowNotice = n.server.last()->id;

    // Seen by closing it: the next match of that pattern notifies again, 5 s after the match.
    n.manager.bufferLogPatternMatch(disk, entry, "api", service);
    n.server.dismiss(slowNotice);
    EXPECT_EQ(n.settledCount(), 2); // the server's word has come back
    n.clock->advance(5s);
    EXPECT_EQ(n.settledCount(), 2) << "the disk notice is still unseen";
    // The wait starts at this match and not at the closing: nothing after 4 s, the third notice
    // after 5 s.
    n.manager.bufferLogPatternMatch(slow, entry, "api", service);
    n.clock->advance(4s);
    EXPECT_EQ(n.settledCount(), 2);
    n.clock->advance(1s);
    ASSERT_EQ(n.settledCount(), 3);
    EXPECT_EQ(n.server.last()->summary, "⚠️ Error in api");
}

// A click counts as seeing the notice, just as closing it does. The service in the route comes
// from the log entry, because the first match is passed without one.
TEST(Notifications, AClickedLogPatternNoticeLeadsToTheServiceAndMayComeAgain)
{
    Notifications n;
    const QUuid service = QUuid::createUuid();
    const LogPattern disk = patternOf("disk", LogPattern::Severity::info);
    LogEntry entry;
    entry.projectId = service;

    n.manager.bufferLogPatternMatch(disk, entry, "api", std::nullopt);
    n.clock->advance(5s);
    ASSERT_EQ(n.settledCount(), 1);
    EXPECT_EQ(n.server.last()->summary, "ℹ️ Error in api") << "\"Error\" whatever the severity";
    // The info severity is silent, while the error pattern in the test above asks for a sound.
    EXPECT_TRUE(n.server.last()->hints.value("suppress-sound").toBool());
    n.server.click(n.server.last()->id);
    // The click travels over the bus, so the route is called some time later. Waiting for it also
    // makes sure that the manager has noted the notice as seen before the next match is buffered.
    ASSERT_TRUE(waitUntil([&] { return n.routes->calls == QStringList{"service " + json::uuidText(service)}; }));

    // Seen by the click; the next match waits out its own 5 s.
    n.manager.bufferLogPatternMatch(disk, entry, "api", service);
    n.clock->advance(4s);
    EXPECT_EQ(n.settledCount(), 1);
    n.clock->advance(1s);
    ASSERT_EQ(n.settledCount(), 2);
    EXPECT_EQ(n.server.last()->summary, "ℹ️ Error in api");
}

// The manager takes down a notice it posted ten seconds later by its own clock: not at 9 s, but at
// 10 s.
TEST(Notifications, RemovedByIdentifierAfterTenSecondsAndAgain)
{
    Notifications n;
    n.manager.sendNotification("t", "b", NotificationKind::info, std::nullopt);
    ASSERT_EQ(n.settledCount(), 1);
    const uint id = n.server.last()->id;
    n.clock->advance(9s);
    EXPECT_TRUE(n.server.closed.isEmpty());
    n.clock->advance(1s);
    // The list has to equal exactly this one id, so closing it twice or closing something else
    // would fail.
    EXPECT_TRUE(waitUntil([&] { return n.server.closed == QList<uint>{id}; }));
    EXPECT_FALSE(n.server.open.contains(id));
}

// The server gives a notification its number only in its answer, so a removal asked for before
// that has no number to close. The centre has to remember the wish and carry it out once the
// number is known.
TEST(Notifications, ClosingByIdentifierAlsoBeforeTheServerAnswered)
{
    Notifications n;
    NotificationRequest request;
    request.identifier = "agent-idle-X";
    request.title = "t";
    // An empty completion is allowed for callers who do not need the result.
    n.center.add(request, {});
    n.center.removeDelivered({"agent-idle-X"}); // the server has not said its number yet
    EXPECT_TRUE(waitUntil([&] { return n.server.closed.size() == 1; }));
    EXPECT_TRUE(n.server.open.isEmpty());
}

// The kind decides the route: the end of a quick action leads to the run of the quick command,
// whereas a log-pattern notice for a service leads to the service itself.
TEST(Notifications, ClicksAreRoutedToWhatTheyName)
{
    Notifications n;
    const QUuid service = QUuid::createUuid();
    n.manager.sendNotification("Build passed", "", NotificationKind::quickActionSucceeded, service);
    ASSERT_EQ(n.settledCount(), 1);
    n.server.click(n.server.last()->id);
    ASSERT_TRUE(waitUntil([&] { return !n.routes->calls.isEmpty(); }));
    EXPECT_EQ(n.routes->calls, QStringList{"quickCommand " + json::uuidText(service)});
}

// The category picks the buttons, and the data in the request says what they act on. The snooze
// takes the job and item ids and leaves the run id unused.
TEST(Notifications, SnoozeButtonOfAJobItemSnoozesForAnHour)
{
    Notifications n;
    const QUuid job = QUuid::createUuid(), run = QUuid::createUuid(), item = QUuid::createUuid();
    NotificationRequest request;
    request.identifier = "job-run-" + json::uuidText(run);
    request.title = "Nightly";
    request.category = "job-item";
    request.userInfo = {{"type", "jobRun"},
                        {"jobId", json::uuidText(job)},
                        {"runId", json::uuidText(run)},
                        {"itemId", json::uuidText(item)}};
    n.manager.deliver(request, {}, false);
    ASSERT_EQ(n.settledCount(), 1);
    // The list alternates between key and label. "default" stands for a click on the notification
    // itself and needs no label.
    EXPECT_EQ(n.server.last()->actions,
              (QStringList{"default", "", "job-open", "Open", "job-snooze-1h", "Snooze 1 Hour"}));
    n.server.click(n.server.last()->id, "job-snooze-1h");
    ASSERT_TRUE(waitUntil([&] { return !n.routes->calls.isEmpty(); }));
    // The clock has not moved since the request, so its present time plus 3600 s is the exact end
    // of the snooze. A single entry also shows that no "forward" was recorded.
    EXPECT_EQ(n.routes->calls,
              QStringList{"snooze " + json::uuidText(job) + " " + json::uuidText(item) + " " +
                          n.clock->now().addSecs(3600).toString(Qt::ISODate)})
        << "and the application stays where it is";
}

// The centre must go by who sent a signal and not only by the number in it. The forged signal has
// the right number and action but comes from a connection of its own, which has another name on
// the bus.
TEST(Notifications, SignalsFromAnotherProgramAreIgnored)
{
    Notifications n;
    const QUuid service = QUuid::createUuid();
    n.manager.sendNotification("Build passed", "", NotificationKind::quickActionSucceeded, service);
    ASSERT_EQ(n.settledCount(), 1);
    const uint id = n.server.last()->id;
    // Another client on the bus forges a click on our notification's number.
    FakeNotificationServer::emitSignal(n.bus.connect(), "ActionInvoked", {id, QStringLiteral("default")});
    // Then the real server's click, which must be the only one heard.
    n.server.click(id);
    ASSERT_TRUE(waitUntil([&] { return !n.routes->calls.isEmpty(); }));
    // Gives a second route call time to arrive; without this the count could be taken too early
    // and miss it.
    StateHarness::settle();
    EXPECT_EQ(n.routes->calls.size(), 1);
}

// Notices left over from an earlier run would have no manager behind them that knows them, so a
// new manager clears the screen when it is built.
TEST(Notifications, StartingRemovesWhatIsShown)
{
    Notifications n;
    n.manager.sendNotification("t", "b", NotificationKind::info, std::nullopt);
    ASSERT_EQ(n.settledCount(), 1);
    // Building it is the whole step. It shares the centre with the first manager, so the notice
    // posted by the first one goes too.
    NotificationManager second(*n.s.state, n.center);
    EXPECT_TRUE(waitUntil([&] { return n.server.open.isEmpty(); }));
}

// One answer from the user and the route calls it must lead to, in that order. An empty list means
// that nothing may happen.
struct ResponseCase {
    const char *name;
    QVariantMap userInfo;
    QString action;
    QStringList calls;
};

class ResponseRouting : public ::testing::TestWithParam<ResponseCase> {};

// Each id repeats a digit of its own, so two ids in the wrong places show up at once in the
// recorded text. They are written without braces, as the recorded calls have them.
const QString S = "11111111-1111-4111-8111-111111111111";
const QString P = "22222222-2222-4222-8222-222222222222";
const QString J = "33333333-3333-4333-8333-333333333333";
const QString R = "44444444-4444-4444-8444-444444444444";
const QString I = "55555555-5555-4555-8555-555555555555";
const QString E = "66666666-6666-4666-8666-666666666666";

// Hands the response straight to the manager, without bus or server, so only the choice of route
// is tested. What the data lacks or garbles decides between a fallback and doing nothing.
TEST_P(ResponseRouting, StartsTheRightNavigation)
{
    const ResponseCase &c = GetParam();
    LoadedState s;
    RecordingTelemetry &telemetry = *s.h.telemetry;
    (void)telemetry;
    // Takes every request and does nothing with it, not even calling the completion; no case here
    // depends on something being shown.
    struct NullCenter : NotificationCenter {
        void setCategories(const QHash<QString, QList<NotificationAction>> &) override {}
        void add(const NotificationRequest &, Completion) override {}
        void removeDelivered(const QStringList &) override {}
        void removeAllDelivered() override {}
    } center;
    auto routes = std::make_shared<RecordingRoutes>();
    // There is no clock here, because no case waits for a timer, and the fixed date keeps the
    // present time the same in every run.
    NotificationManager manager(*s.state, center,
                                {nullptr, [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC); }, routes});
    manager.handleResponse(NotificationResponse{"id", c.action, c.userInfo});
    // Lets work that was put off finish before the check. The cases that expect no call need it
    // most, as a late one would otherwise go unseen.
    StateHarness::settle();
    EXPECT_EQ(routes->calls, c.calls);
}

// With both a run and an item the item wins: the focus goes to the item and the dashboard is
// opened with "none" for the run. Without an item the run is passed on. A session id that cannot
// be read falls back to the service, but a log pattern without its entry, or a job run without its
// job, leads nowhere. An unknown button on a job notification does nothing, not even bring the
// application forward.
INSTANTIATE_TEST_SUITE_P(
    Types, ResponseRouting,
    ::testing::Values(
        ResponseCase{"NoUserInfo", {}, "default", {}},
        ResponseCase{"LogPatternWithEntry",
                     {{"type", "logPattern"}, {"projectId", P}, {"logEntry", E}},
                     "default",
                     {"logEntry " + P + " " + E}},
        ResponseCase{"LogPatternWithoutEntry", {{"type", "logPattern"}, {"projectId", P}}, "default", {}},
        ResponseCase{"Aggregated", {{"type", "logPatternAggregated"}, {"projectId", P}}, "default", {"service " + P}},
        ResponseCase{"AgentIdle",
                     {{"type", "agentIdle"}, {"sessionId", S}, {"projectId", P}},
                     "default",
                     {"agent " + S + " " + P}},
        ResponseCase{"AgentIdleWithBadSessionShowsTheService",
                     {{"type", "agentIdle"}, {"sessionId", "not-a-uuid"}, {"projectId", P}},
                     "default",
                     {"service " + P}},
        ResponseCase{"MemoryGrowthOfTheApplication", {{"type", "memoryGrowth"}}, "default", {}},
        ResponseCase{"JobRunWithItemOpensTheItem",
                     {{"type", "jobRun"}, {"jobId", J}, {"runId", R}, {"itemId", I}},
                     "default",
                     {"forward", "focus " + I, "dashboard " + J + " none"}},
        ResponseCase{"JobRunWithoutItemOpensTheRun",
                     {{"type", "jobRun"}, {"jobId", J}, {"runId", R}},
                     "job-open",
                     {"forward", "dashboard " + J + " " + R}},
        ResponseCase{"JobReview", {{"type", "jobReview"}, {"jobId", J}}, "job-review", {"review " + J}},
        ResponseCase{"JobWithoutJobId", {{"type", "jobRun"}, {"runId", R}}, "default", {}},
        ResponseCase{"UnknownActionIsNoJobAction", {{"type", "jobRun"}, {"jobId", J}, {"runId", R}}, "other", {}},
        ResponseCase{"QuickCommand", {{"type", "quickCommand"}, {"projectId", P}}, "default", {"quickCommand " + P}}),
    caseName);

// These are the keys that the buttons carry over the bus, so they have to match the ones put into
// the action list. An unknown key gives no value instead of some default action.
TEST(Notifications, JobActionIdentifiers)
{
    EXPECT_EQ(jobNotificationActionFromIdentifier("job-snooze-1h"), JobNotificationAction::snoozeOneHour);
    EXPECT_EQ(jobNotificationActionFromIdentifier("job-open"), JobNotificationAction::open);
    EXPECT_EQ(jobNotificationActionFromIdentifier("job-review"), JobNotificationAction::review);
    EXPECT_EQ(jobNotificationActionFromIdentifier("job-delete"), std::nullopt);
}

} // namespace
