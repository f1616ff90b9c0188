#include "devices/DeviceTestSupport.h"

#include "devices/AndroidAgentTools.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>

namespace bramblet {
namespace {

struct ScaleCase {
    const char *name;
    QSizeF screen;
    int scale;
    QSizeF image;
};

class AndroidScreenshotScaleTest : public testing::TestWithParam<ScaleCase> {};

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
    const AndroidAgentTools::TouchSpace space{{1080, 2400}, {360, 800}};
    EXPECT_EQ(AndroidAgentTools::devicePoint(360, 800, space), QPoint(1079, 2399));
    EXPECT_EQ(AndroidAgentTools::devicePoint(0, 0, space), QPoint(0, 0));
    EXPECT_EQ(AndroidAgentTools::devicePoint(100.5, 10, space), QPoint(302, 30));
    EXPECT_EQ(AndroidAgentTools::devicePoint(360.5, 10, space), std::nullopt);
    EXPECT_EQ(AndroidAgentTools::outsideMessage(360.5, 10, space),
              QStringLiteral("(360.5, 10) is outside the last screenshot, which is 360×800 px. Take a new screenshot "
                             "if the device was rotated."));
    EXPECT_EQ(AndroidAgentTools::formatDeviceCoordinate(-3), QStringLiteral("-3"));
    EXPECT_EQ(AndroidAgentTools::formatDeviceCoordinate(0.25), QStringLiteral("0.2"));
}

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

class AndroidAgentToolCallTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk.addDevice(serial);
        sdk.setAnswer(serial, QStringLiteral("screencap"), screenPng(1080, 2400));
        AndroidAgentTools::forgetScreenSize(serial);
    }
    QStringList inputs() const
    {
        QStringList lines;
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("input")))
            lines << call.args.join(u' ');
        return lines;
    }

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
    ASSERT_EQ(shot.content.size(), 2);
    const QJsonObject image = shot.content.at(1).toObject();
    EXPECT_EQ(image.value(u"mimeType").toString(), QStringLiteral("image/jpeg"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromBase64(image.value(u"data").toString().toLatin1()), "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(360, 800));

    const ToolResult tapped = test::finish(AndroidAgentTools::tap(
        device, QJsonObject{{QStringLiteral("x"), 360}, {QStringLiteral("y"), QStringLiteral("800")}}));
    EXPECT_EQ(tapped.text(), QStringLiteral("Tapped at (360, 800) on Pixel 8. Take a screenshot to see the result."));
    EXPECT_EQ(inputs(), QStringList{QStringLiteral("tap 1079 2399")});
    // One screenshot: the tap used the stored size.
    int screencaps = 0;
    for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("adb")))
        screencaps += call.args.value(1) == u"screencap" ? 1 : 0;
    EXPECT_EQ(screencaps, 1);
}

TEST_F(AndroidAgentToolCallTest, LongPressesAndSwipesKeepTheirBounds)
{
    test::finish(AndroidAgentTools::tap(
        device,
        QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 10}, {QStringLiteral("duration_ms"), 0.9}}));
    const ToolResult held = test::finish(AndroidAgentTools::tap(
        device,
        QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 10}, {QStringLiteral("duration_ms"), 25000}}));
    EXPECT_TRUE(held.text().startsWith(u"Pressed for 10000 ms at (10, 10)"));
    test::finish(AndroidAgentTools::swipe(device,
                                          QJsonObject{{QStringLiteral("from_x"), 0},
                                                      {QStringLiteral("from_y"), 0},
                                                      {QStringLiteral("to_x"), 1},
                                                      {QStringLiteral("to_y"), 1},
                                                      {QStringLiteral("duration_ms"), 10}}));
    EXPECT_EQ(inputs(),
              (QStringList{QStringLiteral("tap 30 30"), QStringLiteral("swipe 30 30 30 30 10000"),
                           QStringLiteral("swipe 0 0 3 3 50")}));
    const ToolResult outside = test::finish(AndroidAgentTools::swipe(device,
                                                                     QJsonObject{{QStringLiteral("from_x"), 0},
                                                                                 {QStringLiteral("from_y"), 0},
                                                                                 {QStringLiteral("to_x"), 999},
                                                                                 {QStringLiteral("to_y"), 1}}));
    EXPECT_TRUE(outside.isError);
    EXPECT_TRUE(outside.text().startsWith(u"(999, 1) is outside"));
    EXPECT_TRUE(test::finish(AndroidAgentTools::tap(device, QJsonObject{{QStringLiteral("x"), 1}})).isError);
}

