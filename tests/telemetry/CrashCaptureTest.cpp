// What the crash reporter lets through on an injected clock: failures and messages within their
// limits and with the count of refused ones, one API breadcrumb a minute per family, hangs under
// their own limit, and the size and memory tags with their buckets.

#include "telemetry/CrashReporter.h"
#include "telemetry/LocalCrashClient.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Stands in for the client behind the reporter and keeps whatever passes the limits, in order.
// Tags are a list of pairs rather than a map, so that sending the same tag twice can be seen.
struct CaptureRecorder : CrashReportClient {
    QList<Breadcrumb> crumbs;
    QList<CapturedEvent> events;
    QList<std::pair<QString, QString>> tagsSet;
    void addBreadcrumb(const Breadcrumb &breadcrumb) override { crumbs.append(breadcrumb); }
    void captureEvent(const CapturedEvent &event) override { events.append(event); }
    void setTag(const QString &key, const QString &value) override { tagsSet.append({key, value}); }
    QStringList crumbMessages(const QString &category) const
    {
        QStringList messages;
        for (const Breadcrumb &crumb : crumbs) {
            if (crumb.category == category) {
                messages.append(crumb.message);
            }
        }
        return messages;
    }
};

// The shared reporter over a recorder, on a clock the test moves, with its sentinel in a folder of
// the test's own.
struct CaptureFixture {
    TempDir dir;
    std::shared_ptr<CaptureRecorder> client = std::make_shared<CaptureRecorder>();
    CrashReporter &reporter = CrashReporter::shared();
    // Seconds of uptime as the reporter sees them. Tests assign to it directly and the reporter
    // reads the new value at its next call, so ten minutes pass without waiting.
    double clock = 1000;
    // The reporter is shared by the whole process, so old state goes first. The clock, sentinel
    // path and client are in place before it is enabled, so that nothing done on enabling can
    // reach a real clock, file or client.
    explicit CaptureFixture(bool enabled = true)
    {
        reporter.resetForTesting();
        reporter.setUptimeSourceForTesting([this] { return clock; });
        reporter.setSentinelPath(dir.filePath(QStringLiteral(".session-active")));
        reporter.setClient(client);
        reporter.setEnabled(enabled);
    }
    // The uptime source captures this fixture, so it has to be replaced before the fixture is
    // gone; a later call would otherwise read a dead object. Reporting is switched off while the
    // client is still set.
    ~CaptureFixture()
    {
        reporter.setEnabled(false);
        reporter.setClient(nullptr);
        reporter.setUptimeSourceForTesting({});
        reporter.resetForTesting();
    }
    // Operation and context are the same for each call, so within a test the error decides which
    // limit a failure counts against.
    void fail(const std::optional<FailureInfo> &error = std::nullopt, CrashLevel level = CrashLevel::error)
    {
        reporter.captureFailure(CrashFailureOperation::configSave, error, level,
                                {{QStringLiteral("entity"), QStringLiteral("settings")}});
    }
};

// The code is a parameter because it is part of the limit's key: two codes give two failures that
// are counted apart.
FailureInfo diskFull(qint64 code = 28)
{
    return {QStringLiteral("StorageError"), code, QStringLiteral("disk full"), false, std::nullopt};
}

} // namespace

