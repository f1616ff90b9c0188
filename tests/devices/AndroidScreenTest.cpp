/*
 * Follows a device's screen from video bytes to the views: a decoder turns pieces of H.264 into
 * pictures, a mailbox hands frames over in batches and skips ahead when it is full, and a stream
 * runs the recordings and feeds its attached views. Streams are found by serial and shared, and
 * one without views lives on for a delay before it stops. The stream tests turn that delay by
 * hand, and tests that need a real clip are skipped when none can be made.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidFrameMailbox.h"
#include "devices/AndroidScreenConnection.h"
#include "devices/AndroidScreenStream.h"
#include "devices/AndroidVideoDecoder.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

AndroidVideoFrame mailboxFrame(bool key, int tag = 0)
{
    AndroidVideoFrame frame;
    frame.image = QImage(1, 1, QImage::Format_RGB32);
    // The tag is stored as the colour of the single pixel, so a test can tell which frames came
    // through. Reading it back needs the mask 0xffffff, because pixel() adds an opaque alpha.
    frame.image.setPixel(0, 0, uint(tag));
    frame.isKeyFrame = key;
    return frame;
}

TEST(AndroidFrameMailboxTest, OneDeliveryTakesEverythingThatArrived)
{
    AndroidFrameMailbox mailbox;
    // The first value asks the caller to schedule a delivery, the second reports that skipping has
    // just begun. One delivery takes the whole batch, so the second push asks for none.
    EXPECT_EQ(mailbox.push(mailboxFrame(true, 1)), (AndroidFrameMailbox::PushAnswer{true, false}));
    EXPECT_EQ(mailbox.push(mailboxFrame(false, 2)), (AndroidFrameMailbox::PushAnswer{false, false}));
    const QList<AndroidVideoFrame> taken = mailbox.takeFrames();
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken.at(1).image.pixel(0, 0) & 0xffffff, 2u);
    // Taking the frames ends the pending delivery, so the next push has to ask for a new one.
    EXPECT_EQ(mailbox.push(mailboxFrame(false, 3)).scheduleDelivery, true);
}

TEST(AndroidFrameMailboxTest, ABacklogSkipsToTheNextKeyFrame)
{
    AndroidFrameMailbox mailbox;
    for (int i = 0; i < AndroidFrameMailbox::kCapacity; ++i)
        mailbox.push(mailboxFrame(i == 0, i));
    // The box is full and this is no key frame, so skipping starts. It is reported once: the next
    // dropped frame gives false again.
    EXPECT_EQ(mailbox.push(mailboxFrame(false, 99)), (AndroidFrameMailbox::PushAnswer{false, true}));
    EXPECT_TRUE(mailbox.isSkippingToKeyFrame());
    EXPECT_EQ(mailbox.push(mailboxFrame(false, 100)), (AndroidFrameMailbox::PushAnswer{false, false}));
    // The delivery scheduled at the first frame is still pending; the key frame joins it.
    EXPECT_EQ(mailbox.push(mailboxFrame(true, 101)), (AndroidFrameMailbox::PushAnswer{false, false}));
    const QList<AndroidVideoFrame> taken = mailbox.takeFrames();
    // The key frame replaced the backlog. Later frames build on earlier ones, so after a gap the
    // decoded pictures can go on from a key frame alone.
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.first().image.pixel(0, 0) & 0xffffff, 101u);
    EXPECT_FALSE(mailbox.isSkippingToKeyFrame());
}

TEST(AndroidFrameMailboxTest, AFullMailboxTakesAKeyFrameAtOnce)
{
    AndroidFrameMailbox mailbox;
    for (int i = 0; i < AndroidFrameMailbox::kCapacity; ++i)
        mailbox.push(mailboxFrame(false, i));
    // A key frame needs nothing before it, so it clears the full box and goes in without a skip
    // being reported.
    EXPECT_EQ(mailbox.push(mailboxFrame(true, 7)), (AndroidFrameMailbox::PushAnswer{false, false}));
    EXPECT_EQ(mailbox.takeFrames().size(), 1);
}

class AndroidVideoDecoderTest : public testing::TestWithParam<int> {};

// The pipe delivers the stream in pieces of any size; the pictures are the same.
TEST_P(AndroidVideoDecoderTest, DecodesTheClipInPiecesOfAnySize)
{
    // Static, so the clip is encoded once for all piece sizes: 320 by 640, 45 frames, a key frame
    // every 15.
    static const QByteArray clip = test::h264Clip(320, 640, 45, 15);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg with an H.264 encoder is not installed";
    AndroidVideoDecoder decoder;
    ASSERT_TRUE(decoder.isValid());
    QList<AndroidVideoFrame> frames;
    const int piece = GetParam();
    for (qsizetype at = 0; at < clip.size(); at += piece)
        frames << decoder.feed(clip.constData() + at, std::min<qsizetype>(piece, clip.size() - at));
    // The decoder may still hold pictures after the last piece; without the flush the count could
    // fall short of 45.
    frames << decoder.flush();
    ASSERT_EQ(frames.size(), 45);
    EXPECT_EQ(decoder.videoSize(), QSize(320, 640));
    int keys = 0;
    for (const AndroidVideoFrame &frame : frames)
        keys += frame.isKeyFrame ? 1 : 0;
    EXPECT_TRUE(frames.first().isKeyFrame);
    // 45 frames with a key frame every 15 give three, at 0, 15 and 30.
    EXPECT_EQ(keys, 3);
    // The test pattern's bars, in their colours: red second from the left, white at the right.
    const QColor red = frames.first().image.pixelColor(60, 20);
    // Bounds instead of exact values, because encoding and the colour conversion shift the colours
    // a little.
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 60);
    EXPECT_LT(red.blue(), 60);
    const QColor white = frames.first().image.pixelColor(300, 20);
    EXPECT_GT(std::min({white.red(), white.green(), white.blue()}), 200);
}

INSTANTIATE_TEST_SUITE_P(Pieces, AndroidVideoDecoderTest, testing::Values(1, 7, 4096, 1 << 20));

// A phone's full size, in one piece.
TEST(AndroidVideoDecoderTest, DecodesAPhonesFullSize)
{
    const QByteArray clip = test::h264Clip(1080, 2400, 3, 3);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg with an H.264 encoder is not installed";
    AndroidVideoDecoder decoder;
    QList<AndroidVideoFrame> frames = decoder.feed(clip.constData(), clip.size());
    frames << decoder.flush();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames.last().image.size(), QSize(1080, 2400));
    frames.clear();
}

TEST(AndroidVideoDecoderTest, GarbageGivesNoPictures)
{
    AndroidVideoDecoder decoder;
    // One repeated byte never forms the start code 00 00 01 that H.264 units begin with, so no
    // unit is found.
    const QByteArray junk(5000, '\x5a');
    EXPECT_TRUE(decoder.feed(junk.constData(), junk.size()).isEmpty());
    EXPECT_TRUE(decoder.flush().isEmpty());
}

class RecordingScreenView : public AndroidScreenObserver {
public:
    void screenVideoSizeChanged(const std::optional<QSize> &size) override { sizes << size; }
    void screenFrame(const QImage &image) override
    {
        ++frames;
        lastFrame = image;
    }
    void screenFailed(const QString &message) override { failures << message; }

    QList<std::optional<QSize>> sizes;
    int frames = 0;
    QImage lastFrame;
    QStringList failures;
};

// The idle stop on a clock the test turns.
class ScreenStreamClock {
public:
    ScreenStreamClock()
    {
        AndroidScreenStream::setLaterForTesting([this](std::chrono::milliseconds delay, std::function<void()> work) {
            pending.append({delay, std::move(work)});
        });
    }
    ~ScreenStreamClock()
    {
        // Streams outlive their views, so those left over are stopped before the next test. The
        // hook refers to this clock and has to be removed before the clock is gone.
        AndroidScreenStream::stopAll();
        AndroidScreenStream::setLaterForTesting({});
    }
    void fireAll()
    {
        // The list is emptied before the work runs, so work that schedules more adds to a fresh
        // list, not to the one being walked, and waits for the next call.
        const auto due = std::exchange(pending, {});
        for (const auto &[delay, work] : due)
            work();
    }
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
};

class AndroidScreenStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        clip = test::h264Clip(240, 480, 20, 10);
        if (clip.isEmpty())
            GTEST_SKIP() << "ffmpeg with an H.264 encoder is not installed";
        sdk.addDevice(serial);
        sdk.setAnswer(serial, QStringLiteral("screenrecord.h264"), clip);
    }
    int recordCalls() const
    {
        int count = 0;
        // value(1) gives an empty string for a call with fewer arguments, where at(1) would be out
        // of range.
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("adb")))
            count += call.args.value(1) == u"screenrecord" ? 1 : 0;
        return count;
    }

    const QString serial = QStringLiteral("emulator-5554");
    test::FakeAndroidSdk sdk;
    // Declared after the fake SDK and so destroyed before it: the streams are stopped while the
    // SDK they use still exists.
    ScreenStreamClock clock;
    QByteArray clip;
};

TEST_F(AndroidScreenStreamTest, AViewGetsTheSizeAndPicturesAndTheNextRecordingFollows)
{
    RecordingScreenView view;
    AndroidScreenStream *stream = AndroidScreenStream::attach(serial, &view);
    ASSERT_NE(stream, nullptr);
    // Without the hold answer a recording ends when the clip is through, and a second one has to
    // follow while the view stays attached.
    ASSERT_TRUE(test::waitUntil([&] { return view.frames > 0 && stream->recordingCount() >= 2; }));
    EXPECT_EQ(view.sizes.first(), QSize(240, 480));
    EXPECT_EQ(view.lastFrame.size(), QSize(240, 480));
    EXPECT_TRUE(view.failures.isEmpty());
    EXPECT_EQ(AndroidScreenConnection::recordArguments(serial).mid(2, 3),
              (QStringList{QStringLiteral("exec-out"), QStringLiteral("screenrecord"),
                           QStringLiteral("--output-format=h264")}));
    AndroidScreenStream::detach(serial, &view);
}

TEST_F(AndroidScreenStreamTest, TwoViewsShareOneRecordingThatStopsAfterTheLastLeaves)
{
    // Keeps the recording open after the clip, so a second adb call can't come from a recording
    // that simply ended.
    sdk.setAnswer(serial, QStringLiteral("screenrecord.hold"), "1");
    RecordingScreenView first;
    RecordingScreenView second;
    AndroidScreenStream *stream = AndroidScreenStream::attach(serial, &first);
    ASSERT_TRUE(test::waitUntil([&] { return first.frames > 0; }));
    EXPECT_EQ(AndroidScreenStream::attach(serial, &second), stream);
    // A view that joins late is told the known size during attach, without waiting for another
    // frame.
    EXPECT_EQ(second.sizes, (QList<std::optional<QSize>>{QSize(240, 480)}));
    EXPECT_EQ(stream->observerCount(), 2);

    AndroidScreenStream::detach(serial, &first);
    EXPECT_FALSE(stream->isStopPending());
    AndroidScreenStream::detach(serial, &second);
    EXPECT_TRUE(stream->isStopPending());
    ASSERT_EQ(clock.pending.size(), 1);
    EXPECT_EQ(clock.pending.first().first, AndroidScreenStream::kIdleStop);

    // Back within the delay: the same recording goes on, and the old stop does nothing.
    EXPECT_EQ(AndroidScreenStream::attach(serial, &first), stream);
    clock.fireAll();
    EXPECT_EQ(AndroidScreenStream::existing(serial), stream);
    EXPECT_TRUE(stream->isRecording());
    EXPECT_EQ(recordCalls(), 1);

    AndroidScreenStream::detach(serial, &first);
    // No view has come back this time, so the stop scheduled by this last detach takes effect and
    // the serial has no stream any more.
    clock.fireAll();
    EXPECT_EQ(AndroidScreenStream::existing(serial), nullptr);
    RecordingScreenView third;
    AndroidScreenStream *next = AndroidScreenStream::attach(serial, &third);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return recordCalls() == 2; }));
    AndroidScreenStream::detach(serial, &third);
}

TEST_F(AndroidScreenStreamTest, TurningTheDeviceStartsANewRecordingForTheSameViews)
{
    sdk.setAnswer(serial, QStringLiteral("screenrecord.hold"), "1");
    RecordingScreenView view;
    AndroidScreenStream *stream = AndroidScreenStream::attach(serial, &view);
    ASSERT_TRUE(test::waitUntil([&] { return view.frames > 0; }));
    ASSERT_EQ(recordCalls(), 1);

    EXPECT_EQ(test::finish(AndroidDevices::rotate(1, serial)), std::nullopt);
    // The held recording would never end by itself: the turn ended it and started the next.
    ASSERT_TRUE(test::waitUntil([&] { return recordCalls() == 2; }));
    // The stream object stays and changes its recording underneath, so the views needn't attach
    // again.
    EXPECT_EQ(AndroidScreenStream::existing(serial), stream);
    EXPECT_EQ(stream->recordingCount(), 2);
    EXPECT_TRUE(stream->isRecording());
    EXPECT_TRUE(view.failures.isEmpty());
    AndroidScreenStream::detach(serial, &view);

    // Without a view the turn starts nothing.
    clock.fireAll();
    ASSERT_EQ(AndroidScreenStream::existing(serial), nullptr);
    EXPECT_EQ(test::finish(AndroidDevices::rotate(0, serial)), std::nullopt);
    EXPECT_EQ(recordCalls(), 2);
}

TEST_F(AndroidScreenStreamTest, ADeviceThatIsGoneFailsTheViews)
{
    RecordingScreenView view;
    ASSERT_NE(AndroidScreenStream::attach(QStringLiteral("gone"), &view), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !view.failures.isEmpty(); }));
    EXPECT_EQ(view.failures, QStringList{QStringLiteral("error: device 'gone' not found")});
    // A failed stream is taken out of the lookup although its view was never detached.
    EXPECT_EQ(AndroidScreenStream::existing(QStringLiteral("gone")), nullptr);

    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    RecordingScreenView without;
    // Without adb the view is told before attach returns, so nothing has to be waited for and no
    // stream comes back.
    EXPECT_EQ(AndroidScreenStream::attach(serial, &without), nullptr);
    EXPECT_EQ(without.failures, QStringList{QStringLiteral("adb isn't installed.")});
}

} // namespace
} // namespace bramblet
