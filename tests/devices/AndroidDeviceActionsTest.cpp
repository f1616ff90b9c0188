/*
 * Runs the one-shot device actions of AndroidDevices (screenshot, key press, rotation, opening an
 * address) against a fake adb. Each test sets what a device tool answers, runs the action to its
 * end, and checks the result along with the arguments the tool received. Answers are stored per
 * serial and tool name, and the suffixes .stderr and .exit set the error output and exit status.
 * Apart from the screenshot, an action returns no value on success and a message on failure. An
 * answer set early in a test can still shape a later step, so the order of steps matters.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidDevices.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

const QString kActionSerial = QStringLiteral("emulator-5554");

class AndroidDeviceActionTest : public testing::Test {
protected:
    void SetUp() override { sdk.addDevice(kActionSerial); }
    test::FakeAndroidSdk sdk;
};

TEST_F(AndroidDeviceActionTest, AScreenshotIsThePngAdbPrints)
{
    // Only the eight signature bytes are real PNG; the rest is filler, so the image is not decoded
    // on the way. The signature holds both a carriage return and line feeds, which must arrive
    // unchanged.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
    sdk.setAnswer(kActionSerial, QStringLiteral("screencap"), png);
    const auto shot = test::finish(AndroidDevices::screenshot(kActionSerial));
    ASSERT_TRUE(std::holds_alternative<QByteArray>(shot));
    EXPECT_EQ(std::get<QByteArray>(shot), png);
}

TEST_F(AndroidDeviceActionTest, AWarningInsteadOfAPngIsAFailure)
{
    // No failing exit status is set here: the missing PNG signature is what makes this a failure,
    // and the printed text, without its line end, becomes the message.
    sdk.setAnswer(kActionSerial, QStringLiteral("screencap"), "WARNING: linker: unused DT entry\n");
    auto shot = test::finish(AndroidDevices::screenshot(kActionSerial));
    ASSERT_TRUE(std::holds_alternative<SimulatorError>(shot));
    EXPECT_EQ(std::get<SimulatorError>(shot).message, QStringLiteral("WARNING: linker: unused DT entry"));

    // Clears the warning set above, so that the next message can come only from the error output.
    sdk.setAnswer(kActionSerial, QStringLiteral("screencap"), "");
    sdk.setAnswer(kActionSerial, QStringLiteral("screencap.stderr"), "error: closed\n");
    sdk.setAnswer(kActionSerial, QStringLiteral("screencap.exit"), "1");
    shot = test::finish(AndroidDevices::screenshot(kActionSerial));
    EXPECT_EQ(std::get<SimulatorError>(shot).message, QStringLiteral("error: closed"));
}

TEST_F(AndroidDeviceActionTest, KeyPressesReachTheInputTool)
{
    EXPECT_EQ(test::finish(AndroidDevices::inputKeyEvent(4, kActionSerial, false)), std::nullopt);
    EXPECT_EQ(test::finish(AndroidDevices::inputKeyEvent(26, kActionSerial, true)), std::nullopt);
    const QList<test::FakeAdbCall> inputs = sdk.calls(QStringLiteral("input"));
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs.at(0).args, (QStringList{QStringLiteral("keyevent"), QStringLiteral("4")}));
    // A long press puts its flag ahead of the key code.
    EXPECT_EQ(inputs.at(1).args,
              (QStringList{QStringLiteral("keyevent"), QStringLiteral("--longpress"), QStringLiteral("26")}));

    // The tool fails without printing anything, so the general message is used. For the unknown
    // device below, adb's own text is passed on instead.
    sdk.setAnswer(kActionSerial, QStringLiteral("input.exit"), "1");
    EXPECT_EQ(test::finish(AndroidDevices::inputKeyEvent(4, kActionSerial, false)),
              QStringLiteral("adb couldn't press the key."));
    EXPECT_EQ(test::finish(AndroidDevices::inputKeyEvent(4, QStringLiteral("gone"), false)),
              QStringLiteral("error: device 'gone' not found"));
}

TEST_F(AndroidDeviceActionTest, RotationWrapsToQuarterTurnsAndFallsBackToSettings)
{
    // Turns wrap at four: 5 becomes 1. A working wm is enough, so the settings tool isn't touched.
    EXPECT_EQ(test::finish(AndroidDevices::rotate(5, kActionSerial)), std::nullopt);
    EXPECT_EQ(sdk.calls(QStringLiteral("wm")).last().args,
              (QStringList{QStringLiteral("user-rotation"), QStringLiteral("lock"), QStringLiteral("1")}));
    EXPECT_TRUE(sdk.calls(QStringLiteral("settings")).isEmpty());

    // The answer is set without an exit status, so the fallback has to be triggered by the printed
    // text.
    sdk.setAnswer(kActionSerial, QStringLiteral("wm"), "Unknown command: user-rotation\n");
    // -1 has to become 3, while the C++ expression -1 % 4 gives -1; a plain remainder would send a
    // negative rotation.
    EXPECT_EQ(test::finish(AndroidDevices::rotate(-1, kActionSerial)), std::nullopt);
    const QList<test::FakeAdbCall> settings = sdk.calls(QStringLiteral("settings"));
    // The first rotation made no settings calls, so both belong to this one. The second call
    // stores the quarter turn.
    ASSERT_EQ(settings.size(), 2);
    EXPECT_EQ(settings.at(1).args,
              (QStringList{QStringLiteral("put"), QStringLiteral("system"), QStringLiteral("user_rotation"),
                           QStringLiteral("3")}));

    // The wm answer is still the unknown command, so this rotation goes through settings as well
    // and fails there.
    sdk.setAnswer(kActionSerial, QStringLiteral("settings.exit"), "1");
    EXPECT_EQ(test::finish(AndroidDevices::rotate(0, kActionSerial)),
              QStringLiteral("adb couldn't rotate the device."));
}

struct HostileUrlCase {
    const char *name;
    const char *url;
};

// Takes the device setup from the action fixture and adds the parameter, which TEST_P needs,
// through the interface class.
class AndroidOpenUrlTest : public AndroidDeviceActionTest, public testing::WithParamInterface<HostileUrlCase> {};

// The address reaches the activity manager as one argument, whatever quotes and shell words it holds.
TEST_P(AndroidOpenUrlTest, TheAddressArrivesIntact)
{
    const QString url = QString::fromUtf8(GetParam().url);
    EXPECT_EQ(test::finish(AndroidDevices::openURL(url, kActionSerial)), std::nullopt);
    const QList<test::FakeAdbCall> starts = sdk.calls(QStringLiteral("am"));
    ASSERT_EQ(starts.size(), 1);
    // Compared as a list rather than as joined text: an address split at a space or changed by a
    // shell would give different entries.
    EXPECT_EQ(starts.first().args,
              (QStringList{QStringLiteral("start"), QStringLiteral("-a"), QStringLiteral("android.intent.action.VIEW"),
                           QStringLiteral("-d"), url}));
    // The commandWords address contains four kill commands, in a substitution, in backticks and
    // behind operators; a call recorded here would mean that a shell ran one of them.
    EXPECT_TRUE(sdk.calls(QStringLiteral("kill")).isEmpty());
}

// googletest builds the test names from what test::caseName returns, and those names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AndroidOpenUrlTest,
                         testing::Values(HostileUrlCase{"plain", "https://example.com/a?b=c&d=e"},
                                         HostileUrlCase{"apostrophe", "myapp://open?title=it's"},
                                         HostileUrlCase{"commandWords", "x://$(kill 1); `kill 2` && kill 3 | kill 4"},
                                         HostileUrlCase{"quotesAndBackslash", "x://\"a\"\\'b'\n"}),
                         test::caseName);

TEST_F(AndroidDeviceActionTest, AnActivityManagerErrorIsTheMessage)
{
    // The failure shows only in the printed text, as no exit status is set. The message is the
    // Error line alone, without the Starting line before it.
    sdk.setAnswer(
        kActionSerial, QStringLiteral("am"),
        "Starting: Intent { act=android.intent.action.VIEW }\nError: Activity not started, unable to resolve Intent\n");
    EXPECT_EQ(test::finish(AndroidDevices::openURL(QStringLiteral("nothing://x"), kActionSerial)),
              QStringLiteral("Error: Activity not started, unable to resolve Intent"));
}

} // namespace
} // namespace bramblet
