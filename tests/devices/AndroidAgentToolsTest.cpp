/*
 * Drives the Android agent tools against a fake SDK and compares both the text an agent reads and
 * the commands that reached the device. Plain function tests first pin down the scaling between
 * screenshot and device pixels. The fixture then supplies a 1080×2400 screen, which the tools
 * shrink by 3 to 360×800, so the expected tap coordinates are three times those passed in. A
 * screen size is remembered per serial between calls: a screenshot stores it, taps reuse it and a
 * rotation discards it. The fixture therefore clears it before each test.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidAgentTools.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>

namespace bramblet {
namespace {

// One screen size in device pixels, with the whole-number divisor and the image size expected from
// it.
struct ScaleCase {
    const char *name;
    QSizeF screen;
    int scale;
    QSizeF image;
};

class AndroidScreenshotScaleTest : public testing::TestWithParam<ScaleCase> {};

// The divisor is the smallest whole number that brings the longer side to 1000 or less: 2400 / 2
// is 1200, still too long, so the phone uses 3 and gets 800. A side of exactly 1000 stays at scale
// 1. Halves round up, so 1001×3 at scale 2 turns 500.5 and 1.5 into 501 and 2.
TEST_P(AndroidScreenshotScaleTest, TheLongerSideStaysWithinAThousandPixels)
{
    EXPECT_EQ(AndroidAgentTools::imageScale(GetParam().screen), GetParam().scale);
    EXPECT_EQ(AndroidAgentTools::imageSize(GetParam().screen), GetParam().image);
}

INSTANTIATE_TEST_SUITE_P(Cases, AndroidScreenshotScaleTest,
                         testing::Values(ScaleCase{"phone", {1080, 2400}, 3, {360, 800}},
                                         ScaleCase{"largePhone", {1440, 3120}, 4, {360, 780}},
                                         ScaleCase{"small", {800, 1000}, 1, {800, 1000}},
                                         ScaleCase{"oddHalves", {1001, 3}, 2, {501, 2}}),
                         test::caseName);

TEST(AndroidAgentToolsTest, ImagePointsMapOntoDevicePixels)
{
    // The device screen comes first and the screenshot image second, giving a factor of 3 on both
    // axes.
    const AndroidAgentTools::TouchSpace space{{1080, 2400}, {360, 800}};
    // The far edge of the image is accepted but would map to 1080 and 2400, one past the last
    // pixel, so the result is held at 1079 and 2399.
    EXPECT_EQ(AndroidAgentTools::devicePoint(360, 800, space), QPoint(1079, 2399));
    EXPECT_EQ(AndroidAgentTools::devicePoint(0, 0, space), QPoint(0, 0));
    // 100.5 × 3 is 301.5, which rounds to 302.
    EXPECT_EQ(AndroidAgentTools::devicePoint(100.5, 10, space), QPoint(302, 30));
    // Half a pixel beyond the width of 360 already counts as outside and gives no point, in
    // contrast to the edge itself.
    EXPECT_EQ(AndroidAgentTools::devicePoint(360.5, 10, space), std::nullopt);
    EXPECT_EQ(AndroidAgentTools::outsideMessage(360.5, 10, space),
              QStringLiteral("(360.5, 10) is outside the last screenshot, which is 360×800 px. Take a new screenshot "
                             "if the device was rotated."));
    EXPECT_EQ(AndroidAgentTools::formatDeviceCoordinate(-3), QStringLiteral("-3"));
    // One decimal is kept. 0.25 lies exactly between 0.2 and 0.3 and is expected as 0.2, while
    // whole numbers such as -3 print without a decimal.
    EXPECT_EQ(AndroidAgentTools::formatDeviceCoordinate(0.25), QStringLiteral("0.2"));
}

// Builds a real PNG, because the screenshot tool has to decode what screencap returns before it
// can scale it and encode it as JPEG.
QByteArray screenPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Each test gets its own fixture object, so the fake SDK starts with an empty call log. What isn't
// fresh is the screen size that AndroidAgentTools remembers.
class AndroidAgentToolCallTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk.addDevice(serial);
        sdk.setAnswer(serial, QStringLiteral("screencap"), screenPng(1080, 2400));
        // The tests share one serial, so a size stored by an earlier test would otherwise let a
        // tap skip its screenshot and make the result depend on test order.
        AndroidAgentTools::forgetScreenSize(serial);
    }
    // Gives the arguments of the input commands in the order they were sent, without the word
    // "input" itself, for example "tap 30 30".
    QStringList inputs() const
    {
        QStringList lines;
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("input")))
            lines << call.args.join(u' ');
        return lines;
    }

    // Must be declared before device, whose initializer copies it; members are initialized in
    // declaration order.
    const QString serial = QStringLiteral("emulator-5554");
    const AndroidDevice device{QStringLiteral("Pixel_8"),     QStringLiteral("Pixel 8"),   serial, true,
                               AndroidDevice::State::running, QStringLiteral("Android 14")};
    test::FakeAndroidSdk sdk;
};

TEST_F(AndroidAgentToolCallTest, TheScreenshotIsScaledAndItsSizeKeptForTaps)
{
    const ToolResult shot = test::finish(AndroidAgentTools::screenshot(device));
    ASSERT_FALSE(shot.isError) << qPrintable(shot.text());
    EXPECT_EQ(shot.text(),
              QStringLiteral("Screenshot of Pixel 8 (Android 14), portrait.\nImage: 360×800 px, 1 image px = 3 "
                             "device px. Pass these coordinates as x/y to device_tap and device_swipe."));
    // The text comes first and the image second. The assertion stops the test here, as the access
    // to index 1 below needs both.
    ASSERT_EQ(shot.content.size(), 2);
    const QJsonObject image = shot.content.at(1).toObject();
    EXPECT_EQ(image.value(u"mimeType").toString(), QStringLiteral("image/jpeg"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromBase64(image.value(u"data").toString().toLatin1()), "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(360, 800));

    // y is passed as a string on purpose: numbers written as text are accepted like plain ones.
    const ToolResult tapped = test::finish(AndroidAgentTools::tap(
        device, QJsonObject{{QStringLiteral("x"), 360}, {QStringLiteral("y"), QStringLiteral("800")}}));
    EXPECT_EQ(tapped.text(), QStringLiteral("Tapped at (360, 800) on Pixel 8. Take a screenshot to see the result."));
    EXPECT_EQ(inputs(), QStringList{QStringLiteral("tap 1079 2399")});
    // One screenshot: the tap used the stored size.
    int screencaps = 0;
    // The log for adb holds full argument lists such as "exec-out screencap -p", so the command
    // name is at index 1. value() returns an empty string for shorter lists instead of failing.
    for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("adb")))
        screencaps += call.args.value(1) == u"screencap" ? 1 : 0;
    EXPECT_EQ(screencaps, 1);
}

TEST_F(AndroidAgentToolCallTest, LongPressesAndSwipesKeepTheirBounds)
{
    // A duration below one millisecond is treated as a plain tap. No screenshot came before it, so
    // the tool has to measure the screen itself to turn 10 into 30.
    test::finish(AndroidAgentTools::tap(
        device,
        QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 10}, {QStringLiteral("duration_ms"), 0.9}}));
    // 25000 ms is cut to 10000, and the reply reports the shortened time. The press is sent as a
    // swipe that starts and ends at the same point.
    const ToolResult held = test::finish(AndroidAgentTools::tap(
        device,
        QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 10}, {QStringLiteral("duration_ms"), 25000}}));
    EXPECT_TRUE(held.text().startsWith(u"Pressed for 10000 ms at (10, 10)"));
    // 10 ms is raised to the minimum of 50. The end point (1, 1) becomes device pixel (3, 3).
    test::finish(AndroidAgentTools::swipe(device,
                                          QJsonObject{{QStringLiteral("from_x"), 0},
                                                      {QStringLiteral("from_y"), 0},
                                                      {QStringLiteral("to_x"), 1},
                                                      {QStringLiteral("to_y"), 1},
                                                      {QStringLiteral("duration_ms"), 10}}));
    EXPECT_EQ(inputs(),
              (QStringList{QStringLiteral("tap 30 30"), QStringLiteral("swipe 30 30 30 30 10000"),
                           QStringLiteral("swipe 0 0 3 3 50")}));
    // The start is valid and only the end lies outside, so the message must name the end point.
    const ToolResult outside = test::finish(AndroidAgentTools::swipe(device,
                                                                     QJsonObject{{QStringLiteral("from_x"), 0},
                                                                                 {QStringLiteral("from_y"), 0},
                                                                                 {QStringLiteral("to_x"), 999},
                                                                                 {QStringLiteral("to_y"), 1}}));
    EXPECT_TRUE(outside.isError);
    EXPECT_TRUE(outside.text().startsWith(u"(999, 1) is outside"));
    // A tap without y is an error; the missing coordinate isn't filled in.
    EXPECT_TRUE(test::finish(AndroidAgentTools::tap(device, QJsonObject{{QStringLiteral("x"), 1}})).isError);
}

TEST_F(AndroidAgentToolCallTest, TypingRunsOneShellLine)
{
    const ToolResult typed =
        test::finish(AndroidAgentTools::type(device, QJsonObject{{QStringLiteral("text"), QStringLiteral("a\tb c")}}));
    // The count covers the characters of the given text, tab and space included, not the commands
    // used to type them.
    EXPECT_EQ(typed.text(),
              QStringLiteral("Typed 5 characters on Pixel 8. The text goes to the focused text field; tap one first."));
    // The tab can't go through "input text", so it splits the text and is sent as key code 61. The
    // space is written as %s, which "input text" turns back into a space.
    EXPECT_EQ(inputs(),
              (QStringList{QStringLiteral("text a"), QStringLiteral("keyevent 61"), QStringLiteral("text b%sc")}));
}

// Without a way to paste on the device, a text adb cannot type is an error, not "Pasted".
TEST_F(AndroidAgentToolCallTest, TextAdbCannotTypeIsAnErrorAndNothingIsTyped)
{
    const ToolResult typed =
        test::finish(AndroidAgentTools::type(device, QJsonObject{{QStringLiteral("text"), QStringLiteral("\u00e9")}}));
    EXPECT_TRUE(typed.isError);
    EXPECT_EQ(typed.text(),
              QStringLiteral("device_type can type only ASCII through adb. Show Pixel 8 in a Bramblet pane to type "
                             "other characters. Nothing was typed."));
    // The whole text is checked before the first command goes out, so a refused text leaves
    // nothing half typed.
    EXPECT_TRUE(inputs().isEmpty());
}

TEST_F(AndroidAgentToolCallTest, KeysAndCombinationsReachTheDevice)
{
    EXPECT_EQ(
        test::finish(AndroidAgentTools::pressKey(device, QJsonObject{{QStringLiteral("key"), QStringLiteral("HOME")}}))
            .text(),
        QStringLiteral("Pressed HOME on Pixel 8."));
    // A key with modifiers goes out as one keycombination command with the modifier first: 59 for
    // Shift, then 61 for Tab. The names are matched without regard to case, but the reply repeats
    // them as they were passed.
    const ToolResult combo = test::finish(
        AndroidAgentTools::pressKey(device,
                                    QJsonObject{{QStringLiteral("key"), QStringLiteral("tab")},
                                                {QStringLiteral("modifiers"), QJsonArray{QStringLiteral("Shift")}}}));
    EXPECT_EQ(combo.text(), QStringLiteral("Pressed Shift+tab on Pixel 8."));
    EXPECT_EQ(test::finish(AndroidAgentTools::home(device)).text(),
              QStringLiteral("Went to the home screen on Pixel 8."));
    // Pressing the HOME key and calling home() lead to the same command, keyevent 3.
    EXPECT_EQ(inputs(),
              (QStringList{QStringLiteral("keyevent 3"), QStringLiteral("keycombination 59 61"),
                           QStringLiteral("keyevent 3")}));

    const ToolResult unknown =
        test::finish(AndroidAgentTools::pressKey(device, QJsonObject{{QStringLiteral("key"), QStringLiteral("f1")}}));
    EXPECT_TRUE(unknown.isError);
    // Only the start is compared, since the list of keys goes on after "left".
    EXPECT_TRUE(
        unknown.text().startsWith(u"Unknown key \"f1\". Keys: app_switch, back, backspace, delete, down, enter, "
                                  "escape, forward_delete, home, left,"));
    const ToolResult badModifier = test::finish(
        AndroidAgentTools::pressKey(device,
                                    QJsonObject{{QStringLiteral("key"), QStringLiteral("a")},
                                                {QStringLiteral("modifiers"), QJsonArray{QStringLiteral("fn")}}}));
    EXPECT_EQ(badModifier.text(), QStringLiteral("Unknown modifier \"fn\". Modifiers: shift, alt, control, meta."));

    // Replaces the answer for every later input command with the one of a device that doesn't know
    // keycombination.
    sdk.setAnswer(serial, QStringLiteral("input"), "Error: Unknown command: keycombination\n");
    const ToolResult old = test::finish(
        AndroidAgentTools::pressKey(device,
                                    QJsonObject{{QStringLiteral("key"), QStringLiteral("c")},
                                                {QStringLiteral("modifiers"), QJsonArray{QStringLiteral("ctrl")}}}));
    // The complaint arrives as ordinary command output, so the tool has to recognize it there and
    // pass it on without the line break. Getting this far also shows that "ctrl" is accepted,
    // though the modifier list names only "control".
    EXPECT_TRUE(old.isError);
    EXPECT_EQ(old.text(), QStringLiteral("Error: Unknown command: keycombination"));
}

TEST_F(AndroidAgentToolCallTest, DispatchAnswersByToolName)
{
    // Passes empty arguments and an empty context, which is enough for calls expected to fail
    // before they use either.
    const auto call = [&](const char *tool, AndroidDevice target) {
        return test::finish(AndroidAgentTools::run(QString::fromUtf8(tool), target, {}, {}));
    };
    AndroidDevice stopped = device;
    // The state still says running; the missing serial alone makes the tools answer that the
    // device isn't running.
    stopped.serial.reset();
    // An unknown tool gets the same answer as a real one, which shows that the running check comes
    // before the lookup of the name.
    for (const char *tool : {"screenshot", "nonsense"}) {
        const ToolResult answer = call(tool, stopped);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.text(), QStringLiteral("Pixel 8 isn't running.")) << tool;
    }
    const ToolResult fold = call("fold", device);
    EXPECT_TRUE(fold.isError);
    EXPECT_EQ(fold.text(), QStringLiteral("device_fold only works on an zAvodo Zud."));
    // Neither the stopped device nor the refused fold may have started any command.
    EXPECT_TRUE(sdk.calls().isEmpty());

    // Tool names are matched with case, unlike key names. They are passed without the device_
    // prefix that the message puts before each.
    const ToolResult unknown = call("Tap", device);
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.text(),
              QStringLiteral("Unknown device tool \"Tap\". Tools: device_screenshot, device_tap, device_swipe, "
                             "device_type, device_press_key, device_home, device_rotate, device_fold, "
                             "device_open_url, device_ui_tree, device_settings, device_app."));
    const ToolResult tapped = test::finish(AndroidAgentTools::run(
        QStringLiteral("tap"), device, QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 20}}, {}));
    EXPECT_FALSE(tapped.isError) << tapped.text().toStdString();
    EXPECT_EQ(inputs(), QStringList{QStringLiteral("tap 30 60")});
}

TEST_F(AndroidAgentToolCallTest, RotatingTurnsTheDeviceAndItsPanesAndMeasuresTheScreenAgain)
{
    QList<std::pair<QString, SimulatorOrientation>> turned;
    // Records what the tool reports to the panes instead of turning real ones.
    const AndroidAgentTools::ToolContext context{[&](const QString &id, SimulatorOrientation orientation) {
        turned.append({id, orientation});
    }};
    const ToolResult missing = test::finish(AndroidAgentTools::rotate(
        device, QJsonObject{{QStringLiteral("orientation"), QStringLiteral("sideways")}}, context));
    EXPECT_EQ(missing.text(),
              QStringLiteral("device_rotate needs orientation: portrait, portrait_upside_down, "
                             "landscape_left, landscape_right."));
    // A bad orientation is rejected before anything is sent, and neither device nor panes turn.
    EXPECT_TRUE(sdk.calls().isEmpty());

    // Stores a screen size first; without it, the check at the end would pass even if the rotation
    // forgot to discard anything.
    test::finish(AndroidAgentTools::screenshot(device));
    const ToolResult rotated = test::finish(AndroidAgentTools::rotate(
        device, QJsonObject{{QStringLiteral("orientation"), QStringLiteral("Landscape_Right")}}, context));
    EXPECT_FALSE(rotated.isError) << rotated.text().toStdString();
    EXPECT_EQ(rotated.text(),
              QStringLiteral("Rotated Pixel 8 to landscape_right. Apps that fix their orientation stay "
                             "as they are. Take a new screenshot: coordinates follow the rotation."));
    QStringList wm;
    for (const test::FakeAdbCall &c : sdk.calls(QStringLiteral("wm")))
        wm << c.args.join(u' ');
    EXPECT_EQ(wm, QStringList{QStringLiteral("user-rotation lock 3")});
    // The panes are addressed by device id, Pixel_8, not by the serial that adb uses. The
    // orientation argument landscape_right arrives as topRight.
    EXPECT_EQ(
        turned,
        (QList<std::pair<QString, SimulatorOrientation>>{{QStringLiteral("Pixel_8"), SimulatorOrientation::topRight}}));

    // The size is measured again: the next tap takes a screenshot first.
    const qsizetype shotsBefore = sdk.calls(QStringLiteral("adb")).size();
    test::finish(AndroidAgentTools::tap(device, QJsonObject{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 1}}));
    QStringList after;
    // Skips the commands logged before the tap, so the list starts with what the tap itself
    // caused.
    for (const test::FakeAdbCall &c : sdk.calls(QStringLiteral("adb")).mid(shotsBefore))
        after << c.args.join(u' ');
    EXPECT_EQ(after.first(), QStringLiteral("exec-out screencap -p"));
}

TEST_F(AndroidAgentToolCallTest, OpeningAddresses)
{
    struct Case {
        // A null value stands for a call that leaves the url out.
        QJsonValue url;
        QString answer;
        bool isError;
    };
    // Blank text counts as missing, and text without a scheme is refused instead of being
    // completed. In the last case the outer spaces are trimmed, while the quotes, the semicolon
    // and $(reboot) would mean something to a shell and must come through unchanged.
    const QList<Case> cases{
        {QJsonValue(), QStringLiteral("device_open_url needs url."), true},
        {QStringLiteral("  \t"), QStringLiteral("device_open_url needs url."), true},
        {QStringLiteral("example.com/x"),
         QStringLiteral("\"example.com/x\" has no scheme. Pass a full URL, such as https://example.com or "
                        "myapp://path."),
         true},
        {QStringLiteral("  myapp://path?a='b';$(reboot)  "),
         QStringLiteral("Opened myapp://path?a='b';$(reboot) on Pixel 8."), false},
    };
    for (const Case &c : cases) {
        QJsonObject arguments;
        // Inserting the null would test an explicit null entry, not an absent one.
        if (!c.url.isUndefined() && !c.url.isNull())
            arguments.insert(QStringLiteral("url"), c.url);
        const ToolResult answer = test::finish(AndroidAgentTools::openURL(device, arguments));
        EXPECT_EQ(answer.text(), c.answer);
        EXPECT_EQ(answer.isError, c.isError) << c.answer.toStdString();
    }
    // The address reached the device's activity manager as one argument, quotes and all.
    const QList<test::FakeAdbCall> am = sdk.calls(QStringLiteral("am"));
    // Three of the four cases fail, and they must do so before calling the activity manager.
    ASSERT_EQ(am.size(), 1);
    EXPECT_EQ(am.first().args.last(), QStringLiteral("myapp://path?a='b';$(reboot)"));
}

TEST_F(AndroidAgentToolCallTest, ElementListFromTheDump)
{
    // The button spans 540 to 900 and 1170 to 1290, so its center is (720, 1230) and its size
    // 360×120. Divided by 3 this gives (240, 410) and 120×40, the same units device_tap expects.
    // The status line after the closing tag is part of the output and must not spoil the parsing.
    sdk.setAnswer(serial, QStringLiteral("uiautomator"),
                  "<?xml version='1.0' ?><hierarchy rotation=\"0\"><node class=\"android.widget.Button\" "
                  "package=\"com.example.app\" text=\"OK\" clickable=\"true\" bounds=\"[540,1170][900,1290]\"/>"
                  "</hierarchy>UI hierchary dumped to: /dev/stdout\n");
    const ToolResult listed = test::finish(AndroidAgentTools::uiTree(device, {}));
    EXPECT_FALSE(listed.isError);
    EXPECT_EQ(listed.text(),
              QStringLiteral("Views on Pixel 8 (com.example.app), in pixels of the device_screenshot image (360×800). "
                             "Tap an element at its center with device_tap. What an app draws without Android views "
                             "is listed only as far as the app exposes it to accessibility services.\n\n"
                             "- Button \"OK\" at (240, 410) 120×40, clickable"));

    // Output, error output and exit code are set under separate keys. Together they imitate a dump
    // that gave up waiting for the screen to become idle.
    sdk.setAnswer(serial, QStringLiteral("uiautomator"), "");
    sdk.setAnswer(serial, QStringLiteral("uiautomator.stderr"), "ERROR: could not get idle state.\n");
    sdk.setAnswer(serial, QStringLiteral("uiautomator.exit"), "1");
    const ToolResult animating = test::finish(AndroidAgentTools::uiTree(device, {}));
    EXPECT_TRUE(animating.isError);
    EXPECT_EQ(animating.text(),
              QStringLiteral("The app on Pixel 8 kept animating, so Android couldn't list its views. "
                             "Take a screenshot instead, or try again when the animation stops."));

    // Answers stay in place until replaced, so the failure has to be undone before the next case.
    sdk.setAnswer(serial, QStringLiteral("uiautomator.stderr"), "");
    sdk.setAnswer(serial, QStringLiteral("uiautomator.exit"), "0");
    // Here the command succeeds but prints a sentence instead of XML. The result must still be an
    // error, carrying that sentence without its line break.
    sdk.setAnswer(serial, QStringLiteral("uiautomator"), "null root node returned by UiTestAutomationBridge.\n");
    const ToolResult empty = test::finish(AndroidAgentTools::uiTree(device, {}));
    EXPECT_TRUE(empty.isError);
    EXPECT_EQ(empty.text(), QStringLiteral("null root node returned by UiTestAutomationBridge."));
}

} // namespace
} // namespace bramblet