TEST_F(AndroidAgentToolCallTest, TypingRunsOneShellLine)
{
    const ToolResult typed =
        test::finish(AndroidAgentTools::type(device, QJsonObject{{QStringLiteral("text"), QStringLiteral("a\tb c")}}));
    EXPECT_EQ(typed.text(),
              QStringLiteral("Typed 5 characters on Pixel 8. The text goes to the focused text field; tap one first."));
    EXPECT_EQ(inputs(),
              (QStringList{QStringLiteral("text a"), QStringLiteral("keyevent 61"), QStringLiteral("text b%sc")}));
}

// Without a way to paste on the device, a text adb cannot type is an error, not "Pasted".
TEST_F(AndroidAgentToolCallTest, TextAdbCannotTypeIsAnErrorAndNothingIsTyped)
{
    const ToolResult typed =
        test::finish(AndroidAgentTools::type(device, QJsonObject{{QStringLiteral("text"), QStringLiteral("\u00e9")}}));
    EXPECT_TRUE(typed.isError);
    EXPECT_EQ(typed.text(), QStringLiteral("device_type can type only ASCII through adb. Nothing was typed."));
    EXPECT_TRUE(inputs().isEmpty());
}

TEST_F(AndroidAgentToolCallTest, KeysAndCombinationsReachTheDevice)
{
    EXPECT_EQ(
        test::finish(AndroidAgentTools::pressKey(device, QJsonObject{{QStringLiteral("key"), QStringLiteral("HOME")}}))
            .text(),
        QStringLiteral("Pressed HOME on Pixel 8."));
    const ToolResult combo = test::finish(
        AndroidAgentTools::pressKey(device,
                                    QJsonObject{{QStringLiteral("key"), QStringLiteral("tab")},
                                                {QStringLiteral("modifiers"), QJsonArray{QStringLiteral("Shift")}}}));
    EXPECT_EQ(combo.text(), QStringLiteral("Pressed Shift+tab on Pixel 8."));
    EXPECT_EQ(test::finish(AndroidAgentTools::home(device)).text(),
              QStringLiteral("Went to the home screen on Pixel 8."));
    EXPECT_EQ(inputs(),
              (QStringList{QStringLiteral("keyevent 3"), QStringLiteral("keycombination 59 61"),
                           QStringLiteral("keyevent 3")}));

    const ToolResult unknown =
        test::finish(AndroidAgentTools::pressKey(device, QJsonObject{{QStringLiteral("key"), QStringLiteral("f1")}}));
    EXPECT_TRUE(unknown.isError);
    EXPECT_TRUE(
        unknown.text().startsWith(u"Unknown key \"f1\". Keys: app_switch, back, backspace, delete, down, enter, "
                                  "escape, forward_delete, home, left,"));
    const ToolResult badModifier = test::finish(
        AndroidAgentTools::pressKey(device,
                                    QJsonObject{{QStringLiteral("key"), QStringLiteral("a")},
                                                {QStringLiteral("modifiers"), QJsonArray{QStringLiteral("fn")}}}));
    EXPECT_EQ(badModifier.text(), QStringLiteral("Unknown modifier \"fn\". Modifiers: shift, alt, control, meta."));

    sdk.setAnswer(serial, QStringLiteral("input"), "Error: Unknown command: keycombination\n");
    const ToolResult old = test::finish(
        AndroidAgentTools::pressKey(device,
                                    QJsonObject{{QStringLiteral("key"), QStringLiteral("c")},
                                                {QStringLiteral("modifiers"), QJsonArray{QStringLiteral("ctrl")}}}));
    EXPECT_TRUE(old.isError);
    EXPECT_EQ(old.text(), QStringLiteral("Error: Unknown command: keycombination"));
}

} // namespace
} // namespace bramblet
