/*
 * Checks how recent Android log lines are fetched: first the shell line built from a query, then
 * the answer made from what a fake adb returns. The script tests need no device, since
 * recentLogsScript only turns a query into text. The fixture tests register one fake device, write
 * its answers to files, run recentLogs to its end and look at both the variant that comes back and
 * the calls the fake adb recorded. An answer has to be written before the task that reads it
 * starts.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/DeviceLogs.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

const QString kLogSerial = QStringLiteral("R58M12ABC");

TEST(AndroidLogScriptTest, BuildsTheLogcatLineOfAQuery)
{
    DeviceLogQuery query;
    query.minutes = 5;
    query.process = QStringLiteral("com.example.app");
    query.errorsOnly = true;
    // Five minutes become 300 seconds taken off the time that date prints where the script runs.
    // The quotes around *:E keep that shell from expanding the star to file names.
    EXPECT_EQ(AndroidDevices::recentLogsScript(query),
              QStringLiteral("t=$(($(date +%s)-300)); p=$(pidof -s 'com.example.app'); if [ -z \"$p\" ]; then echo "
                             "bramblet-no-process; exit 0; fi; logcat -d -v threadtime -t \"$t.000\" --pid=$p '*:E'"));
    // The minutes are held between 1 and 60: 0 gives 60 seconds and 500 gives 3600, not 30000. A
    // null process leaves out both the pidof lookup and --pid.
    query = {};
    query.minutes = 0;
    query.process = QString();
    EXPECT_EQ(AndroidDevices::recentLogsScript(query),
              QStringLiteral("t=$(($(date +%s)-60)); logcat -d -v threadtime -t \"$t.000\""));
    query.minutes = 500;
    EXPECT_TRUE(AndroidDevices::recentLogsScript(query).startsWith(u"t=$(($(date +%s)-3600)); "));
}

TEST(AndroidLogScriptTest, HostileProcessNamesStayOneWord)
{
    // The check parses with sh -n and executes nothing, so the kill commands in these names don't
    // run here.
    for (const char *name : {"it's", "a'; kill 1; '", "$(kill 2)", "`kill 3`", "x\"y\\z"}) {
        DeviceLogQuery query;
        query.process = QString::fromUtf8(name);
        const QString script = AndroidDevices::recentLogsScript(query);
        EXPECT_TRUE(test::shellAccepts(script)) << name;
    }
}

class AndroidRecentLogsTest : public testing::Test {
protected:
    void SetUp() override { sdk.addDevice(kLogSerial); }
    test::FakeAndroidSdk sdk;
};

TEST_F(AndroidRecentLogsTest, DropsBufferHeadersFiltersAndKeepsTheNewest)
{
    sdk.setAnswer(kLogSerial, QStringLiteral("logcat"),
                  "--------- beginning of main\n"
                  "12-16 09:41:00.000  812  812 I App: started\n"
                  "12-16 09:41:01.000  812  812 E App: Error loading\n"
                  "--------- beginning of system\n"
                  "12-16 09:41:02.000  812  812 W App: an ERROR again\r\n"
                  "12-16 09:41:03.000  812  812 I App: fine\n");
    DeviceLogQuery query;
    // The search ignores case, so "error" finds both "Error loading" and "ERROR again". The total
    // of 2 is counted before the limit of 1 keeps the newest, whose carriage return is gone.
    query.search = QStringLiteral("error");
    query.limit = 1;
    const auto answer = test::finish(AndroidDevices::recentLogs(kLogSerial, query));
    ASSERT_TRUE(std::holds_alternative<SimulatorLogs::Output>(answer));
    const auto &output = std::get<SimulatorLogs::Output>(answer);
    EXPECT_EQ(output.total, 2);
    EXPECT_EQ(output.lines, QStringList{QStringLiteral("12-16 09:41:02.000  812  812 W App: an ERROR again")});
    EXPECT_FALSE(output.truncated);
}

TEST_F(AndroidRecentLogsTest, AProcessThatDoesNotRunIsNamed)
{
    // The log has an answer but pidof has none for this name, so an empty list of logcat calls
    // shows that the lookup ended the read.
    sdk.setAnswer(kLogSerial, QStringLiteral("logcat"), "line\n");
    DeviceLogQuery query;
    query.process = QStringLiteral("com.example.missing");
    const auto answer = test::finish(AndroidDevices::recentLogs(kLogSerial, query));
    ASSERT_TRUE(std::holds_alternative<SimulatorError>(answer));
    EXPECT_EQ(std::get<SimulatorError>(answer).message,
              QStringLiteral("No process named com.example.missing is running. Pass the app's package name, e.g. "
                             "com.example.app."));
    EXPECT_TRUE(sdk.calls(QStringLiteral("logcat")).isEmpty());

    sdk.setAnswer(kLogSerial, QStringLiteral("pidof.com.example.app"), "812\n");
    query.process = QStringLiteral("com.example.app");
    const auto running = test::finish(AndroidDevices::recentLogs(kLogSerial, query));
    ASSERT_TRUE(std::holds_alternative<SimulatorLogs::Output>(running));
    EXPECT_TRUE(sdk.calls(QStringLiteral("logcat")).last().args.contains(QStringLiteral("--pid=812")));
}

TEST_F(AndroidRecentLogsTest, AFailedReadSaysWhy)
{
    sdk.setAnswer(kLogSerial, QStringLiteral("logcat.exit"), "1");
    const auto answer = test::finish(AndroidDevices::recentLogs(kLogSerial, {}));
    ASSERT_TRUE(std::holds_alternative<SimulatorError>(answer));
    EXPECT_EQ(std::get<SimulatorError>(answer).message, QStringLiteral("adb couldn't read the log."));
}

} // namespace
} // namespace bramblet
