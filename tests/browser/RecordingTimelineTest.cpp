// The recording's timeline against its golden file: sorted keys, escaped slashes, event times
// rounded (halves away from zero) and events without a time left out; the folder's name.

#include "browser/RecordingTimeline.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

RecordingTimeline sampleTimeline()
{
    RecordingTimeline t;
    t.url = QStringLiteral("http://localhost:5173/checkout?step=2");
    t.startedAt = QDateTime(QDate(2026, 3, 14), QTime(8, 41, 7), Qt::UTC);
    t.window = QSizeF(1440, 900);
    t.capturedRect = QRectF(240, 72, 801, 600);
    t.webView = t.capturedRect;
    t.viewport = QSizeF(801, 600);
    t.videoWidth = 1602;
    t.videoHeight = 1200;
    t.pointPixelScale = 2;
    t.duration = 4.25;
    t.events = {
        QJsonObject{{QStringLiteral("type"), QStringLiteral("navigate")},
                    {QStringLiteral("at"), 0.4},
                    {QStringLiteral("url"), QStringLiteral("http://localhost:5173/cart")}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("move")},
                    {QStringLiteral("at"), 12.5},
                    {QStringLiteral("points"), QJsonArray{QJsonArray{0, 10, 20}, QJsonArray{16, 40.5, 60}}}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("click")},
                    {QStringLiteral("at"), -2.5},
                    {QStringLiteral("x"), 40.5},
                    {QStringLiteral("y"), 60},
                    {QStringLiteral("selector"), QStringLiteral("#pay")}},
        // No numeric time: not written.
        QJsonObject{{QStringLiteral("type"), QStringLiteral("click")}, {QStringLiteral("at"), QStringLiteral("soon")}},
    };
    return t;
}

TEST(RecordingTimelineTest, MatchesTheGoldenFile)
{
    QFile golden(QStringLiteral(BRAMBLET_FIXTURES_DIR "/browser/timeline.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    const QByteArray written = sampleTimeline().toJson();
    EXPECT_EQ(written.toStdString(), expected.toStdString());

    QTemporaryDir folder;
    ASSERT_EQ(sampleTimeline().write(folder.path()), std::nullopt);
    QFile file(folder.filePath(QStringLiteral("timeline.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
}

TEST(RecordingTimelineTest, EmptyRecordingAndFolderName)
{
    RecordingTimeline empty;
    empty.startedAt = QDateTime(QDate(2026, 3, 14), QTime(8, 41, 7), Qt::UTC);
    const QByteArray text = empty.toJson();
    EXPECT_NE(text.indexOf("\"events\": [\n    ]"), -1) << text.toStdString();
    EXPECT_NE(text.indexOf("\"url\": \"\""), -1);
    EXPECT_EQ(recordingFolderName(QDateTime(QDate(2026, 3, 14), QTime(9, 41, 7), Qt::LocalTime)),
              QStringLiteral("2026-03-14 at 09.41.07"));
    EXPECT_TRUE(recordingsBaseFolder().endsWith(QStringLiteral("/Videos/Bramblet Recordings")));
}

} // namespace
