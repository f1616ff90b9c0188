// The Android screen view over a real screen stream: the fake adb records a clip made by ffmpeg,
// the view decodes and draws it, maps the pointer to device pixels and turns clicks, drags,
// trackpad swipes and keys into the device's input. The frame behind the picture and its shape.

#include "device_panes/AndroidScreenView.h"
#include "DeviceTestSupport.h"
#include "Snapshot.h"
#include "device_panes/DeviceFrameLayer.h"
#include "devices/AndroidDeviceInput.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bramblet;

namespace {

// Checks the screen view at two levels. Geometry tests hand a bare view its video size and compare
// rectangles and points, with no device behind it. Fixture tests stream a clip through a fake adb,
// wait for the first picture, send Qt events to the view and compare what reaches its input
// callbacks. Most of those callbacks come from a recorder that writes each call as one line of
// text, so order and count are checked together with the values. The recorder has to outlive the
// view that holds its callbacks.
struct ScreenInputRecord {
    QStringList calls;
    AndroidScreenInput input()
    {
        // The callbacks capture this, so the record must stay at its address while a view uses
        // them. The tests declare it before the view, which is therefore destroyed first. Each
        // callback returns an empty optional.
        AndroidScreenInput in;
        in.tap = [this](QPoint at) {
            calls << QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y());
            return std::optional<QString>();
        };
        // The third argument is left unnamed and out of the text, so expectations cover only the
        // two end points.
        in.swipe = [this](QPoint from, QPoint to, int) {
            calls << QStringLiteral("swipe %1 %2 %3 %4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y());
            return std::optional<QString>();
        };
        in.pressKey = [this](int code) {
            calls << QStringLiteral("key %1").arg(code);
            return std::optional<QString>();
        };
        in.pressKeyCombination = [this](const QList<int> &modifiers, int code) {
            QStringList parts;
            for (int m : modifiers) {
                parts << QString::number(m);
            }
            // Modifier codes are joined with a plus before the key code: modifier 113 with key 31
            // reads "combo 113 31".
            calls << QStringLiteral("combo %1 %2").arg(parts.join(u'+')).arg(code);
            return std::optional<QString>();
        };
        in.type = [this](const QString &text) {
            calls << QStringLiteral("type ") + text;
            return std::optional<QString>();
        };
        return in;
    }
};

// Idle stops run when the test says; at the end every stream and input shell is gone.
class ScreenViewStreams {
public:
    ScreenViewStreams()
    {
        // The hook drops the callback it is given, so delayed work handed to it does not run
        // during a test.
        AndroidScreenStream::setLaterForTesting([](std::chrono::milliseconds, std::function<void()>) {});
    }
    ~ScreenViewStreams()
    {
        // Streams and input shells are stopped while the hook is still in place; the empty
        // function then removes it for later tests.
        AndroidScreenStream::stopAll();
        AndroidDeviceInput::stopAll();
        AndroidScreenStream::setLaterForTesting({});
    }
};

class AndroidScreenViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        clip = test::h264Clip(240, 480, 10, 5);
        // Skipping in SetUp also keeps the test body from running, so the tests can rely on a
        // non-empty clip.
        if (clip.isEmpty()) {
            GTEST_SKIP() << "ffmpeg with an H.264 encoder is not installed";
        }
        sdk.addDevice(serial);
        sdk.setAnswer(serial, QStringLiteral("screenrecord.h264"), clip);
        sdk.setAnswer(serial, QStringLiteral("screenrecord.hold"), "1");
    }
    // A shown, active view 300 x 600 with its first picture: the video is 240 x 480, so with the
    // frame the picture is 287 x 575 (scale 1.1975) at (7, 13).
    std::unique_ptr<AndroidScreenView> shownView(AndroidScreenInput input)
    {
        auto view = std::make_unique<AndroidScreenView>(serial, std::move(input));
        view->resize(300, 600);
        view->setShape(DeviceScreenShape{0.1, true});
        view->show();
        view->setActive(true);
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // timeout the view is still handed back, with the failure recorded.
        EXPECT_TRUE(test::waitUntil([&] { return view->hasPicture(); }));
        return view;
    }

    const QString serial = QStringLiteral("emulator-5554");
    // Members are destroyed in reverse order, so streams, declared after sdk, stops the streams
    // and shells while the fake SDK still exists.
    test::FakeAndroidSdk sdk;
    ScreenViewStreams streams;
    QByteArray clip;
};

} // namespace