// Four equal failures within 30 seconds meet a limit of three events in ten minutes. The fourth is
// refused but not forgotten: its count travels with the next event of the same key that gets
// through.
TEST(CrashCapture, RefusedFailuresAreCountedIntoTheKeysNextEvent)
{
    CaptureFixture f;
    for (const double at : {0.0, 10.0, 20.0, 30.0}) {
        f.clock = 1000 + at;
        f.fail(diskFull());
    }
    // Breadcrumbs are not held back by the event limit: four calls leave four of them, but three
    // events.
    EXPECT_EQ(f.client->crumbMessages(QStringLiteral("failure")).size(), 4) << "every failure leaves its breadcrumb";
    ASSERT_EQ(f.client->events.size(), 3);
    for (const CapturedEvent &event : f.client->events) {
        EXPECT_EQ(event.droppedSinceLastEvent, 0);
    }
    // Once the first of the three is ten minutes old.
    f.clock = 1600;
    // At 1600 the event from 1000 is exactly 600 seconds old and no longer counts, while those
    // from 1010 and 1020 still do. That frees one place, and the event carries the single refusal
    // from 1030.
    f.fail(diskFull());
    ASSERT_EQ(f.client->events.size(), 4);
    EXPECT_EQ(f.client->events.last().droppedSinceLastEvent, 1);
    EXPECT_EQ(f.client->events.last().context,
              (QMap<QString, QString>{{QStringLiteral("entity"), QStringLiteral("settings")}}));
    // The count goes with one event only.
    f.clock = 2300;
    // At 2300 the last event, from 1600, is 700 seconds old, so this one passes easily; its zero
    // shows that the count was cleared when it was handed over.
    f.fail(diskFull());
    EXPECT_EQ(f.client->events.last().droppedSinceLastEvent, 0);
}

// The limit is kept per operation and error, not for the reporter as a whole.
TEST(CrashCapture, KeysFollowTheOperationAndTheError)
{
    CaptureFixture f;
    // Two codes, two limits: three of each.
    for (int i = 0; i < 4; ++i) {
        // The two codes take turns, so a shared limit would stop after three events in all. Eight
        // calls with separate limits give six.
        f.fail(diskFull(28));
        f.fail(diskFull(13));
    }
    EXPECT_EQ(f.client->events.size(), 6);

    // Without an error: "none" in the key and the fingerprint, no error tags.
    f.fail(std::nullopt, CrashLevel::warning);
    // The key without an error is new, so this event passes although both other keys have just
    // used up their limits.
    const CapturedEvent plain = f.client->events.last();
    EXPECT_EQ(plain.fingerprint,
              (QStringList{QStringLiteral("handled"), QStringLiteral("config_save"), QStringLiteral("none")}));
    EXPECT_FALSE(plain.error.has_value());
    // Comparing the whole map, not one entry, is what proves that no error tag was added.
    EXPECT_EQ(plain.tags, (QMap<QString, QString>{{QStringLiteral("operation"), QStringLiteral("config_save")}}));
    // A warning is the event's level; the breadcrumb says error all the same.
    EXPECT_EQ(plain.level, CrashLevel::warning);
    EXPECT_EQ(f.client->crumbs.last().level, CrashLevel::error);
}

// Messages follow the same rule of three in ten minutes as failures, with the text as the key.
TEST(CrashCapture, MessagesHaveTheirOwnKeysAndCounts)
{
    CaptureFixture f;
    const QString text = QStringLiteral("Agent session performance degraded");
    for (int i = 0; i < 5; ++i) {
        f.reporter.captureMessage(text, CrashLevel::warning, {{QStringLiteral("to"), QStringLiteral("critical")}});
    }
    // Five calls at one and the same time: three go out and two are refused, which is the 2
    // expected on the next event.
    ASSERT_EQ(f.client->events.size(), 3);
    // The fingerprint holds the text itself, so texts with changing parts would each form a group
    // and a limit of their own.
    EXPECT_EQ(f.client->events.first().fingerprint, (QStringList{QStringLiteral("message"), text}));
    // All three earlier events share one time, so after 600 seconds they leave the window
    // together.
    f.clock += 600;
    f.reporter.captureMessage(text, CrashLevel::warning);
    ASSERT_EQ(f.client->events.size(), 4);
    EXPECT_EQ(f.client->events.last().droppedSinceLastEvent, 2);
    // Another message is another key.
    f.reporter.captureMessage(QStringLiteral("Another"), CrashLevel::info);
    EXPECT_EQ(f.client->events.size(), 5);
}

