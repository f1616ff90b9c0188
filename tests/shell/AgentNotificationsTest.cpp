// Agent and job notifications on the private bus: the idle cooldown and the view the user looks
// at, where a session waits, memory growth, a job's confirmation announced once per set of changes,
// which finished runs are told and with what lines, and a click on an idle notice leading back to
// its session.

#include "NotificationFixture.h"
#include "agents/MemoryGrowth.h"
#include "shell/AgentNotificationManager.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

// Drives an AgentNotificationManager and reads what reached the notification server of the private
// bus. Each test makes its own Agents, calls the notify methods, and uses settledCount() before it
// looks at the last notice. The manager remembers things between calls, such as the last idle
// notice of a session, the changes announced for a job and a schedule that was turned off, so the
// order of calls within a test matters. Time moves only when a test advances the clock.
struct Agents : Notifications {
    bool active = false;
    // Declared after active, which its first callback reads on every call, so a test can move the
    // application to the front or back at any time.
    AgentNotificationManager agents{
        *s.state, manager,
        AgentNotificationManager::Options{[this] { return active; },
                                          [](const QString &type) -> std::optional<QString> {
                                              // Only this type has a display name here; for any
                                              // other the empty result makes the notice use the
                                              // type's own text, as "aider" below shows.
                                              if (type == u"claude")
                                                  return QStringLiteral("Claude Code");
                                              return std::nullopt;
                                          },
                                          [](const QDateTime &t) { return t.toString("HH:mm"); }}};

    void setSettings(const std::function<void(Configuration::Settings &)> &change)
    {
        Configuration::Settings settings = s.state->settings();
        change(settings);
        s.state->updateSettings(settings);
    }
};

// Every call makes a new id, and the manager keeps its memory by job id, so a test has to reuse
// one Job to check anything that happens once per job.
Job job(JobNotify notify)
{
    Job j;
    j.id = QUuid::createUuid();
    j.name = "Nightly audit";
    j.notify = notify;
    return j;
}

TEST(AgentNotifications, IdleNoticeAtMostOnceAMinutePerSession)
{
    Agents a;
    const Service api = makeService("api");
    a.s.addWorkspace("w", {api});
    const AgentSession session = a.s.addAgent(QUuid::createUuid(), api.id);

    a.agents.notifyAgentIdle(session.id);
    a.clock->advance(30s);
    a.agents.notifyAgentIdle(session.id);
    ASSERT_EQ(a.settledCount(), 1);
    EXPECT_EQ(a.server.last()->summary, "Claude Code is waiting");
    EXPECT_EQ(a.server.last()->body, "Waiting for input in api");
    EXPECT_EQ(a.server.last()->hints.value("sound-name").toString(), NotificationManager::defaultSound);
    // Now 60 s after the first notice and 30 s after the one held back. This one goes out, so a
    // held-back call does not start the minute again, and exactly 60 s is enough.
    a.clock->advance(30s);
    a.agents.notifyAgentIdle(session.id);
    EXPECT_EQ(a.settledCount(), 2) << "sixty seconds after the first";

    // A click leads back to the session and its service.
    a.server.click(a.server.last()->id);
    ASSERT_TRUE(waitUntil([&] { return !a.routes->calls.isEmpty(); }));
    EXPECT_EQ(a.routes->calls, QStringList{"agent " + json::uuidText(session.id) + " " + json::uuidText(api.id)});
}

TEST(AgentNotifications, NoIdleNoticeForTheViewInFrontOnly)
{
    Agents a;
    const Workspace w = a.s.addWorkspace("w");
    // The number 20 ties the session to the layout: tree::agent(1, 20) below puts this very
    // session into the selected view.
    const AgentSession session = a.s.addAgent(tree::uuid(20));
    const Layout view = a.s.view(w.id, tree::agent(1, 20));
    a.s.select(w.id, view.id);

    a.active = true;
    a.agents.notifyAgentIdle(session.id);
    EXPECT_EQ(a.settledCount(), 0) << "the user looks at it";
    a.active = false;
    // The clock has not moved since the call held back above, so a notice suppressed for the view
    // in front must not start the cooldown.
    a.agents.notifyAgentIdle(session.id);
    ASSERT_EQ(a.settledCount(), 1) << "the application is in the background";
    EXPECT_EQ(a.server.last()->body, "Waiting for input in checkout") << "no service: the folder's name";
}