TEST(DeviceFrameLayer, StartsHiddenAndSizesItsBezelForThePicture)
{
    DeviceFrameLayer frame;
    EXPECT_TRUE(frame.isHidden());
    EXPECT_EQ(DeviceFrameLayer::backgroundColor(), QColor::fromRgbF(0.055f, 0.055f, 0.065f));
    EXPECT_EQ(DeviceFrameLayer::borderColor(), QColor::fromRgbF(0.36f, 0.36f, 0.39f));

    frame.update(true, 402, 874, 0.1);
    EXPECT_FALSE(frame.isHidden());
    // The bezel is added on both sides: 402 + 2 * 11 = 424 and 874 + 2 * 11 = 896. The corner
    // radius grows by the same 11, from 40.2 to 51.2.
    EXPECT_EQ(frame.bounds(), QRectF(0, 0, 424, 896)); // bezel 11
    EXPECT_DOUBLE_EQ(frame.cornerRadius(), 0.1 * 402 + 11);
    EXPECT_DOUBLE_EQ(frame.borderWidth(), 11 * 5.0 / 66.0);
    // A tiny picture still gets a bezel of 1.
    EXPECT_DOUBLE_EQ(DeviceFrameLayer::bezel(20, 40), 1);

    frame.update(false, 402, 874, 0.1);
    EXPECT_TRUE(frame.isHidden());
}

TEST(DeviceScreenShape, EqualOnlyWithTheSameShareAndFrame)
{
    EXPECT_EQ((DeviceScreenShape{0.1, true}), (DeviceScreenShape{0.1, true}));
    EXPECT_NE((DeviceScreenShape{0.1, true}), (DeviceScreenShape{0.1, false}));
    // The share compares as a plain double does: both zeros are equal, and a NaN differs even from
    // itself.
    EXPECT_EQ((DeviceScreenShape{0.0, true}), (DeviceScreenShape{-0.0, true}));
    const DeviceScreenShape notANumber{std::numeric_limits<double>::quiet_NaN(), true};
    EXPECT_NE(notANumber, notANumber);
}

struct VideoRectCase {
    const char *name;
    QSize view;
    bool showsFrame;
    double margin;
    QRect expected;
};

class AndroidScreenViewRect : public testing::TestWithParam<VideoRectCase> {};

TEST_P(AndroidScreenViewRect, FitsThePictureAtTheDevicesAspectRatio)
{
    const VideoRectCase &c = GetParam();
    AndroidScreenView view(QStringLiteral("serial"), AndroidScreenInput{});
    view.resize(c.view);
    view.setShape(DeviceScreenShape{0, c.showsFrame});
    view.setMargin(c.margin);
    // Passing the size in directly stands in for a stream, so these cases need neither adb nor
    // ffmpeg.
    view.screenVideoSizeChanged(QSize(1080, 2400));
    ASSERT_TRUE(view.videoRect().has_value());
    EXPECT_EQ(*view.videoRect(), c.expected);
}

