/*
 * Checks how screenshots are shrunk and encoded, and how the resulting bytes are kept on disk as a
 * full picture and a thumbnail for one card id. The capture tests call static functions on
 * pictures made in memory and decode the answers again. The storage tests work in temporary
 * folders and compare the raw file bytes with what was handed to save. Storage operations are
 * coroutine tasks, so a test blocks on them with QCoro::waitFor, or passes them through failureOf
 * where the outcome itself matters. The last test reaches the storage through the configuration
 * manager.
 */
#include "config/ScreenshotStorage.h"
#include "config/ConfigurationManager.h"
#include "config/ScreenshotCapture.h"
#include "config/StorageError.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// QUuid keeps no letter case and prints in lower case by itself, so the upper-case file names
// expected below need a conversion in the storage.
const QUuid cardId(QStringLiteral("1b6f3a2c-7d40-4e8b-9c21-5a0e7f3d9b64"));

// Runs a task to its end; answers the error it threw, if any.
std::exception_ptr failureOf(QCoro::Task<> task)
{
    std::exception_ptr error;
    // The inner coroutine catches the exception itself, so waitFor sees a task that ends normally.
    // Capturing by reference works because waitFor blocks until the coroutine is done, while task
    // and error are still alive.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    }());
    // Null means the task ended without throwing, which is why success reads as
    // EXPECT_FALSE(failureOf(...)) in the tests.
    return error;
}