TEST(AgentNotifications, UnknownAgentTypeNamesItselfAndMissingSessionsAreSkipped)
{
    Agents a;
    AgentSession session = a.s.addAgent(QUuid::createUuid());
    session.agentType = AgentType("aider");
    // session is a copy, so the changed type has to be written back under its id;
    // notifyAgentIdle() is given only the id and looks the rest up.
    a.s.h.sessions->agentSessions.insert(session.id, session);
    a.agents.notifyAgentIdle(QUuid::createUuid());
    a.agents.notifyAgentIdle(session.id);
    ASSERT_EQ(a.settledCount(), 1);
    EXPECT_EQ(a.server.last()->summary, "aider is waiting");
}

TEST(AgentNotifications, AgentSwitchOffStopsIdleNoticesNotMemoryNotices)
{
    Agents a;
    const AgentSession session = a.s.addAgent(QUuid::createUuid());
    a.setSettings([](Configuration::Settings &s) { s.agentNotificationsEnabled = false; });
    // Posts nothing while the switch is off, so the single notice counted below is the one about
    // memory.
    a.agents.notifyAgentIdle(session.id);
    MemoryGrowth growth;
    growth.subject = {MemoryGrowth::Subject::Kind::agent, session.id};
    growth.name = "Claude Code";
    growth.pid = 4711;
    a.agents.notifyMemoryGrowth(growth, "summary", "Grew from 400 MB", "2.1 GB");
    ASSERT_EQ(a.settledCount(), 1);
    // The title is put together from growth.name and the last argument, and the third argument
    // becomes the body.
    EXPECT_EQ(a.server.last()->summary, "Claude Code uses 2.1 GB");
    EXPECT_EQ(a.server.last()->body, "Grew from 400 MB");

    // Memory notices stay until the user closes them.
    a.clock->advance(20s);
    EXPECT_EQ(a.settledCount(), 1);
    EXPECT_TRUE(a.server.closed.isEmpty());
    // The identifier carries the kind, the session id and the process id, so another process of
    // the same session would get a notice of its own.
    EXPECT_TRUE(
        a.center.deliveredIdentifiers().contains("memory-growth-agent(" + json::uuidText(session.id) + ")-4711"));
}

TEST(AgentNotifications, JobConfirmationAnnouncedOncePerSetOfChanges)
{
    Agents a;
    const Job j = job(JobNotify::attentionOrFailure);
    a.agents.notifyJobNeedsConfirmation(j, {"Prompt changed"}, JobApprovalStatus::Kind::changed);
    a.agents.notifyJobNeedsConfirmation(j, {"Prompt changed"}, JobApprovalStatus::Kind::changed);
    ASSERT_EQ(a.settledCount(), 1);
    EXPECT_EQ(a.server.last()->summary, "Nightly audit");
    EXPECT_EQ(a.server.last()->body,
              "Bramblet skips this job's scheduled runs until you confirm the change.\nPrompt changed");
    // Actions come in pairs of key and label. "default" is the click on the notice itself, so its
    // label is empty.
    EXPECT_EQ(a.server.last()->actions, (QStringList{"default", "", "job-review", "Review"}));

    // Switched off when new changes come: remembered, and not brought back when switched on.
    a.setSettings([](Configuration::Settings &s) { s.jobs.notificationsEnabled = false; });
    a.agents.notifyJobNeedsConfirmation(j, {"Schedule changed"}, JobApprovalStatus::Kind::changed);
    a.setSettings([](Configuration::Settings &s) { s.jobs.notificationsEnabled = true; });
    a.agents.notifyJobNeedsConfirmation(j, {"Schedule changed"}, JobApprovalStatus::Kind::changed);
    EXPECT_EQ(a.settledCount(), 1);

    // Confirming forgets the announcement and takes the notice away.
    const uint review = a.server.last()->id;
    a.agents.removeReviewNotification(j.id);
    EXPECT_TRUE(waitUntil([&] { return !a.server.open.contains(review); }));
    a.agents.notifyJobNeedsConfirmation(j, {}, JobApprovalStatus::Kind::approved);
    ASSERT_EQ(a.settledCount(), 2);
    EXPECT_EQ(a.server.last()->body, "Bramblet skips this job's scheduled runs until you confirm the job.")
        << "approved with no change lines: an empty body under the subtitle";
}

struct RunCase {
    const char *name;
    JobNotify notify;
    // Runs after the test has filled in the common fields, so a case sets only what makes it
    // different.
    std::function<void(FinishedJobRun &)> arrange;
    bool scheduleOff;
    QString body; // empty: nothing posted
};

class FinishedRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(FinishedRuns, AreToldByTheJobsChoice)
{
    const RunCase &c = GetParam();
    Agents a;
    const Job j = job(c.notify);
    FinishedJobRun run;
    run.id = QUuid::createUuid();
    run.statusText = "Finished";
    run.startedAt = QDateTime(QDate(2026, 1, 5), QTime(9, 12));
    c.arrange(run);
    // Has to come before notifyRunFinished(), which reads the mark and adds the line about the
    // schedule to the body.
    if (c.scheduleOff)
        a.agents.markScheduleTurnedOff(j.id);
    a.agents.notifyRunFinished(run, j);
    ASSERT_EQ(a.settledCount(), c.body.isEmpty() ? 0 : 1);
    if (!c.body.isEmpty()) {
        EXPECT_EQ(a.server.last()->body, c.body);
    }
}

// The silent cases carry something that would otherwise be told: the "never" job has a run that
// needs attention, and the test run has the schedule mark set. They show that the job's choice and
// the kind of run come first.
INSTANTIATE_TEST_SUITE_P(
    Runs, FinishedRuns,
    ::testing::Values(
        RunCase{"AlwaysTellsASuccess", JobNotify::always, [](FinishedJobRun &) {}, false, "Finished"},
        RunCase{"AttentionOrFailureSkipsASuccess", JobNotify::attentionOrFailure, [](FinishedJobRun &) {}, false, ""},
        RunCase{"AttentionOrFailureTellsAFailure", JobNotify::attentionOrFailure,
                [](FinishedJobRun &r) { r.needsAttention = true; }, false, "Finished"},
        RunCase{"AttentionOrFailureTellsAWaitingItem", JobNotify::attentionOrFailure,
                [](FinishedJobRun &r) { r.leftItemWaiting = true; }, false, "Finished"},
        RunCase{"ScheduleSwitchedOffIsAlwaysTold", JobNotify::attentionOrFailure, [](FinishedJobRun &) {}, true,
                "Finished\nBramblet turned the schedule off after 3 failed runs in a row."},
        RunCase{"NeverTellsNothing", JobNotify::never, [](FinishedJobRun &r) { r.needsAttention = true; }, false, ""},
        RunCase{"TestRunsAreNotTold", JobNotify::always, [](FinishedJobRun &r) { r.isTestTrigger = true; }, true, ""},
        RunCase{"StoppedRunsAreNotTold", JobNotify::always, [](FinishedJobRun &r) { r.wasStopped = true; }, false, ""},
        RunCase{"LateRunShowsDueAndRanTimes", JobNotify::always,
                [](FinishedJobRun &r) {
                    // "Due 07:00" comes from scheduledFor and "ran 09:12" from the startedAt set
                    // in the test above. The body keeps a fixed order: status, times, then the
                    // schedule line.
                    r.isLate = true;
                    r.scheduledFor = QDateTime(QDate(2026, 1, 5), QTime(7, 0));
                },
                true,
                "Finished\nDue 07:00, ran 09:12\nBramblet turned the schedule off after 3 failed runs in a row."}),
    caseName);

TEST(AgentNotifications, ATestRunClearsTheScheduleOffMarkSilently)
{
    Agents a;
    const Job j = job(JobNotify::attentionOrFailure);
    a.agents.markScheduleTurnedOff(j.id);
    FinishedJobRun test;
    test.id = QUuid::createUuid();
    test.isTestTrigger = true;
    a.agents.notifyRunFinished(test, j);
    // A plain success, which an attentionOrFailure job does not tell. It would be posted only if
    // the mark were still set, so a count of 0 proves that the test run used it up.
    FinishedJobRun next;
    next.id = QUuid::createUuid();
    next.statusText = "Finished";
    a.agents.notifyRunFinished(next, j);
    EXPECT_EQ(a.settledCount(), 0) << "the mark went with the test run";
}

TEST(AgentNotifications, RunNamingAnItemOffersOpenAndSnooze)
{
    Agents a;
    const Job j = job(JobNotify::always);
    FinishedJobRun run;
    run.id = QUuid::createUuid();
    run.statusText = "Waiting for you";
    run.itemId = QUuid::createUuid();
    a.agents.notifyRunFinished(run, j);
    ASSERT_EQ(a.settledCount(), 1);
    EXPECT_EQ(a.server.last()->actions,
              (QStringList{"default", "", "job-open", "Open", "job-snooze-1h", "Snooze 1 Hour"}));
    a.server.click(a.server.last()->id);
    // One click makes three calls, so the test waits for all of them before it compares their
    // order: bring the window forward, focus the item, open the job's dashboard.
    ASSERT_TRUE(waitUntil([&] { return a.routes->calls.size() == 3; }));
    EXPECT_EQ(a.routes->calls,
              (QStringList{"forward", "focus " + json::uuidText(*run.itemId),
                           "dashboard " + json::uuidText(j.id) + " none"}));
}

} // namespace
