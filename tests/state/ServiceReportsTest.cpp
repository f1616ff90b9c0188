// What services report beyond their logs, on real processes: log-pattern matches handed to the
// notification hook, the crash-report breadcrumbs and captured failures of quick commands and
// service processes, and a service's browsers prepared before a quick command's child starts.

#include "RecordingCrashReports.h"
#include "StateHarness.h"
#include "processes/ProcessManager.h"
#include "state/QuickCommandRunStore.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Breadcrumbs go on to the crash reporter, as the program's own port sends them.
struct ReportsTelemetry : RecordingTelemetry {
    // Names TelemetryPort explicitly, so RecordingTelemetry's own handling of a breadcrumb is
    // passed over. A test therefore looks for breadcrumbs in its RecordingCrashReports, not in the
    // telemetry double.
    void breadcrumb(CrashBreadcrumbCategory category, const QString &level, const QString &message,
                    const QMap<QString, QString> &data = {}) override
    {
        TelemetryPort::breadcrumb(category, level, message, data);
    }
};

// One call of the hook, kept as plain values. Nothing here points into the state, so a match can
// still be read after the state has been destroyed.
struct ReportedMatch {
    QString pattern;
    QString line;
    QString serviceName;
    QUuid serviceId;
};

// The fixture of the tests below: a harness with a loaded state, plus the matches its hook has
// received. Tests reach the state through the raw pointer, which the harness owns, so it dangles
// once h.state is reset.
struct Reports {
    StateHarness h;
    AppState *state = nullptr;
    // Shared rather than a plain list, because the hook holds its own reference. Members are
    // destroyed in reverse order, so this pointer goes before the harness does; the hook's copy
    // keeps the list alive for a match that arrives during teardown.
    std::shared_ptr<QList<ReportedMatch>> matches = std::make_shared<QList<ReportedMatch>>();

