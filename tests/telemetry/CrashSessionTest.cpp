// The crash reporter's picture of a run: the session sentinel (written only while reports are on,
// atomically, gone at a clean end), what the next start makes of one left behind, the launch
// phases and a slow launch, and the exceptions nothing caught (std::terminate in a child).

#include "telemetry/CrashReporter.h"
#include "telemetry/ExceptionHooks.h"
#include "telemetry/LocalCrashClient.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Records what the reporter hands to its client. Breadcrumbs and events are kept in order and can
// be counted. Tags and contexts hold the latest value for a name, and a context is replaced whole,
// so a key the reporter leaves out the second time is gone here too.
struct SessionRecorder : CrashReportClient {
    QList<Breadcrumb> crumbs;
    QList<CapturedEvent> events;
    QMap<QString, QString> tags;
    QMap<QString, QVariantMap> contexts;
    void addBreadcrumb(const Breadcrumb &breadcrumb) override { crumbs.append(breadcrumb); }
    void captureEvent(const CapturedEvent &event) override { events.append(event); }
    void setTag(const QString &key, const QString &value) override { tags.insert(key, value); }
    void setContext(const QString &name, const QVariantMap &values) override { contexts.insert(name, values); }
};

// The shared reporter over a recording client and a sentinel in a folder of the test's own.
struct SessionFixture {
    // Declared before the sentinel, whose path is built from it: members are initialised in this
    // order.
    TempDir dir;
    // The Bramblet folder does not exist yet. The reporter has to create it when it first writes
    // the sentinel.
    QString sentinel = dir.filePath(QStringLiteral("Bramblet/.session-active"));
    std::shared_ptr<SessionRecorder> client = std::make_shared<SessionRecorder>();
    // One reporter serves the whole process, so each test has to hand it back as clean as it took
    // it. That is why the fixture resets it at both ends.
    CrashReporter &reporter = CrashReporter::shared();
    SessionFixture()
    {
        // Clears what an earlier test left before the path and the client of this one are set.
        reporter.resetForTesting();
        reporter.setSentinelPath(sentinel);
        reporter.setClient(client);
    }
    ~SessionFixture()
    {
        // Switched off first, while the path is still set, because switching off is what removes
        // the sentinel. Then the client is let go and the state is reset for the next test.
        reporter.setEnabled(false);
        reporter.setClient(nullptr);
        reporter.resetForTesting();
    }
    QString sentinelText() const
    {
        QFile file(sentinel);
        // A missing file and an empty one both give an empty string, so tests that care about the
        // difference ask QFile::exists.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Brings the reporter to where a normal start has it after the person's choice is read:
    // enabled first, then tagged with the build. The facts carry no build date.
    void start()
    {
        reporter.setEnabled(true);
        CrashReporter::BuildFacts facts;
        facts.version = QStringLiteral("1.4.2");
        facts.build = 42;
        facts.launchId = QStringLiteral("launch");
        reporter.applyTags(facts);
    }
};

} // namespace

