// The page decisions as tables: typed values refused with a reason, texts built from the settings,
// and the API server's status line.

#include "settings/SettingsDecisions.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One table serves three checks, each given as a plain function pointer.
struct TypedValueCase {
    const char *name;
    // No value means the text is accepted; otherwise the value is the reason shown to the user.
    std::optional<QString> (*problem)(const QString &);
    const char *typed;
    bool refused;
};

// The rows sit at the limits: ports 1024 and 65535 pass while 65536 fails, and 1000000 log lines
// pass while 1000001 fail. The row of twenty nines is too big for a 64-bit number, so it must be
// refused and not wrap round. A remote starting with a dash would be read by git as an option, and
// blanks in front must not hide that. An empty remote is allowed, an empty port isn't.
const TypedValueCase typedValueCases[] = {
    {"portDefault", &apiPortProblem, "9847", false},
    {"portLowestUnprivileged", &apiPortProblem, "1024", false},
    {"portHighest", &apiPortProblem, "65535", false},
    {"portPrivileged", &apiPortProblem, "984", true},
    {"portSingleDigit", &apiPortProblem, "9", true},
    {"portZero", &apiPortProblem, "0", true},
    {"portTooHigh", &apiPortProblem, "65536", true},
    {"portNegative", &apiPortProblem, "-1", true},
    {"portEmpty", &apiPortProblem, "", true},
    {"portWords", &apiPortProblem, "http", true},
    {"logLinesZero", &logLinesProblem, "0", false},
    {"logLinesDefault", &logLinesProblem, "1000", false},
    {"logLinesLimit", &logLinesProblem, "1000000", false},
    {"logLinesAboveLimit", &logLinesProblem, "1000001", true},
    {"logLinesNegative", &logLinesProblem, "-5", true},
    {"logLinesHuge", &logLinesProblem, "99999999999999999999", true},
    {"remoteUrl", &gitRemoteProblem, "git@example.com:me/profile.git", false},
    {"remotePath", &gitRemoteProblem, "/srv/git/profile.git", false},
    {"remoteEmpty", &gitRemoteProblem, "", false},
    {"remoteOption", &gitRemoteProblem, "--upload-pack=touch /tmp/x", true},
    {"remoteOptionAfterBlanks", &gitRemoteProblem, "  -c core.sshCommand=x", true},
};

// Holds no state; it only lets each row run and fail as a test of its own.
class TypedValues : public ::testing::TestWithParam<TypedValueCase> {};

} // namespace

TEST_P(TypedValues, AreRefusedWithAReasonOrTaken)
{
    const TypedValueCase &c = GetParam();
    const std::optional<QString> why = c.problem(QString::fromUtf8(c.typed));
    EXPECT_EQ(why.has_value(), c.refused);
    if (why) {
        // A refusal with an empty text would leave the user without an explanation.
        EXPECT_FALSE(why->isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsDecisions, TypedValues, ::testing::ValuesIn(typedValueCases), caseName);

TEST(SettingsDecisions, PortProblemNamesTheRange)
{
    EXPECT_EQ(apiPortProblem(QStringLiteral("80")), QStringLiteral("Choose a port from 1024 to 65535."));
}

namespace {

// What the server reports about itself, and the kind and text the page must show for it.
struct ApiStatusCase {
    const char *name;
    bool running;
    bool starting;
    std::optional<QString> error;
    ApiServerStatusText expected;
};

using Kind = ApiServerStatusText::Kind;

// A running server wins even when an error is still set, so an old failure doesn't hide that it
// works. A failed one shows its error text unchanged.
const ApiStatusCase apiStatusCases[] = {
    {"running", true, false, std::nullopt, {Kind::running, QStringLiteral("Running on localhost:9850")}},
    {"runningWinsOverAnOldError",
     true,
     false,
     QStringLiteral("Port in use"),
     {Kind::running, QStringLiteral("Running on localhost:9850")}},
    {"starting", false, true, std::nullopt, {Kind::starting, QStringLiteral("Starting…")}},
    {"failed",
     false,
     false,
     QStringLiteral("Port 9850 is in use"),
     {Kind::failed, QStringLiteral("Port 9850 is in use")}},
    {"notRunning", false, false, std::nullopt, {Kind::notRunning, QStringLiteral("Not running")}},
};

class ApiStatuses : public ::testing::TestWithParam<ApiStatusCase> {};

} // namespace

TEST_P(ApiStatuses, NameTheServersState)
{
    const ApiStatusCase &c = GetParam();
    // The port differs from the 9847 used for the default above, so the address shown has to come
    // from this argument.
    EXPECT_EQ(apiServerStatusText(c.running, c.starting, c.error, 9850), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SettingsDecisions, ApiStatuses, ::testing::ValuesIn(apiStatusCases), caseName);

namespace {

// Pairs a row with the change that switches off the setting it depends on.
struct DependentRowCase {
    const char *name;
    SettingsDependentRow row;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*turnOff)(Configuration::Settings &);
};

// Each lambda changes a single switch. The API port's row depends on the one stored under mcp.
const DependentRowCase dependentRowCases[] = {
    {"stopAfter", SettingsDependentRow::unusedAgentStopAfter,
     [](Configuration::Settings &s) { s.unusedAgentStop.enabled = false; }},
    {"sleepAfter", SettingsDependentRow::unusedTabSleepAfter,
     [](Configuration::Settings &s) { s.unusedTabUnload.enabled = false; }},
    {"shutDownAfter", SettingsDependentRow::unusedDeviceStopAfter,
     [](Configuration::Settings &s) { s.unusedDeviceStop.enabled = false; }},
    {"pomodoro", SettingsDependentRow::pomodoroBlock, [](Configuration::Settings &s) { s.pomodoro.enabled = false; }},
    {"apiPort", SettingsDependentRow::apiServerPort, [](Configuration::Settings &s) { s.mcp.enabled = false; }},
    {"gitSync", SettingsDependentRow::gitSyncRows, [](Configuration::Settings &s) { s.gitSync.enabled = false; }},
};

class DependentRows : public ::testing::TestWithParam<DependentRowCase> {};

} // namespace

TEST_P(DependentRows, FollowTheirSwitch)
{
    const DependentRowCase &c = GetParam();
    Configuration::Settings on = Configuration::Settings::makeDefault();
    // All six switches are set by hand, so the test doesn't depend on which of them are on by
    // default.
    on.unusedAgentStop.enabled = on.unusedTabUnload.enabled = on.unusedDeviceStop.enabled = true;
    on.pomodoro.enabled = on.mcp.enabled = on.gitSync.enabled = true;
    EXPECT_TRUE(isRowEnabled(c.row, on));
    // The copy differs from the first settings in one switch only, so a row tied to the wrong
    // switch would stay enabled and fail the check.
    Configuration::Settings off = on;
    c.turnOff(off);
    EXPECT_FALSE(isRowEnabled(c.row, off));
}

// The three tables share this prefix; their full test names stay apart because each has its own
// fixture class.
INSTANTIATE_TEST_SUITE_P(SettingsDecisions, DependentRows, ::testing::ValuesIn(dependentRowCases), caseName);