    // The order matters: seed the profile, put the doubles into the harness, then make the state.
    // A test passes prepare to swap harness members such as the browsers or the drawer, and that
    // has to happen before h.make().
    explicit Reports(const std::function<void(StateHarness &)> &prepare = {})
    {
        {
            // The inner block ends the seed's life before the real state is made, so two owners
            // never work on the same profile at once.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        h.telemetry = std::make_shared<ReportsTelemetry>();
        if (prepare)
            prepare(h);
        state = &h.make();
        h.load();
        StateHarness::settle();
        // Installed only after the load has settled, so whatever happens during loading is not
        // counted as a match.
        ServiceNotificationHooks hooks;
        hooks.logPatternMatch = [matches = matches](const LogPattern &pattern, const LogEntry &entry,
                                                    const QString &name, const QUuid &id) {
            matches->append({pattern.name, entry.content, name, id});
        };
        state->setServiceNotificationHooks(hooks);
    }
    // Joins the flushed entries with those still pending, in that order, so a line counts as soon
    // as the buffer has it. A service without a buffer gives an empty list, which makes a wait on
    // it go on instead of crashing.
    QStringList log(const QUuid &id) const
    {
        QStringList lines;
        if (LogBuffer *buffer = state->logBuffer(id)) {
            for (const LogEntry &entry : buffer->entries() + buffer->pendingEntries())
                lines.append(entry.content);
        }
        return lines;
    }
    // A whole line of output (the "Starting: " line quotes the command too).
    bool printed(const QUuid &id, const QString &line) const { return log(id).contains(line); }
};

// A pattern that fits any line containing "disk full". Each call makes a new id, so two patterns
// from here are never the same one.
LogPattern diskPattern(bool enabled)
{
    LogPattern pattern;
    pattern.id = QUuid::createUuid();
    pattern.name = QStringLiteral("disk");
    pattern.pattern = QStringLiteral("disk full");
    pattern.severity = LogPattern::Severity::error;
    pattern.isEnabled = enabled;
    return pattern;
}

// Where the pattern is kept: in the settings, on the workspace or on the service itself.
enum class PatternLevel { global, workspace, service };

// The matches field is the exact number of hook calls expected, so a line reported twice fails the
// case just as a missed one does.
struct PatternCase {
    const char *name;
    PatternLevel level;
    bool enabled;
    int matches;
};

class LogPatternReports : public testing::TestWithParam<PatternCase> {};

// Puts the same pattern at one of three levels, runs a real process that prints one matching line,
// and checks what the hook was handed.
TEST_P(LogPatternReports, AMatchingLineReachesTheHookOnce)
{
    const PatternCase &c = GetParam();
    Reports f;
    // The doubled backslashes leave \n for the shell's printf, which prints three lines. Only the
    // middle one matches, and "ready" comes last as the mark to wait for. The sleep keeps the
    // process alive while the test looks.
    Service s = makeService("api", "printf 'starting\\ndisk full on /data\\nready\\n'; sleep 30");
    Workspace w = makeWorkspace("W");
    switch (c.level) {
    case PatternLevel::global: {
        Configuration::Settings settings = f.state->settings();
        settings.notifications.logPatterns = {diskPattern(c.enabled)};
        f.state->updateSettings(settings);
        break;
    }
    case PatternLevel::workspace:
        w.logPatterns = {diskPattern(c.enabled)};
        break;
    case PatternLevel::service:
        s.logPatterns = {diskPattern(c.enabled)};
        break;
    }
    // The workspace takes a copy of the service here, so a service pattern has to be set before
    // this line; a later change to s would not reach the state.
    w.projects = {s};
    f.state->addWorkspace(w);
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    // Output arrives in order, so once "ready" is in the log the disk line before it has been
    // taken in as well. Without this wait the case that expects 0 matches would pass before
    // anything was printed.
    ASSERT_TRUE(waitUntil([&] { return f.printed(s.id, QStringLiteral("ready")); }))
        << f.log(s.id).join(u'\n').toStdString();

    ASSERT_EQ(f.matches->size(), c.matches) << f.log(s.id).join(u'\n').toStdString();
    // The case with 0 matches has an empty list, and first() must not be called on that.
    if (c.matches == 1) {
        const ReportedMatch &match = f.matches->first();
        EXPECT_EQ(match.pattern, QStringLiteral("disk"));
        EXPECT_EQ(match.line, QStringLiteral("disk full on /data"));
        EXPECT_EQ(match.serviceName, QStringLiteral("api"));
        EXPECT_EQ(match.serviceId, s.id);
    }
}

// The last case differs from the first only in the enabled flag, so its 0 shows that the flag
// alone silences a pattern.
const PatternCase kPatternCases[] = {
    {"servicePattern", PatternLevel::service, true, 1},
    {"workspacePattern", PatternLevel::workspace, true, 1},
    {"globalPattern", PatternLevel::global, true, 1},
    {"patternSwitchedOff", PatternLevel::service, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Levels, LogPatternReports, testing::ValuesIn(kPatternCases), caseName);

TEST(LogPatternReports, NothingReachesTheHookOnceTheStateIsGone)
{
    Reports f;
    // Prints a matching line about every 0.05 seconds without end, so there is very likely output
    // under way at the moment the state is destroyed.
    Service s = makeService("chatty", "while :; do echo 'disk full again'; sleep 0.05; done");
    s.logPatterns = {diskPattern(true)};
    f.state->addWorkspace(makeWorkspace("W", {s}));
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    // Two matches prove that the hook works and that the stream goes on; otherwise an unchanged
    // count later would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return f.matches->size() >= 2; }));

    // Its output may still be on its way.
    f.h.state.reset();
    // Read after the reset, so matches made during the teardown itself are allowed. Only those
    // that arrive while the event loop settles afterwards would change the count. f.state must not
    // be used from here on.
    const qsizetype before = f.matches->size();
    StateHarness::settle();
    EXPECT_EQ(f.matches->size(), before);
}

// Quick commands and their crash reports.

QuickCommand reportsCommand(const QString &command)
{
    QuickCommand c;
    // Runs are looked up by this id, so a test that asks for the runner later has to keep the
    // command it passed to run().
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("build");
    c.command = command;
    c.icon = QStringLiteral("terminal");
    return c;
}

// A terminal whose start the test answers; it never runs a child of its own.
struct ReportsTerminal : QuickCommandTerminal {
    // Has no default: the factory must set it before start(), which appends to it without a check.
    std::shared_ptr<QStringList> events;
    std::optional<StartOutcome> answer; // none: the start hangs
    // Holds the callback of a start that was not answered, so a test can complete the launch later
    // by calling it.
    std::function<void(StartOutcome)> pending;
    std::function<void()> onStart;
    // Logs the start first, then answers. With an answer set, done runs inside this call, before
    // start() returns; without one the callback is moved into pending and the launch stays open.
    void start(const Launch &, std::function<void(StartOutcome)> done) override
    {
        events->append(QStringLiteral("start"));
        if (onStart)
            onStart();
        if (answer)
            done(*answer);
        else
            pending = std::move(done);
    }
    void sendCurrentSizeToProcess() override {}
    // Stays false even after a successful answer, since there is no child; the run's state in
    // these tests comes from the outcome handed to done.
    bool isRunning() const override { return false; }
    void terminate() override {}
};

// Hands its settings to each terminal at creation, so events and answer must be set before the run
// that asks for the terminal. A later change does not reach a terminal already made.
struct ReportsTerminals : QuickCommandTerminalFactory {
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
    std::optional<QuickCommandTerminal::StartOutcome> answer;
    // Not owned: create() gives the terminal away, and this pointer is good only as long as the
    // run keeps it.
    ReportsTerminal *last = nullptr;
    std::function<void()> onStart;
    std::unique_ptr<QuickCommandTerminal> create() override
    {
        auto terminal = std::make_unique<ReportsTerminal>();
        terminal->events = events;
        terminal->onStart = onStart;
        terminal->answer = answer;
        last = terminal.get();
        return terminal;
    }
};

// Puts level and text into one string, such as "info Quick command started", so that a single list
// comparison checks content, level and order together.
QStringList messages(const QList<Breadcrumb> &crumbs)
{
    QStringList out;
    for (const Breadcrumb &b : crumbs)
        out.append(QStringLiteral("%1 %2").arg(enumText(b.level), b.message));
    return out;
}

TEST(QuickCommandReports, AStartLeavesItsBreadcrumbsInOrder)
{
    // Declared before the fixture and so destroyed after it: anything the state still reports
    // while it is torn down finds the recorder in place.
    RecordingCrashReports reports;
    Reports f;
    const Service s = makeService("api");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const QuickCommand command = reportsCommand(QStringLiteral("sleep 30"));
    QCoro::waitFor(
        f.state->quickCommandRunStore().run(command, QuickCommandOwner{s}, QStringLiteral("sidebar"), false));
    // Waits for the running state, since run() may return before the child is up. A missing runner
    // counts as not yet, hence the null check.
    ASSERT_TRUE(waitUntil([&] {
        ServiceViewModel *run = f.state->quickCommandRunStore().runner(command.id);
        return run && run->project().state == ProcessState::running;
    }));
    const QList<Breadcrumb> crumbs = reports.breadcrumbs(QStringLiteral("service"));
    EXPECT_EQ(
        messages(crumbs),
        (QStringList{QStringLiteral("info Starting quick command"), QStringLiteral("info Quick command started")}));
    // value(0) gives an empty breadcrumb if none was recorded, so this fails cleanly where first()
    // would be invalid. The source is the text passed to run().
    EXPECT_EQ(crumbs.value(0).data.value(QStringLiteral("source")), QStringLiteral("sidebar"));
    EXPECT_TRUE(reports.operations().isEmpty());
}

// setUpToBlame goes into the start outcome unchanged and decides between a plain breadcrumb and a
// captured event.
struct LaunchFailureCase {
    const char *name;
    bool setUpToBlame;
};

class QuickCommandLaunchFailures : public testing::TestWithParam<LaunchFailureCase> {};

// The terminal refuses the launch with the same text in both cases. Both runs end as failed; only
// the way the failure is reported differs.
TEST_P(QuickCommandLaunchFailures, AreCapturedUnlessTheSetUpIsToBlame)
{
    const LaunchFailureCase &c = GetParam();
    RecordingCrashReports reports;
    Reports f;
    ReportsTerminals terminals;
    terminals.answer = QuickCommandTerminal::StartOutcome{0, QStringLiteral("launcher said no"), c.setUpToBlame};
    f.state->quickCommandRunStore().setTerminalFactory(&terminals);
    const Service s = makeService("api");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const QuickCommand command = reportsCommand(QStringLiteral("true"));
    QCoro::waitFor(
        f.state->quickCommandRunStore().run(command, QuickCommandOwner{s}, QStringLiteral("palette"), false));
    ASSERT_TRUE(waitUntil(
        [&] { return f.state->quickCommandRunStore().runner(command.id)->project().state == ProcessState::failed; }));

    // Both cases begin with this breadcrumb. The blamed set-up adds a warning breadcrumb and no
    // event, while the other case adds an event and no further breadcrumb in this category.
    QStringList expected{QStringLiteral("info Starting quick command")};
    if (c.setUpToBlame) {
        expected.append(QStringLiteral("warning Quick command could not start"));
        EXPECT_TRUE(reports.events().isEmpty());
    } else {
        // An assertion that stops the test, because first() on the next line needs an event to be
        // there.
        ASSERT_EQ(reports.events().size(), 1);
        const CapturedEvent event = reports.events().first();
        EXPECT_EQ(event.operation, QStringLiteral("quick_command_start"));
        EXPECT_EQ(event.level, CrashLevel::warning);
        ASSERT_TRUE(event.error.has_value());
        EXPECT_EQ(event.error->description, QStringLiteral("launcher said no"));
    }
    EXPECT_EQ(messages(reports.breadcrumbs(QStringLiteral("service"))), expected);
}

const LaunchFailureCase kLaunchFailures[] = {
    {"ourFailure", false},
    {"missingFolderOrProgram", true},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, QuickCommandLaunchFailures, testing::ValuesIn(kLaunchFailures), caseName);

TEST(QuickCommandReports, ASlowLaunchIsCapturedWithItsDelay)
{
    RecordingCrashReports reports;
    Reports f;
    ReportsTerminals terminals; // never answers
    f.state->quickCommandRunStore().setTerminalFactory(&terminals);
    ServiceViewModel::QuickCommandTimings timings;
    // Shortens the wait before the warning to 0.05 seconds, so the test need not sit through the
    // normal one. It must be set before the run is started.
    timings.launchWarningSeconds = 0.05;
    f.state->quickCommandRunStore().setTimings(timings);
    const Service s = makeService("api");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const QuickCommand command = reportsCommand(QStringLiteral("true"));
    // This returns although the terminal has not answered, so the result of run() does not wait
    // for the launch to finish.
    QCoro::waitFor(
        f.state->quickCommandRunStore().run(command, QuickCommandOwner{s}, QStringLiteral("sidebar"), false));
    ASSERT_TRUE(waitUntil([&] { return !reports.events().isEmpty(); }));

    const CapturedEvent event = reports.events().first();
    EXPECT_EQ(event.operation, QStringLiteral("quick_command_launch_delayed"));
    EXPECT_EQ(event.level, CrashLevel::warning);
    // Nothing has failed at this point, the launch is only slow, so the event carries no error.
    EXPECT_FALSE(event.error.has_value());
    EXPECT_EQ(event.context.value(QStringLiteral("delay_seconds")), QStringLiteral("5.0"));
    // The launch answers late after all: the run goes on.
    ASSERT_NE(terminals.last, nullptr);
    // Calls the stored callback directly with an outcome that has no error. The state changes
    // within this call, which is why the next line checks it without waiting.
    terminals.last->pending({0, std::nullopt, false});
    EXPECT_EQ(f.state->quickCommandRunStore().runner(command.id)->project().state, ProcessState::running);
}

// The last three fields are the texts expected in the breadcrumb's data. A process that ended
// without a signal has "nil" there, not an empty string.
struct EndingCase {
    const char *name;
    const char *command;
    const char *message;
    const char *state;
    const char *kind;
    const char *signal;
};

class ServiceEndingReports : public testing::TestWithParam<EndingCase> {};

TEST_P(ServiceEndingReports, LeaveTheExecutorsBreadcrumb)
{
    const EndingCase &c = GetParam();
    RecordingCrashReports reports;
    Reports f;
    const Service s = makeService("api", QString::fromUtf8(c.command));
    f.state->addWorkspace(makeWorkspace("W", {s}));
    // The result is left unchecked: these processes end by themselves at once, and the test rests
    // on the breadcrumb alone.
    QCoro::waitFor(f.state->startService(s.id));
    // Waits for either message, so a process classed the wrong way fails at the comparison below
    // with both texts shown, instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList crumbs = reports.breadcrumbMessages(QStringLiteral("service"));
        return crumbs.contains(QStringLiteral("Process crashed")) || crumbs.contains(QStringLiteral("Process failed"));
    })) << f.log(s.id).join(u'\n').toStdString();

    QList<Breadcrumb> crumbs = reports.breadcrumbs(QStringLiteral("service"));
    // The category holds other breadcrumbs of the start as well. Keeping only texts that begin
    // with "Process " leaves those about the ending, and there must be exactly one.
    crumbs.removeIf([](const Breadcrumb &b) { return !b.message.startsWith(QStringLiteral("Process ")); });
    ASSERT_EQ(crumbs.size(), 1);
    const Breadcrumb &crumb = crumbs.first();
    EXPECT_EQ(crumb.message, QString::fromUtf8(c.message));
    EXPECT_EQ(crumb.level, CrashLevel::warning);
    EXPECT_EQ(crumb.data.value(QStringLiteral("state")), QString::fromUtf8(c.state));
    EXPECT_EQ(crumb.data.value(QStringLiteral("termination_kind")), QString::fromUtf8(c.kind));
    EXPECT_EQ(crumb.data.value(QStringLiteral("signal")), QString::fromUtf8(c.signal));
}