// Walks one run through its stages: not yet enabled, enabled, a phase change, off and on again,
// and a clean end. At each stage the file has to agree with the state, while tags and contexts
// follow rules of their own.
TEST(CrashSession, TheSentinelExistsOnlyWhileReportsAreOnAndTheRunHasNotEnded)
{
    SessionFixture f;
    // Before the person's choice is read nothing is written, though the phases are kept.
    f.reporter.recordLaunchPhase(QStringLiteral("app_init_started"));
    f.reporter.setLaunchContext();
    EXPECT_FALSE(QFile::exists(f.sentinel));
    EXPECT_TRUE(f.client->crumbs.isEmpty());

    f.start();
    // A fixed UTC time makes the launched line exact. The phase was recorded before reports were
    // on and still appears in the file, so it was kept in memory until then.
    f.reporter.setLaunchContext(QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
    const QStringList lines = f.sentinelText().split(u'\n');
    // Five entries joined by line breaks with none at the end; a trailing break would make split
    // return a sixth, empty one. The lines come in the order of their keys.
    ASSERT_EQ(lines.size(), 5) << f.sentinelText().toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("build=42"));
    EXPECT_EQ(lines.at(1), QStringLiteral("launch_phase=app_init_started"));
    EXPECT_EQ(lines.at(2), QStringLiteral("launched=2025-03-01T09:30:00Z"));
    // Only the key is checked, as the value depends on the machine.
    EXPECT_TRUE(lines.at(3).startsWith(u"os="));
    EXPECT_EQ(lines.at(4), QStringLiteral("version=v1.4.2"));
    EXPECT_FALSE(f.sentinelText().endsWith(u'\n'));
    // The device as the reports describe it: its model and its memory in whole gibibytes.
    const QVariantMap device = f.client->contexts.value(QStringLiteral("device"));
    EXPECT_FALSE(device.value(QStringLiteral("model")).toString().isEmpty());
    bool isNumber = false;
    // toInt returns 0 for text that is no number, and 0 passes this comparison. The isNumber flag
    // is what catches that.
    EXPECT_GE(device.value(QStringLiteral("memory_gb")).toString().toInt(&isNumber), 0);
    EXPECT_TRUE(isNumber);

    // An unchanged entry is not written again (the file removed behind its back stays away).
    QFile::remove(f.sentinel);
    f.reporter.recordLaunchPhase(QStringLiteral("app_init_started"));
    EXPECT_FALSE(QFile::exists(f.sentinel));
    // A different phase is a real change, so the file is written again although it was removed in
    // between, and tag and context move along with it.
    f.reporter.recordLaunchPhase(QStringLiteral("app_state_load_completed"));
    EXPECT_TRUE(f.sentinelText().contains(u"launch_phase=app_state_load_completed"));
    EXPECT_EQ(f.client->tags.value(QStringLiteral("launch_phase")), QStringLiteral("app_state_load_completed"));
    EXPECT_EQ(f.client->contexts.value(QStringLiteral("startup")).value(QStringLiteral("launch_phase")),
              QStringLiteral("app_state_load_completed"));
    EXPECT_EQ(f.client->crumbs.last().category, QStringLiteral("app.launch"));

    // Switching reports off removes it; on again writes it anew.
    f.reporter.setEnabled(false);
    EXPECT_FALSE(QFile::exists(f.sentinel));
    f.reporter.setEnabled(true);
    // Called without a time, this is enough to have the file back after the switch.
    f.reporter.setLaunchContext();
    EXPECT_TRUE(QFile::exists(f.sentinel));

    // A clean end removes it for good.
    f.reporter.markCleanShutdown();
    EXPECT_FALSE(QFile::exists(f.sentinel));
    // After a clean end a late phase still reaches the tag but no longer the file. If it did, the
    // next start would take this run for a crashed one.
    f.reporter.recordLaunchPhase(QStringLiteral("late_phase"));
    EXPECT_FALSE(QFile::exists(f.sentinel));
    EXPECT_EQ(f.client->tags.value(QStringLiteral("launch_phase")), QStringLiteral("late_phase"));
}

namespace {

// One row is what the last run left behind and what the check has to make of it. A run counts as
// abnormal if either sign is there. The message event is sent only for a sentinel without a crash,
// since a crash the client caught has a report of its own and needs just a breadcrumb.
struct PreviousSessionCase {
    const char *name;
    bool sentinelLeft;
    bool clientCrashed;
    bool abnormal;
    bool messageEvent;
    const char *breadcrumbEnd; // nullptr: none
};

class CrashPreviousSession : public ::testing::TestWithParam<PreviousSessionCase> {};

} // namespace

