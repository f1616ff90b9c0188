/*
 * Checks how AndroidDeviceInput turns text and gestures into input commands and sends them to a
 * device. The first tests cover the text rules without a device: what can be typed, and how text
 * is split and quoted for the shell. The fixture tests then take the input object for a serial and
 * follow its commands through one adb shell to a fake device. An accepted action returns no value,
 * possibly before the device tool has run, so these tests wait for the recorded calls before
 * reading them.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidDeviceInput.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

struct TypeableCase {
    const char *name;
    const char *text;
    bool typeable;
};

class AndroidTypeableTest : public testing::TestWithParam<TypeableCase> {};

TEST_P(AndroidTypeableTest, OnlyWhatInputTextCanType)
{
    EXPECT_EQ(AndroidDeviceInput::isTypeable(QString::fromUtf8(GetParam().text)), GetParam().typeable);
    // refusal() has to give a message exactly when isTypeable() says no, so each case checks the
    // two against each other.
    EXPECT_EQ(AndroidDeviceInput::refusal(QString::fromUtf8(GetParam().text)).has_value(), !GetParam().typeable);
}

// Tab and line feed pass because textCommands() sends them as key events. Carriage return and
// delete are ASCII too, yet are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidTypeableTest,
    testing::Values(TypeableCase{"ascii", "Hello, world! ~", true}, TypeableCase{"tabAndLineFeed", "a\tb\nc", true},
                    TypeableCase{"accented", "caf\xc3\xa9", false}, TypeableCase{"emoji", "\xf0\x9f\x99\x82", false},
                    TypeableCase{"carriageReturn", "a\rb", false}, TypeableCase{"delete", "a\x7f", false}),
    test::caseName);

TEST(AndroidTextCommandsTest, SplitsAtLineEndsTabsAndThreeHundredBytes)
{
    // The apostrophe closes the quoted text, adds an escaped quote and opens it again, and the
    // space becomes %s. The line feed turns into key 66 and the tab into key 61, each as a command
    // between the pieces of text.
    EXPECT_EQ(AndroidDeviceInput::textCommands(QStringLiteral("it's ok\nnext\tlast")),
              (QStringList{QStringLiteral("input text 'it'\\''s%sok'"), QStringLiteral("input keyevent 66"),
                           QStringLiteral("input text 'next'"), QStringLiteral("input keyevent 61"),
                           QStringLiteral("input text 'last'")}));
    // One character over the limit: 300 go into the first command and the last one into a second.
    // Empty text gives no command at all.
    const QStringList long301 = AndroidDeviceInput::textCommands(QString(301, u'x'));
    ASSERT_EQ(long301.size(), 2);
    EXPECT_EQ(long301.at(0), QStringLiteral("input text '") + QString(300, u'x') + u'\'');
    EXPECT_EQ(long301.at(1), QStringLiteral("input text 'x'"));
    EXPECT_TRUE(AndroidDeviceInput::textCommands(QString()).isEmpty());
}

TEST(AndroidTextCommandsTest, HostileTextStaysText)
{
    // The first sample tries to close the quote that textCommands() opens; without escaping, kill
    // 1 would become a command of its own.
    for (const char *text : {"'; kill 1; '", "$(kill 2)", "`kill 3`", "a\\'b\"c", "%s $HOME & | ;"}) {
        for (const QString &command : AndroidDeviceInput::textCommands(QString::fromUtf8(text)))
            EXPECT_TRUE(test::shellAccepts(command)) << text;
    }
}

class AndroidDeviceInputTest : public testing::Test {
protected:
    void SetUp() override { sdk.addDevice(serial); }
    // googletest calls this before it destroys the fixture's members, so the inputs are stopped
    // while the fake SDK still exists.
    void TearDown() override { AndroidDeviceInput::stopAll(); }
    // Reads the recorded calls anew each time, which lets waitUntil() poll it.
    QList<test::FakeAdbCall> inputCalls() const { return sdk.calls(QStringLiteral("input")); }

    const QString serial = QStringLiteral("R58M12ABC");
    test::FakeAndroidSdk sdk;
};

TEST_F(AndroidDeviceInputTest, OneShellCarriesTapsKeysAndText)
{
    AndroidDeviceInput *input = AndroidDeviceInput::forSerial(serial);
    EXPECT_EQ(input->tap({100, 200}), std::nullopt);
    EXPECT_EQ(input->swipe({1, 2}, {3, 4}, 250), std::nullopt);
    EXPECT_EQ(input->pressKey(4), std::nullopt);
    // The held keys come first and the pressed key last, giving 113 31.
    EXPECT_EQ(input->pressKeyCombination({113}, 31), std::nullopt);
    EXPECT_EQ(input->type(QStringLiteral("hi there; $(kill 1)")), std::nullopt);
    // The actions above may return before the fake tool has recorded them, so the list is read
    // only once all five are there.
    ASSERT_TRUE(test::waitUntil([&] { return inputCalls().size() == 5; }));
    const QList<test::FakeAdbCall> calls = inputCalls();
    EXPECT_EQ(calls.at(0).args, (QStringList{QStringLiteral("tap"), QStringLiteral("100"), QStringLiteral("200")}));
    EXPECT_EQ(calls.at(1).args.join(u' '), QStringLiteral("swipe 1 2 3 4 250"));
    EXPECT_EQ(calls.at(2).args.join(u' '), QStringLiteral("keyevent 4"));
    EXPECT_EQ(calls.at(3).args.join(u' '), QStringLiteral("keycombination 113 31"));
    // Each space is sent as %s, even inside the $(kill 1) part, and the whole text stays one
    // argument.
    EXPECT_EQ(calls.at(4).args, (QStringList{QStringLiteral("text"), QStringLiteral("hi%sthere;%s$(kill%s1)")}));
    EXPECT_TRUE(sdk.calls(QStringLiteral("kill")).isEmpty());
    // One adb process for all of it.
    EXPECT_EQ(sdk.calls(QStringLiteral("adb")).size(), 1);
}

// A paste of "é" has no way to the device: it is refused and nothing reaches the device.
TEST_F(AndroidDeviceInputTest, TextAdbCannotTypeIsRefused)
{
    AndroidDeviceInput *input = AndroidDeviceInput::forSerial(serial);
    EXPECT_EQ(input->type(QStringLiteral("\u00e9")),
              QStringLiteral("adb can type only ASCII letters, digits and punctuation; nothing was typed."));
    // This tap marks the end of the wait. Had any of the refused text been sent, it would have
    // come before the tap in the recorded calls.
    EXPECT_EQ(input->tap({1, 1}), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return inputCalls().size() == 1; }));
    EXPECT_EQ(inputCalls().first().args.first(), QStringLiteral("tap"));
}

TEST_F(AndroidDeviceInputTest, WithoutAdbInputSaysSo)
{
    // Empty tool paths mean that no adb is known, so the action returns the reason at once and
    // there is nothing to wait for.
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    EXPECT_EQ(AndroidDeviceInput::forSerial(serial)->tap({1, 1}), QStringLiteral("adb isn't installed."));
}

} // namespace
} // namespace bramblet