// Without a frame, 600 / 2400 gives scale 0.25, so the picture is 270 wide and starts at (600 -
// 270) / 2 = 165. With margin 12 the height left is 576, the scale 0.24 and the width 259; the
// left edge of 170.5 becomes 171.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidScreenViewRect,
    testing::Values(VideoRectCase{"withoutFrameFillsTheHeight", {600, 600}, false, 0, {165, 0, 270, 600}},
                    // The frame takes 11/402 of the shorter side on each side; halves round outwards.
                    VideoRectCase{"frameShrinksThePicture", {600, 600}, true, 0, {169, 8, 263, 585}},
                    VideoRectCase{"marginOnEverySide", {600, 600}, false, 12, {171, 12, 259, 576}},
                    // A margin wider than half the view leaves 1 point to fit into.
                    VideoRectCase{"hugeMarginLeavesOnePoint", {100, 600}, false, 80, {50, 299, 1, 2}}),
    test::caseName);

TEST(AndroidScreenViewPoints, NearbyPointsLandOnTheEdgeAndFarOnesOnNothing)
{
    AndroidScreenView view(QStringLiteral("serial"), AndroidScreenInput{});
    view.resize(600, 600);
    view.setShape(DeviceScreenShape{0, false});
    EXPECT_FALSE(view.devicePoint({300, 300}, true).has_value()); // no video size yet
    view.screenVideoSizeChanged(QSize(1080, 2400));
    const QRect picture = *view.videoRect();

    // The picture is 270 x 600 at x 165, so y 300 maps to row 300 * 2400 / 600 = 1200. A point 20
    // outside is pulled to column 0, while one 30 outside gives nothing.
    EXPECT_EQ(view.devicePoint(QPointF(picture.left() - 20, 300), false), QPoint(0, 1200));
    EXPECT_FALSE(view.devicePoint(QPointF(picture.left() - 30, 300), false).has_value());
    // With true as the second argument, distance does not matter: the point is clamped to the last
    // pixel, which is one less than the video size each way.
    EXPECT_EQ(view.devicePoint(QPointF(picture.right() + 200, picture.bottom() + 200), true), QPoint(1079, 2399));
    EXPECT_EQ(view.devicePoint(QPointF(picture.left(), picture.top()), false), QPoint(0, 0));
    // NaN has no nearest edge, so even the clamping form must return nothing.
    EXPECT_FALSE(view.devicePoint(QPointF(std::nan(""), 10), true).has_value());
}

TEST_F(AndroidScreenViewTest, ShowsTheStreamsPictureOnceAndStopsWhenInactive)
{
    ScreenInputRecord record;
    int surfaces = 0;
    auto view = std::make_unique<AndroidScreenView>(serial, record.input());
    // A loss counts -100, so the sum is 1 only after exactly one gain and no loss; a gain, a loss
    // and a gain would give -98.
    view->onSurfaceChange = [&](bool has) { surfaces += has ? 1 : -100; };
    view->resize(300, 600);
    view->show();
    EXPECT_FALSE(view->isStreaming()); // shown but not active
    view->setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return view->hasPicture(); }));
    EXPECT_EQ(view->videoSize(), QSize(240, 480));
    EXPECT_EQ(surfaces, 1);
    EXPECT_FALSE(view->frameLayer().isHidden());

    // The picture is drawn where the view says it is.
    const QImage drawn = view->grab().toImage();
    const QRect picture = *view->videoRect();
    EXPECT_NE(drawn.pixelColor(picture.center()), QColor(Qt::black));
    test::saveSnapshot(drawn, QStringLiteral("AndroidScreenView-streaming"));

    view->setActive(false);
    EXPECT_FALSE(view->isStreaming());
    // Going inactive must remove the view as an observer, not just change its own flag. The stream
    // object is still looked up by serial here.
    EXPECT_EQ(AndroidScreenStream::existing(serial)->observerCount(), 0);
    view->setActive(true);
    EXPECT_TRUE(view->isStreaming());
    view->hide();
    EXPECT_FALSE(view->isStreaming());
}