TEST_P(CrashPreviousSession, IsToldFromTheSentinelAndTheClient)
{
    const PreviousSessionCase &c = GetParam();
    SessionFixture f;
    if (c.sentinelLeft) {
        // Nothing has written here yet, so the test makes the folder itself.
        QDir().mkpath(QFileInfo(f.sentinel).absolutePath());
        QFile file(f.sentinel);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Build 41 differs from the 42 that start() sets, so the event below shows whether the old
        // file was read or one of this run. The file is closed at the end of this block, before
        // the reporter looks at it.
        file.write("build=41\nlaunch_phase=app_state_load_completed");
    }
    // Switching on and tagging must not overwrite the file left behind, since its text is what the
    // check reports.
    f.start();
    // Drops the breadcrumbs of the start, so the counts below cover only those of the check.
    f.client->crumbs.clear();
    f.reporter.checkPreviousSession(c.clientCrashed);
    EXPECT_EQ(f.reporter.previousSessionEndedAbnormally(), c.abnormal);
    EXPECT_EQ(f.client->contexts.value(QStringLiteral("startup")).value(QStringLiteral("previous_session_abnormal")),
              c.abnormal);
    if (c.messageEvent) {
        ASSERT_EQ(f.client->events.size(), 1);
        const CapturedEvent &event = f.client->events.first();
        EXPECT_EQ(event.message, QStringLiteral("Unreported abnormal termination detected"));
        EXPECT_EQ(event.level, CrashLevel::error);
        // The old file's text goes along whole and unparsed, so the report shows the build and the
        // phase in which the last run ended.
        EXPECT_EQ(event.context.value(QStringLiteral("sentinel_info")),
                  QStringLiteral("build=41\nlaunch_phase=app_state_load_completed"));
        EXPECT_EQ(event.context.value(QStringLiteral("detection_method")), QStringLiteral("file_sentinel"));
    } else {
        EXPECT_TRUE(f.client->events.isEmpty());
    }
    if (c.breadcrumbEnd) {
        ASSERT_EQ(f.client->crumbs.size(), 1);
        // Compares only the end of the message, which names whether a sentinel was found beside
        // the crash.
        EXPECT_TRUE(f.client->crumbs.first().message.endsWith(QString::fromLatin1(c.breadcrumbEnd)));
        EXPECT_EQ(f.client->crumbs.first().category, QStringLiteral("app.lifecycle"));
    } else {
        EXPECT_TRUE(f.client->crumbs.isEmpty());
    }
}

// The four combinations of sentinel and crash. Neither gives nothing, the sentinel alone gives the
// event, and a crash gives a breadcrumb with or without the sentinel.
INSTANTIATE_TEST_SUITE_P(Cases, CrashPreviousSession,
                         ::testing::Values(PreviousSessionCase{"cleanRun", false, false, false, false, nullptr},
                                           PreviousSessionCase{"sentinelOnly", true, false, true, true, nullptr},
                                           PreviousSessionCase{"crashWithSentinel", true, true, true, false,
                                                               " detected, sentinel=true)"},
                                           PreviousSessionCase{"crashWithoutSentinel", false, true, true, false,
                                                               " detected, sentinel=false)"}),
                         caseName);

namespace {

struct AppContextCase {
    const char *name;
    QLocale::Language language;
    QLocale::Territory territory;
    const char *buildDate; // the build's day in that locale's short style
};

class CrashAppContext : public ::testing::TestWithParam<AppContextCase> {};

} // namespace

