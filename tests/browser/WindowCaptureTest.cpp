// A two-second recording of a widget whose colour changes, read back with ffprobe: HEVC, BT.709,
// even sizes, about two seconds; and the refusals for nothing to record and no frames.

#include "browser/WindowCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

class Swatch : public QWidget {
public:
    int step = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((step * 7) % 360, 200, 220));
        painter.fillRect(QRect(step % width(), 10, 20, 20), Qt::white);
    }
};

QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(bramblet::test::kProgramDeadlineMs)) {
        return {};
    }
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

TEST(WindowCaptureTest, TwoSecondsOfHevcInBt709)
{
    QTemporaryDir folder;
    Swatch swatch;
    swatch.resize(321, 203); // odd: the movie rounds down to even pixels
    WindowCapture capture(folder.filePath(QStringLiteral("recording.mov")));
    ASSERT_EQ(capture.start(&swatch, swatch.rect()), std::nullopt);
    EXPECT_EQ(capture.pixelWidth() % 2, 0);
    EXPECT_EQ(capture.pixelHeight() % 2, 0);
    EXPECT_TRUE(capture.startedAt().has_value());
    EXPECT_GE(capture.writtenFrames(), 1);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        ++swatch.step;
        swatch.update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QString error;
    const std::optional<double> seconds = capture.stop(&error);
    ASSERT_TRUE(seconds.has_value()) << error.toStdString();
    EXPECT_NEAR(*seconds, 2.0, 0.5);

    const QJsonObject info = probe(capture.path());
    const QJsonArray streams = info.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1) << QJsonDocument(info).toJson().toStdString();
    const QJsonObject video = streams.first().toObject();
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("hevc"));
    EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("hvc1"));
    EXPECT_EQ(video.value(QStringLiteral("color_primaries")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(video.value(QStringLiteral("color_space")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(video.value(QStringLiteral("color_transfer")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), capture.pixelWidth());
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), capture.pixelHeight());
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt() % 2, 0);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt() % 2, 0);
    const double duration =
        info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    EXPECT_NEAR(duration, 2.0, 0.5);
    EXPECT_GT(video.value(QStringLiteral("nb_frames")).toString().toInt(), 10);
    // Every frame the encoder took is in the movie.
    EXPECT_EQ(video.value(QStringLiteral("nb_frames")).toString().toInt(), capture.writtenFrames());
}

TEST(WindowCaptureTest, RefusesNothingToRecordAndAnUnstartedStop)
{
    QTemporaryDir folder;
    WindowCapture empty(folder.filePath(QStringLiteral("a.mov")));
    QWidget tiny;
    tiny.resize(1, 1);
    EXPECT_EQ(empty.start(&tiny, tiny.rect()), QStringLiteral("There is no window to record."));
    EXPECT_EQ(empty.start(nullptr, QRect(0, 0, 10, 10)), QStringLiteral("There is no window to record."));
    QString error;
    EXPECT_EQ(empty.stop(&error), std::nullopt);
    EXPECT_EQ(error, QStringLiteral("The recording could not be saved: no frames were written."));
}

} // namespace