TEST_F(AndroidScreenViewTest, ClicksDragsAndRightClicksBecomeTapsSwipesAndBack)
{
    ScreenInputRecord record;
    auto view = shownView(record.input());
    const QRect picture = *view->videoRect();
    const QPoint middle = picture.center();

    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, middle);
    const QPoint device = *view->devicePoint(middle, false);
    ASSERT_EQ(record.calls.size(), 1);
    EXPECT_EQ(record.calls.last(), QStringLiteral("tap %1 %2").arg(device.x()).arg(device.y()));

    // A drag past the picture's bottom edge ends on its last row.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, middle);
    // In a move event no button changes, so the left button is given as held; that is what makes
    // the move part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle.x(), picture.bottom() + 80), view->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(middle.x(), picture.bottom() + 80));
    // Row 479 is the last of the video's 480. The release is 80 below the picture, where an
    // unclamped point would give nothing, so a drag's end must be clamped. %1 appears twice
    // because the column does not change.
    EXPECT_EQ(record.calls.last(), QStringLiteral("swipe %1 %2 %1 479").arg(device.x()).arg(device.y()));

    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, middle);
    EXPECT_EQ(record.calls.last(), QStringLiteral("key 4"));

    // Far outside the picture a click only takes the focus.
    const qsizetype before = record.calls.size();
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(picture.left() - 6, 3));
    // The expected count follows devicePoint: one more call if this point is close enough to the
    // picture to map to a device pixel, otherwise none.
    EXPECT_EQ(record.calls.size(), before + (view->devicePoint(QPointF(picture.left() - 6, 3), false) ? 1 : 0));
    // No focus widget at all is accepted too, as happens when the window is not the active one.
    EXPECT_TRUE(view->hasFocus() || QApplication::focusWidget() == nullptr);
}