QImage picture(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The pixels of a new QImage are undefined until it is filled.
    image.fill(color);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QSize decodedSize(const QByteArray &bytes, QByteArray *format = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The format is asked for before read() moves the device past the picture. The buffer is not
    // opened here because QImageReader opens a closed device itself. Data that does not decode
    // gives a null image, whose size is 0x0 and matches no expected size.
    if (format) {
        *format = reader.format();
    }
    return reader.read().size();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // The marker text keeps a missing file from comparing equal to an empty one, and it shows up
    // in the failure output.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(ScreenshotCapture, ScalesDownByWidthOnlyAndEncodes)
{
    struct Case {
        int width, height;
        double maximumWidth;
        QSize expected;
    };
    // A picture wider than the limit gets the height height * limit / width, rounded: 3000 * 2048
    // / 4000 = 1536. A width of 1500 is below 2048, so that picture keeps its 1500x900.
    const Case cases[] = {
        {4000, 3000, 2048, {2048, 1536}}, {1500, 900, 2048, {1500, 900}}, // never made larger, only re-encoded
        {1000, 333, 300, {300, 100}},                                     // 99.9 rounds to 100
        {1000, 10000, 300, {300, 3000}},                                  // the height is not limited
        {601, 3, 300, {300, 1}},                                          // 1.4975 rounds to 1
        {200, 5, 100, {100, 3}},                                          // 2.5: a half rounds away from zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.maximumWidth);
        // The arithmetic is checked on its own first, so a failure tells a wrong size from an
        // encoder that did not use it.
        EXPECT_EQ(ScreenshotCapture::scaledSize(c.width, c.height, c.maximumWidth), c.expected);
        const QImage image = picture(c.width, c.height);
        QByteArray format;
        const auto jpeg = ScreenshotCapture::scaledJPEGData(image, c.maximumWidth, 0.8);
        ASSERT_TRUE(jpeg.has_value());
        EXPECT_EQ(decodedSize(*jpeg, &format), c.expected);
        EXPECT_EQ(format, "jpeg");
        const auto png = ScreenshotCapture::scaledPNGData(image, c.maximumWidth);
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(decodedSize(*png, &format), c.expected);
        EXPECT_EQ(format, "png");
    }
}

TEST(ScreenshotCapture, CompressionFactorChangesTheJpegAndEmptyImagesGiveNothing)
{
    QImage noisy(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y) {
        for (int x = 0; x < noisy.width(); ++x) {
            // Neighbouring pixels differ strongly, red for instance stepping by 37 modulo 256
            // along a row. That gives the JPEG encoder detail to discard, so the two factors lead
            // to clearly different sizes; a flat picture would hardly show it.
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
        }
    }
    const auto low = ScreenshotCapture::scaledJPEGData(noisy, 2048, 0.1);
    const auto high = ScreenshotCapture::scaledJPEGData(noisy, 2048, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());

    // Both a default QImage and one with a side of zero are null images to Qt. The answer is no
    // value at all, not an empty byte array.
    for (const QImage &empty : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
        EXPECT_FALSE(ScreenshotCapture::scaledJPEGData(empty, 2048, 0.8).has_value());
        EXPECT_FALSE(ScreenshotCapture::scaledPNGData(empty, 300).has_value());
    }
}

TEST(ScreenshotCapture, TransparentPixelsBecomeWhiteInJpeg)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const auto jpeg = ScreenshotCapture::scaledJPEGData(image, 100, 0.9);
    ASSERT_TRUE(jpeg.has_value());
    const QImage back = QImage::fromData(*jpeg);
    // Qt::transparent is black with zero alpha, so merely dropping the alpha would give a grey
    // value near 0. The limit is 240 and not 255 to leave room for JPEG loss.
    EXPECT_GT(qGray(back.pixel(20, 20)), 240);
}

TEST(ScreenshotStorage, SavesTwoFilesNamedByTheUpperCaseCardIdAndReplacesThem)
{
    test::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("profile/screenshots"));
    ScreenshotStorage storage(folder);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "making the storage touches no file";

    // The two files differ in format and in size, so swapping them would show in the bytes as well
    // as after decoding.
    const QByteArray jpeg = encoded(picture(64, 48), "JPEG");
    const QByteArray png = encoded(picture(32, 24), "PNG");
    EXPECT_FALSE(failureOf(storage.save(jpeg, png, cardId)));
    const QString image = folder + QStringLiteral("/1B6F3A2C-7D40-4E8B-9C21-5A0E7F3D9B64.png");
    const QString thumb = folder + QStringLiteral("/1B6F3A2C-7D40-4E8B-9C21-5A0E7F3D9B64_thumb.png");
    EXPECT_EQ(fileBytes(image), jpeg) << "stored as handed over";
    EXPECT_EQ(fileBytes(thumb), png);
    // Hidden files are counted too, so a leftover temporary with a leading dot would not go
    // unnoticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // JPEG bytes under a ".png" name are still read as an image.
    const auto loaded = QCoro::waitFor(storage.loadImage(cardId));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), QSize(64, 48));
    const auto thumbnail = QCoro::waitFor(storage.loadThumbnail(cardId));
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(32, 24));

    // The same bytes now go into both files, so nothing of the first JPEG or the first thumbnail
    // may remain.
    const QByteArray second = encoded(picture(10, 10, Qt::red), "PNG");
    EXPECT_FALSE(failureOf(storage.save(second, second, cardId)));
    EXPECT_EQ(fileBytes(image), second);
    EXPECT_EQ(fileBytes(thumb), second);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary left behind";
}

TEST(ScreenshotStorage, ReadingMissingOrUndecodableFilesGivesNothing)
{
    test::TempDir dir;
    ScreenshotStorage storage(dir.filePath(QStringLiteral("shots")));
    // A missing file is an ordinary answer here: if the task threw, waitFor would rethrow and the
    // test would fail.
    EXPECT_FALSE(QCoro::waitFor(storage.loadImage(cardId)).has_value());
    EXPECT_FALSE(QCoro::waitFor(storage.loadThumbnail(cardId)).has_value());

    const QByteArray notAnImage("not an image");
    const QByteArray brokenPng("\x89PNG broken");
    // Saving does not look at the bytes, so plain text is stored without an error and the problem
    // appears only on loading.
    EXPECT_FALSE(failureOf(storage.save(notAnImage, brokenPng, cardId)));
    EXPECT_FALSE(QCoro::waitFor(storage.loadImage(cardId)).has_value());
    EXPECT_FALSE(QCoro::waitFor(storage.loadThumbnail(cardId)).has_value());
}