// In the first case the shell sends SIGSEGV to itself through $$, its own process id, and 11 is
// that signal's number. In the second it exits with code 3, which is a failure but no crash.
const EndingCase kEndings[] = {
    {"segmentationFault", "kill -SEGV $$", "Process crashed", "crashed", "signaled", "11"},
    {"earlyFailure", "exit 3", "Process failed", "failed", "exited", "nil"},
};

INSTANTIATE_TEST_SUITE_P(Endings, ServiceEndingReports, testing::ValuesIn(kEndings), caseName);

// A start that fails (here: its folder is gone) is reported with the error itself, so the report
// says which failure it was, and the service's log says why.
TEST(ServiceStartReports, AFailedStartCarriesItsError)
{
    RecordingCrashReports reports;
    Reports f;
    Service s = makeService("api");
    // The temporary folder exists, but "removed" is never created in it, so the service is given a
    // path that leads nowhere.
    TempDir gone;
    s.workingDirectory = gone.filePath(QStringLiteral("removed"));
    f.state->addWorkspace(makeWorkspace("W", {s}));
    EXPECT_FALSE(QCoro::waitFor(f.state->startService(s.id)));
    // The event may be captured after the start has already returned false, so the test waits for
    // it.
    ASSERT_TRUE(waitUntil([&] { return !reports.events().isEmpty(); }));

    const CapturedEvent event = reports.events().first();
    EXPECT_EQ(event.operation, QStringLiteral("service_start"));
    EXPECT_EQ(event.level, CrashLevel::warning);
    ASSERT_TRUE(event.error.has_value());
    EXPECT_EQ(event.error->domain, QStringLiteral("ProcessManagerError"));
    EXPECT_EQ(event.error->code, qint64(ProcessManagerError::Kind::invalidWorkingDirectory));
    EXPECT_TRUE(event.error->description.startsWith(u"Invalid working directory: "))
        << event.error->description.toStdString();
    // The last part joins the error's domain and code with "#". Since the code is the enumerator's
    // number, this fixes invalidWorkingDirectory at 3: putting another kind ahead of it changes
    // the fingerprint and breaks this check.
    EXPECT_EQ(event.fingerprint,
              (QStringList{QStringLiteral("handled"), QStringLiteral("service_start"),
                           QStringLiteral("ProcessManagerError#3")}));
    // The log line is the prefix plus the same description the event carries, so the user and the
    // report see one wording.
    EXPECT_TRUE(f.printed(s.id, QStringLiteral("Failed to start: ") + event.error->description))
        << f.log(s.id).join(u'\n').toStdString();
}