TEST_F(AndroidScreenViewTest, ATrackpadSwipeIsOneSwipeAndAWheelDoesNothing)
{
    ScreenInputRecord record;
    auto view = shownView(record.input());
    const QPointF middle = QRectF(*view->videoRect()).center();
    const QPointF global = view->mapToGlobal(middle);
    const auto wheel = [&](Qt::ScrollPhase phase, QPoint pixels) {
        QWheelEvent event(middle, global, pixels, QPoint(0, pixels.y() * 2), Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(view.get(), &event);
    };
    wheel(Qt::NoScrollPhase, {0, 0});
    // Qt gives NoScrollPhase for an ordinary mouse wheel, so even a movement of 120 must send
    // nothing.
    wheel(Qt::NoScrollPhase, {0, 120});
    EXPECT_TRUE(record.calls.isEmpty());

    const QPoint start = *view->devicePoint(middle, false);
    wheel(Qt::ScrollBegin, {0, 0});
    wheel(Qt::ScrollUpdate, {0, -60});
    wheel(Qt::ScrollUpdate, {0, -60});
    wheel(Qt::ScrollEnd, {0, 0});
    // Momentum comes after the fingers lift. It must neither add a second swipe nor lengthen the
    // first, which ends at the two updates' sum, -60 - 60 = -120.
    wheel(Qt::ScrollMomentum, {0, -40});
    ASSERT_EQ(record.calls.size(), 1);
    const QPoint end = *view->devicePoint(middle + QPointF(0, -120), true);
    EXPECT_EQ(record.calls.first(),
              QStringLiteral("swipe %1 %2 %3 %4").arg(start.x()).arg(start.y()).arg(end.x()).arg(end.y()));
}

struct ScreenKeyCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    QString expected; // empty: nothing reaches the device
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class AndroidScreenViewKeys : public AndroidScreenViewTest, public testing::WithParamInterface<ScreenKeyCase> {};

TEST_P(AndroidScreenViewKeys, TypesTextAndPressesOtherKeys)
{
    const ScreenKeyCase &c = GetParam();
    ScreenInputRecord record;
    auto view = shownView(record.input());
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
    QApplication::sendEvent(view.get(), &press);
    // The whole list is compared, so an extra call fails as well as a wrong one.
    EXPECT_EQ(record.calls, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
}

// Return, Tab, Escape, Backspace and Ctrl+C carry control characters as their text, yet must go
// out as key codes; only printable text is typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidScreenViewKeys,
    testing::Values(ScreenKeyCase{"letterIsTyped", Qt::Key_A, Qt::NoModifier, "a", "type a"},
                    ScreenKeyCase{"shiftedLetterIsTyped", Qt::Key_A, Qt::ShiftModifier, "A", "type A"},
                    ScreenKeyCase{"returnIsPressed", Qt::Key_Return, Qt::NoModifier, "\r", "key 66"},
                    ScreenKeyCase{"tabIsPressed", Qt::Key_Tab, Qt::NoModifier, "\t", "key 61"},
                    ScreenKeyCase{"escapeIsPressed", Qt::Key_Escape, Qt::NoModifier, "\x1b", "key 111"},
                    ScreenKeyCase{"backspaceIsDelete", Qt::Key_Backspace, Qt::NoModifier, "\b", "key 67"},
                    ScreenKeyCase{"arrowIsPressed", Qt::Key_Left, Qt::NoModifier, "", "key 21"},
                    ScreenKeyCase{"controlCIsACombination", Qt::Key_C, Qt::ControlModifier, "\x03", "combo 113 31"},
                    ScreenKeyCase{"shiftTabIsACombination", Qt::Key_Backtab, Qt::ShiftModifier, "", "combo 59 61"},
                    ScreenKeyCase{"unknownKeyIsDropped", Qt::Key_F13, Qt::NoModifier, "", ""},
                    // Ctrl+Shift keys stay the application's.
                    ScreenKeyCase{"controlShiftKeyIsLeft", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "", ""}),
    test::caseName);

// Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes the key arrive as an
// ordinary press, while leaving it ignored lets the application's shortcut run.
TEST_F(AndroidScreenViewTest, AFocusedScreenClaimsKeysButTheApplicationsControlShiftOnes)
{
    ScreenInputRecord record;
    auto view = shownView(record.input());
    QKeyEvent plain(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(view.get(), &plain);
    EXPECT_TRUE(plain.isAccepted());
    QKeyEvent application(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    // A new event starts out accepted, so it is ignored first; otherwise the check below could not
    // show that the view left it alone.
    application.ignore();
    QApplication::sendEvent(view.get(), &application);
    EXPECT_FALSE(application.isAccepted());
}

TEST_F(AndroidScreenViewTest, APasteTypesWhatAdbCanTypeAndRefusesTheRestWithTheReason)
{
    // The device's real input shell: text it cannot type is refused and said so, never sent.
    auto view = shownView(AndroidScreenInput::forSerial(serial));
    QStringList notices;
    view->onNotice = [&](const QString &text) { notices << text; };
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is shared with the rest of the session, so its text is kept and put back at
    // the end.
    const QString kept = clipboard->text();

    clipboard->setText(QStringLiteral("café"));
    // Ctrl+Shift+V is the view's own paste, unlike Ctrl+Shift+T, which the key cases expect it to
    // leave alone.
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(view.get(), &paste);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), AndroidDeviceInput::refusal(QStringLiteral("café")).value_or(QString()));

    clipboard->setText(QStringLiteral("hello"));
    QKeyEvent again(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(view.get(), &again);
    EXPECT_EQ(notices.size(), 1);
    // The text reaches adb asynchronously, so the recorded calls are polled until one contains it.
    EXPECT_TRUE(test::waitUntil([&] {
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("input"))) {
            if (call.args.join(u' ').contains(u"hello")) {
                return true;
            }
        }
        return false;
    }));
    // This runs after the later paste has arrived, so a send of the refused text would have had
    // time to show. Searching for "caf" also catches a paste cut off before the é.
    for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("input"))) {
        EXPECT_FALSE(call.args.join(u' ').contains(u"caf")) << call.args.join(u' ').toStdString();
    }
    clipboard->setText(kept);
}