// The "app" context: the display version, the build as text and the day the program was built in
// the person's own short date style; a build without a date leaves the day out.
TEST_P(CrashAppContext, NamesTheVersionBuildAndBuildDay)
{
    const AppContextCase &c = GetParam();
    // A default QLocale takes on the current default, so this remembers it, and the guard puts it
    // back on each way out. Otherwise later tests would format dates in the last case's style.
    const QLocale previous;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    // Set before applyTags, which turns the date into text with the default locale of that moment.
    QLocale::setDefault(QLocale(c.language, c.territory));
    SessionFixture f;
    // Enabled directly and not through start(), so the first facts applied are the ones with a
    // date.
    f.reporter.setEnabled(true);
    CrashReporter::BuildFacts facts;
    facts.version = QStringLiteral("1.4.2");
    facts.build = 42;
    // Midday in UTC: the same day in every time zone the tests run in.
    facts.buildDate = QDateTime(QDate(2026, 11, 29), QTime(12, 0), QTimeZone::utc());
    f.reporter.applyTags(facts);
    // The whole map is compared: the version gains its "v", and the build number 42 arrives as
    // text.
    EXPECT_EQ(f.client->contexts.value(QStringLiteral("app")),
              (QVariantMap{{QStringLiteral("version"), QStringLiteral("v1.4.2")},
                           {QStringLiteral("build_number"), QStringLiteral("42")},
                           {QStringLiteral("build_date"), QString::fromUtf8(c.buildDate)}}));

    // The same facts without a date are applied again. The recorder replaces the context, so a day
    // left over from the first call cannot hide in it.
    facts.buildDate = {};
    f.reporter.applyTags(facts);
    EXPECT_FALSE(f.client->contexts.value(QStringLiteral("app")).contains(QStringLiteral("build_date")));
}

// One day in three orders: month first, day first and year first, the last with four digits for
// the year.
INSTANTIATE_TEST_SUITE_P(Locales, CrashAppContext,
                         ::testing::Values(AppContextCase{"unitedStates", QLocale::English, QLocale::UnitedStates,
                                                          "11/29/26"},
                                           AppContextCase{"germany", QLocale::German, QLocale::Germany, "29.11.26"},
                                           AppContextCase{"japan", QLocale::Japanese, QLocale::Japan, "2026/11/29"}),
                         caseName);

TEST(CrashSession, ALaunchOfTenToNineteenAndAHundredSecondsIsSlow)
{
    // The pairs sit on both edges: 9 s is not yet slow and 10 s is, 119 s still is and 120 s no
    // longer.
    const std::pair<int, bool> launches[] = {{9, false}, {10, true}, {119, true}, {120, false}};
    for (const auto &[seconds, slow] : launches) {
        // A new fixture for each pair, because the reporter takes only the first call of a run.
        // Its reset lets the next pair count again.
        SessionFixture f;
        f.start();
        const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
        f.reporter.markMainWindowVisible(start, start.addSecs(seconds));
        f.reporter.markMainWindowVisible(start, start.addSecs(seconds + 30)); // a second call does nothing
        EXPECT_EQ(f.client->events.size(), slow ? 1 : 0) << seconds;
        if (slow) {
            EXPECT_EQ(f.client->events.first().operation, QStringLiteral("slow_launch"));
            EXPECT_EQ(f.client->events.first().level, CrashLevel::warning);
            EXPECT_EQ(f.client->events.first().context.value(QStringLiteral("seconds")), QString::number(seconds));
        }
        // The time is put in the context whether the launch was slow or not, and it is the first
        // call's: for 10 it reads "10", not the 40 of the second call.
        EXPECT_EQ(
            f.client->contexts.value(QStringLiteral("startup")).value(QStringLiteral("time_to_main_window_seconds")),
            QString::number(seconds));
    }
    EXPECT_TRUE(CrashReporter::processStartTime().has_value());
}

TEST(CrashSession, AnExceptionIsReportedOnceOnItsWay)
{
    SessionFixture f;
    f.start();
    try {
        throw std::runtime_error("from a handler");
    } catch (...) {
        // Reported from inside the catch block, where the exception is still the current one. The
        // second call plays the same exception travelling on to std::terminate and must not add
        // another event.
        exceptionhooks::reportCurrentException(QStringLiteral("QApplication.notify"));
        exceptionhooks::reportCurrentException(QStringLiteral("std::terminate"));
    }
    ASSERT_EQ(f.client->events.size(), 1);
    const CapturedEvent &event = f.client->events.first();
    ASSERT_TRUE(event.exception.has_value());
    EXPECT_EQ(event.exception->type, QStringLiteral("std::runtime_error"));
    EXPECT_EQ(event.exception->value, QStringLiteral("from a handler"));
    // The place that saw the exception first is the one named.
    EXPECT_EQ(event.exception->mechanism, QStringLiteral("QApplication.notify"));
    EXPECT_FALSE(event.exception->frames.isEmpty());
    // While reports are off nothing is recorded.
    f.reporter.setEnabled(false);
    // A new exception, so the count staying at 1 comes from the switch and not from the rule that
    // one exception is reported once.
    try {
        throw std::logic_error("unseen");
    } catch (...) {
        exceptionhooks::reportCurrentException(QStringLiteral("QApplication.notify"));
    }
    EXPECT_EQ(f.client->events.size(), 1);
}