// A service's browsers before a quick command's child starts.

struct RetryBrowsers : RecordingBrowsers {
    // The same list the terminals write to, which is what makes the order between browser calls
    // and the child's start visible. It must be set before any of these calls arrive.
    std::shared_ptr<QStringList> events;
    void resetRetryState(const QUuid &) override { events->append(QStringLiteral("reset")); }
    void forceReattachProject(const QUuid &) override { events->append(QStringLiteral("reattach")); }
    void performDeferredReloads(const QUuid &) override { events->append(QStringLiteral("reloads")); }
};

// Opens a browser session on the run's own service as the run is made, before its start.
struct RetryDrawer : DrawerPort {
    // Taken from the harness, so a session added here is one the state sees too.
    std::shared_ptr<SessionStorePort> sessions;
    bool withBrowser = false;
    void addRun(const QUuid &, const QString &, ServiceViewModel *run, bool) override
    {
        if (withBrowser) {
            // Tied to the id of the run's own service, not to the service that owns the command; a
            // session under the owner's id would not belong to this run.
            const BrowserSession session =
                BrowserSession::makeNew(QStringLiteral("http://localhost:1/"), run->project().id);
            sessions->browserSessions.insert(session.id, session);
        }
    }
};

struct RetryCase {
    const char *name;
    bool withBrowser;
    QStringList rightAway; // before the run's start returns
    // The complete list in order once the run has settled, including what was there right away.
    QStringList atTheEnd;
};