// Drives the file-writing client directly, without the reporter and its limits, and reads back the
// JSON it leaves in the folder.
TEST(CrashCapture, TheClientWritesAMessagesCountAsTextAndAFailuresAsANumber)
{
    TempDir dir;
    LocalCrashClient client({dir.path(), QUrl(), 200, {}});
    CapturedEvent message;
    message.operation = QStringLiteral("message");
    message.message = QStringLiteral("Unreported abnormal termination detected");
    message.context = {{QStringLiteral("detection_method"), QStringLiteral("file_sentinel")}};
    // Set by hand here; in the tests above the reporter fills it in.
    message.droppedSinceLastEvent = 4;
    client.captureEvent(message);
    const QStringList files = client.pendingFiles();
    ASSERT_EQ(files.size(), 1);
    QFile file(files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject event = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject contexts = event.value(QStringLiteral("contexts")).toObject();
    // For a message the count is put among the context entries under "extra", and there it is the
    // text "4", not the number 4. A QJsonObject comparison tells the two apart.
    EXPECT_EQ(contexts.value(QStringLiteral("extra")).toObject(),
              (QJsonObject{{QStringLiteral("detection_method"), QStringLiteral("file_sentinel")},
                           {QStringLiteral("dropped_since_last_event"), QStringLiteral("4")}}));
    EXPECT_FALSE(contexts.contains(QStringLiteral("failure"))) << "no error, no failure context";
}

// While off, the calls must leave neither output nor traces in the limits.
TEST(CrashCapture, NothingReachesTheClientWhileOffAndTheLimitsStayUntouched)
{
    CaptureFixture f(false);
    for (int i = 0; i < 5; ++i) {
        f.fail(diskFull());
        f.reporter.captureMessage(QStringLiteral("m"), CrashLevel::info);
    }
    f.reporter.recordAPICall(QStringLiteral("agent"));
    f.reporter.handleMemoryPressure(true);
    f.reporter.recordMemoryFootprint({}, 1, 1);
    EXPECT_TRUE(f.client->crumbs.isEmpty());
    EXPECT_TRUE(f.client->events.isEmpty());
    EXPECT_TRUE(f.client->tagsSet.isEmpty());
    // The sentinel file is not written either, although the fixture gave it a path.
    EXPECT_FALSE(QFile::exists(f.reporter.sentinelPath()));
    f.reporter.setEnabled(true);
    for (int i = 0; i < 3; ++i) {
        // Five failures were reported while off. Had they counted, the limit of three would be
        // used up and none of these would pass.
        f.fail(diskFull());
    }
    EXPECT_EQ(f.client->events.size(), 3);
}

namespace {

struct APICallCase {
    const char *name;
    // False starts the test with reporting off; the test body turns it on at the first call made
    // at one second or later.
    bool onFromStart;
    // Seconds are added to the fixture's start at 1000, so a call at 59 happens at 1059.
    std::vector<std::pair<double, const char *>> calls; // seconds, family
    QStringList expectedFamilies;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type.
// Without it a failing case is printed as raw bytes instead of its name.
void PrintTo(const APICallCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class CrashAPICallThrottle : public ::testing::TestWithParam<APICallCase> {};

// Replays the calls of a case and compares the families of the breadcrumbs left, in order, so both
// the number and the sequence matter.
TEST_P(CrashAPICallThrottle, LeavesOneBreadcrumbAMinutePerFamily)
{
    const APICallCase &c = GetParam();
    CaptureFixture f(c.onFromStart);
    for (const auto &[at, family] : c.calls) {
        f.clock = 1000 + at;
        // Matters for the case that starts off: its call at 0 is made while off and the later ones
        // while on. In the other cases it enables what is already on, and their results show that
        // doing so does not restart the minute.
        if (at >= 1) {
            f.reporter.setEnabled(true);
        }
        f.reporter.recordAPICall(QString::fromLatin1(family));
    }
    QStringList families;
    for (const Breadcrumb &crumb : f.client->crumbs) {
        EXPECT_EQ(crumb.category, QStringLiteral("api"));
        EXPECT_EQ(crumb.message, QStringLiteral("API call"));
        EXPECT_EQ(crumb.level, CrashLevel::info);
        families.append(crumb.data.value(QStringLiteral("family")));
    }
    EXPECT_EQ(families, c.expectedFamilies);
}

// A refused call does not extend the wait: with calls at 0, 1, 30, 59.9 and 61, the last one
// passes because it is measured from 0, not from 59.9. In the case that starts off, the call at 0
// leaves nothing but starts the minute, so 30 is refused and 60 gives the single breadcrumb.
INSTANTIATE_TEST_SUITE_P(
    Calls, CrashAPICallThrottle,
    ::testing::Values(
        APICallCase{"sameFamily59SecondsApart", true, {{0, "browser"}, {59, "browser"}}, {"browser"}},
        APICallCase{"sameFamily60SecondsApart", true, {{0, "browser"}, {60, "browser"}}, {"browser", "browser"}},
        APICallCase{"manyCallsInAMinute",
                    true,
                    {{0, "job"}, {1, "job"}, {30, "job"}, {59.9, "job"}, {61, "job"}},
                    {"job", "job"}},
        APICallCase{"familiesApart",
                    true,
                    {{0, "agent"}, {1, "browser"}, {2, "device"}, {3, "agent"}, {4, "other"}},
                    {"agent", "browser", "device", "other"}},
        // The minute counts from a call made while reporting was still off.
        APICallCase{"minuteKeptWhileOff", false, {{0, "agent"}, {30, "agent"}, {60, "agent"}}, {"agent"}}),
    caseName);

namespace {

struct HangFilterCase {
    const char *name;
    // An event can hold several exceptions, hence a list of types for each; an empty list is an
    // event without any.
    std::vector<std::pair<double, QStringList>> events; // seconds, exception types
    // One answer per event, in the same order: true means the event is sent.
    std::vector<bool> expectedKept;
};

void PrintTo(const HangFilterCase &c, std::ostream *os)
{
    *os << c.name;
}

// Just the words that mark a hang, with nothing after them, so the shortest type that still counts
// as one.
const QStringList hangTypes{QStringLiteral("App Hang")};

} // namespace

class CrashHangFilter : public ::testing::TestWithParam<HangFilterCase> {};

// Two limits work together, one over a sliding ten minutes and one over the whole run. The filter
// keeps state between events, so the order of the events in a case matters.
TEST_P(CrashHangFilter, SendsAtMostTwoHangsInTenMinutesAndTenInARun)
{
    const HangFilterCase &c = GetParam();
    CaptureFixture f;
    std::vector<bool> kept;
    for (const auto &[at, types] : c.events) {
        f.clock = 1000 + at;
        // The answer is the filter's decision and also counts the hang when it is kept, so each
        // event must be passed exactly once.
        kept.push_back(f.reporter.filterEvent(types));
    }
    EXPECT_EQ(kept, c.expectedKept);
}

// In the sliding case the hang at 600 passes because the one at 0 is then exactly ten minutes old,
// leaving only the one at 100 in the window. Other events are tried after two hangs on purpose:
// they pass where a third hang would not.
INSTANTIATE_TEST_SUITE_P(
    Events, CrashHangFilter,
    ::testing::Values(
        HangFilterCase{
            "threeWithinTenMinutes", {{0, hangTypes}, {100, hangTypes}, {200, hangTypes}}, {true, true, false}},
        HangFilterCase{"windowSlides", {{0, hangTypes}, {100, hangTypes}, {600, hangTypes}}, {true, true, true}},
        HangFilterCase{"eleventhInARun",
                       [] {
                           std::vector<std::pair<double, QStringList>> events;
                           for (int i = 0; i < 11; ++i) {
                               // A gap of 1000 seconds is longer than the ten-minute window, so
                               // the short limit never applies and the refusal of the eleventh can
                               // come only from the limit for the run.
                               events.emplace_back(i * 1000.0, hangTypes);
                           }
                           return events;
                       }(),
                       {true, true, true, true, true, true, true, true, true, true, false}},
        // Judged by its hang, wherever it stands among the exceptions.
        HangFilterCase{"hangAfterAnotherException",
                       {{0, hangTypes},
                        {1, hangTypes},
                        {2, {QStringLiteral("Signal 11"), QStringLiteral("App Hang Fully Blocked")}}},
                       {true, true, false}},
        HangFilterCase{"otherEventsPassPastTheLimit",
                       {{0, hangTypes}, {1, hangTypes}, {2, {QStringLiteral("Signal 11")}}, {3, {}}},
                       {true, true, true, true}},
        // "App Hang" must begin the type.
        HangFilterCase{"notAPrefix",
                       {{0, hangTypes}, {1, hangTypes}, {2, {QStringLiteral("Not an App Hang")}}},
                       {true, true, true}}),
    caseName);

// Sizes are tested one byte below a limit and on it: 500 MiB less one byte is "<500mb", 500 MiB
// itself is "500mb-1gb". A size that could not be read is "unknown", not zero.
TEST(CrashBuckets, FootprintAndUptimeBoundaries)
{
    constexpr qint64 mib = 1024 * 1024;
    constexpr qint64 gib = 1024 * mib;
    const std::pair<std::optional<qint64>, const char *> footprints[] = {
        {0, "<500mb"},     {500 * mib - 1, "<500mb"}, {500 * mib, "500mb-1gb"}, {gib - 1, "500mb-1gb"},
        {gib, "1gb-2gb"},  {2 * gib, "2gb-4gb"},      {4 * gib, "4gb-8gb"},     {8 * gib - 1, "4gb-8gb"},
        {8 * gib, "8gb+"}, {std::nullopt, "unknown"},
    };
    for (const auto &[bytes, expected] : footprints) {
        EXPECT_EQ(crashbuckets::memoryFootprint(bytes), QString::fromLatin1(expected)) << bytes.value_or(-1);
    }
    const std::pair<double, const char *> ages[] = {
        {0, "under_1m"}, {59.9, "under_1m"}, {60, "1_5m"},     {299.9, "1_5m"},
        {300, "5_15m"},  {900, "15_60m"},    {3599, "15_60m"}, {3600, "over_60m"},
    };
    for (const auto &[seconds, expected] : ages) {
        EXPECT_EQ(crashbuckets::uptime(seconds), QString::fromLatin1(expected)) << seconds;
    }
    // This process's own figure, read from /proc.
    const std::optional<qint64> own = crashbuckets::memoryFootprintBytes();
    // Only its presence and sign are checked, since the real size differs from run to run.
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 0);
}

// One snapshot is recorded three times: first new, then unchanged, then changed in two places.
// This shows that tags are sent by difference from what was last sent.
TEST(CrashCapture, TheStatesPictureBecomesBucketTagsAndSentinelEntries)
{
    CaptureFixture f;
    CrashContextSnapshot snapshot;
    snapshot.workspaceCount = 3;
    snapshot.serviceCount = 12;
    snapshot.paneCount = 1;
    snapshot.runningAgentCount = 0;
    // Given out of order on purpose: the tag is expected as "alpha,beta", so the same set in
    // another order does not look like a change.
    snapshot.harnessKinds = {QStringLiteral("beta"), QStringLiteral("alpha")};
    snapshot.activePaneType = QStringLiteral("agent");
    // 600 MiB falls into "500mb-1gb" and 70 seconds of uptime into "1_5m".
    f.reporter.recordMemoryFootprint(snapshot, 600 * 1024 * 1024, 70);
    QMap<QString, QString> tags;
    for (const auto &[key, value] : f.client->tagsSet) {
        // Gathering the pairs in a map takes the sending order out of the comparison; for this
        // first picture only the final values matter.
        tags.insert(key, value);
    }
    EXPECT_EQ(tags,
              (QMap<QString, QString>{{QStringLiteral("workspaces"), QStringLiteral("2-3")},
                                      {QStringLiteral("services"), QStringLiteral("11-20")},
                                      {QStringLiteral("panes"), QStringLiteral("1")},
                                      {QStringLiteral("running_agents"), QStringLiteral("0")},
                                      {QStringLiteral("harness_kinds"), QStringLiteral("alpha,beta")},
                                      {QStringLiteral("active_pane_type"), QStringLiteral("agent")},
                                      {QStringLiteral("memory_footprint"), QStringLiteral("500mb-1gb")},
                                      {QStringLiteral("uptime"), QStringLiteral("1_5m")}}));
    QFile sentinel(f.reporter.sentinelPath());
    ASSERT_TRUE(sentinel.open(QIODevice::ReadOnly));
    // The sentinel holds just two of the values, one per line and without a line break at the end,
    // so the comparison is exact to the byte.
    EXPECT_EQ(sentinel.readAll(), QByteArray("memory_footprint=500mb-1gb\nrunning_agents=0"));
    sentinel.close();

    // The same picture again: no tag is sent again and the sentinel is not rewritten.
    const qsizetype sentTags = f.client->tagsSet.size();
    // With the file removed, its absence after the next call proves that nothing was written;
    // comparing contents could not show that.
    ASSERT_TRUE(QFile::remove(f.reporter.sentinelPath()));
    // Uptime moves from 70 to 80 seconds but stays within "1_5m", so even this tag is not sent
    // again.
    f.reporter.recordMemoryFootprint(snapshot, 600 * 1024 * 1024, 80);
    EXPECT_EQ(f.client->tagsSet.size(), sentTags);
    EXPECT_FALSE(QFile::exists(f.reporter.sentinelPath()));

    // Only what changed: no agent kinds left, the footprint grown.
    snapshot.harnessKinds.clear();
    // The LL is needed: 2 GiB is 2147483648, one more than a 32-bit int can hold, and the product
    // would overflow before being widened.
    f.reporter.recordMemoryFootprint(snapshot, 2LL * 1024 * 1024 * 1024, 80);
    // Looks only at what was added since the first picture. An emptied list is sent as "none", so
    // that the old value does not stay on the client.
    EXPECT_EQ(f.client->tagsSet.mid(sentTags),
              (QList<std::pair<QString, QString>>{{QStringLiteral("harness_kinds"), QStringLiteral("none")},
                                                  {QStringLiteral("memory_footprint"), QStringLiteral("2gb-4gb")}}));
    // The footprint is one of the sentinel's two entries, so its change brings the file back.
    EXPECT_TRUE(QFile::exists(f.reporter.sentinelPath()));
}

// The flag chooses the stage: false is the warning, true the critical one, which is recorded at
// error level.
TEST(CrashCapture, MemoryPressureLeavesAWarningAndThenACriticalBreadcrumb)
{
    CaptureFixture f;
    f.reporter.handleMemoryPressure(false);
    f.reporter.handleMemoryPressure(true);
    ASSERT_EQ(f.client->crumbs.size(), 2);
    EXPECT_EQ(f.client->crumbs[0].category, QStringLiteral("system.memory"));
    EXPECT_EQ(f.client->crumbs[0].message, QStringLiteral("Memory pressure warning"));
    EXPECT_EQ(f.client->crumbs[0].level, CrashLevel::warning);
    EXPECT_EQ(f.client->crumbs[1].message, QStringLiteral("Memory pressure critical"));
    EXPECT_EQ(f.client->crumbs[1].level, CrashLevel::error);
    // The breadcrumb carries the real size of the test process, so any of the six buckets is
    // right. "unknown" is left out of the list on purpose: it would mean the size could not be
    // read.
    const QStringList buckets{QStringLiteral("<500mb"),  QStringLiteral("500mb-1gb"), QStringLiteral("1gb-2gb"),
                              QStringLiteral("2gb-4gb"), QStringLiteral("4gb-8gb"),   QStringLiteral("8gb+")};
    EXPECT_TRUE(buckets.contains(f.client->crumbs[1].data.value(QStringLiteral("memory_footprint"))))
        << f.client->crumbs[1].data.value(QStringLiteral("memory_footprint")).toStdString();
}

// The texts are matched exactly: "gitSync" and "Config_Save" are close but give nullopt. One
// category, "system.memory", has a dot, which is why the pattern below is applied to operations
// only.
TEST(CrashVocabulary, CategoriesAndOperationsReadBackFromTheirTextsOnly)
{
    EXPECT_EQ(enumFromText<CrashBreadcrumbCategory>(u"git_sync"), CrashBreadcrumbCategory::gitSync);
    EXPECT_EQ(enumFromText<CrashBreadcrumbCategory>(u"system.memory"), CrashBreadcrumbCategory::memory);
    EXPECT_EQ(enumFromText<CrashBreadcrumbCategory>(u"gitSync"), std::nullopt);
    EXPECT_EQ(enumFromText<CrashFailureOperation>(u"slow_launch"), CrashFailureOperation::slowLaunch);
    EXPECT_EQ(enumFromText<CrashFailureOperation>(u"Config_Save"), std::nullopt);
    // Operation texts name tags and fingerprints: lower-case words joined by underscores, each once.
    const QRegularExpression snake(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
    // Two operations with the same text would share a tag and a fingerprint and could not be told
    // apart in reports.
    QSet<QString> seen;
    for (const CrashFailureOperation operation : enumCases<CrashFailureOperation>()) {
        const QString text = enumText(operation);
        EXPECT_TRUE(snake.match(text).hasMatch()) << text.toStdString();
        EXPECT_FALSE(seen.contains(text)) << text.toStdString();
        seen.insert(text);
    }
    // A fixed number on purpose: adding or removing an operation fails here until the number is
    // changed with it. The count of categories below works the same way.
    EXPECT_EQ(seen.size(), 35);
    EXPECT_EQ(enumCases<CrashBreadcrumbCategory>().size(), 22);
}

namespace {

// A failure of the network as our clients throw it.
class NetworkReplyFailure : public Error {
public:
    explicit NetworkReplyFailure(qint64 networkError)
        : Error(QStringLiteral("network"))
        , m_networkError(networkError)
    {}
    // The domain says how the code is to be read; here the code is the numeric value of a
    // QNetworkReply::NetworkError.
    QString domain() const override { return QStringLiteral("QNetworkReply"); }
    qint64 code() const override { return m_networkError; }

private:
    qint64 m_networkError;
};

} // namespace

// Sorts network errors into those that count as stopped and those that remain failures, then
// checks what the reporter does with a stopped one.
TEST(CrashCapture, ANetworkThatWasStoppedOrNeverReachedIsNoFailure)
{
    // True stands for a request that was cancelled, timed out or lost its connection. False stands
    // for an answer that did arrive but was an error, such as content not found, or broke the
    // protocol.
    const std::pair<QNetworkReply::NetworkError, bool> cases[] = {
        {QNetworkReply::OperationCanceledError, true},  {QNetworkReply::TimeoutError, true},
        {QNetworkReply::HostNotFoundError, true},       {QNetworkReply::ConnectionRefusedError, true},
        {QNetworkReply::RemoteHostClosedError, true},   {QNetworkReply::NetworkSessionFailedError, true},
        {QNetworkReply::SslHandshakeFailedError, true}, {QNetworkReply::ContentNotFoundError, false},
        {QNetworkReply::InternalServerError, false},    {QNetworkReply::ProtocolFailure, false},
    };
    for (const auto &[networkError, stopped] : cases) {
        EXPECT_EQ(failureInfo(NetworkReplyFailure(networkError)).cancelled, stopped) << networkError;
    }
    // Only the error itself counts: one of ours wrapping a time-out is a failure.
    Error wrapping(QStringLiteral("sign-up failed"));
    // The time-out sits one level down, as the cause. Failing to sign up is still worth an event,
    // so the cause must not turn the outer error into a stopped one.
    wrapping.setUnderlying(UnderlyingError::fromNetworkError(QNetworkReply::TimeoutError));
    EXPECT_FALSE(failureInfo(wrapping).cancelled);

    // A stopped request leaves an info breadcrumb and no event.
    CaptureFixture f;
    // The call asks for the error level by default, yet the breadcrumb is expected at info: being
    // stopped outweighs the level passed in.
    f.fail(failureInfo(NetworkReplyFailure(QNetworkReply::TimeoutError)));
    ASSERT_EQ(f.client->crumbs.size(), 1);
    EXPECT_EQ(f.client->crumbs[0].message, QStringLiteral("config_save stopped"));
    EXPECT_EQ(f.client->crumbs[0].level, CrashLevel::info);
    EXPECT_TRUE(f.client->events.isEmpty());
}