namespace {

[[noreturn]] void throwNobodyCatches()
{
    throw std::runtime_error("nobody caught this");
}

// Called through a pointer, so the compiler does not see the throw inside the noexcept function.
void (*volatile throwForTerminate)() = throwNobodyCatches;

} // namespace

// The child lets an exception reach std::terminate, whose handler has to have the event in the
// folder before the process aborts. Nothing runs afterwards that could still write it. The parent
// then opens the folder with a client of its own and reads the file.
TEST(CrashSession, TerminateLeavesItsExceptionInTheOutbox)
{
    // The child runs this test again from its start: it takes the folder from the parent.
    TempDir dir;
    const char *folderVariable = "BRAMBLET_TERMINATE_CHILD_FOLDER";
    // Set by the parent alone. The child finds it already set and so writes to the folder the
    // parent will read.
    if (!qEnvironmentVariableIsSet(folderVariable))
        qputenv(folderVariable, QFile::encodeName(dir.path()));
    const QString folder = qEnvironmentVariable(folderVariable);
    const auto forgetFolder = qScopeGuard([folderVariable] { qunsetenv(folderVariable); });
    // The child starts the binary afresh and reaches the statement below by running this test from
    // the top, which is why the folder has to come through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto child = std::make_shared<LocalCrashClient>(LocalCrashClient::Options{folder, QUrl(), 200, {}});
            CrashReporter::shared().setClient(child);
            CrashReporter::shared().setEnabled(true);
            exceptionhooks::installTerminateHandler();
            // Out of a function that may not throw: std::terminate with the exception current.
            [f = throwForTerminate]() noexcept { f(); }();
        },
        testing::KilledBySignal(SIGABRT), "");
    // Used only to list what the child left: it has no address and sending is never switched on.
    LocalCrashClient next({folder, QUrl(), 200, {}});
    const QStringList pending = next.pendingFiles();
    // Exactly one file: the abort that follows the handler must not leave a second report of the
    // same end.
    ASSERT_EQ(pending.size(), 1);
    QFile file(pending.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject event = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject exception = event.value(QStringLiteral("exception")).toObject();
    EXPECT_EQ(exception.value(QStringLiteral("type")), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(exception.value(QStringLiteral("value")), QStringLiteral("nobody caught this"));
    // In the file the mechanism is an object with a type, while the captured exception holds it as
    // plain text.
    EXPECT_EQ(exception.value(QStringLiteral("mechanism")).toObject().value(QStringLiteral("type")),
              QStringLiteral("std::terminate"));
    const QJsonArray frames = exception.value(QStringLiteral("frames")).toArray();
    ASSERT_FALSE(frames.isEmpty());
    // One frame of the program is enough. The others may lie in the C++ runtime, which raises the
    // exception and calls the handler.
    bool anyInApp = false;
    for (const QJsonValue &frame : frames)
        anyInApp = anyInApp || frame.toObject().value(QStringLiteral("in_app")).toBool();
    EXPECT_TRUE(anyInApp);
    // The operation is also sent as a tag, and it names the kind of event, while the mechanism
    // above names where it was caught.
    EXPECT_EQ(event.value(QStringLiteral("tags")).toObject().value(QStringLiteral("operation")),
              QStringLiteral("uncaught_exception"));
}