class QuickCommandBrowserRetries : public testing::TestWithParam<RetryCase> {};

// Compares the event list twice, right after run() is called and again at the end, to show which
// steps wait for the event loop.
TEST_P(QuickCommandBrowserRetries, ArePreparedBeforeTheChildAndReattachedAfter)
{
    const RetryCase &c = GetParam();
    auto events = std::make_shared<QStringList>();
    auto browsers = std::make_shared<RetryBrowsers>();
    browsers->events = events;
    auto drawer = std::make_shared<RetryDrawer>();
    // Runs inside the fixture's constructor, before the state is made. The sessions have to be
    // handed over here, as the drawer may be asked to add a run only later.
    Reports f([&](StateHarness &h) {
        h.browsers = browsers;
        drawer->sessions = h.sessions;
        drawer->withBrowser = c.withBrowser;
        h.drawer = drawer;
    });
    ReportsTerminals terminals;
    // Replaces the factory's own list with the shared one; this has to come before the run creates
    // its terminal.
    terminals.events = events;
    terminals.answer = QuickCommandTerminal::StartOutcome{0, std::nullopt, false};
    f.state->quickCommandRunStore().setTerminalFactory(&terminals);
    const Service s = makeService("api");
    f.state->addWorkspace(makeWorkspace("W", {s}));

    // A QCoro task starts at once and runs to its first suspension before the call returns. The
    // next line can therefore see what was done without the event loop turning.
    QCoro::Task<QuickCommandRunStore::RunResult> running = f.state->quickCommandRunStore().run(
        reportsCommand(QStringLiteral("true")), QuickCommandOwner{s}, QStringLiteral("sidebar"), false);
    EXPECT_EQ(*events, c.rightAway);
    QCoro::waitFor(running);
    // With browsers the child starts only after the pause that follows the reset: not before the
    // start call returned, and after the reset.
    ASSERT_TRUE(waitUntil([&] { return *events == c.atTheEnd; })) << events->join(u' ').toStdString();
}

// Without a browser there is no reset, no pause and no reattaching, so the child's start is the
// only event. With one, only the reset happens right away.
const RetryCase kRetryCases[] = {
    {"noBrowserStartsAtOnce", false, {QStringLiteral("start")}, {QStringLiteral("start")}},
    {"browsersPauseTheStart",
     true,
     {QStringLiteral("reset")},
     {QStringLiteral("reset"), QStringLiteral("start"), QStringLiteral("reattach"), QStringLiteral("reloads")}},
};

INSTANTIATE_TEST_SUITE_P(Browsers, QuickCommandBrowserRetries, testing::ValuesIn(kRetryCases), caseName);

} // namespace