TEST(ScreenshotStorage, DeletingRemovesWhateverExistsAndNeverFails)
{
    test::TempDir dir;
    ScreenshotStorage storage(dir.filePath(QStringLiteral("shots")));
    EXPECT_FALSE(failureOf(storage.deleteFiles(cardId))) << "no folder, no files";

    const QByteArray png = encoded(picture(8, 8), "PNG");
    EXPECT_FALSE(failureOf(storage.save(png, png, cardId)));
    // With one of the two files gone, the delete must get past the missing thumbnail and still
    // remove the image. The second half tries it the other way round.
    QFile::remove(storage.thumbnailPath(cardId));
    EXPECT_FALSE(failureOf(storage.deleteFiles(cardId)));
    EXPECT_FALSE(QFileInfo::exists(storage.imagePath(cardId)));

    const QUuid other = QUuid::createUuid();
    EXPECT_FALSE(failureOf(storage.save(png, png, other)));
    QFile::remove(storage.imagePath(other));
    EXPECT_FALSE(failureOf(storage.deleteFiles(other)));
    EXPECT_FALSE(QFileInfo::exists(storage.thumbnailPath(other)));
}

TEST(ScreenshotStorage, FailedWritesThrowAndLeaveWhatTheOrderPromises)
{
    test::TempDir dir;
    const QByteArray png = encoded(picture(8, 8), "PNG");

    // The folder cannot be made: a file stands where its parent should be.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScreenshotStorage blocked(dir.filePath(QStringLiteral("blocked/shots")));
    std::exception_ptr error = failureOf(blocked.save(png, png, cardId));
    ASSERT_TRUE(error);
    // failureOf only hands back a pointer, so the exception is thrown again to check its type.
    EXPECT_THROW(std::rethrow_exception(error), StorageError);
    EXPECT_TRUE(failureOf(blocked.ensureDirectory()));

    // The thumbnail cannot be written: the new full screenshot stays.
    ScreenshotStorage storage(dir.filePath(QStringLiteral("shots")));
    EXPECT_FALSE(failureOf(storage.ensureDirectory()));
    // A folder with the thumbnail's own name keeps the file from being put there, while the image
    // path beside it stays free.
    ASSERT_TRUE(QDir().mkpath(storage.thumbnailPath(cardId)));
    EXPECT_TRUE(failureOf(storage.save(png, png, cardId)));
    // The image is written before the thumbnail and is not taken back when the second write fails.
    EXPECT_EQ(fileBytes(storage.imagePath(cardId)), png);
}

TEST(ScreenshotStorage, OperationsRunInTheOrderTheyWereStarted)
{
    test::TempDir dir;
    ScreenshotStorage storage(dir.filePath(QStringLiteral("shots")));
    const QByteArray png = encoded(picture(8, 8), "PNG");
    // An ordering mistake may show only now and then, hence the repetition. Each round must end
    // with both files gone, so the next one starts from the same state.
    for (int round = 0; round < 20; ++round) {
        // Started together, awaited afterwards: the delete must see the save's files.
        auto save = storage.save(png, png, cardId);
        auto remove = storage.deleteFiles(cardId);
        EXPECT_FALSE(failureOf(std::move(save)));
        EXPECT_FALSE(failureOf(std::move(remove)));
        // Had the delete run first, it would have found nothing and the save would have left both
        // files behind.
        ASSERT_FALSE(QFileInfo::exists(storage.imagePath(cardId))) << "round " << round;
        ASSERT_FALSE(QFileInfo::exists(storage.thumbnailPath(cardId)));
    }
}

TEST(ScreenshotStorage, ConfigurationManagerKeepsOneStorageInTheProfileFolder)
{
    test::TempDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const QString root = dir.filePath(QStringLiteral("root"));
    ConfigurationManager::Options options;
    // Profile and user defaults both point into the temporary folder, which keeps the test away
    // from the real ones of whoever runs it.
    options.profileRoot = root;
    options.userDefaults = &defaults;
    ConfigurationManager manager(options);
    QCoro::waitFor(manager.load());
    ScreenshotStorage *storage = manager.screenshotStorage();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->baseFolder(), root + QStringLiteral("/profiles/default/screenshots"));
    EXPECT_FALSE(QFileInfo::exists(storage->baseFolder()));
    // A second call must give the same object, not another storage working on the same folder. The
    // pointer is not deleted here.
    EXPECT_EQ(manager.screenshotStorage(), storage);
}
